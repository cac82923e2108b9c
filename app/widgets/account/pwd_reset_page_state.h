#pragma once
// The password recovery screen's logic: three steps, each one request to the central service's
// "/api/pwdreset" (ask for a code, confirm it, set the new password), the stepper's data and its layout.
// PwdResetPage only draws it.
//
// After the last step the e-mail address and the new password go into the login model
// (signedIn::keepTypedCredentials) and finished() is emitted; the page closes without a result and the login
// screen refills its fields from the login model.

#include "core/json_util.h"
#include "ui/step.h"
#include "ui/text_controller.h"

#include <QList>
#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

class PwdResetPageState : public QObject {
    Q_OBJECT
public:
    static constexpr int kSteps = 3;

    explicit PwdResetPageState(QObject *parent = nullptr);

    int currentStep = 0;
    ui::StepperType stepperType = ui::StepperType::Vertical;
    QList<ui::StepState> stepStates{ui::StepState::Editing, ui::StepState::Editing, ui::StepState::Editing};
    QList<bool> stepActive{true, false, false};
    ui::TextController emailController;
    ui::TextController codeController;
    ui::TextController passwordController;
    ui::TextController confirmController;
    // Under "New password" when it is empty or begins or ends with a blank, and under "Confirm" when it does
    // not repeat the new password (nothing is sent then).
    QString passwordError;
    QString confirmError;
    std::chrono::milliseconds requestTimeLimit;

    QList<ui::StepInfo> steps() const;
    // A request of the current step is on its way: Continue is off and busy.
    bool busy() const { return m_busy; }

    // Continue: sends the current step's request (on a later turn of the event loop) and advances when it
    // succeeds. Does nothing while busy().
    void next();
    // Cancel: one step back when above the first; nothing else changes.
    void cancel();
    // A tap on a step header: that step becomes current, nothing else is checked.
    void goTo(int index);
    // The floating button: vertical becomes horizontal and back.
    void switchStepType();

    // The new password's rule; an empty text when the value passes.
    static QString newPasswordRule(const QString &text);

    // One request {"action", "data"}: the decoded reply when the status is 200 and the body is a JSON value
    // other than null; nothing for any other reply. Throws HttpError when no reply came, json::TypeError
    // when a 200 body is not JSON.
    QCoro::Task<std::optional<Json>> futurePwdReset(QString action, Json data);

Q_SIGNALS:
    void changed();
    void busyChanged(bool busy);
    void finished();

private:
    QCoro::Task<void> send(int step);
    void setBusy(bool on);

    bool m_busy = false;
};
