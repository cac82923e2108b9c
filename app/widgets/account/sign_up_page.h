#pragma once
// The sign-up screen: app bar "Create an account" and a vertical stepper with its one step "New Account"
// (full name, user name, password, e-mail). SignUpPageState holds the logic; this page draws it and closes
// with the state's result map once the service accepted the new account.

#include "widgets/account/sign_up_page_state.h"

#include <QWidget>

namespace ui {
class FormField;
class PageScaffold;
class Stepper;
}

class SignUpPage : public QWidget {
    Q_OBJECT
public:
    explicit SignUpPage(QWidget *parent = nullptr);

    SignUpPageState *state() const { return m_state; }
    ui::Stepper *stepper() const { return m_stepper; }
    ui::PageScaffold *scaffold() const { return m_scaffold; }
    ui::FormField *fullNameField() const { return m_fullName; }
    ui::FormField *usernameField() const { return m_username; }
    ui::FormField *passwordField() const { return m_password; }
    ui::FormField *emailField() const { return m_email; }

private:
    void redraw();

    SignUpPageState *m_state;
    ui::PageScaffold *m_scaffold;
    ui::Stepper *m_stepper;
    ui::FormField *m_fullName;
    ui::FormField *m_username;
    ui::FormField *m_password;
    ui::FormField *m_email;
};
