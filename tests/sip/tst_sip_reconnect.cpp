// Losing the server: the agent notices, retries with a growing randomised back-off, and registers again
// (one REGISTER at a time) once the server is back. Runs its own Kamailio on its own ports.

#include "sip_test_util.h"

#include "testenv.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>

using namespace siptest;

namespace {

constexpr int kWssPort = 26443;

struct OwnServer : testenv::OwnKamailio {
    OwnServer()
        : OwnKamailio(qEnvironmentVariable("CORVANE_SIP_RECONNECT_RUNDIR", QStringLiteral("/tmp/corvane-sip-reconnect")),
                      26060, 26080, kWssPort)
    {
    }
};

class Attempts : public sip::Listener {
public:
    void transportStateChanged(sip::TransportState s) override
    {
        if (s == sip::TransportState::CONNECTING)
            at << clock.elapsed();
    }
    QElapsedTimer clock;
    QList<qint64> at;
};

} // namespace

class TestSipReconnect : public QObject {
    Q_OBJECT
private slots:
    void reconnectsAndRegistersAgain();
};

void TestSipReconnect::reconnectsAndRegistersAgain()
{
    OwnServer server;
    QVERIFY2(!server.script.isEmpty(), "CORVANE_KAMAILIO_SCRIPT is not set");
    QVERIFY(server.start());
    Agent a;
    Attempts attempts;
    attempts.clock.start();
    a.ua->addListener(&attempts);
    auto s = kamailioSettings(1001, kWssPort, server.runDir);
    s.reconnectBaseMs = 200;
    s.reconnectMaxMs = 3000;
    testenv::await(a.ua->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 15000);
    const QString contact = a.ua->contact();

    QVERIFY(server.stop());
    QTRY_COMPARE_WITH_TIMEOUT(a.ua->transportState() == sip::TransportState::CONNECTED, false, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!a.ua->isRegistered(), 10000);
    QCOMPARE(a.rec.registrations.last().kind, sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(a.rec.registrations.last().failure, sip::RegistrationFailure::Transport);

    // While the server is away the attempts thin out: [w/2, w] with w doubling from 200 ms.
    const int before = attempts.at.size();
    QTRY_VERIFY_WITH_TIMEOUT(attempts.at.size() >= before + 4, 15000);
    QList<qint64> gaps;
    for (int i = before + 1; i < attempts.at.size(); ++i)
        gaps << attempts.at[i] - attempts.at[i - 1];
    QVERIFY2(gaps.size() >= 3 && gaps[2] > gaps[0], qPrintable(QString::number(gaps.value(0)) + QLatin1Char(' ') + QString::number(gaps.value(2))));
    for (qint64 g : gaps)
        QVERIFY2(g <= 3000 + 1000, "back-off above its cap");

    const int registersBefore = a.wire.sent("REGISTER ").size();
    const int registeredBefore = a.rec.count(sip::RegistrationStateKind::REGISTERED);
    QVERIFY(server.start());
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.count(sip::RegistrationStateKind::REGISTERED) > registeredBefore, 20000);
    QVERIFY(a.ua->isRegistered());
    // Challenge and answer, nothing more: no second REGISTER went out while one was pending.
    QCOMPARE(a.wire.sent("REGISTER ").size() - registersBefore, 2);
    QCOMPARE(a.ua->contact(), contact);

    // Still useful: it answers a call placed through the restarted server.
    Agent b;
    testenv::await(b.ua->start(kamailioSettings(1002, kWssPort, server.runDir)));
    QTRY_VERIFY_WITH_TIMEOUT(b.rec.registered(), 15000);
    auto placed = testenv::await(b.ua->call(QStringLiteral("1001"), true, nullptr));
    QVERIFY(placed && *placed);
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.lastCall && a.rec.has(a.rec.lastCall->id(), sip::CallStateKind::PROGRESS), 10000);
    (*placed)->hangup();
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(a.rec.lastCall->id(), sip::CallStateKind::FAILED), 10000);
    a.ua->removeListener(&attempts);
    a.ua->stop();
    b.ua->stop();
}

QTEST_GUILESS_MAIN(TestSipReconnect)
#include "tst_sip_reconnect.moc"
