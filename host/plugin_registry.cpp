#include "plugin_registry.h"

#include "main_window.h"
#include "window_control.h"

#include <audio_player_qt.h>
#include <connectivity_qt.h>
#include <file_selector_qt.h>
#include <gst_media_engine.h>
#include <incoming_call_display_desktop.h>
#include <local_notifications_desktop.h>
#include <push_desktop.h>
#include <url_launcher_qt.h>
#include <wifi_networkmanager.h>
#include <key_value_store_qsettings.h>
#include <secret_store_keychain.h>
#include <platform/services.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

namespace {

// Kinds of service that nothing in the program calls on this desktop still answer to their key.
struct UnusedService {
    const char *kind;
};

} // namespace

PlatformPlugins::PlatformPlugins(MainWindow *window) { RegisterGeneratedPlugins(*this, window); }

PlatformPlugins::~PlatformPlugins() = default;

void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window)
{
    // The registry hands out untyped pointers that the app casts to the interface of the key, so what is
    // stored must already be the interface pointer (an implementation with several bases sits elsewhere).
    auto keep = [&]<class Interface, class Impl>(std::shared_ptr<Impl> service) -> void * {
        Interface *iface = service.get();
        plugins.m_owned.push_back(std::move(service));
        return static_cast<void *>(iface);
    };
    const std::map<std::string, std::function<void *()>> real = {
        {"connectivity", [&] { return keep.operator()<platform::Connectivity>(std::make_shared<platform::QtConnectivity>()); }},
        {"preferences", [&] { return keep.operator()<platform::KeyValueStore>(std::make_shared<platform::QSettingsKeyValueStore>()); }},
        {"window_manager", [&] { return keep.operator()<platform::WindowControl>(std::make_shared<MainWindowControl>(window)); }},
        {"push_core", [&] { return keep.operator()<platform::PushCore>(std::make_shared<platform::DesktopPushCore>()); }},
        {"push_messaging", [&] { return keep.operator()<platform::PushMessaging>(std::make_shared<platform::DesktopPushMessaging>()); }},
        {"audio_player", [&] { return keep.operator()<platform::AudioPlayers>(std::make_shared<platform::QtAudioPlayers>()); }},
        {"wifi_info", [&] { return keep.operator()<platform::WifiInfo>(std::make_shared<platform::NetworkManagerWifiInfo>()); }},
        {"local_notifications", [&] { return keep.operator()<platform::LocalNotifications>(std::make_shared<platform::DesktopLocalNotifications>()); }},
        {"file_selector", [&] { return keep.operator()<platform::FileSelector>(std::make_shared<platform::QtFileSelector>()); }},
        {"url_launcher", [&] { return keep.operator()<platform::UrlLauncher>(std::make_shared<platform::QtUrlLauncher>()); }},
        // GStreamer itself starts with the first call's capture: a machine without a microphone or camera
        // starts as usual and only that call fails with a media error.
        {"webrtc_media", [&] { return keep.operator()<platform::MediaEngine>(std::shared_ptr<platform::MediaEngine>(platform::createGstMediaEngine())); }},
    };
    for (const char *key : platform::keys::kAll) {
        auto it = real.find(key);
        void *service = it != real.end() ? it->second() : keep.operator()<UnusedService>(std::make_shared<UnusedService>(UnusedService{key}));
        plugins.m_registry.add(key, service);
    }
    plugins.m_registry.add(platform::keys::kSecureStorage,
                           keep.operator()<platform::SecretStore>(std::make_shared<platform::KeychainSecretStore>()));
    // Nor does the list name the native incoming-call display; this desktop's stand-in answers to its own key.
    plugins.m_registry.add(platform::IncomingCallDisplay::kKey,
                           keep.operator()<platform::IncomingCallDisplay>(std::make_shared<platform::DesktopIncomingCallDisplay>()));
}
