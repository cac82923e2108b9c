/*
 * Keeps the host's service registry in one process-wide pointer, null until install() sets it, and
 * opens the microphone and camera through the media engine found there.
 */
#include "globals/services.h"

namespace {
platform::ServiceRegistry *g_registry = nullptr;
}

namespace services {

void install(platform::ServiceRegistry *registry) { g_registry = registry; }
platform::ServiceRegistry *registry() { return g_registry; }

QCoro::Task<std::shared_ptr<platform::MediaStream>> captureUserMedia(bool video)
{
    platform::MediaEngine *engine = get<platform::MediaEngine>();
    // The throw reaches the caller when it awaits the task.
    if (!engine)
        throw platform::MediaError("no media engine");
    platform::MediaConstraints constraints;
    constraints.audio = true;
    constraints.video = video;
    co_return co_await engine->getUserMedia(constraints);
}

} // namespace services
