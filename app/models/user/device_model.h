#pragma once
#include "core/json_util.h"

#include <qcoro/qcorotask.h>

// This install. Its id is the UUID kept under "device_uuid".
class DeviceModel {
public:
    QString token;
    QString voiptoken;
    QString type = QStringLiteral("macos");
    QString version;
    QString id;

    static DeviceModel init(const QString &id);
    static DeviceModel fromJson(const Json &json);
    Json toJson() const;

    // The token a peer should use to reach this install.
    QString deviceToken() const { return type == QLatin1String("ios") ? voiptoken : token; }

    static QString osVersion();
    // The value under "device_uuid", made (and stored, awaited) on first use.
    static QCoro::Task<QString> getDeviceId();
    QCoro::Task<void> setId();
};
