#include "ui/network_image.h"

#include "globals/net.h"

#include <QLinearGradient>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QPainter>
#include <QStandardPaths>

namespace {

void ensureDiskCache()
{
    QNetworkAccessManager *nam = net::manager();
    if (nam->cache())
        return;
    auto *cache = new QNetworkDiskCache(nam);
    cache->setCacheDirectory(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/images"));
    cache->setMaximumCacheSize(64 * 1024 * 1024);
    nam->setCache(cache);
}

} // namespace

NetworkImage::NetworkImage(const QUrl &url, QWidget *parent)
    : QWidget(parent), m_url(url)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    start();
}

NetworkImage::~NetworkImage()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

void NetworkImage::setBottomGradient(bool on)
{
    m_gradient = on;
    update();
}

void NetworkImage::start()
{
    const QString scheme = m_url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        QMetaObject::invokeMethod(this, &NetworkImage::failed, Qt::QueuedConnection);
        return;
    }
    ensureDiskCache();
    QNetworkRequest request = net::request(m_url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(15000);
    m_reply = net::manager()->get(request);
    connect(m_reply, &QNetworkReply::finished, this, [this, reply = m_reply.data()] {
        reply->deleteLater();
        QPixmap pixmap;
        if (reply->error() == QNetworkReply::NoError && pixmap.loadFromData(reply->readAll())) {
            m_pixmap = pixmap;
            update();
            Q_EMIT loaded();
        } else {
            Q_EMIT failed();
        }
    });
}

void NetworkImage::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_pixmap.isNull()) {
        // Cover: scale to fill, crop the overflow evenly.
        const QSize target = m_pixmap.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect r((width() - target.width()) / 2, (height() - target.height()) / 2, target.width(), target.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawPixmap(r, m_pixmap);
    }
    if (m_gradient) {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, QColor(0, 0, 0, 0));
        g.setColorAt(1, QColor(0, 0, 0, 255));
        p.fillRect(rect(), g);
    }
}
