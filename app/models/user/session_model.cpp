/*
 * Creates, restores and stores the session. A stored session passes through loadFromPreferences,
 * which needs a login token, parses the text with fromJson, fills in a missing device token and
 * saves the result. init shares Globals::device, whereas fromJson and createEmptySession each make
 * a device of their own.
 */
#include "models/user/session_model.h"

#include "globals/globals.h"
#include "globals/prefs.h"

#include <QUuid>

std::shared_ptr<SessionModel> SessionModel::init()
{
    return std::make_shared<SessionModel>(QString(), std::nullopt, UserModel::empty(), Globals::device);
}

std::shared_ptr<SessionModel> SessionModel::fromJson(const Json &j)
{
    if (!j.is_object())
        throw json::TypeError("session is not a map");
    const QString id = json::textForm(j, "sessionId");
    // A missing or null expire becomes 0, not an empty optional, so a session saved with null
    // comes back holding 0.
    const qint64 expire = json::present(j, "expire") ? json::asInt(j, "expire") : 0;
    // Only the presence of the key is tested. A null device passes here and then throws in
    // DeviceModel::fromJson.
    if (!j.contains("user"))
        throw json::TypeError("session without \"user\"");
    if (!j.contains("device"))
        throw json::TypeError("session without \"device\"");
    UserModel user = UserModel::fromJson(j.at("user"));
    auto device = std::make_shared<DeviceModel>(DeviceModel::fromJson(j.at("device")));
    return std::make_shared<SessionModel>(id, expire, std::move(user), std::move(device));
}

Json SessionModel::toJson() const
{
    Json j = Json::object();
    j["sessionId"] = json::s(sessionId);
    j["expire"] = expire ? Json(*expire) : Json();
    j["user"] = user.toJson();
    j["device"] = device ? device->toJson() : Json();
    return j;
}

void SessionModel::save() const
{
    if (!Globals::prefs)
        return;
    Globals::prefs->setStringDetached(QStringLiteral("session"), QString::fromStdString(toJson().dump()));
}

std::shared_ptr<SessionModel> SessionModel::loadFromPreferences()
{
    Preferences *prefs = Globals::prefs;
    if (!prefs)
        return nullptr;
    // An unreadable secret store says nothing about the token: the saved sign-in stays for a later start.
    if (prefs->secretsUnreadable())
        return nullptr;
    // Must stay behind the secretsUnreadable test, because an empty token here clears the store.
    if (prefs->getString(QStringLiteral("login")).isEmpty()) {
        prefs->clearDetached(Preferences::ClearKeepingInstall);
        return nullptr;
    }
    const QString text = prefs->getString(QStringLiteral("session"));
    if (text.isEmpty())
        return nullptr;
    // Stored text that is not a valid session throws to the caller instead of returning null.
    auto session = fromJson(json::parseObject(text.toUtf8()));
    // The device id stands in for a missing token: id "abc" gives token "abc". Only when both are
    // empty is a new UUID made.
    if (session->device->token.isEmpty())
        session->device->token = session->device->id.isEmpty() ? QUuid::createUuid().toString(QUuid::WithoutBraces)
                                                                : session->device->id;
    // Stores a token filled in above, so that the next start finds the same one.
    session->save();
    return session;
}

QCoro::Task<std::shared_ptr<SessionModel>> SessionModel::createEmptySession()
{
    auto device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
    // The id is awaited before the session is built, so callers never receive one whose device is
    // still waiting for its id.
    co_await device->setId();
    co_return std::make_shared<SessionModel>(QString(), std::nullopt, UserModel::empty(), device);
}
