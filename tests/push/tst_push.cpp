// Push messages end to end through the desktop push layer's delivery hook: registration (token, permission,
// failures), the launch message, the routing of join, disjoin, campaign, chat and phone-service messages to
// their buses, the incoming-call display (shown and acknowledged one second later, or refused by the desktop
// so nothing is acknowledged), and the root page's start-up chain with the push layer present.
#include "central_double.h"
#include "helpers/helpers_test_util.h"
#include "platform_doubles.h"
#include "support/testenv.h"

#include "bootstrap/root_page.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "globals/callkeep_display.h"
#include "models/user/session_model.h"
#include "services/push_notification_service.h"
#include "models/user/login_model.h"

#include <incoming_call_display_desktop.h>
#include <push_desktop.h>

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;


namespace {

// A push service whose answers the test chooses.
class PushCoreDouble : public platform::PushCore {
public:
    // Read on each initializeApp call rather than once, so a test sets it before the code under
    // test starts the service.
    bool fails = false;
    int inits = 0;
    QCoro::Task<void> initializeApp() override
    {
        // Counted before the possible throw, so failed starts show up too: two failing calls leave
        // inits at 2.
        ++inits;
        if (fails)
            throw platform::PushError("push service not configured");
        co_return;
    }
};

// Only the three answers below are replaced. The foreground handler and deliver() are inherited
// from the desktop class, so a message given to this double takes the same path as one given to
// the real desktop layer.
class PushMessagingDouble : public platform::DesktopPushMessaging {
public:
    // Empty unless a test sets it, and registration then leaves the device record alone. A value
    // makes registration replace the record.
    std::optional<QString> token;
    bool permission = true;
    std::optional<platform::PushMessage> initial;
    QCoro::Task<std::optional<QString>> getToken() override { co_return token; }
    QCoro::Task<bool> requestPermission() override { co_return permission; }
    QCoro::Task<std::optional<platform::PushMessage>> getInitialMessage() override { co_return initial; }
};

// An incoming-call display that works and records what it was asked.
class DisplayDouble : public CallKeepDisplay {
public:
    // One entry per call in call order: "setup", "display:uuid|number|name", "foreground",
    // "end:uuid". Tests compare the whole list, so a changed order fails as surely as a missing
    // call.
    QStringList log;
    QVariantMap options;
    // Restarted by each display call, so with several calls it measures from the latest one.
    QElapsedTimer shownAt;

    QCoro::Task<void> setup(QVariantMap o) override
    {
        log << QStringLiteral("setup");
        options = o;
        co_return;
    }
    QCoro::Task<void> displayIncomingCall(QString uuid, QString number, QString name) override
    {
        // The three-argument arg() fills all places in one pass, so a percent sign inside a number
        // or name is not taken for another placeholder.
        log << QStringLiteral("display:%1|%2|%3").arg(uuid, number, name);
        shownAt.start();
        co_return;
    }
    QCoro::Task<void> backToForeground() override
    {
        log << QStringLiteral("foreground");
        co_return;
    }
    void endCall(const QString &uuid) override { log << QStringLiteral("end:") + uuid; }
};

// The desktop's display, counting what it refused.
class CountingDesktopDisplay : public platform::DesktopIncomingCallDisplay {
public:
    int setups = 0;
    int displays = 0;
    QCoro::Task<void> setup(QVariantMap options) override
    {
        // Counted before forwarding, so a refusal thrown by the base class still leaves the call
        // counted. The exception passes through co_await to whoever asked for the display.
        ++setups;
        co_await platform::DesktopIncomingCallDisplay::setup(std::move(options));
    }
    QCoro::Task<void> displayIncomingCall(QString uuid, QString handle, QString name) override
    {
        ++displays;
        co_await platform::DesktopIncomingCallDisplay::displayIncomingCall(std::move(uuid), std::move(handle), std::move(name));
    }
};

// Every value is text, even hasVideo. Only the uuid varies, so a shown call logs as
// "display:call-1|1002|Bob Stone" for the uuid "call-1".
QVariantMap incomingCall(const QString &uuid)
{
    return QVariantMap{{"service", "myphone"},       {"action", "INCOMING_CALL"}, {"uuid", uuid},
                       {"fromNumber", "1002"},       {"fromName", "Bob Stone"},  {"hasVideo", "true"},
                       {"fromToken", "tok-b"},       {"fromUsername", "bob"},    {"fromSessionId", "s-b"},
                       {"toNumber", "1001"},         {"toName", "Carol"},        {"toSessionId", "s-c"},
                       {"toUsername", "carol"},      {"uniqueuid", "1700000000.12"}};
}

// at() throws when "data" or "uuid" is absent, so an acknowledgement of the wrong shape cannot
// pass as one with an empty uuid.
QString ackedUuid(const doubles::Request &r) { return QString::fromStdString(r.json.at("data").at("uuid").get<std::string>()); }

} // namespace

// The central server double and the desktop push objects live for the whole run, while the
// platform doubles are rebuilt for each test. Anything a test leaves in the long-lived ones, such
// as a foreground handler, has to be cleared in init() or cleanup().
class TestPush : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Holds the registry and the stores behind preferences and secrets. The push objects added to
    // the registry stay owned by the test, being members of this class or locals of a test
    // function.
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    platform::DesktopPushCore m_core;
    platform::DesktopPushMessaging m_messaging;

    // Both halves are registered together because registration first starts the core and then asks
    // the messaging object for token and permission. Tests call this before the service so that
    // its lookup finds them.
    void addPush(platform::PushCore *core, platform::PushMessaging *messaging)
    {
        m_platform->registry.add(core);
        m_platform->registry.add(messaging);
    }

    // The desktop layer registered and subscribed, as after the start-up chain.
    void registerDesktopPush()
    {
        addPush(&m_core, &m_messaging);
        QVERIFY(testenv::await(PushNotificationService::registerNotification()));
    }

    // deliver() reports whether a foreground handler took the message, so this also fails when the
    // test has not subscribed first.
    void deliver(const QVariantMap &data) { QVERIFY(m_messaging.deliver(platform::PushMessage{data})); }

    // Everything posted so far has arrived once this phone-service marker has: the phone-service work runs
    // one turn after the message, and every bus delivers in posting order.
    void settle(ht::BusRecorder &dialpad)
    {
        // The marker goes through the phone-service route because that is the slower one. A marker
        // on a direct route such as campaign could overtake phone-service work still waiting for
        // its turn.
        deliver({{"service", "myphone"}, {"action", "INCOMING_CALL_EVENT"}, {"uuid", "settled"}, {"event", "x"}});
        const QString marker = QStringLiteral("action=INCOMING_CALL_EVENT&event=x&uuid=settled");
        // The recorder must already be attached to the dialpad bus when settle() is called, or the
        // marker is never seen and the wait runs its full ten seconds.
        QTRY_VERIFY_WITH_TIMEOUT(dialpad.messages.contains(marker), 10000);
        // With the marker gone, the recorder holds just what the tested message caused, and a case
        // that expects silence can compare with an empty list.
        dialpad.messages.removeAll(marker);
    }

private Q_SLOTS:
    // Started once for the run. init() only resets it, so recorded requests and scripted replies
    // do not carry over while the server itself keeps running.
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        // The order matters: the server address and the fresh stores have to be in place before
        // initApp() runs, and the previous preferences are closed before the doubles are replaced.
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        Globals::closePreferences();
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        // Seeded before initApp(), which takes the device id from here. The registration tests
        // later tell the untouched record by its id "dev-1".
        m_platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        QVERIFY(testenv::await(Globals::initApp()));
        Globals::session->sessionId = QStringLiteral("sess-42");
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        // The service is one object for the whole process and sets up the call display only once.
        // Without this reset, a test that expects a "setup" entry would pass or fail depending on
        // which tests ran before it.
        PushNotificationService::instance().resetForTests();
        // An empty handler makes deliver() answer false until a test subscribes, so a subscription
        // left by an earlier test cannot be mistaken for a new one.
        m_messaging.setForegroundHandler({});
    }

    void cleanup()
    {
        // Tests hand over the address of a local display, which is already destroyed when
        // cleanup() runs, so the pointer is dropped first.
        callkeep::setDisplay(nullptr);
        m_messaging.setForegroundHandler({});
        // Writes still queued must reach this test's store before it goes.
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        // Closing comes after the flush and before the doubles are destroyed, because the
        // preferences write into stores owned by m_platform.
        Globals::closePreferences();
        m_platform.reset();
    }

    // ---- Registration ----

    void desktopRegistrationSubscribesWithoutAToken()
    {
        // Holding the old record keeps it alive, so the comparison below is one of identity: a new
        // record with equal contents would fail, and a new one cannot reuse the old address.
        const std::shared_ptr<DeviceModel> device = Globals::device;
        ht::ConsoleCapture console;
        registerDesktopPush();
        QCOMPARE(Globals::device, device);
        QCOMPARE(Globals::device->id, QStringLiteral("dev-1"));
        QCOMPARE(console.count(QStringLiteral("Notification permission granted.")), 1);
        // A granted permission alone does not prove a subscription, so a real message is sent
        // through the hook and followed to its bus.
        ht::BusRecorder campaign(*Globals::app().campaignStreamController);
        deliver({{"service", "campaign"}});
        QTRY_COMPARE(campaign.messages, QStringList{QStringLiteral("UPDATE_CAMPAIGN")});
        QCOMPARE(console.count(QStringLiteral("onMessage: foreground push received")), 1);
    }

    void aTokenMakesThePushDeviceRecord()
    {
        PushCoreDouble core;
        PushMessagingDouble messaging;
        messaging.token = QStringLiteral("push-tok-1");
        addPush(&core, &messaging);
        QVERIFY(testenv::await(PushNotificationService::registerNotification()));
        // The id changes from the seeded "dev-1" to the one of the device-info double, which shows
        // that a new record was made rather than the token written into the old one.
        QCOMPARE(Globals::device->id, QStringLiteral("mock-device-id"));
        QCOMPARE(Globals::device->token, QStringLiteral("push-tok-1"));
        QVERIFY(Globals::device->voiptoken.isEmpty());
        QCOMPARE(Globals::device->type, QStringLiteral("macos"));
        QCOMPARE(Globals::device->version, DeviceModel::osVersion());
        // Session and globals must share one record. The session is what gets saved, so a separate
        // copy there would store a device without the token.
        QCOMPARE(Globals::session->device, Globals::device);
        // The save is only queued when registration returns. Reading the store before the flush
        // could find the session as it was without the push device.
        QVERIFY(testenv::await(Globals::prefs->flush()));
        const Json saved = json::parseObject(m_platform->secrets.values.value(QStringLiteral("session")).toUtf8());
        QCOMPARE(json::textForm(saved.at("device"), "id"), QStringLiteral("mock-device-id"));
        QCOMPARE(json::textForm(saved.at("device"), "token"), QStringLiteral("push-tok-1"));
    }

    void refusedPermissionSubscribesToNothing()
    {
        PushCoreDouble core;
        PushMessagingDouble messaging;
        messaging.token = QStringLiteral("push-tok-2");
        messaging.permission = false;
        addPush(&core, &messaging);
        ht::ConsoleCapture console;
        QVERIFY(testenv::await(PushNotificationService::registerNotification()));
        QCOMPARE(console.count(QStringLiteral("User declined or has not accepted permission")), 1);
        // False means that no handler was installed on this messaging object, so a refused
        // permission leaves messages without a receiver.
        QVERIFY(!messaging.deliver(platform::PushMessage{{{"service", "chat"}}}));
        // The device record was still replaced.
        QCOMPARE(Globals::device->token, QStringLiteral("push-tok-2"));
    }

    void aPushServiceThatCannotStartEndsNothingElse()
    {
        PushCoreDouble core;
        core.fails = true;
        PushMessagingDouble messaging;
        // A usable token is offered on purpose: if registration went on after the failed start, it
        // would replace the device record and the identity check below would fail.
        messaging.token = QStringLiteral("never");
        addPush(&core, &messaging);
        const std::shared_ptr<DeviceModel> device = Globals::device;
        QVERIFY(testenv::await(PushNotificationService::registerNotification()));
        QVERIFY(testenv::await(PushNotificationService::checkForInitialMessage()));
        // Registration and the launch-message check each try to start the core, giving one attempt
        // apiece. Both calls complete normally, so the push error stays inside the service.
        QCOMPARE(core.inits, 2);
        QCOMPARE(Globals::device, device);
        QVERIFY(!messaging.deliver(platform::PushMessage{{{"service", "chat"}}}));
    }

    void launchMessageIsOnlyCounted()
    {
        PushCoreDouble core;
        PushMessagingDouble messaging;
        // The message carries a "join" key, which in the foreground route would put a join action
        // on the home bus. The empty home recorder at the end shows that a launch message is not
        // routed.
        messaging.initial = platform::PushMessage{{{"title", "Missed call"}, {"body", "Bob called"}, {"join", "pbx.example.org"}}};
        addPush(&core, &messaging);
        ht::ConsoleCapture console;
        ht::BusRecorder home(*Globals::app().homeStreamController);
        QVERIFY(testenv::await(PushNotificationService::checkForInitialMessage()));
        QCOMPARE(console.count(QStringLiteral("Initial message handled.")), 1);
        // The desktop layer has none.
        messaging.initial.reset();
        QVERIFY(testenv::await(PushNotificationService::checkForInitialMessage()));
        // Still 1 after the second call: without a launch message the line is not printed again.
        QCOMPARE(console.count(QStringLiteral("Initial message handled.")), 1);
        // A bus delivers in a later turn of the event loop, so the loop runs for 20 ms before
        // silence on the home bus counts as proof.
        testenv::nothingMoreWithin(20);
        QVERIFY(home.messages.isEmpty());
    }

    void withoutAPushLayer()
    {
        ht::ConsoleCapture console;
        QVERIFY(testenv::await(PushNotificationService::registerNotification()));
        QVERIFY(testenv::await(PushNotificationService::checkForInitialMessage()));
        // Two calls but exactly one line: with nothing in the registry both complete without an
        // error, and the notice does not appear twice.
        QCOMPARE(console.count(QStringLiteral("Push messaging is not available on this platform.")), 1);
    }

    // ---- Routing ----

    void routing_data()
    {
        // Each row lists the full expected content of five buses in the order home, campaign, chat
        // inbox, chat, dialpad. A bus that should stay silent is listed as empty and is checked
        // too.
        QTest::addColumn<QVariantMap>("data");
        QTest::addColumn<QStringList>("home");
        QTest::addColumn<QStringList>("campaign");
        QTest::addColumn<QStringList>("chatInbox");
        QTest::addColumn<QStringList>("chat");
        QTest::addColumn<QStringList>("dialpad");
        const QStringList none;

        QTest::newRow("join") << QVariantMap{{"join", "pbx.example.org"}, {"exten_num", "101"}}
                              << QStringList{"action=join&hostname=pbx.example.org&exten_num=101"} << none << none << none << none;
        // A missing extension is sent as the word "null" instead of dropping the key, so the
        // receiver finds exten_num in each join message.
        QTest::newRow("join without extension") << QVariantMap{{"join", "pbx.example.org"}}
                                                << QStringList{"action=join&hostname=pbx.example.org&exten_num=null"}
                                                << none << none << none << none;
        // A number is turned into text here, so 101 and "101" give the same message. The uuid of a
        // phone-service message is stricter, as the numeric uuid rows show.
        QTest::newRow("numeric extension") << QVariantMap{{"join", "pbx.example.org"}, {"exten_num", 101}}
                                           << QStringList{"action=join&hostname=pbx.example.org&exten_num=101"}
                                           << none << none << none << none;
        // The keys are tried in a fixed order, join, then disjoin, then service, and the first
        // match ends the routing. Here neither b.example nor the chat update appears on a bus.
        QTest::newRow("join and disjoin: only the join")
            << QVariantMap{{"join", "a.example"}, {"disjoin", "b.example"}, {"service", "chat"}}
            << QStringList{"action=join&hostname=a.example&exten_num=null"} << none << none << none << none;
        QTest::newRow("disjoin") << QVariantMap{{"disjoin", "pbx.example.org"}}
                                 << QStringList{"action=disjoin&hostname=pbx.example.org"} << none << none << none << none;
        QTest::newRow("null join falls through to disjoin")
            << QVariantMap{{"join", QVariant::fromValue(nullptr)}, {"disjoin", "b.example"}}
            << QStringList{"action=disjoin&hostname=b.example"} << none << none << none << none;
        // Values come from outside: they cannot add keys or actions to the bus message.
        QTest::newRow("join value with separators")
            << QVariantMap{{"join", "evil&action=main_logout#x"}}
            << QStringList{"action=join&hostname=evil%26action%3Dmain_logout%23x&exten_num=null"} << none << none << none << none;
        QTest::newRow("campaign") << QVariantMap{{"service", "campaign"}} << none << QStringList{"UPDATE_CAMPAIGN"} << none << none << none;
        // One chat message feeds two buses, the inbox and the chat itself, with the same text.
        QTest::newRow("chat") << QVariantMap{{"service", "chat"}} << none << none << QStringList{"UPDATE_CHAT_LIST"}
                              << QStringList{"UPDATE_CHAT_LIST"} << none;
        QTest::newRow("no service") << QVariantMap{{"title", "hello"}} << none << none << none << none << none;
        QTest::newRow("unknown service") << QVariantMap{{"service", "billing"}} << none << none << none << none << none;
        QTest::newRow("empty message") << QVariantMap{} << none << none << none << none << none;

        QTest::newRow("incoming-call event")
            << QVariantMap{{"service", "myphone"}, {"action", "INCOMING_CALL_EVENT"}, {"uuid", "u-1"}, {"event", "ANSWERED"}}
            << none << none << none << none << QStringList{"action=INCOMING_CALL_EVENT&event=ANSWERED&uuid=u-1"};
        QTest::newRow("incoming-call event without event")
            << QVariantMap{{"service", "myphone"}, {"action", "INCOMING_CALL_EVENT"}, {"uuid", "u-1"}}
            << none << none << none << none << QStringList{"action=INCOMING_CALL_EVENT&event=null&uuid=u-1"};
        // A uuid that is not text is treated like a missing one: the whole event is dropped, not
        // forwarded as "42".
        QTest::newRow("incoming-call event with a numeric uuid")
            << QVariantMap{{"service", "myphone"}, {"action", "INCOMING_CALL_EVENT"}, {"uuid", 42}, {"event", "ANSWERED"}}
            << none << none << none << none << none;
        QTest::newRow("incoming-call event without uuid")
            << QVariantMap{{"service", "myphone"}, {"action", "INCOMING_CALL_EVENT"}, {"event", "ANSWERED"}}
            << none << none << none << none << none;
        // The incoming data has no device_type. The route adds device_type=android itself, and
        // does so on the desktop as well.
        QTest::newRow("display rejected")
            << QVariantMap{{"service", "myphone"}, {"action", "CALLKEEP_EVENT"}, {"uuid", "u-2"}, {"event", "CALLKEEP_REJECT"}}
            << none << none << none << none << QStringList{"action=CALLKEEP_EVENT&event=CALLKEEP_REJECT&uuid=u-2&device_type=android"};
        // Of the display events, a rejection is passed on to the dialpad, while an answer with the
        // same shape is ignored.
        QTest::newRow("other display event")
            << QVariantMap{{"service", "myphone"}, {"action", "CALLKEEP_EVENT"}, {"uuid", "u-2"}, {"event", "CALLKEEP_ANSWER"}}
            << none << none << none << none << none;
        QTest::newRow("display rejected with a numeric uuid")
            << QVariantMap{{"service", "myphone"}, {"action", "CALLKEEP_EVENT"}, {"uuid", 7}, {"event", "CALLKEEP_REJECT"}}
            << none << none << none << none << none;
        QTest::newRow("unknown phone action")
            << QVariantMap{{"service", "myphone"}, {"action", "SOMETHING"}, {"uuid", "u-3"}} << none << none << none << none << none;
        // The action has to be text to be compared, so the number 3 matches no action and the
        // message is dropped without an error.
        QTest::newRow("phone action that is not a text")
            << QVariantMap{{"service", "myphone"}, {"action", 3}, {"uuid", "u-3"}} << none << none << none << none << none;
    }
    void routing()
    {
        QFETCH(QVariantMap, data);
        QFETCH(QStringList, home);
        QFETCH(QStringList, campaign);
        QFETCH(QStringList, chatInbox);
        QFETCH(QStringList, chat);
        QFETCH(QStringList, dialpad);
        registerDesktopPush();
        Globals &app = Globals::app();
        // Recorders are attached before delivery, since a message posted to a bus nobody listens
        // to would be missed. The main bus has no column because no row may reach it, not even the
        // one with main_logout inside its hostname.
        ht::BusRecorder homeBus(*app.homeStreamController), campaignBus(*app.campaignStreamController),
            inboxBus(*app.chatInboxStreamController), chatBus(*app.chatStreamController), dialpadBus(*app.dialpadStreamController),
            mainBus(*app.mainStreamController);
        deliver(data);
        // Needed before the comparisons below: they are immediate and would otherwise accept an
        // empty bus whose message is still on its way.
        settle(dialpadBus);
        QCOMPARE(homeBus.messages, home);
        QCOMPARE(campaignBus.messages, campaign);
        QCOMPARE(inboxBus.messages, chatInbox);
        QCOMPARE(chatBus.messages, chat);
        QCOMPARE(dialpadBus.messages, dialpad);
        QVERIFY(mainBus.messages.isEmpty());
        // What the hub reads back from a join message.
        if (!home.isEmpty() && data.contains(QStringLiteral("join")) && !data.value(QStringLiteral("join")).isNull())
            QCOMPARE(bus::parse(homeBus.messages.first()).value(QStringLiteral("hostname")), data.value(QStringLiteral("join")).toString());
    }

    void displayRejectedWithoutADialpadListener()
    {
        registerDesktopPush();
        ht::ConsoleCapture console;
        // A precondition of the test: a recorder left attached by an earlier test would take the
        // message, and the "has no listener" line would never come.
        QCOMPARE(Globals::app().dialpadStreamController->listenerCount(), 0);
        deliver({{"service", "myphone"}, {"action", "CALLKEEP_EVENT"}, {"uuid", "u-9"}, {"event", "CALLKEEP_REJECT"}});
        QTRY_COMPARE(console.count(QStringLiteral("has no listener")), 1);
    }

    // ---- Incoming calls ----

    void incomingCallIsShownThenAcknowledged()
    {
        registerDesktopPush();
        DisplayDouble display;
        callkeep::setDisplay(&display);
        deliver(incomingCall(QStringLiteral("call-1")));
        // Nothing happens before a later turn of the event loop.
        QVERIFY(display.log.isEmpty());
        // The list matches only between "foreground" and the later "end:call-1", a gap of about a
        // second, so the wait has to catch it there. The display must be set up before it shows a
        // call.
        QTRY_COMPARE(display.log, (QStringList{"setup", "display:call-1|1002|Bob Stone", "foreground"}));
        QVERIFY(m_central.waitForRequests(QStringLiteral("CALLKEEP_ACKED_REJECT"), 1));
        // The bound lies 100 ms below the full second, so a timer firing a little early, say after
        // 950 ms, still passes, while an acknowledgement sent together with the display would
        // fail.
        QVERIFY(display.shownAt.elapsed() >= 900); // one second after the display
        const doubles::Request ack = m_central.received(QStringLiteral("CALLKEEP_ACKED_REJECT")).first();
        QCOMPARE(ack.path, QStringLiteral("/api/myphone"));
        QCOMPARE(ackedUuid(ack), QStringLiteral("call-1"));
        // The call is taken off the display as the last step, after the acknowledgement request
        // has gone out, so this has to be waited for separately.
        QTRY_COMPARE(display.log.last(), QStringLiteral("end:call-1"));

        // The set-up options handed over.
        QCOMPARE(display.options, PushNotificationService::callKeepSetupOptions());
        const QVariantMap android = display.options.value(QStringLiteral("android")).toMap();
        QCOMPARE(display.options.value(QStringLiteral("ios")).toMap().value(QStringLiteral("appName")).toString(), QStringLiteral("messenger"));
        QCOMPARE(android.value(QStringLiteral("alertTitle")).toString(), QStringLiteral("Permissions required"));
        QCOMPARE(android.value(QStringLiteral("okButton")).toString(), QStringLiteral("ok"));
        QCOMPARE(android.value(QStringLiteral("foregroundService")).toMap().value(QStringLiteral("channelId")).toString(),
                 QStringLiteral("com.lumaro.messenger"));
    }

    void displayIsSetUpOnce()
    {
        registerDesktopPush();
        DisplayDouble display;
        callkeep::setDisplay(&display);
        deliver(incomingCall(QStringLiteral("call-a")));
        // Delivered before the event loop turns, so both calls are pending when the first one's
        // work begins. The set-up must still happen once, not once per waiting call.
        deliver(incomingCall(QStringLiteral("call-b")));
        QVERIFY(m_central.waitForRequests(QStringLiteral("CALLKEEP_ACKED_REJECT"), 2));
        // The steps of the two calls may interleave, so entries are counted one by one instead of
        // comparing the list as a whole.
        QTRY_COMPARE(display.log.count(QStringLiteral("end:call-a")), 1);
        QTRY_COMPARE(display.log.count(QStringLiteral("end:call-b")), 1);
        QCOMPARE(display.log.count(QStringLiteral("setup")), 1);
        QCOMPARE(display.log.count(QStringLiteral("display:call-a|1002|Bob Stone")), 1);
        QCOMPARE(display.log.count(QStringLiteral("display:call-b|1002|Bob Stone")), 1);
    }

    void theDesktopDisplayRefusesSoNothingIsAcknowledged()
    {
        registerDesktopPush();
        CountingDesktopDisplay desktop;
        // The cast makes the registry see the interface type, under which the display is looked
        // up, instead of the test's own class.
        m_platform->registry.add(static_cast<platform::IncomingCallDisplay *>(&desktop));
        ht::BusRecorder home(*Globals::app().homeStreamController);
        deliver(incomingCall(QStringLiteral("refused-1")));
        // The counter rises before the refusal is thrown, so 1 means the call did reach the
        // desktop display and was not dropped earlier.
        QTRY_COMPARE(desktop.displays, 1);
        QCOMPARE(desktop.setups, 1);

        // A second call on a working display: its acknowledgement comes one second after its display, so
        // one for the refused call would have come before it.
        DisplayDouble display;
        // A display set here takes precedence over the one in the registry, so the second call no
        // longer reaches the refusing one.
        callkeep::setDisplay(&display);
        deliver(incomingCall(QStringLiteral("shown-2")));
        QVERIFY(m_central.waitForRequests(QStringLiteral("CALLKEEP_ACKED_REJECT"), 1));
        QTRY_COMPARE(display.log.last(), QStringLiteral("end:shown-2"));
        const auto acks = m_central.received(QStringLiteral("CALLKEEP_ACKED_REJECT"));
        QCOMPARE(acks.size(), 1);
        QCOMPARE(ackedUuid(acks.first()), QStringLiteral("shown-2"));
        // Set up once in this process, on the first (refused) call.
        QVERIFY(!display.log.contains(QStringLiteral("setup")));
        QVERIFY(home.messages.isEmpty());
    }

    void noDisplayRegisteredAtAll()
    {
        registerDesktopPush();
        deliver(incomingCall(QStringLiteral("nowhere-1")));
        DisplayDouble display;
        ht::BusRecorder dialpad(*Globals::app().dialpadStreamController);
        settle(dialpad); // the refused call's work has run by now
        // Set only after settle(), because the display is looked up when the call's work runs, one
        // turn after delivery. Set earlier, it could serve "nowhere-1" too and there would be two
        // acknowledgements.
        callkeep::setDisplay(&display);
        deliver(incomingCall(QStringLiteral("shown-3")));
        QVERIFY(m_central.waitForRequests(QStringLiteral("CALLKEEP_ACKED_REJECT"), 1));
        QTRY_COMPARE(display.log.last(), QStringLiteral("end:shown-3"));
        const auto acks = m_central.received(QStringLiteral("CALLKEEP_ACKED_REJECT"));
        QCOMPARE(acks.size(), 1);
        QCOMPARE(ackedUuid(acks.first()), QStringLiteral("shown-3"));
    }

    void theDesktopDisplayRefusesToEndACallAtOnce()
    {
        platform::DesktopIncomingCallDisplay desktop;
        m_platform->registry.add(static_cast<platform::IncomingCallDisplay *>(&desktop));
        // The call records rely on a synchronous refusal to report the failure themselves.
        QVERIFY_THROWS_EXCEPTION(platform::IncomingCallDisplayError, callkeep::display()->endCall(QStringLiteral("c-1")));
        // backToForeground() is a coroutine, so its refusal surfaces when the task is awaited,
        // unlike endCall(), which throws from the call itself.
        bool threw = false;
        try {
            testenv::await(callkeep::display()->backToForeground());
        } catch (const platform::IncomingCallDisplayError &) {
            threw = true;
        }
        QVERIFY(threw);
    }

    // ---- Start-up chain ----

    void startupChainStillRefreshesTheSavedSession_data()
    {
        QTest::addColumn<bool>("coreFails");
        QTest::newRow("desktop push layer") << false;
        QTest::newRow("push service that cannot start") << true;
    }
    void startupChainStillRefreshesTheSavedSession()
    {
        QFETCH(bool, coreFails);
        // Writes queued by init() must land first. Left pending, they could later overwrite the
        // session seeded below.
        QVERIFY(testenv::await(Globals::prefs->flush()));
        Globals::closePreferences();
        // Three ids keep the sources apart: "sess-42" from init(), "sess-saved" in the store, and
        // "sess-fresh" in the server's reply.
        auto stored = std::make_shared<SessionModel>(QStringLiteral("sess-saved"), 1700000000, UserModel::empty(),
                                                     std::make_shared<DeviceModel>(DeviceModel::init(QStringLiteral("dev-1"))));
        stored->user.username = QStringLiteral("carol");
        m_platform->secrets.values.insert(QStringLiteral("login"), QStringLiteral("login-token"));
        m_platform->secrets.values.insert(QStringLiteral("session"), QString::fromStdString(stored->toJson().dump()));
        // Both rows use the same messaging object and differ only in the core, so the delivery
        // result at the end depends on whether the core could start.
        PushCoreDouble failing;
        failing.fails = true;
        if (coreFails)
            addPush(&failing, &m_messaging);
        else
            addPush(&m_core, &m_messaging);
        platform::DesktopIncomingCallDisplay desktop;
        m_platform->registry.add(static_cast<platform::IncomingCallDisplay *>(&desktop));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"),
                     Reply::json({{"sessionId", "sess-fresh"}, {"expire", 1800000000}, {"user", {{"username", "carol"}}},
                                  {"device", {{"id", "dev-1"}, {"type", "macos"}}}}));

        MyHomePageState page;
        QVERIFY(testenv::await(page.startupChain()));
        QVERIFY(page.startupDone());
        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
        const doubles::Request auth = m_central.received(QStringLiteral("AUTH_WITH_SAVED_SESSION")).first();
        // The request must carry the id read from the store. Seeing "sess-42" here would mean the
        // chain used the session left in memory.
        QCOMPARE(json::textForm(auth.json.at("data"), "sessionId"), QStringLiteral("sess-saved"));
        // The reply's id has replaced the saved one in both rows, so a push service that fails to
        // start does not stop the session refresh.
        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-fresh"));
        // The desktop layer subscribed (the failing one did not).
        QCOMPARE(m_messaging.deliver(platform::PushMessage{{{"service", "campaign"}}}), !coreFails);
    }
};

// The test class is declared in this source file, so its moc output has to be included after it
// for the signals and slots to link.
QTEST_MAIN(TestPush)
#include "tst_push.moc"
