// corvane: the host program. It makes the application and its one window, registers the platform services
// and starts the app library, which it loads only from the folder the program itself lives in.

#include "main_window.h"
#include "plugin_registry.h"
#include "quit_signals.h"

#include <platform/app_abi.h>

#include <QApplication>
#include <QDir>
#include <QLibrary>

#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

struct AppLibrary {
    QLibrary library;
    CorvaneAppStartFn start = nullptr;
    CorvaneAppStopFn stop = nullptr;
    const CorvaneAppDescriptor *descriptor = nullptr;
};

bool loadApp(AppLibrary &app, const platform::ServiceRegistry &registry)
{
    // An absolute path: the dynamic loader's search path is never consulted.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libcorvane_app.so"));
    app.library.setFileName(path);
    if (!app.library.load()) {
        std::fprintf(stderr, "corvane: cannot load %s: %s\n", qPrintable(path), qPrintable(app.library.errorString()));
        return false;
    }
    auto *abi = reinterpret_cast<const uint32_t *>(app.library.resolve(CORVANE_SYM_ABI));
    app.descriptor = reinterpret_cast<const CorvaneAppDescriptor *>(app.library.resolve(CORVANE_SYM_DESCRIPTOR));
    app.start = reinterpret_cast<CorvaneAppStartFn>(app.library.resolve(CORVANE_SYM_START));
    app.stop = reinterpret_cast<CorvaneAppStopFn>(app.library.resolve(CORVANE_SYM_STOP));
    if (!abi || !app.descriptor || !app.start || !app.stop) {
        std::fprintf(stderr, "corvane: %s lacks its start-up symbols\n", qPrintable(path));
        return false;
    }
    if (*abi != CORVANE_APP_ABI_VERSION) {
        std::fprintf(stderr, "corvane: app library ABI %u, host expects %u\n", *abi, CORVANE_APP_ABI_VERSION);
        return false;
    }
    for (uint32_t i = 0; i < app.descriptor->requiredServiceCount; ++i) {
        if (!registry.provides(app.descriptor->requiredServices[i])) {
            std::fprintf(stderr, "corvane: missing platform service %s\n", app.descriptor->requiredServices[i]);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], kMediaWarmStartArgument) == 0) {
        QCoreApplication application(argc, argv);
        return runMediaWarmStart();
    }
    // The font configuration (some fifty files parsed, the font caches mapped) is read on a thread of its own
    // while the application connects to the display and loads the app library; the window's first text then
    // finds it ready instead of reading it in the way of the first paint. fontconfig sets up its
    // configuration once for the process, whichever thread asks first.
    std::jthread fonts([] { FcInit(); });
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("corvane"));
    QApplication::setOrganizationName(QStringLiteral("corvane"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    // The launcher entry that scripts/install-desktop-entry.sh installs: the task bar takes its name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("corvane"));
    QApplication::setQuitOnLastWindowClosed(true);
    // From here on a logout or a kill asks for the quit instead of ending the process in the middle.
    QuitSignals quitSignals;

    int rc = 1;
    {
        MainWindow window;
        QObject::connect(&quitSignals, &QuitSignals::quitRequested, &window, [&window](int number) {
            std::fprintf(stderr, "corvane: signal %d: quitting\n", number);
            window.quit();
        });
        PlatformPlugins plugins(&window);
        plugins.warmUpMediaAfterFirstPaint(&window);
        AppLibrary app;
        if (!loadApp(app, plugins.registry()))
            return 2;
        const CorvaneHostContext context{CORVANE_APP_ABI_VERSION, argc, argv, &plugins.registry()};
        if (app.start(&context) != 0) {
            std::fprintf(stderr, "corvane: the app library did not start\n");
            return 3;
        }
        rc = application.exec();
        // A signal while the app library stops (at most a few seconds) ends the process at once.
        QuitSignals::markQuitting();
        app.stop();
    }
    return rc;
}
