#include "globals/wifi_model.h"

QString WifiModel::summary() const
{
    QString text;
    text += QStringLiteral("Wifi SSID: ") + wifiName + u'\n';
    text += QStringLiteral("Wifi BSSID: ") + wifiBSSID + u'\n';
    text += QStringLiteral("Wifi IPv4: ") + wifiIPv4 + u'\n';
    text += QStringLiteral("Wifi IPv6: ") + wifiIPv6 + u'\n';
    text += QStringLiteral("Wifi Broadcast: ") + wifiBroadcast + u'\n';
    text += QStringLiteral("Wifi Gateway: ") + wifiGateway + u'\n';
    text += QStringLiteral("Wifi Submask: ") + wifiSubmask + u'\n';
    return text;
}
