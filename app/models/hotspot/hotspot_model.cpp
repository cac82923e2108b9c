/*
 * Builds a hotspot reply into plain values from the outside in: HotSpotModel checks the reply and
 * its echoed position, then passes each list element to HotSpotItemModel, which reads the radius
 * and location through their own readers. Each reader fills a local result and returns it last, so
 * a json::TypeError in one element discards the whole reply. An element without a location is the
 * exception: it is logged and skipped.
 */
#include "models/hotspot/hotspot_model.h"

#include "core/console.h"

namespace {

// The first two elements of a "coordinates" list, each checked by isOk.
template<class Check>
std::array<double, 2> readPair(const Json &map, Check isOk)
{
    // A missing key becomes a null Json, so "absent" and "not a list" fail through the same test
    // below.
    const Json &list = map.contains("coordinates") ? map.at("coordinates") : Json();
    if (!list.is_array())
        throw json::TypeError("\"coordinates\" is not a List");
    // Extra elements are tolerated and ignored: [1.0, 2.0, 3.0] gives {1.0, 2.0}.
    if (list.size() < 2)
        throw json::TypeError("\"coordinates\" has fewer than two elements");
    std::array<double, 2> out{};
    for (int i = 0; i < 2; ++i) {
        if (!isOk(list.at(i)))
            throw json::TypeError("an element of \"coordinates\" is not a double");
        out[i] = list.at(i).get<double>();
    }
    return out;
}

// Called for the type check alone; the text itself is dropped.
void requireTextWhenPresent(const Json &map, const char *key)
{
    if (map.contains(key))
        json::asText(map, key);
}

} // namespace

RadiusModel RadiusModel::fromJson(const Json &map)
{
    if (!map.is_object())
        throw json::TypeError("a radius is not a map");
    requireTextWhenPresent(map, "metric");
    RadiusModel out;
    if (json::present(map, "distance")) {
        const Json &d = map.at("distance");
        // Whole numbers pass here, unlike in a location's coordinates: both 500 and 500.0 give
        // 500.0.
        if (!d.is_number())
            throw json::TypeError("\"distance\" is not a num");
        out.distance = d.get<double>();
    }
    return out;
}

LocationModel LocationModel::fromJson(const Json &map)
{
    LocationModel out;
    out.address = json::asText(map, "address");
    out.latitude = json::asReal(map, "latitude");
    out.longitude = json::asReal(map, "longitude");
    // is_number_float refuses integers, so [-118.2, 34] throws at its second element while
    // [-118.2, 34.0] passes.
    out.coordinates = readPair(map, [](const Json &v) { return v.is_number_float(); });
    json::asText(map, "type");
    return out;
}

MyLocationModel MyLocationModel::fromJson(const Json &map)
{
    if (!map.is_object())
        throw json::TypeError("\"myLocation\" is not a map");
    // The echoed position may hold whole numbers, so [-118, 34] passes here.
    readPair(map, [](const Json &v) { return v.is_number(); });
    json::asText(map, "type");
    return {};
}

HotSpotItemModel HotSpotItemModel::fromJson(const Json &map)
{
    HotSpotItemModel out;
    out.id = json::asText(map, "id");
    out.username = json::asText(map, "username");
    if (json::present(map, "name"))
        out.name = json::asText(map, "name");
    out.title = json::asText(map, "title");
    out.radius = RadiusModel::fromJson(json::asObject(map, "radius"));
    if (map.contains("location"))
        out.location = LocationModel::fromJson(map.at("location"));
    return out;
}

HotSpotModel HotSpotModel::fromJson(const Json &map)
{
    if (!map.is_object())
        throw json::TypeError("a hotspot reply is not a map");
    HotSpotModel out;
    out.md5 = json::textForm(map, "md5");
    // Tested by hand because at() on a missing key would throw the JSON library's own out_of_range
    // instead of json::TypeError.
    if (!map.contains("myLocation"))
        throw json::TypeError("missing \"myLocation\"");
    MyLocationModel::fromJson(map.at("myLocation"));
    if (json::present(map, "hotspots")) {
        const Json &list = map.at("hotspots");
        if (!list.is_array())
            throw json::TypeError("\"hotspots\" is not a List");
        for (const Json &element : list) {
            // Skipped before parsing, so the other members of such an element are not checked:
            // three elements with the second lacking a location give two items, in order.
            if (!json::present(element, "location")) {
                consoleLog(QStringLiteral("298: HotSpotModel.fromJson() location is null."));
                continue;
            }
            out.hotspotItems.append(HotSpotItemModel::fromJson(element));
        }
    }
    return out;
}
