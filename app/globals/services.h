#pragma once
// How the app reaches the platform services the host registered (tests install their own registry).

#include <platform/media.h>
#include <platform/registry.h>

#include <memory>

namespace services {

void install(platform::ServiceRegistry *registry);
platform::ServiceRegistry *registry();

template<class T>
T *get()
{
    platform::ServiceRegistry *r = registry();
    return r ? r->get<T>() : nullptr;
}

// The microphone, and the camera when video is asked for, through the host's media engine. Throws
// platform::MediaError when there is no engine or the devices cannot be opened.
QCoro::Task<std::shared_ptr<platform::MediaStream>> captureUserMedia(bool video);

} // namespace services
