#pragma once
// The platform services that stand on Qt Network and the Secret Service client: the connectivity, the Wi-Fi
// reader and the secret store. The tests and benchmarks link them in; the program makes them from a module beside it
// (libcorvane_net_services.so), which main() maps on a thread of its own while the application connects to the
// display, so that those libraries (and the Kerberos, proxy and resolver libraries behind Qt Network) are not
// mapped and bound on the UI thread before main().

#include <memory>

namespace platform {
class Connectivity;
class SecretStore;
class WifiInfo;
} // namespace platform

struct NetServices {
    std::shared_ptr<platform::Connectivity> connectivity;
    std::shared_ptr<platform::WifiInfo> wifi;
    std::shared_ptr<platform::SecretStore> secrets;
};

// The services linked into this binary.
NetServices makeLinkedNetServices();

// The module beside the program, and the entry point it exports (fills in the services).
#define CORVANE_NET_SERVICES_FILE "libcorvane_net_services.so"
#define CORVANE_NET_SERVICES_SYMBOL "corvane_net_services"
extern "C" {
typedef void (*CorvaneNetServicesFn)(NetServices *);
}
