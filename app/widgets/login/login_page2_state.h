#pragma once
// The login screen's logic: the two fields, Continue, the sign-in request and what each reply does. It needs
// no window; LoginPage2 only draws it and forwards presses. Messages go to the program's snack bars.

#include "models/user/central_requests.h"
#include "core/json_util.h"
#include "ui/text_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>

class QWidget;
class LoginPage2State;

// The screens the login screen opens (login_routes.cpp names the program's own; tests put stand-ins in
// their place). A link whose screen is empty does nothing. Each page closes through
// ui::Navigator::popFrom(page, result).
struct LoginRoutes {
    // Password recovery; its result is not used.
    static std::function<QWidget *()> pwdResetPage;
    // Sign-up; closes with a QVariantMap {"username", "password"} after a completed sign-up.
    static std::function<QWidget *()> signUpPage;
    // E-mail verification of the address; closes with a result (any) once the code was verified.
    static std::function<QWidget *(const QString &email)> verifyEmailPage;
};

// A failed Google sign-in; text() is what the snack bar shows after "Login failed: ".
class OutsideSignInError : public std::runtime_error {
public:
    explicit OutsideSignInError(const QString &textForm) : std::runtime_error(textForm.toStdString()) {}
    // One of the flow's own failures: its text form is "Exception: " and the message.
    static OutsideSignInError named(const QString &message);
    QString text() const { return QString::fromStdString(what()); }
};

class LoginPage2State : public QObject {
    Q_OBJECT
public:
    explicit LoginPage2State(QObject *parent = nullptr);

    ui::TextController userController;
    ui::TextController passwordController;
    // The text of the last failure message.
    QString failureMessage;
    // How long one sign-in may wait for its answer.
    std::chrono::milliseconds signInTimeLimit = kSignInTimeLimit;

    // A sign-in is on its way: Continue is off and the screen shows that it works. Each sign-in makes a session
    // on the server, so one runs at a time; it ends with the answer or the time limit.
    bool signingIn() const { return m_signingIn; }

    // The widget pages are opened from (its navigator); null opens them on the root navigator.
    void setContext(QWidget *context) { m_context = context; }

    // Continue: trims both fields and signs in when neither is empty. Does nothing while signingIn().
    void _continue();
    // Sends the sign-in on a later turn of the event loop and acts on the reply; while one runs, another
    // call only logs that it is dropped.
    QCoro::Task<void> _authenticate();
    // The HTML e-mail input's address syntax, over the whole text.
    static bool isValidEmail(const QString &text);

    // "Forgot Password?": opens password recovery; afterwards the fields hold what the login model holds.
    QCoro::Task<void> openPwdReset();
    // "Register": opens sign-up; a completed sign-up fills the fields and signs in at once.
    QCoro::Task<void> openSignUp();

    // The outside sign-ins. Each asks its helper server (the deployment settings google_helper_url and
    // apple_helper_url) for a user name and password of the user's account, fills the two fields with them
    // and runs _continue. One of each runs at a time: while it polls its button is busy and another press
    // does nothing. A flow ends by itself when the screen closes.
    void startGoogleSignIn();
    void startAppleSignIn();
    bool googleSigningIn() const { return m_googleSigningIn; }
    bool appleSigningIn() const { return m_appleSigningIn; }
    // Google: the helper's "/auth_url" gives the provider page and the state; the page opens in the
    // browser; "/get_token?state=" is polled up to 30 times, 2 s apart, the first poll after the first wait.
    // The completed reply, or OutsideSignInError.
    QCoro::Task<Json> _signInWithGoogleDesktop();
    // Apple: opens the authorization page in the opener's web view and polls for the token.
    QCoro::Task<void> _doSigninWithApple();
    QCoro::Task<void> _startAppleWebAuthLogin();
    // Up to 15 polls of "/token?state=", each followed by a 2 s wait; ends in _continue or a message.
    QCoro::Task<void> _pollForToken(QString state);
    static QString _generateStateToken();

    // How the outside sign-ins wait between polls (tests count the waits instead of sitting them out).
    std::function<QCoro::Task<void>(std::chrono::milliseconds)> pollWait;
    // How long one helper request may take before the flow fails as for a network error.
    std::chrono::milliseconds helperTimeLimit = kSignInTimeLimit;
    static constexpr int kGooglePolls = 30;
    static constexpr int kApplePolls = 15;
    static constexpr std::chrono::milliseconds kPollInterval{2000};

Q_SIGNALS:
    // The screen should redraw.
    void changed();
    void signingInChanged(bool signingIn);
    // googleSigningIn() or appleSigningIn() changed.
    void outsideSignInChanged();

private:
    QCoro::Task<void> openVerifyEmail(QString email);
    // The success steps; false when the reply lacks what a session needs (nothing is changed then).
    bool applySuccess(const Json &data);
    void setSigningIn(bool on);
    QCoro::Task<void> runGoogleSignIn();
    QCoro::Task<void> runAppleSignIn();
    void fillAndContinue(const QString &username, const QString &password);

    QPointer<QWidget> m_context;
    bool m_signingIn = false;
    bool m_googleSigningIn = false;
    bool m_appleSigningIn = false;
};
