#include "plugin_registry.h"

#include "deferred_audio_players.h"
#include "deferred_media_engine.h"
#include "main_window.h"
#include "media_loader.h"
#include "media_services.h"
#include "net_services.h"
#include "window_control.h"

#include <file_selector_qt.h>
#include <incoming_call_display_desktop.h>
#include <local_notifications_desktop.h>
#include <map_view_plain.h>
#include <push_desktop.h>
#include <url_launcher_qt.h>
#include <key_value_store_qsettings.h>
#include <standard_paths_qt.h>
#include <platform/services.h>

#include <platform/audio_player.h>
#include <platform/connectivity.h>
#include <platform/secret_store.h>
#include <platform/wifi_info.h>
#include <platform/location.h>
#include <platform/media.h>
#include <platform/speech_recognition.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QEvent>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

#include <unistd.h>

namespace {

#ifdef CORVANE_MEDIA_SERVICES_MODULE
// The entry point of a module beside the program (an absolute path: the dynamic loader's search path is never
// consulted), which stays loaded for the whole run; null, once the reason is said, when it cannot be had.
QFunctionPointer moduleEntry(const QString &file, const char *symbol)
{
    const QString path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(file);
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const QFunctionPointer entry = library.load() ? library.resolve(symbol) : nullptr;
    if (!entry)
        std::fprintf(stderr, "corvane: cannot load %s: %s\n", qPrintable(path), qPrintable(library.errorString()));
    return entry;
}

// The program's media services: the module beside the program, loaded on the first use from whichever thread
// comes first (the warm start's, normally). Never unloaded: GStreamer keeps threads and types of its own.
class ModuleMediaServices : public MediaServices {
public:
    void *service(const char *key) override { return inner() ? inner()->service(key) : nullptr; }
    QStringList warmUp() override { return inner() ? inner()->warmUp() : QStringList{QStringLiteral("libcorvane_media_services.so")}; }
    QStringList warmUpSounds() override
    {
        return inner() ? inner()->warmUpSounds() : QStringList{QStringLiteral("libcorvane_media_services.so")};
    }
    void warmUpUi() override
    {
        if (inner())
            inner()->warmUpUi();
    }

private:
    MediaServices *inner()
    {
        std::call_once(m_once, [this] {
            if (auto make = reinterpret_cast<CorvaneMediaServicesFn>(
                    moduleEntry(QStringLiteral("libcorvane_media_services.so"), CORVANE_MEDIA_SERVICES_SYMBOL)))
                m_inner.reset(make());
        });
        return m_inner.get();
    }

    std::once_flag m_once;
    std::unique_ptr<MediaServices> m_inner;
};

std::unique_ptr<MediaServices> makeMediaServices() { return std::make_unique<ModuleMediaServices>(); }

// Usually mapped already: main() opens the module on a thread of its own at the start (see main.cpp). None of
// the services is there when it cannot be loaded, and the app library's start then names the first one missing.
NetServices makeNetServices()
{
    NetServices services;
    if (auto make = reinterpret_cast<CorvaneNetServicesFn>(
            moduleEntry(QStringLiteral(CORVANE_NET_SERVICES_FILE), CORVANE_NET_SERVICES_SYMBOL)))
        make(&services);
    return services;
}
#else
std::unique_ptr<MediaServices> makeMediaServices() { return makeLinkedMediaServices(); }
NetServices makeNetServices() { return makeLinkedNetServices(); }
#endif

} // namespace

// Watches for the window's first paint, then runs the warm start in a short-lived child process (this program
// again, see runMediaWarmStart()): it loads the media services as a call would, so that GStreamer's registry
// cache is up to date and the libraries' pages are in the page cache when the first call loads them here, and
// it takes everything it mapped and made with it when it ends. The program itself stays as small as before.
class MediaWarmStart : public QObject {
public:
    explicit MediaWarmStart(MainWindow *window)
    {
        if (window->hasPaintedFirstFrame())
            QTimer::singleShot(0, this, &MediaWarmStart::start);
        else
            connect(window, &MainWindow::firstFramePainted, this, &MediaWarmStart::start, Qt::SingleShotConnection);
    }
    ~MediaWarmStart() override
    {
        // Only a cache is lost when the program ends first.
        if (m_child.state() != QProcess::NotRunning) {
            m_child.kill();
            m_child.waitForFinished(5000);
        }
    }

    bool m_done = false;

private:
    void start()
    {
#ifdef CORVANE_MEDIA_SERVICES_MODULE
        const QString program = QCoreApplication::applicationFilePath();
#else
        const QString program = QStringLiteral(CORVANE_WARM_START_PROGRAM);
#endif
        m_child.setProgram(program);
        m_child.setArguments({QString::fromLatin1(kMediaWarmStartArgument)});
        // What it finds missing is the program's to say.
        m_child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_child.setStandardOutputFile(QProcess::nullDevice());
        connect(&m_child, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
            if (status != QProcess::NormalExit)
                qInfo("media: the warm start crashed; the first call loads the media libraries from cold");
            else if (code != 0)
                qInfo("media: the warm start ended with exit code %d", code);
            m_done = true;
        });
        connect(&m_child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            qInfo("media: no warm start: %s", qPrintable(m_child.errorString()));
            m_done = true;
        });
        m_child.start();
    }

    QProcess m_child;
};

PlatformPlugins::PlatformPlugins(MainWindow *window)
    : m_media(makeMediaServices())
    , m_loader(std::make_unique<MediaLoader>(m_media.get()))
{
    RegisterGeneratedPlugins(*this, window);
}

PlatformPlugins::~PlatformPlugins() = default;

void PlatformPlugins::warmUpMediaAfterFirstPaint(MainWindow *window)
{
    if (!m_warmStart)
        m_warmStart = std::make_unique<MediaWarmStart>(window);
}

bool PlatformPlugins::mediaWarm() const { return m_warmStart && m_warmStart->m_done; }

bool PlatformPlugins::mediaLoaded() const { return m_loader->isLoaded(); }

int runMediaWarmStart()
{
    // Behind everything the user is doing.
    if (::nice(10) == -1 && errno != 0)
        std::fprintf(stderr, "corvane: warm start: nice: %s\n", std::strerror(errno));
    std::unique_ptr<MediaServices> media = makeMediaServices();
    const QStringList missing = media->warmUp();
    if (!missing.isEmpty())
        qInfo("media: not installed: %s", qPrintable(missing.join(QLatin1String(", "))));
    media->warmUpUi();
    return 0;
}

void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window)
{
    // Each service is stored as its interface, under that interface's key (the registry converts the pointer);
    // it lives as long as the registry, which lives as long as the window.
    auto keep = [&](auto service) {
        plugins.m_registry.add(service.get());
        plugins.m_owned.push_back(std::move(service));
    };
    // The services on the media libraries: in the program made at their first lookup (from the module, see
    // media_services.h); linked in, made at once, as the other services are.
    auto media = [&]<class Interface>() {
        MediaServices *services = plugins.m_media.get();
        plugins.m_registry.addLazy<Interface>([services] { return static_cast<Interface *>(services->service(Interface::kKey)); });
#ifndef CORVANE_MEDIA_SERVICES_MODULE
        plugins.m_registry.get<Interface>();
#endif
    };
    const NetServices net = makeNetServices();
    auto keepIfThere = [&](std::string_view key, auto service) {
        if (service)
            keep(std::move(service));
        else
            plugins.m_registry.addPlaceholder(std::string(key));
    };
    const std::map<std::string_view, std::function<void()>> real = {
        {platform::Connectivity::kKey, [&] { keepIfThere(platform::Connectivity::kKey, net.connectivity); }},
        {platform::KeyValueStore::kKey, [&] { keep(std::make_shared<platform::QSettingsKeyValueStore>()); }},
        {platform::WindowControl::kKey, [&] { keep(std::make_shared<MainWindowControl>(window)); }},
        {platform::PushCore::kKey, [&] { keep(std::make_shared<platform::DesktopPushCore>()); }},
        {platform::PushMessaging::kKey, [&] { keep(std::make_shared<platform::DesktopPushMessaging>()); }},
        {platform::AudioPlayers::kKey, [&] { keep(std::make_shared<DeferredAudioPlayers>(plugins.m_loader.get())); }},
        {platform::WifiInfo::kKey, [&] { keepIfThere(platform::WifiInfo::kKey, net.wifi); }},
        {platform::LocalNotifications::kKey, [&] { keep(std::make_shared<platform::DesktopLocalNotifications>()); }},
        {platform::FileSelector::kKey, [&] { keep(std::make_shared<platform::QtFileSelector>()); }},
        {platform::UrlLauncher::kKey, [&] { keep(std::make_shared<platform::QtUrlLauncher>()); }},
        {platform::DeviceLocation::kKey, [&] { media.operator()<platform::DeviceLocation>(); }},
        {platform::StandardPaths::kKey, [&] { keep(std::make_shared<platform::QtStandardPaths>()); }},
        {platform::SpeechRecognition::kKey, [&] { media.operator()<platform::SpeechRecognition>(); }},
        {platform::MediaEngine::kKey, [&] { keep(std::make_shared<DeferredMediaEngine>(plugins.m_loader.get())); }},
    };
    for (const char *key : platform::keys::kAll) {
        // Kinds of service that nothing in the program calls on this desktop keep their place in the list,
        // but nothing answers to them.
        if (auto it = real.find(key); it != real.end())
            it->second();
        else
            plugins.m_registry.addPlaceholder(key);
    }
    if (net.secrets)
        keep(net.secrets);
    // Nor does the list name the native incoming-call display; this desktop's stand-in answers to its own key.
    keep(std::make_shared<platform::DesktopIncomingCallDisplay>());
    // Nor the map view: the program draws its own, with no tiles and no map service behind it.
    keep(std::make_shared<platform::PlainMapViews>());
}
