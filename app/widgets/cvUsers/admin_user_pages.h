#pragma once
// The forms that add a user with an extension to a node (AdminAddUserPage) and change a user's names, role
// and extensions (AdminEditUserPage), both pushed by the users list. The logic is AdminUserFormState; the add
// form closes without a value once the node took the user, the edit form with "reload".
//
// Controls by objectName: "emailField", "roleField" (its menu button "roleMenuButton", the menu "roleMenu"),
// "extenField", "firstnameField", "lastnameField", "sendEmailBox", "subjectField", "bodyField",
// "submitButton", "submitBusy", "refreshButton", "closeButton", "messageTile".

#include "widgets/cvUsers/admin_user_form_state.h"

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace ui {
class BusyIndicator;
class Label;
}

class AdminUserFormPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAddWidth = 375;
    static constexpr int kEditWidth = 430;
    static constexpr int kRoleItemHeight = 48;

    AdminUserFormState *state() const { return m_state; }
    QMenu *roleMenu() const { return m_roleMenu; }
    QWidget *roleField() const { return m_roleField; }
    QPushButton *submitButton() const { return m_submit; }
    QToolButton *refreshButton() const { return m_refresh; }
    QToolButton *closeButton() const { return m_close; }
    QCheckBox *sendEmailBox() const { return m_sendEmail; }

    // The role menu at the role field's top-left corner on the screen.
    void _showPopupRoles();
    // The check box's fill for the widget states: blue while pressed, hovered or focused, red otherwise.
    static QColor _getColor(bool pressed, bool hovered, bool focused);

protected:
    AdminUserFormPage(AdminUserFormState::Mode mode, std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user,
                      QWidget *parent);

public:
    ~AdminUserFormPage() override;

private:
    // The constructor's parts, top to bottom. The user's fields come back in reading order, the e-mail's
    // subject and body after them.
    QList<QWidget *> buildUserRows(QVBoxLayout *column, QWidget *host);
    QList<QWidget *> buildEmailRows(QVBoxLayout *column, QWidget *host);
    QWidget *buildButtons(QWidget *host);
    QWidget *buildMessageTile(QWidget *host);
    void connectState();
    void _loadRoles();
    void render();

    AdminUserFormState *m_state;
    QMenu *m_roleMenu = nullptr;
    QLineEdit *m_roleField = nullptr;
    QCheckBox *m_sendEmail = nullptr;
    QPushButton *m_submit = nullptr;
    ui::BusyIndicator *m_submitBusy = nullptr;
    QToolButton *m_refresh = nullptr;
    QToolButton *m_close = nullptr;
    QWidget *m_messageTile = nullptr;
    ui::Label *m_messageText = nullptr;
};

class AdminAddUserPage : public AdminUserFormPage {
    Q_OBJECT
public:
    explicit AdminAddUserPage(std::shared_ptr<SipJoinModel> node, QWidget *parent = nullptr);
};

class AdminEditUserPage : public AdminUserFormPage {
    Q_OBJECT
public:
    AdminEditUserPage(std::shared_ptr<SipJoinModel> node, std::shared_ptr<CvUserModel> user, QWidget *parent = nullptr);
};
