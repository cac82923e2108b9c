// The login screen inside the running root view (offscreen): the landing screen's "show_login" brings it up
// with the controls in their order, a refused login shows its snack bar inside the window, and a successful
// login against the central double replaces it by the hub, whether typed, from Google sign-in, from a
// sign-up or after an e-mail verification; password recovery refills the fields.
#include "central_double.h"
#include "account_pages_test_env.h"
#include "sign_in_helper_double.h"

#include "bootstrap/root_page.h"
#include "core/net.h"
#include "ui/toolkit.h"
#include "ui/form_field.h"
#include "ui/stepper.h"
#include "widgets/account/pwd_reset_page.h"
#include "widgets/account/sign_up_page.h"
#include "widgets/account/verify_email_page.h"
#include "widgets/login/login_page2.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

// Runs the whole root view in a window and drives it with typed keys and mouse clicks, while a
// local double plays the central service. init() builds the surroundings in order: service
// address, in-memory platform, fresh globals, then the app, which must reach its landing screen. A
// test registers its replies, brings up the login page through showLogin() and waits for a visible
// result: another root screen, a change in the navigator's depth or a snack bar. It then compares
// the requests the double recorded with what was typed. cleanup() takes the app down before the
// services it uses.
class TestLoginRoot : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Declared before m_app, so that the app goes first even when the members are destroyed
    // without cleanup(): Platform installs a pointer to its own registry, which has to outlive the
    // app.
    std::unique_ptr<logintest::Platform> m_platform;
    std::unique_ptr<MyApp> m_app;

    // Looked up at each call, because the tests watch the root view change screens; a pointer kept
    // from before would go on naming the earlier screen.
    QWidget *screen() const { return m_app->homePage()->currentScreen(); }

    // Gives null when the login page has not come up within 10 seconds. QVERIFY returns without a
    // value and so does not fit in here; callers check the pointer instead.
    LoginPage2 *showLogin()
    {
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        (void)QTest::qWaitFor([this] { return qobject_cast<LoginPage2 *>(screen()) != nullptr; }, 10000);
        // The result of the wait was dropped, so this second cast decides what the caller gets.
        return qobject_cast<LoginPage2 *>(screen());
    }

    // Searches the whole subtree by object name and type together; a control of the right name but
    // another class also gives null.
    template<typename T>
    T *child(QWidget *in, const char *name) const
    {
        return in->findChild<T *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    // One server serves all tests of the class; init() resets it between them instead of starting
    // it anew.
    void initTestCase() { QVERIFY(m_central.start()); }

    // The process's TLS configuration is a static; drop it while the TLS backend still exists.
    void cleanupTestCase() { net::resetSslConfiguration(); }

    // If a check in here fails, QtTest skips the test function, so a test can rely on the app
    // standing at its landing screen.
    void init()
    {
        // Tests count requests from zero, as recoveryRefillsTheLoginFields does with its total of
        // 3, so nothing may remain from the test before.
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        // Closed before the stores are exchanged, so that the app opens its preferences on the
        // stores of the new Platform.
        Globals::closePreferences();
        m_platform = std::make_unique<logintest::Platform>();
        // The globals outlive a test. Without this the app would be built on the login and session
        // a previous test left behind.
        logintest::resetGlobals();
        m_app = std::make_unique<MyApp>();
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        // Startup goes on after the window is shown; posting "show_login" or looking at the screen
        // has to wait for its end.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), 20000);
        QCOMPARE(screen()->objectName(), QStringLiteral("AskForLoginHotelBookingTemplate1"));
    }

    void cleanup()
    {
        // The order matters: the app goes while its services are still installed, pending events
        // run next, and the platform leaves last, closing the preferences and putting the previous
        // registry back.
        m_app.reset();
        testenv::drainEvents();
        m_platform.reset();
    }

    // Collects the controls first, then checks texts, icons and geometry. Positions are mapped to
    // the page, so that controls with different parents can be compared.
    void loginScreenShowsItsControlsInOrder()
    {
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        auto *title = child<QLabel>(page, "loginTitle");
        auto *user = page->userField();
        auto *password = page->passwordField();
        auto *forgot = child<QPushButton>(page, "forgotPasswordLink");
        auto *cont = page->continueButton();
        auto *divider = child<ui::LabeledDivider>(page, "orDivider");
        auto *apple = child<QPushButton>(page, "appleButton");
        auto *google = child<QPushButton>(page, "googleButton");
        auto *reg = child<QPushButton>(page, "registerLink");
        // child() gives null for a name or type that is not there, so the controls it looked up
        // are checked before their first use.
        QVERIFY(title && forgot && divider && apple && google && reg);

        QCOMPARE(title->text(), QStringLiteral("Login"));
        QCOMPARE(user->placeholderText(), QStringLiteral("Username or Email"));
        QCOMPARE(password->placeholderText(), QStringLiteral("Password"));
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QCOMPARE(forgot->text(), QStringLiteral("Forgot Password?"));
        QCOMPARE(cont->text(), QStringLiteral("Continue"));
        QCOMPARE(divider->label()->text(), QStringLiteral("OR"));
        QCOMPARE(apple->text(), QStringLiteral("Login with Apple"));
        QCOMPARE(google->text(), QStringLiteral("Login with Google"));
        QCOMPARE(reg->text(), QStringLiteral("Register"));
        // Fields carry their icons, the sign-in buttons their logos.
        QCOMPARE(user->actions().size(), 1);
        QCOMPARE(password->actions().size(), 1);
        QVERIFY(!user->actions().first()->icon().isNull());
        QVERIFY(!apple->icon().isNull());
        QVERIFY(!google->icon().isNull());
        // Nothing is prefilled.
        QVERIFY(user->text().isEmpty());
        QVERIFY(password->text().isEmpty());

        // Top to bottom in this order, the splash first (once the column is laid out).
        testenv::drainEvents();
        const QList<QWidget *> order{page->splash(), title, user, password, forgot, cont, divider, apple, google, reg};
        for (int i = 1; i < order.size(); ++i) {
            // Bottom edge of the control above. If that one starts at 100 and is 40 high, the next
            // may start at 140 or lower; 139 would be an overlap.
            const int above = order[i - 1]->mapTo(page, QPoint(0, 0)).y() + order[i - 1]->height();
            // On failure the message names the lower control of the pair, as the loop's line
            // number alone would not tell which one it was.
            QVERIFY2(order[i]->mapTo(page, QPoint(0, 0)).y() >= above, qPrintable(order[i]->objectName()));
        }
        // Full-width buttons, the link on the right, "Register" in the middle.
        auto right = [page](QWidget *w) { return w->mapTo(page, QPoint(w->width(), 0)).x(); };
        auto left = [page](QWidget *w) { return w->mapTo(page, QPoint(0, 0)).x(); };
        QCOMPARE(cont->width(), user->width());
        QCOMPARE(apple->width(), user->width());
        QCOMPARE(google->width(), user->width());
        QCOMPARE(right(forgot), right(user));
        // With equal right edges, a left edge further to the right shows that the link is narrower
        // than the field and not stretched across the column.
        QVERIFY(left(forgot) > left(user));
        // Compares the two centres and allows one pixel, because the integer halves round down: a
        // field from 100 to 501 has its centre at 300, a link from 270 to 332 at 301, and that
        // still passes.
        QVERIFY(qAbs((left(reg) + right(reg)) / 2 - (left(user) + right(user)) / 2) <= 1);
        // Every control stays enabled.
        for (QWidget *w : order)
            QVERIFY(w->isEnabled());
    }

    // "Login with Google" asks the helper server, opens its page in the browser and, once the helper has the
    // account, signs in with it: the hub follows.
    void googleSignInReachesTheHub()
    {
        // Plays the server that hands out the Google page and later the account. The replies are
        // told apart by their paths, /auth_url and /get_token.
        doubles::SignInHelperDouble helper;
        QVERIFY(helper.start());
        helper.pointGoogleHere();
        helper.on(QString(), doubles::Reply::json({{"authUrl", "https://accounts.example.com/o"}, {"state", "s-9"}}),
                  QStringLiteral("/auth_url"));
        // The name is padded on purpose: if "gina" reaches the central service without the spaces,
        // the account went through the same trimming as typed text.
        helper.on(QString(), doubles::Reply::json({{"status", "ok"}, {"username", " gina "}, {"password", "gpw"}}),
                  QStringLiteral("/get_token"));
        logintest::LauncherDouble launcher;
        // Platform registers no URL launcher, so this test adds its own before the click. No
        // browser starts; the address lands in the launched list.
        m_platform->registry.add(static_cast<platform::UrlLauncher *>(&launcher));
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::mouseClick(page->googleButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen()->property("rootScreenName").toString(), QStringLiteral("HomePageWidget"), 20000);
        // Comparing the whole list also shows that the page was opened just once.
        QCOMPARE(launcher.launched, QList<QUrl>{QUrl(QStringLiteral("https://accounts.example.com/o"))});
        // Trimmed by Continue, as if typed.
        QVERIFY(m_central.received(QStringLiteral("authenticate")).first().json["data"]["user"]["username"] == "gina");
        QVERIFY(ui::SnackBars::history().isEmpty());
        // Undoes pointGoogleHere(), since the helper ends with this function and later tests must
        // not be sent to it.
        doubles::SignInHelperDouble::pointGoogleAt(QString());
    }

    // "Register" opens the sign-up screen; an accepted sign-up closes it and signs in at once with the user
    // name the service confirmed.
    void signUpHandsOverToAnImmediateLogin()
    {
        // The confirmed name is in lower case while "Carol2024" is typed below, so the later login
        // shows that the typed spelling is not what gets used.
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"username", "carol2024"}}));
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::mouseClick(child<QPushButton>(page, "registerLink"), Qt::LeftButton);
        QTRY_COMPARE(ui::Navigator::root()->depth(), 1);
        // The navigator holds pages as plain content; the cast checks that the page on top really
        // is the sign-up screen.
        auto *signUp = qobject_cast<SignUpPage *>(ui::Navigator::root()->top()->content());
        QVERIFY(signUp);
        QTest::keyClicks(signUp->fullNameField()->field(), QStringLiteral("Carol Example"));
        QTest::keyClicks(signUp->usernameField()->field(), QStringLiteral("Carol2024"));
        QTest::keyClicks(signUp->passwordField()->field(), QStringLiteral("Secret-pw1"));
        QTest::keyClicks(signUp->emailField()->field(), QStringLiteral("Carol@Example.org "));
        QTest::mouseClick(signUp->stepper()->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen()->property("rootScreenName").toString(), QStringLiteral("HomePageWidget"), 20000);
        const Json sent = m_central.received(QStringLiteral("SIGNUP")).first().json["data"];
        QVERIFY(sent["username"] == "carol2024");
        QVERIFY(sent["email"] == "carol@example.org");
        // No click on Continue came before this request, so it can only stem from the finished
        // sign-up. Unlike the name, the password has kept its capital letter.
        const Json user = m_central.received(QStringLiteral("authenticate")).first().json["data"]["user"];
        QVERIFY(user["username"] == "carol2024");
        QVERIFY(user["password"] == "Secret-pw1");
        QCOMPARE(ui::Navigator::root()->depth(), 0);
        // Signed in, the password is not kept.
        QCOMPARE(Globals::login->password, QString());
    }

    // A 401 that names an address opens its verification, which asks for a code at once; a short code is
    // refused on the spot; an accepted code signs in again without Continue.
    void verificationFromA401SignsInAgain()
    {
        // The one-time reply takes the first "authenticate" and the standing one those after it,
        // so a single run sees first the refusal and then the success.
        m_central.once(QStringLiteral("authenticate"), doubles::Reply::json({{"email", "carol@example.org"}}, 401));
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        // This one reply serves both uses of the request: asking for a code and handing the code
        // in.
        m_central.on(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("pw"));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui::Navigator::root()->depth(), 1, 20000);
        auto *verify = qobject_cast<VerifyEmailPage *>(ui::Navigator::root()->top()->content());
        QVERIFY(verify);
        QVERIFY(m_central.waitForRequests(QStringLiteral("VERIFY_EMAIL")));
        // The first request carries state 0 and went out before the test touched the page.
        QVERIFY(m_central.received(QStringLiteral("VERIFY_EMAIL")).first().json["data"]["verify_state"] == 0);
        // The code field is used from stage 1 on, which is reached once the request for a code has
        // been answered.
        QTRY_COMPARE_WITH_TIMEOUT(verify->shownStage(), 1, 20000);
        // One character short of the six required. The error text is compared without waiting, so
        // the refusal has to come from the page itself.
        QTest::keyClicks(verify->codeField(), QStringLiteral("12345"));
        QTest::mouseClick(verify->submitButton(), Qt::LeftButton);
        QCOMPARE(verify->codeError()->text(), QStringLiteral("Enter 6 characters verification code."));
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 1);
        // Adds to the "12345" still in the field, which makes the "123456" found in the second
        // request.
        QTest::keyClicks(verify->codeField(), QStringLiteral("6"));
        QTest::mouseClick(verify->submitButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen()->property("rootScreenName").toString(), QStringLiteral("HomePageWidget"), 20000);
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 2);
        QVERIFY(m_central.received(QStringLiteral("VERIFY_EMAIL")).last().json["data"]["verify_data"] == "123456");
        // One for the refused attempt and one after the verification; Continue was clicked just
        // once.
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 2);
    }

    // "Forgot Password?": the three steps, then the login screen holds the address and the new password.
    void recoveryRefillsTheLoginFields()
    {
        // The same reply answers the requests of all three steps, which are counted at the end.
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::mouseClick(child<QPushButton>(page, "forgotPasswordLink"), Qt::LeftButton);
        QTRY_COMPARE(ui::Navigator::root()->depth(), 1);
        auto *reset = qobject_cast<PwdResetPage *>(ui::Navigator::root()->top()->content());
        QVERIFY(reset);
        QTest::keyClicks(reset->emailField()->field(), QStringLiteral("carol@example.org"));
        QTest::mouseClick(reset->stepper()->continueButton(), Qt::LeftButton);
        // The stepper moves on after the service has answered, hence the long limit; typing the
        // code earlier would meet the wrong step.
        QTRY_COMPARE_WITH_TIMEOUT(reset->stepper()->currentStep(), 1, 20000);
        QTest::keyClicks(reset->codeField()->field(), QStringLiteral("778899"));
        QTest::mouseClick(reset->stepper()->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(reset->stepper()->currentStep(), 2, 20000);
        QTest::keyClicks(reset->passwordField()->field(), QStringLiteral("fresh-pw"));
        QTest::keyClicks(reset->confirmField()->field(), QStringLiteral("fresh-pw"));
        QTest::mouseClick(reset->stepper()->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui::Navigator::root()->depth(), 0, 20000);
        // Waited for separately, since the texts may reach the fields a little after the recovery
        // page has closed.
        QTRY_COMPARE(page->userField()->text(), QStringLiteral("carol@example.org"));
        QCOMPARE(page->passwordField()->text(), QStringLiteral("fresh-pw"));
        // One request for each step and none besides: going back to the login screen does not sign
        // in.
        QCOMPARE(m_central.count(), 3);
    }

    // The page must survive a refusal: the same object is still the current screen, and the
    // message appears over it and not in a window of its own.
    void refusedLoginShowsItsSnackBarInTheWindow()
    {
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(Json::object(), 501));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("wrong"));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::current(), QStringLiteral("Invalid username or password."), 20000);
        QWidget *view = ui::SnackBars::view();
        QVERIFY(view);
        // Comparing the top-level windows tells a bar inside the app from a separate popup, which
        // would be its own window.
        QCOMPARE(view->window(), m_app->window());
        QVERIFY(view->isVisible());
        QCOMPARE(screen(), page);
    }

    // The plain way in, with typed texts and one click; besides the new screen it checks the
    // global login state and the stored session.
    void successfulLoginShowsTheHub()
    {
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        // Nine characters, matching the nine bullets expected in the field.
        QTest::keyClicks(page->passwordField(), QStringLiteral("Pa55-word"));
        // What is typed hides behind "•".
        QCOMPARE(page->passwordField()->displayText(), QString(9, QChar(0x2022)));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screen()->property("rootScreenName").toString(), QStringLiteral("HomePageWidget"), 20000);
        QVERIFY(Globals::login->loggedIn);
        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-1"));
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }
};

// A class with Q_OBJECT in a source file needs its moc output included after the class definition,
// which the next line does.
QTEST_MAIN(TestLoginRoot)
#include "tst_login_root.moc"
