#pragma once
// The contract between the host program and the app library: four exported symbols,
// two data (ABI version, descriptor) and two code (start, stop). Plain C so either side can change
// compiler flags without breaking the other.

#include <stdint.h>

#define CORVANE_APP_ABI_VERSION 1u

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CorvaneAppDescriptor {
    const char *name;
    const char *version;
    // Keys of the platform services the library expects the host to have registered.
    const char *const *requiredServices;
    uint32_t requiredServiceCount;
} CorvaneAppDescriptor;

typedef struct CorvaneHostContext {
    uint32_t abiVersion;
    int argc;
    char **argv;
    // A platform::ServiceRegistry*, owned by the host; valid until stop returns.
    void *registry;
} CorvaneHostContext;

typedef int (*CorvaneAppStartFn)(const CorvaneHostContext *);
typedef void (*CorvaneAppStopFn)(void);

#define CORVANE_SYM_ABI "corvane_app_abi_version"
#define CORVANE_SYM_DESCRIPTOR "corvane_app_descriptor"
#define CORVANE_SYM_START "corvane_app_start"
#define CORVANE_SYM_STOP "corvane_app_stop"

#ifdef __cplusplus
}
#endif
