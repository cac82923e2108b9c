#pragma once
#include <QElapsedTimer>
#include <QObject>

#include <atomic>

class MediaServices;
class QThread;

// Brings the media services in when something first needs them (a call rings or is dialled, a sound is to be
// played) rather than when the program signs in: a program that is idle holds none of GStreamer, its plugins
// or Qt Multimedia. The libraries load on a thread of its own, so the call's window and the UI thread never
// wait for them; what only the UI thread may make (Qt Multimedia's backend) follows there.
class MediaLoader : public QObject {
    Q_OBJECT
public:
    explicit MediaLoader(MediaServices *media);
    ~MediaLoader() override;

    MediaServices *services() const { return m_media; }
    // Starts loading unless that has started already. UI thread.
    void start();
    // Loads at once, on the calling (UI) thread, waiting for a load already under way: for a caller that
    // cannot wait for loaded().
    void finishNow();
    bool isLoaded() const { return m_loaded; }
    // The audio players' part, which comes first (so that a first ring starts before the call's part is in).
    bool soundsReady() const { return m_soundsReady; }

Q_SIGNALS:
    // Once each, when the services are ready to be made on the UI thread: the audio players, then all.
    void soundsLoaded();
    void loaded();

private:
    // Blocking: the worker thread's part (or the UI thread's, from finishNow()).
    void loadLibraries();
    void finishSounds();
    void finish();

    MediaServices *m_media;
    QThread *m_thread = nullptr;
    bool m_loaded = false;
    bool m_soundsReady = false;
    QElapsedTimer m_clock;
    std::atomic<qint64> m_librariesMs{0};
};
