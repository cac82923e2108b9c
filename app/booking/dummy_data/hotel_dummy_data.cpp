/*
 * Provides the sample hotels and destinations in two stages: dummyData() builds plain Json rows,
 * and the two list functions at the end turn those rows into model objects through fromJson. Hotel
 * rows first pass through sampleHotelAsReply, which splits the address and adds rooms, while
 * destination rows are converted as they are. The converted lists live in function-local statics,
 * so the rows are read once for them, whereas a direct call of dummyData() builds new rows.
 * Changing a list element therefore does not change what dummyData() returns.
 */
#include "booking/dummy_data/hotel_dummy_data.h"

#include "kit/dummy_data/sample_photo.h"

#include <QByteArray>
#include <QByteArrayView>

#include <string>

namespace {

// Description text of the hotels with odd ids. The even ids use kFiller2, so neighbouring hotels
// in the list show different texts.
const char *const kFiller1 =
    "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat nulla pariatur.";
const char *const kFiller2 =
    "Sed ut perspiciatis unde omnis iste natus error sit voluptatem accusantium doloremque laudantium, totam rem aperiam, eaque ipsa quae ab illo inventore veritatis et quasi architecto beatae vitae dicta sunt explicabo. Nemo enim ipsam voluptatem quia voluptas sit aspernatur aut odit aut fugit, sed quia consequuntur magni dolores eos qui ratione voluptatem sequi nesciunt.";

// Destinations of id "1" count 200 hotels and 500 reviews, those of id "2" 150 and 450.
Json location(const char *id, const char *name, const char *country)
{
    // The view compares the characters. Comparing the bare const char pointer with "1" would
    // compare addresses, which need not be equal for equal texts.
    const bool first = QByteArrayView(id) == "1";
    // The photo key is made from the name in lower case with hyphens for spaces, so "Mexico City"
    // gives "place-mexico-city". Renaming a destination therefore also changes its key. The
    // temporary QByteArray lives until the end of the full expression, so the pointer from
    // constData() stays valid during the samplePhoto call. The rating and the counts are stored as
    // text, not as numbers.
    return Json{
        {"id", id},
        {"name", name},
        {"country", country},
        {"image", kit::samplePhoto(("place-" + QByteArray(name).toLower().replace(' ', '-')).constData())},
        {"rating", "4.8"},
        {"reviews", first ? "500" : "450"},
        {"distance", "10km"},
        {"timeToReach", "15 min drive"},
        {"numberOfHotels", first ? "200" : "150"},
    };
}

// Builds one room row for sampleHotelAsReply. The prices are stored as Json numbers here, unlike
// those of the hotel rows, which are text. The description, capacity, bed type and size are the
// same for each room, so only the id, name, photo and prices tell rooms apart.
Json sampleRoom(const QString &hotelId, int n, const char *name, double price, double salePrice)
{
    // The hotel's id is part of the room's id, so room 2 of hotel "10" becomes "h10-r2". Two
    // hotels can both have a room 1 without their ids clashing.
    const std::string id = "h" + hotelId.toStdString() + "-r" + std::to_string(n);
    // The photo key contains the room id, for example "room-h10-r2". The one resulting picture
    // serves both as the cover and as the only entry of the images list.
    const std::string cover = kit::samplePhoto(("room-" + id).c_str());
    return Json{
        {"id", id},
        {"name", name},
        {"coverImage", cover},
        {"pricePerNight", price},
        {"salePricePerNight", salePrice},
        {"images", Json::array({cover})},
        {"description", "A quiet room with a view of the garden."},
        {"capacity", 2},
        {"bedType", "Double"},
        {"roomSize", "25 m2"},
    };
}

} // namespace

// Returns ten new rows with the ids "1" to "10", in the order in which hotelsDummyData() keeps
// them. The rows are flat: the address is one text, and rating, reviews and both prices are text
// too. They hold no rooms and no separate country, so they need sampleHotelAsReply before fromJson
// to get either.
QList<Json> HotelModel::dummyData()
{
    // Some values here have to keep their form when a row is edited. The prices must parse as
    // plain numbers, because sampleHotelAsReply computes the room prices from them, and a text
    // such as "$100" would become 0. The address needs its country after the last comma and space.
    // Each cover uses the same photo key as the first entry of images, such as "hotel-3-1", so the
    // two change together. Lists are written with Json::array, which keeps a list with one entry
    // an array.
    return {
        Json{
            {"id", "1"},
            {"name", "Grand Plaza Hotel"},
            {"coverImage", kit::samplePhoto("hotel-1-1")},
            {"address", "123 Main St, City, Country"},
            {"rating", "4.5"},
            {"reviews", "1000"},
            {"pricePerNight", "100"},
            {"salePricePerNight", "80"},
            {"images", Json::array({kit::samplePhoto("hotel-1-1"), kit::samplePhoto("hotel-1-2"), kit::samplePhoto("hotel-1-3"), kit::samplePhoto("hotel-1-4")})},
            {"amenities", Json::array({"Wi-Fi", "Parking", "Swimming Pool"})},
            {"highlightTags", Json::array({"Free cancellation", "No advance payment"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 24 hours before check-in"})},
            {"otherPolicies", Json::array({"No pets allowed. Smoking not permitted."})},
            {"description", kFiller1},
            {"isFavourite", true},
            {"checkInTime", "10:00 AM"},
            {"checkOutTime", "12:00 PM"},
        },
        Json{
            {"id", "2"},
            {"name", "Seaside Resort"},
            {"coverImage", kit::samplePhoto("hotel-2-1")},
            {"address", "456 Elm St, City, Country"},
            {"rating", "4.2"},
            {"reviews", "800"},
            {"pricePerNight", "120"},
            {"salePricePerNight", "80"},
            {"images", Json::array({kit::samplePhoto("hotel-2-1"), kit::samplePhoto("hotel-2-2"), kit::samplePhoto("hotel-2-3"), kit::samplePhoto("hotel-2-4")})},
            {"amenities", Json::array({"Wi-Fi", "Breakfast Included", "Gym"})},
            {"highlightTags", Json::array({"Free cancellation", "Pets allowed"})},
            {"cancellationPolicy", Json::array({"Non-refundable"})},
            {"otherPolicies", Json::array({"Children under 12 stay for free."})},
            {"description", kFiller2},
            {"isFavourite", false},
            {"checkInTime", "10:00 AM"},
            {"checkOutTime", "12:00 PM"},
        },
        Json{
            {"id", "3"},
            {"name", "Mountain View Lodge"},
            {"coverImage", kit::samplePhoto("hotel-3-1")},
            {"address", "789 Oak St, City, Country"},
            {"rating", "4.8"},
            {"reviews", "1200"},
            {"pricePerNight", "150"},
            {"salePricePerNight", "120"},
            {"images", Json::array({kit::samplePhoto("hotel-3-1"), kit::samplePhoto("hotel-3-2"), kit::samplePhoto("hotel-3-3"), kit::samplePhoto("hotel-3-4")})},
            {"amenities", Json::array({"Wi-Fi", "Spa", "Restaurant"})},
            {"highlightTags", Json::array({"Free breakfast", "Airport shuttle"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No smoking allowed."})},
            {"description", kFiller1},
            {"isFavourite", true},
            {"checkInTime", "11:00 AM"},
            {"checkOutTime", "1:00 PM"},
        },
        Json{
            {"id", "4"},
            {"name", "City Central Inn"},
            {"coverImage", kit::samplePhoto("hotel-4-1")},
            {"address", "10 Pine St, City, Country"},
            {"rating", "4.6"},
            {"reviews", "950"},
            {"pricePerNight", "110"},
            {"salePricePerNight", "90"},
            {"images", Json::array({kit::samplePhoto("hotel-4-1"), kit::samplePhoto("hotel-4-2"), kit::samplePhoto("hotel-4-3"), kit::samplePhoto("hotel-4-4")})},
            {"amenities", Json::array({"Wi-Fi", "Fitness Center", "Parking"})},
            {"highlightTags", Json::array({"Free cancellation", "On-site parking"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No pets allowed. Smoking not permitted."})},
            {"description", kFiller2},
            {"isFavourite", false},
            {"checkInTime", "11:00 AM"},
            {"checkOutTime", "1:00 PM"},
        },
        Json{
            {"id", "5"},
            {"name", "Royal Palm Suites"},
            {"coverImage", kit::samplePhoto("hotel-5-1")},
            {"address", "789 Maple St, City, Country"},
            {"rating", "4.9"},
            {"reviews", "1500"},
            {"pricePerNight", "200"},
            {"salePricePerNight", "180"},
            {"images", Json::array({kit::samplePhoto("hotel-5-1"), kit::samplePhoto("hotel-5-2"), kit::samplePhoto("hotel-5-3"), kit::samplePhoto("hotel-5-4")})},
            {"amenities", Json::array({"Wi-Fi", "Valet Parking", "Pool"})},
            {"highlightTags", Json::array({"Free breakfast", "Airport shuttle"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No smoking allowed."})},
            {"description", kFiller1},
            {"isFavourite", true},
            {"checkInTime", "12:00 PM"},
            {"checkOutTime", "2:00 PM"},
        },
        Json{
            {"id", "6"},
            {"name", "Harbor Lights Hotel"},
            {"coverImage", kit::samplePhoto("hotel-6-1")},
            {"address", "567 Oak St, City, Country"},
            {"rating", "4.7"},
            {"reviews", "1100"},
            {"pricePerNight", "180"},
            {"salePricePerNight", "150"},
            {"images", Json::array({kit::samplePhoto("hotel-6-1"), kit::samplePhoto("hotel-6-2"), kit::samplePhoto("hotel-6-3"), kit::samplePhoto("hotel-6-4")})},
            {"amenities", Json::array({"Wi-Fi", "Restaurant", "Gym"})},
            {"highlightTags", Json::array({"Free cancellation", "On-site parking"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No pets allowed. Smoking not permitted."})},
            {"description", kFiller2},
            {"isFavourite", false},
            {"checkInTime", "11:00 AM"},
            {"checkOutTime", "1:00 PM"},
        },
        Json{
            {"id", "7"},
            {"name", "Garden Stay"},
            {"coverImage", kit::samplePhoto("hotel-7-1")},
            {"address", "789 Elm St, City, Country"},
            {"rating", "4.3"},
            {"reviews", "750"},
            {"pricePerNight", "90"},
            {"salePricePerNight", "70"},
            {"images", Json::array({kit::samplePhoto("hotel-7-1"), kit::samplePhoto("hotel-7-2"), kit::samplePhoto("hotel-7-3"), kit::samplePhoto("hotel-7-4")})},
            {"amenities", Json::array({"Wi-Fi", "Parking", "Breakfast Included"})},
            {"highlightTags", Json::array({"Free cancellation", "Pets allowed"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 24 hours before check-in"})},
            {"otherPolicies", Json::array({"No smoking allowed."})},
            {"description", kFiller1},
            {"isFavourite", false},
            {"checkInTime", "10:00 AM"},
            {"checkOutTime", "12:00 PM"},
        },
        Json{
            {"id", "8"},
            {"name", "Riverside Boutique Hotel"},
            {"coverImage", kit::samplePhoto("hotel-8-1")},
            {"address", "101 Pine St, City, Country"},
            {"rating", "4.4"},
            {"reviews", "900"},
            {"pricePerNight", "110"},
            {"salePricePerNight", "90"},
            {"images", Json::array({kit::samplePhoto("hotel-8-1"), kit::samplePhoto("hotel-8-2"), kit::samplePhoto("hotel-8-3"), kit::samplePhoto("hotel-8-4")})},
            {"amenities", Json::array({"Wi-Fi", "Spa", "Swimming Pool"})},
            {"highlightTags", Json::array({"Free cancellation", "On-site parking"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No pets allowed. Smoking not permitted."})},
            {"description", kFiller2},
            {"isFavourite", true},
            {"checkInTime", "11:00 AM"},
            {"checkOutTime", "1:00 PM"},
        },
        Json{
            {"id", "9"},
            {"name", "Sunset Bay Resort"},
            {"coverImage", kit::samplePhoto("hotel-9-1")},
            {"address", "888 Maple St, City, Country"},
            {"rating", "4.6"},
            {"reviews", "950"},
            {"pricePerNight", "130"},
            {"salePricePerNight", "110"},
            {"images", Json::array({kit::samplePhoto("hotel-9-1"), kit::samplePhoto("hotel-9-2"), kit::samplePhoto("hotel-9-3"), kit::samplePhoto("hotel-9-4")})},
            {"amenities", Json::array({"Wi-Fi", "Pool", "Fitness Center"})},
            {"highlightTags", Json::array({"Free breakfast", "Airport shuttle"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No smoking allowed."})},
            {"description", kFiller1},
            {"isFavourite", false},
            {"checkInTime", "12:00 PM"},
            {"checkOutTime", "2:00 PM"},
        },
        Json{
            {"id", "10"},
            {"name", "Old Town Residence"},
            {"coverImage", kit::samplePhoto("hotel-10-1")},
            {"address", "789 Oak St, City, Country"},
            {"rating", "4.7"},
            {"reviews", "1100"},
            {"pricePerNight", "160"},
            {"salePricePerNight", "140"},
            {"images", Json::array({kit::samplePhoto("hotel-10-1"), kit::samplePhoto("hotel-10-2"), kit::samplePhoto("hotel-10-3"), kit::samplePhoto("hotel-10-4")})},
            {"amenities", Json::array({"Wi-Fi", "Gym", "Valet Parking"})},
            {"highlightTags", Json::array({"Free cancellation", "On-site parking"})},
            {"cancellationPolicy", Json::array({"Free cancellation up to 48 hours before check-in"})},
            {"otherPolicies", Json::array({"No pets allowed. Smoking not permitted."})},
            {"description", kFiller2},
            {"isFavourite", true},
            {"checkInTime", "11:00 AM"},
            {"checkOutTime", "1:00 PM"},
        },
    };
}

// Returns thirteen new destination rows, built by location() and needing no reshaping before
// fromJson. Their order is the order of the list that hotelBookingLocationDummyData() keeps.
QList<Json> HotelBookingAppLocationModel::dummyData()
{
    // The id does not identify a destination: six rows have "1" and seven have "2". It selects the
    // counts inside location(), so code that must tell destinations apart needs the name, which is
    // different in each row.
    return {
        location("1", "Mexico City", "Mexico"),
        location("2", "Sydney", "Australia"),
        location("1", "Rome", "Italy"),
        location("2", "Madrid", "Spain"),
        location("1", "Paris", "France"),
        location("2", "Corfu", "Greece"),
        location("2", "Jungfraujoch", "Switzerland"),
        location("1", "North Island", "New Zealand"),
        location("2", "Bangkok", "Thailand"),
        location("1", "Cairo", "Egypt"),
        location("2", "Tokyo", "Japan"),
        location("1", "Port louis", "Mauritius"),
        location("2", "Oslo", "Norway"),
    };
}

namespace booking {

// Takes a row as dummyData() makes it and returns a changed copy, leaving the argument alone. It
// is meant to be applied once to a row: the result holds an object under "address", no longer the
// text that this function reads.
Json sampleHotelAsReply(const Json &row)
{
    // Starting from a full copy carries over the fields not mentioned below, such as the images
    // and policies, so a new field in the rows passes through without a change here.
    Json hotel = row;
    const QString address = json::asText(row, "address");
    // Index -1 picks the last part, so "123 Main St, City, Country" gives "Country". The separator
    // is a comma followed by a space: a text without that pair is a single part, and the whole
    // address would then become the country.
    const QString country = address.section(QStringLiteral(", "), -1);
    // The text under "address" is replaced by an object. The full text is kept inside it, still
    // ending with the country, so the country appears in both fields.
    hotel["address"] = Json{{"address", json::s(address)}, {"country", json::s(country)}};
    // The sample prices are whole numbers written as text.
    const QString id = json::textForm(row, "id");
    const double price = json::asText(row, "pricePerNight").toDouble();
    const double salePrice = json::asText(row, "salePricePerNight").toDouble();
    // The first room costs what the row says, and the second adds 40 to the price and 30 to the
    // sale price. Hotel "1" with 100 and 80 gets rooms at 100 and 80 and at 140 and 110. The
    // second room's discount is thus 10 larger than the first one's, and the sale price stays
    // below the regular one as long as it does in the row.
    hotel["rooms"] = Json::array({sampleRoom(id, 1, "Deluxe Room", price, salePrice),
                                  sampleRoom(id, 2, "Superior Suite", price + 40, salePrice + 30)});
    return hotel;
}

} // namespace booking

// Hands out a reference that can be written through, so callers share one list and see each
// other's changes. A caller that wants to change hotels privately must copy the list. Adding or
// removing entries can invalidate references and iterators that others hold into it.
QList<HotelModel> &hotelsDummyData()
{
    // The lambda runs during the first call only, and later calls skip straight to the return. C++
    // guards this first initialisation against concurrent calls, but not later writes to the list.
    static QList<HotelModel> list = [] {
        QList<HotelModel> out;
        // The temporary list returned by dummyData() stays alive for the whole loop, so the row
        // references are valid. Each row is reshaped first, because fromJson is given the address
        // as an object and the rooms as an array. Order is kept, so index 0 is the hotel with id
        // "1".
        for (const Json &row : HotelModel::dummyData())
            out << HotelModel::fromJson(booking::sampleHotelAsReply(row));
        return out;
    }();
    return list;
}

// Unlike the hotels, this list is returned as const, so callers can share it without seeing
// changes made by others.
const QList<HotelBookingAppLocationModel> &hotelBookingLocationDummyData()
{
    // Built once on the first call, like the hotel list, but the rows go to fromJson directly,
    // since location() already gives them their final shape.
    static const QList<HotelBookingAppLocationModel> list = [] {
        QList<HotelBookingAppLocationModel> out;
        for (const Json &row : HotelBookingAppLocationModel::dummyData())
            out << HotelBookingAppLocationModel::fromJson(row);
        return out;
    }();
    return list;
}
