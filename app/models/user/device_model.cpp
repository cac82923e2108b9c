/*
 * Describes this install as JSON and gives it an id that stays the same between runs. getDeviceId
 * reads or creates the stored id, and setId copies it into a model that init may have made with an
 * empty one.
 */
#include "models/user/device_model.h"

#include "globals/globals.h"
#include "globals/prefs.h"

#include <QSysInfo>
#include <QUuid>

QString DeviceModel::osVersion()
{
    return QSysInfo::prettyProductName();
}

DeviceModel DeviceModel::init(const QString &id)
{
    DeviceModel d;
    d.version = osVersion();
    d.id = id;
    return d;
}

DeviceModel DeviceModel::fromJson(const Json &j)
{
    if (!j.is_object())
        throw json::TypeError("device is not a map");
    DeviceModel d;
    d.id = json::textForm(j, "id");
    d.type = json::textForm(j, "type");
    d.version = json::textForm(j, "version");
    d.token = json::guardedText(j, "token");
    d.voiptoken = json::guardedText(j, "voiptoken");
    return d;
}

Json DeviceModel::toJson() const
{
    Json j = Json::object();
    j["id"] = json::s(id);
    j["token"] = json::s(token);
    j["voiptoken"] = json::s(voiptoken);
    j["type"] = json::s(type);
    j["version"] = json::s(version);
    return j;
}

QCoro::Task<QString> DeviceModel::getDeviceId()
{
    const QString key = QStringLiteral("device_uuid");
    // The preferences must be open before this runs: without them nothing is stored, and each call
    // returns a different UUID. An empty stored value counts as none.
    if (Globals::prefs) {
        const QString stored = Globals::prefs->getString(key);
        if (!stored.isEmpty())
            co_return stored;
    }
    const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Awaited so that the id is handed out only after the write has completed.
    if (Globals::prefs)
        co_await Globals::prefs->setString(key, fresh);
    co_return fresh;
}

QCoro::Task<void> DeviceModel::setId()
{
    id = co_await getDeviceId();
}
