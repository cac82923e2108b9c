#include "app_teardown.h"

#include "testenv.h"

#include <QDeadlineTimer>
#include <QTest>

#include "core/async.h"
#include "globals/globals.h"
#include "core/net.h"
#include "models/sip/sip_accounts.h"

namespace testenv {

void closeAccounts()
{
    if (!await(sipAccounts::closeAll(), 10000))
        qWarning("testenv::closeAccounts: the accounts did not close");
}

void quitProgram(const std::function<void()> &closeWindow)
{
    closeAccounts();
    closeWindow();
    drainEvents();
    Globals::closePreferences();
}

void endPendingWork(int limitMs)
{
    QDeadlineTimer deadline(limitMs);
    for (;;) {
        // Again on each turn: work that resumes may send another request.
        net::abortAll();
        const QStringList left = async::running();
        if (left.isEmpty())
            return;
        if (deadline.hasExpired())
            QFAIL(qPrintable(QStringLiteral("still running: ") + left.join(QStringLiteral("; "))));
        QTest::qWait(10); // polls: the tasks signal nothing when they end
    }
}

} // namespace testenv
