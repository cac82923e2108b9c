#pragma once
#include <platform/registry.h>

#include <memory>
#include <vector>

class MainWindow;
class QWidget;
class MediaWarmStart;
class MediaServices;
class MediaLoader;

// The argument that makes the program the warm start's child (see runMediaWarmStart()).
inline constexpr const char *kMediaWarmStartArgument = "--media-warm-start";

// Owns every platform service the host registers; they live as long as the main window.
class PlatformPlugins {
public:
    explicit PlatformPlugins(MainWindow *window);
    ~PlatformPlugins();
    platform::ServiceRegistry &registry() { return m_registry; }

    // Once window has painted for the first time, warms the media libraries a call needs (GStreamer, its
    // plugins, Qt Multimedia's backend for the ring tone) in a child process that ends again: their caches and
    // pages are then ready for the first call, which loads them into this process (when it rings or is
    // dialled), and until then this process holds none of them. Before that paint nothing of them is touched.
    void warmUpMediaAfterFirstPaint(MainWindow *window);
    // Whether that warm start has finished (false before the first paint and without one).
    bool mediaWarm() const;
    // Whether this process has loaded the media services (the first call, or the first sound, does).
    bool mediaLoaded() const;

private:
    platform::ServiceRegistry m_registry;
    std::vector<std::shared_ptr<void>> m_owned;
    // Destroyed in reverse: the warm start (which ends its child) and the loader (which waits for its thread)
    // before the services they load.
    std::unique_ptr<MediaServices> m_media;
    std::unique_ptr<MediaLoader> m_loader;
    std::unique_ptr<MediaWarmStart> m_warmStart;
    friend void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
};

// The warm start's child: loads the media services as the first call would and returns its exit code. Needs a
// QCoreApplication, no window.
int runMediaWarmStart();

// Registers every platform service, each under its own key, in the fixed order.
void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
