#pragma once
// Facts about the Wi-Fi network this machine is on.
//
// Each read gives the value, nothing when the platform has none to give (no Wi-Fi connection, no such
// address), or throws WifiInfoError when the platform itself fails (its network service cannot be reached or
// answers with an error). A machine that has no way to reach the service at all is an expected case, not a
// failure to unwind from: unavailable() says so, and why, before any read.

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace platform {

class WifiInfoError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class WifiInfo {
public:
    static constexpr const char *kKey = "wifi_info";
    using Interface = WifiInfo;
    virtual ~WifiInfo() = default;

    // Why no read could be answered on this machine (there is no bus to reach the service over), or nothing
    // when reads are worth trying. Answers at once, without asking the service.
    virtual std::optional<QString> unavailable() { return std::nullopt; }

    virtual QCoro::Task<std::optional<QString>> getWifiName() = 0;      // SSID
    virtual QCoro::Task<std::optional<QString>> getWifiBSSID() = 0;     // access point's hardware address
    virtual QCoro::Task<std::optional<QString>> getWifiIP() = 0;        // IPv4 address
    virtual QCoro::Task<std::optional<QString>> getWifiIPv6() = 0;
    virtual QCoro::Task<std::optional<QString>> getWifiSubmask() = 0;   // IPv4 subnet mask
    virtual QCoro::Task<std::optional<QString>> getWifiBroadcast() = 0; // IPv4 broadcast address
    virtual QCoro::Task<std::optional<QString>> getWifiGatewayIP() = 0; // IPv4 gateway
};

} // namespace platform
