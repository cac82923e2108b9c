/*
 * Passes media calls on to an engine taken from the loader's services. The loaded() signal and
 * engineNow() both lead to adopt(), which fetches that engine once and hands it the ICE servers
 * kept so far. Capture awaits the signal, while createSession() blocks until the load is done.
 */
#include "deferred_media_engine.h"

#include "media_loader.h"
#include "media_services.h"

#include <qcoro/qcorosignal.h>

DeferredMediaEngine::DeferredMediaEngine(MediaLoader *loader) : m_loader(loader)
{
    // The loader is the context object and the lambda holds a bare this, so the destructor has to
    // cut the connection.
    m_loadedConnection = QObject::connect(loader, &MediaLoader::loaded, loader, [this] { adopt(); });
}

DeferredMediaEngine::~DeferredMediaEngine() { QObject::disconnect(m_loadedConnection); }

void DeferredMediaEngine::adopt()
{
    if (m_adopted || !m_loader)
        return;
    // Set even if the lookup gives null: it is not tried again, and engineNow() throws each time.
    m_adopted = true;
    m_engine = static_cast<platform::MediaEngine *>(m_loader->services()->service(platform::MediaEngine::kKey));
    // The names are looked up now, while the call rings, rather than at sign-in.
    if (m_engine && !m_iceServers.isEmpty())
        m_engine->prepareIceServers(m_iceServers);
}

platform::MediaEngine &DeferredMediaEngine::engineNow()
{
    if (m_loader && !m_loader->isLoaded())
        m_loader->finishNow();
    // The signal may have fired before this object connected to it.
    adopt();
    if (!m_engine)
        throw platform::MediaError("the media services are not available");
    return *m_engine;
}

QCoro::Task<std::shared_ptr<platform::MediaStream>> DeferredMediaEngine::getUserMedia(platform::MediaConstraints constraints)
{
    if (m_loader && !m_loader->isLoaded()) {
        m_loader->start();
        co_await qCoro(m_loader.data(), &MediaLoader::loaded);
    }
    co_return co_await engineNow().getUserMedia(constraints);
}

std::unique_ptr<platform::MediaSession> DeferredMediaEngine::createSession(const platform::MediaSessionConfig &config,
                                                                          std::shared_ptr<platform::MediaStream> localStream)
{
    return engineNow().createSession(config, std::move(localStream));
}

void DeferredMediaEngine::prepareIceServers(const QStringList &urls)
{
    m_iceServers = urls;
    if (m_engine)
        m_engine->prepareIceServers(urls);
}

void DeferredMediaEngine::prepareForCall()
{
    if (m_loader)
        m_loader->start();
}
