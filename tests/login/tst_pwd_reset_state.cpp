// The password recovery screen's logic against the central service's double: the three requests in order
// with their members, what a completed recovery leaves in the login model, a "Confirm" that does not repeat
// the new password (nothing sent), failing replies (the step stays; unreadable or missing replies are told),
// the stepper's moves and its layout switch, and one request per press.
#include "central_double.h"
#include "account_pages_test_env.h"

#include "core/net.h"
#include "ui/form_field.h"
#include "ui/stepper.h"
#include "ui/toolkit.h"
#include "widgets/account/pwd_reset_page.h"

#include <QTest>

using namespace std::chrono_literals;

// Drives the recovery logic by filling its controllers and pressing Continue, then compares three
// places: the state object, the requests the double recorded, and the shared login model. Most
// cases use a bare PwdResetPageState; those about field errors, layout and clicks build the whole
// page and reach the same state through it. The double and the globals are shared by the tests, so
// init() resets both before each one, and counts can be compared as absolute numbers. A reply has
// to be registered before the press that needs it. The metatype declaration lets a Reply travel
// inside a QVariant from a data table to its test.
Q_DECLARE_METATYPE(doubles::Reply)

class TestPwdResetState : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;

    // Presses Continue and waits until its request was answered.
    static bool pressAndWait(PwdResetPageState &state)
    {
        // The spy must exist before next(), because busyChanged can be emitted during that call
        // and would otherwise be missed.
        QSignalSpy busy(&state, &PwdResetPageState::busyChanged);
        state.next();
        // No change by the time next() returns means the press was refused. The 50 ms pause
        // confirms that nothing starts late, and the result is then true. So true alone does not
        // prove that a request went out; callers check the count or the step as well.
        if (busy.isEmpty()) {
            testenv::nothingMoreWithin(50);
            return busy.isEmpty();
        }
        // Two changes make one full request: busy goes on, then off. Waiting for just the first
        // would return while the reply is still pending.
        return QTest::qWaitFor([&] { return busy.size() >= 2; }, 20000);
    }

    static QString dumped(const doubles::Request &r) { return QString::fromStdString(r.json.dump()); }

private Q_SLOTS:
    // One server serves the whole run; a failure here stops the run before the first test.
    void initTestCase() { QVERIFY(m_central.start()); }
    void cleanupTestCase() { net::resetSslConfiguration(); }

    // Runs before each test function and each data row, so rows cannot see each other's requests
    // or login values.
    void init()
    {
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        logintest::resetGlobals();
    }

    void threeStepsInOrder()
    {
        // A reply registered without an action name answers all three different actions below.
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        PwdResetPageState state;
        QSignalSpy finished(&state, &PwdResetPageState::finished);
        const QList<ui::StepInfo> start = state.steps();
        QCOMPARE(start.size(), 3);
        QCOMPARE(start[0].title, QStringLiteral("Enter email address."));
        QCOMPARE(start[1].title, QStringLiteral("Confirmation Code"));
        QCOMPARE(start[2].title, QStringLiteral("New password"));
        QCOMPARE((QList<bool>{start[0].isActive, start[1].isActive, start[2].isActive}), (QList<bool>{true, false, false}));

        // The leading blank and the capitals are deliberate: they reach the requests and the login
        // model unchanged, so trimming or lowercasing would fail the comparisons below.
        state.emailController.setText(QStringLiteral(" Carol@Example.org"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.currentStep, 1);
        // An accepted step turns Complete while the next becomes active and Editing, so both sides
        // of the move are checked.
        QCOMPARE(state.steps()[0].state, ui::StepState::Complete);
        QVERIFY(state.steps()[1].isActive);
        QCOMPARE(state.steps()[1].state, ui::StepState::Editing);

        state.codeController.setText(QStringLiteral("K7Q2"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.currentStep, 2);
        QVERIFY(state.steps()[2].isActive);

        state.passwordController.setText(QStringLiteral("n3w pass"));
        state.confirmController.setText(QStringLiteral("n3w pass"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(finished.count(), 1);
        // There is no fourth step to move to, so completion shows in the last step's state and in
        // the single finished signal.
        QCOMPARE(state.steps()[2].state, ui::StepState::Complete);

        const QList<doubles::Request> sent = m_central.received();
        QCOMPARE(sent.size(), 3);
        for (const doubles::Request &r : sent) {
            QCOMPARE(r.path, QStringLiteral("/api/pwdreset"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        }
        // As typed, untrimmed, members in order, no session; "Confirm" is never sent.
        QCOMPARE(dumped(sent[0]), QStringLiteral(R"({"action":"PWDRESET_START","data":{"username":" Carol@Example.org"}})"));
        QCOMPARE(dumped(sent[1]), QStringLiteral(R"({"action":"PWDRESET_CONFIRM_EMAIL","data":{"username":" Carol@Example.org","requestId":"K7Q2"}})"));
        QCOMPARE(dumped(sent[2]), QStringLiteral(R"({"action":"PWDRESET_NEW_PASSWORD","data":{"username":" Carol@Example.org","requestId":"K7Q2","password":"n3w pass"}})"));
        QCOMPARE(Globals::login->username, QStringLiteral(" Carol@Example.org"));
        QCOMPARE(Globals::login->password, QStringLiteral("n3w pass"));
    }

    void confirmMustRepeatTheNewPassword()
    {
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        PwdResetPageState state;
        QSignalSpy finished(&state, &PwdResetPageState::finished);
        // Jumping to the last step sends nothing, which leaves the password request as the only
        // one that could be counted.
        state.goTo(2);
        state.passwordController.setText(QStringLiteral("new-secret"));
        // One character short, so a check that compared only a prefix or accepted a near match
        // would be caught.
        state.confirmController.setText(QStringLiteral("new-secre"));
        // Passes through the branch of pressAndWait() where busy never changes.
        QVERIFY(pressAndWait(state));
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(state.confirmError, QStringLiteral("The passwords do not match"));
        QCOMPARE(finished.count(), 0);
        QCOMPARE(Globals::login->password, QString());

        // Correcting the field and pressing again must clear the old error, and the refused press
        // must not have blocked the next one.
        state.confirmController.setText(QStringLiteral("new-secret"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.confirmError, QString());
        QCOMPARE(m_central.count(QStringLiteral("PWDRESET_NEW_PASSWORD")), 1);
        QCOMPARE(finished.count(), 1);
    }

    // A header tap goes straight to step 3; Continue sends what the fields hold, the e-mail empty.
    void headerTapSkipsAhead()
    {
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        PwdResetPageState state;
        state.goTo(2);
        QCOMPARE(state.currentStep, 2);
        // The jump moves currentStep but does not mark the step active; that mark came with an
        // accepted reply in the ordered run.
        QVERIFY(!state.steps()[2].isActive);
        state.passwordController.setText(QStringLiteral("new-secret"));
        state.confirmController.setText(QStringLiteral("new-secret"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(dumped(m_central.received().first()),
                 QStringLiteral(R"({"action":"PWDRESET_NEW_PASSWORD","data":{"username":"","requestId":"","password":"new-secret"}})"));
    }

    // The new password: the login's Continue trims, so one with a blank at either end could never sign in;
    // an empty one is refused too. A refused one sends nothing and leaves the login model alone.
    void newPasswordRules_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error");
        const QString blank = QStringLiteral("Password must not begin or end with a space");
        QTest::newRow("leading blank") << " new-secret" << blank;
        QTest::newRow("trailing blank") << "new-secret " << blank;
        QTest::newRow("trailing newline") << "new-secret\n" << blank;
        // Eight blanks get the blank message, not the one for an empty password, so emptiness is
        // judged on the untrimmed text.
        QTest::newRow("all blanks") << "        " << blank;
        QTest::newRow("empty") << "" << QStringLiteral("Please enter a new password");
        QTest::newRow("inner blank is fine") << "new secret" << "";
        QTest::newRow("good") << "new-secret" << "";
    }

    void newPasswordRules()
    {
        QFETCH(QString, password);
        QFETCH(QString, error);
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        // The page is a child of the host and is destroyed with it. The spy is declared later and
        // so goes first, while the state it watches still exists.
        QWidget host;
        ui::installRootView(&host);
        auto *page = new PwdResetPage(&host);
        PwdResetPageState &state = *page->state();
        QSignalSpy finished(&state, &PwdResetPageState::finished);
        state.emailController.setText(QStringLiteral("carol@example.org"));
        state.goTo(2);
        state.passwordController.setText(password);
        // Both fields hold the same text, so a refusal can only come from the rules for the
        // password itself.
        state.confirmController.setText(password);
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.passwordError, error);
        // Under the field it belongs to; "Confirm" says nothing while the password itself is refused.
        QCOMPARE(page->passwordField()->error(), error);
        QCOMPARE(state.confirmError, QString());
        // An empty error column marks an accepted row: one request, one finished signal and the
        // password stored. With " new-secret" all three stay at zero or empty.
        QCOMPARE(m_central.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(finished.count(), error.isEmpty() ? 1 : 0);
        QCOMPARE(Globals::login->password, error.isEmpty() ? password : QString());
    }

    void failingRepliesKeepTheStep_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<QString>("snack");
        // Wraps each reply for the QVariant column.
        auto r = [](const doubles::Reply &reply) { return QVariant::fromValue(reply); };
        const QString unreadable = QStringLiteral("Password recovery: the service's answer could not be read. Please try again.");
        const QString unreachable = QStringLiteral("Password recovery: the service could not be reached. Please try again.");
        QTest::newRow("404") << r(doubles::Reply::json({{"message", "unknown user"}}, 404)) << "";
        QTest::newRow("500") << r(doubles::Reply::empty(500)) << "";
        // Valid JSON, but not an object that confirms the step: the step stays and no message
        // appears, unlike the unparsable text two rows down.
        QTest::newRow("200 JSON null") << r(doubles::Reply::raw("null", 200, "application/json")) << "";
        QTest::newRow("200 empty") << r(doubles::Reply::empty(200)) << "";
        QTest::newRow("200 not JSON") << r(doubles::Reply::raw("<html>", 200)) << unreadable;
        QTest::newRow("connection dropped") << r(doubles::Reply::dropConnection()) << unreachable;
    }

    void failingRepliesKeepTheStep()
    {
        QFETCH(QVariant, reply);
        QFETCH(QString, snack);
        // An empty object is enough to pass the first step, so success does not depend on an "ok"
        // member.
        m_central.once(QStringLiteral("PWDRESET_START"), doubles::Reply::json(Json::object()));
        m_central.on(QStringLiteral("PWDRESET_CONFIRM_EMAIL"), reply.value<doubles::Reply>());
        PwdResetPageState state;
        state.emailController.setText(QStringLiteral("carol@example.org"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.currentStep, 1);
        // Taken after the first step was accepted, so the later comparison shows that a failure
        // alters no step's marks at all.
        const QList<ui::StepInfo> before = state.steps();
        state.codeController.setText(QStringLiteral("123456"));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.currentStep, 1);
        QCOMPARE(state.steps(), before);
        // Checked after a single failure, because the second press below may add another message.
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
        // The e-mail was accepted in step one, yet the login model stays empty until the recovery
        // is completed.
        QCOMPARE(Globals::login->username, QString());
        // Pressing again retries the same step.
        QVERIFY(pressAndWait(state));
        // The count proves the retry, since pressAndWait() is also true when nothing is sent. A
        // lower bound still holds if one press reaches the double more than once.
        QVERIFY(m_central.count(QStringLiteral("PWDRESET_CONFIRM_EMAIL")) >= 2);
    }

    void cancelGoesBackOnly()
    {
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}));
        PwdResetPageState state;
        // On the first step there is nowhere to go back to, so the index stays 0 and does not
        // become -1.
        state.cancel();
        QCOMPARE(state.currentStep, 0);
        // Both presses go out with empty fields: the e-mail and code steps have no local check
        // that stops them.
        QVERIFY(pressAndWait(state));
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.currentStep, 2);
        const QList<ui::StepInfo> before = state.steps();
        state.cancel();
        QCOMPARE(state.currentStep, 1);
        // Going back moves only the index from 2 to 1; the marks earned by the accepted steps are
        // kept.
        QCOMPARE(state.steps(), before);
    }

    void layoutSwitchAndOneRequestPerPress()
    {
        // The delay keeps the first request in flight long enough for the extra clicks and the
        // busy checks.
        m_central.on(QString(), doubles::Reply::json({{"ok", true}}).after(800ms));
        QWidget host;
        ui::installRootView(&host);
        auto *page = new PwdResetPage(&host);
        host.resize(700, 800);
        // Needed because isVisible() is false for children of a window that has not been shown.
        host.show();
        ui::Stepper *stepper = page->stepper();
        QCOMPARE(page->scaffold()->titleLabel()->text(), QStringLiteral("Password Recovery"));
        QCOMPARE(stepper->type(), ui::StepperType::Vertical);
        QCOMPARE(page->passwordField()->field()->echoMode(), QLineEdit::Password);
        QCOMPARE(page->confirmField()->field()->echoMode(), QLineEdit::Password);
        QCOMPARE(page->codeField()->label()->text(), QStringLiteral("Enter code sent to your email."));
        // Vertical: the current step's content opens under its header, above the next header.
        QTRY_VERIFY(stepper->content(0)->isVisible());
        // Maps to page coordinates, since headers and contents may have different parents and
        // their own y values could not be compared.
        const auto y = [page](QWidget *w) { return w->mapTo(page, QPoint(0, 0)).y(); };
        QTRY_VERIFY(y(stepper->content(0)) > y(stepper->header(0)));
        QVERIFY(y(stepper->header(1)) > y(stepper->content(0)));

        page->layoutButton()->click();
        QCOMPARE(stepper->type(), ui::StepperType::Horizontal);
        // Equal y means that the headers now share one row. The retry gives the layout time to
        // settle after the switch.
        QTRY_COMPARE(y(stepper->header(1)), y(stepper->header(0)));
        QVERIFY(y(stepper->content(0)) > y(stepper->header(0)));
        QVERIFY(stepper->header(1)->mapTo(page, QPoint(0, 0)).x() > stepper->header(0)->mapTo(page, QPoint(0, 0)).x());
        page->layoutButton()->click();
        QCOMPARE(stepper->type(), ui::StepperType::Vertical);

        // The clicks follow each other without returning to the event loop, so the first must make
        // the stepper busy at once for the other two to be dropped.
        for (int i = 0; i < 3; ++i)
            stepper->continueButton()->click();
        // Once the request has arrived its reply is still held back, which makes this the moment
        // to look at the busy state.
        QVERIFY(m_central.waitForRequests(QStringLiteral("PWDRESET_START"), 1));
        QVERIFY(stepper->isBusy());
        QVERIFY(!stepper->continueButton()->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(stepper->currentStep(), 1, 20000);
        QVERIFY(!stepper->isBusy());
        // Counted after the reply, over all actions, so a repeated start or an early second step
        // would show up here.
        QCOMPARE(m_central.count(), 1);
        QVERIFY(stepper->content(1)->isVisible());
        QVERIFY(!stepper->content(0)->isVisible());

        // A header tap goes through the logic.
        QTest::mouseClick(stepper->header(0), Qt::LeftButton);
        QCOMPARE(page->state()->currentStep, 0);
        // Both indexes are compared because the tap has to change the state and the state has to
        // update the widget.
        QCOMPARE(stepper->currentStep(), 0);
    }
};

// Supplies main() with the application object that the widget tests need. The class with Q_OBJECT
// lives in a .cpp, so its generated moc code has to be included at the end.
QTEST_MAIN(TestPwdResetState)
#include "tst_pwd_reset_state.moc"
