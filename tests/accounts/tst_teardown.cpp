// The app's one teardown and the async toolkit beside it: closing the accounts empties every list at once and
// waits for every agent to leave (all at once, each bounded by SipModel::kUnregisterBound); a registration
// ping belongs to its account and is given up when the account goes; the quit waits a bounded time for the
// secret writes still queued and names what it could not write; work nobody awaits logs what escapes it with
// its place; the console log redacts by itself.
#include "accounts_test_util.h"
#include "testenv.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/prefs.h"
#include "models/sip/sip_accounts.h"
#include "models/sip/sip_actions.h"
#include "models/callkeep/attended_transfer_model.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <qcoro/qcorotimer.h>
#include <QTest>

using namespace accounts_test;
using namespace std::chrono_literals;

namespace {

std::shared_ptr<SipModel> registeredAccount(const QString &server, const QString &user)
{
    std::shared_ptr<SipModel> account = SipModel::fromJson(accountRecord(server, user));
    if (account->wsClient())
        account->wsClient()->stop();
    FakeAgents::of(*account)->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    return account;
}

QCoro::Task<void> failsAfterATurn()
{
    co_await async::nextTurn();
    throw std::runtime_error("the node said no");
}

} // namespace

class TestTeardown : public QObject {
    Q_OBJECT

    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<FakeAgents> m_agents;

private Q_SLOTS:
    void init()
    {
        m_platform = std::make_unique<Platform>();
        m_agents = std::make_unique<FakeAgents>();
        resetGlobals(kVoipToken);
    }

    void cleanup()
    {
        resetGlobals(kVoipToken);
        Globals::closePreferences();
        m_agents.reset();
        m_platform.reset();
    }

    void closeAccountsLeavesEveryAccountAtOnce_data()
    {
        QTest::addColumn<int>("answerMs"); // when each registrar answers the de-REGISTER; < 0: never
        QTest::addColumn<int>("atLeastMs");
        QTest::addColumn<int>("below");    // four one after another would take four times as long
        QTest::newRow("registrars answer") << 400 << 400 << 1200;
        QTest::newRow("registrars never answer: the bound") << -1 << 2000 << 3000;
    }

    void closeAccountsLeavesEveryAccountAtOnce()
    {
        QFETCH(int, answerMs);
        QFETCH(int, atLeastMs);
        QFETCH(int, below);
        QList<std::shared_ptr<SipModel>> accounts;
        for (const QString &user : {QStringLiteral("1001"), QStringLiteral("1002"), QStringLiteral("1003"), QStringLiteral("1004")}) {
            accounts << registeredAccount(QStringLiteral("pbx.example.com"), user);
            FakeAgents::of(*accounts.last())->unregisterAnswerMs = answerMs;
        }
        // A selected account that is not in the list (a node left earlier) leaves too.
        const std::shared_ptr<SipModel> selected = registeredAccount(QStringLiteral("other.example.com"), QStringLiteral("2001"));
        Globals::sips = accounts;
        Globals::sipSelected = selected;
        Globals::sip_joins.insert(QStringLiteral("pbx.example.com"),
                                  std::make_shared<SipJoinModel>(QStringLiteral("pbx.example.com"), QStringLiteral("APPROVED")));
        Globals::sipjoinSelected = Globals::sip_joins.value(QStringLiteral("pbx.example.com"));
        Globals::outgoingCalls.insert(QStringLiteral("u1"), CallModel::defaultOutgoing(QStringLiteral("1002"), QStringLiteral("bob")));
        Globals::sip_incoming_calls.insert(QStringLiteral("u2"), CallModel::defaultOutgoing(QStringLiteral("1003"), QStringLiteral("eve")));
        Globals::sip_channels.append(SipChannelModel());
        Globals::attendedTransfers.insert(QStringLiteral("u1"), std::make_shared<AttendedTransferModel>(QPointer<sip::Call>(), QStringLiteral("u1")));
        Globals::more_extensions->items.append(std::make_shared<ExtensionModel>(QStringLiteral("1009")));

        QElapsedTimer clock;
        clock.start();
        bool closed = false;
        auto closing = [](bool *done) -> QCoro::Task<void> {
            co_await sipAccounts::closeAll();
            *done = true;
        }(&closed);
        // Emptied at once, before anybody has unregistered.
        QVERIFY(Globals::sips.isEmpty());
        QVERIFY(Globals::sipSelected && Globals::sipSelected->auth_user.isEmpty());
        QVERIFY(Globals::sip_joins.isEmpty());
        QVERIFY(Globals::sipjoinSelected && Globals::sipjoinSelected->hostname.isEmpty());
        QVERIFY(Globals::outgoingCalls.isEmpty());
        QVERIFY(Globals::sip_incoming_calls.isEmpty());
        QVERIFY(Globals::sip_channels.isEmpty());
        QVERIFY(Globals::attendedTransfers.isEmpty());
        QVERIFY(Globals::more_extensions && Globals::more_extensions->items.isEmpty());
        accounts << selected;
        for (const auto &account : accounts) {
            sip::FakeUserAgent *agent = FakeAgents::of(*account);
            QCOMPARE(agent->shutdowns, 1);
            QCOMPARE(agent->shutdownBounds.value(0), SipModel::kUnregisterBound);
            QVERIFY(!agent->isStarted());
            // Not reported before its registrar would have answered.
            QCOMPARE(account->registrationState, sip::RegistrationStateKind::REGISTERED);
        }
        QTRY_VERIFY_WITH_TIMEOUT(closed, 6000);
        qInfo("closing five accounts took %lld ms", qlonglong(clock.elapsed()));
        QVERIFY2(clock.elapsed() >= atLeastMs - 50, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < below, qPrintable(QString::number(clock.elapsed())));
        for (const auto &account : accounts) {
            QCOMPARE(account->registrationState, sip::RegistrationStateKind::UNREGISTERED);
            QCOMPARE(FakeAgents::of(*account)->transportState(), sip::TransportState::DISCONNECTED);
        }
    }

    // A ping of a node that never answers held its account (agent, node link) for the ping's 10 s, past the
    // logout; now the account owns the ping and the ping ends with it.
    void registrationPingGoesWithItsAccount()
    {
        QTcpServer silent; // accepts and says nothing, so a request to it waits for its time limit
        // A node's port on a loopback address no other test's node holds now.
        QString host;
        for (int n = 254; n > 1 && host.isEmpty(); --n) {
            if (silent.listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), http::kNodePort))
                host = QStringLiteral("127.0.0.%1").arg(n);
        }
        QVERIFY(!host.isEmpty());
        std::shared_ptr<SipModel> account = registeredAccount(host, QStringLiteral("1001"));
        FakeAgents::of(*account)->emitRegistration(sip::RegistrationStateKind::REGISTRATION_FAILED);
        Globals::sips = {account};
        sipActions::registerAllSipsIfNeeded();
        QTRY_VERIFY_WITH_TIMEOUT(silent.hasPendingConnections(), 5000); // the ping is on its way
        const std::weak_ptr<SipModel> weak = account;
        QPointer<sip::FakeUserAgent> agent = FakeAgents::of(*account);
        account.reset();

        QElapsedTimer clock;
        clock.start();
        testenv::closeAccounts();
        QTRY_VERIFY_WITH_TIMEOUT(weak.expired(), 2000);
        testenv::drainEvents();
        QTRY_VERIFY_WITH_TIMEOUT(agent.isNull(), 2000);
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    void quitWaitsForQueuedSecretWrites_data()
    {
        QTest::addColumn<int>("writeMs");   // how long the keyring takes for one write
        QTest::addColumn<bool>("written");  // within the quit's 1 s
        QTest::newRow("slow keyring, in time") << 300 << true;
        QTest::newRow("keyring too slow: named in the log") << 2500 << false;
    }

    void quitWaitsForQueuedSecretWrites()
    {
        QFETCH(int, writeMs);
        QFETCH(bool, written);
        Globals::closePreferences();
        QVERIFY(testenv::await(Globals::initApp()));
        QVERIFY(Globals::prefs);
        testenv::await(Globals::prefs->flush());
        m_platform->services.secrets.writeDelayMs = writeMs;
        Globals::prefs->setStringDetached(QStringLiteral("session"), QStringLiteral("refreshed-just-before-quit"));
        Globals::prefs->setStringDetached(QStringLiteral("login"), QStringLiteral("token-2"));

        ConsoleCapture console;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(testenv::await(Globals::flushSecrets(1000), 5000));
        QVERIFY2(clock.elapsed() < 1500, qPrintable(QString::number(clock.elapsed())));
        const auto &stored = m_platform->services.secrets.values;
        if (written) {
            QCOMPARE(stored.value(QStringLiteral("session")), QStringLiteral("refreshed-just-before-quit"));
            QCOMPARE(stored.value(QStringLiteral("login")), QStringLiteral("token-2"));
            QVERIFY(!console.anyContains(QStringLiteral("they are lost")));
        } else {
            QVERIFY(stored.value(QStringLiteral("session")) != QStringLiteral("refreshed-just-before-quit"));
            QVERIFY(console.anyContains(QStringLiteral("did not take these writes within 1000 ms; they are lost: session, login")));
            // The values themselves are never printed.
            QVERIFY(!console.anyContains(QStringLiteral("token-2")));
            testenv::await(Globals::prefs->flush(), 10000);
        }
    }

    void detachedLogsWhatEscapesWithItsPlace()
    {
        ConsoleCapture console;
        const QStringList before = async::running();
        async::detached(failsAfterATurn(), QStringLiteral("JOIN 200: register 1001@pbx"));
        QVERIFY(!console.anyContains(QStringLiteral("the node said no")));
        // Listed as running until it has ended, error or not.
        QCOMPARE(async::running(), before + QStringList{QStringLiteral("JOIN 200: register 1001@pbx")});
        QTRY_VERIFY(console.anyContains(QStringLiteral("JOIN 200: register 1001@pbx: an error nobody awaited: the node said no")));
        QCOMPARE(async::running(), before);

        // Work that ends well prints nothing.
        bool ran = false;
        async::detached([](bool *r) -> QCoro::Task<int> {
            co_await async::nextTurn();
            *r = true;
            co_return 7;
        }(&ran), QStringLiteral("quiet"));
        QTRY_VERIFY(ran);
        testenv::drainEvents();
        QVERIFY(!console.anyContains(QStringLiteral("quiet")));
        QCOMPARE(async::running(), before);
    }

    void consoleLogRedactsByItself_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("secret");
        QTest::newRow("form pairs") << "login: username=carol&password=Pa55-word" << "Pa55-word";
        QTest::newRow("JSON text") << R"({"type":"REGISTER","token":"push-token-9"})" << "push-token-9";
        QTest::newRow("JSON after a prefix") << R"(<- {"type":"JOIN 200","data":[{"auth_password":"pw-77"}]})" << "pw-77";
    }

    void consoleLogRedactsByItself()
    {
        QFETCH(QString, line);
        QFETCH(QString, secret);
        ConsoleCapture console;
        consoleLog(line);
        QCOMPARE(console.lines().size(), 1);
        QVERIFY2(!console.lines().first().contains(secret), qPrintable(console.lines().first()));
        QVERIFY(console.lines().first().contains(QStringLiteral("***")));
    }
};

QTEST_MAIN(TestTeardown)
#include "tst_teardown.moc"
