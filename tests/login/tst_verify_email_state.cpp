// The e-mail verification screen's logic against the central service's double: the request sent when it
// opens, every reply and its text, the 6-character code rule (nothing sent otherwise), Resend, one request
// at a time, and the page closing with "reload" after an accepted code.
#include "central_double.h"
#include "account_pages_test_env.h"

#include "core/net.h"
#include "ui/busy_button.h"
#include "ui/busy_indicator.h"
#include "ui/toolkit.h"
#include "widgets/account/verify_email_page.h"

#include <QTest>

using namespace std::chrono_literals;

// Lets replies_data() carry a Reply inside a QVariant column and replies() take it out again with
// value<doubles::Reply>().
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// Expected for a status other than 200 and 500 when the body is empty or readable JSON.
const QString kRefused = QStringLiteral("Please ensure the email address is valid, then try again. If the issue persists, "
                                        "contact support with the subject \"400: Email Verification Error.");
// Expected when no usable answer came at all: a body that isn't JSON, whatever the status, or a
// dropped connection. The wording differs slightly from kRefused, so the tests can tell the two
// cases apart.
const QString kFailed = QStringLiteral("Please ensure the email address entered is valid and try again. If the issue "
                                       "persists, contact support with the subject line: '400: Email Verification Error'.");

} // namespace

// Most tests drive the state directly: they start a request, wait until none is in flight and
// compare stage, message and request count. The last one goes through the page and the navigator,
// where the buttons' own state matters too.
class TestVerifyEmailState : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;

    static bool waitIdle(VerifyEmailPageState &state)
    {
        // True at once when nothing is in flight, so it also fits after a call that sent nothing.
        return QTest::qWaitFor([&] { return state.inFlight() == VerifyEmailPageState::InFlight::None; }, 20000);
    }

    // Comparing the dumped text also shows member order and types: 0 and "0" would be equal in
    // meaning but not here.
    static QString dumped(const doubles::Request &r) { return QString::fromStdString(r.json.dump()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }
    void cleanupTestCase() { net::resetSslConfiguration(); }

    void init()
    {
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        logintest::resetGlobals();
    }

    void openingAsksForACode()
    {
        m_central.on(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()));
        VerifyEmailPageState state(QStringLiteral("carol@example.org"));
        QCOMPARE(state.stage, 0);
        // The opening request is made here, not by the constructor. Without a page the test has to
        // call it by hand.
        state.initState();
        QVERIFY(m_central.waitForRequests(QStringLiteral("VERIFY_EMAIL")));
        const doubles::Request r = m_central.received().first();
        QCOMPARE(r.path, QStringLiteral("/api/account"));
        // Numbers for verify_state, members in order, no session.
        QCOMPARE(dumped(r), QStringLiteral(R"({"action":"VERIFY_EMAIL","data":{"emailaddress":"carol@example.org","verify_type":"email","verify_data":"","verify_state":0}})"));
        QVERIFY(waitIdle(state));
        // Only the answer moves the screen to stage 1, where the code is entered.
        QCOMPARE(state.stage, 1);
        QCOMPARE(state.message, QString());
    }

    void replies_data()
    {
        // 0 asks for a code and 1 checks one. Each row begins with a fresh state at stage 0, so 0
        // in the stage column means the reply did not move it forward.
        QTest::addColumn<int>("verifyState");
        QTest::addColumn<QVariant>("reply");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("reload");
        auto r = [](const doubles::Reply &reply) { return QVariant::fromValue(reply); };
        QTest::newRow("send: 200") << 0 << r(doubles::Reply::json({{"sent", true}})) << 1 << "" << false;
        // Any readable or empty 200 counts as sent; the body needs no particular member.
        QTest::newRow("send: 200 empty body") << 0 << r(doubles::Reply::empty(200)) << 1 << "" << false;
        QTest::newRow("check: 200") << 1 << r(doubles::Reply::json(Json::object())) << 0 << "" << true;
        // The service's own text is shown for status 500 and taken over unchanged, markup
        // included.
        QTest::newRow("send: 500 with message") << 0 << r(doubles::Reply::json({{"message", "Mail <i>server</i> down"}}, 500)) << 0
                                                << "Mail <i>server</i> down" << false;
        QTest::newRow("check: 500 with message") << 1 << r(doubles::Reply::json({{"message", "Wrong code"}}, 500)) << 0
                                                 << "Wrong code" << false;
        // A 500 without a usable message falls back to this fixed text. The next two rows, an
        // empty body and a list, end the same way.
        QTest::newRow("500 without message") << 0 << r(doubles::Reply::json({{"error", 1}}, 500)) << 0
                                             << "433: Sorry. Please try again later." << false;
        QTest::newRow("500 empty body") << 0 << r(doubles::Reply::empty(500)) << 0 << "433: Sorry. Please try again later." << false;
        QTest::newRow("500 a JSON list") << 0 << r(doubles::Reply::raw("[1]", 500)) << 0 << "433: Sorry. Please try again later." << false;
        // Only a 500 may bring its own message. Here the body has one and the fixed text is still
        // shown.
        QTest::newRow("400") << 0 << r(doubles::Reply::json({{"message", "ignored"}}, 400)) << 0 << kRefused << false;
        QTest::newRow("404 empty") << 1 << r(doubles::Reply::empty(404)) << 0 << kRefused << false;
        // An unreadable body outweighs the status: 200 and 500 give the same text. An empty body
        // isn't unreadable, as the empty 404 above shows.
        QTest::newRow("200 not JSON") << 0 << r(doubles::Reply::raw("<html>ok</html>", 200)) << 0 << kFailed << false;
        QTest::newRow("check: 200 not JSON") << 1 << r(doubles::Reply::raw("OK", 200)) << 0 << kFailed << false;
        QTest::newRow("500 not JSON") << 0 << r(doubles::Reply::raw("Internal", 500)) << 0 << kFailed << false;
        QTest::newRow("connection dropped") << 0 << r(doubles::Reply::dropConnection()) << 0 << kFailed << false;
    }

    void replies()
    {
        QFETCH(int, verifyState);
        QFETCH(QVariant, reply);
        QFETCH(int, stage);
        QFETCH(QString, message);
        QFETCH(bool, reload);
        m_central.on(QStringLiteral("VERIFY_EMAIL"), reply.value<doubles::Reply>());
        VerifyEmailPageState state(QStringLiteral("carol@example.org"));
        QSignalSpy finished(&state, &VerifyEmailPageState::finished);
        // Called without initState(), so the row's reply meets exactly the request under test. A
        // check passes a 6-character code, a send an empty one.
        state.loadVerification(verifyState == 1 ? QStringLiteral("ABC123") : QString(), verifyState);
        QVERIFY(waitIdle(state));
        QCOMPARE(state.stage, stage);
        QCOMPARE(state.message, message);
        QCOMPARE(finished.count(), reload ? 1 : 0);
        if (reload)
            QCOMPARE(finished.first().first().toString(), QStringLiteral("reload"));
    }

    void codeRule_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("sent");
        QTest::newRow("5 characters") << "12345" << false;
        QTest::newRow("7 characters") << "1234567" << false;
        QTest::newRow("empty") << "" << false;
        // Letters are accepted too; the rule looks at the length alone.
        QTest::newRow("6 characters") << "12345a" << true;
        // One space, four digits and one space make 6. Trimmed it would be 4 and be refused, so
        // the rule has to count the text as typed.
        QTest::newRow("6 with spaces count as typed") << " 1234 " << true;
    }

    void codeRule()
    {
        QFETCH(QString, code);
        QFETCH(bool, sent);
        m_central.on(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()));
        VerifyEmailPageState state(QStringLiteral("carol@example.org"));
        // The opening request brings the state to stage 1 and is the first of the counted
        // requests, hence 2 below for a code that is sent and 1 for one that isn't.
        state.initState();
        QVERIFY(waitIdle(state));
        QCOMPARE(state.stage, 1);
        QSignalSpy unfocus(&state, &VerifyEmailPageState::unfocusCode);
        state.codeController.setText(code);
        state.submit();
        QVERIFY(waitIdle(state));
        // Needed for the refused codes: waitIdle() returns at once for them, so this pause is what
        // would reveal a late request.
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), sent ? 2 : 1);
        QCOMPARE(state.codeError, sent ? QString() : QStringLiteral("Enter 6 characters verification code."));
        // The field gives up the focus only when the code is accepted for sending; after a refusal
        // the user can go on typing.
        QCOMPARE(unfocus.count(), sent ? 1 : 0);
        // The last request is the check, and the code must arrive with its spaces.
        if (sent)
            QCOMPARE(json::q(m_central.received().last().json["data"]["verify_data"].get<std::string>()), code);
    }

    void resendEmptiesTheCodeAndStaysOnStageOne()
    {
        m_central.on(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()));
        VerifyEmailPageState state(QStringLiteral("carol@example.org"));
        state.initState();
        QVERIFY(waitIdle(state));
        // Too short on purpose, so that there is both a text and an error for Resend to clear.
        state.codeController.setText(QStringLiteral("12"));
        state.submit();
        QVERIFY(!state.codeError.isEmpty());
        state.resend();
        // Read before any event runs, so resend() itself empties the field and doesn't wait for
        // the answer.
        QCOMPARE(state.codeController.text(), QString());
        QVERIFY(waitIdle(state));
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 2);
        // Resend asks for a new code with state 0, just as on opening, and doesn't check the old
        // one.
        QCOMPARE(m_central.received().last().json["data"]["verify_state"].get<int>(), 0);
        QCOMPARE(state.stage, 1);
        QCOMPARE(state.codeError, QString());
    }

    // The page: stage 0 while the opening request runs (Start turning), the 6-character message under the
    // field, one request at a time, and the close with "reload".
    void pageShowsStagesAndClosesWithReload()
    {
        // Used once, for the opening request; the standing reply below answers the code check.
        // Both delays keep the request open long enough to see the buttons disabled.
        m_central.once(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()).after(600ms));
        m_central.on(QStringLiteral("VERIFY_EMAIL"), doubles::Reply::json(Json::object()).after(300ms));
        QWidget host;
        ui::installRootView(&host);
        host.resize(700, 800);
        host.show();
        auto *page = new VerifyEmailPage(QStringLiteral("carol@example.org"));
        auto result = ui::Navigator::root()->push(page);
        QCOMPARE(page->scaffold()->titleLabel()->text(), QStringLiteral("Email Verification"));
        QVERIFY(m_central.waitForRequests(QStringLiteral("VERIFY_EMAIL")));
        QCOMPARE(page->shownStage(), 0);
        QVERIFY(!page->startButton()->isEnabled());
        QVERIFY(page->startButton()->findChild<ui::BusyIndicator *>()->isVisible());
        // Start is disabled, so this click must do nothing; the count of 1 below confirms it.
        page->startButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(page->shownStage(), 1, 20000);
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 1);
        QVERIFY(!page->messageCard()->isVisibleTo(page));

        QTest::keyClicks(page->codeField(), QStringLiteral("12345"));
        page->submitButton()->click();
        QVERIFY(page->codeError()->isVisibleTo(page));
        QCOMPARE(page->codeError()->text(), QStringLiteral("Enter 6 characters verification code."));
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 1);

        QTest::keyClicks(page->codeField(), QStringLiteral("6"));
        page->submitButton()->click();
        // Checked right after the click, before any event runs: both buttons must be off as soon
        // as the request starts.
        QVERIFY(!page->submitButton()->isEnabled());
        QVERIFY(!page->resendButton()->isEnabled());
        // Two attempts at a second request: a click on the disabled button, then submit() called
        // past the widgets, which the state has to refuse itself. The final count of 2 is the
        // opening request and one check.
        page->resendButton()->click();
        page->state()->submit();
        // Runs the event loop until the page closes. The next line tests two things: that the wait
        // gave a result, and that the page closed with a value.
        const auto closed = testenv::await(std::move(result));
        QVERIFY(closed && closed->has_value());
        QCOMPARE((*closed)->toString(), QStringLiteral("reload"));
        QCOMPARE(m_central.count(QStringLiteral("VERIFY_EMAIL")), 2);
        QCOMPARE(m_central.received().last().json["data"]["verify_state"].get<int>(), 1);
    }
};

QTEST_MAIN(TestVerifyEmailState)
#include "tst_verify_email_state.moc"
