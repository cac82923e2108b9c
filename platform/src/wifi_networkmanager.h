#pragma once
#include <platform/wifi_info.h>

#include <QDBusConnection>
#include <QString>

#include <optional>

namespace platform {

// Wi-Fi facts on Linux: the active Wi-Fi device, its access point and gateway from NetworkManager over D-Bus,
// the addresses of its interface from the kernel (QNetworkInterface). Without a system bus unavailable() says
// so (and every read would fail with WifiInfoError); without NetworkManager on the bus every read fails with
// WifiInfoError; without an active Wi-Fi device every read gives nothing.
class NetworkManagerWifiInfo : public WifiInfo {
public:
    // The system bus, joined at the first read: the program makes this service before its window's first
    // paint, and joining a bus is a connection, an authentication and a round trip.
    NetworkManagerWifiInfo();
    // The bus and service name can be replaced (tests run a stand-in NetworkManager on a private bus).
    explicit NetworkManagerWifiInfo(QDBusConnection bus, QString service = QStringLiteral("org.freedesktop.NetworkManager"));

    std::optional<QString> unavailable() override;
    QCoro::Task<std::optional<QString>> getWifiName() override;
    QCoro::Task<std::optional<QString>> getWifiBSSID() override;
    QCoro::Task<std::optional<QString>> getWifiIP() override;
    QCoro::Task<std::optional<QString>> getWifiIPv6() override;
    QCoro::Task<std::optional<QString>> getWifiSubmask() override;
    QCoro::Task<std::optional<QString>> getWifiBroadcast() override;
    QCoro::Task<std::optional<QString>> getWifiGatewayIP() override;

    struct Device {
        QString path;
        QString interfaceName;
    };

private:
    enum class AddressFact { IPv4, IPv6, Netmask, Broadcast };

    QCoro::Task<std::optional<Device>> activeWifiDevice();
    QCoro::Task<std::optional<QString>> accessPointFact(QString property);
    QCoro::Task<std::optional<QString>> addressFact(AddressFact fact);

    QDBusConnection bus();

    std::optional<QDBusConnection> m_bus;
    QString m_service;
};

} // namespace platform
