#pragma once
// What the account view and its edit form share: the signed-in session they speak for, and the load of the
// account (INIT_EDIT, then GET_EDIT) with its loading and error flags, its title and its sections. Each form
// adds what it does with the loaded account (the edit form fills its fields) in loaded().
//
// Lives on the UI thread, owned by its page; a reply arriving after the page went touches nothing.

#include "widgets/account/my_account_model.h"

#include <QObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SessionModel;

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

class AccountLoadState : public QObject {
    Q_OBJECT
public:
    bool loading = true;
    bool error = false;
    std::optional<MyAccountModel> _myaccount;
    // How far the loaded account was read: what was not is shown empty (and not sent back as it is).
    MyAccountModel::ReadReport readReport;

    std::shared_ptr<SessionModel> session() const { return m_session; }
    // The signed-in user's name ("" when nobody is).
    QString sessionUsername() const;

    // Starts loadMyAccount; the page calls it once, when it is made.
    void initState();
    // INIT_EDIT, then GET_EDIT, on the next turn of the event loop; sets loading/error and redraws. An
    // account read only in part opens with a snack bar saying so; what could not be read stays empty.
    QCoro::Task<void> loadMyAccount();

    // "Edit My Account" until loaded, then "Edit @<user name>".
    QString title() const;
    // The sections of the loaded account (nothing before it loaded).
    std::optional<AccountSections> sections() const;

Q_SIGNALS:
    void changed();

protected:
    // loadName names the load in the log of a load that failed unexpectedly.
    AccountLoadState(std::shared_ptr<SessionModel> session, QString loadName, QObject *parent);
    void redraw() { Q_EMIT changed(); }
    // INIT_EDIT answered with these settings; GET_EDIT follows.
    virtual void settingsLoaded(const AccountEditSettings &settings) { Q_UNUSED(settings); }
    // GET_EDIT answered: _myaccount and readReport are set, the session has the profile when it should.
    virtual void accountLoaded() {}

private:
    std::shared_ptr<SessionModel> m_session;
    QString m_loadName;
    bool m_started = false;
};
