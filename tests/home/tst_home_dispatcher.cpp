// The hub's home-bus dispatcher and its call windows, without a window: every action with the page, snack
// bar, bus posts and log entries it gives; the stack of call windows; redial and the managed-transfer start;
// the push join and disjoin against the central and node doubles with accounts on the fake user agent.
#include "central_double.h"
#include "home_test_util.h"
#include "node_double.h"

#include "models/callkeep/attended_transfer_model.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <platform/window_control.h>

#include <QTest>

using namespace hometest;
using doubles::CountingWindow;
using doubles::Reply;

// Drives the home bus with text messages and checks what the dispatcher makes of them: page, snack
// bars, posts on other buses, log, selected node and account, and the requests the central and
// node doubles counted. init() empties the global state and makes a real hub, and the call-window
// cases swap that hub for a FakeHub through useFakeHub(). A post takes effect only once events
// run, so the cases call settle() or wait with a QTRY macro before they look. The selection,
// accounts and calls are globals shared with the code under test, so each case sets up what it
// needs before it posts.
class TestHomeDispatcher : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    // Lives from initTestCase() to cleanupTestCase(), across all cases, while the two hubs below
    // are remade or dropped around each one.
    std::unique_ptr<jt::FakeAgents> m_agents;
    // Null once a case has called useFakeHub(); such a case must look at m_fake instead.
    std::unique_ptr<HomePageWidgetState> m_hub;
    std::unique_ptr<FakeHub> m_fake;

    // The call-window cases talk to a fake hub: the dispatcher alone listens on the home bus.
    FakeHub &useFakeHub()
    {
        // The real hub must go before the fake one is made. Both attach a dispatcher to the same
        // home bus, so with both alive one message would be handled twice and would open windows
        // in two stacks.
        m_hub.reset();
        m_fake = std::make_unique<FakeHub>();
        // The reference holds until cleanup() resets m_fake, so it must not outlive the case.
        return *m_fake;
    }

    // A selected node and account that need no network: builds then neither log nor switch nodes.
    void selectQuietNode()
    {
        auto join = std::make_shared<SipJoinModel>(QStringLiteral("quiet.example"), QStringLiteral("APPROVED"));
        join->name = QStringLiteral("Quiet node");
        join->nodeUser->username = QStringLiteral("carol");
        // The base for the unread column of actions(): NEW_MESSAGE_AVAILABLE turns 3 into 4,
        // RESET_UNREAD turns it into 0, and other actions must leave 3.
        join->nodeUser->unreadmessages = 3;
        Globals::sip_joins.insert(join->hostname, join);
        Globals::sipjoinSelected = join;
        auto account = jt::plainAccount(join->hostname, QStringLiteral("1001"));
        // The list and the selection share one account object. incomingWindowNeedsCallAndAccount()
        // relies on this when it removes the selected account from the list by its pointer.
        Globals::sips = {account};
        Globals::sipSelected = account;
    }

    // Registers the node double as an approved join without selecting it, so that a case can tell
    // a selection made by the dispatcher from one made by its own setup.
    std::shared_ptr<SipJoinModel> nodeJoin()
    {
        // Host name, key and iv all come from the running double, so requests for this join reach
        // the server whose counters the cases read.
        auto join = std::make_shared<SipJoinModel>(m_node.hostname(), QStringLiteral("APPROVED"));
        join->kiv_key = m_node.kivKey();
        join->kiv_iv = m_node.kivIv();
        join->name = QStringLiteral("Test node");
        Globals::sip_joins.insert(join->hostname, join);
        return join;
    }

    // Builds the node's answer to a join request: one account record for each extension, in the
    // order given, which is also the order pushJoin() expects in Globals::sips.
    Json nodeAccounts(const QStringList &extensions)
    {
        Json list = Json::array();
        for (const QString &e : extensions)
            list.push_back(jt::accountRecord(m_node.hostname(), e));
        return Json{{"statusCode", 200}, {"roleid", "default"}, {"data", list}};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed QVERIFY here ends the run before the first case, since Qt Test skips the test
        // functions when initTestCase() fails.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    // Qt Test calls this before each data row as well, so rows of one table don't see each other's
    // calls, snack bars or log entries. The hub is made last because it listens on the bus at once
    // and must start from the emptied state.
    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        Globals::outgoingCalls.clear();
        Globals::sip_incoming_calls.clear();
        Globals::attendedTransfers.clear();
        // With no inbox row and no contact chosen, show_chat_page has no conversation to open,
        // which is why its row in actions_data() expects the inbox, page 2.
        Globals::app().chatInboxRow = CvInboxModel();
        Globals::app().chatContact = CvContactModel();
        Logger::clear();
        clearSnacks();
        m_hub = makeHub();
    }

    // The hubs go first, while the application state they use is still open. The 20 ms then let
    // work that is still queued run before the state is closed; closing first would run it against
    // a closed one.
    void cleanup()
    {
        m_hub.reset();
        m_fake.reset();
        settle(20);
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- every action ----

    void actions_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("page");          // -1: stays at 5
        QTest::addColumn<QString>("snack");     // the one snack bar, or none
        QTest::addColumn<QStringList>("mainPosts");
        QTest::addColumn<QStringList>("log");   // entries "<level>:<text>"
        QTest::addColumn<int>("unread");        // the node user's unread count afterwards (3 before)
        QTest::addColumn<bool>("leavesLoading"); // the hub is loading before it

        const QStringList none;
        // The defaults describe an action without visible effect: page kept, no snack bar, no
        // main-bus post, no log entry, unread still 3. A row with just a name and a message
        // therefore claims that nothing happens.
        auto row = [](const char *name, const QString &message, int page = -1, const QString &snack = {},
                      const QStringList &main = {}, const QStringList &log = {}, int unread = 3, bool leaves = false) {
            QTest::newRow(name) << message << page << snack << main << log << unread << leaves;
        };
        row("updatebadge", QStringLiteral("action=updatebadge"));
        row("registerstate", QStringLiteral("action=registerstate"));
        row("reload", QStringLiteral("action=reload"));
        // These two rows start with the hub loading, and actions() requires it not to be loading
        // afterwards, so "loading" ends the start-up state just as "loaded" does.
        row("loaded", QStringLiteral("action=loaded"), -1, {}, none, none, 3, true);
        row("loading", QStringLiteral("action=loading"), -1, {}, none, none, 3, true);
        // Both rows that lead to page 15 also go through the booking checks at the end of
        // actions(). Only RELOAD_BOOKINGS is followed by a delayed post on the bookings bus.
        row("RELOAD_BOOKINGS", QStringLiteral("action=RELOAD_BOOKINGS"), 15);
        row("RELOAD_HOTEL_DETAIL", QStringLiteral("action=RELOAD_HOTEL_DETAIL"), 15);
        row("NEW_MESSAGE_AVAILABLE", QStringLiteral("action=NEW_MESSAGE_AVAILABLE"), -1, {}, none, none, 4);
        row("RESET_UNREAD", QStringLiteral("action=RESET_UNREAD"), -1, {}, none, none, 0);
        row("join without a host name", QStringLiteral("action=join&exten_num=1001"));
        // The host must be a key of Globals::sip_joins. An unknown one is dropped silently: no
        // snack bar, no log entry and no change of selection.
        row("join of a host that is no join", QStringLiteral("action=join&hostname=nowhere.example&exten_num=1001"));
        // Besides the page and the "reload" post, this action runs the hub's start-up once more,
        // which actions() checks by comparing initRuns() before and after.
        row("joined", QStringLiteral("action=joined"), 0, {}, {QStringLiteral("reload")});
        row("disjoin without a host name", QStringLiteral("action=disjoin"));
        row("disjoin of a host that is no join", QStringLiteral("action=disjoin&hostname=nowhere.example"));
        row("show_join_page", QStringLiteral("action=show_join_page"), 0);
        row("show_join_use_map_page", QStringLiteral("action=show_join_use_map_page"), 14);
        row("show_chat_page without a chosen conversation", QStringLiteral("action=show_chat_page"), 2);
        row("show_chatinbox", QStringLiteral("action=show_chatinbox"), 2);
        row("show_ai_chat", QStringLiteral("action=show_ai_chat"), 16);
        row("callscreen_nocallkeep of an unknown call", QStringLiteral("action=callscreen_nocallkeep&uuid=nope"));
        // sip_server is present but empty, and init() has emptied the outgoing calls, so there is
        // no record "u1" either. No window may open.
        row("outgoing without its keys", QStringLiteral("action=outgoing&uuid=u1&sip_server=&sip_authuser=1001&callid=c1"));
        row("start_attended_transfer without a window", QStringLiteral("action=start_attended_transfer&uuid=u1&transfer_to=1003"));
        row("redial without a dial", QStringLiteral("action=redial"));
        row("callscreen_minimize without a window", QStringLiteral("action=callscreen_minimize&uuid=u1"));
        row("callscreen_maximize without a window", QStringLiteral("action=callscreen_maximize&uuid=u1"));
        // The call records are reloaded even when the message names no call, so the post doesn't
        // depend on a window having been closed.
        row("callscreen_hangup without uuid", QStringLiteral("action=callscreen_hangup"), -1, {}, {QStringLiteral("reload_cdr")});
        // The snack bar text is the address, a space and the fixed words. Without an address the
        // leading space stays, so the expected text begins with one.
        row("no_internet without address", QStringLiteral("action=no_internet"), -1, QStringLiteral(" No internet connection!"));
        row("no_internet with address", QStringLiteral("action=no_internet&address=node.example"), -1,
            QStringLiteral("node.example No internet connection!"));
        row("registration_failed", QStringLiteral("action=registration_failed&address=1001"), -1, QStringLiteral("1001 Register failed!"));
        row("registration_ok", QStringLiteral("action=registration_ok"), -1, QStringLiteral(" Register OK!"));
        row("no_extension", QStringLiteral("action=no_extension"), -1, QStringLiteral(" No selected extension!"));
        row("no_join", QStringLiteral("action=no_join"), -1, QStringLiteral(" Join a server!"));
        row("dialout_failed", QStringLiteral("action=dialout_failed&address=localhost"), -1, QStringLiteral("localhost Dialout failed!"));
        // The address travels percent-encoded because it holds characters such as the colon and
        // the slash: %3A comes back as a colon and %2F as a slash. The func value doesn't appear
        // in the snack bar.
        row("http_timeout", QStringLiteral("action=http_timeout&address=https%3A%2F%2Fnode.example%3A8180%2Fapi&func=_loadAllPage()"), -1,
            QStringLiteral("https://node.example:8180/api Request timeout!"));
        row("error_message without message", QStringLiteral("action=error_message"), -1, QStringLiteral("Unknow Error. 500!"), none,
            {QStringLiteral("2:Unknow Error. 500")});
        // The log gets the message as sent, at level 2, while the snack bar adds an exclamation
        // mark of its own. A message that already ends in one is therefore shown with two.
        row("error_message", QStringLiteral("action=error_message&message=501. Invalid extension!"), -1,
            QStringLiteral("501. Invalid extension!!"), none, {QStringLiteral("2:501. Invalid extension!")});
        // Information messages use the same added exclamation mark as errors but leave no log
        // entry.
        row("info_message without message", QStringLiteral("action=info_message"), -1, QStringLiteral("Unknow message. 500!"));
        row("info_message", QStringLiteral("action=info_message&message=Saved"), -1, QStringLiteral("Saved!"));
        row("SHOW_CONFIRM_INCOMING_CALL without uuid", QStringLiteral("action=SHOW_CONFIRM_INCOMING_CALL"));
        row("server_error has no handler", QStringLiteral("action=server_error"));
        row("unknown action", QStringLiteral("action=no_such_action&address=x"));
        row("no action at all", QStringLiteral("address=x&uuid=u1"));
    }

    // Runs one row against the real hub: fixed starting values, one post, then a check of each
    // observable effect, including those that must not occur. A new action needs a row in
    // actions_data() and, if it has effects outside the columns, a branch here.
    void actions()
    {
        QFETCH(QString, message);
        QFETCH(int, page);
        QFETCH(QString, snack);
        QFETCH(QStringList, mainPosts);
        QFETCH(QStringList, log);
        QFETCH(int, unread);
        QFETCH(bool, leavesLoading);

        selectQuietNode();
        // No row expects page 5 as its target, so a switch can't be mistaken for staying. The
        // previous page is 5 too, so its check below holds whether the action records the page it
        // leaves or touches neither.
        m_hub->_pageIndex = 5;
        m_hub->_previousPageIndex = 5;
        // Past its start-up, except for the actions that end it.
        m_hub->_isLoading = leavesLoading;
        // Both values differ from the start of the booking flow, so the reset checked below for
        // page 15 can't pass by chance.
        Globals::bookingNextScreen = QStringLiteral("BOOKING_SCREEN_HOTEL_DETAIL");
        Globals::selected_booking_index = 4;
        // The start-up may already have run for this hub, so the check compares with this count
        // and not with a fixed number.
        const int runsBefore = m_hub->initRuns();
        // The recorders are created after the setup and before the post, so what they hold was
        // caused by this message.
        BusRecorder main(*Globals::app().mainStreamController);
        BusRecorder bookings(*Globals::app().bookingsStreamController);
        BusRecorder callScreen(*Globals::app().callScreenStreamController);

        QElapsedTimer sincePost;
        sincePost.start();
        post(message);
        settle();

        QCOMPARE(m_hub->_pageIndex, page < 0 ? 5 : page);
        QCOMPARE(m_hub->_previousPageIndex, 5);
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
        QCOMPARE(main.actions(), mainPosts);
        QCOMPARE(logTexts(), log);
        QCOMPARE(int(Globals::sipjoinSelected->nodeUser->unreadmessages), unread);
        QVERIFY(!m_hub->_isLoading);
        QCOMPARE(m_hub->initRuns(), runsBefore + (message == QLatin1String("action=joined") ? 1 : 0));
        QVERIFY(m_hub->_callScreens.isEmpty());
        QVERIFY(callScreen.messages.isEmpty());
        // The selection was not touched.
        QCOMPARE(Globals::sipjoinSelected->hostname, QStringLiteral("quiet.example"));
        QCOMPARE(Globals::sipSelected->auth_user, QStringLiteral("1001"));

        if (page == 15) {
            // The bookings page is built with the booking flow back at its start.
            QTRY_VERIFY(m_hub->buildCount() > 0);
            QCOMPARE(Globals::bookingNextScreen.value_or(QStringLiteral("<none>")), QString());
            QCOMPARE(Globals::selected_booking_index, -1);
        }
        if (message == QLatin1String("action=RELOAD_BOOKINGS")) {
            // The bookings page reloads once it is built, two seconds on.
            QTRY_COMPARE_WITH_TIMEOUT(bookings.actions(), QStringList{QStringLiteral("RELOAD_BOOKINGS")}, 30000);
            // waitedFor() accepts 95 % of the delay, so 1900 ms measured from before the post is
            // enough here. The clock includes the page's build time, which can only make the
            // figure larger.
            QVERIFY2(waitedFor(sincePost, 2000), qPrintable(QString::number(sincePost.elapsed())));
        } else {
            QVERIFY(bookings.messages.isEmpty());
        }
    }

    void incomingCallInfoIsStoredOnce()
    {
        // created and createdTime give the same instant, once as UTC text and once as microseconds
        // since the epoch.
        Json info = Json::parse(R"({"from":{"username":"bob"},"to":{"username":"carol"},"uuid":"call-9",
            "hasVideo":false,"created":"2026-01-02T03:04:05.000Z","createdTime":1767323045000000,
            "callkeep_acked":0,"callkeep_reject":0})");
        // The two answers are used up in order: the record goes to call-9 and the 404 to call-10.
        // If call-9 were asked for a second time, it would take the 404 and the count below would
        // be 3.
        m_central.once(QStringLiteral("GET_INCOMING_CALL_INFO"), Reply::json(info));
        m_central.once(QStringLiteral("GET_INCOMING_CALL_INFO"), Reply::json(Json::object(), 404));
        ConsoleCapture console;

        post(QStringLiteral("action=SHOW_CONFIRM_INCOMING_CALL&uuid=call-9"));
        // The first lookup must be stored before the same call is announced again; posting earlier
        // would test two lookups under way at once instead of a known call.
        QTRY_VERIFY(Globals::sip_incoming_calls.contains(QStringLiteral("call-9")));
        QCOMPARE(m_central.received(QStringLiteral("GET_INCOMING_CALL_INFO")).first().json["data"].dump(),
                 std::string(R"({"uuid":"call-9"})"));
        // Known now: not asked again. An unknown one that the service does not know stores nothing.
        post(QStringLiteral("action=SHOW_CONFIRM_INCOMING_CALL&uuid=call-9"));
        post(QStringLiteral("action=SHOW_CONFIRM_INCOMING_CALL&uuid=call-10"));
        // This console line marks the end of the second lookup. Checking the count and the missing
        // record before it could pass merely because the answer had not arrived.
        QTRY_VERIFY(console.anyContains(QStringLiteral("726: homePAge.dart _attachStreamListener() incomingCall is null. returning")));
        QCOMPARE(m_central.count(QStringLiteral("GET_INCOMING_CALL_INFO")), 2);
        QVERIFY(!Globals::sip_incoming_calls.contains(QStringLiteral("call-10")));
        QVERIFY(m_hub->_callScreens.isEmpty());
    }

    // ---- call windows ----

    void windowStack()
    {
        selectQuietNode();
        useFakeHub();
        CountingWindow desktop;
        m_app.platform->registry.add(static_cast<platform::WindowControl *>(&desktop));
        sip::FakeUserAgent agent;
        const std::shared_ptr<SipModel> account = Globals::sipSelected;
        QStringList uuids;
        // Callers 2001 to 2006. The first three fill the start of the row, and the other three are
        // kept back for the wrap to a second row.
        for (int i = 0; i < 6; ++i)
            uuids << recordIncomingCall(agent, account, QString::number(2001 + i));
        BusRecorder main(*Globals::app().mainStreamController);

        for (int i = 0; i < 3; ++i)
            post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuids[i]);
        settle();
        // The stack lists its windows in the order they were opened, which is also the order in
        // which miniatures get their places.
        QCOMPARE(m_fake->windows.uuids(), uuids.mid(0, 3));
        // Each incoming call brings the program to the front.
        QCOMPARE(desktop.shows, 3);
        QCOMPARE(desktop.focuses, 3);
        const CallScreen *first = m_fake->windows.find(uuids[0]);
        QVERIFY(first && first->widget && first->maximised);
        QCOMPARE(first->widget->uuid(), uuids[0]);
        QCOMPARE(m_fake->windows.geometry(uuids[0], QSize(1000, 700)), QRectF(0, 0, 1000, 700));

        for (int i = 0; i < 3; ++i)
            post(QStringLiteral("action=callscreen_minimize&uuid=") + uuids[i]);
        settle();
        // Miniatures are 200 x 200 and are laid from the right edge of the 1000 wide window: 1000
        // - 200 = 800, then 600, then 400.
        const QList<QPointF> row{{800, 0}, {600, 0}, {400, 0}};
        for (int i = 0; i < 3; ++i) {
            const CallScreen *w = m_fake->windows.find(uuids[i]);
            QVERIFY(!w->maximised);
            QVERIFY(!w->widget->isMaximised());
            QCOMPARE(m_fake->windows.geometry(uuids[i], QSize(1000, 700)), QRectF(row[i], QSizeF(200, 200)));
        }

        // Maximised again: the whole window; minimised again: back in its place in the row.
        post(QStringLiteral("action=callscreen_maximize&uuid=") + uuids[1]);
        settle();
        QVERIFY(m_fake->windows.find(uuids[1])->maximised);
        QVERIFY(m_fake->windows.find(uuids[1])->widget->isMaximised());
        QCOMPARE(m_fake->windows.geometry(uuids[1], QSize(1000, 700)), QRectF(0, 0, 1000, 700));

        // A drag moves a miniature by its delta, a full-screen window not at all.
        QVERIFY(m_fake->windows.dragBy(uuids[0], QPointF(-30, 45)));
        // The place in the row plus the delta: 800 - 30 = 770 and 0 + 45 = 45.
        QCOMPARE(m_fake->windows.find(uuids[0])->position, QPointF(770, 45));
        QVERIFY(!m_fake->windows.dragBy(uuids[1], QPointF(10, 10)));
        QCOMPARE(m_fake->windows.geometry(uuids[1], QSize(1000, 700)), QRectF(0, 0, 1000, 700));

        // Three more: the one that would start left of 0 begins the row below. Dragged positions are lost.
        for (int i = 3; i < 6; ++i) {
            post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuids[i]);
            post(QStringLiteral("action=callscreen_minimize&uuid=") + uuids[i]);
        }
        settle();
        // Each minimise lays out the whole stack again. The fourth and fifth windows get 200 and
        // 0; the sixth would start at -200, so it goes to 800 in the row at 200. The dragged first
        // one returns to 800, and the full-screen second one still holds its place at 600.
        const QList<QPointF> all{{800, 0}, {600, 0}, {400, 0}, {200, 0}, {0, 0}, {800, 200}};
        // The stored position is compared, not geometry(), because the second window is
        // full-screen and its geometry is the whole window.
        for (int i = 0; i < 6; ++i)
            QCOMPARE(m_fake->windows.find(uuids[i])->position, all[i]);

        // Hang-up closes the window; a repeated one for the same call finds none and still reloads the records.
        QPointer<CallScreenWidget> closing = m_fake->windows.find(uuids[2])->widget;
        post(QStringLiteral("action=callscreen_hangup&uuid=") + uuids[2]);
        post(QStringLiteral("action=callscreen_hangup&uuid=") + uuids[2]);
        settle();
        QCOMPARE(m_fake->windows.size(), 5);
        QVERIFY(!m_fake->windows.contains(uuids[2]));
        // The window leaves the stack first and its widget may be destroyed a little later, hence
        // the waiting check. The pointer was taken before the hang-up, since the stack can't find
        // the window afterwards, and it clears itself when the widget goes.
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(main.actions(), (QStringList{QStringLiteral("reload_cdr"), QStringLiteral("reload_cdr")}));
    }

    // An incoming call is announced when it starts and again when it rings: it keeps its one window (the same
    // screen, its clock running on), and a call answered meanwhile does not ring again.
    void repeatedAnnouncementKeepsTheWindow()
    {
        selectQuietNode();
        FakeHub &hub = useFakeHub();
        sip::FakeUserAgent agent;
        const QString uuid = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("2001"));
        const QString other = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("2002"));
        ConsoleCapture console;

        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        settle();
        QVERIFY(hub.windows.contains(uuid));
        // A guarded pointer: if the repeated announcement replaced the screen, this would turn
        // null or differ from the one in the stack.
        QPointer<CallScreenWidget> window = hub.windows.find(uuid)->widget;
        QVERIFY(window);
        QCOMPARE(console.count(QStringLiteral("ringtone.wav")), 1);
        post(QStringLiteral("action=callscreen_minimize&uuid=") + uuid);
        settle();

        // Answered: the ring stops; the announcement comes again.
        Globals::stopRingtoneIfNeeded();
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        // The other call is announced after the repeat, so its window and its ring show that the
        // repeat has been handled too.
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + other);
        QTRY_COMPARE(hub.windows.uuids(), (QStringList{uuid, other}));
        QTRY_COMPARE(console.count(QStringLiteral("ringtone.wav")), 2);
        // A wrong ring for the answered call would raise the count to 3, perhaps late, so the
        // checks below wait a little longer.
        testenv::nothingMoreWithin(100);
        QCOMPARE(hub.windows.find(uuid)->widget.data(), window.data());
        QVERIFY(window);
        // Its place stays: the user shrank it.
        QVERIFY(!hub.windows.find(uuid)->maximised);
        // One ring more, for the other call only.
        QCOMPARE(console.count(QStringLiteral("ringtone.wav")), 2);
        // The old screen must not have been shut down on the way, which a comparison of the final
        // stack alone would not show.
        QCOMPARE(console.count(QStringLiteral("CallScreenWidget deactivate() uuid=") + uuid), 0);
    }

    void incomingWindowNeedsCallAndAccount_data()
    {
        QTest::addColumn<bool>("accountKnown");
        QTest::addColumn<bool>("callAttached");
        QTest::newRow("both") << true << true;
        QTest::newRow("account gone") << false << true;
        QTest::newRow("no call") << true << false;
    }

    // The record stays in Globals::sip_incoming_calls in all rows. What varies is whether its
    // account can still be found and whether it has a call attached, and either gap alone must
    // keep the window shut.
    void incomingWindowNeedsCallAndAccount()
    {
        QFETCH(bool, accountKnown);
        QFETCH(bool, callAttached);
        selectQuietNode();
        useFakeHub();
        sip::FakeUserAgent agent;
        const QString uuid = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("2001"));
        // The call's account has left the list (its node went), while the call's record still names it.
        if (!accountKnown)
            Globals::sips.removeOne(Globals::sipSelected.ptr());
        // Empties the call inside the record and leaves the record in the map, so the row tests a
        // missing call and not an unknown uuid.
        if (!callAttached)
            Globals::sip_incoming_calls.value(uuid)->setCall({}, {});
        ConsoleCapture console;
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        settle();
        QCOMPARE(m_fake->windows.contains(uuid), accountKnown && callAttached);
        // No window, no ring: nothing would stop it.
        QCOMPARE(console.anyContains(QStringLiteral("ringtone.wav")), accountKnown && callAttached);
    }

    void outgoingWindow_data()
    {
        // The two lookups behind an outgoing window: recordKnown means the uuid is in
        // Globals::outgoingCalls, callKnown means the SIP call id is in the calls of the account
        // named by server and user.
        QTest::addColumn<bool>("recordKnown");
        QTest::addColumn<bool>("callKnown");
        QTest::addColumn<bool>("transfer");
        QTest::newRow("plain") << true << true << false;
        QTest::newRow("second leg of a managed transfer") << true << true << true;
        QTest::newRow("no call under the SIP call id") << true << false << false;
        QTest::newRow("record gone") << false << true << false;
    }

    // Opens a held incoming window first in all rows, then announces the outgoing call. The stack
    // thus holds 2 windows when the second opens and 1 when it is refused, which also shows that a
    // refusal leaves the held window alone.
    void outgoingWindow()
    {
        QFETCH(bool, recordKnown);
        QFETCH(bool, callKnown);
        QFETCH(bool, transfer);
        selectQuietNode();
        useFakeHub();
        sip::FakeUserAgent agent;
        const std::shared_ptr<SipModel> account = Globals::sipSelected;
        // The held call's window, when a transfer is under way.
        const QString held = recordIncomingCall(agent, account, QStringLiteral("2009"));
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + held);
        settle();
        QPointer<sip::Call> heldCall = Globals::sip_incoming_calls.value(held)->call();
        if (transfer)
            Globals::attendedTransfers.insert(QStringLiteral("1003"), std::make_shared<AttendedTransferModel>(heldCall, held));

        // The call object comes from the same helper as an incoming one. What makes it outgoing
        // here is the record from defaultOutgoing() and its entry in the account's calls.
        sip::FakeCall *call = agent.addIncomingCall(QStringLiteral("1003"));
        auto record = CallModel::defaultOutgoing(QStringLiteral("1003"), QString());
        if (recordKnown)
            Globals::outgoingCalls.insert(record->uuid, record);
        if (callKnown)
            account->calls.insert(QStringLiteral("sip-call-1"), call);
        post(bus::message(QStringLiteral("outgoing"), {{QStringLiteral("callid"), QStringLiteral("sip-call-1")},
                                                       {QStringLiteral("uuid"), record->uuid},
                                                       {QStringLiteral("sip_server"), account->sip_server},
                                                       {QStringLiteral("sip_authuser"), account->auth_user}}));
        settle();
        const bool opened = recordKnown && callKnown;
        QCOMPARE(m_fake->windows.contains(record->uuid), opened);
        QCOMPARE(m_fake->windows.size(), opened ? 2 : 1);
        if (opened) {
            QCOMPARE(m_fake->windows.uuids().last(), record->uuid);
            QVERIFY(m_fake->windows.find(record->uuid)->maximised);
        }
        // The transfer entry is keyed by the dialled number, 1003, and links the new record to the
        // held call. The record is also owned by this function, so it can be read in the row where
        // the globals don't have it.
        QCOMPARE(record->attendedtransfercalluuid, transfer ? held : QString());
        QCOMPARE(record->transferHeldCall.data(), transfer ? heldCall.data() : nullptr);
        // The account stays in the globals after this function, while the agent and its call end
        // with it, so the account gives up the call first.
        account->calls.clear();
    }

    void attendedTransferStartShrinksTheHeldWindow()
    {
        selectQuietNode();
        useFakeHub();
        sip::FakeUserAgent agent;
        const QString held = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("2001"));
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + held);
        settle();
        ConsoleCapture console;
        BusRecorder callScreen(*Globals::app().callScreenStreamController);
        BusRecorder home(*Globals::app().homeStreamController);

        // Without a target nothing happens.
        post(QStringLiteral("action=start_attended_transfer&uuid=") + held);
        settle();
        QVERIFY(m_fake->windows.find(held)->maximised);

        // The selected account is not registered: the transfer's dial gives no call, the window stays small.
        post(QStringLiteral("action=start_attended_transfer&transfer_to=1003&uuid=") + held);
        // The console line tells that the dial has been tried and gave no call; the checks after
        // it then see the final state of the window.
        QTRY_VERIFY(console.anyContains(QStringLiteral("target is null!!!")));
        const CallScreen *w = m_fake->windows.find(held);
        QVERIFY(!w->maximised);
        QVERIFY(!w->widget->isMaximised());
        // The held window shrinks at the top left corner. It gets no place in the row, which for a
        // single miniature in a 1000 wide window would be 800, as in windowStack().
        QCOMPARE(w->position, QPointF(0, 0));
        QCOMPARE(home.count(QStringLiteral("dialout_failed")), 1);
        QVERIFY(callScreen.messages.isEmpty());
    }

    void redialOncePerDial()
    {
        selectQuietNode();
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
        // The redial takes its target from the account's last extension. Without one the action
        // does nothing, as the "redial without a dial" row in actions_data() states.
        Globals::sipSelected->lastExtension = ext;
        BusRecorder home(*Globals::app().homeStreamController);
        post(QStringLiteral("action=redial"));
        post(QStringLiteral("action=redial"));
        // The account is not registered, so the one redial that is made ends in "dialout_failed".
        QTRY_COMPARE(home.count(QStringLiteral("dialout_failed")), 1);
        // A second redial would also end in "dialout_failed", so a quiet 200 ms after the first
        // failure shows that the second message made none.
        testenv::nothingMoreWithin(200);
        QCOMPARE(home.count(QStringLiteral("dialout_failed")), 1);
        QCOMPARE(ext->redialCount, 1);
    }

    // ---- push join and disjoin ----

    void pushJoin_data()
    {
        QTest::addColumn<QString>("extension");
        // The text is split at the slash, so a lone "/" gives an empty server and an empty user: a
        // selected account that belongs to no node.
        QTest::addColumn<QString>("selectedBefore"); // "<server>/<auth user>" of the selected account
        QTest::addColumn<QString>("selectedAfter");
        QTest::addColumn<bool>("joinedPosted");
        // %1 stands for the node's host name.
        QTest::newRow("extension that no account of the node has") << "1009" << "/" << "/" << false;
        QTest::newRow("account of the node, selection elsewhere") << "1001" << "/" << "%1/1001" << false;
        // Differs from the row above in the server of the account selected before. "joined" is
        // posted when that server is already the node's; otherwise the selection moves to the new
        // account without it.
        QTest::newRow("account of the node, same server selected") << "1001" << "%1/1002" << "%1/1001" << true;
    }

    // The node offers 1001 and 1002, so a push for 1009 still brings in both accounts and selects
    // the node, but leaves the selected account as it was.
    void pushJoin()
    {
        QFETCH(QString, extension);
        QFETCH(QString, selectedBefore);
        QFETCH(QString, selectedAfter);
        QFETCH(bool, joinedPosted);
        const QString host = m_node.hostname();
        const auto join = nodeJoin();
        // nodeJoin() makes an approved join; starting from DISCONNECTED makes the return to
        // APPROVED visible.
        join->status = QStringLiteral("DISCONNECTED");
        m_node.on(QStringLiteral("join"), Reply::json(nodeAccounts({QStringLiteral("1001"), QStringLiteral("1002")})));
        const QStringList before = selectedBefore.arg(host).split(QLatin1Char('/'));
        Globals::sipSelected = jt::plainAccount(before[0], before[1]);
        BusRecorder home(*Globals::app().homeStreamController);

        post(bus::message(QStringLiteral("join"), {{QStringLiteral("hostname"), host}, {QStringLiteral("exten_num"), extension}}));
        QTRY_COMPARE_WITH_TIMEOUT(Globals::sipjoinSelected.get(), join.get(), 20000);
        // The node is selected before the work has necessarily ended. The pause lets a late
        // "joined" or a second join request arrive, so that the exact counts below mean something.
        testenv::nothingMoreWithin(300);
        QCOMPARE(m_node.count(QStringLiteral("join")), 1);
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QVERIFY(join->connected);
        QCOMPARE(jt::accountKeys(Globals::sips), (QStringList{host + QStringLiteral("/1001"), host + QStringLiteral("/1002")}));
        QCOMPARE(Globals::sipSelected->sip_server + QLatin1Char('/') + Globals::sipSelected->auth_user, selectedAfter.arg(host));
        QCOMPARE(home.count(QStringLiteral("joined")), joinedPosted ? 1 : 0);
        if (joinedPosted) {
            // The choice is stored as well as held in memory: server and extension are both read
            // back from the settings.
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), host);
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_extension")), QStringLiteral("1001"));
            // The hub restarts and shows the extensions.
            QTRY_COMPARE(m_hub->_pageIndex, 0);
        }
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    // The node is pinged before it is asked to join. A 503 to the ping must end the attempt with a
    // snack bar, leaving status and selection untouched and sending no join request.
    void pushJoinOfAnUnreachableNode()
    {
        m_node.on(QStringLiteral("PING"), Reply::json(Json::object(), 503));
        const auto join = nodeJoin();
        const std::shared_ptr<SipJoinModel> before = Globals::sipjoinSelected;
        post(bus::message(QStringLiteral("join"), {{QStringLiteral("hostname"), join->hostname}, {QStringLiteral("exten_num"), QStringLiteral("1001")}}));
        QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::history(), QStringList{QStringLiteral("3063: Selected server is NOT available!")}, 20000);
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, before);
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
    }

    void pushDisjoin_data()
    {
        QTest::addColumn<bool>("selected");
        QTest::newRow("the selected node") << true;
        QTest::newRow("another node") << false;
    }

    // Three nodes with one account each, so that the replacement has a wrong candidate on either
    // side: the node being dropped and one that still waits for approval.
    void pushDisjoin()
    {
        QFETCH(bool, selected);
        // Map order: the dropped node, another approved node with an account, a node that is not approved.
        const auto dropped = nodeJoin();
        auto other = std::make_shared<SipJoinModel>(QStringLiteral("other.example"), QStringLiteral("APPROVED"));
        auto waiting = std::make_shared<SipJoinModel>(QStringLiteral("waiting.example"), QStringLiteral("WAITING_APPROVAL"));
        Globals::sip_joins.insert(other->hostname, other);
        Globals::sip_joins.insert(waiting->hostname, waiting);
        const auto droppedAccount = jt::plainAccount(dropped->hostname, QStringLiteral("1001"));
        const auto otherAccount = jt::plainAccount(other->hostname, QStringLiteral("2001"));
        const auto waitingAccount = jt::plainAccount(waiting->hostname, QStringLiteral("3001"));
        Globals::sips = {droppedAccount, otherAccount, waitingAccount};
        Globals::sipjoinSelected = selected ? dropped : other;
        Globals::sipSelected = selected ? droppedAccount : otherAccount;
        BusRecorder main(*Globals::app().mainStreamController);

        post(bus::message(QStringLiteral("disjoin"), {{QStringLiteral("hostname"), dropped->hostname}}));
        // The checks below run as soon as "reload" is seen, so the status, the central update, the
        // selection and the account list must all be settled before that post.
        QTRY_VERIFY_WITH_TIMEOUT(main.actions().contains(QStringLiteral("reload")), 20000);
        QCOMPARE(dropped->status, QStringLiteral("DISCONNECTED"));
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
        // Never the node being dropped, whatever its place in the map.
        QCOMPARE(Globals::sipjoinSelected, other);
        // Only the dropped node's account leaves the list. The waiting node keeps its account,
        // although it is not a candidate for the selection.
        QCOMPARE(jt::accountKeys(Globals::sips), (QStringList{QStringLiteral("other.example/2001"), QStringLiteral("waiting.example/3001")}));
        if (selected) {
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), QStringLiteral("other.example"));
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_extension")), QStringLiteral("2001"));
        } else {
            // Dropping a node that is not selected changes no selection, so nothing is written to
            // the settings and the key stays absent.
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), QStringLiteral("<absent>"));
        }
    }
};

// Supplies main() with the application object and its event loop. The moc include after it is
// needed because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestHomeDispatcher)
#include "tst_home_dispatcher.moc"
