#pragma once
// The account view (hub page 7, "My Account") and the removal page it opens. The logic is
// MyAccountPageState / VerifyAccountRemovalPageState; these views draw it and hand the presses back.
//
// Controls by objectName: "pageTitle", "accountBusy", "accountError" (with "errorText", "errorSubtitle"),
// "pictureBlock", "personalCard", "companyCard", "contactCard" (tiles "tileTitle" / "tileSubtitle"),
// "editButton", "deleteButton"; on the removal page "deleteEverything" and "removalBusy".

#include "widgets/account/account_parts.h"
#include "widgets/account/my_account_page_state.h"
#include "widgets/hub_pages.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

class MyAccountPage : public QWidget {
    Q_OBJECT
public:
    // The account of context's session; the pages it opens speak for the same session.
    explicit MyAccountPage(const HomePageContext &context, QWidget *parent = nullptr);

    MyAccountPageState *state() const { return m_state; }

private:
    void render();
    QWidget *buildLoaded(const AccountSections &sections);

    MyAccountPageState *m_state;
    QLabel *m_title;
    QVBoxLayout *m_bodyLayout;
    QPointer<QWidget> m_body;
    account::LoadShown m_shown = account::LoadShown::None;
};

class VerifyAccountRemovalPage : public QWidget {
    Q_OBJECT
public:
    explicit VerifyAccountRemovalPage(std::shared_ptr<SessionModel> session, QWidget *parent = nullptr);

    VerifyAccountRemovalPageState *state() const { return m_state; }
    QPushButton *deleteButton() const { return m_delete; }

private:
    void render();

    VerifyAccountRemovalPageState *m_state;
    QPushButton *m_delete;
    QWidget *m_busy;
};
