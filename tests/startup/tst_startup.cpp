// The root page's start-up chain against a loopback HTTPS central service: the saved session is refreshed
// exactly once with the body the service expects, refusals and broken replies keep what was stored, a
// secret store that cannot be read keeps what it holds, and the landing screen stays until the Login button
// asks for the login screen.
#include "bootstrap/root_page.h"
#include "central_double.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "models/user/session_model.h"
#include "platform_doubles.h"
#include "support/capture.h"
#include "testenv.h"
#include "core/logger.h"
#include "ui/snack_bar.h"
#include "models/user/login_model.h"

#include <QSignalSpy>
#include <QTest>

namespace {

// The single %1 takes the session id in seed(). The device id matches the device_uuid that seed()
// stores, and savedSessionIsRefreshedOnce spells out the user and device fields again as the
// request body it expects, so a change here has to be made there too.
const char *kStoredSession = R"({"sessionId":"%1","expire":5,"user":{"username":"ann","id":"u1"},)"
                             R"("device":{"id":"dev-1","token":"tok-1","voiptoken":"","type":"macos","version":"v"}})";

// Differs from kStoredSession in the session id (s2, not s1), the expiry (77, not 5) and the
// device token, so a test can tell from one value whether the stored session or the refreshed one
// is in effect. Tests that need another reply change a copy.
Json refreshReply()
{
    return json::parse(R"({"sessionId":"s2","expire":77,"user":{"username":"ann","id":"u1"},)"
                       R"("device":{"id":"dev-x","token":"tok-2"},"ble_scans":[7,8]})");
}

} // namespace

// Each test fills the stores with seed(), sets the central double's reply, then runs a
// MyHomePageState through runStartup(). The outcome is read in three places: the Globals in
// memory, the maps and counters of the platform doubles, and the requests the central double
// received. Stores, replies and connectivity have to be set before runStartup(), as the chain
// reads them while it runs.
class TestStartup : public QObject {
    Q_OBJECT

    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    doubles::CentralDouble m_central;

    // Writes straight into the doubles' maps, past Globals::prefs, so the write counters stay at
    // 0. An empty argument leaves its key out altogether instead of storing an empty value: a
    // missing login token is a case of its own.
    void seed(const QString &login, const QString &sessionId)
    {
        m_platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        if (!login.isEmpty())
            m_platform->secrets.values.insert(QStringLiteral("login"), login);
        if (!sessionId.isEmpty())
            m_platform->secrets.values.insert(QStringLiteral("session"), QString::fromLatin1(kStoredSession).arg(sessionId));
    }

    // Runs the chain to its end, as the root page does after its first build.
    void runStartup(MyHomePageState &state)
    {
        // The spy has to exist before initState(), or a signal emitted during that call would be
        // missed.
        QSignalSpy finished(&state, &MyHomePageState::startupFinished);
        state.initState();
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QVERIFY(!state.loading);
        // The chain may end with preference writes still queued; after the flush the tests can
        // compare the doubles' maps directly.
        testenv::await(Globals::prefs->flush());
    }

private Q_SLOTS:
    // Runs before every test and every data row. The Globals, the snack bars and the central
    // double outlive a single test, so whatever one test leaves there would leak into the next.
    void init()
    {
        Globals::closePreferences();
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
        Globals::session = SessionModel::init();
        Globals::login = std::make_shared<LoginModel>();
        Globals::ble_scans = {};
        // Drops the connectivity an earlier row found, so that the offline rows start from what
        // their own platform double reports.
        Globals::connectivityState.reset();
        // The history is cleared along with the queue because
        // unreadableSecretStoreKeepsWhatItHolds compares the whole history, not just its last
        // entry.
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
        m_central.reset();
        // Starting the double also points the app at it. A test that wants the app to look
        // elsewhere calls pointAppAt() afterwards, which then wins.
        QVERIFY(m_central.start());
    }

    // The preferences are closed while the platform doubles that hold their stores still exist;
    // only then are the doubles destroyed.
    void cleanup()
    {
        m_central.stop();
        Globals::closePreferences();
        m_platform.reset();
    }

    // Follows one refresh from end to end: the request sent, the session in memory, the copy
    // written back to the secret store, and the screen shown before and after the login request.
    void savedSessionIsRefreshedOnce()
    {
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(refreshReply()));
        MyHomePageState state;
        QCOMPARE(state.build(), MyHomePageState::Screen::Landing);
        runStartup(state);

        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
        const auto request = m_central.received(QStringLiteral("AUTH_WITH_SAVED_SESSION")).first();
        QCOMPARE(request.path, QStringLiteral("/api/account"));
        const QString body = QString::fromStdString(request.json.dump());
        // Compares text, so the order of the keys is checked as well as their values. The expected
        // prefix stops right after "version":, which leaves the version itself open.
        QVERIFY2(body.startsWith(QLatin1String(R"({"action":"AUTH_WITH_SAVED_SESSION","data":{"username":"ann","sessionId":"s1",)"
                                               R"("deviceToken":"tok-1","device":{"id":"dev-1","token":"tok-1","voiptoken":"","type":"macos","version":)")),
                 qPrintable(body));
        QVERIFY(!request.json.contains("session"));

        QCOMPARE(Globals::session->sessionId, QStringLiteral("s2"));
        // The expiry is optional; one that is missing turns into 0 and fails the comparison with
        // 77.
        QCOMPARE(Globals::session->expire.value_or(0), 77);
        // Compares pointers: the refreshed session has to share the global device object, not hold
        // an equal copy of it.
        QCOMPARE(Globals::session->device, Globals::device);
        QCOMPARE(Globals::ble_scans, QList<int>({7, 8}));
        const Json saved = json::parseObject(m_platform->secrets.values.value(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("sessionId").get<std::string>(), std::string("s2"));
        QVERIFY(!m_platform->preferences.values.contains(QStringLiteral("session"))); // never in the plain store

        // A refreshed session does not log anybody in: the landing screen stays until Login is pressed.
        QCOMPARE(state.build(), MyHomePageState::Screen::Landing);
        // The spy is set up after the chain has ended, so rebuilds during start-up do not count.
        // At least one rebuild is asked for, not exactly one; what matters is that the next
        // build() gives the login screen.
        QSignalSpy rebuilt(&state, &MyHomePageState::rebuild);
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY(rebuilt.count() >= 1);
        QCOMPARE(state.build(), MyHomePageState::Screen::Login);
    }

    // A stored id that is the text "null" counts as no session to refresh: the chain makes no
    // request at all, though the session is still loaded into memory as it was stored.
    void sessionIdNullIsNotSent()
    {
        seed(QStringLiteral("login-token"), QStringLiteral("null"));
        MyHomePageState state;
        runStartup(state);
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(Globals::session->sessionId, QStringLiteral("null"));
    }

    // A server on this machine is reached without any network: a loopback address or a localhost name,
    // nothing that only looks like one.
    void loopbackServerNeedsNoNetwork_data()
    {
        // The rows vary the host, as only url.host() is tested: ports and paths play no part, QUrl
        // hands over [::1] without its brackets and LocalHost in lower case. The name localhost
        // counts only as the last label, so central.localhost passes and localhost.example.com
        // does not.
        QTest::addColumn<QString>("central");
        QTest::addColumn<bool>("loopback");
        QTest::newRow("127.0.0.1") << QStringLiteral("https://127.0.0.1:8443") << true;
        QTest::newRow("127.0.0.0/8") << QStringLiteral("https://127.20.30.40") << true;
        QTest::newRow("::1") << QStringLiteral("https://[::1]:8443/api") << true;
        QTest::newRow("localhost") << QStringLiteral("https://LocalHost:8443") << true;
        QTest::newRow("under localhost") << QStringLiteral("https://central.localhost") << true;
        QTest::newRow("a name") << QStringLiteral("https://central.example.com") << false;
        QTest::newRow("localhost as a label") << QStringLiteral("https://localhost.example.com") << false;
        QTest::newRow("another address") << QStringLiteral("https://10.0.0.1") << false;
        QTest::newRow("any address") << QStringLiteral("https://0.0.0.0") << false;
        QTest::newRow("mapped IPv4 elsewhere") << QStringLiteral("https://[::ffff:10.0.0.1]") << false;
        QTest::newRow("none") << QString() << false;
    }

    void loopbackServerNeedsNoNetwork()
    {
        QFETCH(QString, central);
        QFETCH(bool, loopback);
        using platform::ConnectivityKind;
        const QUrl url(central);
        QCOMPARE(Globals::isLoopbackHost(url.host()), loopback);
        QCOMPARE(Globals::reachability(ConnectivityKind::None, url), loopback ? ConnectivityKind::Other : ConnectivityKind::None);
        // A network that is there stays as the platform says.
        QCOMPARE(Globals::reachability(ConnectivityKind::Wifi, url), ConnectivityKind::Wifi);
        QCOMPARE(Globals::reachability(ConnectivityKind::Mobile, url), ConnectivityKind::Mobile);
    }

    // With no network the saved session waits, unless the central service is on this machine (a demo, a
    // set-up on loopback), which needs no network.
    void offlineStartSendsNothing_data()
    {
        // The loopback row is the exception to the test's name: there one request goes out and the
        // session becomes s2. In the other row the stored s1 is still loaded, just not refreshed.
        QTest::addColumn<bool>("onThisMachine");
        QTest::newRow("service elsewhere") << false;
        QTest::newRow("service on loopback") << true;
    }

    void offlineStartSendsNothing()
    {
        QFETCH(bool, onThisMachine);
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(refreshReply()));
        if (!onThisMachine)
            doubles::CentralDouble::pointAppAt(QUrl(QStringLiteral("https://central.example.com")));
        // Set before the chain runs. Globals::isOffline() then depends on the service's address as
        // well, so the same platform state gives offline in one row and online in the other.
        m_platform->connectivity.kind = platform::ConnectivityKind::None;
        MyHomePageState state;
        runStartup(state);
        QCOMPARE(Globals::isOffline(), !onThisMachine);
        QCOMPARE(m_central.count(), onThisMachine ? 1 : 0);
        QCOMPARE(Globals::session->sessionId, onThisMachine ? QStringLiteral("s2") : QStringLiteral("s1"));
    }

    // Without a login token the saved session is not used, even though it is there: s1 is neither
    // sent nor kept in memory, and the chosen host name is removed. The device id survives, so the
    // machine stays the same device.
    void withoutLoginTokenOnlyAFreshSessionIsWritten()
    {
        seed(QString(), QStringLiteral("s1"));
        m_platform->preferences.values.insert(QStringLiteral("sip_selected_hostname"), QStringLiteral("node"));
        MyHomePageState state;
        runStartup(state);
        QCOMPARE(m_central.count(), 0);
        QVERIFY(Globals::session->sessionId.isEmpty());
        // Comparing the complete key lists also catches a key that should have gone or one that
        // was added.
        QCOMPARE(m_platform->secrets.values.keys(), QStringList({QStringLiteral("session")}));
        QCOMPARE(m_platform->preferences.values.keys(), QStringList({QStringLiteral("device_uuid")}));
    }

    // The first five rows get an answer that must be rejected; the last two never get as far as an
    // answer, so their body is empty. In the "expire is not an int" and "user missing" rows the
    // reply does carry the id s2: one bad field has to reject the whole reply, not leave a
    // half-applied session.
    void failedRefreshKeepsTheStoredSession_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("untrusted");
        QTest::addColumn<bool>("refused");

        QTest::newRow("refused by the service") << 401 << QByteArray(R"({"error":"expired"})") << false << false;
        QTest::newRow("reply is not JSON") << 200 << QByteArray("<html>") << false << false;
        QTest::newRow("reply is a list") << 200 << QByteArray("[1]") << false << false;
        QTest::newRow("expire is not an int") << 200 << QByteArray(R"({"sessionId":"s2","expire":"77","user":{},"device":{}})") << false << false;
        QTest::newRow("user missing") << 200 << QByteArray(R"({"sessionId":"s2","expire":77,"device":{}})") << false << false;
        QTest::newRow("untrusted certificate") << 200 << QByteArray() << true << false;
        QTest::newRow("nothing listens") << 200 << QByteArray() << false << true;
    }

    void failedRefreshKeepsTheStoredSession()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, untrusted);
        QFETCH(bool, refused);
        // init() has already started the double with a trusted certificate, so it is stopped and
        // started again with the other one.
        if (untrusted) {
            m_central.stop();
            QVERIFY(m_central.start({.untrusted = true}));
        }
        if (refused)
            doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::raw(body, status, "application/json"));
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        MyHomePageState state;
        runStartup(state);
        // In the two connection rows no request reaches the double's handler, so there is nothing
        // to count.
        if (!untrusted && !refused)
            QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
        // Both copies are checked, this one in memory and the stored one below, since a rejected
        // reply could damage either.
        QCOMPARE(Globals::session->sessionId, QStringLiteral("s1"));
        QCOMPARE(state.build(), MyHomePageState::Screen::Landing);
        const Json saved = json::parseObject(m_platform->secrets.values.value(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("sessionId").get<std::string>(), std::string("s1"));
    }

    // The saved session is a credential: a redirect does not take it to another server. The refresh fails
    // as any refusal does, and the stored session stays.
    void savedSessionDoesNotFollowARedirect_data()
    {
        // 307 asks for the same method and body again, while 302 lets a client turn a POST into a
        // GET. Neither may be followed.
        QTest::addColumn<int>("status");
        QTest::newRow("307") << 307;
        QTest::newRow("302") << 302;
    }

    void savedSessionDoesNotFollowARedirect()
    {
        QFETCH(int, status);
        doubles::CentralDouble elsewhere;
        // The app stays pointed at m_central; the second server is reachable only through the
        // redirect.
        QVERIFY(elsewhere.start({.pointAppHere = false}));
        // The redirect target would answer with a valid refresh, so following it would show up as
        // session s2.
        elsewhere.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(refreshReply()));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"),
                     doubles::Reply::redirect(status, elsewhere.url().resolved(QUrl(QStringLiteral("/api/account")))));
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        MyHomePageState state;
        runStartup(state);
        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
        // Counts connections, not requests: even a connection that sends nothing would fail the
        // test.
        QCOMPARE(elsewhere.connectionsAccepted(), 0);
        QCOMPARE(Globals::session->sessionId, QStringLiteral("s1"));
        const Json saved = json::parseObject(m_platform->secrets.values.value(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("sessionId").get<std::string>(), std::string("s1"));
    }

    // A secret store that fails its read is not an empty one: the saved sign-in (session, joins, token) and
    // the plain keys stay as they are, the run starts signed out and says so once. Nothing of this run is
    // written to the secret store, even where its writes would work; only a logout's full clear reaches it.
    void unreadableSecretStoreKeepsWhatItHolds_data()
    {
        QTest::addColumn<bool>("writesWork");
        QTest::newRow("service fails every call") << false;
        QTest::newRow("only the read fails") << true;
    }

    void unreadableSecretStoreKeepsWhatItHolds()
    {
        QFETCH(bool, writesWork);
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        // With login and session this makes three stored secrets, the number of removals expected
        // after the logout below.
        m_platform->secrets.values.insert(QStringLiteral("sip_joins"), QStringLiteral(R"({"node":{"kiv_key":"K"}})"));
        m_platform->preferences.values.insert(QStringLiteral("sip_selected_hostname"), QStringLiteral("node"));
        // The copies are taken once everything is seeded and before the chain runs, so any later
        // difference comes from the app.
        const QMap<QString, QString> storedSecrets = m_platform->secrets.values;
        const QMap<QString, QVariant> storedPlain = m_platform->preferences.values;
        // The first row lets every call to the store fail. In the second, writes and removals
        // would succeed, so an unchanged store there shows that the app held back, not that the
        // store refused.
        m_platform->secrets.failing = !writesWork;
        m_platform->secrets.readsFail = true;
        // A good reply is ready, so a refresh sent in spite of the failed read would succeed and
        // be noticed.
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(refreshReply()));
        Logger::clear();
        // Capturing has to begin before the chain does, as the message is printed while it runs.
        testenv::ConsoleCapture console;

        MyHomePageState state;
        runStartup(state);

        QVERIFY(Globals::prefs->secretsUnreadable());
        QCOMPARE(m_central.count(), 0);
        QVERIFY(Globals::session->sessionId.isEmpty());
        QCOMPARE(state.build(), MyHomePageState::Screen::Landing);
        // One read was enough to know; the others would only have waited on the same service.
        QCOMPARE(m_platform->secrets.reads, 1);
        // The double counts calls that fail too (see the three removals at the end, the same in
        // both rows), so 0 means that nothing was even attempted.
        QCOMPARE(m_platform->secrets.writes + m_platform->secrets.removes, 0);
        QCOMPARE(m_platform->secrets.values, storedSecrets);
        QCOMPARE(m_platform->preferences.values, storedPlain);
        // The device id comes from the plain preferences and is therefore known even when the
        // secrets are not.
        QCOMPARE(Globals::device->id, QStringLiteral("dev-1"));
        // Said once: a snack bar, a console line with the reason, an error in the log.
        QCOMPARE(ui::SnackBars::history(),
                 QStringList{QStringLiteral("The keyring could not be read, so you are signed out for now. "
                                            "Your saved login is kept for the next start.")});
        QCOMPARE(console.count(QStringLiteral("could not be read")), 1);
        QVERIFY(console.anyContains(QStringLiteral("secret store double: service unavailable")));
        QCOMPARE(Logger::logs().size(), 1);
        QCOMPARE(Logger::logs().first().level, 2);

        // A sign-in of this run lives in memory only.
        testenv::await(Globals::prefs->setString(QStringLiteral("login"), QStringLiteral("token-of-this-run")));
        // Removing a key is held back just as writing one is: the stored joins must still be there
        // afterwards.
        testenv::await(Globals::prefs->remove(QStringLiteral("sip_joins")));
        testenv::await(Globals::prefs->flush());
        QCOMPARE(Globals::prefs->getString(QStringLiteral("login")), QStringLiteral("token-of-this-run"));
        QCOMPARE(m_platform->secrets.values, storedSecrets);
        QCOMPARE(m_platform->secrets.writes + m_platform->secrets.removes, 0);

        // Logging out asks for everything to go, and where the service takes it, it goes.
        testenv::await(Globals::prefs->clear());
        testenv::await(Globals::prefs->flush());
        // One attempt for each stored secret, login, session and sip_joins, in both rows; only
        // where the store accepts removals does it end up empty.
        QCOMPARE(m_platform->secrets.removes, 3);
        QCOMPARE(m_platform->secrets.values.isEmpty(), writesWork);
    }

    // An empty session id in an otherwise valid reply is accepted, unlike the broken replies
    // above: it replaces s1 in memory and in the secret store.
    void refreshWithEmptySessionIdLeavesAnEmptySession()
    {
        seed(QStringLiteral("login-token"), QStringLiteral("s1"));
        Json reply = refreshReply();
        reply["sessionId"] = "";
        reply.erase("ble_scans");
        // The reply carries no ble_scans, so the list already in memory has to stay. The value 3
        // differs from both the empty list set by init() and the 7 and 8 of refreshReply().
        Globals::ble_scans = {3};
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(reply));
        MyHomePageState state;
        runStartup(state);
        QVERIFY(Globals::session->sessionId.isEmpty());
        QCOMPARE(Globals::ble_scans, QList<int>({3}));
        const Json saved = json::parseObject(m_platform->secrets.values.value(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("sessionId").get<std::string>(), std::string(""));
    }

    // Attaches the listener directly, without running the chain. Two subscriptions would turn one
    // main_reload message into two rebuilds.
    void secondListenerAttachAddsNothing()
    {
        MyHomePageState state;
        state.attachStreamListener();
        state.attachStreamListener();
        QVERIFY(state.hasMainSubscription());
        QSignalSpy rebuilt(&state, &MyHomePageState::rebuild);
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("main_reload")));
        QTRY_COMPARE(rebuilt.count(), 1);
        // QTRY_COMPARE stops waiting as soon as the count is 1, so a second rebuild could still be
        // on its way. Waiting a little longer and counting again catches it.
        testenv::nothingMoreWithin(50);
        QCOMPARE(rebuilt.count(), 1);
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
