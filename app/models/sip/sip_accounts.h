#pragma once
// The SIP accounts as a whole: the one teardown of the signed-in state, at logout and at quit (tests start
// from it too). UI thread only.

#include <qcoro/qcorotask.h>

#include <memory>

class SipModel;

namespace sipAccounts {

// Every account (Globals::sips and the selected one) leaves for real, all at once (SipModel::shutdown, each
// bounded by SipModel::kUnregisterBound), and the accounts, joins, calls, channels, transfers and node lists
// of Globals are emptied at once (the selections become empty placeholders). Completes when every agent has
// closed, including those of accounts that left earlier (leave()) and are still unregistering.
QCoro::Task<void> closeAll();

// One account leaves (SipModel::shutdown) without anybody waiting; closeAll() waits for it. Null does nothing.
void leave(std::shared_ptr<SipModel> account);

} // namespace sipAccounts
