// corvane: the host program. It makes the application and its one window, registers the platform services
// and starts the app library, which it loads only from the folder the program itself lives in.

#include "main_window.h"
#include "net_services.h"
#include "plugin_registry.h"
#include "quit_signals.h"

#include <platform/app_abi.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QLibrary>

#include <fontconfig/fontconfig.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <thread>

#include <dlfcn.h>

namespace {

constexpr const char *kAppLibraryFile = "libcorvane_app.so";

// Whether the application will load a display platform plugin of its own (the X11 or Wayland one) with its
// libraries, which is worth waiting for before mapping the app library.
bool platformPluginAhead(int argc, char **argv)
{
    std::string_view platform = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string_view(argv[i]) == "-platform" || std::string_view(argv[i]) == "--platform")
            platform = argv[i + 1];
    }
    return platform.empty() || platform.starts_with("xcb") || platform.starts_with("wayland");
}

// Maps the network services' module (see net_services.h) and the app library beside the program, and runs
// their static initialisers, ahead of the service registry and loadApp(). Binding them and their own
// dependencies (Qt Network with Kerberos behind it, the Secret Service client, OpenSSL's libcrypto above all) is
// several milliseconds of the dynamic loader's work, which this way runs while the application connects to the
// display, mostly waiting for the X server's answers. It starts once the display plugin's libraries are in:
// the loader maps one library at a time, and the plugin must not wait behind the app library. The static initialisers make no QObject and
// touch no application state, so they may run on any thread before the application object is complete.
// The registry and loadApp() then find them mapped and take another reference; a failure is theirs to report.
void preloadApp(bool waitForPlatformPlugin)
{
    if (waitForPlatformPlugin) {
        using namespace std::chrono_literals;
        // Bounded: with some other platform (or none) the library is mapped all the same, a little later.
        const auto until = std::chrono::steady_clock::now() + 50ms;
        while (std::chrono::steady_clock::now() < until) {
            void *plugin = ::dlopen("libQt6XcbQpa.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (!plugin)
                plugin = ::dlopen("libQt6WaylandClient.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (plugin) {
                ::dlclose(plugin);
                break;
            }
            std::this_thread::sleep_for(200us);
        }
    }
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return;
    // QLibrary's flags, so that the later loads open the same mappings the same way. Never closed: the program
    // unloads neither. The module first: the registry, made right after the application, needs it sooner.
    static_cast<void>(::dlopen((program.parent_path() / CORVANE_NET_SERVICES_FILE).c_str(), RTLD_LAZY | RTLD_LOCAL));
    static_cast<void>(::dlopen((program.parent_path() / kAppLibraryFile).c_str(), RTLD_LAZY | RTLD_LOCAL));
}

struct AppLibrary {
    QLibrary library;
    CorvaneAppStartFn start = nullptr;
    CorvaneAppStopFn stop = nullptr;
    const CorvaneAppDescriptor *descriptor = nullptr;
};

bool loadApp(AppLibrary &app, const platform::ServiceRegistry &registry)
{
    // An absolute path: the dynamic loader's search path is never consulted.
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromLatin1(kAppLibraryFile));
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
    std::jthread appLibrary(preloadApp, platformPluginAhead(argc, argv));
    QApplication application(argc, argv);
    // Qt's font database reads every font the machine lists (some 150 here) when it is first asked, which the
    // app's theme does before its first screen: done on a thread while the window, the services and the app's
    // start are made, it is ready by then. The database is thread-safe; whoever asks while it is being filled
    // waits for it.
    std::jthread fontDatabase([] { QFontDatabase::families(); });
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
        appLibrary.join();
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
