#pragma once
// The account view's logic (hub page 7) and the removal page's, without a window. The view loads the
// settings and then the account once per creation, offers Edit and Delete Account, and says what each
// section shows; MyAccountPage only draws it. The removal page sends "IMMEDIATE_ACCOUNT_REMOVAL" once per
// press and, when the account is gone, signs the user out.
//
// Both live on the UI thread and are owned by their widgets; a reply arriving after the widget went touches
// nothing.

#include "widgets/account/my_account_model.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QWidget;

// One value of a card with its caption under it ("Job title").
struct AccountInfoRow {
    QString value;
    QString label;
    bool operator==(const AccountInfoRow &) const = default;
};

// What the account's sections show, the same on the view and on the edit form.
struct AccountSections {
    QUrl wallpaper;       // empty: no wallpaper of the user's
    QUrl avatar;
    QString fullName;     // "first last"
    QString sexAndBirth;  // "Female 3/14/1990"; a part that could not be read is left out
    QString address;
    QString address2;
    bool business = false;
    QList<AccountInfoRow> company; // only for a business account
    QList<AccountInfoRow> contact;

    // What the reply held that could not be read is shown empty: no "Male" for a sex, no date for a birth
    // date of the wrong kind.
    static AccountSections of(const MyAccountModel &account, const QString &username,
                              const MyAccountModel::ReadReport &report = {});
    // "Female" for "F", "Male" for anything else (the empty text included).
    static QString sexText(const QString &sex);
};

class MyAccountPageState : public QObject {
    Q_OBJECT
public:
    explicit MyAccountPageState(QObject *parent = nullptr);

    bool loading = true;
    bool error = false;
    std::optional<MyAccountModel> _myaccount;
    // How far the loaded account was read.
    MyAccountModel::ReadReport readReport;

    // The pages opened on top; set by the view (tests hand in their own). Each closes through
    // ui::Navigator::popFrom(page, result).
    std::function<QWidget *()> makeEditPage;
    std::function<QWidget *()> makeRemovalPage;
    // The widget pages are opened from (its navigator); null opens them on the root navigator.
    void setContext(QWidget *context) { m_context = context; }

    // Starts loadMyAccount; the view calls it once, when it is made.
    void initState();
    // INIT_EDIT, then GET_EDIT, on the next turn of the event loop; sets loading/error and redraws.
    QCoro::Task<void> loadMyAccount();

    // "Edit My Account" until loaded, then "Edit @<user name>".
    QString title() const;
    // The sections of the loaded account (nothing before it loaded).
    std::optional<AccountSections> sections() const;

    // "Edit": the edit page on top. The view is not loaded again when it closes.
    QCoro::Task<void> openEdit();
    // "Delete Account": the removal page on top; its result "logout" redraws the view.
    QCoro::Task<void> _handleRemoveAccount();

Q_SIGNALS:
    void changed();

private:
    void redraw() { Q_EMIT changed(); }

    QPointer<QWidget> m_context;
    bool m_started = false;
};

class VerifyAccountRemovalPageState : public QObject {
    Q_OBJECT
public:
    explicit VerifyAccountRemovalPageState(QObject *parent = nullptr);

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
};
