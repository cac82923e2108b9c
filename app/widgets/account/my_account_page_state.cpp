#include "widgets/account/my_account_page_state.h"

#include "core/async.h"
#include "core/bus.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "models/user/signed_in_reads.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/account/account_requests.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

namespace {

const QString kLogout = QStringLiteral("logout");

} // namespace

MyAccountPageState::MyAccountPageState(std::shared_ptr<SessionModel> session, QObject *parent)
    : AccountLoadState(std::move(session), QStringLiteral("my_account_page: loadMyAccount"), parent)
{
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

VerifyAccountRemovalPageState::VerifyAccountRemovalPageState(std::shared_ptr<SessionModel> session, QObject *parent)
    : QObject(parent), m_session(std::move(session))
{
}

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
        bus::post(signedIn::mainBus(), bus::actions::kMainLogout);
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
        const http::RawReply reply = co_await account::post(m_session, QString::fromLatin1(account::kImmediateAccountRemoval), std::nullopt, {});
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
