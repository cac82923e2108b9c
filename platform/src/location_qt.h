#pragma once
// Device location through Qt Positioning: the desktop's default position source (geoclue2 where the desktop
// runs it), or a named source plug-in with its parameters (an NMEA log, say).

#include <platform/location.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>

class QGeoPositionInfoSource;

namespace platform {

class QtDeviceLocation : public QObject, public DeviceLocation {
    Q_OBJECT
public:
    // Empty sourceName: the system's default source. The source is made on first use, so a desktop without
    // one starts as usual.
    explicit QtDeviceLocation(QString sourceName = {}, QVariantMap parameters = {},
                              std::chrono::milliseconds fixTimeout = std::chrono::seconds(10));
    ~QtDeviceLocation() override;

    QCoro::Task<LocationPermission> permissionStatus() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<GeoPosition> currentPosition() override;
    void setPositionObserver(std::function<void(GeoPosition)> observer) override;

private:
    QGeoPositionInfoSource *source();

    QString m_sourceName;
    QVariantMap m_parameters;
    std::chrono::milliseconds m_fixTimeout;
    bool m_made = false;
    QPointer<QGeoPositionInfoSource> m_source;
    std::function<void(GeoPosition)> m_observer;
};

} // namespace platform
