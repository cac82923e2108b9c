/*
 * Turns the Wi-Fi fields into labelled lines; summary() joins what summaryLines() gives, so both
 * share one order, and an empty field still yields its label.
 */
#include "globals/wifi_model.h"

QStringList WifiModel::summaryLines() const
{
    return {
        QStringLiteral("Wifi SSID: ") + wifiName,
        QStringLiteral("Wifi BSSID: ") + wifiBSSID,
        QStringLiteral("Wifi IPv4: ") + wifiIPv4,
        QStringLiteral("Wifi IPv6: ") + wifiIPv6,
        QStringLiteral("Wifi Broadcast: ") + wifiBroadcast,
        QStringLiteral("Wifi Gateway: ") + wifiGateway,
        QStringLiteral("Wifi Submask: ") + wifiSubmask,
    };
}

QString WifiModel::summary() const
{
    QString text;
    for (const QString &line : summaryLines())
        text += line + u'\n';
    return text;
}
