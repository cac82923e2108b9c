#include "bootstrap/app_main.h"

#include "core/async.h"
#include "bootstrap/root_page.h"
#include "core/console.h"
#include "globals/globals.h"
#include "core/net.h"
#include "core/settings.h"
#include "models/sip/sip_accounts.h"
#include "globals/services.h"
#include "services/push_notification_service.h"

#include <platform/one_shot.h>
#include <platform/registry.h>
#include <platform/window_control.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace {

QPointer<MyApp> g_root;

// The quit's waits: the accounts' de-REGISTERs (each bounded by SipModel::kUnregisterBound, all at once) and
// the secret writes still queued.
constexpr int kAccountsLimitMs = 3000;
constexpr int kSecretsLimitMs = 1000;
// ... and, after them, the work still running.
constexpr int kWorkLimitMs = 500;

// Runs the event loop until task has finished or limitMs have passed (the host's loop has ended already).
void runToEnd(QCoro::Task<void> task, int limitMs, const QString &where)
{
    platform::OneShot<> finished;
    async::detached([](QCoro::Task<void> work, platform::OneShot<> done) -> QCoro::Task<void> {
        try {
            co_await std::move(work);
        } catch (...) {
            done.complete();
            throw;
        }
        done.complete();
    }(std::move(task), finished), where);
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(limitMs);
    while (!finished.isDone() && limit.isActive())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!finished.isDone())
        consoleLog(QStringLiteral("quit: %1 did not finish within %2 ms").arg(where).arg(limitMs));
}

// Runs the event loop until every detached task has ended or limitMs have passed. What each is waiting for
// is aborted again on every turn: a task that resumes in the quit's waits may send another request (a load
// that ends registers its accounts, which pings their nodes), and a request nobody aborts keeps its task
// suspended for good once the event loop is over.
void endRunningWork(int limitMs)
{
    QTimer limit;
    limit.setSingleShot(true);
    limit.start(limitMs);
    QTimer turn; // wakes the wait below for the next abort
    turn.start(10);
    while (!async::running().isEmpty() && limit.isActive()) {
        net::abortAll();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

// With CORVANE_REPORT_FIRST_PAINT set, prints once when the window content is first painted (the start-up
// benchmark reads the line).
class FirstPaintReporter : public QObject {
public:
    explicit FirstPaintReporter(QWidget *root) : QObject(root), m_root(root) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || m_done)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == m_root || m_root->isAncestorOf(widget))) {
            m_done = true;
            std::printf("corvane: first paint\n");
            std::fflush(stdout);
            qApp->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }

private:
    QWidget *m_root;
    bool m_done = false;
};

QCoro::Task<void> runEntry()
{
    try {
        co_await FirebaseStubInitializer::init();
        Globals::getNetworkInfo();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("main: %1").arg(QString::fromUtf8(e.what())));
    }
    g_root = new MyApp();
    if (qEnvironmentVariableIsSet("CORVANE_REPORT_FIRST_PAINT"))
        new FirstPaintReporter(g_root);
    if (auto *window = services::get<platform::WindowControl>())
        window->setContent(g_root);
    else
        g_root->show();
}

} // namespace

int appMain(platform::ServiceRegistry *registry)
{
    services::install(registry);
    // A service address the settings refused: said once, here, so that a sign-in that cannot work has its cause.
    DeploymentSettings::reportRefused();
    if (auto *window = services::get<platform::WindowControl>()) {
        window->waitUntilReadyToShow([window] {
            window->setPreventClose(true);
            window->show();
            window->focus();
        });
    }
    async::detached(runEntry(), QStringLiteral("app_main: appMain"));
    return 0;
}

void appStop()
{
    // Everything the app made goes while the application object still exists: the accounts leave for real
    // (unregistered, calls ended), the screens go, the last secret writes reach the store.
    runToEnd(sipAccounts::closeAll(), kAccountsLimitMs, QStringLiteral("closing the accounts"));
    if (auto *window = services::get<platform::WindowControl>())
        window->setContent(nullptr);
    delete g_root.data();
    // No answer is awaited any more: each waiter resumes with the abort in the wait below, which takes it to
    // its end, instead of staying suspended for good.
    net::abortAll();
    runToEnd(Globals::flushSecrets(kSecretsLimitMs), kSecretsLimitMs + 500, QStringLiteral("the secret writes"));
    endRunningWork(kWorkLimitMs);
    if (const QStringList left = async::running(); !left.isEmpty())
        consoleLog(QStringLiteral("quit: still running: %1").arg(left.join(QStringLiteral("; "))));
    Globals::releaseShared();
    // Objects handed to deleteLater() during the teardown: the host's event loop that would delete them is over.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    services::install(nullptr);
}

MyApp *appRootView() { return g_root; }
