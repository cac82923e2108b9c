// Google sign-in and Sign in with Apple of the login screen against helper-server doubles (HTTPS on
// loopback) and the central double: every outcome and its message, the poll counts and their order with the
// waits (an injected wait, so the time-outs take no minute), what is opened and what is refused, the state
// token and how it travels, one flow per button, a screen that closes mid-flow, and no password in the log.
#include "central_double.h"
#include "sign_in_helper_double.h"
#include "account_pages_test_env.h"

#include "core/net.h"
#include "ui/busy_button.h"
#include "ui/busy_indicator.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"
#include "widgets/login/sign_in_helper.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

// Lets a Reply travel in a QVariant, which the data columns of this test need, both for single
// replies and for lists of them.
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

using Replies = QList<doubles::Reply>;

// The default state "st-1" is what the google() test later expects in the query of each poll.
Json googleStart(const QString &authUrl = QStringLiteral("https://accounts.example.com/o/auth?x=1"),
                 const QString &state = QStringLiteral("st-1"))
{
    Json j = Json::object();
    j["authUrl"] = json::s(authUrl);
    j["state"] = json::s(state);
    return j;
}

// Besides the scripted rows, script() uses this as the lasting answer of /get_token.
doubles::Reply pending() { return doubles::Reply::json({{"status", "pending"}}); }

// Without the password the reply still says "ok": the flow then stops polling, signs nobody in and
// shows no message.
doubles::Reply googleOk(bool withPassword = true)
{
    Json j = Json::object();
    j["status"] = "ok";
    j["username"] = "gina.google";
    if (withPassword)
        j["password"] = "Gg-helper-secret-9";
    return doubles::Reply::json(j);
}

// Without the email the reply counts as incomplete and polling goes on, unlike a Google reply that
// lacks its password, which ends the flow.
doubles::Reply appleToken(bool withEmail = true)
{
    Json j = Json::object();
    j["username"] = "adam.apple";
    j["password"] = "Aa-helper-secret-7";
    if (withEmail)
        j["email"] = "adam@example.org";
    return doubles::Reply::json(j);
}

} // namespace

// The servers start once and are reset before each data row, while platform, launcher record and
// host widget are renewed. Most tests drive a bare LoginPage2State, start one flow and wait for
// its busy flag to drop; they then compare the launcher record, the requests received, the event
// log and the snack bar history. Only the button test builds the whole page.
class TestOutsideSignIn : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::SignInHelperDouble m_google;
    doubles::SignInHelperDouble m_apple;
    std::unique_ptr<logintest::Platform> m_platform;
    // Registered by address, so it is emptied by assignment and never replaced by another object.
    logintest::LauncherDouble m_launcher;
    std::unique_ptr<QWidget> m_host;
    QStringList m_events; // "wait <ms>" and "poll <path>", in the order they happened

    // Replaces the state's wait with one that logs the length asked for and then sleeps a single
    // millisecond. The log entry is made before the sleep, so it marks the start of the wait. The
    // lambda writes to this object's m_events.
    void useRecordingWait(LoginPage2State &state)
    {
        state.pollWait = [this](std::chrono::milliseconds wait) -> QCoro::Task<void> {
            m_events << QStringLiteral("wait %1").arg(wait.count());
            // A real suspension, so the event loop gets its turn between polls.
            co_await QCoro::sleepFor(1ms);
        };
    }

    // The anchors demand a whole match: "wait 2000" does not count "wait 20000". The event goes
    // into the pattern unescaped, so characters special to regular expressions would act as such.
    int count(const QString &event) const { return int(m_events.filter(QRegularExpression(QLatin1Char('^') + event + QLatin1Char('$'))).size()); }

    // Queues the replies for one path in order, then sets the lasting answer. That answer is
    // "pending" for Google's /get_token and an empty 404 for Apple's /token, which the Apple flow
    // also takes as not ready yet. A flow that polls past its script therefore keeps polling until
    // its own limit, and the poll count shows it.
    static void script(doubles::SignInHelperDouble &helper, const QString &path, const Replies &replies)
    {
        for (const doubles::Reply &r : replies)
            helper.once(QString(), r, path);
        // Anything after the script is still pending.
        helper.on(QString(), path == QLatin1String("/get_token") ? pending() : doubles::Reply::empty(404), path);
    }

    // Runs a flow to its end: the button's busy flag comes back off.
    static bool runGoogle(LoginPage2State &state)
    {
        // Starting returns before the flow is over; qWaitFor runs the event loop until the flag is
        // off, or gives false after 30 seconds. A flow refused at once passes straight away.
        state.startGoogleSignIn();
        return QTest::qWaitFor([&] { return !state.googleSigningIn(); }, 30000);
    }
    static bool runApple(LoginPage2State &state)
    {
        // Same pattern as runGoogle, on Apple's own flag, as the two flows are tracked separately.
        state.startAppleSignIn();
        return QTest::qWaitFor([&] { return !state.appleSigningIn(); }, 30000);
    }

    // Waits until the sign-in that the flow handed over was answered.
    bool signedInAs(const QString &user, const QString &password)
    {
        // The flow's busy flag can be off before the sign-in is answered, so the request is
        // awaited first and the logged-in flag after it. Only then are the credentials compared.
        if (!m_central.waitForRequests(QStringLiteral("authenticate"), 1, 20000))
            return false;
        if (!QTest::qWaitFor([] { return Globals::login->loggedIn; }, 20000))
            return false;
        // The last request is read, at data.user of its body, and both name and password must
        // match.
        const Json sent = m_central.received(QStringLiteral("authenticate")).last().json["data"]["user"];
        return sent["username"] == json::s(user) && sent["password"] == json::s(password);
    }

private Q_SLOTS:
    void initTestCase()
    {
        theme::install();
        QVERIFY(m_central.start());
        QVERIFY(m_google.start());
        QVERIFY(m_apple.start());
        // Logs the path of every request a helper gets, not just the polls. A Google run therefore
        // begins with "poll /auth_url" at index 0, which is why google() counts its pairs from
        // index 1.
        auto record = [this](doubles::SignInHelperDouble *helper) {
            connect(helper, &doubles::HttpsDouble::requestReceived, this, [this, helper](int index) {
                m_events << QStringLiteral("poll ") + helper->received().at(index).path;
            });
        };
        record(&m_google);
        record(&m_apple);
    }

    void cleanupTestCase() { net::resetSslConfiguration(); }

    // Runs before every data row. The new platform and its launcher have to be in place before
    // initApp(), and the login globals are reset after it, so that nothing start-up left there
    // reaches the test.
    void init()
    {
        m_central.reset();
        m_google.reset();
        m_apple.reset();
        m_events.clear();
        // Set again each time because some tests point the helpers at bad or refusing addresses.
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_google.pointGoogleHere();
        m_apple.pointAppleHere();
        Globals::closePreferences();
        m_platform = std::make_unique<logintest::Platform>();
        // Assignment empties the record of the row before and restores the default answers, while
        // the address registered on the next line stays that of the member.
        m_launcher = logintest::LauncherDouble();
        m_platform->registry.add(static_cast<platform::UrlLauncher *>(&m_launcher));
        QVERIFY(testenv::await(Globals::initApp()));
        logintest::resetGlobals();
        // Sign-in would succeed in every test, so a flow that wrongly hands over credentials shows
        // up as a request where the count must be 0.
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        m_host = std::make_unique<QWidget>();
        ui::installRootView(m_host.get());
    }

    void cleanup()
    {
        // The widgets go first and their leftover events are drained; the preferences are then
        // flushed while the platform still exists.
        m_host.reset();
        testenv::drainEvents();
        // There may be no preferences left to flush.
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        m_platform.reset();
    }

    // ------------------------------------------------------------------------------------------- Google

    void google_data()
    {
        // An empty snack means that no message at all may appear. pollCount counts requests to
        // /get_token only, without the one to /auth_url.
        QTest::addColumn<Replies>("polls");
        QTest::addColumn<bool>("browserOpens");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("pollCount");
        QTest::addColumn<bool>("signsIn");
        // Exactly the limit of the Google flow: the thirtieth pending reply ends it with the
        // time-out message. A thirty-first poll would still get "pending" from script() and break
        // the count.
        Replies thirty;
        for (int i = 0; i < 30; ++i)
            thirty << pending();
        QTest::newRow("ok on the third poll") << Replies{pending(), pending(), googleOk()} << true << "" << 3 << true;
        QTest::newRow("expired") << Replies{pending(), doubles::Reply::json({{"status", "expired"}})} << true
                                 << "Login failed: Exception: Authentication expired" << 2 << false;
        QTest::newRow("30 polls without ok") << thirty << true << "Login failed: Exception: Login timed out" << 30 << false;
        // Ends after one poll, with neither a message nor a sign-in.
        QTest::newRow("ok without password ends silently") << Replies{googleOk(false)} << true << "" << 1 << false;
        // A number is not the text "ok" and not an error either, so one more poll follows and
        // succeeds.
        QTest::newRow("status of another type is pending") << Replies{doubles::Reply::json({{"status", 1}}), googleOk()}
                                                           << true << "" << 2 << true;
        // The body decides: "pending" under a 503 keeps the flow going. A body that cannot be
        // parsed ends it, as the 502 row below shows.
        QTest::newRow("status is read, not the HTTP status") << Replies{doubles::Reply::json({{"status", "pending"}}, 503), googleOk()}
                                                             << true << "" << 2 << true;
        // No replies are scripted since the flow must stop before its first poll.
        QTest::newRow("browser does not open") << Replies{} << false << "Login failed: Exception: Could not launch browser" << 0 << false;
        QTest::newRow("poll not JSON") << Replies{doubles::Reply::raw("<html>Bad gateway</html>", 502)} << true
                                       << "Login failed: the sign-in helper answered 502 with a reply that is not JSON" << 1 << false;
        QTest::newRow("poll a JSON list") << Replies{doubles::Reply::raw("[\"ok\"]", 200)} << true
                                          << "Login failed: the sign-in helper answered 200 with a reply that is not a JSON object" << 1 << false;
    }

    void google()
    {
        QFETCH(Replies, polls);
        QFETCH(bool, browserOpens);
        QFETCH(QString, snack);
        QFETCH(int, pollCount);
        QFETCH(bool, signsIn);
        // The start request is answered by path, apart from the scripted polls.
        m_google.on(QString(), doubles::Reply::json(googleStart()), QStringLiteral("/auth_url"));
        script(m_google, QStringLiteral("/get_token"), polls);
        m_launcher.launchSucceeds = browserOpens;
        logintest::ConsoleCapture console;
        LoginPage2State state;
        useRecordingWait(state);
        // A marker in the user field: a sign-in must replace it with the helper's user name, and
        // any other outcome must leave it alone.
        state.userController.setText(QStringLiteral("typed-before"));
        QVERIFY(runGoogle(state));

        // The address goes to the browser once and unchanged, and the web view, which the Apple
        // flow uses, stays unused.
        QCOMPARE(m_launcher.launched, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example.com/o/auth?x=1"))});
        QCOMPARE(m_launcher.inWebView.size(), 0);
        QCOMPARE(m_google.receivedAt(QStringLiteral("/get_token")).size(), pollCount);
        // Google waits before each poll, so waits and polls are equal in number. For "ok on the
        // third poll" the log is the /auth_url entry and then three wait and poll pairs, starting
        // at indexes 1, 3 and 5.
        QCOMPARE(count(QStringLiteral("wait 2000")), pollCount);
        // The first poll follows the first wait; every poll has its wait before it.
        for (int i = 0; i < pollCount; ++i)
            QCOMPARE(m_events.mid(1 + 2 * i, 2), (QStringList{QStringLiteral("wait 2000"), QStringLiteral("poll /get_token")}));
        for (const doubles::Request &r : m_google.receivedAt(QStringLiteral("/get_token"))) {
            QCOMPARE(r.method, QByteArray("GET"));
            // The whole query is compared, so an extra parameter would fail too.
            QCOMPARE(r.query, QStringLiteral("state=st-1"));
        }
        if (signsIn) {
            QVERIFY(signedInAs(QStringLiteral("gina.google"), QStringLiteral("Gg-helper-secret-9")));
            QCOMPARE(state.userController.text(), QStringLiteral("gina.google"));
        } else {
            // Leaves 50 ms for a sign-in that should not happen, since a count of 0 read at once
            // would prove little.
            testenv::nothingMoreWithin(50);
            QCOMPARE(m_central.count(), 0);
            QCOMPARE(state.userController.text(), QStringLiteral("typed-before"));
        }
        // The whole history is compared, so a second message or an unexpected one fails as well.
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
        // The helper's password never reaches the console.
        QVERIFY(console.lines.filter(QStringLiteral("helper-secret")).isEmpty());
    }

    void googleRefusesPagesThatAreNotWebPages_data()
    {
        // Plain http passes only with the literal loopback address. The name "localhost" is
        // refused, and so is an https address that carries user info.
        QTest::addColumn<QString>("authUrl");
        QTest::addColumn<bool>("opened");
        QTest::newRow("a file") << "file:///etc/passwd" << false;
        QTest::newRow("plain http elsewhere") << "http://accounts.example.com/o/auth" << false;
        QTest::newRow("a script") << "javascript:alert(1)" << false;
        QTest::newRow("a program handler") << "ssh://example.com" << false;
        QTest::newRow("a name for loopback") << "http://localhost:9/auth" << false;
        QTest::newRow("user info in the address") << "https://user:pw@accounts.example.com/" << false;
        QTest::newRow("http on loopback") << "http://127.0.0.1:9/auth" << true;
        QTest::newRow("https") << "https://accounts.example.com/o/auth" << true;
    }

    void googleRefusesPagesThatAreNotWebPages()
    {
        QFETCH(QString, authUrl);
        QFETCH(bool, opened);
        m_google.on(QString(), doubles::Reply::json(googleStart(authUrl)), QStringLiteral("/auth_url"));
        // One complete reply ends an accepted row after a single poll. In a refused row it stays
        // unused, as the flow must end before polling.
        script(m_google, QStringLiteral("/get_token"), {googleOk()});
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runGoogle(state));
        // Launches and polls go together: a refused address gives 0 and 0, an accepted one 1 and
        // 1.
        QCOMPARE(m_launcher.launched.size(), opened ? 1 : 0);
        QCOMPARE(m_google.receivedAt(QStringLiteral("/get_token")).size(), opened ? 1 : 0);
        if (!opened)
            QCOMPARE(ui::SnackBars::history(),
                     QStringList{QStringLiteral("Login failed: Exception: The sign-in page is not a secure (https) address")});
    }

    void googleStartReplies_data()
    {
        // The reply is carried as a QVariant, so the rows wrap it and the test takes it out again.
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<QString>("snack");
        auto r = [](const doubles::Reply &reply) { return QVariant::fromValue(reply); };
        QTest::newRow("no authUrl") << r(doubles::Reply::json({{"state", "s"}})) << "Login failed: the sign-in helper's reply has no \"authUrl\" text";
        // A number is not turned into text; it gets the same message as a missing field.
        QTest::newRow("authUrl a number") << r(doubles::Reply::json({{"authUrl", 5}, {"state", "s"}}))
                                          << "Login failed: the sign-in helper's reply has no \"authUrl\" text";
        QTest::newRow("no state") << r(doubles::Reply::json({{"authUrl", "https://a.example/"}}))
                                  << "Login failed: the sign-in helper's reply has no \"state\"";
        QTest::newRow("not JSON") << r(doubles::Reply::raw("oops", 500)) << "Login failed: the sign-in helper answered 500 with a reply that is not JSON";
    }

    void googleStartReplies()
    {
        QFETCH(QVariant, reply);
        QFETCH(QString, snack);
        m_google.on(QString(), reply.value<doubles::Reply>(), QStringLiteral("/auth_url"));
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runGoogle(state));
        QCOMPARE(ui::SnackBars::history(), QStringList{snack});
        // A bad start reply stops the flow before the browser opens. The single request counted
        // next is the start itself, so no poll followed.
        QCOMPARE(m_launcher.launched.size(), 0);
        QCOMPARE(m_google.count(), 1);
    }

    // A state with characters that mean something in a query arrives as one value, exactly as given.
    void googleStateTravelsEncoded()
    {
        // Each character could break the query if sent raw: "&" would begin a second parameter,
        // "#" would cut the query off, "+" may be read as a space and "%" starts an escape. The
        // last letter takes two bytes in UTF-8.
        const QString tricky = QString::fromUtf8("a b&state=evil#frag/?+%\xC3\xA9");
        m_google.on(QString(), doubles::Reply::json(googleStart(QStringLiteral("https://accounts.example.com/"), tricky)),
                    QStringLiteral("/auth_url"));
        // A reply without a password ends the flow after one poll, and no sign-in has to be
        // awaited.
        script(m_google, QStringLiteral("/get_token"), {googleOk(false)});
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runGoogle(state));
        // value(0) gives an empty request when no poll arrived, so the comparison fails and the
        // test does not crash.
        const doubles::Request poll = m_google.receivedAt(QStringLiteral("/get_token")).value(0);
        QCOMPARE(doubles::SignInHelperDouble::queryValue(poll, QStringLiteral("state")), tricky);
        // One item means that the "&" inside the value did not split it.
        QCOMPARE(QUrlQuery(poll.query).queryItems().size(), 1);
        QVERIFY(!poll.query.contains(QLatin1Char('#')));
    }

    void helperAddressMustBeSecure_data()
    {
        QTest::addColumn<QString>("address");
        // An empty address is refused with the same message as one that is not secure.
        QTest::newRow("not set") << "";
        QTest::newRow("plain http elsewhere") << "http://helper.example.com";
        QTest::newRow("a file") << "file:///tmp/helper";
    }

    void helperAddressMustBeSecure()
    {
        QFETCH(QString, address);
        // Overrides what init() set, and must come before the flows start.
        doubles::SignInHelperDouble::pointGoogleAt(address);
        doubles::SignInHelperDouble::pointAppleAt(address);
        LoginPage2State state;
        useRecordingWait(state);
        // The flows run one after the other, Google first, which fixes the order of the two
        // messages.
        QVERIFY(runGoogle(state));
        QVERIFY(runApple(state));
        // The second message may still be queued behind the first, so the history alone could miss
        // it; the pending entries are added in their order.
        QStringList shown = ui::SnackBars::history();
        for (const ui::SnackBarEntry &e : ui::SnackBars::queue().pending())
            shown << e.text;
        QCOMPARE(shown,
                 (QStringList{QStringLiteral("Login failed: Exception: Google sign-in has no secure helper server address"),
                              QStringLiteral("Sign in with Apple is not available: its helper server address is missing or not secure (https)")}));
        // Nothing was opened, neither in the browser nor in the web view, and neither helper got a
        // request.
        QCOMPARE(m_launcher.launched.size() + m_launcher.inWebView.size(), 0);
        QCOMPARE(m_google.count() + m_apple.count(), 0);
    }

    void googleHelperUnreachable()
    {
        // The address is acceptable in form but refuses connections, so the flow fails on its
        // start request and not on the address check.
        doubles::SignInHelperDouble::pointGoogleAt(doubles::CentralDouble::refusingUrl().toString());
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runGoogle(state));
        const QStringList shown = ui::SnackBars::history();
        QCOMPARE(shown.size(), 1);
        // Only the prefix and the word "refused" are required, in any letter case; the rest of the
        // text is left open.
        QVERIFY2(shown.first().startsWith(QLatin1String("Login failed: ")) && shown.first().contains(QLatin1String("refused"), Qt::CaseInsensitive),
                 qPrintable(shown.first()));
    }

    // -------------------------------------------------------------------------------------------- Apple

    void apple_data()
    {
        QTest::addColumn<Replies>("polls");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<int>("pollCount");
        QTest::addColumn<bool>("signsIn");
        // Fifteen is the Apple flow's limit, against thirty for Google. A user name and password
        // without an email never complete it.
        Replies fifteen;
        for (int i = 0; i < 15; ++i)
            fifteen << appleToken(false);
        // The empty 404 counts as not ready yet, so the second poll decides.
        QTest::newRow("complete on the second poll") << Replies{doubles::Reply::empty(404), appleToken()} << true << "" << 2 << true;
        QTest::newRow("without email stays pending") << fifteen << true << "500: Login timed out or failed." << 15 << false;
        // Only a 200 whose body is no JSON object is an error here. With status 500 an unreadable
        // body just means another poll, whereas the Google flow gives up on one whatever its
        // status.
        QTest::newRow("200 not JSON") << Replies{doubles::Reply::raw("<html>", 200)} << true << "500: Polling error" << 1 << false;
        QTest::newRow("200 a JSON list") << Replies{doubles::Reply::raw("[1]", 200)} << true << "500: Polling error" << 1 << false;
        QTest::newRow("other status not JSON is pending") << Replies{doubles::Reply::raw("busy", 500), appleToken()} << true << "" << 2 << true;
        // The flow ends without a word: no message, no poll and no web view.
        QTest::newRow("page cannot be opened") << Replies{} << false << "" << 0 << false;
    }

    void apple()
    {
        QFETCH(Replies, polls);
        QFETCH(bool, canOpen);
        QFETCH(QString, snack);
        QFETCH(int, pollCount);
        QFETCH(bool, signsIn);
        script(m_apple, QStringLiteral("/token"), polls);
        // Set through the "can launch" answer, while the Google test sets the result of the launch
        // itself.
        m_launcher.answerCanLaunch = canOpen;
        logintest::ConsoleCapture console;
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runApple(state));

        // Apple's page belongs in the web view and Google's in the browser, so the other record
        // must stay empty.
        QCOMPARE(m_launcher.inWebView.size(), canOpen ? 1 : 0);
        QCOMPARE(m_launcher.launched.size(), 0);
        const int polled = int(m_apple.receivedAt(QStringLiteral("/token")).size());
        {
            QCOMPARE(polled, pollCount);
            // Polls come first, each followed by its wait (also after the last one); a complete reply or an
            // error stops before the wait.
            const bool stoppedEarly = signsIn || !snack.startsWith(QLatin1String("500: Login timed"));
            // Two polls with a complete second reply have 1 wait between them; a time-out has 15
            // polls and 15 waits. When the page cannot be opened there are no polls, and qMax
            // keeps 0 - 1 from asking for -1 waits.
            QCOMPARE(count(QStringLiteral("wait 2000")), stoppedEarly ? qMax(0, pollCount - 1) : pollCount);
            // first() must not be called on an empty list, and a row without polls leaves the log
            // empty.
            if (pollCount > 0)
                QCOMPARE(m_events.first(), QStringLiteral("poll /token"));
        }
        if (signsIn) {
            QVERIFY(signedInAs(QStringLiteral("adam.apple"), QStringLiteral("Aa-helper-secret-7")));
        } else {
            // The same short grace as in google(), before the absence of a sign-in is believed.
            testenv::nothingMoreWithin(50);
            QCOMPARE(m_central.count(), 0);
        }
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
        QVERIFY(console.lines.filter(QStringLiteral("helper-secret")).isEmpty());
    }

    void appleHelperUnreachable()
    {
        doubles::SignInHelperDouble::pointAppleAt(doubles::CentralDouble::refusingUrl().toString());
        LoginPage2State state;
        useRecordingWait(state);
        QVERIFY(runApple(state));
        // The page opens before the first poll, so it is already showing when the connection is
        // refused. That failure ends the flow at once, with no wait and no second try.
        QCOMPARE(m_launcher.inWebView.size(), 1);
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("500: Polling error")});
        QCOMPARE(count(QStringLiteral("wait 2000")), 0);
    }

    void appleAuthorizationAddress()
    {
        // One incomplete reply and then 404s, so neither run can complete.
        script(m_apple, QStringLiteral("/token"), {appleToken(false)});
        m_launcher.answerCanLaunch = true;
        QStringList states;
        // Each run goes on to its limit of 15 polls. The first run's polls are therefore requests
        // 0 to 14 and the second's start at 15, which is where the token comparison below picks
        // them up.
        for (int run = 0; run < 2; ++run) {
            LoginPage2State state;
            useRecordingWait(state);
            state.pollWait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_return; };
            QVERIFY(runApple(state));
            // The launcher keeps the addresses of both runs, so the run number is the index.
            const QUrl page = m_launcher.inWebView.value(run);
            QCOMPARE(page.scheme(), QStringLiteral("https"));
            QCOMPARE(page.host(), QStringLiteral("appleid.apple.com"));
            QCOMPARE(page.path(), QStringLiteral("/auth/authorize"));
            // Fully encoded, so that escapes such as %20 are compared as they are sent.
            const QString query = page.query(QUrl::FullyEncoded);
            // Splitting at "&" puts the fixed parameters in parts 0 to 4 and the state in part 5.
            // The section runs to the end of the query, so anything after the state would make the
            // match fail.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^state=(\\d+)$")).match(query.section(QLatin1Char('&'), 5));
            QVERIFY2(m.hasMatch(), qPrintable(query));
            const QString token = m.captured(1);
            QCOMPARE(token.size(), signin::kStateTokenDigits);
            const QString helper = QString::fromLatin1(QUrl::toPercentEncoding(m_apple.url().toString() + QStringLiteral("/callback")));
            QCOMPARE(query.section(QLatin1Char('&'), 0, 4),
                     QStringLiteral("response_type=code&response_mode=form_post&client_id=com.lumaro.serviceid&redirect_uri=%1&scope=name%20email").arg(helper));
            // The polls ask for this very token.
            for (const doubles::Request &r : m_apple.receivedAt(QStringLiteral("/token")).mid(run * 15))
                QCOMPARE(doubles::SignInHelperDouble::queryValue(r, QStringLiteral("state")), token);
            states << token;
        }
        // A token used for both runs would fail here, though each run alone would pass.
        QVERIFY(states[0] != states[1]);
    }

    void stateTokensAreFreshDigits()
    {
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            // Generated without a state object, as 32 decimal digits; leading zeros are allowed
            // and keep the length.
            const QString t = LoginPage2State::_generateStateToken();
            QVERIFY(QRegularExpression(QStringLiteral("^\\d{32}$")).match(t).hasMatch());
            seen.insert(t);
        }
        // A set drops duplicates, so 200 entries mean 200 different tokens. With 32 random digits
        // a chance repeat is out of the question in practice.
        QCOMPARE(seen.size(), 200);
    }

    // ------------------------------------------------------------------------------ one flow per button

    void oneFlowPerButtonWithItsBusyIndicator()
    {
        m_google.on(QString(), doubles::Reply::json(googleStart()), QStringLiteral("/auth_url"));
        // Both scripts end in a complete reply, so each flow can finish once it is let go.
        script(m_google, QStringLiteral("/get_token"), {pending(), pending(), googleOk()});
        script(m_apple, QStringLiteral("/token"), {doubles::Reply::empty(404), appleToken()});
        // The host widget owns the page, so cleanup() deletes it along with the host.
        auto *page = new LoginPage2(m_host.get());
        m_host->resize(600, 900);
        m_host->show();
        LoginPage2State *state = page->state();
        // A gate shared by both flows: each wait sleeps in 5 ms steps until it opens. Google stops
        // at the wait after /auth_url and Apple at the wait after its first poll, so both are
        // surely busy during the checks.
        bool release = false;
        state->pollWait = [&release](std::chrono::milliseconds) -> QCoro::Task<void> {
            while (!release)
                co_await QCoro::sleepFor(5ms);
        };
        // The first click on each button starts its flow; the next two must change nothing.
        for (int i = 0; i < 3; ++i) {
            page->googleButton()->click();
            page->appleButton()->click();
        }
        QVERIFY(m_google.waitForRequests(QString(), 1));
        QVERIFY(m_apple.waitForRequests(QString(), 1));
        QVERIFY(page->googleBusy()->isBusy() && page->appleBusy()->isBusy());
        QVERIFY(!page->googleButton()->isEnabled() && !page->appleButton()->isEnabled());
        QVERIFY(page->googleBusy()->indicator()->isVisible());
        // The outside flows block only their own buttons, so signing in by password stays
        // possible.
        QVERIFY(page->continueButton()->isEnabled());
        // A direct call bypasses the disabled button, so this checks that the state itself refuses
        // a second flow.
        state->startGoogleSignIn();
        state->startAppleSignIn();
        release = true;
        QTRY_VERIFY_WITH_TIMEOUT(!state->googleSigningIn() && !state->appleSigningIn(), 20000);
        // Three clicks and one direct call led to one start request, and for Apple to one opened
        // page.
        QCOMPARE(m_google.receivedAt(QStringLiteral("/auth_url")).size(), 1);
        QCOMPARE(m_launcher.inWebView.size(), 1);
        QVERIFY(page->googleButton()->isEnabled() && page->appleButton()->isEnabled());
        QVERIFY(!page->googleButton()->icon().isNull());
        QVERIFY(m_central.waitForRequests(QStringLiteral("authenticate"), 1));
    }

    void closedScreenEndsTheFlow_data()
    {
        QTest::addColumn<bool>("apple");
        QTest::newRow("google") << false;
        QTest::newRow("apple") << true;
    }

    void closedScreenEndsTheFlow()
    {
        QFETCH(bool, apple);
        m_google.on(QString(), doubles::Reply::json(googleStart()), QStringLiteral("/auth_url"));
        // With an empty script only the lasting answers remain, so neither flow can finish by
        // itself before its poll limit.
        script(m_google, QStringLiteral("/get_token"), {});
        script(m_apple, QStringLiteral("/token"), {});
        // On the heap without a parent, so the test can delete it while the flow is suspended in a
        // wait.
        auto *state = new LoginPage2State;
        QPointer<LoginPage2State> guard(state);
        // Captures nothing, so a wait still running after the delete touches no object of the
        // test.
        state->pollWait = [](std::chrono::milliseconds) -> QCoro::Task<void> { co_await QCoro::sleepFor(10ms); };
        apple ? state->startAppleSignIn() : state->startGoogleSignIn();
        doubles::SignInHelperDouble &helper = apple ? m_apple : m_google;
        // Three requests prove that the flow is in its polling loop: /auth_url and two polls for
        // Google, three polls for Apple.
        QVERIFY(helper.waitForRequests(QString(), 3));
        delete state;
        testenv::nothingMoreWithin(100); // what was already on its way lands first
        // Counted only after the grace period. A flow still alive would poll again about every 10
        // ms and raise the number during the next 200 ms.
        const int after = helper.count();
        testenv::nothingMoreWithin(200);
        QCOMPARE(helper.count(), after);
        // A flow that had run on to its limit would have left a time-out message here.
        QVERIFY(ui::SnackBars::history().isEmpty());
    }
};

QTEST_MAIN(TestOutsideSignIn)
#include "tst_outside_sign_in.moc"
