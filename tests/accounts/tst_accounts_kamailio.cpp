// Accounts end to end: two accounts made from node records register with a real SIP server (Kamailio over
// WSS on loopback, the "kamailio" fixture) through the real user agent, announce themselves to the node's
// WebSocket double, and call each other.

#include "kamailio_fixture.h"
#include "accounts_test_util.h"
#include "node_ws_double.h"
#include "test_pki.h"

#include "globals/net.h"
#include "globals/settings.h"
#include "testenv.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace accounts_test;

namespace {

using testenv::kamailioRunDir;
using testenv::kamailioWssPort;
using testenv::kamailioRecord;

} // namespace

class TestAccountsKamailio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registersAndCalls();

private:
    std::unique_ptr<Platform> m_platform;
    doubles::NodeWsDouble m_node;
};

void TestAccountsKamailio::initTestCase()
{
    const QString sipCa = kamailioRunDir() + QStringLiteral("/tls/ca.pem");
    QVERIFY2(QFile::exists(sipCa), "the kamailio fixture is not running");
    QVERIFY(doubles::TestPki::instance().isValid());
    // The SIP server's private CA and the doubles' CA, as one deployment bundle.
    QVERIFY(doubles::TestPki::instance().trustAlso(sipCa));
    QCOMPARE(DeploymentSettings::current().extraCaCertificates().size(), 2);
    // The node of these accounts is the SIP server's own host, as in a real deployment. The accounts name it
    // "localhost", a name the server answers for on any of its ports.
    QVERIFY2(m_node.start(QStringLiteral("127.0.0.1")), "127.0.0.1:8180 is taken");
    m_platform = std::make_unique<Platform>();
    resetGlobals();
}

void TestAccountsKamailio::cleanupTestCase()
{
    resetGlobals();
    QTest::qWait(300); // let the un-REGISTERs go out
    m_platform.reset();
}

void TestAccountsKamailio::registersAndCalls()
{
    BusRecorder home(*Globals::app().homeStreamController);
    std::shared_ptr<SipModel> caller = SipModel::fromJson(kamailioRecord(1001));
    std::shared_ptr<SipModel> callee = SipModel::fromJson(kamailioRecord(1002));
    Globals::sips = {caller, callee};
    QCOMPARE(caller->wsUri, QStringLiteral("wss://localhost:%1/ws").arg(kamailioWssPort()));

    // Registered over WSS; the follow-up reads the contact and announces it to the node.
    QTRY_COMPARE_WITH_TIMEOUT(caller->registrationState, sip::RegistrationStateKind::REGISTERED, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callee->registrationState, sip::RegistrationStateKind::REGISTERED, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("registerstate")), 2, 10000);
    static const QRegularExpression contact(QStringLiteral("^sip:([^@]+)@([^;]+);transport=(.*)$"));
    const QRegularExpressionMatch m = contact.match(caller->agent()->contact());
    QVERIFY2(m.hasMatch(), qPrintable(caller->agent()->contact()));
    QCOMPARE(caller->contact_name, m.captured(1));
    QCOMPARE(caller->contact_host, m.captured(2));
    QCOMPARE(caller->contact_transport, QStringLiteral("ws"));

    auto registerWithContact = [&](const std::shared_ptr<SipModel> &a) {
        for (const auto &f : m_node.frames(QStringLiteral("REGISTER")))
            if (json::textForm(f.json, "exten") == a->auth_user && json::textForm(f.json, "contact_name") == a->contact_name
                && json::textForm(f.json, "contact_host") == a->contact_host
                && json::textForm(f.json, "contact_transport") == QLatin1String("ws"))
                return true;
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(registerWithContact(caller), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(registerWithContact(callee), 10000);
    QCOMPARE(m_node.paths().value(0), QStringLiteral("/ws"));

    // The caller dials the callee: "outgoing" for the caller's record, the call window of the callee's side.
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    const std::shared_ptr<CallModel> record = testenv::await(caller->startDialout(ext, false), 30000).value_or(nullptr);
    QVERIFY(record);
    QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("outgoing")), 1, 15000);
    const auto outgoing = home.withAction(QStringLiteral("outgoing")).first();
    QCOMPARE(outgoing.value(QStringLiteral("uuid")), record->uuid);
    QCOMPARE(outgoing.value(QStringLiteral("callid")), record->callHandleId());
    QCOMPARE(outgoing.value(QStringLiteral("sip_server")), QStringLiteral("localhost"));
    QCOMPARE(outgoing.value(QStringLiteral("sip_authuser")), QStringLiteral("1001"));

    QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("callscreen_nocallkeep")) >= 1, true, 15000);
    const QString incomingId = home.withAction(QStringLiteral("callscreen_nocallkeep")).first().value(QStringLiteral("uuid"));
    const std::shared_ptr<CallModel> incoming = Globals::sip_incoming_calls.value(incomingId);
    QVERIFY(incoming && incoming->call());
    QCOMPARE(incoming->from, QStringLiteral("1001"));
    QCOMPARE(incoming->to, QStringLiteral("1002"));
    // Diagnostics of both sides reached the node.
    QTRY_VERIFY_WITH_TIMEOUT(m_node.count(QStringLiteral("SIP_RING")) >= 3, 10000);

    // Answered, then hung up by the caller: both windows are told, each with its own key.
    auto answer = [](QPointer<sip::Call> call) -> QCoro::Task<void> {
        std::shared_ptr<platform::MediaStream> stream = std::make_shared<sipdouble::FakeStream>(true, true, false);
        co_await call->answer(true, stream);
    };
    testenv::await(answer(incoming->call()), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(record->call() && record->call()->isEstablished(), 15000);
    record->call()->hangup();
    QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("callscreen_hangup")), 2, 15000);
    QStringList hangups;
    for (const auto &p : home.withAction(QStringLiteral("callscreen_hangup")))
        hangups << p.value(QStringLiteral("uuid"));
    hangups.sort();
    QStringList expected{record->uuid, incomingId};
    expected.sort();
    QCOMPARE(hangups, expected);
    QVERIFY(Globals::outgoingCalls.isEmpty());
    QVERIFY(Globals::sip_incoming_calls.isEmpty());
    QVERIFY(m_node.count(QStringLiteral("AMI_CORESHOWCHANNELS")) >= 1);
}

QTEST_MAIN(TestAccountsKamailio)
#include "tst_accounts_kamailio.moc"
