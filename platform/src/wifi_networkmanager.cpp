/*
 * Answers questions about the current Wi-Fi connection with asynchronous D-Bus calls and Qt's list
 * of network interfaces. The getWifi readers begin with activeWifiDevice(), which picks the first
 * activated Wi-Fi device that NetworkManager lists. The name, BSSID and gateway then follow an
 * object path from that device to a second D-Bus object, while the addresses are looked up by its
 * interface name. D-Bus replies pass through replyOf(), so an error or timeout becomes a
 * WifiInfoError, whereas a fact that does not exist becomes an empty optional. Between reads only
 * the bus connection is kept; the facts are asked for afresh.
 */
#include "wifi_networkmanager.h"

#include <platform/one_shot.h>

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QNetworkInterface>

namespace platform {

namespace {

// Limits one call, not a whole read. With a single device, getWifiName() makes six calls in a row:
// GetDevices, DeviceType, State, Interface, ActiveAccessPoint and Ssid.
constexpr int kCallTimeoutMs = 3000;
constexpr uint kDeviceTypeWifi = 2;
constexpr uint kDeviceStateActivated = 100;

const QString kRootPath = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kManagerIface = QStringLiteral("org.freedesktop.NetworkManager");
const QString kDeviceIface = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWirelessIface = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAccessPointIface = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kIp4ConfigIface = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");
const QString kPropertiesIface = QStringLiteral("org.freedesktop.DBus.Properties");

[[noreturn]] void fail(const QString &what) { throw WifiInfoError(what.toStdString()); }

// Waits for a D-Bus reply without blocking the event loop and gives its value; a D-Bus error is a platform
// error.
template<class T>
QCoro::Task<T> replyOf(QDBusPendingCall call, QString what)
{
    // A call that has finished already, such as one that failed at once, needs no wait.
    if (!call.isFinished()) {
        QDBusPendingCallWatcher watcher(call);
        OneShot<> finished = nextSignal(&watcher, &QDBusPendingCallWatcher::finished);
        co_await finished;
    }
    // Copies of a pending call share one result, so this sees what the watcher waited for. A reply
    // whose signature does not match T counts as an error too.
    QDBusPendingReply<T> reply(call);
    if (reply.isError())
        fail(QStringLiteral("%1: %2 (%3)").arg(what, reply.error().message(), reply.error().name()));
    co_return reply.value();
}

// An object path property that points nowhere is "/".
bool isNone(const QDBusObjectPath &path) { return path.path().isEmpty() || path.path() == QLatin1String("/"); }

} // namespace

NetworkManagerWifiInfo::NetworkManagerWifiInfo() : m_service(QStringLiteral("org.freedesktop.NetworkManager")) {}

// With a bus given, m_bus is filled from the start and bus() never joins the system bus.
NetworkManagerWifiInfo::NetworkManagerWifiInfo(QDBusConnection bus, QString service)
    : m_bus(std::move(bus)), m_service(std::move(service))
{
}

// Joins the system bus on first use. A QDBusConnection is a handle, so the copies handed out refer
// to the same connection.
QDBusConnection NetworkManagerWifiInfo::bus()
{
    if (!m_bus)
        m_bus = QDBusConnection::systemBus();
    return *m_bus;
}

namespace {

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// while it is suspended.
QCoro::Task<QVariant> property(QDBusConnection bus, QString service, QString path, QString iface, QString name)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, kPropertiesIface, QStringLiteral("Get"));
    call << iface << name;
    const QDBusVariant value = co_await replyOf<QDBusVariant>(bus.asyncCall(call, kCallTimeoutMs),
                                                              QStringLiteral("NetworkManager %1.%2").arg(iface, name));
    // Takes off the variant that Properties.Get wraps around each value, so callers see the bare
    // type.
    co_return value.variant();
}

QCoro::Task<QDBusObjectPath> pathProperty(QDBusConnection bus, QString service, QString path, QString iface,
                                          QString name)
{
    const QVariant v = co_await property(bus, service, path, iface, name);
    // Without this check a value of another type would turn into an empty path and pass for "none"
    // in isNone().
    if (!v.canConvert<QDBusObjectPath>())
        fail(QStringLiteral("NetworkManager %1.%2 is not an object path").arg(iface, name));
    co_return v.value<QDBusObjectPath>();
}

QCoro::Task<uint> uintProperty(QDBusConnection bus, QString service, QString path, QString iface, QString name)
{
    const QVariant v = co_await property(bus, service, path, iface, name);
    // Compares the exact type, since toUInt() would also convert a signed integer or a numeric
    // text.
    if (v.typeId() != QMetaType::UInt)
        fail(QStringLiteral("NetworkManager %1.%2 is not an unsigned integer").arg(iface, name));
    co_return v.toUInt();
}

} // namespace

std::optional<QString> NetworkManagerWifiInfo::unavailable()
{
    const QDBusConnection bus = this->bus();
    if (bus.isConnected())
        return std::nullopt;
    return QStringLiteral("no connection to the system bus: %1").arg(bus.lastError().message());
}

// Asks the devices one after another and stops at the first match, so list order decides between
// two active Wi-Fi devices. Gives nothing when none matches, and throws when the bus is not
// connected or a call fails.
QCoro::Task<std::optional<NetworkManagerWifiInfo::Device>> NetworkManagerWifiInfo::activeWifiDevice()
{
    // Copies: the reader may be asked again (or dropped) while this waits.
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    if (const std::optional<QString> why = unavailable())
        fail(*why);

    QDBusMessage call = QDBusMessage::createMethodCall(service, kRootPath, kManagerIface, QStringLiteral("GetDevices"));
    const QList<QDBusObjectPath> devices =
        co_await replyOf<QList<QDBusObjectPath>>(bus.asyncCall(call, kCallTimeoutMs), QStringLiteral("NetworkManager GetDevices"));
    for (const QDBusObjectPath &device : devices) {
        if (isNone(device))
            continue;
        const QString path = device.path();
        // The type is asked first, so a wired device costs one call and its state is never read.
        if (co_await uintProperty(bus, service, path, kDeviceIface, QStringLiteral("DeviceType")) != kDeviceTypeWifi)
            continue;
        if (co_await uintProperty(bus, service, path, kDeviceIface, QStringLiteral("State")) != kDeviceStateActivated)
            continue;
        // The kernel's name for the interface, which addressFact() uses to find it in Qt's list.
        const QVariant name = co_await property(bus, service, path, kDeviceIface, QStringLiteral("Interface"));
        co_return Device{path, name.toString()};
    }
    co_return std::nullopt;
}

// Goes from the active device to its access point and reads the property called name there. No
// device, no access point or an empty value all give nothing.
QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::accessPointFact(QString name)
{
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    const std::optional<Device> device = co_await activeWifiDevice();
    if (!device)
        co_return std::nullopt;
    const QDBusObjectPath ap =
        co_await pathProperty(bus, service, device->path, kWirelessIface, QStringLiteral("ActiveAccessPoint"));
    if (isNone(ap))
        co_return std::nullopt;
    const QVariant value = co_await property(bus, service, ap.path(), kAccessPointIface, name);
    // The SSID is raw bytes (UTF-8 as a rule); the hardware address is a text.
    const QString text = value.typeId() == QMetaType::QByteArray ? QString::fromUtf8(value.toByteArray()) : value.toString();
    if (text.isEmpty())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::addressFact(AddressFact fact)
{
    const std::optional<Device> device = co_await activeWifiDevice();
    if (!device)
        co_return std::nullopt;
    const QNetworkInterface iface = QNetworkInterface::interfaceFromName(device->interfaceName);
    // The interface can vanish between NetworkManager's answer and this lookup.
    if (!iface.isValid())
        co_return std::nullopt;
    const QList<QNetworkAddressEntry> entries = iface.addressEntries();
    if (fact == AddressFact::IPv6) {
        // A global address when there is one, else the link-local one.
        std::optional<QString> linkLocal;
        for (const QNetworkAddressEntry &e : entries) {
            if (e.ip().protocol() != QAbstractSocket::IPv6Protocol)
                continue;
            QHostAddress plain = e.ip();
            // The text would otherwise end in the scope, a percent sign and the interface name.
            plain.setScopeId(QString());
            // The first address that is not link-local wins, wherever it stands in the list. A
            // link-local one is only remembered, so the loop has to run to its end before that is
            // returned.
            if (!e.ip().isLinkLocal())
                co_return plain.toString();
            if (!linkLocal)
                linkLocal = plain.toString();
        }
        co_return linkLocal;
    }
    // Qt computes a broadcast address even for interfaces that cannot broadcast.
    if (fact == AddressFact::Broadcast && !iface.flags().testFlag(QNetworkInterface::CanBroadcast))
        co_return std::nullopt;
    // The first IPv4 entry decides. When the value asked for is null there, the result is empty
    // and later entries are not tried.
    for (const QNetworkAddressEntry &e : entries) {
        if (e.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QHostAddress value = fact == AddressFact::IPv4      ? e.ip()
                                   : fact == AddressFact::Netmask ? e.netmask()
                                                                  : e.broadcast();
        if (value.isNull())
            co_return std::nullopt;
        co_return value.toString();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiName()
{
    co_return co_await accessPointFact(QStringLiteral("Ssid"));
}

// The address is read from the access point object, not from the device, whose own hardware
// address would be that of this machine's adapter.
QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiBSSID()
{
    co_return co_await accessPointFact(QStringLiteral("HwAddress"));
}

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiIP() { co_return co_await addressFact(AddressFact::IPv4); }

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiIPv6() { co_return co_await addressFact(AddressFact::IPv6); }

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiSubmask()
{
    co_return co_await addressFact(AddressFact::Netmask);
}

QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiBroadcast()
{
    co_return co_await addressFact(AddressFact::Broadcast);
}

// Reads the gateway from the device's IPv4 configuration object, so no access point is involved. A
// device without such a configuration, or one with no gateway in it, gives nothing.
QCoro::Task<std::optional<QString>> NetworkManagerWifiInfo::getWifiGatewayIP()
{
    const QDBusConnection bus = this->bus();
    const QString service = m_service;
    const std::optional<Device> device = co_await activeWifiDevice();
    if (!device)
        co_return std::nullopt;
    const QDBusObjectPath config = co_await pathProperty(bus, service, device->path, kDeviceIface, QStringLiteral("Ip4Config"));
    if (isNone(config))
        co_return std::nullopt;
    const QVariant gateway = co_await property(bus, service, config.path(), kIp4ConfigIface, QStringLiteral("Gateway"));
    if (gateway.toString().isEmpty())
        co_return std::nullopt;
    co_return gateway.toString();
}

} // namespace platform
