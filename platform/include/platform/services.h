#pragma once
// The keys of the platform services the host registers, in the order it registers them.

namespace platform::keys {

inline constexpr const char *kAll[] = {
    "audio_session",          // audio session configuration
    "sound_effects",          // playback of short sounds (the tones)
    "connectivity",           // connectivity state
    "desktop_webview_window", // desktop web-view windows
    "device_info",            // device information
    "file_picker",            // file picking
    "file_selector",          // the native open-file dialog
    "push_core",              // push-service core
    "push_messaging",         // push messaging
    "ble_scanner",            // Bluetooth LE scanning
    "local_notifications",    // local notifications
    "webview",                // a web view
    "text_to_speech",         // platform text-to-speech
    "web_auth_session",       // web authentication sessions
    "webrtc_media",           // WebRTC media
    "geolocation",            // geolocation
    "google_sign_in",         // Google sign-in
    "audio_player",           // audio file playback
    "location",               // device location
    "wifi_info",              // Wi-Fi network information
    "open_file",              // opening a file with its application
    "open_file_alt",          // opening a file with its application (a second implementation)
    "package_info",           // application package information
    "standard_paths",         // standard directories
    "screen_geometry",        // screen geometry
    "preferences",            // the key-value preferences store
    "apple_sign_in",          // Sign in with Apple
    "speech_recognition",     // speech recognition
    "sqlite",                 // an SQLite database
    "url_launcher",           // opening URLs
    "video_player",           // video playback
    "wakelock",               // keeping the display awake
    "webkit_view",            // a web view (WebKit)
    "window_manager",         // desktop window control
    "window_to_front",        // bringing the window to the front
};

// Registered after the list above: credentials live in the desktop's secret service.
inline constexpr const char *kSecureStorage = "secure_storage";

// Also after the list: the map view, which the program draws itself (no map service is reached).
inline constexpr const char *kMapView = "map_view";

} // namespace platform::keys
