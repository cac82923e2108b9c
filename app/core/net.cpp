#include "core/net.h"

#include "core/settings.h"

#include <QCoreApplication>
#include <QHttpMultiPart>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

namespace {
QPointer<QNetworkAccessManager> g_manager;
// Requests sent once only have a manager of their own: its connections never carry a re-sendable request,
// and each closes after its answer.
QPointer<QNetworkAccessManager> g_onceManager;
std::optional<QSslConfiguration> g_ssl;
std::optional<std::chrono::milliseconds> g_longestWait;

// A request body that can be read once. Qt re-sends a POST only after rewinding its body; this one refuses
// to rewind once a byte has gone, so the re-send becomes an error.
class OnceBody : public QIODevice {
public:
    OnceBody(QByteArray bytes, QObject *parent) : QIODevice(parent), m_bytes(std::move(bytes))
    {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    qint64 size() const override { return m_bytes.size(); }
    qint64 bytesAvailable() const override { return m_bytes.size() - m_read + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_read == m_bytes.size() && QIODevice::bytesAvailable() == 0; }
    bool reset() override { return m_read == 0; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, qint64(m_bytes.size()) - m_read);
        memcpy(data, m_bytes.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_read = 0;
};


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

QNetworkAccessManager *newManager()
{
    [[maybe_unused]] static const bool flushAtExit = (qAddPostRoutine(flushAllAtExit), true);
    auto *manager = new QNetworkAccessManager(QCoreApplication::instance());
    // The default of every request, also one made without net::request(): no redirect is followed.
    manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    return manager;
}

// Kept-alive connections were set up with the old trust: no new request may use them.
void dropConnections(QPointer<QNetworkAccessManager> &manager)
{
    if (!manager)
        return;
    if (!hasReplies(manager)) {
        manager->clearConnectionCache();
        return;
    }
    retire(manager);
    manager = nullptr;
}

QNetworkAccessManager *onceManager()
{
    if (!g_onceManager)
        g_onceManager = newManager();
    return g_onceManager;
}
} // namespace

namespace net {

QNetworkAccessManager *manager()
{
    if (!g_manager)
        g_manager = newManager();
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
    dropConnections(g_manager);
    dropConnections(g_onceManager);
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

std::chrono::milliseconds timeLimit(std::chrono::milliseconds limit)
{
    const std::chrono::milliseconds asked = limit.count() > 0 ? limit : kDefaultTimeLimit;
    return g_longestWait ? std::min(asked, *g_longestWait) : asked;
}

void setLongestWait(std::optional<std::chrono::milliseconds> longest) { g_longestWait = longest; }

bool isRedirect(int status) { return status >= 300 && status < 400 && status != 304; }

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setSslConfiguration(sslConfiguration());
    r.setTransferTimeout(int(timeLimit().count()));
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

QNetworkReply *post(const QNetworkRequest &request, const QByteArray &body, Resend resend)
{
    if (resend == Resend::Allowed)
        return manager()->post(request, body);
    QNetworkRequest once = request;
    // HTTP/1.1 only: "Connection: close" has no meaning in HTTP/2, whose one connection carries every request.
    once.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    once.setRawHeader("Connection", "close");
    // Unbuffered, Qt reads the body from the device as it sends it and can only send it again by rewinding it.
    once.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    once.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    auto *device = new OnceBody(body, nullptr);
    QNetworkReply *reply = onceManager()->post(once, device);
    device->setParent(reply);
    return reply;
}

QNetworkReply *post(const QNetworkRequest &request, QHttpMultiPart *parts)
{
    QNetworkReply *reply = manager()->post(request, parts);
    parts->setParent(reply);
    return reply;
}

QNetworkReply *get(const QNetworkRequest &request) { return manager()->get(request); }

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
