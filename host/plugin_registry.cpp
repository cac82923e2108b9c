#include "plugin_registry.h"

#include "main_window.h"
#include "window_control.h"

#include <audio_player_qt.h>
#include <connectivity_qt.h>
#include <file_selector_qt.h>
#include <gst_media_engine.h>
#include <incoming_call_display_desktop.h>
#include <local_notifications_desktop.h>
#include <location_qt.h>
#include <map_view_plain.h>
#include <push_desktop.h>
#include <url_launcher_qt.h>
#include <wifi_networkmanager.h>
#include <key_value_store_qsettings.h>
#include <secret_store_keychain.h>
#include <speech_recognition_gst.h>
#include <standard_paths_qt.h>
#include <media_warm_start.h>
#include <platform/services.h>

#include <QApplication>
#include <QEvent>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <map>
#include <string_view>

// Watches for the window's first paint, then loads the media libraries on a thread of its own and, back on
// the UI thread, makes Qt Multimedia's backend (which needs GStreamer set up already to be quick).
class MediaWarmStart : public QObject {
public:
    explicit MediaWarmStart(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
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
        m_thread = QThread::create([] {
            const QStringList missing = platform::warmUpMediaLibraries();
            if (!missing.isEmpty())
                qInfo("media: not installed: %s", qPrintable(missing.join(QLatin1String(", "))));
        });
        m_thread->setObjectName(QStringLiteral("media warm start"));
        connect(m_thread, &QThread::finished, this, [this] {
            // Creates Qt Multimedia's integration (its device list included) and its player's classes now
            // rather than at the first ring; the player never has a source, so nothing is heard.
            QMediaDevices::defaultAudioOutput();
            delete new QMediaPlayer;
            m_done = true;
        });
        m_thread->start(QThread::LowPriority);
    }

public:
    bool m_done = false;

private:
    QPointer<QWidget> m_window;
    QThread *m_thread = nullptr;
};

PlatformPlugins::PlatformPlugins(MainWindow *window) { RegisterGeneratedPlugins(*this, window); }

PlatformPlugins::~PlatformPlugins() = default;

void PlatformPlugins::warmUpMediaAfterFirstPaint(QWidget *window)
{
    if (!m_warmStart)
        m_warmStart = std::make_unique<MediaWarmStart>(window);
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
    const std::map<std::string_view, std::function<void()>> real = {
        {platform::Connectivity::kKey, [&] { keep(std::make_shared<platform::QtConnectivity>()); }},
        {platform::KeyValueStore::kKey, [&] { keep(std::make_shared<platform::QSettingsKeyValueStore>()); }},
        {platform::WindowControl::kKey, [&] { keep(std::make_shared<MainWindowControl>(window)); }},
        {platform::PushCore::kKey, [&] { keep(std::make_shared<platform::DesktopPushCore>()); }},
        {platform::PushMessaging::kKey, [&] { keep(std::make_shared<platform::DesktopPushMessaging>()); }},
        {platform::AudioPlayers::kKey, [&] { keep(std::make_shared<platform::QtAudioPlayers>()); }},
        {platform::WifiInfo::kKey, [&] { keep(std::make_shared<platform::NetworkManagerWifiInfo>()); }},
        {platform::LocalNotifications::kKey, [&] { keep(std::make_shared<platform::DesktopLocalNotifications>()); }},
        {platform::FileSelector::kKey, [&] { keep(std::make_shared<platform::QtFileSelector>()); }},
        {platform::UrlLauncher::kKey, [&] { keep(std::make_shared<platform::QtUrlLauncher>()); }},
        {platform::DeviceLocation::kKey, [&] { keep(std::make_shared<platform::QtDeviceLocation>()); }},
        {platform::StandardPaths::kKey, [&] { keep(std::make_shared<platform::QtStandardPaths>()); }},
        // Checks for its model and a microphone only when the app asks; loads the model when it listens.
        {platform::SpeechRecognition::kKey, [&] { keep(std::make_shared<platform::GstSpeechRecognition>()); }},
        // GStreamer itself starts with the first call's capture: a machine without a microphone or camera
        // starts as usual and only that call fails with a media error.
        {platform::MediaEngine::kKey, [&] { keep(std::shared_ptr<platform::MediaEngine>(platform::createGstMediaEngine())); }},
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
