// The sign-up screen's logic against the central service's double: the field rules and their messages
// (nothing is sent while one fails), the SIGNUP body (members in order, user name and e-mail normalised, the
// full name split), what each reply does to the step, one request per press, and the page closing with its
// result map.
#include "central_double.h"
#include "account_pages_test_env.h"

#include "core/net.h"
#include "ui/stepper.h"
#include "ui/form_field.h"
#include "ui/toolkit.h"
#include "widgets/account/sign_up_page.h"

#include <QPointer>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// Member order is part of the contract: the tests fill this by position, as in {QString(),
// username, password, email}. All four members are QString, so a swapped pair still compiles and
// just puts the texts into the wrong controllers.
struct Typed {
    QString fullName, username, password, email;
};

// Writes straight into the controllers, so most tests run the logic without building a page.
// oneSignUpInFlight uses it on a page's state and checks that the field shows the same text.
void type(SignUpPageState &state, const Typed &t)
{
    state.fullNameController.setText(t.fullName);
    state.usernameController.setText(t.username);
    state.passwordController.setText(t.password);
    state.emailController.setText(t.email);
}

// Passes every field rule and the domain check: a user name of 9 letters and digits, a password of
// 10 characters without blanks at its ends. User name and e-mail are already lower case and
// trimmed, so replies() can compare them with the result map as they stand.
const Typed kGood{QStringLiteral("Carol Example"), QStringLiteral("carol2024"), QStringLiteral("Secret-pw1"),
                  QStringLiteral("carol@example.org")};

} // namespace

// Each test builds its own state or page, sets the double's reply, presses Continue and then
// compares two sides: what the double received and what the state shows. The double is the only
// member shared between tests, so init() has to empty it.
class TestSignUpState : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;

    // Presses Continue and waits until the request was answered (the state is no longer busy).
    bool pressAndWait(SignUpPageState &state)
    {
        // The spy must exist before next(), because the first busyChanged comes during that call.
        // One signal marks the start of a request and the second its end. The result is true both
        // for an answered request and for a press that sent nothing, so callers must check the
        // request count or the errors themselves.
        QSignalSpy busy(&state, &SignUpPageState::busyChanged);
        state.next();
        if (busy.isEmpty()) { // nothing was sent, and nothing may go out later
            testenv::nothingMoreWithin(50);
            return busy.isEmpty();
        }
        // Two signals mean busy went on and off again. The 20 seconds are only an upper limit; the
        // wait ends as soon as the second signal is in.
        return QTest::qWaitFor([&] { return busy.size() >= 2; }, 20000);
    }

private Q_SLOTS:
    // One server serves the whole run. If it can't start, Qt Test runs none of the test functions,
    // so they don't fail one by one for the same reason.
    void initTestCase() { QVERIFY(m_central.start()); }
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        // Qt Test calls init() before each data row too, not just before each function. The exact
        // counts below, such as 1 SIGNUP per row, hold only because the requests of the row before
        // are gone.
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        logintest::resetGlobals();
    }

    // An empty error column means that the rule accepts the field. Apart from "all empty" and the
    // valid rows, each row breaks one rule and keeps the other fields valid, so a message under
    // the wrong field is noticed.
    void fieldRules_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("usernameError");
        QTest::addColumn<QString>("passwordError");
        QTest::addColumn<QString>("emailError");
        const QString enterUser = QStringLiteral("Please enter a username");
        const QString userRule = QStringLiteral("Username must be at least 8 alphanumeric characters");
        const QString enterPw = QStringLiteral("Please enter a password");
        const QString pwRule = QStringLiteral("Password must be at least 8 characters long");
        const QString enterEmail = QStringLiteral("Please enter an email");
        const QString emailRule = QStringLiteral("Please enter a valid email address");
        // An empty field gets its own "Please enter" message, which goes before the length rule,
        // and one press reports all three fields.
        QTest::newRow("all empty") << "" << "" << "" << enterUser << enterPw << enterEmail;
        // "carol12" has 7 characters, one below the limit. The password "12345678" has exactly 8
        // and passes, so these rows also hold the lower bound of the password rule.
        QTest::newRow("user too short") << "carol12" << "12345678" << "a@b.cd" << userRule << "" << "";
        // Long enough with 10 characters, so the space alone is what breaks the rule.
        QTest::newRow("user with a space") << "carol 2024" << "12345678" << "a@b.cd" << userRule << "" << "";
        QTest::newRow("user with a dot") << "carol.2024" << "12345678" << "a@b.cd" << userRule << "" << "";
        // In a regular expression, $ also matches just before a final newline. A pattern anchored
        // that way would accept this name, so the row demands a match of the whole text.
        QTest::newRow("user with a trailing newline") << "carol2024\n" << "12345678" << "a@b.cd" << userRule << "" << "";
        // The escaped bytes are one letter in UTF-8. A Unicode-aware letter test would accept it;
        // the rule wants ASCII letters and digits only.
        QTest::newRow("user of non-ASCII letters") << QString::fromUtf8("j\xC3\xBCrgen2024") << "12345678" << "a@b.cd" << userRule << "" << "";
        QTest::newRow("password of 7") << "carol2024" << "1234567" << "a@b.cd" << "" << pwRule << "";
        // The login's Continue trims, so a password with a blank at either end could never sign in.
        const QString pwBlank = QStringLiteral("Password must not begin or end with a space");
        // 9 characters with the blank, so the length rule is met and the message has to come from
        // the blank rule.
        QTest::newRow("password with a leading blank") << "carol2024" << " 12345678" << "a@b.cd" << "" << pwBlank << "";
        QTest::newRow("password with a trailing blank") << "carol2024" << "12345678 " << "a@b.cd" << "" << pwBlank << "";
        // The message speaks of a space, but a tab at the end is refused as well.
        QTest::newRow("password with a trailing tab") << "carol2024" << "12345678\t" << "a@b.cd" << "" << pwBlank << "";
        // Neither empty nor too short: 8 blanks reach the blank rule and get its message, not
        // "Please enter a password".
        QTest::newRow("password of 8 blanks") << "carol2024" << "        " << "a@b.cd" << "" << pwBlank << "";
        QTest::newRow("password with an inner blank") << "carol2024" << "1234 5678" << "a@b.cd" << "" << "" << "";
        QTest::newRow("email without at sign") << "carol2024" << "12345678" << "carol.example.org" << "" << "" << emailRule;
        QTest::newRow("email without dot after at") << "carol2024" << "12345678" << "carol@example" << "" << "" << emailRule;
        // The text between the first at sign and the dot may not hold another at sign.
        QTest::newRow("email two at signs before dot") << "carol2024" << "12345678" << "a@@b.cd" << "" << "" << emailRule;
        QTest::newRow("email only needs to begin well") << "carol2024" << "12345678" << "a@b.c@@" << "" << "" << "";
        QTest::newRow("all valid") << "carol2024" << "12345678" << "a@b.cd" << "" << "" << "";
    }

    void fieldRules()
    {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, email);
        QFETCH(QString, usernameError);
        QFETCH(QString, passwordError);
        QFETCH(QString, emailError);
        // Set for the failing rows too, so that a request sent against the rules is answered and
        // counted.
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"username", "x"}}));
        SignUpPageState state;
        // The full name stays empty in all rows. It has no rule: "all valid" is still sent.
        type(state, {QString(), username, password, email});
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.usernameError, usernameError);
        QCOMPARE(state.passwordError, passwordError);
        QCOMPARE(state.emailError, emailError);
        const bool valid = usernameError.isEmpty() && passwordError.isEmpty() && emailError.isEmpty();
        // "a@b.c@@" passes its rule but not the domain check: still nothing goes out.
        const bool sent = valid && !email.endsWith(QLatin1String("@@"));
        // Where 0 is expected this passes at the first look, so the proof that nothing goes out
        // late is the 50 ms pause in pressAndWait().
        QTRY_COMPARE(m_central.count(QStringLiteral("SIGNUP")), sent ? 1 : 0);
    }

    // The first three columns are what is typed, the last four what the body must hold.
    void requestBody_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("sentUser");
        QTest::addColumn<QString>("sentEmail");
        QTest::addColumn<QString>("firstName");
        QTest::addColumn<QString>("lastName");
        QTest::newRow("two words") << "Carol Example" << "carol2024" << "carol@example.org" << "carol2024"
                                   << "carol@example.org" << "Carol" << "Example";
        QTest::newRow("one word") << "Carol" << "carol2024" << "carol@example.org" << "carol2024" << "carol@example.org"
                                  << "Carol" << "";
        // The name is split at single spaces. With two words the second is the last name as it is;
        // with more, each word after the first is added with a space before it, so "Ann", "Marie",
        // "Lee" give the last name " Marie Lee" with a leading space.
        QTest::newRow("three words keep the space") << "Ann Marie Lee" << "carol2024" << "carol@example.org" << "carol2024"
                                                    << "carol@example.org" << "Ann" << " Marie Lee";
        // Split at single spaces, this gives "Ann", "" and "Lee", which is three words. The last
        // name becomes a space and nothing, then a space and "Lee": two leading spaces.
        QTest::newRow("double space is an empty word") << "Ann  Lee" << "carol2024" << "carol@example.org" << "carol2024"
                                                       << "carol@example.org" << "Ann" << "  Lee";
        // Trimming has to come before the split, otherwise the two leading spaces would count as
        // empty words and the first name would be empty.
        QTest::newRow("padded name is trimmed") << "  Carol Example " << "carol2024" << "carol@example.org" << "carol2024"
                                                << "carol@example.org" << "Carol" << "Example";
        QTest::newRow("empty name") << "" << "carol2024" << "carol@example.org" << "carol2024" << "carol@example.org" << "" << "";
        // User name and e-mail are put in lower case and the e-mail loses its trailing space,
        // while the capitals in the full name stay.
        QTest::newRow("capitals and trailing space") << "Carol Example" << "CarolX2024" << "Carol@Example.ORG "
                                                     << "carolx2024" << "carol@example.org" << "Carol" << "Example";
    }

    void requestBody()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, username);
        QFETCH(QString, email);
        QFETCH(QString, sentUser);
        QFETCH(QString, sentEmail);
        QFETCH(QString, firstName);
        QFETCH(QString, lastName);
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"username", "confirmed"}}));
        SignUpPageState state;
        // The password has a capital and an inner space, so lower-casing or changing it on the way
        // would show in the body.
        type(state, {fullName, username, QStringLiteral("Pass word1"), email});
        QVERIFY(pressAndWait(state));
        // Also guards the next line: first() on an empty list is not allowed.
        QCOMPARE(m_central.count(QStringLiteral("SIGNUP")), 1);
        const doubles::Request r = m_central.received(QStringLiteral("SIGNUP")).first();
        QCOMPARE(r.path, QStringLiteral("/api/account"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        // The comparison below is on the dumped text, so members must be added here in the order
        // expected in the request.
        Json data = Json::object();
        data["username"] = json::s(sentUser);
        data["password"] = "Pass word1"; // as typed
        data["email"] = json::s(sentEmail);
        data["firstName"] = json::s(firstName);
        data["lastName"] = json::s(lastName);
        // The screen has no field for this member or the four after it; they are expected with
        // these constants whatever is typed.
        data["dob"] = "";
        data["gender"] = "F";
        data["address"] = "";
        data["phoneNumber"] = "";
        data["imageUrl"] = "";
        Json body = Json::object();
        body["action"] = "SIGNUP";
        body["data"] = data;
        // Members in this order, no session.
        QCOMPARE(QString::fromStdString(r.json.dump()), QString::fromStdString(body.dump()));
    }

    void domainCheckSendsNothing_data()
    {
        QTest::addColumn<QString>("email");
        // "a.b" has 3 characters and is refused, while "b.cd" with 4 goes out in fieldRules. Both
        // rows here pass the e-mail field rule, so the domain check is what stops them.
        QTest::newRow("domain of 3") << "carol@a.b";
        QTest::newRow("second at sign after the dot") << "carol@ex.org@x";
    }

    void domainCheckSendsNothing()
    {
        QFETCH(QString, email);
        SignUpPageState state;
        type(state, {kGood.fullName, kGood.username, kGood.password, email});
        QSignalSpy finished(&state, &SignUpPageState::finished);
        // The press ends silently: the checks below expect no error, no message, no busy state and
        // no change of the step.
        state.next();
        // Gives a delayed request time to arrive before the count is read.
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(state.emailError, QString());
        QCOMPARE(state.message, QString());
        QCOMPARE(state.steps().first().state, ui::StepState::Editing);
        QVERIFY(!state.busy());
        QCOMPARE(finished.count(), 0);
    }

    void replies_data()
    {
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<bool>("done");
        QTest::addColumn<QString>("message");
        auto r = [](const doubles::Reply &reply) { return QVariant::fromValue(reply); };
        QTest::newRow("200 with username") << r(doubles::Reply::json({{"username", "carol2024"}})) << true << "";
        // Status 200 is not enough for success; the answer must be an object with a "username"
        // member. The list two rows below holds that word as an element and fails too.
        QTest::newRow("200 without username") << r(doubles::Reply::json({{"ok", true}})) << false << "";
        QTest::newRow("200 empty body") << r(doubles::Reply::empty(200)) << false << "";
        QTest::newRow("200 a list") << r(doubles::Reply::raw("[\"username\"]", 200)) << false << "";
        // The text goes to the step unchanged, with its markup neither removed nor escaped.
        QTest::newRow("409 with message") << r(doubles::Reply::json({{"message", "User name <b>taken</b>"}}, 409)) << false
                                          << "User name <b>taken</b>";
        // Without a message from the service the step shows its error state with an empty
        // subtitle.
        QTest::newRow("400 without message") << r(doubles::Reply::json({{"error", "x"}}, 400)) << false << "";
        QTest::newRow("500 empty body") << r(doubles::Reply::empty(500)) << false << "";
        // A body that isn't JSON gives the same text for 200 and 502, so it is judged before the
        // status. An empty body does not count as unreadable: the 500 above has no message.
        QTest::newRow("200 not JSON") << r(doubles::Reply::raw("<html>proxy</html>", 200)) << false
                                      << "The service's answer could not be read. Please try again.";
        QTest::newRow("502 not JSON") << r(doubles::Reply::raw("Bad gateway", 502)) << false
                                      << "The service's answer could not be read. Please try again.";
        QTest::newRow("connection dropped") << r(doubles::Reply::dropConnection()) << false
                                            << "The service could not be reached. Please try again.";
        QTest::newRow("not HTTP") << r(doubles::Reply::garbage()) << false << "The service could not be reached. Please try again.";
    }

    void replies()
    {
        QFETCH(QVariant, reply);
        QFETCH(bool, done);
        QFETCH(QString, message);
        m_central.on(QStringLiteral("SIGNUP"), reply.value<doubles::Reply>());
        SignUpPageState state;
        type(state, kGood);
        QSignalSpy finished(&state, &SignUpPageState::finished);
        QVERIFY(pressAndWait(state));
        QCOMPARE(finished.count(), done ? 1 : 0);
        if (done) {
            // The first argument of the first emission. The count check above makes sure there is
            // one.
            const QVariantMap result = finished.first().first().toMap();
            // The extra parentheses keep the commas inside the braces from being read as further
            // macro arguments.
            QCOMPARE(result, (QVariantMap{{QStringLiteral("email"), QStringLiteral("carol@example.org")},
                                          {QStringLiteral("username"), QStringLiteral("carol2024")},
                                          {QStringLiteral("password"), QStringLiteral("Secret-pw1")}}));
            // Success doesn't mark the step as completed; the page closes from the editing state.
            QCOMPARE(state.steps().first().state, ui::StepState::Editing);
            return;
        }
        // A failure never closes: the step shows its error state and, under its title, the message.
        const ui::StepInfo step = state.steps().first();
        QCOMPARE(step.state, ui::StepState::Error);
        QCOMPARE(step.title, QStringLiteral("New Account"));
        QCOMPARE(step.subtitle, message);
        QVERIFY(step.isActive);
        // The fields keep what was typed.
        QCOMPARE(state.usernameController.text(), kGood.username);
        QCOMPARE(state.passwordController.text(), kGood.password);
    }

    // A second attempt clears the previous message before it goes out.
    void retryClearsTheMessage()
    {
        // The first request uses up this reply, then the standing one below answers. Its 500 ms
        // delay leaves time to look at the state while the second request is open.
        m_central.once(QStringLiteral("SIGNUP"), doubles::Reply::json({{"message", "Email in use"}}, 409));
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"username", "carol2024"}}).after(500ms));
        SignUpPageState state;
        type(state, kGood);
        QVERIFY(pressAndWait(state));
        QCOMPARE(state.message, QStringLiteral("Email in use"));
        QSignalSpy finished(&state, &SignUpPageState::finished);
        state.next();
        // Once the request has arrived the answer is still held back, so an empty message comes
        // from the press and not from the successful reply.
        QVERIFY(m_central.waitForRequests(QStringLiteral("SIGNUP"), 2));
        QCOMPARE(state.message, QString());
        QVERIFY(finished.wait(20000));
    }

    // One request per press: more presses while it runs send nothing; Continue is busy meanwhile.
    void oneSignUpInFlight()
    {
        // The delay keeps the request open while the busy checks below run.
        m_central.on(QStringLiteral("SIGNUP"), doubles::Reply::json({{"username", "carol2024"}}).after(1s));
        QWidget host;
        ui::installRootView(&host);
        auto *page = new SignUpPage(&host);
        host.resize(600, 800);
        host.show();
        type(*page->state(), kGood);
        QCOMPARE(page->usernameField()->field()->text(), kGood.username);
        QSignalSpy finished(page->state(), &SignUpPageState::finished);
        // The first click sends. Once the button is disabled, click() has no effect, so the
        // further clicks are held off by the button.
        for (int i = 0; i < 3; ++i)
            page->stepper()->continueButton()->click();
        QVERIFY(m_central.waitForRequests(QStringLiteral("SIGNUP"), 1));
        QVERIFY(page->state()->busy());
        QVERIFY(page->stepper()->isBusy());
        QVERIFY(!page->stepper()->continueButton()->isEnabled());
        // Goes past the disabled button, so here the state itself has to refuse the second press.
        page->state()->next();
        QVERIFY(finished.wait(20000));
        // Read only after the sign-up has finished, so that a press that was merely put off would
        // have had time to show.
        QCOMPARE(m_central.count(QStringLiteral("SIGNUP")), 1);
        QVERIFY(!page->stepper()->isBusy());
    }

    void fieldErrorsShowUnderTheirFields()
    {
        QWidget host;
        auto *page = new SignUpPage(&host);
        // Too short, with the other fields empty: one press must report all of them, not stop at
        // the first.
        page->state()->usernameController.setText(QStringLiteral("short"));
        page->stepper()->continueButton()->click();
        QCOMPARE(page->usernameField()->error(), QStringLiteral("Username must be at least 8 alphanumeric characters"));
        QCOMPARE(page->passwordField()->error(), QStringLiteral("Please enter a password"));
        QCOMPARE(page->emailField()->error(), QStringLiteral("Please enter an email"));
        QCOMPARE(page->fullNameField()->error(), QString());
        QCOMPARE(page->passwordField()->field()->echoMode(), QLineEdit::Password);
        QCOMPARE(page->emailField()->field()->placeholderText(), QStringLiteral("Enter a valid email address"));
        QCOMPARE(page->scaffold()->titleLabel()->text(), QStringLiteral("Create an account"));
        QCOMPARE(page->stepper()->count(), 1);
        QCOMPARE(page->stepper()->step(0).title, QStringLiteral("New Account"));
        // A broken rule leaves the step in the editing state; the error state belongs to failed
        // requests.
        QCOMPARE(page->stepper()->step(0).state, ui::StepState::Editing);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(), 0);
    }

    void cancelAndHeaderTapDoNothing()
    {
        SignUpPageState state;
        QSignalSpy changed(&state, &SignUpPageState::changed);
        state.cancel();
        // Index 0 is the current step and 2 is outside, as the screen has one step. Neither call
        // may emit changed.
        state.goTo(0);
        state.goTo(2);
        QCOMPARE(state.currentStep, 0);
        QCOMPARE(changed.count(), 0);
    }
};

QTEST_MAIN(TestSignUpState)
#include "tst_signup_state.moc"
