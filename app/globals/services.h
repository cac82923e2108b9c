#pragma once
// How the app reaches the platform services the host registered (tests install their own registry).

#include <platform/registry.h>

namespace services {

void install(platform::ServiceRegistry *registry);
platform::ServiceRegistry *registry();

template<class T>
T *get()
{
    platform::ServiceRegistry *r = registry();
    return r ? r->get<T>() : nullptr;
}

} // namespace services
