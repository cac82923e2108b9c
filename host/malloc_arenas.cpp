// The program's threads share one malloc arena. Each thread that allocates would otherwise get an arena of its
// own on its first allocation, kept for as long as the process lives: the idle program's handful (the display
// connection's reader, D-Bus, the Secret Service client's GLib threads, the start's helpers) held about 0.4 MB
// more that way. The media engine sets the same limit for a call's streaming threads, which measured no
// dearer for it; this only sets it early enough for the threads that start before the first call. Made before
// main(), ahead of every thread the program starts; a limit the user set in the environment stands.
#include <cstdlib>
#include <cstring>

#if defined(__GLIBC__)
#include <malloc.h>

namespace {

const bool g_oneArena = [] {
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    if (std::getenv("MALLOC_ARENA_MAX") || (tunables && std::strstr(tunables, "arena_max")))
        return false;
    return mallopt(M_ARENA_MAX, 1) == 1;
}();

} // namespace
#endif
