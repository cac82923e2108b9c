#pragma once
// The e-mail verification screen: app bar "Email Verification"; stage 0 shows the address and "Start",
// stage 1 the code form with "Submit" and "Resend"; the last message in a card under either. The logic is
// VerifyEmailPageState; this page draws it and closes with "reload" once the code was accepted.

#include "widgets/account/verify_email_page_state.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace ui {
class BusyButton;
class PageScaffold;
class TextField;
}

class VerifyEmailPage : public QWidget {
    Q_OBJECT
public:
    explicit VerifyEmailPage(const QString &email, QWidget *parent = nullptr);

    VerifyEmailPageState *state() const { return m_state; }
    ui::PageScaffold *scaffold() const { return m_scaffold; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *submitButton() const { return m_submit; }
    QPushButton *resendButton() const { return m_resend; }
    ui::TextField *codeField() const { return m_code; }
    QLabel *codeError() const { return m_codeError; }
    QLabel *messageLabel() const { return m_message; }
    QWidget *messageCard() const { return m_messageCard; }
    // The stage shown: 0 or 1.
    int shownStage() const;

private:
    void redraw();
    void showBusy();
    QWidget *buildEmail();
    QWidget *buildCheckCode();

    VerifyEmailPageState *m_state;
    ui::PageScaffold *m_scaffold;
    QWidget *m_stage0;
    QWidget *m_stage1;
    QPushButton *m_start = nullptr;
    QPushButton *m_submit = nullptr;
    QPushButton *m_resend = nullptr;
    ui::BusyButton *m_startBusy = nullptr;
    ui::BusyButton *m_submitBusy = nullptr;
    ui::BusyButton *m_resendBusy = nullptr;
    ui::TextField *m_code = nullptr;
    QLabel *m_codeError = nullptr;
    QWidget *m_messageCard;
    QLabel *m_message;
};
