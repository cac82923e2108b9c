/*
 * Runs the recovery as three requests, one per step. next() checks the new password on the last
 * step and starts send(), which collects the typed texts, awaits futurePwdReset() and moves on
 * only when a JSON value came back. The e-mail address and the code stay in their fields and are
 * sent again with later steps. While m_busy is set, next(), cancel() and goTo() do nothing, so the
 * step cannot change under a running request.
 */
#include "widgets/account/pwd_reset_page_state.h"

#include "core/async.h"
#include "core/console.h"
#include "ui/snack_bar.h"
#include "widgets/account/password_rules.h"
#include "widgets/account/public_request.h"
#include "models/user/signed_in_writes.h"

#include <QPointer>
#include <qcoro/qcorotimer.h>

namespace {

const QString kTitles[PwdResetPageState::kSteps] = {
    QStringLiteral("Enter email address."),
    QStringLiteral("Confirmation Code"),
    QStringLiteral("New password"),
};
const QString kPasswordsDiffer = QStringLiteral("The passwords do not match");
const QString kEnterNewPassword = QStringLiteral("Please enter a new password");
// A reply that cannot be read, or none at all: the user stays on the step and learns why nothing moved.
const QString kUnreachable = QStringLiteral("Password recovery: the service could not be reached. Please try again.");
const QString kUnreadable = QStringLiteral("Password recovery: the service's answer could not be read. Please try again.");

} // namespace

PwdResetPageState::PwdResetPageState(QObject *parent) : QObject(parent), requestTimeLimit(account::kRequestTimeLimit) {}

QList<ui::StepInfo> PwdResetPageState::steps() const
{
    // The list is put together anew on each call; value(i) gives a default where no entry is
    // stored, instead of failing.
    QList<ui::StepInfo> list;
    for (int i = 0; i < kSteps; ++i) {
        ui::StepInfo step;
        step.title = kTitles[i];
        step.state = stepStates.value(i);
        step.isActive = stepActive.value(i);
        list << step;
    }
    return list;
}

void PwdResetPageState::next()
{
    if (m_busy)
        return;
    if (currentStep == 2) {
        // The two fields are compared only once the password itself passes, so one message shows
        // at a time: "abc " gets the message about spaces, whatever the second field holds.
        passwordError = newPasswordRule(passwordController.text());
        confirmError = passwordError.isEmpty() && confirmController.text() != passwordController.text()
            ? kPasswordsDiffer
            : QString();
        // Emitted even when both texts are empty, so that messages of an earlier try disappear
        // before the request starts.
        Q_EMIT changed();
        if (!passwordError.isEmpty() || !confirmError.isEmpty())
            return;
    }
    async::detached(send(currentStep), QStringLiteral("pwd_reset_page_state: PwdResetPageState::next"));
}

QCoro::Task<void> PwdResetPageState::send(int step)
{
    // Set before the first suspension, so a second press during the wait for the next turn is
    // already turned away.
    setBusy(true);
    QPointer<PwdResetPageState> self(this);
    co_await async::nextTurn();
    if (!self)
        co_return;
    // The fields go as typed, untrimmed.
    const QString email = emailController.text();
    // Copied before the request: the fields may change while it runs, and the credentials kept at
    // the end must be the ones that were sent.
    const QString code = codeController.text();
    const QString password = passwordController.text();
    Json data = Json::object();
    data["username"] = json::s(email);
    QString action;
    // The code typed in step 1 travels as "requestId" in step 1 and again in the last step, so its
    // field must still hold it then.
    switch (step) {
    case 0:
        action = QStringLiteral("PWDRESET_START");
        break;
    case 1:
        action = QStringLiteral("PWDRESET_CONFIRM_EMAIL");
        data["requestId"] = json::s(code);
        break;
    default:
        action = QStringLiteral("PWDRESET_NEW_PASSWORD");
        data["requestId"] = json::s(code);
        data["password"] = json::s(password);
        break;
    }

    std::optional<Json> reply;
    QString failure;
    try {
        reply = co_await futurePwdReset(action, std::move(data));
    } catch (const json::TypeError &e) {
        consoleLog(QStringLiteral("exception: %1").arg(QString::fromUtf8(e.what())));
        failure = kUnreadable;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("exception: %1").arg(QString::fromUtf8(e.what())));
        failure = kUnreachable;
    }
    // The page may have been closed during the request. Up to here only locals are used; members
    // may be touched only after this check.
    if (!self)
        co_return;
    setBusy(false);
    if (!failure.isEmpty())
        ui::SnackBars::show(failure);
    // Without a value the step stays current and keeps its marks, so the user can press Continue
    // again.
    if (!reply) {
        Q_EMIT changed();
        co_return;
    }
    // Works with the step the request was sent for. After step 0, entry 0 is complete, entry 1
    // becomes active and currentStep is 1; after step 2 there is no next step and the code falls
    // through to the finish.
    stepStates[step] = ui::StepState::Complete;
    if (step < kSteps - 1) {
        stepActive[step + 1] = true;
        currentStep = step + 1;
        Q_EMIT changed();
        co_return;
    }
    // Done before finished(), on which the page closes; nothing of the object is used after that
    // signal.
    signedIn::keepTypedCredentials(email, password);
    Q_EMIT changed();
    Q_EMIT finished();
}

QCoro::Task<std::optional<Json>> PwdResetPageState::futurePwdReset(QString action, Json data)
{
    // The state is the request's owner: if it is destroyed meanwhile, the call throws, and send()
    // stops at its check of self.
    const http::RawReply reply = co_await account::postWithoutSession(QStringLiteral("pwdreset"),
                                                                      account::actionBody(action, data), this,
                                                                      requestTimeLimit);
    if (reply.status != 200)
        co_return std::nullopt;
    if (reply.body.isEmpty())
        co_return std::nullopt;
    Json value;
    try {
        value = json::parse(reply.body);
    } catch (const std::exception &) {
        // The parser's message quotes the body; only its size is told.
        throw json::TypeError(QStringLiteral("%1: the reply is not JSON (%2 bytes)").arg(action).arg(reply.body.size()).toStdString());
    }
    // A JSON null counts like an empty body: no value, and so no step forward.
    if (value.is_null())
        co_return std::nullopt;
    co_return value;
}

// An empty result means the password is accepted. The empty text is tested first because
// hasBlankEnds() answers false for it; a text of blanks only is refused by the second test.
QString PwdResetPageState::newPasswordRule(const QString &text)
{
    if (text.isEmpty())
        return kEnterNewPassword;
    if (account::hasBlankEnds(text))
        return account::kPasswordBlankEnds;
    return QString();
}

void PwdResetPageState::cancel()
{
    if (m_busy || currentStep <= 0)
        return;
    // Only the position moves; the marks of completed and active steps stay as they were.
    --currentStep;
    Q_EMIT changed();
}

void PwdResetPageState::goTo(int index)
{
    if (m_busy || index < 0 || index >= kSteps || index == currentStep)
        return;
    currentStep = index;
    Q_EMIT changed();
}

// Allowed during a request too, since it touches nothing but the layout.
void PwdResetPageState::switchStepType()
{
    stepperType = stepperType == ui::StepperType::Vertical ? ui::StepperType::Horizontal : ui::StepperType::Vertical;
    Q_EMIT changed();
}

void PwdResetPageState::setBusy(bool on)
{
    // busyChanged is emitted only on a real change, so setting the same value twice is harmless.
    if (m_busy == on)
        return;
    m_busy = on;
    Q_EMIT busyChanged(on);
}
