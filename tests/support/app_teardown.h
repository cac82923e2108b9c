#pragma once
// The app's one teardown for tests: every account leaves (SipModel::shutdown) and the accounts, joins, calls,
// channels, transfers and node lists are emptied, as at logout and quit. A test's reset is this call plus
// its own seeds.

namespace testenv {

// sipAccounts::closeAll() run to its end (the agents' unregistering is bounded, so this is too).
void closeAccounts();

} // namespace testenv
