#pragma once
#include <platform/media.h>

#include <QPointer>

class MediaLoader;

// The media engine the user agent is made with at sign-in: it holds only what it is told ahead of calls (the
// ICE servers) and makes the real engine once the media services have loaded. A call that rings or is dialled
// starts that load; the first capture waits for it without holding up the UI thread.
class DeferredMediaEngine : public platform::MediaEngine {
public:
    explicit DeferredMediaEngine(MediaLoader *loader);
    ~DeferredMediaEngine() override;

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints constraints) override;
    std::unique_ptr<platform::MediaSession> createSession(const platform::MediaSessionConfig &config,
                                                          std::shared_ptr<platform::MediaStream> localStream) override;
    void prepareIceServers(const QStringList &urls) override;
    void prepareForCall() override;

    // The real engine, null until the services have loaded (and when they cannot).
    platform::MediaEngine *loaded() const { return m_engine; }

private:
    // The real engine after a load that had to finish now; throws MediaError when there is none.
    platform::MediaEngine &engineNow();
    void adopt();

    QPointer<MediaLoader> m_loader;
    QMetaObject::Connection m_loadedConnection;
    platform::MediaEngine *m_engine = nullptr;
    bool m_adopted = false;
    QStringList m_iceServers;
};
