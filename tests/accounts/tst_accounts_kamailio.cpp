// Accounts end to end: two accounts made from node records register with a real SIP server (Kamailio over
// WSS on loopback, the "kamailio" fixture) through the real user agent, announce themselves to the node's
// WebSocket double, and call each other. Leaving (logout, and the node left by disconnect, remove or its
// disjoin) unregisters for real: afterwards the server holds no binding of the accounts.

#include "kamailio_records.h"
#include "accounts_test_util.h"
#include "node_ws_double.h"
#include "test_pki.h"

#include "bootstrap/root_page.h"
#include "central_double.h"
#include "core/net.h"
#include "globals/prefs.h"
#include "core/settings.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "testenv.h"
#include "models/user/login_model.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace accounts_test;

namespace {

using testenv::kamailioRunDir;
using testenv::kamailioWssPort;
using testenv::kamailioRecord;

// The accounts whose own contact the server still holds (other runs may have left bindings of the same users).
QStringList stillBound(const QList<std::shared_ptr<SipModel>> &accounts)
{
    QStringList bound;
    for (const auto &account : accounts) {
        const std::optional<QStringList> contacts = testenv::kamailioBindings(account->auth_user.toInt());
        if (!contacts || contacts->contains(account->agent()->contact()))
            bound << account->auth_user;
    }
    return bound;
}

} // namespace

class TestAccountsKamailio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void registersAndCalls();
    void doublePressIsOneCall();
    void leavingUnregisters_data();
    void leavingUnregisters();

private:
    // Accounts of these users registered with the server, in Globals::sips, with the join of their node.
    QList<std::shared_ptr<SipModel>> registerAccounts(const QList<int> &users);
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
    resetGlobals(kVoipToken);
}

void TestAccountsKamailio::cleanupTestCase()
{
    // The accounts' un-REGISTERs are answered (or given up, bounded) before this returns.
    resetGlobals(kVoipToken);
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

// Two presses on a tile in a row: the SIP server sees one INVITE, the callee rings once. Once that call has
// been refused, the next press calls again.
void TestAccountsKamailio::doublePressIsOneCall()
{
    resetGlobals(kVoipToken);
    const QList<std::shared_ptr<SipModel>> accounts = registerAccounts({1001, 1002});
    QCOMPARE(accounts.size(), 2);
    const std::shared_ptr<SipModel> caller = accounts.at(0);
    BusRecorder home(*Globals::app().homeStreamController);
    const auto ringing = [&] {
        QStringList ids;
        for (const auto &p : home.withAction(QStringLiteral("callscreen_nocallkeep")))
            if (!ids.contains(p.value(QStringLiteral("uuid"))))
                ids << p.value(QStringLiteral("uuid"));
        return ids;
    };
    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));

    QCoro::Task<void> first = sipActions::doDialExtension(caller, ext);
    QCoro::Task<void> second = sipActions::doDialExtension(caller, ext);
    QVERIFY(testenv::await(std::move(first), 30000));
    QVERIFY(testenv::await(std::move(second), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(ringing().size(), 1, 15000);
    testenv::nothingMoreWithin(1000); // a second INVITE would have reached the callee by now
    QCOMPARE(ringing().size(), 1);
    QCOMPARE(Globals::outgoingCalls.size(), 1);
    QCOMPARE(Globals::sip_incoming_calls.size(), 1);

    // The callee refuses; the caller's call fails and its record goes, so the target is free again.
    const std::shared_ptr<CallModel> incoming = Globals::sip_incoming_calls.value(ringing().first());
    QVERIFY(incoming && incoming->call());
    incoming->call()->hangup(sip::RejectCode::BusyHere);
    QTRY_VERIFY_WITH_TIMEOUT(Globals::outgoingCalls.isEmpty(), 15000);
    QVERIFY(testenv::await(sipActions::doDialExtension(caller, ext), 30000));
    QTRY_COMPARE_WITH_TIMEOUT(ringing().size(), 2, 15000);
    const std::shared_ptr<CallModel> again = Globals::sip_incoming_calls.value(ringing().last());
    QVERIFY(again && again->call());
    again->call()->hangup(sip::RejectCode::BusyHere);
    QTRY_VERIFY_WITH_TIMEOUT(Globals::outgoingCalls.isEmpty(), 15000);
}

QList<std::shared_ptr<SipModel>> TestAccountsKamailio::registerAccounts(const QList<int> &users)
{
    QList<std::shared_ptr<SipModel>> accounts;
    for (int user : users)
        accounts << SipModel::fromJson(kamailioRecord(user));
    Globals::sips = accounts;
    Globals::sipSelected = accounts.value(0);
    auto join = std::make_shared<SipJoinModel>(QStringLiteral("localhost"), QStringLiteral("APPROVED"));
    join->connected = true;
    Globals::sip_joins.insert(join->hostname, join);
    Globals::sipjoinSelected = join;
    for (const auto &account : accounts)
        if (!QTest::qWaitFor([&] { return account->registrationState == sip::RegistrationStateKind::REGISTERED; }, 20000))
            return {};
    return accounts;
}

void TestAccountsKamailio::leavingUnregisters_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QList<int>>("users");
    QTest::newRow("logout, four accounts") << "logout" << QList<int>{1001, 1002, 1003, 1004};
    QTest::newRow("node disconnected") << "disconnect" << QList<int>{1001, 1002};
    QTest::newRow("node removed") << "remove" << QList<int>{1001, 1002};
    QTest::newRow("node disjoined") << "disjoined" << QList<int>{1001};
}

void TestAccountsKamailio::leavingUnregisters()
{
    QFETCH(QString, how);
    QFETCH(QList<int>, users);
    // The earlier cases' accounts leave first (the tests' reset is the app's teardown).
    resetGlobals(kVoipToken);
    const QList<std::shared_ptr<SipModel>> accounts = registerAccounts(users);
    QCOMPARE(accounts.size(), users.size());
    QStringList names;
    for (int user : users)
        names << QString::number(user);
    QCOMPARE(stillBound(accounts), names);

    QElapsedTimer clock;
    clock.start();
    if (how == QLatin1String("logout")) {
        // The root page's logout, with the central service unreachable: the local half runs all the same.
        doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());
        QVERIFY(testenv::await(Globals::initApp()));
        Globals::login->loggedIn = true;
        MyHomePageState page;
        page.loading = false;
        page.attachStreamListener();
        QSignalSpy rebuilt(&page, &MyHomePageState::rebuild);
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("main_logout")));
        QVERIFY(QTest::qWaitFor([&] { return rebuilt.count() >= 1; }, 10000));
        qInfo("logout with %lld registered accounts took %lld ms", qlonglong(users.size()), qlonglong(clock.elapsed()));
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(testenv::await(Globals::prefs->flush()));
        Globals::closePreferences();
    } else {
        const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(QStringLiteral("localhost"));
        if (how == QLatin1String("disconnect"))
            testenv::await(join->disconnect());
        else if (how == QLatin1String("remove"))
            testenv::await(join->remove());
        else
            testenv::await(join->disjoined());
        QVERIFY(Globals::sips.isEmpty());
    }
    // Once every connection has closed, the server holds no binding: each de-REGISTER was answered (its
    // digest challenge included) before its connection closed.
    for (const auto &account : accounts)
        QTRY_COMPARE_WITH_TIMEOUT(account->agent()->transportState(), sip::TransportState::DISCONNECTED, 3000);
    QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(stillBound(accounts), QStringList());
    resetGlobals(kVoipToken);
}

QTEST_MAIN(TestAccountsKamailio)
#include "tst_accounts_kamailio.moc"
