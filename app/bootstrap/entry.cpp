// The app library's four exported start-up symbols: the only names the host sees.
#include <platform/app_abi.h>
#include <platform/registry.h>

#include "bootstrap/app_main.h"

#define CORVANE_EXPORT __attribute__((visibility("default")))

namespace {
const char *const kRequiredServices[] = {
    "window_manager", "preferences", "secure_storage", "connectivity", "webrtc_media",
};
}

extern "C" {

// A const at namespace scope has internal linkage in C++ unless it was declared extern first;
// without this declaration the symbol would not be exported.
CORVANE_EXPORT extern const uint32_t corvane_app_abi_version;
const uint32_t corvane_app_abi_version = CORVANE_APP_ABI_VERSION;

CORVANE_EXPORT extern const CorvaneAppDescriptor corvane_app_descriptor;
const CorvaneAppDescriptor corvane_app_descriptor = {
    "corvane", CORVANE_VERSION, kRequiredServices, sizeof(kRequiredServices) / sizeof(kRequiredServices[0]),
};

CORVANE_EXPORT int corvane_app_start(const CorvaneHostContext *context)
{
    // Tested left to right: null first, then the version, and only then a field whose place
    // depends on that version. A refusal returns 1 before anything has started.
    if (!context || context->abiVersion != CORVANE_APP_ABI_VERSION || !context->registry)
        return 1;
    return appMain(static_cast<platform::ServiceRegistry *>(context->registry));
}

CORVANE_EXPORT void corvane_app_stop(void)
{
    appStop();
}

} // extern "C"
