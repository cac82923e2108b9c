#pragma once
// The Wi-Fi facts of this machine (Globals::wifi_info): all texts, empty until a probe gives them. A probe
// replaces only the fields it got a value for; the others keep what an earlier probe found.

#include <QString>
#include <QStringList>

class WifiModel {
public:
    QString wifiName;      // SSID
    QString wifiBSSID;
    QString wifiIPv4;
    QString wifiIPv6;
    QString wifiGateway;
    QString wifiBroadcast;
    QString wifiSubmask;

    // The log's seven lines, each ending with a line break: "Wifi SSID: ", "Wifi BSSID: ", "Wifi IPv4: ",
    // "Wifi IPv6: ", "Wifi Broadcast: ", "Wifi Gateway: ", "Wifi Submask: ", each followed by its value.
    QString summary() const;
    // The same seven lines without their line breaks.
    QStringList summaryLines() const;
};
