/*
 * Holds one user's names, position and profile as plain values that fromJson fills and toJson
 * writes back.
 */
#pragma once
#include "models/user/profile_models.h"

#include <optional>

class UserModel {
public:
    UserModel() = default;
    UserModel(QString id, UserProfileModel profile, QString username) : username(std::move(username)), id(std::move(id)), profile(std::move(profile)) {}

    QString username;
    QString id;
    std::optional<QString> firstName, lastName, fullName;
    /* Not set in a default-constructed user, which toJson then writes as null. */
    std::optional<double> lastLatitude, lastLongitude;
    UserProfileModel profile;

    static UserModel empty() { return {}; }
    static UserModel fromJson(const Json &json);
    Json toJson() const;
};
