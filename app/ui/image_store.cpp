#include "ui/image_store.h"

#include "core/net.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QStandardPaths>

#include <utility>

namespace ui {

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

// The decoder that a picture's first bytes name. Told nothing, QImageReader asks each of Qt's ten decoder
// plugins whether it reads the bytes before it tries its own PNG reader, and so maps every plugin with
// libtiff, libwebp, libmng and the rest for the life of the program; told the format, and not to probe, it
// loads that one plugin at most (none for PNG, which Qt reads itself).
QByteArray formatOf(const QByteArray &body)
{
    if (body.startsWith("\x89PNG\r\n\x1a\n"))
        return QByteArrayLiteral("png");
    if (body.startsWith("\xff\xd8\xff"))
        return QByteArrayLiteral("jpeg");
    if (body.startsWith("GIF87a") || body.startsWith("GIF89a"))
        return QByteArrayLiteral("gif");
    if (body.size() >= 12 && body.startsWith("RIFF") && body.mid(8, 4) == "WEBP")
        return QByteArrayLiteral("webp");
    return {};
}

QImage decode(const QByteArray &body, const QString &contentType)
{
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (const QByteArray format = formatOf(body); !format.isEmpty()) {
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
    } else if (!contentType.isEmpty() && !contentType.startsWith(QLatin1String("image/"), Qt::CaseInsensitive)
               && !contentType.startsWith(QLatin1String("application/octet-stream"), Qt::CaseInsensitive)) {
        // A reply that says it is a page or data (an error page, a JSON answer) and starts like no picture:
        // no decoder would read it, so none is loaded to try.
        return {};
    }
    return reader.read();
}

} // namespace

QString ImageStore::keyOf(const QUrl &url) { return url.adjusted(QUrl::NormalizePathSegments).toString(QUrl::FullyEncoded); }

ImageStore::ImageStore() : QObject(QCoreApplication::instance())
{
    // Decoded pictures, counted in kilobytes.
    m_memory.setMaxCost(48 * 1024);
}

ImageStore &ImageStore::instance()
{
    static QPointer<ImageStore> store;
    if (!store)
        store = new ImageStore();
    return *store;
}

bool ImageStore::isAllowedUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

std::optional<QPixmap> ImageStore::cached(const QUrl &url) const
{
    if (const QPixmap *hit = m_memory.object(keyOf(url)))
        return *hit;
    return std::nullopt;
}

void ImageStore::clearMemory() { m_memory.clear(); }

void ImageStore::forget(const QUrl &url)
{
    const QString key = keyOf(url);
    m_memory.remove(key);
    if (QAbstractNetworkCache *disk = net::manager()->cache()) {
        disk->remove(url);
        disk->remove(QUrl(key));
    }
    if (const std::shared_ptr<Flight> flight = m_flights.take(key))
        flight->stale = true;
    Q_EMIT forgotten(key);
}

void ImageStore::fetch(const QUrl &url, QObject *receiver, std::function<void(const QPixmap &)> done)
{
    if (!isAllowedUrl(url)) {
        done(QPixmap());
        return;
    }
    const QString key = keyOf(url);
    if (const QPixmap *hit = m_memory.object(key)) {
        done(*hit);
        return;
    }
    if (const std::shared_ptr<Flight> flight = m_flights.value(key)) {
        flight->waiters.append({receiver, std::move(done)});
        return;
    }
    auto flight = std::make_shared<Flight>();
    flight->waiters.append({receiver, std::move(done)});
    m_flights.insert(key, flight);

    ensureDiskCache();
    QNetworkRequest request = net::pictureRequest(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferCache);
    request.setTransferTimeout(int(net::timeLimit(std::chrono::milliseconds(15000)).count()));
    ++m_networkFetches;
    QNetworkReply *reply = net::get(request);
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > kMaxBytes || total > kMaxBytes)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, flight] {
        reply->deleteLater();
        if (m_flights.value(key) == flight)
            m_flights.remove(key);
        QPixmap pixmap;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!flight->stale && reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) {
            const QImage image = decode(reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString());
            if (!image.isNull())
                pixmap = QPixmap::fromImage(image);
        }
        if (!pixmap.isNull()) {
            const int kb = std::max<qint64>(1, qint64(pixmap.width()) * pixmap.height() * 4 / 1024);
            m_memory.insert(key, new QPixmap(pixmap), kb);
        }
        finish(flight, pixmap);
    });
}

void ImageStore::finish(const std::shared_ptr<Flight> &flight, const QPixmap &pixmap)
{
    const QList<Waiter> waiters = std::exchange(flight->waiters, {});
    for (const Waiter &waiter : waiters) {
        if (waiter.receiver)
            waiter.done(pixmap);
    }
}

} // namespace ui
