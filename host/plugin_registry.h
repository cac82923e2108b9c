#pragma once
#include <platform/registry.h>

#include <memory>
#include <vector>

class MainWindow;
class QWidget;
class MediaWarmStart;
class MediaServices;

// Owns every platform service the host registers; they live as long as the main window.
class PlatformPlugins {
public:
    explicit PlatformPlugins(MainWindow *window);
    ~PlatformPlugins();
    platform::ServiceRegistry &registry() { return m_registry; }

    // Once window has painted for the first time, loads the media libraries a call needs (GStreamer, its
    // plugins, Qt Multimedia's backend for the ring tone) off the UI thread, so that the first call rings as
    // quickly as later ones. Before that paint nothing of them is touched, so they never delay it.
    void warmUpMediaAfterFirstPaint(QWidget *window);
    // Whether that warm start has finished (false before the first paint and without one).
    bool mediaWarm() const;

private:
    platform::ServiceRegistry m_registry;
    std::vector<std::shared_ptr<void>> m_owned;
    // Destroyed in reverse: the warm start (which waits for its thread) before the services it warms.
    std::unique_ptr<MediaServices> m_media;
    std::unique_ptr<MediaWarmStart> m_warmStart;
    friend void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
};

// Registers every platform service, each under its own key, in the fixed order.
void RegisterGeneratedPlugins(PlatformPlugins &plugins, MainWindow *window);
