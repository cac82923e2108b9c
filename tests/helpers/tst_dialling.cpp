// Dialling, the selected extension, registration of all accounts and the hotel join and leave, against the
// central and node doubles, with accounts on the fake user agent and the fake media engine.
#include "central_double.h"
#include "fake_media.h"
#include "fake_user_agent.h"
#include "helpers_test_util.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "support/app_teardown.h"
#include "support/testenv.h"

#include "globals/globals.h"
#include "globals/prefs.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

using namespace std::chrono_literals;
using doubles::Reply;

// Runs the coroutines of sipActions against loopback servers and checks them from three sides: the
// calls the fake user agents were asked to place, the requests the node and central doubles
// received, and what is left in Globals and the stored preferences. A test sets up a join and an
// account, scripts the node's replies by request type, awaits the action and then compares.
// Globals is shared by the whole process, so init and cleanup both empty the accounts, joins,
// selections and calls. The agent factory reads m_agentsRegister when an agent is made, so a test
// sets that flag before it creates the account.
class TestDialling : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // The node that most tests join and dial through. It is started once for the whole run and
    // only reset between tests.
    doubles::NodeDouble m_node;
    // A second node, built with values of its own. Its requests are counted apart from m_node's,
    // so a request that goes to the wrong node shows up.
    doubles::NodeDouble m_other{QStringLiteral("bbbbbbbbbbbbbbbb"), QStringLiteral("BBBBBBBBBBBBBBBB")};
    // Made anew in init and dropped in cleanup. It holds the stored preference values that plain()
    // reads, so it has to stay until the preferences are flushed and closed.
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    // The registry of each new m_platform gets a pointer to this member, which therefore has to
    // outlive the platform. Cleanup sees to that by dropping the platform first.
    sipdouble::FakeMediaEngine m_media;
    // Whether the next user agents register when asked.
    bool m_agentsRegister = true;

    // Gives null for a null account and for an agent that is not the fake one. The tests mostly
    // use the result unchecked, which relies on the factory of initTestCase having made the
    // account's agent.
    static sip::FakeUserAgent *agentOf(const std::shared_ptr<SipModel> &account)
    {
        return account ? qobject_cast<sip::FakeUserAgent *>(account->agent()) : nullptr;
    }

    // These accounts carry no role.
    static Json accountRecord(const QString &server, const QString &authUser)
    {
        return doubles::accountRecord(server, authUser, QStringLiteral(":8089"), QString());
    }

    // An account as a join makes it, in Globals::sips; registered unless the agents are told otherwise.
    std::shared_ptr<SipModel> account(const QString &server, const QString &authUser)
    {
        // The agent takes m_agentsRegister as it is when the factory runs. Changing the flag
        // afterwards does nothing to an account that already exists.
        std::shared_ptr<SipModel> a = SipModel::fromJson(accountRecord(server, authUser));
        // QTRY_VERIFY leaves the enclosing function with a bare return, which does not compile in
        // a function that returns a value, hence the void lambda. A timeout marks the test as
        // failed but leaves only the lambda, so the account is still appended and returned.
        if (m_agentsRegister)
            [&] { QTRY_VERIFY(a->agent()->isRegistered()); }();
        // The order of these calls matters to tests such as selectedExtenPicksTheNodesAccount,
        // where the first account of the node in the list is the one chosen.
        Globals::sips.append(a);
        return a;
    }

    // A join record with the node's keys, held in Globals::sip_joins.
    static std::shared_ptr<SipJoinModel> joinFor(const doubles::NodeDouble &node, const QString &status = QStringLiteral("APPROVED"))
    {
        auto join = std::make_shared<SipJoinModel>(node.hostname(), status);
        // The key and the iv come from the double itself, so both ends of the exchange hold the
        // same pair.
        join->kiv_key = node.kivKey();
        join->kiv_iv = node.kivIv();
        Globals::sip_joins.insert(join->hostname, join);
        return join;
    }

    // The name is derived from the number, so 202 becomes "Listed 202". That lets doDial tell a
    // record found in the list from one the node gave, such as "Front desk", and from a bare one
    // with no name.
    static std::shared_ptr<ExtensionModel> listed(const QString &number, bool onHold)
    {
        auto ext = std::make_shared<ExtensionModel>(number, QStringLiteral("Listed ") + number);
        ext->onHold = onHold;
        return ext;
    }

    // The selected node and account, ready to dial.
    std::shared_ptr<SipModel> selectAccountOnNode()
    {
        // Both halves are needed and both are on m_node: the join to ask the node about a number,
        // and the account to place the call. Account 101 is registered only if m_agentsRegister is
        // still true.
        Globals::sipjoinSelected = joinFor(m_node);
        Globals::sipSelected = account(m_node.hostname(), QStringLiteral("101"));
        return Globals::sipSelected;
    }

    QString plain(const QString &key)
    {
        // Preference writes may still be pending when an action completes, so they are flushed
        // before the stored values are read. The "<absent>" default keeps a key that was never
        // written apart from one stored as an empty string.
        testenv::await(Globals::prefs->flush());
        return m_platform->preferences.values.value(key, QStringLiteral("<absent>")).toString();
    }

    // The accounts leave and the accounts, joins, selections and calls are emptied.
    static void resetSelection() { testenv::closeAccounts(); }

private Q_SLOTS:
    void initTestCase()
    {
        // The doubles start once and keep running, while init resets what a single test scripted
        // and counted.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        QVERIFY(m_other.start());
        // The lambda captures this and looks at the flag each time it runs, so a test can have one
        // account that registers and a later one that does not.
        SipModel::setUserAgentFactory([this] {
            auto ua = std::make_unique<sip::FakeUserAgent>();
            ua->registerSucceeds = m_agentsRegister;
            return std::unique_ptr<sip::UserAgent>(std::move(ua));
        });
    }

    // The installed factory holds a pointer to this test object, so it is replaced by an empty one
    // before the object goes.
    void cleanupTestCase() { SipModel::setUserAgentFactory({}); }

    void init()
    {
        // Tests compare exact request counts, for example a single PING or none at all, so nothing
        // received or scripted in an earlier test may remain.
        m_central.reset();
        m_node.reset();
        m_other.reset();
        // Scripted for every test, because leaving a node reports the changed joins to central. It
        // has to come after the reset above.
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"ok", true}}));
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_agentsRegister = true;

        // The preferences of the previous round are closed before the platform is replaced. The
        // new platform then gets its services and the stored device id before initApp runs, so
        // that initApp finds them.
        Globals::closePreferences();
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        // The cast hands the engine over as the interface the app asks for, not as the fake's own
        // class.
        m_platform->registry.add(static_cast<platform::MediaEngine *>(&m_media));
        // The same id goes into the session's device below, so the stored device and the signed-in
        // one agree.
        m_platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        QVERIFY(testenv::await(Globals::initApp()));
        auto device = std::make_shared<DeviceModel>(DeviceModel::init(QStringLiteral("dev-1")));
        device->token = QStringLiteral("push-token-1");
        UserModel user = UserModel::empty();
        user.username = QStringLiteral("carol");
        Globals::session = std::make_shared<SessionModel>(QStringLiteral("sess-42"), 1700000000, user, device);
        // Set by hand, so a test begins in the same connection state whatever network the machine
        // has.
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        // Comes last, so a test starts with no account, join, selection or call even if initApp
        // loaded some.
        resetSelection();
    }

    // The order is the reverse of init: the accounts leave, pending writes are flushed, the
    // preferences are closed, and only then does the platform that stores them go. With a null
    // prefs pointer there is nothing to flush.
    void cleanup()
    {
        resetSelection();
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        Globals::closePreferences();
        m_platform.reset();
    }

    // ---- doDial ----

    void doDial_data()
    {
        // One row is one typed text together with what the list and the node know about it. An
        // empty "dialled" means doDial has to give a null call and place nothing.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("listNumber"); // in Globals::more_extensions ("" for none)
        QTest::addColumn<bool>("listOnHold");
        QTest::addColumn<QString>("nodeName");   // the node's record for the number ("" when it has none)
        QTest::addColumn<QString>("dialled");    // "" when nothing is dialled
        QTest::addColumn<QString>("dialledName");
        QTest::addColumn<bool>("nodeAsked");

        // The outer blanks, the brackets, the inner blanks, the dash and the dot are dropped,
        // which turns " +1 (234) 5-6.7 " into "+1234567". The list is empty and the node answers
        // 404, so the call goes out with an empty name.
        QTest::newRow("written for people: blanks, brackets, dashes and dots go, the plus stays")
            << " +1 (234) 5-6.7 " << "" << false << "" << "+1234567" << "" << true;
        // The list settles this one: the entry is on hold, so nothing is dialled and the node is
        // not asked for a second opinion.
        QTest::newRow("held extension of the list") << "201" << "201" << true << "" << "" << "" << false;
        QTest::newRow("extension of the list") << "202" << "202" << false << "" << "202" << "Listed 202" << false;
        // The search of the list uses the normalised text: "(202)" finds the entry "202" and its
        // name, and the node is left alone.
        QTest::newRow("normalised number found in the list") << "(202)" << "202" << false << "" << "202" << "Listed 202" << false;
        QTest::newRow("the node's record") << "203" << "" << false << "Front desk" << "203" << "Front desk" << true;
        // A 404 from the node does not stop the call. The number is dialled as it is and
        // lastExtension carries an empty name.
        QTest::newRow("unknown everywhere: a bare extension") << "204" << "" << false << "" << "204" << "" << true;
        // A plus with no digit after it counts as nothing to dial, so not even the node is asked.
        QTest::newRow("nothing left after normalising") << " +() " << "" << false << "" << "" << "" << false;
        // Only the punctuation of written numbers is dropped. Other characters refuse the whole
        // text, so this is not cut down to 1002 and dialled.
        QTest::newRow("not a number: refused") << "1002@evil.example" << "" << false << "" << "" << "" << false;
        QTest::newRow("empty") << "" << "" << false << "" << "" << "" << false;
    }
    void doDial()
    {
        QFETCH(QString, typed);
        QFETCH(QString, listNumber);
        QFETCH(bool, listOnHold);
        QFETCH(QString, nodeName);
        QFETCH(QString, dialled);
        QFETCH(QString, dialledName);
        QFETCH(bool, nodeAsked);

        const auto sip = selectAccountOnNode();
        // The entry 999 stands first, so the search has to go past one that does not match.
        if (!listNumber.isEmpty())
            Globals::more_extensions->items = {listed(QStringLiteral("999"), false), listed(listNumber, listOnHold)};
        // The node's record repeats the number that is to be dialled. Without a name in the row,
        // the node answers 404, which stands for a number it does not know.
        if (!nodeName.isEmpty())
            m_node.on(QStringLiteral("GET_EXTENSION"),
                      Reply::json({{"statusCode", 200}, {"data", {{"number", dialled.toStdString()}, {"name", nodeName.toStdString()}}}}));
        else
            m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        // The recorder is made before the call so that a message sent while dialling is not
        // missed.
        ht::BusRecorder home(*Globals::app().homeStreamController);

        // The result has two layers: the outer optional tells whether the awaited task gave a
        // result, and the pointer in it is null when nothing was dialled. Both are checked, one
        // after the other. The true asks for a video call.
        const auto call = testenv::await(sipActions::doDial(typed, true));
        QVERIFY(call);
        sip::FakeUserAgent *ua = agentOf(sip);
        if (dialled.isEmpty()) {
            QVERIFY(!*call);
            QVERIFY(ua->placed.isEmpty());
        } else {
            QVERIFY(*call);
            QCOMPARE((*call)->to, dialled);
            QCOMPARE((*call)->hasVideo, true);
            QCOMPARE(ua->placed.size(), 1);
            QCOMPARE(ua->placed.first().target, dialled);
            // The video flag passed to doDial reaches the agent turned round: hasVideo true
            // becomes voiceOnly false.
            QCOMPARE(ua->placed.first().voiceOnly, false);
            // The account remembers the record it dialled, whichever source it came from: the
            // list, the node, or a bare one made from the number.
            QVERIFY(sip->lastExtension);
            QCOMPARE(sip->lastExtension->number, dialled);
            QCOMPARE(sip->lastExtension->name, dialledName);
        }
        const auto asked = m_node.received(QStringLiteral("GET_EXTENSION"));
        QCOMPARE(asked.size(), nodeAsked ? 1 : 0);
        // The node is asked with the normalised number and not with the typed text, so the first
        // row asks for "+1234567".
        if (nodeAsked)
            QCOMPARE(QString::fromStdString(asked.first().inner.at("exten").get<std::string>()), dialled);
        // A message could still arrive on a later turn of the event loop, so its absence is
        // checked only after a short quiet time.
        testenv::nothingMoreWithin(50);
        QVERIFY(!home.messages.contains(QStringLiteral("action=dialout_failed")));
    }

    // An account of the node exists but none is selected. doDial does not choose one itself, as
    // getSelectedExten does: it gives a null call, asks the node nothing and sends no message.
    void doDialWithoutASelectedAccount()
    {
        Globals::sipjoinSelected = joinFor(m_node);
        const auto other = account(m_node.hostname(), QStringLiteral("101"));
        ht::BusRecorder home(*Globals::app().homeStreamController);
        const auto call = testenv::await(sipActions::doDial(QStringLiteral("201"), false));
        QVERIFY(call && !*call);
        QVERIFY(agentOf(other)->placed.isEmpty());
        QCOMPARE(m_node.count(QStringLiteral("GET_EXTENSION")), 0);
        testenv::nothingMoreWithin(50);
        QVERIFY(home.messages.isEmpty());
    }

    void doDialWithAnUnregisteredAccount()
    {
        // Has to come before selectAccountOnNode, because the agent takes the flag when it is
        // made.
        m_agentsRegister = false;
        const auto sip = selectAccountOnNode();
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        ht::BusRecorder home(*Globals::app().homeStreamController);
        const auto call = testenv::await(sipActions::doDial(QStringLiteral("201"), false));
        QVERIFY(call && !*call);
        QVERIFY(agentOf(sip)->placed.isEmpty());
        // Unlike a refused number, a call that fails for want of a registration is announced on
        // the home bus. The message may come after doDial has returned, hence the wait.
        QTRY_VERIFY(home.messages.contains(QStringLiteral("action=dialout_failed")));
    }

    // The account is fixed when doDial starts. The node's 400 ms delay leaves a gap in which the
    // selection changes from 101 to 102, and the call still has to go out through 101. Reading the
    // selection again after the node's answer would break this.
    void doDialKeepsTheAccountItStartedWith()
    {
        const auto first = selectAccountOnNode();
        const auto second = account(m_node.hostname(), QStringLiteral("102"));
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}).after(400ms));
        std::optional<std::shared_ptr<CallModel>> result;
        // The result pointer is a parameter and not a capture. Parameters are copied into the
        // coroutine's frame, while captures stay in the lambda object, which a coroutine that
        // resumes later must not depend on.
        auto dial = [](std::optional<std::shared_ptr<CallModel>> *out) -> QCoro::Task<void> {
            out->emplace(co_await sipActions::doDial(QStringLiteral("301"), false));
        }(&result);
        // Once the request has reached the node, doDial has started and is waiting for the reply,
        // so the switch below falls in the middle of it.
        QVERIFY(m_node.waitForRequests(QStringLiteral("GET_EXTENSION")));
        Globals::sipSelected = second; // the user switches accounts while the node is asked
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 20000);
        QVERIFY(*result);
        QCOMPARE(agentOf(first)->placed.size(), 1);
        QVERIFY(agentOf(second)->placed.isEmpty());
    }

    // Two things go wrong here: the node's answer is unreadable and the agent refuses to place the
    // call. doDial still completes with a null call instead of throwing, and writes a single
    // "doDial: " line for both.
    void doDialFailuresGiveNothing()
    {
        const auto sip = selectAccountOnNode();
        agentOf(sip)->failCalls = true;
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::garbage());
        ht::ConsoleCapture console;
        const auto call = testenv::await(sipActions::doDial(QStringLiteral("205"), false));
        QVERIFY(call && !*call);
        QCOMPARE(console.count(QStringLiteral("doDial: ")), 1);
        // The record of the failed call does not stay behind.
        QVERIFY(Globals::outgoingCalls.isEmpty());
    }

    // ---- doDialExtension / doDialTransfer ----

    void doDialExtension_data()
    {
        // The "dialled" column tells whether a call is expected. An empty number and a held
        // extension are skipped quietly, without an exception.
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("onHold");
        QTest::addColumn<bool>("dialled");
        QTest::newRow("extension") << "210" << false << true;
        QTest::newRow("empty number") << "" << false << false;
        QTest::newRow("held") << "211" << true << false;
    }
    void doDialExtension()
    {
        QFETCH(QString, number);
        QFETCH(bool, onHold);
        QFETCH(bool, dialled);
        // Another account than the selected one dials: the given one.
        selectAccountOnNode();
        // Account 102 is passed in while 101 is selected, so a call placed through the selection
        // would turn up at the wrong agent.
        const auto caller = account(m_node.hostname(), QStringLiteral("102"));
        // The await succeeds for the skipped rows too, so a caller cannot tell from it whether a
        // call was placed.
        QVERIFY(testenv::await(sipActions::doDialExtension(caller, listed(number, onHold))));
        QCOMPARE(agentOf(caller)->placed.size(), dialled ? 1 : 0);
        QVERIFY(agentOf(Globals::sipSelected)->placed.isEmpty());
        if (dialled) {
            QCOMPARE(agentOf(caller)->placed.first().target, number);
            QVERIFY(agentOf(caller)->placed.first().voiceOnly);
        }
        // The caller hands over a complete record, so there is nothing to look up at the node.
        QCOMPARE(m_node.count(QStringLiteral("GET_EXTENSION")), 0);
    }

    // doDial turns a failed call into a null result, but doDialExtension lets the exception
    // through, so its callers have to handle it.
    void doDialExtensionPassesFailuresOn()
    {
        const auto sip = selectAccountOnNode();
        agentOf(sip)->failCalls = true;
        bool threw = false;
        try {
            testenv::await(sipActions::doDialExtension(sip, listed(QStringLiteral("212"), false)));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
    }

    // The number goes through the same clean-up as in doDial, so " +220 " is dialled as "+220".
    // The new call carries the id of the held one in attendedtransfercalluuid, and it is a voice
    // call.
    void doDialTransferLinksTheHeldCall()
    {
        const auto sip = selectAccountOnNode();
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        const auto call = testenv::await(sipActions::doDialTransfer(QStringLiteral(" +220 "), QStringLiteral("held-uuid-1")));
        QVERIFY(call && *call);
        QCOMPARE((*call)->attendedtransfercalluuid, QStringLiteral("held-uuid-1"));
        QCOMPARE((*call)->hasVideo, false);
        QCOMPARE(agentOf(sip)->placed.size(), 1);
        QCOMPARE(agentOf(sip)->placed.first().target, QStringLiteral("+220")); // the plus of a number stays
        QVERIFY(agentOf(sip)->placed.first().voiceOnly);

        // A held target is not dialled.
        Globals::more_extensions->items = {listed(QStringLiteral("221"), true)};
        // The list now holds 221 as on hold, so the result is null and the count stays at the one
        // call placed above.
        const auto none = testenv::await(sipActions::doDialTransfer(QStringLiteral("221"), QStringLiteral("held-uuid-2")));
        QVERIFY(none && !*none);
        QCOMPARE(agentOf(sip)->placed.size(), 1);
    }

    // ---- getSelectedExten ----

    void selectedExtenWithoutAnyAccountOfTheNode()
    {
        Globals::sipjoinSelected = joinFor(m_node);
        // account() has already appended to the list. The assignment then sets the list to this
        // one account, which belongs to the other node.
        Globals::sips = {account(m_other.hostname(), QStringLiteral("101"))};
        const auto ext = testenv::await(sipActions::getSelectedExten());
        QVERIFY(ext && !*ext);
        QCOMPARE(m_node.count(QStringLiteral("GET_EXTENSION")), 0);
        QCOMPARE(m_other.count(QStringLiteral("GET_EXTENSION")), 0);
        // Having nothing selected is an account record with an empty server here, not a null
        // pointer.
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());
    }

    // The list holds 100 on the other node, then 105 and 106 on the selected one. Account 100 is
    // passed over, and 105 is taken as the first that matches the selected join's server.
    void selectedExtenPicksTheNodesAccount()
    {
        Globals::sipjoinSelected = joinFor(m_node);
        account(m_other.hostname(), QStringLiteral("100"));
        const auto mine = account(m_node.hostname(), QStringLiteral("105"));
        account(m_node.hostname(), QStringLiteral("106"));
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 200}, {"data", {{"number", "105"}, {"name", "Me"}}}}));
        const auto ext = testenv::await(sipActions::getSelectedExten());
        QVERIFY(ext && *ext);
        QCOMPARE((*ext)->name, QStringLiteral("Me"));
        QCOMPARE(Globals::sipSelected, mine);
        const auto asked = m_node.received(QStringLiteral("GET_EXTENSION"));
        QCOMPARE(asked.size(), 1);
        // The dumped text is compared as a whole, so an added field or another field order fails
        // the test.
        QCOMPARE(QString::fromStdString(asked.first().inner.dump()), QStringLiteral(R"({"type":"GET_EXTENSION","exten":"105"})"));
    }

    // A 200 reply without "data" counts as no record: the result is null although the request
    // itself went well.
    void selectedExtenUnknownToTheNode()
    {
        selectAccountOnNode();
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 200}}));
        const auto ext = testenv::await(sipActions::getSelectedExten());
        QVERIFY(ext && !*ext);
        QCOMPARE(m_node.count(QStringLiteral("GET_EXTENSION")), 1);
    }

    // ---- registerAllSipsIfNeeded ----

    // An account whose user agent is stopped (as after a lost connection): registerIfNeeded starts it again,
    // which the fake agent records.
    std::shared_ptr<SipModel> stoppedAccount(const QString &server, const QString &authUser)
    {
        // The flag stays false until the next init, so accounts made later in the same test do not
        // register either. It also makes account() skip its wait for the registration.
        m_agentsRegister = false;
        std::shared_ptr<SipModel> a = account(server, authUser);
        a->stop();
        return a;
    }
    // Creating an account may already have started its agent, so the tests compare this count with
    // an earlier reading and not with zero.
    static int starts(const std::shared_ptr<SipModel> &a) { return agentOf(a)->startedWith.size(); }

    void registerAllAccountsWhoseNodeAnswers()
    {
        const auto up = stoppedAccount(m_node.hostname(), QStringLiteral("101"));
        // A node that is down: a stopped double refuses connections.
        doubles::NodeDouble down;
        // Started only to obtain a real address, which is copied before the stop.
        QVERIFY(down.start());
        const QString downHost = down.hostname();
        down.stop();
        const auto unreachable = stoppedAccount(downHost, QStringLiteral("102"));
        const int upBefore = starts(up);
        const int downBefore = starts(unreachable);
        ht::ConsoleCapture console;

        sipActions::registerAllSipsIfNeeded(); // returns at once
        // The ping has to be answered first, so no agent may have been started when the call
        // returns.
        QCOMPARE(starts(up), upBefore);
        QTRY_VERIFY_WITH_TIMEOUT(starts(up) > upBefore, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(agentOf(up)->registerCount > 0, 20000);
        // This line marks the failed ping as dealt with. Only after it does the unchanged start
        // count of the unreachable account prove anything.
        QTRY_COMPARE_WITH_TIMEOUT(console.count(QStringLiteral("565: httpCvPing FALSE")), 1, 20000);
        QCOMPARE(starts(unreachable), downBefore);
        QVERIFY(!agentOf(unreachable)->isStarted());
        QCOMPARE(m_node.count(QStringLiteral("PING")), 1);
    }

    // An account can be removed between its ping and the answer. It must not be started then, or
    // it would register again on a node that has been left.
    void accountThatLeftDuringThePingStaysStopped()
    {
        const auto leaving = stoppedAccount(m_node.hostname(), QStringLiteral("101"));
        const int before = starts(leaving);
        // The 300 ms keep the first ping unanswered while the account is taken out of the list.
        m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 200}}).after(300ms));
        sipActions::registerAllSipsIfNeeded();
        QVERIFY(m_node.waitForRequests(QStringLiteral("PING")));
        Globals::sips.removeAll(leaving); // its node was left meanwhile
        // A second account pinged after it shows that the first one's ping has been answered too.
        const auto staying = stoppedAccount(m_node.hostname(), QStringLiteral("102"));
        const int stayingBefore = starts(staying);
        sipActions::registerAllSipsIfNeeded();
        QTRY_VERIFY_WITH_TIMEOUT(starts(staying) > stayingBefore, 20000);
        // One ping for each round: the second round no longer sees the removed account.
        QCOMPARE(m_node.count(QStringLiteral("PING")), 2);
        QCOMPARE(starts(leaving), before);
        QVERIFY(!agentOf(leaving)->isStarted());
    }

    // The timer is not handed out, so it is found among the application's children by its interval
    // of 300000 ms, which is five minutes. Starting it three times has to leave a single one, or
    // each tick would register the accounts several times.
    void oneReRegistrationTimer()
    {
        auto timers = [] {
            QList<QTimer *> found;
            for (QTimer *t : QCoreApplication::instance()->findChildren<QTimer *>())
                if (t->interval() == 300000)
                    found << t;
            return found;
        };
        sipActions::startPeriodicReRegistration();
        sipActions::startPeriodicReRegistration();
        sipActions::startPeriodicReRegistration();
        const QList<QTimer *> found = timers();
        QCOMPARE(found.size(), 1);
        QVERIFY(found.first()->isActive());
        QVERIFY(!found.first()->isSingleShot());

        // A tick registers every account.
        const auto a = stoppedAccount(m_node.hostname(), QStringLiteral("101"));
        const int before = starts(a);
        ht::ConsoleCapture console;
        // Fires the timeout at once instead of waiting five minutes. The direct connection runs
        // the handler before the call returns, so the console line can be checked without waiting,
        // while the registration itself still has to wait for a ping.
        QVERIFY(QMetaObject::invokeMethod(found.first(), "timeout", Qt::DirectConnection));
        QCOMPARE(console.count(QStringLiteral("🔁 Periodic SIP re-registration triggered...")), 1);
        QTRY_VERIFY_WITH_TIMEOUT(starts(a) > before, 20000);
    }

    // ---- showExtensions (check-in) ----

    void showExtensionsJoinsAndSelects()
    {
        // Selected before: an account "202" of another node.
        Globals::sipjoinSelected = joinFor(m_other);
        // The old selection differs from the room in both server and extension, which is the case
        // where the account has to change together with the node.
        Globals::sipSelected = account(m_other.hostname(), QStringLiteral("202"));
        // The room starts as DISCONNECTED, so the APPROVED status checked below comes from the
        // join.
        const auto room = joinFor(m_node, QStringLiteral("DISCONNECTED"));
        // The room's node hands out account "101".
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}, {"roleid", "default"},
                                                       {"data", Json::array({accountRecord(m_node.hostname(), QStringLiteral("101"))})}}));
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 200}, {"data", {{"number", "101"}, {"name", "Room 101"}}}}));

        const auto ok = testenv::await(sipActions::showExtensions(room));
        QCOMPARE(ok, std::optional<bool>(true));
        QCOMPARE(room->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, room);
        // The selected account belongs to the selected node.
        QCOMPARE(Globals::sipSelected->sip_server, m_node.hostname());
        QCOMPARE(Globals::sipSelected->auth_user, QStringLiteral("101"));
        QCOMPARE(Globals::extenSelected->name, QStringLiteral("Room 101"));
        // The new selection is stored as well as set in memory, with the hostname and the
        // extension under separate keys.
        QCOMPARE(plain(QStringLiteral("sip_selected_hostname")), m_node.hostname());
        QCOMPARE(plain(QStringLiteral("sip_selected_extension")), QStringLiteral("101"));
        QCOMPARE(m_node.count(QStringLiteral("join")), 1);
        QCOMPARE(QString::fromStdString(m_node.received(QStringLiteral("GET_EXTENSION")).first().inner.at("exten").get<std::string>()),
                 QStringLiteral("101"));
        // The room's node is pinged by the join, by the reachability check and, like every node, for the
        // registration of its account.
        QTRY_COMPARE_WITH_TIMEOUT(m_node.count(QStringLiteral("PING")), 3, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_other.count(QStringLiteral("PING")), 1, 20000);
    }

    // The room's first account replaces the selected one only when it shares neither the server nor the
    // extension with it.
    void showExtensionsKeepsOrReplacesTheAccount_data()
    {
        QTest::addColumn<QString>("selected"); // "<node>/<extension>" selected before: room or other; empty: none
        QTest::addColumn<QString>("after");
        // With no account selected, the room's own account 101 is taken.
        QTest::newRow("nothing selected") << "" << "room/101";
        QTest::newRow("another node, another extension: replaced") << "other/202" << "room/101";
        // The extension 101 is shared, and that alone keeps the old account, even though it
        // belongs to another node than the selected join.
        QTest::newRow("another node, the same extension: kept") << "other/101" << "other/101";
        QTest::newRow("the same node, another extension: kept") << "room/102" << "room/102";
    }

    void showExtensionsKeepsOrReplacesTheAccount()
    {
        QFETCH(QString, selected);
        QFETCH(QString, after);
        const auto room = joinFor(m_node, QStringLiteral("DISCONNECTED"));
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}, {"roleid", "default"},
                                                       {"data", Json::array({accountRecord(m_node.hostname(), QStringLiteral("101"))})}}));
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        // The rows use "room/" and "other/" in place of the doubles' hostnames, so "room/101"
        // becomes m_node's hostname, a slash and 101. The key is taken by value because replace
        // changes the string in place.
        const auto named = [this](QString key) {
            return key.replace(QStringLiteral("room/"), m_node.hostname() + QLatin1Char('/'))
                .replace(QStringLiteral("other/"), m_other.hostname() + QLatin1Char('/'));
        };
        Globals::sipjoinSelected = SipJoinModel::init();
        // The room's account "101" is listed first: its first available account.
        account(m_node.hostname(), QStringLiteral("101"));
        // The account selected before is added after the room's 101. In the row "room/102" the
        // list is therefore 101, 102, and 102 is kept although 101 comes first.
        if (!selected.isEmpty()) {
            const QStringList parts = named(selected).split(QLatin1Char('/'));
            Globals::sipSelected = account(parts.at(0), parts.at(1));
        }
        QCOMPARE(testenv::await(sipActions::showExtensions(room)), std::optional<bool>(true));
        QCOMPARE(Globals::sipjoinSelected, room);
        QCOMPARE(Globals::sipSelected->sip_server + QLatin1Char('/') + Globals::sipSelected->auth_user, named(after));
        // The stored extension follows the account in use, also when that account was kept:
        // "other/101" gives "101".
        QCOMPARE(plain(QStringLiteral("sip_selected_extension")), after.section(QLatin1Char('/'), 1));
    }

    // The room is already approved and the node's join reply carries no accounts. The account that
    // was selected has to remain the very same object, while the join and the extension are set
    // anew.
    void showExtensionsKeepsTheSelectedAccountOfTheSameNode()
    {
        const auto room = joinFor(m_node);
        Globals::sipjoinSelected = SipJoinModel::init();
        const auto current = account(m_node.hostname(), QStringLiteral("101"));
        Globals::sipSelected = current;
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}));
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        QCOMPARE(testenv::await(sipActions::showExtensions(room)), std::optional<bool>(true));
        QCOMPARE(Globals::sipSelected, current);
        QCOMPARE(Globals::sipjoinSelected, room);
        // No record from the node: an empty extension.
        QVERIFY(Globals::extenSelected);
        QVERIFY(Globals::extenSelected->number.isEmpty());
        QVERIFY(Globals::extenSelected->canblock);
        QTRY_COMPARE_WITH_TIMEOUT(m_node.count(QStringLiteral("PING")), 3, 20000);
    }

    // Everything that was selected is kept as a pointer first, so the checks at the end compare
    // identity. The call completes with false, and nothing of the selection may have changed in
    // memory or in the store.
    void showExtensionsOfANodeThatDoesNotAnswer()
    {
        const auto join = Globals::sipjoinSelected = joinFor(m_other);
        const auto sip = Globals::sipSelected = account(m_other.hostname(), QStringLiteral("101"));
        const std::shared_ptr<ExtensionModel> exten = Globals::extenSelected;
        doubles::NodeDouble down;
        QVERIFY(down.start());
        const auto room = std::make_shared<SipJoinModel>(down.hostname(), QStringLiteral("APPROVED"));
        room->kiv_key = down.kivKey();
        room->kiv_iv = down.kivIv();
        Globals::sip_joins.insert(room->hostname, room);
        // Stopped only after the hostname and the keys have been read into the join.
        down.stop();

        QCOMPARE(testenv::await(sipActions::showExtensions(room)), std::optional<bool>(false));
        QCOMPARE(Globals::sipjoinSelected, join);
        QCOMPARE(Globals::sipSelected, sip);
        QCOMPARE(Globals::extenSelected, exten);
        QCOMPARE(plain(QStringLiteral("sip_selected_hostname")), QStringLiteral("<absent>"));
    }

    // ---- disconnectExtension (check-out) ----

    void disconnectExtensionOfANodeThatIsNotJoined()
    {
        // Another node is joined, so the lookup fails for the given name and not because there are
        // no joins.
        joinFor(m_node);
        ht::BusRecorder main(*Globals::app().mainStreamController);
        QVERIFY(testenv::await(sipActions::disconnectExtension(QStringLiteral("not-joined.example"))));
        testenv::nothingMoreWithin(50);
        QVERIFY(main.messages.isEmpty());
        // No request of any type may reach central, so the total is checked and not just the count
        // of UPDATE_SIP_JOINS.
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(m_node.count(QStringLiteral("PING")), 0);
    }

    void disconnectExtensionMovesTheSelection()
    {
        // Map order: A (approved, account), the room (selected), B (disconnected, account), C (approved,
        // account): C, the last approved node with an account, ends up selected.
        auto a = std::make_shared<SipJoinModel>(QStringLiteral("a.example"), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(a->hostname, a);
        const auto room = joinFor(m_node);
        auto b = std::make_shared<SipJoinModel>(QStringLiteral("b.example"), QStringLiteral("DISCONNECTED"));
        Globals::sip_joins.insert(b->hostname, b);
        auto c = std::make_shared<SipJoinModel>(QStringLiteral("c.example"), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(c->hostname, c);
        // These servers do not exist, so the records are filled in by hand. account() would wait
        // for a registration, which these do not need.
        auto plainAccount = [](const QString &server, const QString &user) {
            auto s = std::make_shared<SipModel>();
            s->sip_server = server;
            s->auth_user = user;
            Globals::sips.append(s);
            return s;
        };
        plainAccount(QStringLiteral("a.example"), QStringLiteral("1"));
        plainAccount(QStringLiteral("b.example"), QStringLiteral("2"));
        const auto cAccount = plainAccount(QStringLiteral("c.example"), QStringLiteral("3"));
        Globals::sipjoinSelected = room;
        Globals::sipSelected = account(m_node.hostname(), QStringLiteral("101"));
        ht::BusRecorder main(*Globals::app().mainStreamController);

        // The selected node is the one being left, so a new pair has to be found. B is out because
        // it is disconnected, and A and C both qualify.
        QVERIFY(testenv::await(sipActions::disconnectExtension(m_node.hostname())));
        QCOMPARE(room->status, QStringLiteral("DISCONNECTED"));
        QCOMPARE(Globals::sipjoinSelected, c);
        QCOMPARE(Globals::sipSelected, cAccount);
        // The replacement is stored too, not just set in memory.
        QCOMPARE(plain(QStringLiteral("sip_selected_hostname")), QStringLiteral("c.example"));
        QCOMPARE(plain(QStringLiteral("sip_selected_extension")), QStringLiteral("3"));
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
        QTRY_VERIFY(main.messages.contains(QStringLiteral("action=reload")));
    }

    // Leaving a node that is not selected changes its status and sends one reload, but the
    // selected join stays the same object.
    void disconnectExtensionOfAnotherNodeKeepsTheSelection()
    {
        const auto selected = Globals::sipjoinSelected = joinFor(m_other);
        const auto room = joinFor(m_node);
        account(m_node.hostname(), QStringLiteral("101"));
        ht::BusRecorder main(*Globals::app().mainStreamController);
        QVERIFY(testenv::await(sipActions::disconnectExtension(m_node.hostname())));
        QCOMPARE(Globals::sipjoinSelected, selected);
        QCOMPARE(room->status, QStringLiteral("DISCONNECTED"));
        QTRY_COMPARE(main.messages.count(QStringLiteral("action=reload")), 1);
    }

private:
};

// Supplies main with an application object, which the timers and the event loop depend on. The moc
// output is included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestDialling)
#include "tst_dialling.moc"
