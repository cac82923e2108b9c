/*
 * Retires SIP accounts without making the caller wait for the network. leave() starts a detached
 * shutdown and records a one-shot for it in g_leaving; closeAll() copies the accounts out, empties
 * the shared state, sends each account through leave() and awaits the recorded one-shots.
 */
#include "models/sip/sip_accounts.h"

#include "core/async.h"
#include "globals/globals.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/callkeep/attended_transfer_model.h"

#include <platform/one_shot.h>

#include <QList>

namespace sipAccounts {

namespace {
// Accounts that are leaving (unregistering) right now, each until its agent has closed.
QList<platform::OneShot<>> g_leaving;
} // namespace

void leave(std::shared_ptr<SipModel> account)
{
    if (!account)
        return;
    // closeAll() is the only other place that empties the list, so finished entries are dropped
    // here to keep it from growing.
    g_leaving.removeIf([](const platform::OneShot<> &shot) { return shot.isDone(); });
    platform::OneShot<> done;
    g_leaving.append(done);
    // Built before the call below, because std::move(account) there may empty the pointer before
    // another argument reads it.
    const QString where = QStringLiteral("leaving %1").arg(account->uri);
    // The lambda captures nothing: its arguments live in the coroutine frame, while captures would
    // die with the temporary lambda.
    async::detached([](std::shared_ptr<SipModel> leaving, platform::OneShot<> closed) -> QCoro::Task<void> {
        try {
            co_await leaving->shutdown();
        } catch (...) {
            // Completed on failure too, otherwise closeAll() would wait forever for this account.
            closed.complete();
            throw;
        }
        closed.complete();
    }(std::move(account), done), where);
}

QCoro::Task<void> closeAll()
{
    QList<std::shared_ptr<SipModel>> accounts = Globals::sips;
    // The selected account may be missing from the list; the check keeps a listed one from being
    // shut down twice.
    if (Globals::sipSelected && !accounts.contains(Globals::sipSelected.ptr()))
        accounts << Globals::sipSelected.ptr();
    Globals::sips = {};
    Globals::sipSelected.renew();
    Globals::sip_joins = {};
    Globals::sipjoinSelected.renew();
    Globals::extenSelected.renew();
    Globals::outgoingCalls.clear();
    Globals::sip_incoming_calls.clear();
    Globals::ck_incoming_calls.clear();
    Globals::sip_channels.clear();
    Globals::attendedTransfers.clear();
    Globals::more_extensions.renew();
    Globals::more_extensions_system.renew();
    Globals::more_users.renew();
    for (std::shared_ptr<SipModel> &account : accounts)
        leave(std::move(account));
    accounts.clear();
    // Every leaving account at once: the slowest registrar sets the time, not their sum.
    const QList<platform::OneShot<>> leaving = std::exchange(g_leaving, {});
    // The list was swapped out first, so a leave() during these waits appends to the new g_leaving
    // and cannot disturb this loop.
    for (const platform::OneShot<> &closed : leaving)
        co_await closed;
}

} // namespace sipAccounts
