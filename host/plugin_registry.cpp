#include "plugin_registry.h"

#include "main_window.h"
#include "window_control.h"

#include <connectivity_qt.h>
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
    auto keep = [&](auto service) {
        void *raw = service.get();
        plugins.m_owned.push_back(std::move(service));
        return raw;
    };
    const std::map<std::string, std::function<void *()>> real = {
        {"connectivity", [&] { return keep(std::make_shared<platform::QtConnectivity>()); }},
        {"preferences", [&] { return keep(std::make_shared<platform::QSettingsKeyValueStore>()); }},
        {"window_manager", [&] { return keep(std::make_shared<MainWindowControl>(window)); }},
    };
    for (const char *key : platform::keys::kAll) {
        auto it = real.find(key);
        void *service = it != real.end() ? it->second() : keep(std::make_shared<UnusedService>(UnusedService{key}));
        plugins.m_registry.add(key, service);
    }
    plugins.m_registry.add(platform::keys::kSecureStorage, keep(std::make_shared<platform::KeychainSecretStore>()));
}
