#include "globals/services.h"

namespace {
platform::ServiceRegistry *g_registry = nullptr;
}

namespace services {

void install(platform::ServiceRegistry *registry) { g_registry = registry; }
platform::ServiceRegistry *registry() { return g_registry; }

} // namespace services
