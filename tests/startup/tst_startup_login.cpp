// The landing screen's Login while the saved session is still being refreshed (a request without a time
// limit), in the running root view against the central double: Login leads to the login screen and a sign-in
// works even when the refresh never answers; a late answer still refreshes the stored session but moves
// nobody off the screen they chose, and never undoes a sign-in made meanwhile.
#include "central_double.h"
#include "login_test_env.h"
#include "support/app_teardown.h"

#include "bootstrap/root_page.h"
#include "core/net.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;

namespace {

const char *kStoredSession = R"({"sessionId":"s1","expire":5,"user":{"username":"ann","id":"u1"},)"
                             R"("device":{"id":"dev-1","token":"tok-1","voiptoken":"","type":"macos","version":"v"}})";

Json refreshReply()
{
    return json::parse(R"({"sessionId":"s2","expire":77,"user":{"username":"ann","id":"u1"},"device":{"id":"dev-1","token":"tok-2"}})");
}

QString storedSessionId(const logintest::Platform &platform)
{
    const QString text = platform.secrets.values.value(QStringLiteral("session"));
    return text.isEmpty() ? QString() : json::textForm(json::parseObject(text.toUtf8()), "sessionId");
}

} // namespace

class TestStartupLogin : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    std::unique_ptr<logintest::Platform> m_platform;
    std::unique_ptr<MyApp> m_app;

    QWidget *screen() const { return m_app->homePage()->currentScreen(); }
    QString screenName() const { return screen() ? screen()->property("rootScreenName").toString() : QString(); }

private Q_SLOTS:
    // The process's TLS configuration is a static; drop it while the TLS backend still exists.
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        QVERIFY(m_central.start());
        Globals::closePreferences();
        m_platform = std::make_unique<logintest::Platform>();
        logintest::resetGlobals();
        // A saved sign-in, so the start-up refreshes it.
        m_platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        m_platform->secrets.values.insert(QStringLiteral("login"), QStringLiteral("login-token"));
        m_platform->secrets.values.insert(QStringLiteral("session"), QString::fromLatin1(kStoredSession));
    }

    void cleanup()
    {
        m_app.reset();
        // Drops the connection a refresh may still wait on.
        m_central.stop();
        m_central.reset();
        // The screens' work ends with them; any left is named here.
        testenv::endPendingWork();
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        m_platform.reset();
    }

    void loginWorksWhileTheRefreshRuns_data()
    {
        QTest::addColumn<bool>("refreshAnswers"); // false: the refresh never answers
        QTest::addColumn<bool>("signIn");
        QTest::newRow("refresh never answers, sign-in") << false << true;
        QTest::newRow("late refresh, the user stays on the login screen") << true << false;
        QTest::newRow("late refresh after a sign-in") << true << true;
    }

    void loginWorksWhileTheRefreshRuns()
    {
        QFETCH(bool, refreshAnswers);
        QFETCH(bool, signIn);
        // Late enough that the user acts first; the test waits for the answer itself, not for the time.
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"),
                     refreshAnswers ? doubles::Reply::json(refreshReply()).after(4s) : doubles::Reply::never());
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(logintest::successBody()));

        m_app = std::make_unique<MyApp>();
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        MyHomePageState *state = m_app->homePage()->state();
        QSignalSpy finished(state, &MyHomePageState::startupFinished);
        QVERIFY(m_central.waitForRequests(QStringLiteral("AUTH_WITH_SAVED_SESSION")));
        QCOMPARE(screenName(), QStringLiteral("AskForLoginHotelBookingTemplate1"));

        // The landing screen's own button, while the refresh is still out.
        auto *login = screen()->findChild<QPushButton *>(QStringLiteral("loginButton"));
        QVERIFY(login);
        QTest::mouseClick(login, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("LoginPage2"), 10000);
        QVERIFY(state->loading);
        auto *page = qobject_cast<LoginPage2 *>(screen());
        QVERIFY(page);

        if (signIn) {
            QTest::keyClicks(page->userField(), QStringLiteral("carol"));
            QTest::keyClicks(page->passwordField(), QStringLiteral("Pa55-word"));
            QTest::mouseClick(page->continueButton(), Qt::LeftButton);
            QTRY_COMPARE_WITH_TIMEOUT(screenName(), QStringLiteral("HomePageWidget"), 20000);
            QVERIFY(Globals::login->loggedIn);
            QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-1"));
        }
        if (!refreshAnswers) {
            // Still waiting on the refresh, which the hub does not mind.
            QCOMPARE(finished.count(), 0);
            return;
        }

        QVERIFY(finished.wait(20000));
        QVERIFY(!state->loading);
        testenv::await(Globals::prefs->flush());
        if (signIn) {
            // The sign-in made meanwhile owns the session; the late refresh changes nothing.
            QCOMPARE(screenName(), QStringLiteral("HomePageWidget"));
            QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-1"));
            QCOMPARE(storedSessionId(*m_platform), QStringLiteral("sess-1"));
        } else {
            // Refreshed and stored, and the very same login screen stays.
            QCOMPARE(screen(), page);
            QCOMPARE(Globals::session->sessionId, QStringLiteral("s2"));
            QCOMPARE(storedSessionId(*m_platform), QStringLiteral("s2"));
            QVERIFY(!Globals::login->loggedIn);
        }
        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
    }
};

QTEST_MAIN(TestStartupLogin)
#include "tst_startup_login.moc"
