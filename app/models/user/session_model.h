#pragma once
#include "models/user/device_model.h"
#include "models/user/user_model.h"

#include <memory>
#include <optional>

// The session the central service issued; its JSON is the "session" member of every signed-in request.
class SessionModel {
public:
    SessionModel(QString sessionId, std::optional<qint64> expire, UserModel user, std::shared_ptr<DeviceModel> device)
        : sessionId(std::move(sessionId)), expire(expire), user(std::move(user)), device(std::move(device)) {}

    QString sessionId;
    std::optional<qint64> expire;
    UserModel user;
    // Shared with Globals::device for a session made by init(): a change through either is seen by both.
    std::shared_ptr<DeviceModel> device;

    // The empty session holding the current Globals::device.
    static std::shared_ptr<SessionModel> init();
    static std::shared_ptr<SessionModel> fromJson(const Json &json);
    Json toJson() const;

    // Writes "session" (not awaited); nothing before the store is open.
    void save() const;
    // The stored session, only while a login token is stored; with none, the store is cleared first. Nothing
    // (and nothing cleared) when the secret store could not be read.
    static std::shared_ptr<SessionModel> loadFromPreferences();
    static QCoro::Task<std::shared_ptr<SessionModel>> createEmptySession();
};
