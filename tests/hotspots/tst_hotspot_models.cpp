// The hotspot models read the central service's replies strictly (a real must be written as one), skip a
// hotspot without a location and refuse the whole reply for anything else; the distance between known
// cities in every hemisphere; positions normalised into range.
#include "models/hotspot/hotspot_model.h"
#include "widgets/mySipAccount/hot_spot_page_state.h"

#include <QTest>

#include <cmath>

// Replies are built from a valid default by the helpers below, and most cases spoil one part of
// it, so a refusal can be traced to that part. The parsed models are checked for counts and field
// values, then the two position functions are checked with plain numbers. Json travels through the
// test tables as a column type, which needs this declaration, placed outside any namespace, before
// the first addColumn and QFETCH that name it.
Q_DECLARE_METATYPE(Json)

namespace {

// The default coordinates are reals in longitude, latitude order. A case passes its own array to
// spoil them while the rest of the location stays valid.
Json location(Json coordinates = Json::array({-118.25, 34.05}))
{
    return Json{{"address", "1 Main St"}, {"latitude", 34.05}, {"longitude", -118.25}, {"coordinates", coordinates}, {"type", "Point"}};
}

// Passing nullptr gives an item whose location is present but null, which differs from erasing the
// key.
Json item(Json loc = location())
{
    Json i = Json::object();
    i["id"] = "c-1";
    i["username"] = "dave";
    i["name"] = "Front door";
    i["title"] = "Promo";
    // The distance is a whole number on purpose: unlike a latitude or a coordinate, it is accepted
    // and reads as 250.0.
    i["radius"] = Json{{"distance", 250}, {"metric", "feet"}};
    i["userImageUrl"] = "https://example.org/a.png";
    i["location"] = loc;
    return i;
}

// The hotspots value goes in unchecked, so a case can pass something that is not a list. The whole
// zeros in myLocation are accepted, unlike whole numbers in a hotspot's coordinates.
Json reply(Json hotspots)
{
    return Json{{"md5", "abc"}, {"myLocation", {{"type", "Point"}, {"coordinates", {0, 0}}}}, {"hotspots", hotspots}};
}

} // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data. Column names must
// match the QFETCH variables, and row values follow the column order.
class TestHotspotModels : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsAReply_data()
    {
        QTest::addColumn<Json>("input");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("md5");
        QTest::addColumn<int>("items");

        QTest::newRow("one hotspot") << reply(Json::array({item()})) << false << "abc" << 1;
        QTest::newRow("no hotspots key") << Json{{"md5", "m"}, {"myLocation", {{"type", "Point"}, {"coordinates", {0, 0}}}}} << false << "m" << 0;
        QTest::newRow("empty list") << reply(Json::array()) << false << "abc" << 0;
        Json noMd5 = reply(Json::array());
        noMd5.erase("md5");
        // A missing md5 is read as the four-letter text "null", not as an empty string, so code
        // comparing md5 values meets that text.
        QTest::newRow("no md5 reads null") << noMd5 << false << "null" << 0;
        // The null location comes first, so the count of 1 also shows that reading goes on to the
        // next item after a skip.
        QTest::newRow("null location skipped") << reply(Json::array({item(nullptr), item()})) << false << "abc" << 1;
        Json missingLocation = item();
        missingLocation.erase("location");
        QTest::newRow("missing location skipped") << reply(Json::array({missingLocation})) << false << "abc" << 0;
        Json noMyLocation = reply(Json::array());
        noMyLocation.erase("myLocation");
        QTest::newRow("no myLocation") << noMyLocation << true << "" << 0;
        // Together with the whole zeros used elsewhere, this shows that myLocation takes either
        // kind of number.
        QTest::newRow("myLocation with reals") << Json{{"myLocation", {{"type", "Point"}, {"coordinates", {1.5, 2.5}}}}} << false << "null" << 0;
        QTest::newRow("whole coordinates refused") << reply(Json::array({item(location(Json::array({-118, 34})))})) << true << "" << 0;
        QTest::newRow("one coordinate refused") << reply(Json::array({item(location(Json::array({-118.25})))})) << true << "" << 0;
        Json intLatitude = location();
        intLatitude["latitude"] = 34;
        QTest::newRow("whole latitude refused") << reply(Json::array({item(intLatitude)})) << true << "" << 0;
        // A missing radius refuses the reply, while an empty radius object is accepted with
        // distance 0, as itemFields checks.
        Json noRadius = item();
        noRadius.erase("radius");
        QTest::newRow("no radius") << reply(Json::array({noRadius})) << true << "" << 0;
        Json numericId = item();
        numericId["id"] = 7;
        QTest::newRow("id not text") << reply(Json::array({numericId})) << true << "" << 0;
        Json badMetric = item();
        badMetric["radius"] = Json{{"distance", 1}, {"metric", 3}};
        QTest::newRow("metric not text") << reply(Json::array({badMetric})) << true << "" << 0;
        QTest::newRow("hotspots not a list") << reply(Json{{"a", 1}}) << true << "" << 0;
        QTest::newRow("not a map") << Json::array({1}) << true << "" << 0;
    }
    void readsAReply()
    {
        QFETCH(Json, input);
        QFETCH(bool, refused);
        QFETCH(QString, md5);
        QFETCH(int, items);
        // json::TypeError is the one exception counted as a refusal; another type is not caught
        // here. In rows marked refused, the md5 and items values are fillers that are never
        // compared.
        try {
            const HotSpotModel model = HotSpotModel::fromJson(input);
            QVERIFY2(!refused, "the reply was taken");
            QCOMPARE(model.md5, md5);
            QCOMPARE(model.hotspotItems.size(), items);
        } catch (const json::TypeError &) {
            QVERIFY2(refused, "the reply was refused");
        }
    }

    void itemFields()
    {
        const HotSpotModel model = HotSpotModel::fromJson(reply(Json::array({item()})));
        const HotSpotItemModel &h = model.hotspotItems.first();
        QCOMPARE(h.id, QStringLiteral("c-1"));
        QCOMPARE(h.username, QStringLiteral("dave"));
        QCOMPARE(h.name, QStringLiteral("Front door"));
        QCOMPARE(h.title, QStringLiteral("Promo"));
        QCOMPARE(h.radius.distance, 250.0);
        QCOMPARE(h.location.address, QStringLiteral("1 Main St"));
        QCOMPARE(h.location.coordinates[0], -118.25); // longitude first
        QCOMPARE(h.location.coordinates[1], 34.05);

        Json noName = item();
        noName["name"] = nullptr;
        noName["radius"] = Json::object();
        const HotSpotItemModel bare = HotSpotItemModel::fromJson(noName);
        // QString equality treats null and empty alike, so this does not tell which of the two a
        // null name gives.
        QCOMPARE(bare.name, QString());
        QCOMPARE(bare.radius.distance, 0.0);
    }

    // Known great-circle distances, within 0.5 %: north and south, east and west of both zero lines.
    void distance_data()
    {
        QTest::addColumn<double>("lat1");
        QTest::addColumn<double>("lng1");
        QTest::addColumn<double>("lat2");
        QTest::addColumn<double>("lng2");
        QTest::addColumn<double>("km");
        QTest::newRow("London-Paris") << 51.5074 << -0.1278 << 48.8566 << 2.3522 << 344.0;
        QTest::newRow("New York-Los Angeles") << 40.7128 << -74.0060 << 34.0522 << -118.2437 << 3936.0;
        QTest::newRow("Sydney-Melbourne") << -33.8688 << 151.2093 << -37.8136 << 144.9631 << 714.0;
        QTest::newRow("Buenos Aires-Santiago") << -34.6037 << -58.3816 << -33.4489 << -70.6693 << 1140.0;
        QTest::newRow("Cape Town-Johannesburg") << -33.9249 << 18.4241 << -26.2041 << 28.0473 << 1262.0;
        QTest::newRow("same place") << -12.0 << -77.0 << -12.0 << -77.0 << 0.0;
    }
    void distance()
    {
        QFETCH(double, lat1);
        QFETCH(double, lng1);
        QFETCH(double, lat2);
        QFETCH(double, lng2);
        QFETCH(double, km);
        const double got = hotspots::calculateDistance(lat1, lng1, lat2, lng2) / 1000;
        // The allowance scales with the distance: 344 km allows 1.72 km. For the same place it
        // would be zero, so the 1e-9 leaves room for rounding.
        QVERIFY2(std::abs(got - km) <= km * 0.005 + 1e-9, qPrintable(QString::number(got)));
        // Swapping the end points must give the same distance, within QCOMPARE's small tolerance
        // for doubles.
        QCOMPARE(hotspots::calculateDistance(lat2, lng2, lat1, lng1) / 1000, got);
    }

    // Latitude stops at the poles, while longitude wraps by full turns into the range from -180 up
    // to but not including 180: 190 - 360 = -170, and -540 + 360 = -180.
    void normalisation_data()
    {
        QTest::addColumn<double>("lat");
        QTest::addColumn<double>("lng");
        QTest::addColumn<double>("wantLat");
        QTest::addColumn<double>("wantLng");
        QTest::newRow("in range") << 10.0 << 20.0 << 10.0 << 20.0;
        QTest::newRow("latitude clamped up") << 95.0 << 0.0 << 90.0 << 0.0;
        QTest::newRow("latitude clamped down") << -100.0 << 0.0 << -90.0 << 0.0;
        QTest::newRow("180 wraps") << 0.0 << 180.0 << 0.0 << -180.0;
        QTest::newRow("east past 180") << 0.0 << 190.0 << 0.0 << -170.0;
        QTest::newRow("west past -180") << 0.0 << -190.0 << 0.0 << 170.0;
        QTest::newRow("-180 stays") << 0.0 << -180.0 << 0.0 << -180.0;
        QTest::newRow("far west") << 0.0 << -540.0 << 0.0 << -180.0;
    }
    void normalisation()
    {
        QFETCH(double, lat);
        QFETCH(double, lng);
        QFETCH(double, wantLat);
        QFETCH(double, wantLng);
        const LatLng out = hotspots::normalised(LatLng{lat, lng});
        QCOMPARE(out.latitude, wantLat);
        QCOMPARE(out.longitude, wantLng);
    }
};

// This main creates a QCoreApplication, so the test runs without a display; a case that needs
// widgets would not work here.
QTEST_GUILESS_MAIN(TestHotspotModels)
#include "tst_hotspot_models.moc"
