// Google sign-in and Sign in with Apple of the login screen: both end in _continue with the fields filled.
#include "widgets/login/login_page2_state.h"

#include "core/async.h"
#include "core/console.h"
#include "core/net.h"
#include "globals/services.h"
#include "core/settings.h"
#include "ui/snack_bar.h"
#include "widgets/login/sign_in_helper.h"

#include <platform/url_launcher.h>

#include <QPointer>

namespace {

// A prefix: runGoogleSignIn() joins it to the text of the failure, while the Apple texts below are
// shown whole.
const QString kGoogleFailed = QStringLiteral("Login failed: ");
const QString kCouldNotLaunch = QStringLiteral("Could not launch browser");
const QString kExpired = QStringLiteral("Authentication expired");
const QString kGoogleTimedOut = QStringLiteral("Login timed out");
const QString kApplePollingError = QStringLiteral("500: Polling error");
const QString kAppleTimedOut = QStringLiteral("500: Login timed out or failed.");
const QString kNoGoogleHelper = QStringLiteral("Google sign-in has no secure helper server address");
const QString kInsecurePage = QStringLiteral("The sign-in page is not a secure (https) address");
const QString kNoAppleHelper = QStringLiteral("Sign in with Apple is not available: its helper server address is missing or not secure (https)");

// The screen went away while the flow waited: it ends without a word.
struct Gone {};

// The helper's reply as a JSON object; a reply that is not one fails with a text naming the status only.
Json helperObject(const signin::Reply &reply)
{
    Json value;
    try {
        // The parser's own exception is replaced, so no part of the body can reach the log or the
        // snack bar. The status is not judged here: a 404 carrying {} passes as an object, a 502
        // carrying HTML throws.
        value = json::parse(reply.body);
    } catch (const std::exception &) {
        throw OutsideSignInError(QStringLiteral("the sign-in helper answered %1 with a reply that is not JSON").arg(reply.status));
    }
    if (!value.is_object())
        throw OutsideSignInError(QStringLiteral("the sign-in helper answered %1 with a reply that is not a JSON object").arg(reply.status));
    return value;
}

bool isText(const Json &obj, const char *key, const char *text)
{
    // The order matters: at() throws on a missing key and get() on a value that is not text, so
    // both are ruled out first and such a reply simply compares as false.
    return obj.contains(key) && obj.at(key).is_string() && obj.at(key).get<std::string>() == text;
}

} // namespace

OutsideSignInError OutsideSignInError::named(const QString &message)
{
    // Together with kGoogleFailed a time-out reads "Login failed: Exception: Login timed out".
    return OutsideSignInError(QStringLiteral("Exception: ") + message);
}

void LoginPage2State::fillAndContinue(const QString &username, const QString &password)
{
    // _continue() takes no arguments, so both controllers have to hold their texts before it runs.
    userController.setText(username);
    passwordController.setText(password);
    Q_EMIT changed();
    _continue();
}

// ---- Google --------------------------------------------------------------------------------------------

void LoginPage2State::startGoogleSignIn()
{
    // A second click during a running sign-in does nothing. QCoro tasks start eagerly, so
    // runGoogleSignIn() has set the flag before this method returns.
    if (m_googleSigningIn)
        return;
    async::detached(runGoogleSignIn(), QStringLiteral("outside_sign_in: LoginPage2State::startGoogleSignIn"));
}

QCoro::Task<void> LoginPage2State::runGoogleSignIn()
{
    m_googleSigningIn = true;
    Q_EMIT outsideSignInChanged();
    QPointer<LoginPage2State> self(this);
    std::optional<Json> result;
    QString failure;
    try {
        result = co_await _signInWithGoogleDesktop();
    } catch (const Gone &) {
        // Gone is thrown once the object has been destroyed, so the flag must not be reset here:
        // that would write to freed memory.
        co_return;
    } catch (const OutsideSignInError &e) {
        failure = e.text();
    } catch (const std::exception &e) {
        // A network error: its own text (it names the problem, never a reply).
        failure = QString::fromUtf8(e.what());
    }
    // signin::get() reports a destroyed owner with an HttpError and not with Gone, so a failure
    // can also arrive here without an object.
    if (!self)
        co_return;
    // Cleared before the outcome is handled, so listeners see the flow as ended by the time the
    // snack bar shows or _continue() runs.
    m_googleSigningIn = false;
    Q_EMIT outsideSignInChanged();
    if (!failure.isEmpty()) {
        consoleLog(QStringLiteral("google sign-in failed: %1").arg(failure));
        ui::SnackBars::show(kGoogleFailed + failure);
        co_return;
    }
    // A completed reply without both texts ends the flow without a word.
    if (result && json::present(*result, "username") && json::present(*result, "password"))
        fillAndContinue(json::textForm(*result, "username"), json::textForm(*result, "password"));
}

QCoro::Task<Json> LoginPage2State::_signInWithGoogleDesktop()
{
    // Held by value: the address is needed again after several suspensions.
    const QUrl helper = DeploymentSettings::current().googleHelperUrl;
    if (!signin::isAllowedAddress(helper))
        throw OutsideSignInError::named(kNoGoogleHelper);
    // Lives in the coroutine's frame and so outlasts the object; it has to be tested after each
    // co_await before a member is touched.
    QPointer<LoginPage2State> self(this);

    const Json start = helperObject(co_await signin::get(net::join(helper, QStringLiteral("auth_url")), this, helperTimeLimit));
    if (!self)
        throw Gone();
    if (!start.contains("authUrl") || !start.at("authUrl").is_string())
        throw OutsideSignInError(QStringLiteral("the sign-in helper's reply has no \"authUrl\" text"));
    // Unlike authUrl, the state need not be a JSON string; it has to be there and have a text form
    // that is not empty.
    if (!json::present(start, "state") || json::textForm(start, "state").isEmpty())
        throw OutsideSignInError(QStringLiteral("the sign-in helper's reply has no \"state\""));
    // StrictMode makes malformed text an invalid address instead of repairing it, and the check
    // below then refuses it.
    const QUrl page(json::q(start.at("authUrl").get<std::string>()), QUrl::StrictMode);
    // The helper names the page to open: only a web page, never a file or another program.
    if (!signin::isAllowedAddress(page))
        throw OutsideSignInError::named(kInsecurePage);
    const QString state = json::textForm(start, "state");

    platform::UrlLauncher *launcher = services::get<platform::UrlLauncher>();
    if (!launcher || !launcher->launch(page))
        throw OutsideSignInError::named(kCouldNotLaunch);

    // The helper chose this state; sending it back with each poll tells the helper which sign-in
    // is meant.
    const QUrl poll = signin::withQuery(helper, QStringLiteral("get_token"), QStringLiteral("state"), state);
    // Each round waits first and asks afterwards, so the first request leaves one kPollInterval
    // after the browser was told to open, and the whole wait lasts at least kGooglePolls times
    // that interval.
    for (int i = 0; i < kGooglePolls; ++i) {
        co_await pollWait(kPollInterval);
        if (!self)
            throw Gone();
        // Nothing is caught here: one failed request or one reply that is not a JSON object ends
        // the sign-in, without another try.
        const Json reply = helperObject(co_await signin::get(poll, this, helperTimeLimit));
        if (!self)
            throw Gone();
        // The whole reply goes back; whether it holds a name and a password is checked in
        // runGoogleSignIn().
        if (isText(reply, "status", "ok"))
            co_return reply;
        // With a status other than "ok" or "expired", or none at all, the loop goes on.
        if (isText(reply, "status", "expired"))
            throw OutsideSignInError::named(kExpired);
    }
    throw OutsideSignInError::named(kGoogleTimedOut);
}

// ---- Apple ---------------------------------------------------------------------------------------------

void LoginPage2State::startAppleSignIn()
{
    // Apple has its own flag, so a running Google sign-in does not block this one.
    if (m_appleSigningIn)
        return;
    async::detached(runAppleSignIn(), QStringLiteral("outside_sign_in: LoginPage2State::startAppleSignIn"));
}

QCoro::Task<void> LoginPage2State::runAppleSignIn()
{
    m_appleSigningIn = true;
    Q_EMIT outsideSignInChanged();
    QPointer<LoginPage2State> self(this);
    // The Apple flow reports its outcome itself and returns nothing, which leaves just the flag to
    // reset here.
    co_await _doSigninWithApple();
    if (!self)
        co_return;
    m_appleSigningIn = false;
    Q_EMIT outsideSignInChanged();
}

QCoro::Task<void> LoginPage2State::_doSigninWithApple() { co_await _startAppleWebAuthLogin(); }

QString LoginPage2State::_generateStateToken() { return signin::stateToken(); }

QCoro::Task<void> LoginPage2State::_startAppleWebAuthLogin()
{
    // A reference will do here, as it is last used before the first co_await.
    const DeploymentSettings &settings = DeploymentSettings::current();
    const QUrl helper = settings.appleHelperUrl;
    if (!signin::isAllowedAddress(helper)) {
        ui::SnackBars::show(kNoAppleHelper);
        co_return;
    }
    // Made on this side, whereas the Google helper hands out its own. The same value goes into the
    // page's address and into the polls, which is how the helper's answer is matched to this
    // sign-in.
    const QString state = _generateStateToken();
    const QUrl page = signin::appleAuthorizationUrl(helper, settings.appleServiceId, state);
    platform::UrlLauncher *launcher = services::get<platform::UrlLauncher>();
    // Without a launcher, or with one that cannot open the page, the flow ends before any polling,
    // and changed() is the one signal given.
    if (!launcher || !launcher->canLaunch(page)) {
        Q_EMIT changed();
        co_return;
    }
    // A page that did not open is logged, and polling starts all the same.
    if (!launcher->launchInWebView(page))
        consoleLog(QStringLiteral("apple sign-in: the authorization page did not open"));
    co_await _pollForToken(state);
}

// The state is taken by value so that the coroutine's frame holds its own copy across the waits.
QCoro::Task<void> LoginPage2State::_pollForToken(QString state)
{
    const QUrl helper = DeploymentSettings::current().appleHelperUrl;
    const QUrl poll = signin::withQuery(helper, QStringLiteral("token"), QStringLiteral("state"), state);
    QPointer<LoginPage2State> self(this);
    // Asks first and waits afterwards, the reverse of the Google loop: the first request leaves at
    // once, and a last wait passes before the time-out text.
    for (int i = 0; i < kApplePolls; ++i) {
        bool failed = false;
        try {
            const signin::Reply reply = co_await signin::get(poll, this, helperTimeLimit);
            if (!self)
                co_return;
            // Another status counts as pending: its body is not looked at and the next round
            // follows.
            if (reply.status == 200) {
                const Json data = helperObject(reply);
                // A reply without the address as well is still pending.
                if (json::present(data, "username") && json::present(data, "password") && json::present(data, "email")) {
                    // The email is a condition only; the login itself uses the name and the
                    // password.
                    fillAndContinue(json::textForm(data, "username"), json::textForm(data, "password"));
                    co_return;
                }
            }
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("apple sign-in: polling failed: %1").arg(QString::fromUtf8(e.what())));
            failed = true;
        }
        // Tested before the snack bar, because a destroyed owner also makes signin::get() throw,
        // and that case must not show a polling error.
        if (!self)
            co_return;
        // One failed poll ends the flow; the remaining rounds are not used.
        if (failed) {
            ui::SnackBars::show(kApplePollingError);
            co_return;
        }
        co_await pollWait(kPollInterval);
        if (!self)
            co_return;
    }
    ui::SnackBars::show(kAppleTimedOut);
}
