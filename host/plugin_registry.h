#pragma once
#include <platform/registry.h>

#include <memory>
#include <vector>

class MainWindow;

// Owns every platform service the host registers; they live as long as the main window.
class PlatformPlugins {
public:
    explicit PlatformPlugins(MainWindow *window);
    ~PlatformPlugins();
    platform::ServiceRegistry &registry() { return m_registry; }

private:
    platform::ServiceRegistry m_registry;
    std::vector<std::shared_ptr<void>> m_owned;
    friend void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
};

// Registers every platform service, each under its own key, in the fixed order.
void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
