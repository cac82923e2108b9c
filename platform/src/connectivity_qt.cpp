/*
 * Reduces Qt's reachability and transport medium to one ConnectivityKind. current() loads the
 * backend through loadBackend(), which also connects the two change signals; each signal passes a
 * newly computed current() to onChanged.
 */
#include "connectivity_qt.h"

#include <QNetworkInformation>

namespace platform {

bool QtConnectivity::loadBackend() const
{
    if (m_tried)
        return m_backend;
    // Set before the attempt, so a failed load is not retried and the signals are connected only
    // once.
    m_tried = true;
    m_backend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!m_backend)
        return false;
    auto *info = QNetworkInformation::instance();
    auto *self = const_cast<QtConnectivity *>(this);
    connect(info, &QNetworkInformation::reachabilityChanged, self, [self] {
        if (self->onChanged)
            self->onChanged(self->current());
    });
    connect(info, &QNetworkInformation::transportMediumChanged, self, [self] {
        if (self->onChanged)
            self->onChanged(self->current());
    });
    return true;
}

ConnectivityKind QtConnectivity::current() const
{
    if (!loadBackend())
        return ConnectivityKind::Other;
    auto *info = QNetworkInformation::instance();
    switch (info->reachability()) {
    // Reachability decides first: Disconnected gives None whatever the medium. Local or Site
    // reachability goes on to the medium, so Wi-Fi without internet still gives Wifi.
    case QNetworkInformation::Reachability::Disconnected:
        return ConnectivityKind::None;
    case QNetworkInformation::Reachability::Unknown:
        return ConnectivityKind::Other;
    default:
        break;
    }
    switch (info->transportMedium()) {
    case QNetworkInformation::TransportMedium::WiFi:
        return ConnectivityKind::Wifi;
    case QNetworkInformation::TransportMedium::Ethernet:
        return ConnectivityKind::Ethernet;
    case QNetworkInformation::TransportMedium::Cellular:
        return ConnectivityKind::Mobile;
    default:
        return ConnectivityKind::Other;
    }
}

} // namespace platform
