#include "globals/net.h"

#include "globals/settings.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>

#include <optional>

namespace {
QPointer<QNetworkAccessManager> g_manager;
std::optional<QSslConfiguration> g_ssl;
}

namespace net {

QNetworkAccessManager *manager()
{
    if (!g_manager)
        g_manager = new QNetworkAccessManager(QCoreApplication::instance());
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
    if (g_manager)
        g_manager->clearConnectionCache();
}

QNetworkRequest request(const QUrl &url)
{
    QNetworkRequest r(url);
    r.setSslConfiguration(sslConfiguration());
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

} // namespace net
