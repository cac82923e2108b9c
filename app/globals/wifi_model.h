#pragma once
// The Wi-Fi facts of this machine. Placeholder shape until the network probe lands.

#include <QString>

class WifiModel {
public:
    QString wifiName, wifiBSSID, wifiIPv4, wifiIPv6, wifiSubmask, wifiBroadcast, wifiGateway;
};
