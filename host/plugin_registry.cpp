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
#include <platform/services.h>

#include <functional>
#include <map>
#include <string_view>

PlatformPlugins::PlatformPlugins(MainWindow *window) { RegisterGeneratedPlugins(*this, window); }

PlatformPlugins::~PlatformPlugins() = default;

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
