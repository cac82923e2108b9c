#pragma once
// The hotspots of the central service (geographic campaign spots), read strictly from its replies to
// GET_MYHOTSPOTS and HOTSPOT_IN_RANGE: every member read must be there with its JSON type (a real must be
// written as a real: 34.0, not 34), else fromJson throws json::TypeError and the caller keeps what it had.
// Positions follow GeoJSON: "coordinates" is [longitude, latitude] in degrees.

#include "core/json_util.h"

#include <QList>
#include <QString>

#include <array>

struct RadiusModel {
    double distance = 0; // feet, whatever "metric" says
    static RadiusModel fromJson(const Json &map);
};

struct LocationModel {
    QString address;
    double latitude = 0;
    double longitude = 0;
    std::array<double, 2> coordinates{0.0, 0.0}; // longitude, latitude: what distances are measured from
    static LocationModel fromJson(const Json &map);
};

// The position a request carried, as the reply echoes it: checked, nothing kept.
struct MyLocationModel {
    static MyLocationModel fromJson(const Json &map);
};

struct HotSpotItemModel {
    QString id; // the campaign id of in-range reports
    QString username;
    QString name;
    QString title;
    RadiusModel radius;
    LocationModel location;
    static HotSpotItemModel fromJson(const Json &map);
};

struct HotSpotModel {
    QString md5;
    QList<HotSpotItemModel> hotspotItems;
    static HotSpotModel fromJson(const Json &map);
};

struct HotSpotPageSettings {
    bool value = false;
    static HotSpotPageSettings empty() { return HotSpotPageSettings{true}; }
};
