#pragma once
// The sign-up screen's logic: the four fields with their rules, the one-step stepper's data, the SIGNUP
// request and what its reply does. SignUpPage only draws it.
//
// A completed sign-up emits finished() with {"email", "username", "password"}; the page closes with that
// map and the login screen signs in with it at once.

#include "ui/step.h"
#include "ui/text_controller.h"
#include "widgets/account/signup_model.h"

#include <QList>
#include <QObject>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class SignUpPageState : public QObject {
    Q_OBJECT
public:
    explicit SignUpPageState(QObject *parent = nullptr);

    ui::TextController fullNameController;
    ui::TextController usernameController;
    ui::TextController passwordController;
    ui::TextController emailController;
    // Fields the screen does not show; they stay empty and go as empty texts.
    ui::TextController dobController;
    ui::TextController addressController;
    ui::TextController phoneNumberController;
    ui::TextController imageUrlController;

    int currentStep = 0;
    // Three entries each; the screen shows the first only.
    QList<ui::StepState> stepStates{ui::StepState::Editing, ui::StepState::Editing, ui::StepState::Editing};
    QList<bool> stepActive{true, false, false};
    // The service's refusal, shown as the step's subtitle when not empty.
    QString message;
    // The rule messages under the fields (empty: the field passed).
    QString usernameError;
    QString passwordError;
    QString emailError;
    std::chrono::milliseconds requestTimeLimit;

    // The one step as the stepper draws it.
    QList<ui::StepInfo> steps() const;
    // A SIGNUP is on its way: Continue is off and busy.
    bool busy() const { return m_busy; }

    // Continue: checks the rules, builds the model and sends it (on a later turn of the event loop). Does
    // nothing while busy().
    void next();
    // Cancel: one step back when above the first.
    void cancel();
    // A tap on a step header.
    void goTo(int index);

    // Sends SIGNUP. The result map after a 200 reply with "username"; nothing otherwise (message then holds
    // what the service said, or why the reply could not be read).
    QCoro::Task<std::optional<QVariantMap>> fetchSignup(SignupModel model);

    // The field rules; an empty text when the value passes.
    static QString usernameRule(const QString &text);
    static QString passwordRule(const QString &text);
    static QString emailRule(const QString &text);

Q_SIGNALS:
    void changed();
    void busyChanged(bool busy);
    void finished(const QVariantMap &result);

private:
    QCoro::Task<void> send(SignupModel model);
    void setBusy(bool on);

    bool m_busy = false;
};
