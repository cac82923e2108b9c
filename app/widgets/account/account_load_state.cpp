/*
 * Loads the signed-in user's account with two requests, settings first and the account second, and
 * turns it into the texts and addresses a page draws. initState() starts the coroutine, which
 * keeps the loading and error flags, stores the account and emits changed() through redraw().
 * title() and sections() compute their result from that stored state at each call, so a page reads
 * them again after changed().
 */
#include "widgets/account/account_load_state.h"

#include "core/async.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"
#include "widgets/account/account_requests.h"

#include <QPointer>

QString AccountSections::sexText(const QString &sex) { return sex == QLatin1String("F") ? QStringLiteral("Female") : QStringLiteral("Male"); }

AccountSections AccountSections::of(const MyAccountModel &account, const QString &username, const MyAccountModel::ReadReport &report)
{
    const UserProfileModel &p = account.profile;
    AccountSections s;
    s.wallpaper = account::wallpaperUrl(p.wallpaper.url);
    s.avatar = account::avatarUrl(username);
    s.fullName = p.name.firstName + QLatin1Char(' ') + p.name.lastName;
    // Collected in a list so that a part left out leaves no stray space: with the sex unread, a
    // birth date gives just "3/14/1990".
    QStringList sexAndBirth;
    if (report.wasRead(QStringLiteral("profile.sex")))
        sexAndBirth << sexText(p.sex.sex);
    if (report.wasRead(QStringLiteral("profile.dob")))
        sexAndBirth << QStringLiteral("%1/%2/%3").arg(p.dob.month).arg(p.dob.day).arg(p.dob.year);
    s.sexAndBirth = sexAndBirth.join(QLatin1Char(' '));
    s.address = p.address.address;
    s.address2 = p.address.address2;
    s.business = account.isBusiness();
    if (s.business) {
        s.company = {{p.company.name, QStringLiteral("Company/Business name")},
                     {p.company.job_title, QStringLiteral("Job title")},
                     {p.company.address.address, QStringLiteral("Company/business address")},
                     {p.company.address.address2, QStringLiteral("Apt,Suite,Unit#")}};
    }
    s.contact = {{p.email.address, QStringLiteral("Email address")}, {p.phone.number, QStringLiteral("Phone#")}};
    return s;
}

AccountLoadState::AccountLoadState(std::shared_ptr<SessionModel> session, QString loadName, QObject *parent)
    : QObject(parent), m_session(std::move(session)), m_loadName(std::move(loadName))
{
}

QString AccountLoadState::sessionUsername() const { return m_session ? m_session->user.username : QString(); }

void AccountLoadState::initState()
{
    if (m_started)
        return;
    // Set before the load starts: a QCoro task runs at once up to its first suspension, so
    // changed() is already emitted inside this call, and a slot that came back here would start a
    // second load.
    m_started = true;
    async::detached(loadMyAccount(), m_loadName);
}

QCoro::Task<void> AccountLoadState::loadMyAccount()
{
    QPointer<AccountLoadState> self(this);
    loading = true;
    error = false;
    redraw();
    co_await async::nextTurn();
    if (!self)
        co_return;
    const std::optional<AccountEditSettings> settings = co_await account::initAccountEdit(m_session, this);
    if (!self)
        co_return;
    if (!settings) {
        error = true;
        loading = false;
        redraw();
        co_return;
    }
    settingsLoaded(*settings);
    const account::LoadedAccount got = co_await account::getEdit(m_session, this);
    if (!self)
        co_return;
    if (!got.account) {
        error = true;
    } else {
        // Stored before accountLoaded() runs, because the hook reads both members. loading is
        // still true at that point, so title() called from the hook gives "Edit My Account".
        _myaccount = got.account;
        readReport = got.report;
        account::adoptLoadedProfile(m_session, *got.account, got.report);
        accountLoaded();
        if (!got.report.complete)
            ui::SnackBars::show(account::partReadText());
    }
    loading = false;
    redraw();
}

QString AccountLoadState::title() const
{
    // A failed repeat of the load brings the plain title back even though the earlier account is
    // kept; sections() goes on showing that account.
    if (loading || error || !_myaccount)
        return QStringLiteral("Edit My Account");
    return QStringLiteral("Edit @") + sessionUsername();
}

std::optional<AccountSections> AccountLoadState::sections() const
{
    if (!_myaccount)
        return std::nullopt;
    return AccountSections::of(*_myaccount, sessionUsername(), readReport);
}
