#pragma once
// Hotspot fixtures: replies of the central service and a signed-in app with a device position double.

#include "home/home_test_util.h"
#include "joins/join_test_util.h"

#include "widgets/mySipAccount/hot_spot_page_state.h"

namespace hst {

inline Json hotspot(const std::string &id, double lat, double lng, double radiusFeet, const std::string &name = "Spot")
{
    Json h = Json::object();
    h["id"] = id;
    h["username"] = "dave";
    h["name"] = name;
    h["title"] = "Campaign " + id;
    h["radius"] = Json{{"distance", radiusFeet}, {"metric", "feet"}};
    h["location"] = Json{{"address", "Address of " + id}, {"latitude", lat}, {"longitude", lng},
                         {"coordinates", Json::array({lng, lat})}, {"type", "Point"}};
    return h;
}

inline Json reply(const Json &hotspots, const std::string &md5 = "md5-1")
{
    Json r = Json::object();
    r["md5"] = md5;
    r["myLocation"] = Json{{"type", "Point"}, {"coordinates", Json::array({0, 0})}};
    r["hotspots"] = hotspots;
    return r;
}

// What every case starts from: the central double pointed at and taking reports, a signed-in app whose
// device is at `here`, and no position taken yet in this process.
inline void startCase(doubles::CentralDouble &central, jt::AppState &app, doubles::FakeDeviceLocation &location,
                      platform::GeoPosition here)
{
    central.reset();
    doubles::CentralDouble::pointAppAt(central.url());
    central.on(QStringLiteral("HOTSPOT_IN_RANGE"), doubles::Reply::empty());
    app.reset();
    location = doubles::FakeDeviceLocation{};
    location.fix = here;
    app.platform->registry.add(static_cast<platform::DeviceLocation *>(&location));
    HotSpotPageState::resetProcessState();
}

// Degrees of latitude for a distance north, in metres, on the sphere the distance uses.
inline double northDegrees(double metres) { return metres / 6371000.0 * 180.0 / 3.14159265358979323846; }

} // namespace hst
