#pragma once
// The records of the hotel-booking screens, read strictly from the central service's /api/hotel replies and
// from the built-in sample rows: every member a conversion reads must be there with its JSON kind, ids
// excepted (they take the text form of any value, a missing id reading "null"). Anything else makes fromJson
// throw json::TypeError and no partly filled record comes back; the screen's request handling catches it.
// Some members are checked and then dropped (the records have no field for them), so a reply without them
// still fails. Nothing is written back to JSON: the booking request is built from the cart.
//
// Plain values, used on the UI thread only.

#include "core/json_util.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class HotelAddressModel {
public:
    QString address;
    QString country;
    // value must be an object holding both texts.
    static HotelAddressModel fromJson(const Json &value);
};

class Amenities {
public:
    QString name;
    static Amenities fromJson(const Json &map);
};
using AmenitiesList = std::shared_ptr<const QList<Amenities>>;

// The one amenities list every hotel carries, whatever its JSON says: built on the first read, and the same
// list object is handed out on every read.
AmenitiesList amenitiesDummyData();

class HotelRoomModel {
public:
    QString id;
    QString name;
    QString coverImage;
    double pricePerNight = 0;     // a JSON number of either kind; a string is refused
    double salePricePerNight = 0;

    static HotelRoomModel fromJson(const Json &map);
    static HotelRoomModel empty() { return {}; }
};

class HotelModel {
public:
    QString id;
    QString name;
    QString coverImage; // a network photo URL or an asset path
    HotelAddressModel address;
    QString rating;        // text, such as "4.5"
    QString reviews;       // text: the number of reviews
    QString pricePerNight; // text (a room's price is a number, a hotel's is not)
    QString checkInTime;
    QString checkOutTime;
    QStringList highlightTags;
    QStringList images;
    QStringList cancellationPolicy;
    QStringList otherPolicies;
    AmenitiesList amenities; // always amenitiesDummyData()
    QList<HotelRoomModel> rooms;
    QString description;
    bool isFavourite = false; // a missing or null "isFavourite" reads false

    static HotelModel fromJson(const Json &map);
    // Each call makes a new record; only the amenities list is shared.
    static HotelModel empty();
    // The built-in sample rows, as the central service would send them (see booking/dummy_data/).
    static QList<Json> dummyData();
};

// The room of a booking: the PBX node serving it, which check-in joins and check-out leaves.
class HotelBookingRoomModel {
public:
    QString sip_hostname;
    static HotelBookingRoomModel fromJson(const Json &value);
    static HotelBookingRoomModel empty() { return {}; }
};

class HotelBookingModel {
public:
    // The booking's state codes; the screens give any other value no label.
    static constexpr int kUpcoming = 1;
    static constexpr int kUpcomingConfirmed = 2;
    static constexpr int kCheckedIn = 3;
    static constexpr int kCompleted = 4;
    static constexpr int kCancelled = 10;

    QString id; // shown as the booking number
    QString image;
    QString name;
    HotelAddressModel address;
    QString rating;
    QString checkInDateStr;  // shown unchanged
    QString checkOutDateStr; // shown unchanged
    int numberOfDayStay = 1;
    int status = 0;
    HotelBookingRoomModel room;

    static HotelBookingModel fromJson(const Json &map);
    static HotelBookingModel empty() { return {}; }
};

// One destination of the location selector.
class HotelBookingAppLocationModel {
public:
    QString name;
    static HotelBookingAppLocationModel fromJson(const Json &map);
    static QList<Json> dummyData();
};
