/*
 * Checks the sign-up fields, sends the SIGNUP request and turns the reply into a result map or a
 * message. next() validates and builds the model, send() runs as a detached coroutine that holds
 * the busy flag, and fetchSignup() does the request and reads the answer. Success ends in
 * finished(); a failure marks the step as an error and emits changed(), so the page draws it
 * again. The object can be destroyed while a coroutine waits, so both coroutines test a QPointer
 * before they touch members after a wait.
 */
#include "widgets/account/sign_up_page_state.h"

#include "core/async.h"
#include "core/console.h"
#include "widgets/account/password_rules.h"
#include "widgets/account/public_request.h"

#include <QPointer>
#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

namespace {

const QString kStepTitle = QStringLiteral("New Account");
const QString kEnterUsername = QStringLiteral("Please enter a username");
const QString kUsernameRule = QStringLiteral("Username must be at least 8 alphanumeric characters");
const QString kEnterPassword = QStringLiteral("Please enter a password");
const QString kPasswordRule = QStringLiteral("Password must be at least 8 characters long");
const QString kEnterEmail = QStringLiteral("Please enter an email");
const QString kEmailRule = QStringLiteral("Please enter a valid email address");
// A failure the service did not word itself: the step still says why it failed.
const QString kUnreachable = QStringLiteral("The service could not be reached. Please try again.");
const QString kUnreadable = QStringLiteral("The service's answer could not be read. Please try again.");

constexpr int kMinimumLength = 8;
// Counts the characters after the "@": "b.co" has 4 and passes, "b.c" has 3 and does not.
constexpr int kMinimumDomainLength = 4;

} // namespace

SignUpPageState::SignUpPageState(QObject *parent) : QObject(parent), requestTimeLimit(account::kRequestTimeLimit) {}

QList<ui::StepInfo> SignUpPageState::steps() const
{
    ui::StepInfo step;
    step.title = kStepTitle;
    step.subtitle = message;
    // value(0) returns a default when a list is empty, where operator[] would be out of range.
    step.state = stepStates.value(0);
    step.isActive = stepActive.value(0);
    return {step};
}

// "abcd1234" passes with exactly 8 characters; "abcd 1234" fails on the space, even though
// normalise() would remove it later.
QString SignUpPageState::usernameRule(const QString &text)
{
    static const QRegularExpression alphanumeric(QStringLiteral("^[a-zA-Z0-9]+$"));
    if (text.isEmpty())
        return kEnterUsername;
    // "$" would also match before a final newline; the whole text must be letters and digits.
    if (text.size() < kMinimumLength || !alphanumeric.match(text).hasMatch() || text.contains(QLatin1Char('\n')))
        return kUsernameRule;
    return QString();
}

QString SignUpPageState::passwordRule(const QString &text)
{
    if (text.isEmpty())
        return kEnterPassword;
    // Blank ends are tested before the length, so a short password that also fails this test gets
    // the blank-ends message. next() sends the password untrimmed.
    if (account::hasBlankEnds(text))
        return account::kPasswordBlankEnds;
    if (text.size() < kMinimumLength)
        return kPasswordRule;
    return QString();
}

QString SignUpPageState::emailRule(const QString &text)
{
    static const QRegularExpression address(QStringLiteral("^[^@]+@[^@]+\\.[^@]+"));
    if (text.isEmpty())
        return kEnterEmail;
    if (!address.match(text).hasMatch())
        return kEmailRule;
    return QString();
}

void SignUpPageState::next()
{
    if (m_busy)
        return;
    // All three rules run before the decision, so the user sees each failing field at once. The
    // changed() after a pass also removes the error texts of an earlier try.
    usernameError = usernameRule(usernameController.text());
    passwordError = passwordRule(passwordController.text());
    emailError = emailRule(emailController.text());
    if (!usernameError.isEmpty() || !passwordError.isEmpty() || !emailError.isEmpty()) {
        Q_EMIT changed();
        return;
    }
    Q_EMIT changed();

    SignupModel model;
    model.username = SignupModel::normalise(usernameController.text());
    model.email = SignupModel::normalise(emailController.text());
    model.password = passwordController.text();
    // Works on the normalised address: " @b.com" passes the rule but becomes "@b.com", whose first
    // part is empty.
    const QStringList parts = model.email.split(QLatin1Char('@'));
    // The rule above lets through addresses the service refuses; those stay here without a word.
    if (parts.size() != 2 || parts.at(0).isEmpty() || parts.at(1).size() < kMinimumDomainLength)
        return;
    const auto [first, last] = SignupModel::splitName(fullNameController.text());
    model.firstName = first;
    model.lastName = last;
    model.dob = dobController.text();
    model.address = addressController.text();
    model.phoneNumber = phoneNumberController.text();
    model.imageUrl = imageUrlController.text();
    async::detached(send(std::move(model)), QStringLiteral("sign_up_page_state: SignUpPageState::next"));
}

// The model is taken by value so that the coroutine keeps its own copy after next() has returned.
QCoro::Task<void> SignUpPageState::send(SignupModel model)
{
    // A QCoro task starts running when called, so the flag is set before next() returns and a
    // second press is turned away.
    setBusy(true);
    QPointer<SignUpPageState> self(this);
    // The press returns at once; the request goes out on the next turn.
    co_await async::nextTurn();
    if (!self)
        co_return;
    const std::optional<QVariantMap> result = co_await fetchSignup(std::move(model));
    if (!self)
        co_return;
    // Busy ends before finished() or changed() goes out, so their handlers already see an idle
    // state.
    setBusy(false);
    if (result) {
        Q_EMIT finished(*result);
        co_return;
    }
    stepStates[currentStep] = ui::StepState::Error;
    Q_EMIT changed();
}

QCoro::Task<std::optional<QVariantMap>> SignUpPageState::fetchSignup(SignupModel model)
{
    // Takes the previous refusal off the step while the new request runs.
    message.clear();
    Q_EMIT changed();
    QPointer<SignUpPageState> self(this);
    http::RawReply reply;
    try {
        reply = co_await account::postWithoutSession(QStringLiteral("account"),
                                                     account::actionBody(QStringLiteral("SIGNUP"), model.toJson()),
                                                     this, requestTimeLimit);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("SIGNUP failed: %1").arg(QString::fromUtf8(e.what())));
        if (self)
            message = kUnreachable;
        co_return std::nullopt;
    }
    if (!self)
        co_return std::nullopt;

    // An empty body counts as an empty object, so the lookups below simply find no members.
    Json body = Json::object();
    if (!reply.body.isEmpty()) {
        try {
            body = json::parse(reply.body);
        } catch (const std::exception &) {
            // The parser's message quotes the body; only its size is printed.
            consoleLog(QStringLiteral("SIGNUP: status %1, the reply is not JSON (%2 bytes)").arg(reply.status).arg(reply.body.size()));
            // There is no wait between the check of self and this line, so the member can be
            // written without a second check.
            message = kUnreadable;
            co_return std::nullopt;
        }
    }
    if (reply.status == 200) {
        if (!json::present(body, "username"))
            co_return std::nullopt;
        // The user name is the one in the reply; the e-mail is the normalised one and the password
        // is as typed.
        co_return QVariantMap{{QStringLiteral("email"), model.email},
                              {QStringLiteral("username"), json::textForm(body, "username")},
                              {QStringLiteral("password"), model.password}};
    }
    if (json::present(body, "message"))
        message = json::textForm(body, "message");
    co_return std::nullopt;
}

void SignUpPageState::cancel()
{
    if (currentStep > 0) {
        --currentStep;
        Q_EMIT changed();
    }
}

// With currentStep at 0, a tap on step 0 changes nothing and index 1 is already out of range.
void SignUpPageState::goTo(int index)
{
    // The screen has one step.
    if (index < 0 || index >= steps().size() || index == currentStep)
        return;
    currentStep = index;
    Q_EMIT changed();
}

// Emits only on a real change, so listeners get no repeated value.
void SignUpPageState::setBusy(bool on)
{
    if (m_busy == on)
        return;
    m_busy = on;
    Q_EMIT busyChanged(on);
}
