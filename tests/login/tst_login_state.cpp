// The login screen's logic against the central service's double: what each reply status shows, what a
// success stores (session, default join host, scans, the token only when it changed) and posts, empty and
// padded fields, the e-mail syntax, the pages it opens (recovery, sign-up, e-mail verification), one sign-in
// in flight at a time and a reply that arrives after the screen closed.
#include "central_double.h"
#include "login_test_env.h"

#include "models/user/central_requests.h"
#include "core/net.h"
#include "ui/busy_indicator.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

// Exercises the login logic mostly without its page: tests set the texts on a LoginPage2State,
// start a sign-in and wait for its changed signal. Each registers the service's reply first and
// afterwards looks at the recorded requests, the snack bar history, the global login and session,
// and the messages on the main bus. init() opens the preferences on in-memory stores and makes a
// bare widget the root view, with labels in place of the pages the logic opens. The tests on
// overlapping and late sign-ins use the real LoginPage2 instead, since they depend on its button
// and its lifetime.
class TestLoginState : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Declared before m_host, so that the widgets are destroyed ahead of the services even when
    // cleanup() has not run.
    std::unique_ptr<logintest::Platform> m_platform;
    // Root view for the navigator and the snack bars, used here in place of the full app window.
    std::unique_ptr<QWidget> m_host;
    // Addresses for which the verification page was opened, in order; a repeated opening would
    // show as a second entry.
    QStringList m_verifyEmails;

    // Types into the fields and presses Continue; waits until the attempt has been acted on.
    bool press(LoginPage2State &state, const QString &user, const QString &password)
    {
        state.userController.setText(user);
        state.passwordController.setText(password);
        // Set up after the texts, so that it sees just the attempt. wait() needs a signal that
        // comes after it is called, so press() fits attempts that end later;
        // emptyFieldsSendNothing, where no attempt starts, calls _continue() itself.
        QSignalSpy done(&state, &LoginPage2State::changed);
        state._continue();
        return done.wait(20000);
    }

    // Null when nothing was sent. After several sign-ins it is the newest request, so tests that
    // need the number check count() as well.
    Json lastAuthenticate() const
    {
        const auto requests = m_central.received(QStringLiteral("authenticate"));
        return requests.isEmpty() ? Json() : requests.last().json;
    }

    // Before the checks that nothing more went out or changed after the last answer.
    static void settle() { testenv::nothingMoreWithin(100); }

private Q_SLOTS:
    // The theme is installed once, before the first widget is made, and the server started here is
    // shared by all tests.
    void initTestCase()
    {
        theme::install();
        QVERIFY(m_central.start());
    }

    // The process's TLS configuration is a static; drop it while the TLS backend still exists.
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        // The server is shared, while the tests expect exact request counts; they have to start
        // from zero.
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        Globals::closePreferences();
        // Has to come before initApp(), which opens the preferences on whatever services are
        // installed at that moment.
        m_platform = std::make_unique<logintest::Platform>();
        QVERIFY(testenv::await(Globals::initApp()));
        // Several tests and cleanup() flush the preferences, so a missing object is reported here
        // and not in the middle of a test.
        QVERIFY(Globals::prefs);
        // After initApp(), so that the tests begin with these fresh models and with connectivity
        // set to Wifi, whatever the start of the app put there.
        logintest::resetGlobals();
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 800);
        // The logic opens its pages through Navigator::root() and reports through the snack bars;
        // the tests need a root view for both.
        ui::installRootView(m_host.get());
        m_host->show();
        m_verifyEmails.clear();
        // The logic creates its pages through replaceable hooks. This one returns a simple label
        // and notes the address, so a test can check whom the page was opened for without the real
        // verification running.
        LoginRoutes::verifyEmailPage = [this](const QString &email) {
            m_verifyEmails << email;
            return new QLabel(QStringLiteral("verify %1").arg(email));
        };
        // These two stay empty unless a test sets them; linksWithoutTheirScreenDoNothing depends
        // on that.
        LoginRoutes::pwdResetPage = nullptr;
        LoginRoutes::signUpPage = nullptr;
    }

    // Works from the outside in: open pages, the host, the hooks, pending work, unsaved
    // preferences and at last the stores themselves.
    void cleanup()
    {
        // Some tests end with a page still open, such as the table row "401 with email"; it is
        // closed while its host still exists.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_host.reset();
        // The hooks are global, and their lambdas refer to this object or to locals of a test
        // function that has already returned. They are cleared before settle() lets events run
        // again.
        LoginRoutes::verifyEmailPage = nullptr;
        LoginRoutes::pwdResetPage = nullptr;
        LoginRoutes::signUpPage = nullptr;
        settle();
        // Writes may still be waiting; they have to reach the stores before Platform destroys
        // them.
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        m_platform.reset();
    }

    // ------------------------------------------------------------------------------ reply statuses

    void replyStatusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        // An empty text means that no snack bar may appear, and an empty "verify" list that no
        // verification page may open.
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("verify");
        // A reply with no body at all, unlike the "{}" of other rows, which is valid JSON without
        // any keys.
        const QByteArray none;
        QTest::newRow("200") << 200 << json::dump(logintest::successBody()) << QString() << true << QStringList();
        QTest::newRow("401 with email") << 401 << QByteArray(R"({"email":"carol@example.org"})") << QString() << false
                                        << QStringList{QStringLiteral("carol@example.org")};
        // Without an address there is nothing to verify, and the attempt ends without a page and
        // without a message.
        QTest::newRow("401 without email") << 401 << QByteArray("{}") << QString() << false << QStringList();
        QTest::newRow("402") << 402 << QByteArray("{}") << "Account is Inactive! Please contact customer service." << false
                             << QStringList();
        // The reply's own message must lose against the fixed text for this status; the row for
        // 500 shows the opposite case.
        QTest::newRow("501") << 501 << QByteArray(R"({"message":"ignored"})") << "Invalid username or password." << false
                             << QStringList();
        QTest::newRow("504") << 504 << QByteArray("{}") << "No internet!" << false << QStringList();
        QTest::newRow("other status with a message") << 500 << QByteArray(R"({"message":"Maintenance until noon"})")
                                                     << "Maintenance until noon" << false << QStringList();
        QTest::newRow("other status without a message") << 403 << QByteArray("{}") << "Login failed!, Please try again." << false
                                                        << QStringList();
        QTest::newRow("other status, empty body") << 418 << none << "Login failed!, Please try again." << false << QStringList();
        // Status 200 alone is not a success. This row fails at parsing, while the next one parses
        // but is a list where an object is needed.
        QTest::newRow("200 that is not JSON") << 200 << QByteArray("<html>gateway</html>") << "Login failed!, Please try again."
                                              << false << QStringList();
        QTest::newRow("200 that is a JSON list") << 200 << QByteArray("[1,2]") << "Login failed!, Please try again." << false
                                                 << QStringList();
    }

    // One pass for all rows: send the reply, press once, then check every place an outcome can
    // show. The places that should stay untouched are checked too, so a row also fails on a side
    // effect.
    void replyStatusTable()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, snack);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, verify);
        // Sent raw, because some rows are not JSON; the content type claims JSON all the same, so
        // the logic has to find out from the body.
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::raw(body, status, "application/json"));
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        LoginPage2State state;

        QVERIFY(press(state, QStringLiteral("carol"), QStringLiteral("Pa55-word")));
        // Gives a second snack bar, a repeated request or a late bus message time to appear before
        // the exact counts below.
        settle();

        const Json sent = lastAuthenticate();
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
        // Compared as text, so the order of the keys counts too. The typed name is sent twice, as
        // username and as email.
        QCOMPARE(sent["data"]["user"].dump(), std::string(R"({"username":"carol","password":"Pa55-word","email":"carol"})"));
        // The history holds what was shown earlier as well, so this demands exactly one message,
        // or none, and not merely the right one at the end.
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
        QCOMPARE(main.count(QStringLiteral("main_loggedin")), signedIn ? 1 : 0);
        QCOMPARE(Globals::login->loggedIn, signedIn);
        QCOMPARE(Globals::session->sessionId, signedIn ? QStringLiteral("sess-1") : QString());
        QCOMPARE(m_verifyEmails, verify);
        // The fields keep what was typed, whatever the outcome.
        QCOMPARE(state.userController.text(), QStringLiteral("carol"));
        QCOMPARE(state.passwordController.text(), QStringLiteral("Pa55-word"));
        // Of the table's rows this leaves 500, 403 and 418, where the shown text is either the
        // reply's message or the general one; failureMessage must hold the same text.
        if (status != 200 && status != 401 && status != 402 && status != 501 && status != 504)
            QCOMPARE(state.failureMessage, snack);
    }

    void droppedConnectionAndOfflineShowLoginFailed_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("connection dropped") << false;
        QTest::newRow("no connectivity") << true;
    }

    // Neither case yields a reply with a status, and both end in the general failure text. press()
    // returning true shows that changed is emitted even when no answer came.
    void droppedConnectionAndOfflineShowLoginFailed()
    {
        QFETCH(bool, offline);
        // Offline no reply is registered, since no request may reach the server.
        if (offline)
            Globals::connectivityState = platform::ConnectivityKind::None;
        else
            m_central.on(QStringLiteral("authenticate"), doubles::Reply::dropConnection());
        LoginPage2State state;
        QVERIFY(press(state, QStringLiteral("carol"), QStringLiteral("pw")));
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Login failed!, Please try again.")});
        // The network layer may retry a dropped connection; offline nothing is sent at all.
        if (offline)
            QCOMPARE(m_central.count(), 0);
        else
            QVERIFY(m_central.count(QStringLiteral("authenticate")) >= 1);
        QVERIFY(!Globals::login->loggedIn);
    }

    // --------------------------------------------------------------------------------- the fields

    void emptyFieldsSendNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::newRow("no user") << "" << "secret";
        QTest::newRow("no password") << "carol" << "";
        // Blank texts count as empty because they are trimmed first: "   " becomes "" and is
        // refused just like the row without a user.
        QTest::newRow("blank user") << "   " << "secret";
        QTest::newRow("blank password") << "carol" << " \t ";
        QTest::newRow("both blank") << "  " << "  ";
    }

    // The check happens before anything is sent, so the message is there as soon as _continue()
    // returns and no signal is awaited.
    void emptyFieldsSendNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        LoginPage2State state;
        state.userController.setText(user);
        state.passwordController.setText(password);
        state._continue();
        // This text has no full stop, unlike the one shown for status 501; the difference tells
        // the local refusal from one by the service.
        QCOMPARE(ui::SnackBars::current(), QStringLiteral("Invalid username or password"));
        // That nothing was sent can be shown only by waiting a while and then counting.
        settle();
        QCOMPARE(m_central.count(), 0);
        // Trimmed back into the fields all the same.
        QCOMPARE(state.userController.text(), user.trimmed());
        QCOMPARE(state.passwordController.text(), password.trimmed());
    }

    void paddedNameIsTrimmedAndSentAsNameAndEmail()
    {
        // A refusal, so the login model still holds what was sent (a success drops the password).
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(Json::object(), 501));
        LoginPage2State state;
        // Spaces and a tab around the name, spaces around the password: both must be gone from the
        // fields, the request and the login model alike.
        QVERIFY(press(state, QStringLiteral("  carol \t"), QStringLiteral(" pw ")));
        QCOMPARE(state.userController.text(), QStringLiteral("carol"));
        QCOMPARE(state.passwordController.text(), QStringLiteral("pw"));
        const Json user = lastAuthenticate()["data"]["user"];
        QCOMPARE(user["username"].get<std::string>(), std::string("carol"));
        // The email key carries the name even when it is no address.
        QCOMPARE(user["email"].get<std::string>(), std::string("carol"));
        QCOMPARE(user["password"].get<std::string>(), std::string("pw"));
        // A name that is not an address is kept in the model;
        // emailLoginKeepsNoUserNameAndRecoveryRestoresTheFields shows the other case.
        QCOMPARE(Globals::login->username, QStringLiteral("carol"));
        QCOMPARE(Globals::login->password, QStringLiteral("pw"));
    }

    // The rows go in pairs around the limits of the syntax: what is allowed inside a label but not
    // at its edge, the greatest length and the first one beyond it.
    void isValidEmail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("plain") << "carol@example.org" << true;
        QTest::newRow("dotted local part, subdomain") << "carol.ex@mail.example.org" << true;
        QTest::newRow("symbols in the local part") << "c+tag!#$%&'*/=?^_`{|}~-@example.org" << true;
        // A domain needs no dot, so names of hosts on a local network are accepted.
        QTest::newRow("single label domain") << "carol@localhost" << true;
        QTest::newRow("hyphen inside a label") << "carol@my-host.example" << true;
        // A domain label may have up to 63 characters. This row is just inside that limit, the
        // next one with 64 just outside.
        QTest::newRow("63-character label") << QStringLiteral("a@%1.org").arg(QString(63, QLatin1Char('x'))) << true;
        QTest::newRow("64-character label") << QStringLiteral("a@%1.org").arg(QString(64, QLatin1Char('x'))) << false;
        QTest::newRow("label starts with a hyphen") << "carol@-example.org" << false;
        QTest::newRow("label ends with a hyphen") << "carol@example-.org" << false;
        QTest::newRow("empty label") << "carol@example..org" << false;
        QTest::newRow("trailing dot") << "carol@example.org." << false;
        QTest::newRow("no at sign") << "carol" << false;
        QTest::newRow("two at signs") << "carol@x@example.org" << false;
        QTest::newRow("empty local part") << "@example.org" << false;
        QTest::newRow("space") << "carol @example.org" << false;
        // The two escaped bytes are the UTF-8 form of "ü". A letter outside ASCII is refused in
        // the local part.
        QTest::newRow("non-ASCII") << QString::fromUtf8("j\xC3\xBCrgen@example.org") << false;
        // The whole text has to match. A pattern that was content with the first line would accept
        // this one.
        QTest::newRow("text after a newline") << "carol@example.org\nx" << false;
        QTest::newRow("empty") << "" << false;
    }

    void isValidEmail()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QCOMPARE(LoginPage2State::isValidEmail(text), valid);
    }

    // Follows the texts from the fields to the model and back: the refused login leaves an empty
    // user name and "old-pw" in the model, the recovery changes the password, and closing it
    // copies both into the fields.
    void emailLoginKeepsNoUserNameAndRecoveryRestoresTheFields()
    {
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json({{"message", "nope"}}, 500));
        QPointer<QWidget> recovery;
        // The hook keeps a guarded pointer to the page it made, so the test can see that it was
        // opened and close exactly that one.
        LoginRoutes::pwdResetPage = [&recovery] { return recovery = new QLabel(QStringLiteral("recovery")); };
        LoginPage2State state;
        QVERIFY(press(state, QStringLiteral("carol@example.org"), QStringLiteral("old-pw")));
        // The text typed is a valid address, so it is not taken as a user name; "carol" in the
        // test above was.
        QCOMPARE(Globals::login->username, QString());
        QCOMPARE(Globals::login->password, QStringLiteral("old-pw"));

        // The call returns with the page already open, while the task it gives back goes on until
        // the page is closed.
        auto reset = state.openPwdReset();
        QVERIFY(recovery);
        // Recovery sets the model's password; closing it by whatever way brings the model's texts back.
        Globals::login->password = QStringLiteral("new-pw");
        ui::Navigator::popFrom(recovery);
        QVERIFY(testenv::await(std::move(reset)));
        // The model has no user name, so the address typed earlier is gone from the field after
        // the recovery.
        QCOMPARE(state.userController.text(), QString());
        QCOMPARE(state.passwordController.text(), QStringLiteral("new-pw"));
    }

    // ------------------------------------------------------------------------------ success steps

    void successStoresTheSessionJoinHostAndScans()
    {
        // An id other than the usual "sess-1", so that a match below cannot come from a default.
        Json body = logintest::successBody(QStringLiteral("sess-77"));
        body["defaultjoinhostname"] = "pbx.example.org";
        // Chosen for the console check below, which expects them in hexadecimal: 10 as 0xa and 255
        // as 0xff.
        body["ble_scans"] = Json::array({10, 255});
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(body));
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        logintest::ConsoleCapture console;
        LoginPage2State state;
        // A password unlikely to occur in any other output, so that finding it in the console
        // could mean only that it was printed.
        QVERIFY(press(state, QStringLiteral("carol"), QStringLiteral("Zq9-unique-secret")));

        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-77"));
        QCOMPARE(Globals::session->expire.value_or(0), 1893456000);
        QCOMPARE(Globals::session->user.username, QStringLiteral("carol"));
        // The session must take the device named in the reply, and not the one the app holds for
        // itself.
        QCOMPARE(Globals::session->device->id, QStringLiteral("dev-from-server"));
        QCOMPARE(Globals::defaultJoinHostname.value_or(QString()), QStringLiteral("pbx.example.org"));
        QCOMPARE(Globals::ble_scans, (QList<int>{10, 255}));
        // Exactly one line may list the scans, so printing them twice would fail as well.
        QVERIFY(console.lines.filter(QStringLiteral("0xa, 0xff")).size() == 1);
        // Nothing of the password reaches the console.
        QVERIFY(console.lines.filter(QStringLiteral("Zq9-unique-secret")).isEmpty());
        QVERIFY(Globals::login->loggedIn);
        // Signed in, the process no longer holds the password.
        QCOMPARE(Globals::login->password, QString());
        // Waited for, since the message may be delivered after changed has ended press().
        QTRY_COMPARE(main.count(QStringLiteral("main_loggedin")), 1);
        // The session is saved ("session" lives in the secret store).
        QVERIFY(testenv::await(Globals::prefs->flush()));
        // Read from the store after the flush and not from the globals, which shows that the
        // session was really written.
        QVERIFY(m_platform->secrets.values.value(QStringLiteral("session")).contains(QStringLiteral("sess-77")));
    }

    void malformedSuccessChangesNothing_data()
    {
        // The text selects the damage done to an otherwise good reply. "mixed scans" has no
        // comparison of its own and ends in the last branch.
        QTest::addColumn<QString>("change");
        QTest::newRow("expire missing") << "drop expire";
        QTest::newRow("expire null") << "null expire";
        // The digits would convert to the usual number, yet a text must be refused and not
        // converted.
        QTest::newRow("expire a text") << "text expire";
        QTest::newRow("user missing") << "drop user";
        QTest::newRow("user not a map") << "text user";
        QTest::newRow("device missing") << "drop device";
        QTest::newRow("ble_scans not a list") << "text scans";
        // One wrong element spoils the whole list; the valid 10 before it must not be stored
        // either.
        QTest::newRow("ble_scans holding a text") << "mixed scans";
    }

    // A success is applied completely or not at all. The reply has a new session id, a join host
    // and a token besides the damaged part, and each must be missing from the globals afterwards,
    // even though the status is 200.
    void malformedSuccessChangesNothing()
    {
        QFETCH(QString, change);
        Json body = logintest::successBody(QStringLiteral("sess-new"));
        body["defaultjoinhostname"] = "pbx.example.org";
        // Differs from the "token-old" set below, so that a token stored before the damage was
        // noticed would be visible.
        body["logintoken"] = "token-new";
        if (change == QLatin1String("drop expire"))
            body.erase("expire");
        else if (change == QLatin1String("null expire"))
            body["expire"] = nullptr;
        else if (change == QLatin1String("text expire"))
            body["expire"] = "1893456000";
        else if (change == QLatin1String("drop user"))
            body.erase("user");
        else if (change == QLatin1String("text user"))
            body["user"] = "carol";
        else if (change == QLatin1String("drop device"))
            body.erase("device");
        else if (change == QLatin1String("text scans"))
            body["ble_scans"] = "10,255";
        else
            body["ble_scans"] = Json::array({10, "x"});
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(body));

        // A recognisable session from before. The check later compares the pointers, so even an
        // equal copy in its place would fail.
        auto previous = std::make_shared<SessionModel>(QStringLiteral("sess-old"), 1, UserModel::empty(), Globals::device);
        Globals::session = previous;
        Globals::login->logintoken = QStringLiteral("token-old");
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        LoginPage2State state;
        QVERIFY(press(state, QStringLiteral("carol"), QStringLiteral("pw")));
        settle();

        QCOMPARE(Globals::session, previous);
        QVERIFY(!Globals::login->loggedIn);
        QCOMPARE(Globals::login->logintoken, QStringLiteral("token-old"));
        QVERIFY(!Globals::defaultJoinHostname);
        QCOMPARE(main.count(QStringLiteral("main_loggedin")), 0);
        // No message is shown for this case, in contrast to a 200 whose body is not a JSON object;
        // press() still sees changed.
        QVERIFY(ui::SnackBars::history().isEmpty());
        // A write that is merely queued would escape the count on the next line, so the queue is
        // emptied first.
        QVERIFY(testenv::await(Globals::prefs->flush()));
        QCOMPARE(m_platform->secrets.writesByKey.value(QStringLiteral("login")), 0);
    }

    // The expected number of writes runs 1, 1, 1, 2 over four sign-ins: a first token, the same
    // one, none, and another one.
    void tokenIsWrittenOnlyWhenItChanged()
    {
        LoginPage2State state;
        // Signs in once and waits for the preferences to be saved. Gives false when the attempt
        // did not end or the saving failed. Each reply is registered for one request, so a round
        // cannot be served by an earlier token.
        auto signInWith = [&](std::optional<QString> token) {
            Json body = logintest::successBody();
            // For nullopt the key is left out of the reply and not sent as null.
            if (token)
                body["logintoken"] = json::s(*token);
            m_central.once(QStringLiteral("authenticate"), doubles::Reply::json(body));
            if (!press(state, QStringLiteral("carol"), QStringLiteral("pw")))
                return false;
            return testenv::await(Globals::prefs->flush());
        };
        // Counts calls to the store. The stored value alone would not show that the same token had
        // been written again.
        auto writes = [&] { return m_platform->secrets.writesByKey.value(QStringLiteral("login")); };

        QVERIFY(signInWith(QStringLiteral("T1")));
        QCOMPARE(writes(), 1);
        QCOMPARE(m_platform->secrets.values.value(QStringLiteral("login")), QStringLiteral("T1"));
        QCOMPARE(Globals::login->logintoken, QStringLiteral("T1"));

        QVERIFY(signInWith(QStringLiteral("T1")));
        QCOMPARE(writes(), 1);
        // A reply without a token is no order to delete it: nothing is written and T1 stays in the
        // model.
        QVERIFY(signInWith(std::nullopt));
        QCOMPARE(writes(), 1);
        QCOMPARE(Globals::login->logintoken, QStringLiteral("T1"));

        QVERIFY(signInWith(QStringLiteral("T2")));
        QCOMPARE(writes(), 2);
        QCOMPARE(m_platform->secrets.values.value(QStringLiteral("login")), QStringLiteral("T2"));
        // Every success posts again.
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 4);
    }

    // ------------------------------------------------------------------------------ pages it opens

    void verifiedCodeSignsInWithoutPressingContinue_data()
    {
        QTest::addColumn<bool>("verified");
        QTest::newRow("code verified") << true;
        QTest::newRow("verification closed") << false;
    }

    // Both rows begin with the same refused attempt and part when the verification page closes.
    // The result it is closed with decides whether a second sign-in starts.
    void verifiedCodeSignsInWithoutPressingContinue()
    {
        QFETCH(bool, verified);
        // Used up by the first attempt. Should a second one follow, it gets the success registered
        // on the next line.
        m_central.once(QStringLiteral("authenticate"), doubles::Reply::json({{"email", "carol@example.org"}}, 401));
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        LoginPage2State state;
        QVERIFY(press(state, QStringLiteral("carol"), QStringLiteral("pw")));
        QTRY_COMPARE(ui::Navigator::root()->depth(), 1);
        QCOMPARE(m_verifyEmails, QStringList{QStringLiteral("carol@example.org")});

        // press() has already consumed the signal of the refused attempt, so a new spy waits for
        // that of the second one. It exists before the page is closed, which is what starts the
        // attempt.
        QSignalSpy done(&state, &LoginPage2State::changed);
        // The result "reload" stands for an accepted code; closing without a result must leave the
        // user signed out.
        if (verified)
            ui::Navigator::root()->pop(QStringLiteral("reload"));
        else
            ui::Navigator::root()->pop();
        if (verified) {
            QVERIFY(done.wait(20000));
            QCOMPARE(m_central.count(QStringLiteral("authenticate")), 2);
            QVERIFY(Globals::login->loggedIn);
            QTRY_COMPARE(main.count(QStringLiteral("main_loggedin")), 1);
        } else {
            // No signal is expected in this case, so a fixed wait takes the place of the spy.
            settle();
            QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
            QVERIFY(!Globals::login->loggedIn);
        }
    }

    void signUpResultFillsTheFieldsAndSignsIn_data()
    {
        // Without a result the sign-up page was simply closed; the fields must keep their texts
        // and nothing may be sent.
        QTest::addColumn<bool>("withResult");
        QTest::newRow("signed up") << true;
        QTest::newRow("closed without a result") << false;
    }

    // The page closes with a map holding "username" and "password". The test never calls
    // _continue(), so a request at the server comes from openSignUp() itself.
    void signUpResultFillsTheFieldsAndSignsIn()
    {
        QFETCH(bool, withResult);
        QPointer<QWidget> signUp;
        LoginRoutes::signUpPage = [&signUp] { return signUp = new QLabel(QStringLiteral("sign up")); };
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        LoginPage2State state;
        // Makes an unwanted change visible in the row without a result; in the other row it must
        // be replaced by "dave".
        state.userController.setText(QStringLiteral("before"));
        auto opened = state.openSignUp();
        QVERIFY(signUp);
        if (withResult)
            ui::Navigator::popFrom(signUp, QVariantMap{{QStringLiteral("username"), QStringLiteral("dave")},
                                                      {QStringLiteral("password"), QStringLiteral(" pw2 ")}});
        else
            ui::Navigator::popFrom(signUp);
        // The task ends after the closing has been dealt with, including the sign-in it may start.
        QVERIFY(testenv::await(std::move(opened)));
        settle();
        if (!withResult) {
            QCOMPARE(state.userController.text(), QStringLiteral("before"));
            QCOMPARE(m_central.count(), 0);
            return;
        }
        // Not trimmed: the sign-up's texts go as they are.
        QCOMPARE(state.userController.text(), QStringLiteral("dave"));
        QCOMPARE(state.passwordController.text(), QStringLiteral(" pw2 "));
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
        // The spaces arrive at the service too, so this way in skips the trimming that Continue
        // does.
        QCOMPARE(lastAuthenticate()["data"]["user"]["password"].get<std::string>(), std::string(" pw2 "));
        QVERIFY(Globals::login->loggedIn);
    }

    // init() left both hooks empty. Each call must still give a task that finishes, or a caller
    // awaiting it would hang.
    void linksWithoutTheirScreenDoNothing()
    {
        LoginPage2State state;
        auto reset = state.openPwdReset();
        auto signUp = state.openSignUp();
        QVERIFY(testenv::await(std::move(reset)));
        QVERIFY(testenv::await(std::move(signUp)));
        QCOMPARE(ui::Navigator::root()->depth(), 0);
        QVERIFY(ui::SnackBars::history().isEmpty());
        QCOMPARE(m_central.count(), 0);
    }

    // ------------------------------------------------------------------------ one sign-in in flight

    // Each sign-in makes a session on the server, so Continue sends one at a time: while it runs the button is
    // off and turns its busy indicator, and more clicks, Continue from the keyboard or an outside sign-in
    // (both end in _continue) send nothing. It ends with the answer or the time limit; then Continue works.
    void oneSignInAtATime_data()
    {
        QTest::addColumn<bool>("answered");
        QTest::newRow("answered after 3 s") << true;
        QTest::newRow("no answer within the time limit") << false;
    }

    // Tries to start a second sign-in in three ways while the first one runs: repeated clicks, a
    // direct _continue() and a direct _authenticate(). The server must have seen a single request
    // at the end of it.
    void oneSignInAtATime()
    {
        QFETCH(bool, answered);
        m_central.on(QStringLiteral("authenticate"),
                     answered ? doubles::Reply::json(logintest::successBody()).after(3s) : doubles::Reply::never());
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        // Owned by the host, so cleanup() removes it together with the host.
        auto *page = new LoginPage2(m_host.get());
        // Shortened so that the test need not wait for the regular limit. The answered row keeps
        // the regular one, which has to be longer than the 3 seconds of its delayed reply.
        if (!answered)
            page->state()->signInTimeLimit = 500ms;
        page->show();
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("pw"));
        QVERIFY(page->continueButton()->isEnabled());
        QVERIFY(!page->continueBusy()->isVisible());
        QSignalSpy done(page->state(), &LoginPage2State::changed);

        for (int i = 0; i < 3; ++i)
            QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        // From here on the request is known to be with the server and unanswered, so the following
        // checks look at a sign-in in progress.
        QVERIFY(m_central.waitForRequests(QStringLiteral("authenticate"), 1));
        QVERIFY(page->state()->signingIn());
        QVERIFY(!page->continueButton()->isEnabled());
        QVERIFY(page->continueBusy()->isVisible());
        QVERIFY(page->continueBusy()->isSpinning());
        // Goes past the disabled button, so the logic has to refuse by itself.
        page->state()->_continue();
        // Has to finish while the first sign-in still runs. If it waited for that one, changed
        // would already have been emitted and the wait below would miss it.
        QVERIFY(testenv::await(page->state()->_authenticate()));

        QVERIFY(done.wait(20000));
        // The refused starts must not emit changed of their own; one signal belongs to one real
        // attempt.
        QCOMPARE(done.count(), 1);
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
        QVERIFY(!page->state()->signingIn());
        QVERIFY(page->continueButton()->isEnabled());
        QVERIFY(!page->continueBusy()->isVisible());
        if (answered) {
            QVERIFY(Globals::login->loggedIn);
            QTRY_COMPARE(main.count(QStringLiteral("main_loggedin")), 1);
            QVERIFY(ui::SnackBars::history().isEmpty());
            return;
        }
        // Running into the limit shows the same text as a dropped connection.
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Login failed!, Please try again.")});
        QVERIFY(!Globals::login->loggedIn);
        // After the time limit the next Continue goes out again.
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        // The spy has already counted one signal; wait() needs a further one, which belongs to the
        // new attempt.
        QVERIFY(done.wait(20000));
        // The request that was never answered is counted as well, so two means one new one.
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 2);
        QVERIFY(Globals::login->loggedIn);
    }

    // ------------------------------------------------------------------------ late replies touch nothing

    void replyAfterTheScreenClosedTouchesNothing()
    {
        // The page's request is answered after 300 ms and the one the test sends later after 900
        // ms. Even if both left at the same moment, the first reply would arrive about 600 ms
        // before the second.
        m_central.once(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()).after(300ms));
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json({{"message", "second"}}, 500).after(900ms));
        logintest::BusRecorder main(*Globals::app().mainStreamController);
        auto *page = new LoginPage2(m_host.get());
        page->show();
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("pw"));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        // The request has to be on its way before the page is deleted; otherwise there would be no
        // late reply to test.
        QVERIFY(m_central.waitForRequests(QStringLiteral("authenticate"), 1));
        // Destroys the page and its state while the sign-in is waiting; the reply then comes back
        // to a screen that no longer exists.
        delete page;
        // A later request that is answered after the first one: once it is back, the first reply has landed.
        const auto later = testenv::await(authenticate(QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("x")));
        QVERIFY(later.has_value());
        // Status 500 identifies the second reply and so confirms that the successful one had gone
        // to the deleted page.
        QCOMPARE((*later)["statusCode"].get<int>(), 500);
        settle();
        // The late reply was a full success, so a login, a session id or a bus message here would
        // mean that it had still been applied.
        QVERIFY(!Globals::login->loggedIn);
        QVERIFY(Globals::session->sessionId.isEmpty());
        QCOMPARE(main.count(QStringLiteral("main_loggedin")), 0);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }
};

// Supplies main() with the Qt application that the widgets need. The moc output included below has
// to follow the class it describes.
QTEST_MAIN(TestLoginState)
#include "tst_login_state.moc"
