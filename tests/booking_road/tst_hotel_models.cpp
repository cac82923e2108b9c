// The hotel records read the central service's objects strictly (texts stay texts, ids take any value's
// text, a missing member fails the whole record), every hotel carries the one shared amenities list, the
// cart keeps its rows in order with the first record of a room, and the amounts read back exactly.
#include "booking/dummy_data/hotel_dummy_data.h"
#include "booking/models/money_text.h"
#include "globals/globals.h"
#include "records/mycart_model.h"
#include "records/hotel_model.h"

#include <QTest>

#include <functional>

Q_DECLARE_METATYPE(Json)

namespace {

using Edit = std::function<void(Json &)>;

// A complete room the conversion accepts, from which each case spoils one member. The price is a
// Json and not a number so that a case can also pass a text, such as "100".
Json room(const char *id = "r1", Json price = 100)
{
    return Json{{"id", id},
                {"name", "Deluxe"},
                {"coverImage", "https://example.org/r.png"},
                {"pricePerNight", price},
                {"salePricePerNight", 80},
                {"images", Json::array({"https://example.org/r1.png"})},
                {"description", "Quiet"},
                {"capacity", 2},
                {"bedType", "Double"},
                {"roomSize", "25 m2"}};
}

// A complete hotel, with its prices as texts and those of its rooms as numbers. Its own amenities
// hold "Pool", which the shared list lacks, so a conversion that read them would be noticed. The
// second room costs 120.5 to show that fractions survive.
Json hotel()
{
    return Json{{"id", "h1"},
                {"name", "Grand Plaza"},
                {"coverImage", "https://example.org/h.png"},
                {"address", {{"address", "1 Main St"}, {"country", "Norway"}}},
                {"rating", "4.5"},
                {"reviews", "1000"},
                {"pricePerNight", "100"},
                {"salePricePerNight", "80"},
                {"checkInTime", "10:00 AM"},
                {"checkOutTime", "12:00 PM"},
                {"highlightTags", Json::array({"Free cancellation", "No advance payment"})},
                {"images", Json::array({"a.png", "b.png"})},
                {"cancellationPolicy", Json::array({"Non-refundable"})},
                {"otherPolicies", Json::array({"No smoking allowed."})},
                {"amenities", Json::array({{{"name", "Pool"}, {"icon", "x.png"}}})},
                {"rooms", Json::array({room("r1"), room("r2", 120.5)})},
                {"description", "Lorem ipsum"},
                {"isFavourite", true}};
}

// The room assigned to a booking, a record of its own and not a HotelRoomModel. Here the id is a
// text and has to be one.
Json bookingRoom()
{
    return Json{{"sip_hostname", "node7.example.org"},
                {"assigned", Json::array({"alice"})},
                {"id", "55"},
                {"room_num", "101"},
                {"exten_num", "2101"},
                {"hotel_room_id", "r1"},
                {"status", "ASSIGNED"}};
}

// A complete booking. The id is a number on purpose, as it is expected to be read as the text
// "9001", and the status 3 is the value the test compares with kCheckedIn.
Json bookingJson()
{
    return Json{{"id", 9001},
                {"image", "https://example.org/h.png"},
                {"name", "Grand Plaza"},
                {"address", {{"address", "1 Main St"}, {"country", "Norway"}}},
                {"rating", "4.5"},
                {"reviews", "1000"},
                {"cost", 240},
                {"checkInDateStr", "Thu, Mar 5"},
                {"checkOutDateStr", "Fri, Mar 6"},
                {"checkInTimeStr", "10:00 AM"},
                {"checkOutTimeStr", "12:00 PM"},
                {"checkInDateTime", "2026-03-05T10:00:00.000Z"},
                {"checkOutDateTime", "2026-03-06T12:00:00.000Z"},
                {"numberOfDayStay", 1},
                {"status", 3},
                {"locationType", "CITY"},
                {"room", bookingRoom()}};
}

// The edit runs later, in the test function, when the table's temporaries are gone, so the value
// is copied into it. The key is kept as a pointer and therefore has to be a string literal.
Edit set(const char *key, Json value)
{
    return [key, value](Json &j) { j[key] = value; };
}
// Takes the member out altogether. Missing and null are separate cases in the tables, even where
// both are expected to end the same way.
Edit drop(const char *key)
{
    return [key](Json &j) { j.erase(key); };
}

// The list is held through a pointer, hence the dereference; the names keep the list's order.
QStringList amenityNames(const AmenitiesList &list)
{
    QStringList out;
    for (const Amenities &a : *list)
        out << a.name;
    return out;
}

// The expected order counts as much as the names, because the lists are compared as a whole.
const QStringList kAmenities{"Ac", "Blanket", "Bottle", "Free Breakfast", "Free charger", "Elevator", "Geyser",
                             "Laundry", "Room Service", "Tv", "Wifi"};

// One cart step: a room record (its id and price) and the quantity passed.
struct CartStep {
    QString id;
    double price = 0;
    int quantity = 0;
};

// The sale price is set to half the price, so a total that summed the wrong one would come out at
// half the expected amount.
HotelRoomModel roomRecord(const QString &id, double price)
{
    HotelRoomModel r = HotelRoomModel::empty();
    r.id = id;
    r.name = QStringLiteral("Room ") + id;
    r.pricePerNight = price;
    r.salePricePerNight = price / 2;
    return r;
}

} // namespace

// Edit is an alias from the unnamed namespace and CartStep a type in it, so both have to be
// declared before these macros, which belong at global scope. The tables below use them as column
// types.
Q_DECLARE_METATYPE(Edit)
Q_DECLARE_METATYPE(QList<CartStep>)

class TestHotelModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row changes one member of the complete hotel and states whether the conversion has to
    // refuse it. For refused rows the columns after "refused" are fillers that are not compared.
    void hotelConversion_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<int>("rooms");

        QTest::newRow("complete") << Edit([](Json &) {}) << false << "h1" << true << 2;
        QTest::newRow("id a whole number") << set("id", 12) << false << "12" << true << 2;
        // The text of a real number keeps its fraction, so 12.0 gives "12.0" and not the "12" of
        // the whole number.
        QTest::newRow("id a real") << set("id", 12.0) << false << "12.0" << true << 2;
        // An id is taken from any value, and a missing one reads like null: both give the text
        // "null" instead of a refusal.
        QTest::newRow("id missing") << drop("id") << false << "null" << true << 2;
        QTest::newRow("id null") << set("id", nullptr) << false << "null" << true << 2;
        // One of the few members that may be absent. Missing and null both mean false, but a value
        // of another type, such as the text "true" below, is refused.
        QTest::newRow("no isFavourite") << drop("isFavourite") << false << "h1" << false << 2;
        QTest::newRow("isFavourite null") << set("isFavourite", nullptr) << false << "h1" << false << 2;
        QTest::newRow("isFavourite false") << set("isFavourite", false) << false << "h1" << false << 2;
        QTest::newRow("isFavourite as text") << set("isFavourite", "true") << true << "" << false << 0;
        // No conversion from number to text happens here: 4.5 is refused where "4.5" is accepted.
        // The same goes for the reviews and the hotel's prices.
        QTest::newRow("rating a number") << set("rating", 4.5) << true << "" << false << 0;
        QTest::newRow("reviews a number") << set("reviews", 1000) << true << "" << false << 0;
        QTest::newRow("pricePerNight a number") << set("pricePerNight", 100) << true << "" << false << 0;
        QTest::newRow("name null") << set("name", nullptr) << true << "" << false << 0;
        QTest::newRow("no rooms") << drop("rooms") << true << "" << false << 0;
        QTest::newRow("rooms null") << set("rooms", nullptr) << true << "" << false << 0;
        // The member has to be there, but it may be an empty list.
        QTest::newRow("rooms empty") << set("rooms", Json::array()) << false << "h1" << true << 0;
        QTest::newRow("rooms an object") << set("rooms", room()) << true << "" << false << 0;
        // One room that cannot be read fails the whole hotel; it is not skipped.
        QTest::newRow("a room not an object") << set("rooms", Json::array({"r1"})) << true << "" << false << 0;
        QTest::newRow("a room priced as text") << set("rooms", Json::array({room("r1", "100")})) << true << "" << false << 0;
        QTest::newRow("no salePricePerNight") << drop("salePricePerNight") << true << "" << false << 0;
        QTest::newRow("salePricePerNight a number") << set("salePricePerNight", 80) << true << "" << false << 0;
        QTest::newRow("address a text") << set("address", "1 Main St, Oslo, Norway") << true << "" << false << 0;
        QTest::newRow("address without country") << set("address", Json{{"address", "1 Main St"}}) << true << "" << false << 0;
        // Lists of texts are checked entry by entry, so the 3 behind a valid "Free" is enough for
        // a refusal.
        QTest::newRow("a tag not a text") << set("highlightTags", Json::array({"Free", 3})) << true << "" << false << 0;
        QTest::newRow("images missing") << drop("images") << true << "" << false << 0;
        QTest::newRow("otherPolicies a text") << set("otherPolicies", "none") << true << "" << false << 0;
        QTest::newRow("no description") << drop("description") << true << "" << false << 0;
        // The hotel's own amenities are not looked at, so neither their absence nor a 7 in their
        // place matters.
        QTest::newRow("no amenities of its own") << drop("amenities") << false << "h1" << true << 2;
        QTest::newRow("amenities malformed") << set("amenities", 7) << false << "h1" << true << 2;
    }
    void hotelConversion()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, refused);
        // A fresh copy for every row, so an edit cannot leak into the next one.
        Json input = hotel();
        edit(input);
        // Both directions are checked: a record that was taken although a refusal was expected
        // fails inside the try, and an unexpected refusal fails in the handler. Only
        // json::TypeError counts as a refusal; another exception is not caught here.
        try {
            const HotelModel h = HotelModel::fromJson(input);
            QVERIFY2(!refused, "the hotel was taken");
            QTEST(h.id, "id");
            QTEST(h.isFavourite, "favourite");
            QTEST(int(h.rooms.size()), "rooms");
            // Compared for every accepted row, also for those whose own amenities are missing or
            // malformed.
            QCOMPARE(amenityNames(h.amenities), kAmenities);
        } catch (const json::TypeError &) {
            QVERIFY2(refused, "the hotel was refused");
        }
    }

    void hotelFields()
    {
        // The values differ from member to member where the types match, so two members read in
        // each other's place would be noticed.
        const HotelModel h = HotelModel::fromJson(hotel());
        QCOMPARE(h.name, QStringLiteral("Grand Plaza"));
        QCOMPARE(h.coverImage, QStringLiteral("https://example.org/h.png"));
        QCOMPARE(h.address.address, QStringLiteral("1 Main St"));
        QCOMPARE(h.address.country, QStringLiteral("Norway"));
        QCOMPARE(h.rating, QStringLiteral("4.5"));
        QCOMPARE(h.reviews, QStringLiteral("1000"));
        QCOMPARE(h.pricePerNight, QStringLiteral("100"));
        QCOMPARE(h.checkInTime, QStringLiteral("10:00 AM"));
        QCOMPARE(h.checkOutTime, QStringLiteral("12:00 PM"));
        QCOMPARE(h.highlightTags, QStringList({"Free cancellation", "No advance payment"}));
        QCOMPARE(h.images, QStringList({"a.png", "b.png"}));
        QCOMPARE(h.cancellationPolicy, QStringList({"Non-refundable"}));
        QCOMPARE(h.otherPolicies, QStringList({"No smoking allowed."}));
        QCOMPARE(h.description, QStringLiteral("Lorem ipsum"));
        QCOMPARE(h.rooms.at(0).id, QStringLiteral("r1"));
        QCOMPARE(h.rooms.at(1).id, QStringLiteral("r2"));
        // The fraction can be compared exactly because 120.5 has an exact binary form.
        QCOMPARE(h.rooms.at(1).pricePerNight, 120.5);
    }

    // The one list, in its order, for converted and empty hotels alike.
    void amenitiesAreShared()
    {
        // Taken once as the reference; the checks below compare addresses and not contents, so an
        // equal copy would fail.
        const AmenitiesList first = amenitiesDummyData();
        QCOMPARE(amenityNames(first), kAmenities);
        QCOMPARE(amenitiesDummyData().get(), first.get());
        QCOMPARE(HotelModel::fromJson(hotel()).amenities.get(), first.get());
        QCOMPARE(HotelModel::empty().amenities.get(), first.get());
        // Holds for the global selection too, which nothing in this program replaces and which
        // still has its start value.
        QCOMPARE(Globals::selected_booking_hotel.amenities.get(), first.get());
    }

    // The same scheme as for hotels. Room prices have to be numbers, whole or real, which is the
    // opposite of the hotel's own prices.
    void roomConversion_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("id");
        QTest::addColumn<double>("price");

        QTest::newRow("whole price") << Edit([](Json &) {}) << false << "r1" << 100.0;
        QTest::newRow("real price") << set("pricePerNight", 99.5) << false << "r1" << 99.5;
        QTest::newRow("price as text") << set("pricePerNight", "100") << true << "" << 0.0;
        QTest::newRow("price null") << set("pricePerNight", nullptr) << true << "" << 0.0;
        QTest::newRow("sale price as text") << set("salePricePerNight", "80") << true << "" << 0.0;
        // As with hotels, a number is accepted as an id and read as its text, 7 giving "7".
        QTest::newRow("id a number") << set("id", 7) << false << "7" << 100.0;
        QTest::newRow("no capacity") << drop("capacity") << true << "" << 0.0;
        // A price may be a whole number or a real, but the capacity has to be whole, and 2.0 is
        // refused although its value is.
        QTest::newRow("capacity a real") << set("capacity", 2.0) << true << "" << 0.0;
        QTest::newRow("no images") << drop("images") << true << "" << 0.0;
        QTest::newRow("no bedType") << drop("bedType") << true << "" << 0.0;
        QTest::newRow("roomSize a number") << set("roomSize", 25) << true << "" << 0.0;
        QTest::newRow("no description") << drop("description") << true << "" << 0.0;
    }
    void roomConversion()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, refused);
        Json input = room();
        edit(input);
        try {
            const HotelRoomModel r = HotelRoomModel::fromJson(input);
            QVERIFY2(!refused, "the room was taken");
            QTEST(r.id, "id");
            QTEST(r.pricePerNight, "price");
            // Sent as the whole number 80 and read as a double. No accepted row changes the sale
            // price or the name, so both are compared with constants.
            QCOMPARE(r.salePricePerNight, 80.0);
            QCOMPARE(r.name, QStringLiteral("Deluxe"));
        } catch (const json::TypeError &) {
            QVERIFY2(refused, "the room was refused");
        }
    }

    // Bookings are less uniform than hotels: the cost may be a number or a text holding one, and
    // the two moments may come in several date forms. The remaining members are as strict as
    // elsewhere.
    void bookingConversion_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("id");

        QTest::newRow("complete") << Edit([](Json &) {}) << false << "9001";
        QTest::newRow("cost a real") << set("cost", 12.5) << false << "9001";
        // A text is fine as long as it reads as a number; "twelve" further down is refused.
        QTest::newRow("cost a text") << set("cost", "12.50") << false << "9001";
        QTest::newRow("cost missing") << drop("cost") << true << "";
        QTest::newRow("cost null") << set("cost", nullptr) << true << "";
        QTest::newRow("cost not a number") << set("cost", "twelve") << true << "";
        // A date alone, a time with an offset and a blank in place of the "T" are accepted next to
        // the full form of the complete record.
        QTest::newRow("check-in a date") << set("checkInDateTime", "2026-03-05") << false << "9001";
        QTest::newRow("check-in with an offset") << set("checkInDateTime", "2026-03-05T10:00:00+02:00") << false << "9001";
        QTest::newRow("check-in with a space") << set("checkInDateTime", "2026-03-05 10:00:00") << false << "9001";
        QTest::newRow("check-in no date") << set("checkInDateTime", "soon") << true << "";
        // It has the shape of a date, but neither month 13 nor day 45 exists, so it must not roll
        // over into a later date.
        QTest::newRow("check-out no date") << set("checkOutDateTime", "2026-13-45") << true << "";
        // A count of seconds is refused: the moment has to be a text.
        QTest::newRow("check-in a number") << set("checkInDateTime", 1772704800) << true << "";
        QTest::newRow("status a text") << set("status", "3") << true << "";
        QTest::newRow("days a real") << set("numberOfDayStay", 1.5) << true << "";
        QTest::newRow("no reviews") << drop("reviews") << true << "";
        QTest::newRow("no locationType") << drop("locationType") << true << "";
        QTest::newRow("no checkInTimeStr") << drop("checkInTimeStr") << true << "";
        QTest::newRow("no room") << drop("room") << true << "";
        QTest::newRow("id a text") << set("id", "B-7") << false << "B-7";
        QTest::newRow("id missing") << drop("id") << false << "null";
        // The edits work on top-level members, so a change inside the room needs a changed copy of
        // the whole room. set() copies it again when the row is made.
        Json numericRoomId = bookingRoom();
        numericRoomId["id"] = 55;
        // The booking's own id may be any value, but the one in its room has to be a text: 55 is
        // refused where "55" is accepted.
        QTest::newRow("room id a number") << set("room", numericRoomId) << true << "";
        Json roomStatus = bookingRoom();
        roomStatus["status"] = 1;
        QTest::newRow("room status a number") << set("room", roomStatus) << true << "";
        Json noAssigned = bookingRoom();
        noAssigned.erase("assigned");
        QTest::newRow("room without assigned") << set("room", noAssigned) << true << "";
        Json noHost = bookingRoom();
        noHost["sip_hostname"] = nullptr;
        QTest::newRow("room host null") << set("room", noHost) << true << "";
    }
    void bookingConversion()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, refused);
        Json input = bookingJson();
        edit(input);
        try {
            const HotelBookingModel b = HotelBookingModel::fromJson(input);
            QVERIFY2(!refused, "the booking was taken");
            // Cost and moments are not compared; for their rows the point is that the record is
            // accepted. The other members below are the same in all accepted rows.
            QTEST(b.id, "id");
            QCOMPARE(b.status, HotelBookingModel::kCheckedIn);
            QCOMPARE(b.numberOfDayStay, 1);
            QCOMPARE(b.checkInDateStr, QStringLiteral("Thu, Mar 5"));
            QCOMPARE(b.address.country, QStringLiteral("Norway"));
            QCOMPARE(b.room.sip_hostname, QStringLiteral("node7.example.org"));
        } catch (const json::TypeError &) {
            QVERIFY2(refused, "the booking was refused");
        }
    }

    // Built on the first sample destination instead of a record written here, so these rows also
    // show that the sample itself can be converted.
    void locationConversion_data()
    {
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("refused");
        QTest::newRow("complete") << Edit([](Json &) {}) << false;
        QTest::newRow("no image") << drop("image") << true;
        QTest::newRow("rating a number") << set("rating", 4.8) << true;
        QTest::newRow("numberOfHotels a number") << set("numberOfHotels", 200) << true;
        // Ids follow the looser rule here too, unlike the rating and the number of hotels, which
        // have to be texts.
        QTest::newRow("id a number") << set("id", 1) << false;
    }
    void locationConversion()
    {
        QFETCH(Edit, edit);
        QFETCH(bool, refused);
        Json input = HotelBookingAppLocationModel::dummyData().first();
        edit(input);
        try {
            // The conversion runs inside the comparison, and a refusal leaves the try block before
            // a name can be compared.
            QCOMPARE(HotelBookingAppLocationModel::fromJson(input).name, QStringLiteral("Mexico City"));
            QVERIFY2(!refused, "the destination was taken");
        } catch (const json::TypeError &) {
            QVERIFY2(refused, "the destination was refused");
        }
    }

    // Empty records are not all zeros: a booking starts with a stay of one day, and a hotel
    // already carries the eleven shared amenities.
    void emptyRecords()
    {
        const HotelModel h = HotelModel::empty();
        QVERIFY(h.id.isEmpty() && h.name.isEmpty() && h.pricePerNight.isEmpty() && h.description.isEmpty());
        QVERIFY(h.address.address.isEmpty() && h.address.country.isEmpty());
        QVERIFY(h.rooms.isEmpty() && h.images.isEmpty() && h.highlightTags.isEmpty());
        QCOMPARE(h.amenities->size(), 11);
        QCOMPARE(h.isFavourite, false);
        const HotelRoomModel r = HotelRoomModel::empty();
        QVERIFY(r.id.isEmpty());
        QCOMPARE(r.pricePerNight, 0.0);
        QCOMPARE(r.salePricePerNight, 0.0);
        const HotelBookingModel b = HotelBookingModel::empty();
        QVERIFY(b.id.isEmpty() && b.checkInDateStr.isEmpty());
        QCOMPARE(b.numberOfDayStay, 1);
        QCOMPARE(b.status, 0);
        QVERIFY(b.room.sip_hostname.isEmpty());
    }

    // Each row lists the steps and the cart expected after the last one. A quantity above 0
    // replaces the row's quantity, 0 or -1 takes the row out, and the total is the sum of price
    // times quantity.
    void cart_data()
    {
        QTest::addColumn<QList<CartStep>>("steps");
        QTest::addColumn<QStringList>("ids");
        QTest::addColumn<QList<int>>("quantities");
        QTest::addColumn<QList<double>>("prices");
        QTest::addColumn<QString>("total");

        QTest::newRow("empty cart") << QList<CartStep>{} << QStringList{} << QList<int>{} << QList<double>{} << "$0.0";
        // A goes from 2 to 3 and keeps its place in front of B: 3 * 100 + 40 = 340.
        QTest::newRow("a row changes in place")
            << QList<CartStep>{{"A", 100, 2}, {"B", 40, 1}, {"A", 100, 3}} << QStringList{"A", "B"}
            << QList<int>{3, 1} << QList<double>{100, 40} << "$340.0";
        // The second record of A costs 50, but only its quantity is taken over: 5 * 100 = 500.
        // With the new price it would be 250.
        QTest::newRow("same id keeps the first record")
            << QList<CartStep>{{"A", 100, 1}, {"A", 50, 5}} << QStringList{"A"} << QList<int>{5}
            << QList<double>{100} << "$500.0";
        // C has no row, so a quantity of 0 must neither add one nor disturb A.
        QTest::newRow("0 without a row changes nothing")
            << QList<CartStep>{{"A", 100, 1}, {"C", 30, 0}} << QStringList{"A"} << QList<int>{1}
            << QList<double>{100} << "$100.0";
        QTest::newRow("-1 removes") << QList<CartStep>{{"A", 100, 1}, {"B", 40, 1}, {"A", 100, -1}}
                                    << QStringList{"B"} << QList<int>{1} << QList<double>{40} << "$40.0";
        // Taking A out also forgets its record, so the later one counts with its price of 70 and
        // stands behind B: 40 + 70 = 110.
        QTest::newRow("re-added goes to the end")
            << QList<CartStep>{{"A", 100, 1}, {"B", 40, 1}, {"A", 100, 0}, {"A", 70, 1}} << QStringList{"B", "A"}
            << QList<int>{1, 1} << QList<double>{40, 70} << "$110.0";
        // The sum of these two doubles is not exactly 0.3, and the text has to show it in full
        // instead of rounding to cents.
        QTest::newRow("0.1 + 0.2 reads back exactly")
            << QList<CartStep>{{"A", 0.1, 1}, {"B", 0.2, 1}} << QStringList{"A", "B"} << QList<int>{1, 1}
            << QList<double>{0.1, 0.2} << "$0.30000000000000004";
        // The total 99.5 keeps one decimal; no second one is added to make it look like money.
        QTest::newRow("a half") << QList<CartStep>{{"A", 49.75, 2}} << QStringList{"A"} << QList<int>{2}
                                << QList<double>{49.75} << "$99.5";
        // A price of 0 does not take the row out; only the quantity can.
        QTest::newRow("a free room") << QList<CartStep>{{"A", 0, 3}} << QStringList{"A"} << QList<int>{3}
                                     << QList<double>{0} << "$0.0";
    }
    void cart()
    {
        QFETCH(QList<CartStep>, steps);
        // A cart of its own and not the global one, so stayOnFirstRead still finds
        // Globals::my_cart empty.
        MyCartModel cart;
        for (const CartStep &s : steps)
            cart.updateItem(roomRecord(s.id, s.price), s.quantity);
        QStringList ids;
        QList<int> quantities;
        QList<double> prices;
        for (const auto &[id, row] : cart.items) {
            ids << id;
            quantities << row.quantity;
            prices << row.room.pricePerNight;
            // The key a row is stored under has to stay the id of the room in it, as the checkout
            // removes rows by that id.
            QCOMPARE(row.room.id, id);
        }
        QTEST(ids, "ids");
        QTEST(quantities, "quantities");
        QTEST(prices, "prices");
        // Compared as the text the user sees, which covers the sum and its formatting in one
        // check.
        QTEST(booking::moneyText(cart.total()), "total");
    }

    // Both texts share the number's form and differ in what stands before it.
    void texts_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("money");
        QTest::addColumn<QString>("usd");
        QTest::newRow("zero") << 0.0 << "$0.0" << "USD 0.0";
        QTest::newRow("whole") << 240.0 << "$240.0" << "USD 240.0";
        QTest::newRow("a half") << 99.5 << "$99.5" << "USD 99.5";
        // The digits are the fewest that read back as the same double, which here takes seventeen
        // decimals.
        QTest::newRow("shortest form") << 0.1 + 0.2 << "$0.30000000000000004" << "USD 0.30000000000000004";
        // Large amounts keep all their digits: neither grouping nor an exponent appears.
        QTest::newRow("large whole") << 1234567.0 << "$1234567.0" << "USD 1234567.0";
    }
    void texts()
    {
        QFETCH(double, amount);
        QTEST(booking::moneyText(amount), "money");
        QTEST(booking::usdText(amount), "usd");
    }

    void dates()
    {
        // The shown day has no leading zero, so March 5 ends in "5". The sent form further down
        // does pad it and puts the year first.
        QCOMPARE(booking::shownDate(QDate(2026, 3, 5)), QStringLiteral("Thu, Mar 5"));
        QCOMPARE(booking::shownDate(QDate(2026, 12, 17)), QStringLiteral("Thu, Dec 17"));
        QCOMPARE(booking::sentDate(QDate(2026, 3, 5)), QStringLiteral("2026-03-05"));
    }

    // The stay starts today and ends on the day 24 hours on, both taken from the first read and kept.
    void stayOnFirstRead()
    {
        // The clock is read before and after, so a midnight passing between the two cannot fail
        // the case: the date has to match one of the readings.
        const QDateTime before = QDateTime::currentDateTime();
        // This must be the first read of the dates in the program, so no other case here may read
        // or set them earlier.
        const QDate in = Globals::selected_booking_checkin_date();
        const QDate out = Globals::selected_booking_checkout_date();
        const QDateTime after = QDateTime::currentDateTime();
        QVERIFY(in == before.date() || in == after.date());
        // Seconds are added and not a calendar day, as the two can differ when the clocks change:
        // on a day of 25 hours, 24 hours after 00:10 is 23:10 of the same date.
        QVERIFY(out == before.addSecs(86400).date() || out == after.addSecs(86400).date());
        QCOMPARE(Globals::selected_booking_checkin_date(), in);
        Globals::set_selected_booking_checkin_date(QDate(2026, 3, 5));
        QCOMPARE(Globals::selected_booking_checkin_date(), QDate(2026, 3, 5));
        // Setting the arrival leaves the departure alone, so the stay is not moved along, even if
        // the departure ends up before or long after it.
        QCOMPARE(Globals::selected_booking_checkout_date(), out);
        // The start values of the globals, which holds only while the cases of this program work
        // on carts and hotels of their own.
        QVERIFY(Globals::my_cart.items.isEmpty());
        QVERIFY(Globals::selected_booking_hotel.id.isEmpty());
        QVERIFY(Globals::selected_booking_hotel_room.id.isEmpty());
    }

    // One row for each sample hotel. The number is counted from 1 and is also the id expected in
    // the record.
    void sampleHotels_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("rating");
        QTest::addColumn<QString>("reviews");
        QTest::addColumn<QString>("price");
        QTest::addColumn<bool>("favourite");
        QTest::addColumn<QString>("checkIn");
        QTest::addColumn<QString>("checkOut");
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("cancellation");
        QTest::addColumn<QString>("other");
        // Texts shared by several hotels are named once, which keeps the rows below comparable at
        // a glance.
        const QStringList cancelPets{"Free cancellation", "Pets allowed"};
        const QStringList breakfast{"Free breakfast", "Airport shuttle"};
        const QStringList parking{"Free cancellation", "On-site parking"};
        const QString h24 = "Free cancellation up to 24 hours before check-in";
        const QString h48 = "Free cancellation up to 48 hours before check-in";
        const QString noPets = "No pets allowed. Smoking not permitted.";
        const QString noSmoking = "No smoking allowed.";
        QTest::newRow("1") << 1 << "123 Main St, City, Country" << "4.5" << "1000" << "100" << true << "10:00 AM" << "12:00 PM" << QStringList{"Free cancellation", "No advance payment"} << h24 << noPets;
        QTest::newRow("2") << 2 << "456 Elm St, City, Country" << "4.2" << "800" << "120" << false << "10:00 AM" << "12:00 PM" << cancelPets << "Non-refundable" << "Children under 12 stay for free.";
        QTest::newRow("3") << 3 << "789 Oak St, City, Country" << "4.8" << "1200" << "150" << true << "11:00 AM" << "1:00 PM" << breakfast << h48 << noSmoking;
        QTest::newRow("4") << 4 << "10 Pine St, City, Country" << "4.6" << "950" << "110" << false << "11:00 AM" << "1:00 PM" << parking << h48 << noPets;
        QTest::newRow("5") << 5 << "789 Maple St, City, Country" << "4.9" << "1500" << "200" << true << "12:00 PM" << "2:00 PM" << breakfast << h48 << noSmoking;
        QTest::newRow("6") << 6 << "567 Oak St, City, Country" << "4.7" << "1100" << "180" << false << "11:00 AM" << "1:00 PM" << parking << h48 << noPets;
        QTest::newRow("7") << 7 << "789 Elm St, City, Country" << "4.3" << "750" << "90" << false << "10:00 AM" << "12:00 PM" << cancelPets << h24 << noSmoking;
        QTest::newRow("8") << 8 << "101 Pine St, City, Country" << "4.4" << "900" << "110" << true << "11:00 AM" << "1:00 PM" << parking << h48 << noPets;
        QTest::newRow("9") << 9 << "888 Maple St, City, Country" << "4.6" << "950" << "130" << false << "12:00 PM" << "2:00 PM" << breakfast << h48 << noSmoking;
        QTest::newRow("10") << 10 << "789 Oak St, City, Country" << "4.7" << "1100" << "160" << true << "11:00 AM" << "1:00 PM" << parking << h48 << noPets;
    }
    void sampleHotels()
    {
        QFETCH(int, row);
        QCOMPARE(hotelsDummyData().size(), 10);
        // A reference into the kept list, not a copy. The rows count from 1 and the list from 0.
        const HotelModel &h = hotelsDummyData().at(row - 1);
        QCOMPARE(h.id, QString::number(row));
        QTEST(h.address.address, "address");
        QCOMPARE(h.address.country, QStringLiteral("Country"));
        QTEST(h.rating, "rating");
        QTEST(h.reviews, "reviews");
        QTEST(h.pricePerNight, "price");
        QTEST(h.isFavourite, "favourite");
        QTEST(h.checkInTime, "checkIn");
        QTEST(h.checkOutTime, "checkOut");
        QTEST(h.highlightTags, "tags");
        // The size is checked before first() is called, since first() needs a list that is not
        // empty.
        QCOMPARE(h.cancellationPolicy.size(), 1);
        QTEST(h.cancellationPolicy.first(), "cancellation");
        QCOMPARE(h.otherPolicies.size(), 1);
        QTEST(h.otherPolicies.first(), "other");
        QCOMPARE(h.images.size(), 4);
        QVERIFY(h.name.split(' ').size() >= 2 && h.name.split(' ').size() <= 3);
        // The bounds include the shortest and the longest description, and the hotel's name is
        // printed when one falls outside.
        QVERIFY2(h.description.size() >= 281 && h.description.size() <= 384, qPrintable(h.name));
        QCOMPARE(h.amenities.get(), amenitiesDummyData().get());
        // The raw rows checked below have no rooms and a plain text as address, both of which
        // HotelModel::fromJson refuses. The finished list therefore has to add to and reshape the
        // rows before it has complete hotels.
        QVERIFY(!h.rooms.isEmpty());

        // The row as given: texts stay texts, the sale price below the price, "Wi-Fi" among three names.
        const Json raw = HotelModel::dummyData().at(row - 1);
        QVERIFY(raw.at("id").is_string() && raw.at("rating").is_string() && raw.at("pricePerNight").is_string());
        QVERIFY(raw.at("address").is_string());
        QVERIFY(!raw.contains("rooms"));
        // Compared as numbers, because as texts "80" would not be below "100".
        QVERIFY(json::asText(raw, "salePricePerNight").toInt() < json::asText(raw, "pricePerNight").toInt());
        // These three names stay in the raw row; the hotel itself carries the shared list.
        QCOMPARE(int(raw.at("amenities").size()), 3);
        QCOMPARE(json::toText(raw.at("amenities").at(0)), QStringLiteral("Wi-Fi"));
    }

    void sampleHotelsAreKept()
    {
        // Not const: callers can change the kept hotels in place, and the favourite mark below
        // relies on it.
        QList<HotelModel> &first = hotelsDummyData();
        // The same address on a second call shows that one list is kept and handed out.
        QCOMPARE(&hotelsDummyData(), &first);
        QCOMPARE(first.first().coverImage, first.first().images.first());
        // Room ids are unique across the samples: the cart keys its rows by them.
        QSet<QString> roomIds;
        for (const HotelModel &h : first)
            for (const HotelRoomModel &r : h.rooms)
                roomIds.insert(r.id);
        // A set keeps a repeated id once, so two rooms sharing one would leave fewer than 20. In
        // the cart they would share a row, and the second would count at the first one's price.
        QCOMPARE(roomIds.size(), 20);
        // A favourite mark lasts: the list is not made again.
        const bool was = first[1].isFavourite;
        first[1].isFavourite = true;
        QCOMPARE(hotelsDummyData().at(1).isFavourite, true);
        // The list lasts as long as the program, so the mark is put back for any case that reads
        // the second hotel afterwards.
        first[1].isFavourite = was;
        // The rows themselves are new on every call.
        QList<Json> rows = HotelModel::dummyData();
        // Changes only the copy held here; the fresh call in the next line has to return the
        // original name.
        rows[0]["name"] = "changed";
        QCOMPARE(json::asText(HotelModel::dummyData().at(0), "name"), QStringLiteral("Grand Plaza Hotel"));
    }

    // Checks the finished destinations first and then the raw rows they come from, position by
    // position.
    void destinations()
    {
        const QStringList names{"Mexico City", "Sydney", "Rome",  "Madrid", "Paris",      "Corfu", "Jungfraujoch",
                                "North Island", "Bangkok", "Cairo", "Tokyo",  "Port louis", "Oslo"};
        const QList<HotelBookingAppLocationModel> &list = hotelBookingLocationDummyData();
        QStringList got;
        for (const auto &d : list)
            got << d.name;
        // The order is part of the check, as the names are compared as whole lists.
        QCOMPARE(got, names);
        // Like the hotels, the destinations are made once and handed out by reference.
        QCOMPARE(&hotelBookingLocationDummyData(), &list);

        // Rows of id "1" have 200 hotels and 500 reviews, rows of id "2" 150 and 450.
        const QList<Json> rows = HotelBookingAppLocationModel::dummyData();
        QCOMPARE(rows.size(), 13);
        // The ids are not unique, only "1" and "2" occur, so they cannot serve to look up a
        // destination. Positions 5 and 6 both have "2", which is why the pattern is written out
        // and not computed.
        const QStringList ids{"1", "2", "1", "2", "1", "2", "2", "1", "2", "1", "2", "1", "2"};
        for (int i = 0; i < rows.size(); ++i) {
            const Json &r = rows.at(i);
            QCOMPARE(json::asText(r, "id"), ids.at(i));
            const bool first = ids.at(i) == QLatin1String("1");
            QCOMPARE(json::asText(r, "numberOfHotels"), first ? QStringLiteral("200") : QStringLiteral("150"));
            QCOMPARE(json::asText(r, "reviews"), first ? QStringLiteral("500") : QStringLiteral("450"));
            QCOMPARE(json::asText(r, "rating"), QStringLiteral("4.8"));
            QCOMPARE(json::asText(r, "distance"), QStringLiteral("10km"));
            QCOMPARE(json::asText(r, "timeToReach"), QStringLiteral("15 min drive"));
            QVERIFY(json::asText(r, "image").startsWith(QLatin1String("https://")));
        }
        // Index 11 is "Port louis" in the list of names above.
        QCOMPARE(json::asText(rows.at(11), "country"), QStringLiteral("Mauritius"));
    }
};

// The records need no windows, so a core application is enough and the program runs without a
// display.
QTEST_GUILESS_MAIN(TestHotelModels)
#include "tst_hotel_models.moc"
