/*
 * Turns JSON for hotels, rooms, bookings and destinations into records, refusing the value at the
 * first required member that is missing or of the wrong kind. The helpers in the unnamed namespace
 * throw json::TypeError, and nested records are converted inside their parent's fromJson, so a bad
 * room or address ends the whole conversion. A reader whose result is not used is there for its
 * check alone. All hotels point to one amenities list, built on first use.
 */
#include "records/hotel_model.h"

#include <QDate>
#include <QDateTime>

#include <limits>

namespace {

using json::TypeError;

// The what text opens the error message, so a failure deep in a reply still tells which record it
// was: "a room is not a map".
void requireObject(const Json &value, const char *what)
{
    if (!value.is_object())
        throw TypeError(std::string(what) + " is not a map");
}

// The result refers into map, so map must outlive its use. A member that is there but null is
// returned as it is, and the callers' own kind checks then refuse it.
const Json &member(const Json &map, const char *key)
{
    auto it = map.find(key);
    if (it == map.end())
        throw TypeError(std::string("missing \"") + key + "\"");
    return *it;
}

// Keeps the order of the list. An empty list is accepted and gives an empty result, while a single
// element that is not a text throws and discards those already gathered.
QStringList textList(const Json &map, const char *key)
{
    const Json &list = member(map, key);
    if (!list.is_array())
        throw TypeError(std::string("\"") + key + "\" is not a List");
    QStringList out;
    for (const Json &item : list) {
        if (!item.is_string())
            throw TypeError(std::string("an element of \"") + key + "\" is not a String");
        out << json::q(item.get<std::string>());
    }
    return out;
}

// Integers and reals alike: prices arrive written either way.
double number(const Json &map, const char *key)
{
    const Json &v = member(map, key);
    if (!v.is_number())
        throw TypeError(std::string("\"") + key + "\" is not a num");
    return v.get<double>();
}

int integer(const Json &map, const char *key)
{
    // Read at 64 bits so that the range is tested before narrowing: 3000000000 fits a qint64 and
    // throws below, where a bare cast would yield a different number.
    const qint64 v = json::asInt(map, key);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw TypeError(std::string("\"") + key + "\" is out of range");
    return int(v);
}

// A booking's "cost": whatever its JSON kind, its text must read as a real ("12", "12.5", "12.50").
void requireRealText(const Json &map, const char *key)
{
    bool ok = false;
    // A missing member has the text "null", which does not parse as a real, so absence throws here
    // as well.
    json::textForm(map, key).toDouble(&ok);
    if (!ok)
        throw TypeError(std::string("\"") + key + "\" is not a number");
}

// An ISO 8601 date ("2026-03-05") or date and time ("2026-03-05T10:00:00", with fractions or an offset); a
// space in place of the "T" is taken too, as RFC 3339 allows.
void requireIsoDateTime(const Json &map, const char *key)
{
    QString text = json::asText(map, key);
    if (QDate::fromString(text, Qt::ISODate).isValid())
        return;
    // Position 10 is the one right after a ten-character date. The size is tested first because
    // at(10) needs an eleventh character, and only the local copy of the text is changed.
    if (text.size() > 10 && text.at(10) == QLatin1Char(' '))
        text[10] = QLatin1Char('T');
    if (!QDateTime::fromString(text, Qt::ISODateWithMs).isValid())
        throw TypeError(std::string("\"") + key + "\" is not a date");
}

} // namespace

HotelAddressModel HotelAddressModel::fromJson(const Json &value)
{
    requireObject(value, "\"address\"");
    HotelAddressModel out;
    out.address = json::asText(value, "address");
    out.country = json::asText(value, "country");
    return out;
}

Amenities Amenities::fromJson(const Json &map)
{
    requireObject(map, "an amenity");
    Amenities out;
    out.name = json::asText(map, "name");
    json::asText(map, "icon");
    return out;
}

AmenitiesList amenitiesDummyData()
{
    // The initialiser of a local static runs once, and threads that arrive during it wait until it
    // is done.
    static const AmenitiesList list = [] {
        static const char *const rows[][2] = {
            {"Ac", "assets/hotel_booking/ac.png"},
            {"Blanket", "assets/hotel_booking/blanket.png"},
            {"Bottle", "assets/hotel_booking/bottle.png"},
            {"Free Breakfast", "assets/hotel_booking/breakfast.png"},
            {"Free charger", "assets/hotel_booking/charger.png"},
            {"Elevator", "assets/hotel_booking/elevator.png"},
            {"Geyser", "assets/hotel_booking/geyser.png"},
            {"Laundry", "assets/hotel_booking/laundry.png"},
            {"Room Service", "assets/hotel_booking/room-service.png"},
            {"Tv", "assets/hotel_booking/tv.png"},
            {"Wifi", "assets/hotel_booking/wifi.png"},
        };
        // Filled through a pointer to a mutable list, then returned as a pointer to a const one,
        // so no hotel can alter what the others share.
        auto out = std::make_shared<QList<Amenities>>();
        // The rows take the same path as JSON from outside, so each must carry an icon as well as
        // a name or Amenities::fromJson throws.
        for (const auto &row : rows)
            out->append(Amenities::fromJson(Json{{"name", row[0]}, {"icon", row[1]}}));
        return AmenitiesList(std::move(out));
    }();
    return list;
}

HotelRoomModel HotelRoomModel::fromJson(const Json &map)
{
    requireObject(map, "a room");
    HotelRoomModel out;
    out.id = json::textForm(map, "id");
    out.name = json::asText(map, "name");
    out.coverImage = json::asText(map, "coverImage");
    out.pricePerNight = number(map, "pricePerNight");
    out.salePricePerNight = number(map, "salePricePerNight");
    // From here on the members are only checked: a room without a description or a capacity is
    // refused although neither is kept.
    textList(map, "images");
    json::asText(map, "description");
    json::asInt(map, "capacity");
    json::asText(map, "bedType");
    json::asText(map, "roomSize");
    return out;
}

HotelModel HotelModel::fromJson(const Json &map)
{
    requireObject(map, "a hotel");
    HotelModel out;
    out.id = json::textForm(map, "id");
    out.name = json::asText(map, "name");
    out.coverImage = json::asText(map, "coverImage");
    // Two checks in one step: member throws when the address is absent, and
    // HotelAddressModel::fromJson when it is not an object.
    out.address = HotelAddressModel::fromJson(member(map, "address"));
    out.rating = json::asText(map, "rating");
    out.reviews = json::asText(map, "reviews");
    out.pricePerNight = json::asText(map, "pricePerNight");
    out.checkInTime = json::asText(map, "checkInTime");
    out.checkOutTime = json::asText(map, "checkOutTime");
    out.highlightTags = textList(map, "highlightTags");
    out.images = textList(map, "images");
    out.cancellationPolicy = textList(map, "cancellationPolicy");
    out.otherPolicies = textList(map, "otherPolicies");
    out.amenities = amenitiesDummyData();
    const Json &rooms = member(map, "rooms");
    if (!rooms.is_array())
        throw TypeError("\"rooms\" is not a List");
    // An empty list passes and leaves the hotel without rooms. An exception from one room leaves
    // the loop and the hotel is not returned.
    for (const Json &room : rooms)
        out.rooms << HotelRoomModel::fromJson(room);
    out.description = json::asText(map, "description");
    // The presence test short-circuits, so asBool is called only for a flag that is there.
    out.isFavourite = json::present(map, "isFavourite") && json::asBool(map, "isFavourite");
    json::asText(map, "salePricePerNight");
    return out;
}

HotelModel HotelModel::empty()
{
    HotelModel out;
    // A default-constructed HotelModel has a null amenities pointer, so the list is set here to
    // let readers dereference it as they do for a parsed hotel.
    out.amenities = amenitiesDummyData();
    return out;
}

HotelBookingRoomModel HotelBookingRoomModel::fromJson(const Json &value)
{
    requireObject(value, "\"room\"");
    HotelBookingRoomModel out;
    out.sip_hostname = json::asText(value, "sip_hostname");
    // The list must be there and hold texts only, but it may be empty.
    textList(value, "assigned");
    // Unlike the other ids, the booked room's must be a string.
    for (const char *key : {"id", "room_num", "exten_num", "hotel_room_id", "status"})
        json::asText(value, key);
    return out;
}

HotelBookingModel HotelBookingModel::fromJson(const Json &map)
{
    requireObject(map, "a booking");
    HotelBookingModel out;
    out.id = json::textForm(map, "id");
    out.image = json::asText(map, "image");
    out.name = json::asText(map, "name");
    out.address = HotelAddressModel::fromJson(member(map, "address"));
    out.rating = json::asText(map, "rating");
    out.checkInDateStr = json::asText(map, "checkInDateStr");
    out.checkOutDateStr = json::asText(map, "checkOutDateStr");
    out.numberOfDayStay = integer(map, "numberOfDayStay");
    // Any int is accepted, so a code outside the class's constants still gives a booking.
    out.status = integer(map, "status");
    out.room = HotelBookingRoomModel::fromJson(member(map, "room"));
    json::asText(map, "reviews");
    requireRealText(map, "cost");
    json::asText(map, "checkInTimeStr");
    json::asText(map, "checkOutTimeStr");
    // The two date-times are checked only; the record keeps the separate Str texts for display.
    requireIsoDateTime(map, "checkInDateTime");
    requireIsoDateTime(map, "checkOutDateTime");
    json::asText(map, "locationType");
    return out;
}

HotelBookingAppLocationModel HotelBookingAppLocationModel::fromJson(const Json &map)
{
    requireObject(map, "a destination");
    HotelBookingAppLocationModel out;
    out.name = json::asText(map, "name");
    // All of these must be texts, numberOfHotels included, so a bare JSON number there is refused.
    for (const char *key : {"image", "country", "rating", "reviews", "distance", "timeToReach", "numberOfHotels"})
        json::asText(map, key);
    return out;
}
