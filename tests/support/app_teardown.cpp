/*
 * Puts the app's shared state back to a known start between test cases and winds its work down at
 * the end. Resetting and quitting both run closeAccounts() first, so the accounts are told to
 * leave before the session is replaced or the window closes. Leftover work is handled by a polling
 * loop that aborts requests and turns the event loop until no task is listed or the limit has
 * passed.
 */
#include "app_teardown.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QTest>

#include "core/async.h"
#include "globals/globals.h"
#include "core/net.h"
#include "models/sip/sip_accounts.h"
#include "models/user/session_model.h"

namespace testenv {

void closeAccounts()
{
    if (!await(sipAccounts::closeAll(), 10000))
        qWarning("testenv::closeAccounts: the accounts did not close");
}

void resetGlobals(const QString &voipToken, NodeSelection node)
{
    closeAccounts();
    if (node == NodeSelection::None)
        Globals::sipjoinSelected.reset();
    // A new session comes before the seeds, which are written into it.
    Globals::session = SessionModel::init();
    Globals::session->user.username = QStringLiteral("alice");
    Globals::session->device->token = QStringLiteral("push-token-1");
    if (!voipToken.isEmpty())
        Globals::session->device->voiptoken = voipToken;
    Globals::session->device->type = QStringLiteral("macos");
}

void quitProgram(const std::function<void()> &closeWindow)
{
    closeAccounts();
    closeWindow();
    drainEvents();
    Globals::closePreferences();
}

QStringList workLeftAfter(int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        // Again on each turn: work that resumes may send another request.
        net::abortAll();
        const QStringList left = async::running();
        // Tested after the list is read, so a limit of 0 still gives one abort and one reading.
        if (left.isEmpty() || deadline.hasExpired())
            return left;
        QTest::qWait(10); // polls: the tasks signal nothing when they end
    }
}

void endPendingWork(int limitMs)
{
    const QStringList left = workLeftAfter(limitMs);
    // QFAIL returns from this function only; the calling test runs on to its next statement.
    if (!left.isEmpty())
        QFAIL(qPrintable(QStringLiteral("still running: ") + left.join(QStringLiteral("; "))));
}

} // namespace testenv
