#pragma once
// The login screen: the splash, the title, user and password fields, "Forgot Password?", Continue, the two
// outside sign-ins and "Register", in one scrolling column. The logic is LoginPage2State; this widget only
// draws it. While a sign-in runs, Continue is off and turns a busy indicator beside its text; so does each
// outside sign-in's button while its flow runs. Messages appear in snack bars.

#include "widgets/login/login_page2_state.h"

#include <QWidget>

class NetworkImage;
class QLabel;
class QPushButton;

namespace ui {
class BusyButton;
class BusyIndicator;
class TextField;
}

class LoginPage2 : public QWidget {
    Q_OBJECT
public:
    explicit LoginPage2(QWidget *parent = nullptr);

    LoginPage2State *state() const { return m_state; }

    NetworkImage *splash() const { return m_splash; }
    ui::TextField *userField() const { return m_user; }
    ui::TextField *passwordField() const { return m_password; }
    QPushButton *continueButton() const { return m_continue; }
    // Shown (and turning) while a sign-in runs.
    ui::BusyIndicator *continueBusy() const { return m_continueBusy; }
    QPushButton *appleButton() const { return m_apple; }
    QPushButton *googleButton() const { return m_google; }
    ui::BusyButton *appleBusy() const { return m_appleBusy; }
    ui::BusyButton *googleBusy() const { return m_googleBusy; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showSigningIn(bool on);
    void placeContinueBusy();

    LoginPage2State *m_state;
    NetworkImage *m_splash;
    QLabel *m_title;
    ui::TextField *m_user;
    ui::TextField *m_password;
    QPushButton *m_forgot;
    QPushButton *m_continue;
    ui::BusyIndicator *m_continueBusy;
    QPushButton *m_apple;
    QPushButton *m_google;
    QPushButton *m_register;
    ui::BusyButton *m_appleBusy;
    ui::BusyButton *m_googleBusy;
};
