#include "bootstrap/app_main.h"

#include "bootstrap/root_page.h"
#include "globals/console.h"
#include "globals/services.h"
#include "services/push_notification_service.h"

#include <platform/registry.h>
#include <platform/window_control.h>

#include <QPointer>

namespace {

QPointer<MyApp> g_root;

QCoro::Task<void> runEntry()
{
    try {
        co_await FirebaseStubInitializer::init();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("main: %1").arg(QString::fromUtf8(e.what())));
    }
    g_root = new MyApp();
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
