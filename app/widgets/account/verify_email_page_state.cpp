/*
 * Runs the e-mail verification exchange one request at a time. The entry points all end in
 * loadVerification, which takes the m_inFlight slot, clears the old messages and starts the send
 * coroutine; send turns the reply into a stage, a message or the finished signal. The slot is
 * freed once the reply or a failure is in, so calls made meanwhile drop out. What the screen shows
 * is plain state, and changed tells the view to read it again.
 */
#include "widgets/account/verify_email_page_state.h"

#include "core/async.h"
#include "core/console.h"
#include "core/json_util.h"
#include "widgets/account/public_request.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

namespace {

const QString kCodeRule = QStringLiteral("Enter 6 characters verification code.");
const QString kTryLater = QStringLiteral("433: Sorry. Please try again later.");
// The closing quote is not there in the service's support instructions either.
const QString kRefused = QStringLiteral("Please ensure the email address is valid, then try again. If the issue persists, "
                                        "contact support with the subject \"400: Email Verification Error.");
const QString kFailed = QStringLiteral("Please ensure the email address entered is valid and try again. If the issue "
                                       "persists, contact support with the subject line: '400: Email Verification Error'.");
const QString kReload = QStringLiteral("reload");

constexpr int kCodeLength = 6;

} // namespace

VerifyEmailPageState::VerifyEmailPageState(const QString &address, QObject *parent)
    : QObject(parent), email(address), requestTimeLimit(account::kRequestTimeLimit)
{
}

// The length is counted in UTF-16 units and nothing is trimmed: "12345" gets the rule's message,
// while "123456" and " 12345" pass and give an empty string.
QString VerifyEmailPageState::codeRule(const QString &code) { return code.size() == kCodeLength ? QString() : kCodeRule; }

void VerifyEmailPageState::initState() { loadVerification(QString(), SendCode); }

void VerifyEmailPageState::start() { loadVerification(QString(), SendCode); }

void VerifyEmailPageState::submit()
{
    if (m_inFlight != InFlight::None)
        return;
    codeError = codeRule(codeController.text());
    if (!codeError.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    Q_EMIT unfocusCode();
    loadVerification(codeController.text(), CheckCode);
}

void VerifyEmailPageState::resend()
{
    // Without this check the field would be emptied although loadVerification then sends nothing.
    if (m_inFlight != InFlight::None)
        return;
    codeController.clear();
    loadVerification(QString(), SendCode);
}

void VerifyEmailPageState::loadVerification(const QString &verifyData, int verifyState)
{
    if (m_inFlight != InFlight::None)
        return;
    // Taken before the coroutine starts, so a second call in the same turn already finds the slot
    // in use.
    m_inFlight = verifyState == CheckCode ? InFlight::Check : InFlight::Send;
    Q_EMIT inFlightChanged();
    message.clear();
    codeError.clear();
    Q_EMIT changed();
    async::detached(send(verifyData, verifyState), QStringLiteral("verify_email_page_state: loadVerification"));
}

QCoro::Task<void> VerifyEmailPageState::send(QString verifyData, int verifyState)
{
    // The awaits may outlast this object, so members may be touched after one only while self is
    // still set. The arguments are taken by value for the same reason.
    QPointer<VerifyEmailPageState> self(this);
    co_await async::nextTurn();
    if (!self)
        co_return;
    Json data = Json::object();
    data["emailaddress"] = json::s(email);
    data["verify_type"] = "email";
    data["verify_data"] = json::s(verifyData);
    data["verify_state"] = verifyState;

    bool failed = false;
    http::RawReply reply;
    Json body;
    try {
        reply = co_await account::postWithoutSession(QStringLiteral("account"),
                                                     account::actionBody(QStringLiteral("VERIFY_EMAIL"), data), this,
                                                     requestTimeLimit);
        // An empty body is not parsed and does not count as a failure, so a bare 200 is still a
        // success.
        if (!reply.body.isEmpty())
            body = json::parse(reply.body);
    } catch (const json::TypeError &) {
        // The parser's message quotes the body; only its size is printed.
        consoleLog(QStringLiteral("VERIFY_EMAIL: status %1, the reply is not JSON (%2 bytes)").arg(reply.status).arg(reply.body.size()));
        failed = true;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("VERIFY_EMAIL failed: %1").arg(QString::fromUtf8(e.what())));
        failed = true;
    }
    if (!self)
        co_return;
    // Released after success and failure alike, and before finished is emitted; while it is held,
    // further requests are ignored.
    m_inFlight = InFlight::None;
    Q_EMIT inFlightChanged();

    if (failed) {
        message = kFailed;
    } else if (reply.status == 200 && verifyState == CheckCode) {
        Q_EMIT changed();
        // Emitted last, with an immediate return, because the page closes on this signal.
        Q_EMIT finished(kReload);
        co_return;
    } else if (reply.status == 200) {
        stage = 1;
    } else if (reply.status == 500) {
        message = json::present(body, "message") ? json::textForm(body, "message") : kTryLater;
    } else {
        message = kRefused;
    }
    Q_EMIT changed();
}
