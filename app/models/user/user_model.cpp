/*
 * Converts a user between JSON and UserModel. Reading parses the profile before the coordinates,
 * because the profile's address stands in for a position the reply lacks. Writing puts out every
 * key, with null for an optional that is not set.
 */
#include "models/user/user_model.h"

UserModel UserModel::fromJson(const Json &j)
{
    if (!j.is_object())
        throw json::TypeError("user is not a map");
    UserModel u;
    u.username = json::textForm(j, "username");
    u.fullName = json::textForm(j, "fullName");
    u.firstName = json::textForm(j, "firstName");
    u.lastName = json::textForm(j, "lastName");
    u.id = json::guardedText(j, "id");
    // A missing profile is passed on as a null Json, so UserProfileModel::fromJson decides what
    // comes of it.
    u.profile = UserProfileModel::fromJson(j.contains("profile") ? j.at("profile") : Json());
    const bool hasLatitude = json::present(j, "lastLatitude");
    u.lastLatitude = hasLatitude ? json::asReal(j, "lastLatitude") : 0.0;
    u.lastLongitude = json::present(j, "lastLongitude") ? json::asReal(j, "lastLongitude") : 0.0;
    // A user the service has no position for is placed at their profile address.
    if (!hasLatitude || (*u.lastLatitude == 0 && *u.lastLongitude == 0)) {
        // Both coordinates are replaced together: a longitude of 8.5 without a latitude is given
        // up, while latitude 0 with longitude 8.5 is kept.
        u.lastLatitude = u.profile.address.latitude;
        u.lastLongitude = u.profile.address.longitude;
    }
    return u;
}

Json UserModel::toJson() const
{
    auto opt = [](const std::optional<QString> &v) { return v ? Json(json::s(*v)) : Json(); };
    auto optReal = [](const std::optional<double> &v) { return v ? Json(*v) : Json(); };
    Json j = Json::object();
    j["username"] = json::s(username);
    j["id"] = json::s(id);
    j["fullName"] = opt(fullName);
    j["firstName"] = opt(firstName);
    j["lastName"] = opt(lastName);
    j["lastLatitude"] = optReal(lastLatitude);
    j["lastLongitude"] = optReal(lastLongitude);
    j["profile"] = profile.toMap();
    return j;
}
