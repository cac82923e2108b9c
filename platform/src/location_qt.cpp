/*
 * Wraps one lazily created Qt position source for both single fixes and continuous updates.
 * currentPosition() waits for the first valid fix, an error or a timeout, while
 * setPositionObserver() starts or stops the stream. Both listen to the same positionUpdated
 * signal, so a fix requested by one also reaches the other.
 */
#include "location_qt.h"

#include <platform/one_shot.h>

#include <QGeoCoordinate>
#include <QGeoPositionInfo>
#include <QGeoPositionInfoSource>

#include <optional>
#include <variant>

namespace platform {

namespace {

QString errorText(QGeoPositionInfoSource::Error error)
{
    switch (error) {
    case QGeoPositionInfoSource::AccessError:
        return QStringLiteral("the desktop refused access to the position");
    case QGeoPositionInfoSource::ClosedError:
        return QStringLiteral("the position service closed");
    case QGeoPositionInfoSource::UpdateTimeoutError:
        return QStringLiteral("no position within the time limit");
    case QGeoPositionInfoSource::NoError:
    case QGeoPositionInfoSource::UnknownSourceError:
        break;
    }
    return QStringLiteral("the position service failed");
}

// Gives nothing for an update without a valid time or coordinate; the listeners then skip it and
// keep waiting.
std::optional<GeoPosition> positionOf(const QGeoPositionInfo &info)
{
    const QGeoCoordinate c = info.coordinate();
    if (!info.isValid() || !c.isValid())
        return std::nullopt;
    return GeoPosition{c.latitude(), c.longitude()};
}

} // namespace

QtDeviceLocation::QtDeviceLocation(QString sourceName, QVariantMap parameters, std::chrono::milliseconds fixTimeout)
    : m_sourceName(std::move(sourceName)), m_parameters(std::move(parameters)), m_fixTimeout(fixTimeout)
{
}

QtDeviceLocation::~QtDeviceLocation() = default;

QGeoPositionInfoSource *QtDeviceLocation::source()
{
    // The flag, not the pointer, marks that creation was tried: where no source can be made, the
    // attempt is not repeated and the result stays null.
    if (!m_made) {
        m_made = true;
        m_source = m_sourceName.isEmpty() ? QGeoPositionInfoSource::createDefaultSource(m_parameters, this)
                                          : QGeoPositionInfoSource::createSource(m_sourceName, m_parameters, this);
        if (m_source) {
            connect(m_source, &QGeoPositionInfoSource::positionUpdated, this, [this](const QGeoPositionInfo &info) {
                if (const std::optional<GeoPosition> p = positionOf(info); p && m_observer)
                    m_observer(*p);
            });
        }
    }
    return m_source;
}

QCoro::Task<LocationPermission> QtDeviceLocation::permissionStatus()
{
    // Having a source counts as permission. A refusal by the system shows up later, as an
    // AccessError that currentPosition() throws.
    co_return source() ? LocationPermission::Granted : LocationPermission::Unavailable;
}

QCoro::Task<bool> QtDeviceLocation::requestPermission()
{
    co_return source() != nullptr;
}

QCoro::Task<GeoPosition> QtDeviceLocation::currentPosition()
{
    QGeoPositionInfoSource *src = source();
    if (!src)
        throw LocationError("this desktop has no position service");
    // A fix, or the reason there is none.
    OneShot<std::variant<GeoPosition, QString>> answer;
    // Both connections hang on this local object, so they end with the coroutine, whether it
    // returns or throws.
    QObject context;
    connect(src, &QGeoPositionInfoSource::positionUpdated, &context, [answer](const QGeoPositionInfo &info) {
        if (const std::optional<GeoPosition> p = positionOf(info))
            answer.complete(*p);
    });
    connect(src, &QGeoPositionInfoSource::errorOccurred, &context,
            [answer](QGeoPositionInfoSource::Error error) { answer.complete(errorText(error)); });
    // The source's own limit is the one that counts; this one only keeps a silent source from hanging us.
    answer.completeAfter(int(m_fixTimeout.count()) + 1000, QStringLiteral("no position within the time limit"));
    // With the default limit the source gets 10000 ms and the fallback fires at 11000 ms, which
    // lets the source report its own timeout first. The listeners are connected before the
    // request, so an immediate answer is not lost.
    src->requestUpdate(int(m_fixTimeout.count()));
    const std::variant<GeoPosition, QString> result = co_await answer;
    if (const QString *error = std::get_if<QString>(&result))
        throw LocationError(error->toStdString());
    co_return std::get<GeoPosition>(result);
}

void QtDeviceLocation::setPositionObserver(std::function<void(GeoPosition)> observer)
{
    // Stored before updates start, so the first position already finds the new observer.
    m_observer = std::move(observer);
    QGeoPositionInfoSource *src = source();
    if (!src)
        return;
    if (m_observer)
        src->startUpdates();
    else
        src->stopUpdates();
}

} // namespace platform
