#pragma once
// Fixtures of the bookings tests: booking and hotel objects as the central service sends them, replies of
// the /api/hotel actions, and a look at what the bookings page was asked.

#include "home/home_test_util.h"

#include "booking/flow/booking_flow_state.h"
#include "core/bus_actions.h"

namespace bt {

using doubles::Reply;

inline Json address(const char *country = "Portugal")
{
    return Json{{"address", "Rua Augusta 24, Lisbon"}, {"country", country}};
}

// A booking object with every key the model requires.
inline Json booking(const QString &id, int status, const QString &host = QStringLiteral("room-node.example"),
                    const QString &name = QStringLiteral("Hotel Azul"))
{
    return Json{{"id", id.toStdString()},
                {"image", "https://img.example/hotel.jpg"},
                {"name", name.toStdString()},
                {"address", address()},
                {"rating", "4.5"},
                {"reviews", "120"},
                {"cost", 240},
                {"checkInDateStr", "Thu, Jan 15"},
                {"checkOutDateStr", "Sat, Jan 17"},
                {"checkInTimeStr", "10:00 AM"},
                {"checkOutTimeStr", "12:00 PM"},
                {"checkInDateTime", "2027-01-15T10:00:00"},
                {"checkOutDateTime", "2027-01-17T12:00:00"},
                {"locationType", "city"},
                {"numberOfDayStay", 2},
                {"status", status},
                {"room",
                 {{"assigned", Json::array()},
                  {"id", "r-1"},
                  {"room_num", "204"},
                  {"exten_num", "1204"},
                  {"hotel_room_id", "hr-1"},
                  {"status", "ready"},
                  {"sip_hostname", host.toStdString()}}}};
}

inline Json hotel(const QString &id = QStringLiteral("h-1"))
{
    return Json{{"id", id.toStdString()},
                {"name", "Hotel Azul"},
                {"coverImage", "https://img.example/cover.jpg"},
                {"address", address()},
                {"rating", "4.5"},
                {"reviews", "120"},
                {"pricePerNight", "100"},
                {"salePricePerNight", "90"},
                {"checkInTime", "10:00 AM"},
                {"checkOutTime", "12:00 PM"},
                {"highlightTags", Json::array()},
                {"images", Json::array()},
                {"cancellationPolicy", Json::array()},
                {"otherPolicies", Json::array()},
                {"rooms", Json::array()},
                {"description", "By the river."}};
}

inline Reply bookingsReply(const QList<Json> &bookings)
{
    Json list = Json::array();
    for (const Json &b : bookings)
        list.push_back(b);
    return Reply::json({{"mybookings", list}});
}

inline Reply detailReply(const Json &bookingObject, const Json &hotelObject = hotel())
{
    return Reply::json({{"booking", bookingObject}, {"hotel", hotelObject}});
}

// The "status" lists of the GET_MYBOOKINGS requests received, in order ("[1,2,3]").
inline QStringList statusLists(const doubles::CentralDouble &central)
{
    QStringList out;
    for (const doubles::Request &r : central.received(QStringLiteral("GET_MYBOOKINGS")))
        out << QString::fromStdString(r.json["data"]["status"].dump());
    return out;
}

inline QStringList detailIds(const doubles::CentralDouble &central, const QString &action = QStringLiteral("GET_MYBOOKINGDETAIL"))
{
    QStringList out;
    for (const doubles::Request &r : central.received(action))
        out << QString::fromStdString(r.json["data"]["booking_id"].get<std::string>());
    return out;
}

// The node's keys as the central service hands them out, so that a join of the node can encrypt.
inline void serveNodeKeys(doubles::CentralDouble &central, const doubles::NodeDouble &node)
{
    central.on(QStringLiteral("GET_CVSERVER_KEYS"),
               Reply::json({{"apikey", "api-9"}, {"kiv_key", node.kivKey().toStdString()}, {"kiv_iv", node.kivIv().toStdString()}}));
}

inline void resetFlow()
{
    booking::flow::store(booking::flow::reset());
    Globals::bookingsTabStatus.reset();
}

// Every case starts from the doubles' first script, a fresh signed-in app state, no joins, the flow at the
// bookings page and no snack bars.
inline void startCase(doubles::CentralDouble &central, doubles::NodeDouble &node, jt::AppState &app)
{
    jt::resetDoubles(central, node);
    app.reset();
    resetFlow();
    hometest::clearSnacks();
}

} // namespace bt
