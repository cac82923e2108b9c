/*
 * Makes a new set of services on each call, in the order of NetServices' fields.
 */
#include "net_services.h"

#include <connectivity_qt.h>
#include <secret_store_dbus.h>
#include <wifi_networkmanager.h>

NetServices makeLinkedNetServices()
{
    return {std::make_shared<platform::QtConnectivity>(), std::make_shared<platform::NetworkManagerWifiInfo>(),
            std::make_shared<platform::SecretServiceStore>()};
}
