#include "plugin_registry.h"

#include "main_window.h"
#include "media_services.h"
#include "window_control.h"

#include <connectivity_qt.h>
#include <file_selector_qt.h>
#include <incoming_call_display_desktop.h>
#include <local_notifications_desktop.h>
#include <map_view_plain.h>
#include <push_desktop.h>
#include <url_launcher_qt.h>
#include <wifi_networkmanager.h>
#include <key_value_store_qsettings.h>
#include <secret_store_keychain.h>
#include <standard_paths_qt.h>
#include <platform/services.h>

#include <platform/audio_player.h>
#include <platform/location.h>
#include <platform/media.h>
#include <platform/speech_recognition.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string_view>

namespace {

#ifdef CORVANE_MEDIA_SERVICES_MODULE
// The program's media services: the module beside the program, loaded on the first use from whichever thread
// comes first (the warm start's, normally). Never unloaded: GStreamer keeps threads and types of its own.
class ModuleMediaServices : public MediaServices {
public:
    void *service(const char *key) override { return inner() ? inner()->service(key) : nullptr; }
    QStringList warmUp() override { return inner() ? inner()->warmUp() : QStringList{QStringLiteral("libcorvane_media_services.so")}; }
    void warmUpUi() override
    {
        if (inner())
            inner()->warmUpUi();
    }

private:
    MediaServices *inner()
    {
        std::call_once(m_once, [this] {
            // An absolute path beside the program: the dynamic loader's search path is never consulted.
            const QString path =
                QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libcorvane_media_services.so"));
            QLibrary library(path);
            library.setLoadHints(QLibrary::PreventUnloadHint);
            auto make = library.load() ? reinterpret_cast<CorvaneMediaServicesFn>(library.resolve(CORVANE_MEDIA_SERVICES_SYMBOL)) : nullptr;
            if (!make) {
                std::fprintf(stderr, "corvane: cannot load %s: %s\n", qPrintable(path), qPrintable(library.errorString()));
                return;
            }
            m_inner.reset(make());
        });
        return m_inner.get();
    }

    std::once_flag m_once;
    std::unique_ptr<MediaServices> m_inner;
};

std::unique_ptr<MediaServices> makeMediaServices() { return std::make_unique<ModuleMediaServices>(); }
#else
std::unique_ptr<MediaServices> makeMediaServices() { return makeLinkedMediaServices(); }
#endif

} // namespace

// Watches for the window's first paint, then loads the media libraries on a thread of its own and, back on
// the UI thread, makes Qt Multimedia's backend (which needs GStreamer set up already to be quick).
class MediaWarmStart : public QObject {
public:
    MediaWarmStart(QWidget *window, MediaServices *media) : m_window(window), m_media(media) { qApp->installEventFilter(this); }
    ~MediaWarmStart() override
    {
        // gst_init cannot be interrupted; the process waits for it rather than tear down under it.
        if (m_thread) {
            m_thread->wait();
            delete m_thread;
        }
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint || !m_window)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == m_window) {
            qApp->removeEventFilter(this);
            // After this paint has reached the screen.
            QTimer::singleShot(0, this, &MediaWarmStart::start);
        }
        return false;
    }

private:
    void start()
    {
        m_thread = QThread::create([media = m_media] {
            const QStringList missing = media->warmUp();
            if (!missing.isEmpty())
                qInfo("media: not installed: %s", qPrintable(missing.join(QLatin1String(", "))));
        });
        m_thread->setObjectName(QStringLiteral("media warm start"));
        connect(m_thread, &QThread::finished, this, [this] {
            m_media->warmUpUi();
            m_done = true;
        });
        m_thread->start(QThread::LowPriority);
    }

public:
    bool m_done = false;

private:
    QPointer<QWidget> m_window;
    MediaServices *m_media;
    QThread *m_thread = nullptr;
};

PlatformPlugins::PlatformPlugins(MainWindow *window) : m_media(makeMediaServices()) { RegisterGeneratedPlugins(*this, window); }

PlatformPlugins::~PlatformPlugins() = default;

void PlatformPlugins::warmUpMediaAfterFirstPaint(QWidget *window)
{
    if (!m_warmStart)
        m_warmStart = std::make_unique<MediaWarmStart>(window, m_media.get());
}

bool PlatformPlugins::mediaWarm() const { return m_warmStart && m_warmStart->m_done; }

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
    const std::map<std::string_view, std::function<void()>> real = {
        {platform::Connectivity::kKey, [&] { keep(std::make_shared<platform::QtConnectivity>()); }},
        {platform::KeyValueStore::kKey, [&] { keep(std::make_shared<platform::QSettingsKeyValueStore>()); }},
        {platform::WindowControl::kKey, [&] { keep(std::make_shared<MainWindowControl>(window)); }},
        {platform::PushCore::kKey, [&] { keep(std::make_shared<platform::DesktopPushCore>()); }},
        {platform::PushMessaging::kKey, [&] { keep(std::make_shared<platform::DesktopPushMessaging>()); }},
        {platform::AudioPlayers::kKey, [&] { media.operator()<platform::AudioPlayers>(); }},
        {platform::WifiInfo::kKey, [&] { keep(std::make_shared<platform::NetworkManagerWifiInfo>()); }},
        {platform::LocalNotifications::kKey, [&] { keep(std::make_shared<platform::DesktopLocalNotifications>()); }},
        {platform::FileSelector::kKey, [&] { keep(std::make_shared<platform::QtFileSelector>()); }},
        {platform::UrlLauncher::kKey, [&] { keep(std::make_shared<platform::QtUrlLauncher>()); }},
        {platform::DeviceLocation::kKey, [&] { media.operator()<platform::DeviceLocation>(); }},
        {platform::StandardPaths::kKey, [&] { keep(std::make_shared<platform::QtStandardPaths>()); }},
        {platform::SpeechRecognition::kKey, [&] { media.operator()<platform::SpeechRecognition>(); }},
        {platform::MediaEngine::kKey, [&] { media.operator()<platform::MediaEngine>(); }},
    };
    for (const char *key : platform::keys::kAll) {
        // Kinds of service that nothing in the program calls on this desktop keep their place in the list,
        // but nothing answers to them.
        if (auto it = real.find(key); it != real.end())
            it->second();
        else
            plugins.m_registry.addPlaceholder(key);
    }
    keep(std::make_shared<platform::KeychainSecretStore>());
    // Nor does the list name the native incoming-call display; this desktop's stand-in answers to its own key.
    keep(std::make_shared<platform::DesktopIncomingCallDisplay>());
    // Nor the map view: the program draws its own, with no tiles and no map service behind it.
    keep(std::make_shared<platform::PlainMapViews>());
}
