// The signed-out account screens in a real window under Xvfb, for a look by eye: sign-up (empty and with
// its rule messages), each password-recovery step (and the horizontal layout), e-mail verification at both
// stages (the 6-character message, a service message), and the login screen while Google sign-in polls.
// Screenshots go to <build>/screenshots/signup_*.png.
#include "central_double.h"
#include "account_pages_test_env.h"
#include "sign_in_helper_double.h"

#include "support/app_teardown.h"
#include "support/xvfb.h"

#include "core/net.h"
#include "ui/busy_button.h"
#include "ui/form_field.h"
#include "ui/stepper.h"
#include "ui/toolkit.h"
#include "widgets/account/pwd_reset_page.h"
#include "widgets/account/sign_up_page.h"
#include "widgets/account/verify_email_page.h"
#include "widgets/login/login_page2.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTest>

using namespace std::chrono_literals;

// All tests share one window and the root navigator. Each pushes a page, brings it to the wanted
// situation and calls shot(). The checks are few and serve mainly to make sure that this situation
// has been reached before the picture is taken.
class TestSignUpView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Built in initTestCase() once the theme is installed and destroyed in cleanupTestCase() after
    // the pages are popped, so it doesn't depend on when the test object dies.
    std::unique_ptr<QWidget> m_window;

    // A failed QVERIFY in here marks the test as failed but returns only from shot(); the calling
    // test goes on.
    void shot(const QString &name)
    {
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/signup_") + name + QStringLiteral(".png");
        // Saving an image doesn't create directories, so the folder has to be there first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        testenv::nothingMoreWithin(250); // the frame settles: nothing more moves before the grab
        QVERIFY(m_window->grab().save(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Comes before the window, so that it is built with the theme in place.
        theme::install();
        QVERIFY(m_central.start());
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        ui::installRootView(m_window.get());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanupTestCase()
    {
        // The pages leave first and their pending events are handled while the window still
        // exists.
        ui::Navigator::root()->popAll();
        testenv::drainEvents();
        m_window.reset();
        net::resetSslConfiguration();
    }

    void init()
    {
        m_central.reset();
        logintest::resetGlobals();
    }

    // Qt Test also runs this after a failed test, so a page left open by an early return doesn't
    // appear in the next test's pictures.
    void cleanup()
    {
        ui::Navigator::root()->popAll();
        testenv::drainEvents();
        testenv::endPendingWork();
    }

    void signUp()
    {
        // Answers only the second press; the first is stopped by the field rules.
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"message", "This e-mail address already has an account."}}, 409));
        auto *page = new SignUpPage;
        auto closed = ui::Navigator::root()->push(page);
        shot(QStringLiteral("empty"));
        QTest::keyClicks(page->fullNameField()->field(), QStringLiteral("Carol Example"));
        // "carol" and "short" have 5 characters each and the address has no dot after its at sign,
        // so the picture shows three messages at once.
        QTest::keyClicks(page->usernameField()->field(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField()->field(), QStringLiteral("short"));
        QTest::keyClicks(page->emailField()->field(), QStringLiteral("carol@example"));
        QTest::mouseClick(page->stepper()->continueButton(), Qt::LeftButton);
        QVERIFY(!page->usernameField()->error().isEmpty());
        shot(QStringLiteral("rules"));
        // setText() replaces the rejected text, where keyClicks() would add to it.
        page->usernameField()->field()->setText(QStringLiteral("carol2024"));
        page->passwordField()->field()->setText(QStringLiteral("Secret-pw1"));
        page->emailField()->field()->setText(QStringLiteral("carol@example.org"));
        QTest::mouseClick(page->stepper()->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->stepper()->step(0).state, ui::StepState::Error, 20000);
        shot(QStringLiteral("refused"));
    }

    void passwordRecovery()
    {
        // One accepting reply serves whatever the recovery steps send, so Continue can move on
        // from each.
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        auto *page = new PwdResetPage;
        auto closed = ui::Navigator::root()->push(page);
        QTest::keyClicks(page->emailField()->field(), QStringLiteral("carol@example.org"));
        shot(QStringLiteral("recovery_step1"));
        QTest::mouseClick(page->stepper()->continueButton(), Qt::LeftButton);
        // Steps count from 0, so index 1 is the screen saved as "step2".
        QTRY_COMPARE_WITH_TIMEOUT(page->stepper()->currentStep(), 1, 20000);
        QTest::keyClicks(page->codeField()->field(), QStringLiteral("778899"));
        shot(QStringLiteral("recovery_step2"));
        // Changes to the horizontal layout for one picture; the second click below changes back
        // before Continue is pressed.
        page->layoutButton()->click();
        shot(QStringLiteral("recovery_step2_horizontal"));
        page->layoutButton()->click();
        QTest::mouseClick(page->stepper()->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(page->stepper()->currentStep(), 2, 20000);
        QTest::keyClicks(page->passwordField()->field(), QStringLiteral("fresh-pw"));
        // One letter short of "fresh-pw", so the two entries differ and the message appears under
        // the confirm field.
        QTest::keyClicks(page->confirmField()->field(), QStringLiteral("fresh-p"));
        QTest::mouseClick(page->stepper()->continueButton(), Qt::LeftButton);
        QVERIFY(!page->confirmField()->error().isEmpty());
        shot(QStringLiteral("recovery_step3_mismatch"));
    }

    void verification()
    {
        // The two replies are used in order. This one answers the opening request, and its 1500 ms
        // outlast the 250 ms that shot() waits, so stage 0 is still on screen. The next one
        // answers the submitted code.
        m_central.once(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()).after(1500ms));
        m_central.once(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json({{"message", "The code has expired. Press Resend for a new one."}}, 500));
        auto *page = new VerifyEmailPage(QStringLiteral("carol@example.org"));
        auto closed = ui::Navigator::root()->push(page);
        QVERIFY(m_central.waitForRequests(QStringLiteral("VERIFY_EMAIL")));
        shot(QStringLiteral("verify_stage0_sending"));
        QTRY_COMPARE_WITH_TIMEOUT(page->shownStage(), 1, 20000);
        QTest::keyClicks(page->codeField(), QStringLiteral("12345"));
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QVERIFY(page->codeError()->isVisible());
        shot(QStringLiteral("verify_stage1_code_rule"));
        // Added to the five characters already there, this makes the 6 that the rule wants.
        QTest::keyClicks(page->codeField(), QStringLiteral("6"));
        QTest::mouseClick(page->submitButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(page->messageCard()->isVisible(), 20000);
        shot(QStringLiteral("verify_stage1_message"));
    }

    void googleSignInPolling()
    {
        doubles::SignInHelperDouble helper;
        QVERIFY(helper.start());
        helper.pointGoogleHere();
        // The helper's replies are chosen by path. "/auth_url" lets the sign-in begin and
        // "/get_token" keeps answering "pending", so the button stays busy for the picture.
        helper.on(QString(), doubles::Reply::json({{"authUrl", "https://accounts.example.com/o"}, {"state", "s"}}), QStringLiteral("/auth_url"));
        helper.on(QString(), doubles::Reply::json({{"status", "pending"}}), QStringLiteral("/get_token"));
        doubles::PlatformDoubles platform;
        logintest::LauncherDouble launcher;
        // Registered as the platform's UrlLauncher interface, so opening the sign-in address
        // reaches the double and not a real browser.
        platform.registry.add(static_cast<platform::UrlLauncher *>(&launcher));
        auto *page = new LoginPage2;
        auto closed = ui::Navigator::root()->push(page);
        page->googleButton()->click();
        QTRY_VERIFY(page->googleBusy()->isBusy());
        shot(QStringLiteral("login_google_polling"));
        // Not left to cleanup(): the helper, the registry and the launcher are locals that die
        // when this function returns, and the polling page must be gone before them.
        ui::Navigator::root()->popAll();
        testenv::drainEvents();
        // Undoes pointGoogleHere(), because the helper's address is no longer served after this
        // test.
        doubles::SignInHelperDouble::pointGoogleAt(QString());
    }
};

int main(int argc, char **argv)
{
    // Has to run before QApplication, which connects to the display when it is built. A result of
    // 0 or more is the exit code of the run under Xvfb and ends this process; a negative one means
    // the tests run here. That is why main() is written out and QTEST_MAIN isn't used.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestSignUpView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_signup_view.moc"
