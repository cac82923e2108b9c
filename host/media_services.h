#pragma once
// The platform services that stand on the media libraries (GStreamer, Qt Multimedia, Qt Positioning): the media
// engine, speech recognition, the audio players and the device location, and the warm start of those
// libraries. The tests and benchmarks link them in; the program loads them from a module beside it
// (libcorvane_media_services.so) at the first lookup of one of them or by the warm start after the first paint,
// so that none of those libraries is mapped, nor its symbols resolved, before the window has painted.

#include <QStringList>

#include <memory>

class MediaServices {
public:
    virtual ~MediaServices() = default;
    // The service of key (the key of AudioPlayers, DeviceLocation, SpeechRecognition or MediaEngine) as the
    // interface stored under that key, made on the first call and owned by this object; null for another key.
    virtual void *service(const char *key) = 0;
    // Loads the libraries a call needs (worker thread; the names of missing elements), then, back on the UI
    // thread, warmUpUi() makes what only the UI thread may make.
    virtual QStringList warmUp() = 0;
    virtual void warmUpUi() = 0;
    // The part of warmUp() the audio players need (worker thread), sooner; warmUpUi() may follow it at once.
    virtual QStringList warmUpSounds() = 0;
};

// The services linked into this binary.
std::unique_ptr<MediaServices> makeLinkedMediaServices();

// The entry point the module exports (a new MediaServices, owned by the caller).
#define CORVANE_MEDIA_SERVICES_SYMBOL "corvane_media_services"
extern "C" {
typedef MediaServices *(*CorvaneMediaServicesFn)();
}
