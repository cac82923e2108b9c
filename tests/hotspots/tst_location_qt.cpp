// The host's device position through Qt Positioning, with the NMEA source plug-in reading a GPS log: a fix and
// later positions from the log, nothing from a source that does not exist or a log without fixes.
#include <location_qt.h>

#include "support/testenv.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

// "$<body>*<checksum>": the checksum is the XOR of the body's bytes.
QByteArray sentence(const QByteArray &body)
{
    char sum = 0;
    for (char c : body)
        sum ^= c;
    return "$" + body + "*" + QByteArray::number(uchar(sum), 16).rightJustified(2, '0').toUpper() + "\r\n";
}

// A fix a second at the given places (latitude and longitude as NMEA writes them).
QByteArray log(const QList<QByteArray> &places)
{
    QByteArray out;
    int second = 0;
    for (const QByteArray &place : places) {
        const QByteArray time = "1200" + QByteArray::number(second++).rightJustified(2, '0');
        out += sentence("GPGGA," + time + ".00," + place + ",1,08,0.9,100.0,M,0.0,M,,");
        out += sentence("GPRMC," + time + ".00,A," + place + ",0.0,0.0,161226,,,A");
    }
    return out;
}

QString writeLog(QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("gps.nmea"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(text);
    return path;
}

QVariantMap from(const QString &path) { return {{QStringLiteral("nmea.source"), QUrl::fromLocalFile(path).toString()}}; }

} // namespace

class TestLocationQt : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Positioning hides the plug-ins that say they are not for tests (the NMEA reader among them) from a
    // process that QtTest runs; this test is about exactly that plug-in working under our source.
    void initTestCase() { qunsetenv("QT_QTESTLIB_RUNNING"); }

    void fixAndUpdatesFromALog()
    {
        QTemporaryDir dir;
        // Los Angeles, then Sydney (south and east), then Sydney again.
        const QString path = writeLog(dir, log({"3403.000,N,11815.000,W", "3352.128,S,15112.558,E", "3352.128,S,15112.558,E",
                                                "3352.128,S,15112.558,E"}));
        QVERIFY(!path.isEmpty());
        platform::QtDeviceLocation location(QStringLiteral("nmea"), from(path), std::chrono::seconds(5));
        QCOMPARE(*testenv::await(location.permissionStatus()), platform::LocationPermission::Granted);
        const std::optional<platform::GeoPosition> fix = testenv::await(location.currentPosition(), 15000);
        QVERIFY(fix);
        QVERIFY2(qAbs(fix->latitude - 34.05) < 1e-6 || qAbs(fix->latitude + 33.8688) < 1e-3, qPrintable(QString::number(fix->latitude)));

        QList<platform::GeoPosition> seen;
        location.setPositionObserver([&](platform::GeoPosition p) { seen.append(p); });
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(seen.begin(), seen.end(), [](const platform::GeoPosition &p) {
            return qAbs(p.latitude + 33.8688) < 1e-3 && qAbs(p.longitude - 151.2093) < 1e-3;
        }), 15000);
        location.setPositionObserver({});
    }

    void noSourceNoPosition()
    {
        platform::QtDeviceLocation location(QStringLiteral("no-such-position-plugin"));
        QCOMPARE(*testenv::await(location.permissionStatus()), platform::LocationPermission::Unavailable);
        QCOMPARE(*testenv::await(location.requestPermission()), false);
        bool threw = false;
        testenv::await([](platform::QtDeviceLocation &l, bool &out) -> QCoro::Task<void> {
            try {
                co_await l.currentPosition();
            } catch (const platform::LocationError &) {
                out = true;
            }
        }(location, threw));
        QVERIFY(threw);
        location.setPositionObserver([](platform::GeoPosition) {}); // nothing to start, nothing breaks
    }

    void logWithoutFixes()
    {
        QTemporaryDir dir;
        const QString path = writeLog(dir, "this is not NMEA\r\n$GPXXX,garbage*00\r\n");
        platform::QtDeviceLocation location(QStringLiteral("nmea"), from(path), std::chrono::milliseconds(800));
        QString error;
        testenv::await([](platform::QtDeviceLocation &l, QString &out) -> QCoro::Task<void> {
            try {
                co_await l.currentPosition();
            } catch (const platform::LocationError &e) {
                out = QString::fromUtf8(e.what());
            }
        }(location, error), 10000);
        QVERIFY2(!error.isEmpty(), "a log without fixes gave a position");
    }
};

QTEST_GUILESS_MAIN(TestLocationQt)
#include "tst_location_qt.moc"
