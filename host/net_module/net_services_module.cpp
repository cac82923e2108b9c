// The module the program makes its network and secret store services from (see net_services.h); it exports only this.
#include "net_services.h"

extern "C" __attribute__((visibility("default"))) void corvane_net_services(NetServices *services)
{
    *services = makeLinkedNetServices();
}
