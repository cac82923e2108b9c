#pragma once
// The app's one teardown for tests: every account leaves (SipModel::shutdown) and the accounts, joins, calls,
// channels, transfers and node lists are emptied, as at logout and quit. A test's reset is this call plus
// its own seeds.

#include <QString>
#include <QStringList>

#include <functional>

namespace testenv {

// sipAccounts::closeAll() run to its end (the agents' unregistering is bounded, so this is too).
void closeAccounts();

// What a reset leaves as the selected node: an empty placeholder made on the first read (as closeAccounts()
// leaves it), or nothing at all (a read gives null).
enum class NodeSelection { Placeholder, None };

// A case's start from a signed-in state: closeAccounts(), then the session of "alice" on a macOS device with
// the push token "push-token-1" and, when not empty, the VoIP push token voipToken.
void resetGlobals(const QString &voipToken = {}, NodeSelection node = NodeSelection::Placeholder);

// The end of a run of the whole program, as its quit has it: every account leaves (closeAccounts()), then
// the window goes (closeWindow), what its going queued is delivered, and the preferences close.
void quitProgram(const std::function<void()> &closeWindow);

// Ends the app's work still running when a test is over, as a quit does: requests still waiting for an
// answer are aborted, and the event loop runs until every detached task has ended. Fails the running test,
// naming them, when some are still running after limitMs: work left suspended when the process ends is
// never freed (the sanitizer build reports it as leaked), and in the program it would be work that hangs.
void endPendingWork(int limitMs = 15000);

// endPendingWork's wait without the failure: what is still running after limitMs (nothing once all has ended).
QStringList workLeftAfter(int limitMs);

} // namespace testenv
