#pragma once
// Shared pieces of the dashboard and listing tests: hotel objects as the central service sends them, and a
// clean booking flow before each case.

#include "joins/join_test_util.h"

#include "globals/globals.h"
#include "core/json_util.h"
#include "ui/snack_bar.h"

#include <QString>

namespace dashtest {

// A hotel object with every key the conversion reads; price and rooms as given.
inline Json hotelJson(const QString &id, const QString &name, const QString &price = QStringLiteral("120"))
{
    Json room = Json::object();
    room["id"] = (id + QStringLiteral("-r1")).toStdString();
    room["name"] = "Deluxe";
    room["coverImage"] = "assets/hotel_booking/room.png";
    room["pricePerNight"] = 100;
    room["salePricePerNight"] = 90;
    room["images"] = Json::array();
    room["description"] = "A room";
    room["capacity"] = 2;
    room["bedType"] = "Double";
    room["roomSize"] = "30 m2";
    Json hotel = Json::object();
    hotel["id"] = id.toStdString();
    hotel["name"] = name.toStdString();
    hotel["coverImage"] = "assets/hotel_booking/hotel.png";
    hotel["address"] = Json{{"address", "1 Main St, Springfield"}, {"country", "USA"}};
    hotel["rating"] = "4.5";
    hotel["reviews"] = "1000";
    hotel["pricePerNight"] = price.toStdString();
    hotel["salePricePerNight"] = "99";
    hotel["checkInTime"] = "10:00 AM";
    hotel["checkOutTime"] = "12:00 PM";
    hotel["highlightTags"] = Json::array({"Pool"});
    hotel["images"] = Json::array();
    hotel["cancellationPolicy"] = Json::array();
    hotel["otherPolicies"] = Json::array();
    hotel["rooms"] = Json::array({room});
    hotel["description"] = "A hotel";
    return hotel;
}

inline void resetFlow()
{
    Globals::bookingNextScreen = QString();
    Globals::bookingPreviousScreen = QString();
    Globals::selected_booking_hotel = HotelModel::empty();
    Globals::my_cart.items.clear();
}

// Every case: nothing scripted on the central double, the app pointed at it, a fresh signed-in state, no
// booking in progress and no snack bar shown before.
inline void startCase(doubles::CentralDouble &central, jt::AppState &app)
{
    central.reset();
    doubles::CentralDouble::pointAppAt(central.url());
    app.reset();
    resetFlow();
    ui::SnackBars::queue().clear();
    ui::SnackBars::queue().clearHistory();
}

} // namespace dashtest
