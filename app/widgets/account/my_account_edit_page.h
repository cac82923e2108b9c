#pragma once
// The account edit form, opened on top by the account view's Edit. The logic is MyAccountEditPageState; this
// page draws it: the picture block (a tap on the avatar picks a new PNG picture), the personal card, the
// company card of a business account, the phone, the password and address changes and Submit. A save closes
// the page.
//
// Controls by objectName: "pageTitle", "editBusy", "accountError", "pictureBlock" (its "accountAvatar",
// "avatarBusy"), "personalCard", "companyCard", "contactCard", the fields "jobTitleField",
// "companyAddressField", "companyAddress2Field", "phoneField", "oldPasswordField", "newPasswordField",
// "addressField", the closing note "notesEnd", "submitButton", "saveBusy".

#include "widgets/account/account_parts.h"
#include "widgets/account/my_account_edit_page_state.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace account {
class PictureBlock;
}

namespace ui {
class PageScaffold;
}

class MyAccountEditPage : public QWidget {
    Q_OBJECT
public:
    // The account of session, the signed-in user the view that opens the page speaks for.
    explicit MyAccountEditPage(std::shared_ptr<SessionModel> session, QWidget *parent = nullptr);

    MyAccountEditPageState *state() const { return m_state; }
    account::PictureBlock *pictures() const { return m_pictures; }
    QPushButton *submitButton() const { return m_submit; }

private:
    void render();
    QWidget *buildForm(const AccountSections &sections);

    MyAccountEditPageState *m_state;
    ui::PageScaffold *m_scaffold;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_body;
    QPointer<account::PictureBlock> m_pictures;
    QPointer<QPushButton> m_submit;
    QPointer<QWidget> m_saveBusy;
    account::LoadShown m_shown = account::LoadShown::None;
};
