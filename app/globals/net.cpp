#include "globals/net.h"

#include "globals/settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>
#include <optional>

namespace {
QPointer<QNetworkAccessManager> g_manager;
std::optional<QSslConfiguration> g_ssl;

bool hasReplies(const QNetworkAccessManager *manager)
{
    return !manager->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly).isEmpty();
}

// A manager deleted with connections in its cache stops its worker thread first and only then lets the
// cache go: the connections, which live on that thread, are never freed (nor their TLS state, nor the
// requests they hold). So a manager's connections are flushed before the manager goes.
void flushAndDelete(QNetworkAccessManager *manager)
{
    manager->clearConnectionCache();
    manager->deleteLater();
}

// Flushing a manager's connections stops its worker thread, and a reply still running on that thread never
// hears from it again (its objects go with the thread). A manager with replies alive is therefore only
// retired: new requests go to a fresh manager, and the old one goes once the last of its replies is gone.
void retire(QNetworkAccessManager *old)
{
    const QList<QNetworkReply *> alive = old->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly);
    auto left = std::make_shared<qsizetype>(alive.size());
    for (QNetworkReply *reply : alive) {
        QObject::connect(reply, &QObject::destroyed, old, [old, left] {
            if (--*left == 0)
                flushAndDelete(old);
        });
    }
}

// At the application's end, before its children (the managers) are deleted: nothing runs on their threads
// any more, so every manager's connections can go.
void flushAllAtExit()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        for (QNetworkAccessManager *manager : app->findChildren<QNetworkAccessManager *>(Qt::FindDirectChildrenOnly))
            manager->clearConnectionCache();
}
} // namespace

namespace net {

QNetworkAccessManager *manager()
{
    if (!g_manager) {
        [[maybe_unused]] static const bool flushAtExit = (qAddPostRoutine(flushAllAtExit), true);
        g_manager = new QNetworkAccessManager(QCoreApplication::instance());
        // The default of every request, also one made without request() below: no redirect is followed.
        g_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    }
    return g_manager;
}

QSslConfiguration sslConfiguration()
{
    if (!g_ssl) {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.setPeerVerifyMode(QSslSocket::VerifyPeer);
        const auto extra = DeploymentSettings::current().extraCaCertificates();
        if (!extra.isEmpty())
            c.addCaCertificates(extra);
        g_ssl = c;
    }
    return *g_ssl;
}

void resetSslConfiguration()
{
    g_ssl.reset();
    if (!g_manager)
        return;
    // Kept-alive connections were set up with the old trust: no new request may use them.
    if (!hasReplies(g_manager)) {
        g_manager->clearConnectionCache();
        return;
    }
    retire(g_manager);
    g_manager = nullptr;
}

void abortLater(QNetworkReply *reply)
{
    QMetaObject::invokeMethod(reply, [reply] {
        if (reply->isRunning())
            reply->abort();
    }, Qt::QueuedConnection);
}

void abortWhenGone(QObject *owner, QNetworkReply *reply)
{
    QObject::connect(owner, &QObject::destroyed, reply, [reply] { abortLater(reply); });
}

int abortAll()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return 0;
    // Every manager (the current one and those retired) is the application's child.
    int waiting = 0;
    for (QNetworkReply *reply : app->findChildren<QNetworkReply *>()) {
        if (reply->isRunning()) {
            abortLater(reply);
            ++waiting;
        }
    }
    return waiting;
}

bool isRedirect(int status) { return status >= 300 && status < 400 && status != 304; }

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setSslConfiguration(sslConfiguration());
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return r;
}

QNetworkRequest pictureRequest(const QUrl &url)
{
    QNetworkRequest r = request(url);
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0) {
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
        r.setMaximumRedirectsAllowed(kPictureRedirects);
    }
    return r;
}

QUrl join(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString p = url.path();
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    QString tail = path;
    while (tail.startsWith(QLatin1Char('/')))
        tail.remove(0, 1);
    url.setPath(p + QLatin1Char('/') + tail);
    return url;
}

QUrl joinSegment(const QUrl &base, const QString &folder, const QString &name)
{
    // Built from encoded text and set as such: a decoded setPath() would encode the "%" of the name's own
    // encoding a second time, and a "/" in the name would split it.
    QUrl url = base;
    QString p = url.path(QUrl::FullyEncoded);
    while (p.endsWith(QLatin1Char('/')))
        p.chop(1);
    QString dir = folder;
    while (dir.startsWith(QLatin1Char('/')))
        dir.remove(0, 1);
    while (dir.endsWith(QLatin1Char('/')))
        dir.chop(1);
    if (!dir.isEmpty())
        p += QLatin1Char('/') + dir;
    p += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(name));
    url.setPath(p, QUrl::TolerantMode);
    return url;
}

} // namespace net
