#include "bootstrap/app_main.h"

#include "bootstrap/root_page.h"
#include "globals/console.h"
#include "globals/globals.h"
#include "globals/services.h"
#include "services/push_notification_service.h"

#include <platform/registry.h>
#include <platform/window_control.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>

#include <cstdio>

namespace {

QPointer<MyApp> g_root;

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
    if (auto *window = services::get<platform::WindowControl>()) {
        window->waitUntilReadyToShow([window] {
            window->setPreventClose(true);
            window->show();
            window->focus();
        });
    }
    auto entry = runEntry();
    Q_UNUSED(entry);
    return 0;
}

void appStop()
{
    if (auto *window = services::get<platform::WindowControl>())
        window->setContent(nullptr);
    delete g_root.data();
    services::install(nullptr);
}

MyApp *appRootView() { return g_root; }
