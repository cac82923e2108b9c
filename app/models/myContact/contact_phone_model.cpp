/*
 * Copies phone contacts and search rows from JSON into plain text members, and phone contacts back
 * again. Each fromJson calls reads::object first, so a value that is not a map is refused before a
 * member is read, and then fills a default-built result.
 */
#include "models/myContact/contact_phone_model.h"

#include "core/model_reads.h"

ContactPhoneModel ContactPhoneModel::fromJson(const Json &object)
{
    reads::object(object, "phone contact");
    ContactPhoneModel result;
    result.number = json::guardedText(object, "number");
    result.name = json::guardedText(object, "name");
    result.username = json::guardedText(object, "username");
    result.photo = json::guardedText(object, "photo");
    result.info = json::guardedText(object, "info");
    return result;
}

// Writes all five keys even when their texts are empty, so a contact built from just a number and
// a name still has "username", "photo" and "info".
Json ContactPhoneModel::toJson() const
{
    Json out = Json::object();
    out["number"] = json::s(number);
    out["name"] = json::s(name);
    out["username"] = json::s(username);
    out["photo"] = json::s(photo);
    out["info"] = json::s(info);
    return out;
}

TypeAheadContactModel TypeAheadContactModel::fromJson(const Json &object)
{
    reads::object(object, "contact search row");
    TypeAheadContactModel result;
    result.username = json::guardedText(object, "username");
    result.name = json::guardedText(object, "name");
    result.photo = json::guardedText(object, "photo");
    result.info = json::guardedText(object, "info");
    return result;
}

TypeAheadExtensionModel TypeAheadExtensionModel::fromJson(const Json &object)
{
    reads::object(object, "extension search row");
    // This row takes its "extension" as it stands; nothing here fills an empty name from it.
    TypeAheadExtensionModel result;
    result.name = json::guardedText(object, "name");
    result.extension = json::guardedText(object, "extension");
    return result;
}
