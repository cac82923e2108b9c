#include "widgets/account/my_account_page_state.h"

#include "core/async.h"
#include "core/bus.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "globals/globals.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/account/account_requests.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

const QString kLoadingTitle = QStringLiteral("Edit My Account");
const QString kLogout = QStringLiteral("logout");

} // namespace

QString AccountSections::sexText(const QString &sex) { return sex == QLatin1String("F") ? QStringLiteral("Female") : QStringLiteral("Male"); }

AccountSections AccountSections::of(const MyAccountModel &account, const QString &username, const MyAccountModel::ReadReport &report)
{
    const UserProfileModel &p = account.profile;
    AccountSections s;
    s.wallpaper = account::wallpaperUrl(p.wallpaper.url);
    s.avatar = account::avatarUrl(username);
    s.fullName = p.name.firstName + QLatin1Char(' ') + p.name.lastName;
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

MyAccountPageState::MyAccountPageState(QObject *parent) : QObject(parent) {}

void MyAccountPageState::initState()
{
    if (m_started)
        return;
    m_started = true;
    async::detached(loadMyAccount(), QStringLiteral("my_account_page: loadMyAccount"));
}

QCoro::Task<void> MyAccountPageState::loadMyAccount()
{
    QPointer<MyAccountPageState> self(this);
    loading = true;
    error = false;
    redraw();
    co_await async::nextTurn();
    if (!self)
        co_return;
    const std::optional<AccountEditSettings> settings = co_await account::initAccountEdit(this);
    if (!self)
        co_return;
    if (!settings) {
        error = true;
        loading = false;
        redraw();
        co_return;
    }
    const account::LoadedAccount loaded = co_await account::getEdit(this);
    if (!self)
        co_return;
    if (!loaded.account) {
        error = true;
    } else {
        _myaccount = loaded.account;
        readReport = loaded.report;
        account::adoptLoadedProfile(*loaded.account, loaded.report);
        if (!loaded.report.complete)
            ui::SnackBars::show(account::partReadText());
    }
    loading = false;
    redraw();
}

QString MyAccountPageState::title() const
{
    if (loading || error || !_myaccount)
        return kLoadingTitle;
    return QStringLiteral("Edit @") + account::sessionUsername();
}

std::optional<AccountSections> MyAccountPageState::sections() const
{
    if (!_myaccount)
        return std::nullopt;
    return AccountSections::of(*_myaccount, account::sessionUsername(), readReport);
}

QCoro::Task<void> MyAccountPageState::openEdit()
{
    if (!makeEditPage)
        co_return;
    ui::Navigator *nav = m_context ? ui::Navigator::forWidget(m_context) : ui::Navigator::root();
    if (!nav)
        co_return;
    co_await nav->push(makeEditPage());
}

QCoro::Task<void> MyAccountPageState::_handleRemoveAccount()
{
    QPointer<MyAccountPageState> self(this);
    co_await async::nextTurn();
    if (!self || !makeRemovalPage)
        co_return;
    ui::Navigator *nav = m_context ? ui::Navigator::forWidget(m_context) : ui::Navigator::root();
    if (!nav)
        co_return;
    const std::optional<QString> result = co_await nav->push<QString>(makeRemovalPage());
    if (self && result == kLogout)
        redraw();
}

VerifyAccountRemovalPageState::VerifyAccountRemovalPageState(QObject *parent) : QObject(parent) {}

QString VerifyAccountRemovalPageState::failureText()
{
    return QStringLiteral("Your account could not be removed. Please try again later.");
}

QCoro::Task<void> VerifyAccountRemovalPageState::deleteEverything()
{
    if (busy)
        co_return;
    QPointer<VerifyAccountRemovalPageState> self(this);
    busy = true;
    Q_EMIT changed();
    co_await async::nextTurn();
    if (!self)
        co_return;
    const bool removed = co_await _futureDeleteAccount();
    if (removed) {
        // Signed out whether or not the page is still there to close: the session names an account that is
        // gone.
        bus::post(Globals::app().mainStreamController, bus::actions::kMainLogout);
        if (self)
            Q_EMIT self->removed();
        co_return;
    }
    if (!self)
        co_return;
    busy = false;
    ui::SnackBars::show(failureText());
    Q_EMIT changed();
}

QCoro::Task<bool> VerifyAccountRemovalPageState::_futureDeleteAccount()
{
    try {
        // No owner: leaving the page must not cut off a removal the service may already be carrying out.
        const http::RawReply reply = co_await account::post(QString::fromLatin1(account::kImmediateAccountRemoval), std::nullopt, {});
        // The content of a JSON answer is not used, but an answer that is not JSON is not one of the service's.
        if (!reply.body.isEmpty())
            (void)json::parse(reply.body);
        if (reply.status == 200 || reply.status == 501)
            co_return true;
        consoleLog(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL answered %1").arg(reply.status));
    } catch (const json::TypeError &) {
        consoleLog(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL: the reply is not JSON"));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL: %1").arg(QString::fromUtf8(e.what())));
    }
    co_return false;
}
