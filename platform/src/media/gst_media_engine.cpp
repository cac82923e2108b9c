#include "gst_media_engine.h"

#include "gst_local_stream.h"
#include "gst_media_session.h"
#include "gst_opus_codec.h"
#include "gst_support.h"
#include "stun_addresses.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace platform {

namespace {
bool envFlag(const char *name)
{
    const QByteArray v = qgetenv(name).trimmed().toLower();
    return v == "1" || v == "true" || v == "yes" || v == "on";
}
// Each streaming thread of a call (capture, network, jitter buffer, RTCP, ...) would otherwise take a
// malloc arena of its own on its first allocation: about a megabyte per call side, mapped for as long as
// the process lives. They share the main arena instead; their allocations are small and mostly served
// from each thread's own cache, and a call measured no dearer for it. Set before the first pipeline
// starts its threads (arenas made earlier stay, and later threads reuse them); a limit the user set in
// the environment stands.
void limitMallocArenas()
{
#if defined(__GLIBC__)
    static const bool once = [] {
        // The tunable's other spelling too: the program's own start honours both.
        if (qEnvironmentVariableIsEmpty("MALLOC_ARENA_MAX") && !qgetenv("GLIBC_TUNABLES").contains("arena_max"))
            mallopt(M_ARENA_MAX, 1);
        return true;
    }();
    (void)once;
#endif
}
} // namespace

GstMediaOptions GstMediaOptions::fromEnvironment()
{
    GstMediaOptions o;
    o.testSources = envFlag("CORVANE_MEDIA_TEST_SOURCES");
    o.loopbackIceOnly = envFlag("CORVANE_MEDIA_LOOPBACK_ICE");
    if (envFlag("CORVANE_MEDIA_NULL_OUTPUT"))
        o.playToDevice = false;
    return o;
}

std::unique_ptr<MediaEngine> createGstMediaEngine(const GstMediaOptions &options)
{
    return std::make_unique<GstMediaEngine>(options);
}

GstMediaEngine::GstMediaEngine(const GstMediaOptions &options) : m_options(options) {}

GstMediaEngine::~GstMediaEngine() = default;

QCoro::Task<std::shared_ptr<MediaStream>> GstMediaEngine::getUserMedia(MediaConstraints constraints)
{
    core();
    auto stream = std::make_shared<gstmedia::LocalStream>(m_core, constraints);
    co_await stream->start();
    co_return stream;
}

std::unique_ptr<MediaSession> GstMediaEngine::createSession(const MediaSessionConfig &config,
                                                            std::shared_ptr<MediaStream> localStream)
{
    core();
    return std::make_unique<gstmedia::Session>(m_core, config, std::move(localStream));
}

void GstMediaEngine::prepareIceServers(const QStringList &urls)
{
    gstmedia::StunAddresses::shared().prepare(urls);
}

gstmedia::EngineCore &GstMediaEngine::core()
{
    if (!m_core) {
        limitMallocArenas();
        // Before the first pipeline asks for them; registering again later is a no-op.
        if (!gstmedia::registerOpusElements())
            qWarning("media: could not register the call's Opus encoder and decoder");
        m_core = std::make_shared<gstmedia::EngineCore>(m_options);
    }
    return *m_core;
}

const GstMediaOptions &GstMediaEngine::options() const
{
    return m_options;
}

int GstMediaEngine::runningCaptureCount() const
{
    return m_core ? m_core->runningCaptureCount() : 0;
}

std::vector<gstmedia::Session *> GstMediaEngine::sessions() const
{
    return m_core ? m_core->sessions : std::vector<gstmedia::Session *>{};
}

} // namespace platform
