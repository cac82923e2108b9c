#pragma once
// The e-mail verification screen's logic: asks the service to mail a 6-character code to the address
// (at once when the screen opens), checks the code the user types and says what each reply means.
// VerifyEmailPage only draws it.
//
// A code the service accepts emits finished("reload"); the page closes with that result and the login
// screen signs in again with the same fields.

#include "ui/text_controller.h"

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

class VerifyEmailPageState : public QObject {
    Q_OBJECT
public:
    // What a VERIFY_EMAIL asks for, sent as the number "verify_state".
    enum VerifyState { SendCode = 0, CheckCode = 1 };
    // Which request is on its way, so the button that sent it turns busy.
    enum class InFlight { None, Send, Check };

    explicit VerifyEmailPageState(const QString &email, QObject *parent = nullptr);

    const QString email;
    // 0: send the code ("Start"); 1: enter the code. Stage 1 stays once reached.
    int stage = 0;
    // Shown in a card under the stage's content when not empty.
    QString message;
    // The code rule's message under the field (empty: none).
    QString codeError;
    ui::TextController codeController;
    std::chrono::milliseconds requestTimeLimit;

    InFlight inFlight() const { return m_inFlight; }

    // The opening request: asks for a code on a later turn of the event loop.
    void initState();
    // "Start".
    void start();
    // "Submit": a code of exactly 6 characters is checked; anything else gets the rule's message and sends
    // nothing.
    void submit();
    // "Resend": empties the code field and asks for a new code.
    void resend();

    // Clears the message and sends VERIFY_EMAIL on a later turn; acts on the reply. While one is on its way
    // another call does nothing.
    void loadVerification(const QString &verifyData, int verifyState);

    static QString codeRule(const QString &code);

Q_SIGNALS:
    void changed();
    void inFlightChanged();
    // Emitted with "reload" once the code was accepted.
    void finished(const QString &result);
    // Submit took the focus from the code field.
    void unfocusCode();

private:
    QCoro::Task<void> send(QString verifyData, int verifyState);

    InFlight m_inFlight = InFlight::None;
};
