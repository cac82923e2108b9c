#include "connectivity_qt.h"

#include <QNetworkInformation>

namespace platform {

QtConnectivity::QtConnectivity()
{
    m_backend = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
    if (!m_backend)
        return;
    auto *info = QNetworkInformation::instance();
    connect(info, &QNetworkInformation::reachabilityChanged, this, [this] {
        if (onChanged)
            onChanged(current());
    });
    connect(info, &QNetworkInformation::transportMediumChanged, this, [this] {
        if (onChanged)
            onChanged(current());
    });
}

ConnectivityKind QtConnectivity::current() const
{
    if (!m_backend)
        return ConnectivityKind::Other;
    auto *info = QNetworkInformation::instance();
    switch (info->reachability()) {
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
