#pragma once
// The password recovery screen: app bar "Password Recovery", a three-step stepper (e-mail address,
// confirmation code, new password) and a floating button that lays the stepper out vertically or
// horizontally. PwdResetPageState holds the logic; this page draws it and closes when the last step is done.

#include "widgets/account/pwd_reset_page_state.h"

#include <QWidget>

class QPushButton;

namespace ui {
class FormField;
class PageScaffold;
class Stepper;
}

class PwdResetPage : public QWidget {
    Q_OBJECT
public:
    explicit PwdResetPage(QWidget *parent = nullptr);

    PwdResetPageState *state() const { return m_state; }
    ui::Stepper *stepper() const { return m_stepper; }
    ui::PageScaffold *scaffold() const { return m_scaffold; }
    ui::FormField *emailField() const { return m_email; }
    ui::FormField *codeField() const { return m_code; }
    ui::FormField *passwordField() const { return m_password; }
    ui::FormField *confirmField() const { return m_confirm; }
    QPushButton *layoutButton() const { return m_switch; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void placeSwitch();

    PwdResetPageState *m_state;
    ui::PageScaffold *m_scaffold;
    ui::Stepper *m_stepper;
    ui::FormField *m_email;
    ui::FormField *m_code;
    ui::FormField *m_password;
    ui::FormField *m_confirm;
    QPushButton *m_switch;
};
