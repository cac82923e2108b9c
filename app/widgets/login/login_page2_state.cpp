/*
 * Runs the sign-in from the typed fields to an adopted session. _continue checks the fields and
 * starts _authenticate, which sends the request, picks a reaction by the reply's status code and,
 * on success, lets applySuccess build the session before the main bus is told. The verification
 * and sign-up pages lead back into _authenticate, while password recovery only refills the fields.
 * m_signingIn is the shared lock that keeps one request running at a time. The coroutines can
 * outlive this object, so they check a QPointer after each wait before touching members.
 */
#include "widgets/login/login_page2_state.h"

#include "core/async.h"
#include "core/bus.h"
#include "models/user/central_requests.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "models/user/signed_in_reads.h"
#include "models/user/signed_in_writes.h"

#include <QRegularExpression>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

// Shown without any request when a field is empty; kInvalidCredentials is the answer to a reply
// with code 501.
const QString kInvalidFields = QStringLiteral("Invalid username or password");
const QString kInactive = QStringLiteral("Account is Inactive! Please contact customer service.");
const QString kInvalidCredentials = QStringLiteral("Invalid username or password.");
const QString kNoInternet = QStringLiteral("No internet!");
const QString kLoginFailed = QStringLiteral("Login failed!, Please try again.");

} // namespace

// The default wait captures nothing and takes its duration by value, so the suspended coroutine
// depends on neither the lambda nor this object.
LoginPage2State::LoginPage2State(QObject *parent)
    : QObject(parent), pollWait([](std::chrono::milliseconds wait) -> QCoro::Task<void> { co_await QCoro::sleepFor(wait); })
{
}

// A dot in the domain isn't required: "anna@host" passes, while "anna@-host", "anna@host." and an
// empty text fail.
bool LoginPage2State::isValidEmail(const QString &text)
{
    // The address syntax of the HTML e-mail input: ASCII only, labels of 1 to 63 characters that neither begin
    // nor end with a hyphen.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        "[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?"
        "(?:\\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*")));
    return pattern.match(text).hasMatch();
}

void LoginPage2State::_continue()
{
    // Checked before the trimming, so a press during a sign-in leaves the fields untouched.
    if (m_signingIn)
        return;
    // The trimmed text is written back because _authenticate reads the controllers again; a field
    // holding only spaces becomes empty and is refused below.
    userController.setText(userController.text().trimmed());
    passwordController.setText(passwordController.text().trimmed());
    if (!userController.text().isEmpty() && !passwordController.text().isEmpty()) {
        async::detached(_authenticate(), QStringLiteral("login_page2_state: LoginPage2State::_continue"));
        return;
    }
    ui::SnackBars::show(kInvalidFields);
}

QCoro::Task<void> LoginPage2State::_authenticate()
{
    // Needed besides the check in _continue, because the verification and sign-up pages call this
    // method directly.
    if (m_signingIn) {
        consoleLog(QStringLiteral("login: a sign-in is already on its way; this one is not sent"));
        co_return;
    }
    // Set before the first wait, so a second call in the same turn is already turned away. While
    // this object lives, the code must reach the matching reset at the end.
    setSigningIn(true);
    QPointer<LoginPage2State> self(this);
    // The press returns at once; the request goes out on the next turn.
    co_await async::nextTurn();
    if (!self)
        co_return;
    // An exception is logged and goes no further, so the reset of the flag below still runs and
    // Continue comes back on.
    try {
        const QString user = userController.text();
        const QString password = passwordController.text();
        // An e-mail address is kept as an empty user name: "anna" is kept as typed, "anna@host"
        // isn't. The password is kept in both cases, before the reply is known.
        signedIn::keepTypedCredentials(isValidEmail(user) ? QString() : user, password);

        // What the user typed goes as both the user name and the e-mail address.
        const Json result = co_await ::authenticate(user, password, user, signInTimeLimit);
        if (!self)
            co_return;
        // Without an object under "data" an empty one stands in, so the lookups below find
        // nothing: code 200 then fails in applySuccess, and an unlisted code shows kLoginFailed.
        const Json data = result.contains("data") && result.at("data").is_object() ? result.at("data") : Json::object();
        const Json status = result.contains("statusCode") ? result.at("statusCode") : Json();
        // A missing code, or one that isn't an integer such as the string "200", counts as 500 and
        // takes the default branch.
        const int code = status.is_number_integer() ? status.get<int>() : 500;

        switch (code) {
        case 200:
            // Posted only once the session is adopted, so receivers find it in place.
            if (applySuccess(data))
                bus::post(signedIn::mainBus(), bus::actions::kMainLoggedIn);
            break;
        case 401:
            if (json::present(data, "email")) {
                // Detached rather than awaited: this sign-in has to finish and clear m_signingIn
                // first, or the one that follows the verification would be dropped as a second
                // sign-in.
                async::detached(openVerifyEmail(json::textForm(data, "email")), QStringLiteral("login_page2_state: LoginPage2State::_authenticate"));
            }
            break;
        case 402:
            ui::SnackBars::show(kInactive);
            break;
        case 501:
            ui::SnackBars::show(kInvalidCredentials);
            break;
        case 504:
            ui::SnackBars::show(kNoInternet);
            break;
        default:
            // The server's own message is preferred; this is the one branch that stores
            // failureMessage.
            failureMessage = json::present(data, "message") ? json::textForm(data, "message") : kLoginFailed;
            ui::SnackBars::show(failureMessage);
            break;
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("login: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // Cleared before changed() is emitted, so whoever redraws on it sees the sign-in as over.
    setSigningIn(false);
    Q_EMIT changed();
}

// Emits only on a real change, and after the flag is stored, so receivers that call signingIn()
// read the new value.
void LoginPage2State::setSigningIn(bool on)
{
    if (m_signingIn == on)
        return;
    m_signingIn = on;
    Q_EMIT signingInChanged(on);
}

// Session id, expiry, user and device make up the session. The other three entries are optional,
// but a malformed "ble_scans" still refuses the whole reply. A refusal is logged and returned as
// false.
bool LoginPage2State::applySuccess(const Json &data)
{
    // Everything is read before anything is changed: a reply that lacks a piece leaves the previous session,
    // the login state and the preferences as they were.
    signedIn::SignInReply reply;
    try {
        // Tested by hand so that the log names the missing key.
        if (!data.contains("expire"))
            throw json::TypeError("\"expire\" is missing");
        const qint64 expire = json::asInt(data, "expire");
        if (!data.contains("user"))
            throw json::TypeError("\"user\" is missing");
        if (!data.contains("device"))
            throw json::TypeError("\"device\" is missing");
        UserModel user = UserModel::fromJson(data.at("user"));
        auto device = std::make_shared<DeviceModel>(DeviceModel::fromJson(data.at("device")));
        reply.session = std::make_shared<SessionModel>(json::textForm(data, "sessionId"), expire, std::move(user), std::move(device));
        if (json::present(data, "defaultjoinhostname"))
            reply.defaultJoinHostname = json::textForm(data, "defaultjoinhostname");
        if (json::present(data, "ble_scans")) {
            const Json &list = data.at("ble_scans");
            if (!list.is_array())
                throw json::TypeError("\"ble_scans\" is not a list");
            // Collected apart from the reply: [3, 7] is taken over whole, while [3, "7"] or [3,
            // 7.5] throws and ends the sign-in.
            QList<int> values;
            for (const Json &v : list) {
                if (!v.is_number_integer())
                    throw json::TypeError("\"ble_scans\" holds a value that is not an int");
                values << v.get<int>();
            }
            reply.bleScans = values;
        }
        if (json::present(data, "logintoken"))
            reply.loginToken = json::textForm(data, "logintoken");
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("login: the reply does not make a session: %1").arg(QString::fromUtf8(e.what())));
        return false;
    }
    // Signed in, the password is forgotten; its field goes with the login screen, which the hub replaces.
    signedIn::adoptSignIn(reply);
    return true;
}

// The address is taken by value because the coroutine still runs after its caller has moved on. A
// page closed without a result ends here; with one, the sign-in is repeated with what the fields
// hold by then.
QCoro::Task<void> LoginPage2State::openVerifyEmail(QString email)
{
    if (!LoginRoutes::verifyEmailPage)
        co_return;
    ui::Navigator *nav = ui::Navigator::forWidget(m_context);
    if (!nav)
        co_return;
    QPointer<LoginPage2State> self(this);
    const std::optional<QVariant> result = co_await nav->push(LoginRoutes::verifyEmailPage(email));
    if (!self || !result)
        co_return;
    co_await _authenticate();
}

// The fields are overwritten however the recovery page was closed, and no sign-in starts: the user
// still has to press Continue.
QCoro::Task<void> LoginPage2State::openPwdReset()
{
    if (!LoginRoutes::pwdResetPage)
        co_return;
    ui::Navigator *nav = ui::Navigator::forWidget(m_context);
    if (!nav)
        co_return;
    QPointer<LoginPage2State> self(this);
    co_await nav->push(LoginRoutes::pwdResetPage());
    if (!self)
        co_return;
    // After a completed recovery these are the e-mail address and the new password.
    const signedIn::Credentials typed = signedIn::typedCredentials();
    userController.setText(typed.username);
    passwordController.setText(typed.password);
    Q_EMIT changed();
}

// Closing the page without a result leaves the fields as they were.
QCoro::Task<void> LoginPage2State::openSignUp()
{
    if (!LoginRoutes::signUpPage)
        co_return;
    ui::Navigator *nav = ui::Navigator::forWidget(m_context);
    if (!nav)
        co_return;
    QPointer<LoginPage2State> self(this);
    const std::optional<QVariantMap> result = co_await nav->push<QVariantMap>(LoginRoutes::signUpPage());
    if (!self || !result)
        co_return;
    // A key absent from the map gives an empty text. _authenticate is then called directly, so the
    // trimming and the empty check of _continue don't apply to these values.
    userController.setText(result->value(QStringLiteral("username")).toString());
    passwordController.setText(result->value(QStringLiteral("password")).toString());
    Q_EMIT changed();
    co_await _authenticate();
}
