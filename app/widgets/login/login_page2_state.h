#pragma once
// The login screen's logic: the two fields, Continue, the sign-in request and what each reply does. It needs
// no window; LoginPage2 only draws it and forwards presses. Messages go to the program's snack bars.

#include "globals/central_requests.h"
#include "globals/json_util.h"
#include "ui/text_controller.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QWidget;
class LoginPage2State;

// The screens the login screen opens, made by their own modules. Until one is registered its link does
// nothing. Each page closes through ui::Navigator::popFrom(page, result).
struct LoginRoutes {
    // Password recovery; its result is not used.
    static std::function<QWidget *()> pwdResetPage;
    // Sign-up; closes with a QVariantMap {"username", "password"} after a completed sign-up.
    static std::function<QWidget *()> signUpPage;
    // E-mail verification of the address; closes with a result (any) once the code was verified.
    static std::function<QWidget *(const QString &email)> verifyEmailPage;
    // The outside sign-ins; they end in state->_continue() with the fields filled.
    static std::function<void(LoginPage2State *state)> appleSignIn;
    static std::function<void(LoginPage2State *state)> googleSignIn;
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
    void startAppleSignIn();
    void startGoogleSignIn();

Q_SIGNALS:
    // The screen should redraw.
    void changed();
    void signingInChanged(bool signingIn);

private:
    QCoro::Task<void> openVerifyEmail(QString email);
    // The success steps; false when the reply lacks what a session needs (nothing is changed then).
    bool applySuccess(const Json &data);
    void setSigningIn(bool on);

    QPointer<QWidget> m_context;
    bool m_signingIn = false;
};
