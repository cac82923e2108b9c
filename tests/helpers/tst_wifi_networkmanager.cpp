// The Wi-Fi reader of this desktop against a stand-in NetworkManager on a private D-Bus: the active Wi-Fi
// device is found among others, its access point, gateway and interface addresses are read, a missing
// service or a malformed answer are platform errors (which the probe turns into its failure lines), and a
// missing bus is said before any read, so that the probe fails its groups without throwing.
#include "helpers_test_util.h"
#include "platform_doubles.h"
#include "support/testenv.h"

#include "globals/globals.h"
#include "core/logger.h"

#include <wifi_networkmanager.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <dlfcn.h>
#include <map>

namespace {

// Starts its own dbus-daemon, serves a table-driven object on one connection and gives the reader
// under test a second one, so the D-Bus answers it gets are what the running test wrote into the
// tables. initTestCase must have succeeded first, because the readers are built on the client
// connection it opens. init empties the tables before each test function and data row, and
// connectedWifi() then fills a good baseline that single tests bend by overwriting entries.
// Results come back through read() as values or failure() as error texts. The last test goes one
// level up, through Globals::getNetworkInfoFuture(), and also counts C++ throws.
const QString kService = QStringLiteral("org.corvane.test.NetworkManager");
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kWireless = QStringLiteral("org.freedesktop.NetworkManager.Device.Wireless");
const QString kAp = QStringLiteral("org.freedesktop.NetworkManager.AccessPoint");
const QString kIp4 = QStringLiteral("org.freedesktop.NetworkManager.IP4Config");

// Answers GetDevices and Properties.Get from tables the test fills.
class FakeNetworkManager : public QDBusVirtualObject {
public:
    QList<QDBusObjectPath> devices;
    // The QVariant's type decides the D-Bus type on the wire, so a test can provoke a type error
    // by storing a string where a number belongs.
    std::map<QString, std::map<QString, QVariant>> properties; // path -> "interface.name" -> value
    // Counts every message that arrives, error replies included. init() does not reset it, so
    // tests compare it with a value taken earlier.
    int calls = 0;

    // Overwrites an existing entry, which lets a test call this after connectedWifi() to change
    // one fact.
    void set(const QString &path, const QString &iface, const QString &name, const QVariant &value)
    {
        properties[path][iface + QLatin1Char('.') + name] = value;
    }

    QString introspect(const QString &) const override { return QString(); }

    // Each branch sends a reply and returns true, so a caller gets an error at once instead of
    // waiting for a timeout.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        ++calls;
        if (message.member() == QLatin1String("GetDevices") && message.path() == kRoot) {
            connection.send(message.createReply(QVariant::fromValue(devices)));
            return true;
        }
        // The two arguments are interface and property name; joined with a dot they give the table
        // key, such as "org.freedesktop.NetworkManager.Device.State".
        if (message.member() == QLatin1String("Get") && message.arguments().size() == 2) {
            const QString key = message.arguments().at(0).toString() + QLatin1Char('.') + message.arguments().at(1).toString();
            const auto object = properties.find(message.path());
            if (object != properties.end()) {
                const auto value = object->second.find(key);
                if (value != object->second.end()) {
                    // Properties.Get answers with a D-Bus variant, so the value is wrapped in
                    // QDBusVariant; without it the reply would carry the bare type.
                    connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value->second))));
                    return true;
                }
            }
            // An unknown object path and an unknown property both end here. The "property missing"
            // row looks for this error name.
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                     QStringLiteral("no property ") + key));
            return true;
        }
        connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member()));
        return true;
    }
};

QDBusObjectPath path(const QString &p) { return QDBusObjectPath(p); }

// Atomic because an exception may be thrown on any thread.
std::atomic<int> g_throws{0};

} // namespace

// Every C++ exception this test process throws passes here on its way to the runtime's own: on a machine
// without a system bus the probe is to throw none, since unwinding brings the unwinder's tables and code into
// an otherwise idle program.
extern "C" [[noreturn]] void __cxa_throw(void *object, void *type, void (*destroy)(void *))
{
    // Counted before forwarding, since the call below never comes back. A plain rethrow enters the
    // runtime by another function and is not counted.
    ++g_throws;
    using Throw = void (*)(void *, void *, void (*)(void *));
    // RTLD_NEXT finds the next definition after this one in the lookup order; a plain lookup by
    // name could find this function again and recurse without end.
    static const Throw runtime = reinterpret_cast<Throw>(dlsym(RTLD_NEXT, "__cxa_throw"));
    runtime(object, type, destroy);
    // The pointer type does not say that the runtime's function never returns, so this tells the
    // compiler and keeps the noreturn promise.
    __builtin_unreachable();
}

class TestWifiNetworkManager : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QString m_address;
    // Registered once for the whole run, so tests change its tables and never replace the object.
    FakeNetworkManager m_nm;
    // Held by pointer because a connection can be opened only once the daemon has printed its
    // address. Service and client have separate connections, so calls travel through the daemon.
    std::unique_ptr<QDBusConnection> m_serviceSide;
    std::unique_ptr<QDBusConnection> m_clientSide;

    std::unique_ptr<platform::NetworkManagerWifiInfo> reader(const QString &service = kService)
    {
        return std::make_unique<platform::NetworkManagerWifiInfo>(*m_clientSide, service);
    }

    // One Ethernet device, one Wi-Fi device that is not connected, and the connected Wi-Fi device on "lo"
    // (an interface every machine has, so its addresses are known).
    void connectedWifi()
    {
        // The right device comes last: 1 has state 100 but type 1, 2 has type 2 but state 30, and
        // only 3 has both type 2 and state 100. A reader that took the first connected or the
        // first Wi-Fi device would fail.
        m_nm.devices = {path(kRoot + "/Devices/1"), path(kRoot + "/Devices/2"), path(kRoot + "/Devices/3")};
        m_nm.set(kRoot + "/Devices/1", kDevice, "DeviceType", 1u);
        m_nm.set(kRoot + "/Devices/1", kDevice, "State", 100u);
        m_nm.set(kRoot + "/Devices/2", kDevice, "DeviceType", 2u);
        m_nm.set(kRoot + "/Devices/2", kDevice, "State", 30u);
        m_nm.set(kRoot + "/Devices/3", kDevice, "DeviceType", 2u);
        m_nm.set(kRoot + "/Devices/3", kDevice, "State", 100u);
        m_nm.set(kRoot + "/Devices/3", kDevice, "Interface", QStringLiteral("lo"));
        m_nm.set(kRoot + "/Devices/3", kDevice, "Ip4Config", QVariant::fromValue(path(kRoot + "/IP4Config/3")));
        m_nm.set(kRoot + "/Devices/3", kWireless, "ActiveAccessPoint", QVariant::fromValue(path(kRoot + "/AccessPoint/7")));
        // Stored as bytes, not as a string. The "é" takes two bytes in UTF-8, so a wrong decoding
        // shows up in the comparison.
        m_nm.set(kRoot + "/AccessPoint/7", kAp, "Ssid", QStringLiteral("Café Net").toUtf8());
        m_nm.set(kRoot + "/AccessPoint/7", kAp, "HwAddress", QStringLiteral("AA:BB:CC:DD:EE:FF"));
        m_nm.set(kRoot + "/IP4Config/3", kIp4, "Gateway", QStringLiteral("192.168.1.1"));
    }

    // The outer optional is empty when await brought no result, the inner one when the reader
    // found nothing. The placeholder keeps a missing result from passing for an expected empty
    // value.
    template<class T>
    static std::optional<QString> read(T &&task)
    {
        return testenv::await(std::forward<T>(task)).value_or(std::optional<QString>(QStringLiteral("<no answer>")));
    }

    // Catches only WifiInfoError; another exception type escapes to the test. A task that ends
    // without an error gives "<no error>", which matches none of the expected fragments.
    template<class T>
    static QString failure(T &&task)
    {
        try {
            testenv::await(std::forward<T>(task));
        } catch (const platform::WifiInfoError &e) {
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("<no error>");
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_bus.setProgram(QStringLiteral("dbus-daemon"));
        // --nofork keeps the daemon as the direct child, so terminate() reaches it;
        // --print-address=1 writes the address to standard output, where it is read below.
        m_bus.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        m_bus.start();
        if (!m_bus.waitForStarted(5000))
            QSKIP("dbus-daemon is not available");
        // A started process has not necessarily printed its address yet, so wait for a whole line.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 10000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        m_serviceSide = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("fake-nm")));
        m_clientSide = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(m_address, QStringLiteral("client")));
        QVERIFY(m_serviceSide->isConnected());
        QVERIFY(m_clientSide->isConnected());
        QVERIFY(m_serviceSide->registerService(kService));
        // SubPath sends calls for every path below the root to the same object, so devices, access
        // points and IP configurations need no registration of their own.
        QVERIFY(m_serviceSide->registerVirtualObject(kRoot, &m_nm, QDBusConnection::SubPath));
    }

    void cleanupTestCase()
    {
        // The handles go first, then the named connections, and the daemon last, so that it is
        // still running while its clients disconnect.
        m_clientSide.reset();
        m_serviceSide.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-nm"));
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }

    void init()
    {
        m_nm.devices.clear();
        m_nm.properties.clear();
    }

    void connectedWifiFacts()
    {
        connectedWifi();
        auto wifi = reader();
        QCOMPARE(wifi->unavailable(), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiName()), std::optional<QString>(QStringLiteral("Café Net")));
        QCOMPARE(read(wifi->getWifiBSSID()), std::optional<QString>(QStringLiteral("AA:BB:CC:DD:EE:FF")));
        QCOMPARE(read(wifi->getWifiGatewayIP()), std::optional<QString>(QStringLiteral("192.168.1.1")));
        // The address and mask come from the machine's own "lo" interface; the tables hold only
        // its name.
        QCOMPARE(read(wifi->getWifiIP()), std::optional<QString>(QStringLiteral("127.0.0.1")));
        QCOMPARE(read(wifi->getWifiSubmask()), std::optional<QString>(QStringLiteral("255.0.0.0")));
        // A loopback interface has no broadcast address; IPv6 may be switched off on the machine.
        QCOMPARE(read(wifi->getWifiBroadcast()), std::optional<QString>());
        const std::optional<QString> ipv6 = read(wifi->getWifiIPv6());
        QVERIFY2(!ipv6 || *ipv6 == QLatin1String("::1"), qPrintable(ipv6.value_or(QString())));
    }

    void wifiWithoutAccessPointOrAddresses()
    {
        connectedWifi();
        // A D-Bus object path cannot be empty, so "/" stands for no object. Together with an
        // interface name the machine lacks, each read must give an empty value and not an error.
        m_nm.set(kRoot + "/Devices/3", kWireless, "ActiveAccessPoint", QVariant::fromValue(path("/")));
        m_nm.set(kRoot + "/Devices/3", kDevice, "Ip4Config", QVariant::fromValue(path("/")));
        m_nm.set(kRoot + "/Devices/3", kDevice, "Interface", QStringLiteral("wl-not-here0"));
        auto wifi = reader();
        QCOMPARE(read(wifi->getWifiName()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiBSSID()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiGatewayIP()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiIP()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiSubmask()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiIPv6()), std::optional<QString>());
    }

    void noWifiDeviceConnected()
    {
        connectedWifi();
        // Now no device has both type 2 and state 100.
        m_nm.set(kRoot + "/Devices/3", kDevice, "State", 20u);
        auto wifi = reader();
        const int before = m_nm.calls;
        QCOMPARE(read(wifi->getWifiName()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiIP()), std::optional<QString>());
        QCOMPARE(read(wifi->getWifiGatewayIP()), std::optional<QString>());
        // Empty results alone would also come from a reader that never asked, so check that
        // messages arrived.
        QVERIFY(m_nm.calls > before);
    }

    void platformErrors_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("fragment");
        QTest::newRow("service not on the bus") << "absent" << "ServiceUnknown";
        QTest::newRow("device type is not a number") << "bad-type" << "is not an unsigned integer";
        QTest::newRow("access point path is not a path") << "bad-ap" << "is not an object path";
        QTest::newRow("property missing") << "missing" << "UnknownProperty";
    }
    void platformErrors()
    {
        QFETCH(QString, setup);
        QFETCH(QString, fragment);
        connectedWifi();
        QString service = kService;
        // "bad-type" and "missing" damage devices 1 and 2, which are not the connected one, yet
        // the read must still fail. "bad-ap" looks like a path, but it is sent as a string and
        // must be refused for its type.
        if (setup == QLatin1String("absent"))
            service = QStringLiteral("org.corvane.test.Nobody");
        else if (setup == QLatin1String("bad-type"))
            m_nm.set(kRoot + "/Devices/1", kDevice, "DeviceType", QStringLiteral("ethernet"));
        else if (setup == QLatin1String("bad-ap"))
            m_nm.set(kRoot + "/Devices/3", kWireless, "ActiveAccessPoint", QStringLiteral("/not/a/path"));
        else if (setup == QLatin1String("missing"))
            m_nm.properties[kRoot + "/Devices/2"].clear();
        auto wifi = reader(service);
        // The bus is there: only a read can tell.
        QCOMPARE(wifi->unavailable(), std::optional<QString>());
        const QString error = failure(wifi->getWifiName());
        QVERIFY2(error.contains(fragment), qPrintable(error));
    }

    void withoutABus()
    {
        // connectToBus returns an object even when it fails; only isConnected() tells the
        // difference.
        QDBusConnection nowhere = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/corvane-bus"),
                                                                QStringLiteral("nowhere"));
        QVERIFY(!nowhere.isConnected());
        platform::NetworkManagerWifiInfo wifi(nowhere, kService);
        const std::optional<QString> why = wifi.unavailable();
        QVERIFY(why && why->startsWith(QLatin1String("no connection to the system bus: ")));
        // A read must fail with exactly the text that unavailable() gives.
        QCOMPARE(failure(wifi.getWifiName()), *why);
        QVERIFY(failure(wifi.getWifiName()).startsWith(QLatin1String("no connection to the system bus")));
        QVERIFY(failure(wifi.getWifiIP()).startsWith(QLatin1String("no connection to the system bus")));
        QVERIFY(failure(wifi.getWifiGatewayIP()).startsWith(QLatin1String("no connection to the system bus")));
        QDBusConnection::disconnectFromBus(QStringLiteral("nowhere"));
    }

    // The probe with this reader: the facts land in Globals::wifi_info and the log.
    void probeWithTheReader_data()
    {
        QTest::addColumn<bool>("serviceThere");
        QTest::addColumn<bool>("busThere");
        QTest::newRow("NetworkManager answers") << true << true;
        QTest::newRow("NetworkManager missing") << false << true;
        QTest::newRow("no system bus") << false << false;
    }
    void probeWithTheReader()
    {
        QFETCH(bool, serviceThere);
        QFETCH(bool, busThere);
        connectedWifi();
        // This variable does not hide the namespace of the same name: lookup before "::" ignores
        // variables.
        doubles::PlatformDoubles platform;
        const QString nowhereName = QStringLiteral("probe-nowhere");
        auto wifi = busThere ? reader(serviceThere ? kService : QStringLiteral("org.corvane.test.Nobody"))
                             : std::make_unique<platform::NetworkManagerWifiInfo>(
                                   QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/corvane-bus"), nowhereName),
                                   kService);
        // The unique_ptr keeps ownership, so wifi must live until the probe has finished.
        platform.registry.add(static_cast<platform::WifiInfo *>(wifi.get()));
        // The model and the log are process-wide, and the checks below rely on log positions, so
        // both start empty for each row.
        Globals::wifi_info = WifiModel();
        Logger::clear();
        // Earlier tests throw on purpose, so only the difference across the probe counts.
        const int throwsBefore = g_throws;
        QVERIFY(testenv::await(Globals::getNetworkInfoFuture()));
        const int throws = g_throws - throwsBefore;
        // The reader goes before its connection is removed by name.
        wifi.reset();
        if (!busThere)
            QDBusConnection::disconnectFromBus(nowhereName);
        QStringList texts;
        for (const LogsModel &e : Logger::logs())
            texts << e.text();
        if (serviceThere) {
            QCOMPARE(Globals::wifi_info.wifiName, QStringLiteral("Café Net"));
            QCOMPARE(Globals::wifi_info.wifiIPv4, QStringLiteral("127.0.0.1"));
            QCOMPARE(Globals::wifi_info.wifiGateway, QStringLiteral("192.168.1.1"));
            // The two entries are the heading and the summary; a failed probe puts three failure
            // lines before them, which makes five.
            QCOMPARE(texts.size(), 2);
        } else {
            QCOMPARE(texts.size(), 5);
            QVERIFY(texts.at(0).startsWith(QLatin1String("Failed to get Wifi Name  error: ")));
            QVERIFY(texts.at(1).startsWith(QLatin1String("Failed to get Wifi IPv4 error: ")));
            QVERIFY(texts.at(2).startsWith(QLatin1String("Failed to get Wifi submask address  error: ")));
            // On failure the model field itself holds the message, not an empty string.
            QCOMPARE(Globals::wifi_info.wifiSubmask, QStringLiteral("Failed to get Wifi submask address"));
        }
        if (!busThere) {
            for (int i = 0; i < 3; ++i)
                QVERIFY2(texts.at(i).contains(QLatin1String("error: no connection to the system bus: ")), qPrintable(texts.at(i)));
            QCOMPARE(throws, 0);
        }
        // Holds for every row: the heading and summary are entries 0 and 1 of two, or 3 and 4 of
        // five. The size checks above return early on a mismatch, so these indexes stay in range.
        QCOMPARE(texts.at(texts.size() - 2), QStringLiteral("Network info:"));
        QCOMPARE(texts.last(), Globals::wifi_info.summary());
    }
};

QTEST_MAIN(TestWifiNetworkManager)
#include "tst_wifi_networkmanager.moc"
