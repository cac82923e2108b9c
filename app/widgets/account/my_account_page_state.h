#pragma once
// The account view's logic (hub page 7) and the removal page's, without a window. The view loads the
// settings and then the account once per creation, offers Edit and Delete Account, and says what each
// section shows; MyAccountPage only draws it. The removal page sends "IMMEDIATE_ACCOUNT_REMOVAL" once per
// press and, when the account is gone, signs the user out.
//
// Both live on the UI thread and are owned by their widgets; a reply arriving after the widget went touches
// nothing.

#include "widgets/account/account_load_state.h"
#include "widgets/account/my_account_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

class QWidget;
class SessionModel;

class MyAccountPageState : public AccountLoadState {
    Q_OBJECT
public:
    // session: the signed-in user whose account is shown.
    explicit MyAccountPageState(std::shared_ptr<SessionModel> session, QObject *parent = nullptr);

    // The pages opened on top; set by the view (tests hand in their own). Each closes through
    // ui::Navigator::popFrom(page, result).
    std::function<QWidget *()> makeEditPage;
    std::function<QWidget *()> makeRemovalPage;
    // The widget pages are opened from (its navigator); null opens them on the root navigator.
    void setContext(QWidget *context) { m_context = context; }

    // "Edit": the edit page on top. The view is not loaded again when it closes.
    QCoro::Task<void> openEdit();
    // "Delete Account": the removal page on top; its result "logout" redraws the view.
    QCoro::Task<void> _handleRemoveAccount();

private:
    QPointer<QWidget> m_context;
};

class VerifyAccountRemovalPageState : public QObject {
    Q_OBJECT
public:
    // session: the signed-in user whose account goes.
    explicit VerifyAccountRemovalPageState(std::shared_ptr<SessionModel> session, QObject *parent = nullptr);

    // A removal request is on its way: "Delete everything" is off.
    bool busy = false;

    // "Delete everything": one request at a time. The account gone, "action=main_logout" goes out on the
    // main bus and removed() is emitted; otherwise the button comes back with a snack bar saying so.
    QCoro::Task<void> deleteEverything();
    // True when the service answered 200 or 501 with an empty or JSON body; false for any other answer and
    // for a failed request.
    QCoro::Task<bool> _futureDeleteAccount();

    static QString failureText();

Q_SIGNALS:
    void changed();
    // The page closes with "logout".
    void removed();

private:
    std::shared_ptr<SessionModel> m_session;
};
