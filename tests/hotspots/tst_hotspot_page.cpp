// The hotspots page's logic against the central double: both requests exactly as the service reads them
// (with the bearer header on the list), the in-range rule and one report per hotspot per pass, the position
// from the device (or none), refused and failing replies that keep the set, one list request at a time with
// its time limit, and a home-bus "reload" that reaches a controller whose page has closed.
#include "hotspot_test_util.h"

#include "core/bus_actions.h"
#include "models/user/session_model.h"
#include "widgets/mySipAccount/hot_spot_page.h"

#include <QSignalSpy>
#include <QTest>

// Drives HotSpotPageState, and in the last case a whole HotSpotPage, against an HTTP double and a
// fake location service. A case scripts replies by action name, starts a controller, waits for the
// requests to arrive and compares their JSON or the controller's fields. The doubles and the app
// state are members shared by the cases, so init() sets them up anew and cleanup() handles what is
// still queued before closing the app. Cases that call initState(), directly or through start(),
// end with dispose(), or the controller's ticks could go on into the next case.
Q_DECLARE_METATYPE(doubles::Reply)

using doubles::Reply;

class TestHotspotPage : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    jt::AppState m_app;
    doubles::FakeDeviceLocation m_location;

    // Los Angeles: west of Greenwich, north of the equator.
    static constexpr double kLat = 34.05;
    // The two values differ in sign and size, so swapped coordinates or a lost sign fail the
    // comparisons. GeoPosition takes latitude first, while the requests carry longitude first:
    // [-118.25, 34.05].
    static constexpr double kLng = -118.25;

    // With the default tick of 60 s no timed pass falls within a short case, so the requests it
    // counts come from the start and from its own calls. Cases about repeated passes hand in a
    // short tick.
    std::shared_ptr<HotSpotPageState> start(std::chrono::milliseconds tick = std::chrono::seconds(60))
    {
        auto state = HotSpotPageState::create();
        // Set before initState(), so that the start already finds the case's interval.
        state->tickInterval = tick;
        state->initState();
        return state;
    }

    // Keeps the order of arrival and repeats, which the cases on passes and list order compare.
    QStringList reportedIds() const
    {
        QStringList out;
        for (const doubles::Request &r : m_central.received(QStringLiteral("HOTSPOT_IN_RANGE")))
            out << QString::fromStdString(r.json["data"]["campaignId"].get<std::string>());
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    // The device stands exactly where many cases put their hotspots, so those are at distance 0
    // and in range even with radius 0.
    void init() { hst::startCase(m_central, m_app, m_location, platform::GeoPosition{kLat, kLng}); }

    void cleanup()
    {
        // Events the case left in the queue are handled while the app state is still open.
        testenv::drainEvents();
        m_app.close();
    }

    void requestsAsTheServiceReadsThem()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("c-1", kLat, kLng, 0)}))));
        auto state = start();
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE")));

        const doubles::Request list = m_central.received(QStringLiteral("GET_MYHOTSPOTS")).first();
        QCOMPARE(list.path, QStringLiteral("/api/myphone"));
        QCOMPARE(list.header("Authorization"), QByteArray("Bearer sess-42"));
        QCOMPARE(list.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        Json wantList = Json::object();
        wantList["action"] = "GET_MYHOTSPOTS";
        wantList["session"] = Globals::session->toJson();
        // The md5 is empty because no set has been loaded yet.
        wantList["data"] = Json{{"mylocation", Json{{"md5", ""}, {"type", "Point"}, {"coordinates", Json::array({kLng, kLat})}}}};
        // The whole texts are compared, so a missing or an additional member fails as well as a
        // wrong value.
        QCOMPARE(jt::dump(list.json), jt::dump(wantList));

        const doubles::Request report = m_central.received(QStringLiteral("HOTSPOT_IN_RANGE")).first();
        QCOMPARE(report.path, QStringLiteral("/api/campaign"));
        QCOMPARE(report.headerCount("Authorization"), 0);
        Json mylocation = Json::object();
        mylocation["type"] = "Point";
        mylocation["coordinates"] = Json::array({kLng, kLat});
        mylocation["latitude"] = kLat;
        // The comparison is letter for letter, so this key has to stay exactly as the page sends
        // it.
        mylocation["lonigtude"] = kLng;
        // A double, dumped as 0.0; an integer 0 in the report would give a different text.
        mylocation["distance"] = 0.0;
        mylocation["metric"] = "feet";
        Json wantReport = Json::object();
        wantReport["action"] = "HOTSPOT_IN_RANGE";
        wantReport["session"] = Globals::session->toJson();
        wantReport["data"] = Json{{"mylocation", mylocation}, {"campaignId", "c-1"}};
        QCOMPARE(jt::dump(report.json), jt::dump(wantReport));

        // The next list request names the set it has.
        state->loadHotSpots();
        // The 2 is a running total that includes the first list request, so at(1) below is the new
        // one.
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS"), 2));
        QCOMPARE(jt::dump(m_central.received(QStringLiteral("GET_MYHOTSPOTS")).at(1).json["data"]["mylocation"]["md5"]), QStringLiteral("\"md5-1\""));
        // Its pass too, so that nothing of this case arrives during the next.
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE"), 2));
        state->dispose();
    }

    // The device 100 m north of a hotspot is 328.08 feet away.
    void inRange_data()
    {
        QTest::addColumn<double>("metresNorth");
        QTest::addColumn<double>("radiusFeet");
        QTest::addColumn<bool>("reported");
        // Distance 0 against radius 0 counts as in range, so the limit itself belongs to the
        // range.
        QTest::newRow("at the point, radius 0") << 0.0 << 0.0 << true;
        // 328.08 feet is more than 300 but less than the 330 of the next row; the pair would also
        // catch a radius taken as metres, where 100 is within 300.
        QTest::newRow("100 m, radius 300 ft") << 100.0 << 300.0 << false;
        QTest::newRow("100 m, radius 330 ft") << 100.0 << 330.0 << true;
        QTest::newRow("100 m, radius 0") << 100.0 << 0.0 << false;
    }
    // Runs a single pass by hand: the set and the position are put in directly, without
    // initState(), so no list request, tick or device position takes part. As the pass is awaited
    // to its end, its reports have arrived and a count of 0 needs no further waiting.
    void inRange()
    {
        QFETCH(double, metresNorth);
        QFETCH(double, radiusFeet);
        QFETCH(bool, reported);
        auto state = HotSpotPageState::create();
        state->hotspot = HotSpotModel::fromJson(hst::reply(Json::array({hst::hotspot("near", -33.0, 151.0, radiusFeet)})));
        HotSpotPageState::takePosition(-33.0 + hst::northDegrees(metresNorth), 151.0);
        QVERIFY(testenv::await(state->futureShowMarkers()));
        QCOMPARE(reportedIds().count(QStringLiteral("near")), reported ? 1 : 0);
        if (reported) {
            const double feet = m_central.received(QStringLiteral("HOTSPOT_IN_RANGE")).last().json["data"]["mylocation"]["distance"].get<double>();
            // Half a foot leaves room for the conversion between degrees and metres: for 100 m,
            // anything between about 327.58 and 328.58 passes.
            QVERIFY(qAbs(feet - metresNorth * hotspots::kFeetPerMetre) < 0.5);
        }
    }

    // Every pass reports each hotspot in range again, in list order; one out of range never.
    void everyPassReportsEachInRange()
    {
        // The hotspot out of range stands between the two in range, so a pass that stopped at the
        // first miss would never report c-2.
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"),
                     Reply::json(hst::reply(Json::array({hst::hotspot("c-1", kLat, kLng, 50), hst::hotspot("far", 0.0, 0.0, 10),
                                                         hst::hotspot("c-2", kLat, kLng, 50)}))));
        auto state = start(std::chrono::milliseconds(150));
        // Two reports a pass, so six of them take three passes.
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE"), 6));
        state->dispose();
        const QStringList ids = reportedIds();
        QVERIFY(state->passesRun() >= 3);
        // Even places hold c-1 and odd ones c-2. The loop takes however many reports arrived,
        // since a further pass may have begun before dispose().
        for (int i = 0; i < ids.size(); ++i)
            QCOMPARE(ids.at(i), i % 2 ? QStringLiteral("c-2") : QStringLiteral("c-1"));
    }

    void devicePosition_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("grantOnRequest");
        QTest::addColumn<bool>("fix");
        QTest::addColumn<bool>("positionTaken");
        // Start of a console line the case must produce; an empty one means that the console is
        // not checked.
        QTest::addColumn<QString>("line");
        using P = platform::LocationPermission;
        QTest::newRow("granted") << true << int(P::Granted) << false << true << true << QString();
        QTest::newRow("denied, then granted") << true << int(P::Denied) << true << true << true << QString();
        QTest::newRow("denied, refused") << true << int(P::Denied) << false << true << false << QString();
        // The double does hold a fix here; the permission status alone keeps the position from
        // being taken.
        QTest::newRow("no position service") << true << int(P::Unavailable) << false << true << false << QString();
        QTest::newRow("no fix") << true << int(P::Granted) << false << false << false << QStringLiteral("543: ");
        QTest::newRow("no location service") << false << int(P::Granted) << false << true << false << QStringLiteral("938: ");
    }
    // Without a position the page works on: the list request carries the last (or the zero) position and no
    // hotspot is reported, even one at (0, 0).
    void devicePosition()
    {
        QFETCH(bool, service);
        QFETCH(int, status);
        QFETCH(bool, grantOnRequest);
        QFETCH(bool, fix);
        QFETCH(bool, positionTaken);
        QFETCH(QString, line);
        if (!service) {
            m_app.close();
            m_app.reset(); // a registry without the location double
            // The position belongs to the process, not to one controller (takePosition() and
            // positionKnown() are static), so it is cleared together with the registry.
            HotSpotPageState::resetProcessState();
        }
        m_location.status = platform::LocationPermission(status);
        m_location.grantOnRequest = grantOnRequest;
        if (!fix)
            m_location.fix.reset();
        // A radius of 1e9 feet reaches round the Earth, where no two points are more than about 66
        // million feet apart. A known position would therefore be in range wherever it was, and
        // only a missing one explains that no report comes.
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("zero", 0.0, 0.0, 1e9)}))));
        // Made before start(), as the lines looked for may be written during the start.
        testenv::ConsoleCapture console;
        auto state = start(std::chrono::milliseconds(100));
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS")));
        QTRY_VERIFY(!state->requestRunning);
        QCOMPARE(HotSpotPageState::positionKnown(), positionTaken);
        QVERIFY(!state->loading);
        QVERIFY(!state->error);
        QCOMPARE(state->hotspot.hotspotItems.size(), 1);
        if (!line.isEmpty())
            QTRY_VERIFY(console.anyContains(line));
        if (!positionTaken) {
            QCOMPARE(jt::dump(m_central.received(QStringLiteral("GET_MYHOTSPOTS")).first().json["data"]["mylocation"]["coordinates"]),
                     QStringLiteral("[0.0,0.0]"));
            testenv::nothingMoreWithin(400); // several ticks: none may report
            QCOMPARE(reportedIds().count(QStringLiteral("zero")), 0);
        } else {
            QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE")));
            QVERIFY(m_location.observer);
            // A move reaches Globals, normalised.
            m_location.move(platform::GeoPosition{-20.5, 200.0});
            QCOMPARE(Globals::myLatLng.latitude, -20.5);
            // 200 - 360 = -160. The values are compared right after move(), so the observer has to
            // store them during the call.
            QCOMPARE(Globals::myLatLng.longitude, -160.0);
        }
        state->dispose();
        // The location service outlives the controller, so dispose() must take the observer off
        // it; this holds for the rows without a position too.
        QVERIFY(!m_location.observer);
    }

    void badRepliesKeepTheSet_data()
    {
        // A whole scripted reply is the column value, which is what the metatype declaration at
        // the top serves.
        QTest::addColumn<Reply>("bad");
        QTest::addColumn<QString>("line");
        QTest::newRow("status 500") << Reply::json(Json::object(), 500) << QStringLiteral("1690: Failed to load hotspots");
        QTest::newRow("not JSON") << Reply::raw("<html>oops</html>") << QStringLiteral("1414: EXCEPTION e= the reply is not JSON");
        QTest::newRow("whole coordinates") << Reply::json(hst::reply(Json::array({[] {
            Json h = hst::hotspot("x", 1, 2, 3);
            // Only the coordinates are changed: integers 2 and 1 in place of doubles are enough to
            // have the whole reply refused.
            h["location"]["coordinates"] = Json::array({2, 1});
            return h;
        }()}))) << QStringLiteral("1414: EXCEPTION e=");
        QTest::newRow("connection dropped") << Reply::dropConnection() << QStringLiteral("1414: EXCEPTION e=");
    }
    void badRepliesKeepTheSet()
    {
        QFETCH(Reply, bad);
        QFETCH(QString, line);
        // once() answers the first request and on() those after it. The hotspot is far from the
        // device, so no reports mix in.
        m_central.once(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("c-1", 10.5, 10.5, 1)}))));
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), bad);
        auto state = start();
        QTRY_COMPARE(state->hotspot.hotspotItems.size(), 1);
        // The list is filled before the request counts as finished, and a loadHotSpots() during a
        // running request sends nothing, so the case waits for both.
        QTRY_VERIFY(!state->requestRunning);
        // Starts after the good load, so that the line found belongs to the bad reply.
        testenv::ConsoleCapture console;
        state->loadHotSpots();
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS"), 2));
        QTRY_VERIFY(!state->requestRunning);
        QTRY_VERIFY(console.anyContains(line));
        QCOMPARE(state->hotspot.hotspotItems.size(), 1);
        // The md5 has to stay with the set it names, because the next list request sends it.
        QCOMPARE(state->hotspot.md5, QStringLiteral("md5-1"));
        state->dispose();
    }

    void emptyMd5EmptiesTheList()
    {
        m_central.once(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("c-1", 10.5, 10.5, 1)}))));
        // This reply holds no hotspots member at all, so it is the empty md5 that clears the list.
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(Json{{"md5", ""}, {"myLocation", {{"type", "Point"}, {"coordinates", {0, 0}}}}}));
        auto state = start();
        QTRY_COMPARE(state->hotspot.hotspotItems.size(), 1);
        QTRY_VERIFY(!state->requestRunning);
        testenv::ConsoleCapture console;
        state->loadHotSpots();
        QTRY_COMPARE(state->hotspot.hotspotItems.size(), 0);
        QVERIFY(console.anyContains(QStringLiteral("No change in markers")));
        QTRY_VERIFY(!state->requestRunning);
        state->loadHotSpots();
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS"), 3));
        // The third request, at index 2, shows that the old md5 went with the list; an empty
        // string dumps as two quotes.
        QCOMPARE(jt::dump(m_central.received(QStringLiteral("GET_MYHOTSPOTS")).at(2).json["data"]["mylocation"]["md5"]), QStringLiteral("\"\""));
        state->dispose();
    }

    // A report's reply with an md5 replaces the set; the pass still walks the list it started with.
    void reportReplyReplacesTheSet()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"),
                     Reply::json(hst::reply(Json::array({hst::hotspot("c-1", kLat, kLng, 10), hst::hotspot("c-2", kLat, kLng, 10)}))));
        // The replacing set is empty, so a pass that read the controller's list afresh after this
        // reply would find no c-2 to report.
        m_central.on(QStringLiteral("HOTSPOT_IN_RANGE"), Reply::json(hst::reply(Json::array(), "md5-2")));
        auto state = start();
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE"), 2));
        QTRY_COMPARE(state->hotspot.md5, QStringLiteral("md5-2"));
        QCOMPARE(state->hotspot.hotspotItems.size(), 0);
        QCOMPARE(reportedIds(), (QStringList{QStringLiteral("c-1"), QStringLiteral("c-2")}));
        state->dispose();
    }

    // One list request at a time; one that never answers ends at the time limit and frees the next.
    void oneListRequestAtATime()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::never());
        auto state = HotSpotPageState::create();
        // Has to be in place before the first request goes out, hence create() and a later
        // initState() in place of start().
        state->requestTimeLimit = std::chrono::milliseconds(500);
        testenv::ConsoleCapture console;
        state->initState();
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS")));
        QVERIFY(state->requestRunning);
        state->onMenuChoice(QStringLiteral("reload"));
        state->loadHotSpots();
        QTRY_VERIFY_WITH_TIMEOUT(!state->requestRunning, 10000);
        // Still one after the hanging request has ended: the two calls made meanwhile were
        // dropped, not kept for later.
        QCOMPARE(m_central.count(QStringLiteral("GET_MYHOTSPOTS")), 1);
        QVERIFY(console.anyContains(QStringLiteral("1414: EXCEPTION e= no answer within the time limit")));
        state->loadHotSpots();
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS"), 2));
        state->dispose();
        m_central.reset(); // lets the hanging connections go
    }

    void menuAndAddress()
    {
        // Each item is a label and the value that onMenuChoice() takes.
        const QList<HotSpotPageState::MenuItem> want{{QStringLiteral("Reload"), QStringLiteral("reload")},
                                                     {QStringLiteral("Goto location"), QStringLiteral("set_address")}};
        QCOMPARE(HotSpotPageState::menuItems(), want);
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array())));
        auto state = start();
        QSignalSpy dialog(state.get(), &HotSpotPageState::addressDialogWanted);
        state->onMenuChoice(QStringLiteral("set_address"));
        QCOMPARE(dialog.count(), 1);
        testenv::ConsoleCapture console;
        const LatLng before = Globals::myLatLng;
        state->handleMoveToAddress(QStringLiteral("10 Downing Street"));
        QVERIFY(console.anyContains(QStringLiteral("no address lookup is available")));
        // The address a user types must stay out of the log.
        QVERIFY(!console.anyContains(QStringLiteral("Downing")));
        QCOMPARE(Globals::myLatLng.latitude, before.latitude);
        state->dispose();
    }

    // The page is gone; its controller still answers the home bus, without drawing anything.
    void reloadAfterThePageClosed()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("c-1", kLat, kLng, 10)}))));
        auto *page = new HotSpotPage;
        // Weak, so that the test itself does not keep the controller alive; otherwise the
        // expired() check at the end would prove nothing.
        std::weak_ptr<HotSpotPageState> state = page->sharedState();
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE")));
        // A reload during a running request would be dropped, and the second list request would
        // never come.
        QTRY_VERIFY(!state.lock()->requestRunning);
        // Set up once the first load is through, so it counts the signals from the closing of the
        // page onwards.
        QSignalSpy changed(state.lock().get(), &HotSpotPageState::changed);
        delete page;
        Globals::app().homeStreamController->add(bus::message(bus::actions::kReload));
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYHOTSPOTS"), 2));
        QVERIFY(m_central.waitForRequests(QStringLiteral("HOTSPOT_IN_RANGE"), 2));
        testenv::drainEvents();
        QVERIFY(!state.expired());
        QCOMPARE(changed.count(), 0);
        // Closing the page ended the position updates; the reports after the reload use the
        // position already taken.
        QVERIFY(!m_location.observer);
    }
};

// The last case makes a real widget, which needs the QApplication this macro sets up.
QTEST_MAIN(TestHotspotPage)
#include "tst_hotspot_page.moc"
