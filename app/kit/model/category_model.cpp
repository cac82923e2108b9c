/*
 * Converts categories between JSON maps and structs, leaving the field checks to the json helpers,
 * whose exceptions pass through to the caller. Each record is filled as a local value, so a failed
 * read hands back nothing half-filled.
 */
#include "kit/model/category_model.h"

namespace {

// Missing or null: the empty text; otherwise it must be a string.
QString optionalText(const Json &map, const char *key)
{
    return json::present(map, key) ? json::asText(map, key) : QString();
}

} // namespace

CategoryModel CategoryModel::fromJson(const Json &map)
{
    // A list or plain value is turned away here, before any key is looked up.
    if (!map.is_object())
        throw json::TypeError("a category is not a map");
    CategoryModel out;
    out.id = json::textForm(map, "id");
    out.name = json::asText(map, "name");
    out.image = json::asText(map, "image");
    out.icon = optionalText(map, "icon");
    out.icon2 = optionalText(map, "icon2");
    out.extraMessage = optionalText(map, "extraMessage");
    out.subTitle = optionalText(map, "subTitle");
    // The number is dropped; the call matters for its check, which makes a count of the wrong kind
    // fail the whole read.
    if (json::present(map, "count"))
        json::asInt(map, "count");
    return out;
}

Json CategoryModel::toJson() const
{
    Json out = Json::object();
    out["name"] = json::s(name);
    out["id"] = json::s(id);
    out["imageUrl"] = json::s(image);
    out["icon"] = json::s(icon);
    out["icon2"] = json::s(icon2);
    out["extraMessage"] = json::s(extraMessage);
    out["subTitle"] = json::s(subTitle);
    return out;
}

DummyColorModel DummyColorModel::fromJson(const Json &map)
{
    json::asText(map, "name");
    json::asText(map, "hexCode");
    return {};
}
