// The login screen inside the running root view (offscreen): the landing screen's "show_login" brings it up
// with the controls in their order, the outside sign-ins do nothing visible yet, a refused login shows its
// snack bar inside the window, and a successful login against the central double replaces it by the hub.
#include "central_double.h"
#include "login_test_env.h"

#include "bootstrap/root_page.h"
#include "globals/net.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class TestLoginRoot : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    std::unique_ptr<logintest::Platform> m_platform;
    std::unique_ptr<MyApp> m_app;

    QWidget *screen() const { return m_app->homePage()->currentScreen(); }

    LoginPage2 *showLogin()
    {
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        (void)QTest::qWaitFor([this] { return qobject_cast<LoginPage2 *>(screen()) != nullptr; }, 10000);
        return qobject_cast<LoginPage2 *>(screen());
    }

    template<typename T>
    T *child(QWidget *in, const char *name) const
    {
        return in->findChild<T *>(QString::fromLatin1(name));
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    // The process's TLS configuration is a static; drop it while the TLS backend still exists.
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        Globals::closePreferences();
        m_platform = std::make_unique<logintest::Platform>();
        logintest::resetGlobals();
        m_app = std::make_unique<MyApp>();
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), 20000);
        QCOMPARE(screen()->objectName(), QStringLiteral("AskForLoginHotelBookingTemplate1"));
    }

    void cleanup()
    {
        m_app.reset();
        QTest::qWait(50);
        m_platform.reset();
    }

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
            const int above = order[i - 1]->mapTo(page, QPoint(0, 0)).y() + order[i - 1]->height();
            QVERIFY2(order[i]->mapTo(page, QPoint(0, 0)).y() >= above, qPrintable(order[i]->objectName()));
        }
        // Full-width buttons, the link on the right, "Register" in the middle.
        auto right = [page](QWidget *w) { return w->mapTo(page, QPoint(w->width(), 0)).x(); };
        auto left = [page](QWidget *w) { return w->mapTo(page, QPoint(0, 0)).x(); };
        QCOMPARE(cont->width(), user->width());
        QCOMPARE(apple->width(), user->width());
        QCOMPARE(google->width(), user->width());
        QCOMPARE(right(forgot), right(user));
        QVERIFY(left(forgot) > left(user));
        QVERIFY(qAbs((left(reg) + right(reg)) / 2 - (left(user) + right(user)) / 2) <= 1);
        // Every control stays enabled.
        for (QWidget *w : order)
            QVERIFY(w->isEnabled());
    }

    void outsideSignInsDoNothingVisibleYet()
    {
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::mouseClick(child<QPushButton>(page, "appleButton"), Qt::LeftButton);
        QTest::mouseClick(child<QPushButton>(page, "googleButton"), Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(screen(), page);
        QCOMPARE(ui::Navigator::root()->depth(), 0);
        QVERIFY(ui::SnackBars::history().isEmpty());
        QCOMPARE(m_central.count(), 0);
    }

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
        QCOMPARE(view->window(), m_app->window());
        QVERIFY(view->isVisible());
        QCOMPARE(screen(), page);
    }

    void successfulLoginShowsTheHub()
    {
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));
        LoginPage2 *page = showLogin();
        QVERIFY(page);
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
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

QTEST_MAIN(TestLoginRoot)
#include "tst_login_root.moc"
