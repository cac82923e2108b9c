// The dashboard, the hotel listing, its map and the filter page without their drawing: GET_HOTELS against
// the central double (replies, failures, what the list keeps), the stay dates as calendar days, the hotel
// choice with the cart and the flow, the listing's order, sort and favourite, the map's markers and taps
// through the map double, and the filter page's panes.
#include "dash_test_util.h"

#include "joins/join_test_util.h"

#include "booking/dummy_data/hotel_dummy_data.h"
#include "booking/models/booking_messages.h"
#include "booking/models/money_text.h"
#include "booking/template1/main/filter_screen_state.h"
#include "booking/template1/tabs/dashboard_state.h"
#include "booking/template1/tabs/hotel_listing_state.h"
#include "booking/template1/tabs/map_screen.h"
#include "booking/template1/tabs/map_screen_state.h"
#include "core/bus_actions.h"
#include "kit/helper/translation.h"
#include "ui/snack_bar.h"

#include <QTest>

using doubles::Reply;
using Pane = FilterScreenState::Pane;

// QTest stores each table cell by its meta type, so the types used as columns are declared here,
// ahead of the addColumn and QFETCH calls that name them.
Q_DECLARE_METATYPE(doubles::Reply)
Q_DECLARE_METATYPE(FilterScreenState::Pane)
Q_DECLARE_METATYPE(DashboardState::Shows)

class TestDashLogic : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // One double and one app state serve all cases. init() resets both before each case and each
    // data row, so a case scripts its own replies and can't build on an earlier one.
    jt::AppState m_app;

    // Reduces a list to its ids in list order, keeping duplicates, so one QCOMPARE checks both
    // which hotels are there and how they are ordered.
    QStringList hotelIds(const QList<HotelModel> &hotels)
    {
        QStringList ids;
        for (const HotelModel &h : hotels)
            ids << h.id;
        return ids;
    }

    // Loads once and waits until the loading flag is down again.
    void loadAndWait(DashboardState &state)
    {
        // load() must raise the flag before it returns, which is checked before the event loop
        // gets a turn. A failed check leaves only this helper: the case is marked as failed, but
        // the caller's remaining lines still run.
        state.load();
        QVERIFY(state.isLoading);
        // The wait is longer than QTest's default of five seconds because a dropped connection is
        // tried again before the load gives up.
        QTRY_VERIFY_WITH_TIMEOUT(!state.isLoading, 20000);
    }

private Q_SLOTS:
    // The double is started once, before the first init() hands its address to the app. If it
    // can't start, QTest runs none of the cases.
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        dashtest::startCase(m_central, m_app);
    }

    // QTest calls this after a failed case too, so the app is closed however the case ended.
    void cleanup() { m_app.close(); }

    // ---- GET_HOTELS -------------------------------------------------------------------------------------

    void hotelsLoad_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("before");   // what the list held from an earlier load
        QTest::addColumn<QStringList>("after");
        // True asks for exactly one snack bar with the generic error text, false for none at all.
        QTest::addColumn<bool>("snackBar");
        // A fragment that some captured console line must contain. The exception rows give just
        // the start, "129.1: ex=", and leave the rest of the message open.
        QTest::addColumn<QString>("console");

        // The ids run 7 then 3, so a list sorted by id would come out as 3, 7 and fail the first
        // row.
        const Json two = Json{{"hotels", Json::array({dashtest::hotelJson("7", "Seven"), dashtest::hotelJson("3", "Three")})}};
        QTest::newRow("two hotels, in reply order") << Reply::json(two) << QStringList() << QStringList{"7", "3"} << false
                                                    << "109: Good here";
        // The list held hotel 1 before, and ends empty: a good reply replaces the earlier hotels,
        // it doesn't add to them.
        QTest::newRow("an empty list: no cards, no message")
            << Reply::json(Json{{"hotels", Json::array()}}) << QStringList{"1"} << QStringList() << false << "109: Good here";
        // A missing key counts as an empty result, not as a failure: hotel 1 is dropped and no
        // snack bar appears. Only the console line tells this row from the empty list above.
        QTest::newRow("no hotels key") << Reply::json(Json::object()) << QStringList{"1"} << QStringList() << false << "109: Got null!";
        QTest::newRow("a body that is not JSON reads as no data")
            << Reply::raw("<html>oops</html>") << QStringList() << QStringList() << false << "109: Got null!";
        // The body is the same empty object as in the row without a hotels key, so the status
        // alone decides here that hotel 1 stays and the user gets a message.
        QTest::newRow("500 keeps the list") << Reply::json(Json::object(), 500) << QStringList{"1"} << QStringList{"1"} << true
                                             << "114: Got 500!";
        // Hotel 9 is complete and comes before the broken hotel 8. The expected list is still just
        // hotel 1, so the conversion has to succeed for the whole reply before the held list
        // changes; neither "9" nor "1", "9" would pass.
        Json noSale = dashtest::hotelJson("8", "Eight");
        noSale.erase("salePricePerNight");
        QTest::newRow("a hotel that does not convert keeps the list")
            << Reply::json(Json{{"hotels", Json::array({dashtest::hotelJson("9", "Nine"), noSale})}}) << QStringList{"1"}
            << QStringList{"1"} << true << "129.1: ex=";
        QTest::newRow("an entry that is no object") << Reply::json(Json{{"hotels", Json::array({"x"})}}) << QStringList()
                                                    << QStringList() << true << "129.1: ex=";
        // Here the key is present but holds text. Unlike a missing key, this takes the exception
        // path, so hotel 1 stays and the snack bar shows.
        QTest::newRow("hotels not a list") << Reply::json(Json{{"hotels", "many"}}) << QStringList{"1"} << QStringList{"1"}
                                           << true << "129.1: ex=";
        QTest::newRow("dropped connection") << Reply::dropConnection() << QStringList{"1"} << QStringList{"1"} << true
                                            << "129.1: ex=";
    }
    void hotelsLoad()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, snackBar);
        QFETCH(QString, console);
        // initState() is not called, so the load under test is the one started by loadAndWait()
        // and the list holds just what the next lines put in it.
        DashboardState state;
        for (const QString &id : before)
            state.hotels << HotelModel::fromJson(dashtest::hotelJson(id, QStringLiteral("Earlier")));
        m_central.on(QStringLiteral("GET_HOTELS"), reply);
        // The capture has to exist before the load starts, or the lines written during the load
        // would be missed.
        testenv::ConsoleCapture lines;
        loadAndWait(state);
        QCOMPARE(hotelIds(state.hotels), after);
        QVERIFY2(lines.anyContains(console), qPrintable(lines.lines().join(QLatin1Char('\n'))));
        // The whole history is compared, so a second snack bar for the same failure would fail the
        // case as well.
        if (snackBar)
            QCOMPARE(ui::SnackBars::history(), QStringList{booking::genericErrorText()});
        else
            QVERIFY(ui::SnackBars::history().isEmpty());

        // The action and the session, and no "data" member (a dropped connection is tried again by the
        // network layer, with the same body).
        QVERIFY(m_central.count(QStringLiteral("GET_HOTELS")) >= 1);
        // first() needs a non-empty list, which the count check above ensures.
        const Json sent = m_central.received(QStringLiteral("GET_HOTELS")).first().json;
        // The values are compared as dumped JSON, hence the inner quotes: a null or a number in
        // place of the string would not match.
        QCOMPARE(jt::dump(sent["action"]), QStringLiteral("\"GET_HOTELS\""));
        QCOMPARE(jt::dump(sent["session"]["sessionId"]), QStringLiteral("\"sess-42\""));
        QVERIFY(!sent.contains("data"));
    }

    // The request leaves on the turn after the set-up, not during it, and a state gone meanwhile is left alone.
    void requestWaitsForTheNextTurnAndItsScreen()
    {
        // The 300 ms delay keeps the reply pending while the state is destroyed below. The later
        // watch of 600 ms is longer, so the reply falls due inside it.
        m_central.on(QStringLiteral("GET_HOTELS"), Reply::json(Json{{"hotels", Json::array({dashtest::hotelJson("1", "One")})}}).after(std::chrono::milliseconds(300)));
        auto state = std::make_unique<DashboardState>();
        int changes = 0;
        connect(state.get(), &DashboardState::changed, [&] { ++changes; });
        state->initState();
        QVERIFY(state->isLoading);
        // No event has been processed since initState(), so the loading flag is already up while
        // nothing has been sent. waitForRequests() then gives the request its turn.
        QCOMPARE(m_central.count(), 0);
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_HOTELS")));
        state.reset();
        testenv::nothingMoreWithin(600);
        // The connection dies with the state, so this counts the changes up to the reset: one,
        // from the set-up. The snack bar check after it covers a late reply that reports an error
        // with no screen left.
        QCOMPARE(changes, 1);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    // ---- The stay -------------------------------------------------------------------------------------

    // Set-up makes the stay today to tomorrow; a range from the calendar is kept as those days, shown and
    // sent as picked whatever the time zone (this test runs under several).
    void stayDatesAreCalendarDays()
    {
        // initState() also loads the hotels, so even a case about dates needs a scripted reply.
        m_central.on(QStringLiteral("GET_HOTELS"), Reply::json(Json{{"hotels", Json::array()}}));
        DashboardState state;
        state.initState();
        const QDate today = QDate::currentDate();
        QCOMPARE(Globals::selected_booking_checkin_date(), today);
        QCOMPARE(Globals::selected_booking_checkout_date(), today.addDays(1));
        QCOMPARE(DashboardState::datesText(), booking::shownDate(today) + QStringLiteral(" - ") + booking::shownDate(today.addDays(1)));

        // Both ends of the range are kept as given. A shift of one day back would show "Mon, Mar
        // 2" and send 2026-03-02 for the check-in.
        state.takeRange(QDate(2026, 3, 3), QDate(2026, 3, 7));
        QCOMPARE(DashboardState::datesText(), QStringLiteral("Tue, Mar 3 - Sat, Mar 7"));
        QCOMPARE(booking::sentDate(Globals::selected_booking_checkin_date()), QStringLiteral("2026-03-03"));
        QCOMPARE(booking::sentDate(Globals::selected_booking_checkout_date()), QStringLiteral("2026-03-07"));
        // A day across the turn of the year, where a shift of zone would show.
        state.takeRange(QDate(2026, 12, 31), QDate(2027, 1, 1));
        QCOMPARE(DashboardState::datesText(), QStringLiteral("Thu, Dec 31 - Fri, Jan 1"));
        // Lets the load started by initState() finish before the state goes out of scope.
        QTRY_VERIFY(!state.isLoading);
    }

    // ---- Choosing a hotel -------------------------------------------------------------------------------

    void choosingAHotel_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("next");
        QTest::addColumn<DashboardState::Shows>("shows");
        QTest::newRow("a hotel with an id: its detail") << "5" << "BOOKING_SCREEN_HOTEL_DETAIL" << DashboardState::Shows::HotelDetail;
        // The next screen is written for this hotel too, so it can't tell the rows apart. The
        // empty id alone keeps shows() on the dashboard.
        QTest::newRow("a hotel without an id: the dashboard stays")
            << "" << "BOOKING_SCREEN_HOTEL_DETAIL" << DashboardState::Shows::Dashboard;
    }
    void choosingAHotel()
    {
        QFETCH(QString, id);
        QFETCH(QString, next);
        QFETCH(DashboardState::Shows, shows);
        m_central.on(QStringLiteral("GET_HOTELS"), Reply::json(Json{{"hotels", Json::array()}}));
        DashboardState state;
        state.initState();
        QTRY_VERIFY(!state.isLoading);
        // The cart holds a room of another hotel.
        Globals::my_cart.updateItem(HotelRoomModel::fromJson(dashtest::hotelJson("9", "Nine")["rooms"][0]), 2);
        // Set after initState() so that the choice finds a known next screen. It must move to the
        // previous screen when the hotel detail takes its place.
        Globals::bookingNextScreen = QStringLiteral("START_ADD_BOOKING");
        HotelModel hotel = HotelModel::fromJson(dashtest::hotelJson("5", "Five"));
        // Only the id is replaced; name and rooms stay those of hotel 5. That is why the chosen
        // hotel is recognised by its name below, which works for the empty id as well.
        hotel.id = id;
        state.chooseHotel(hotel);
        QVERIFY(Globals::my_cart.items.isEmpty());
        QCOMPARE(Globals::selected_booking_hotel.name, QStringLiteral("Five"));
        QCOMPARE(Globals::bookingNextScreen.value_or(QString()), next);
        QCOMPARE(Globals::bookingPreviousScreen.value_or(QString()), QStringLiteral("START_ADD_BOOKING"));
        QCOMPARE(state.shows(), shows);
    }

    // ---- The listing ------------------------------------------------------------------------------------

    // The sample hotels in their order; a sort choice keeps it; the list is the sample list itself.
    void listingOrderAndSort()
    {
        HotelListingState listing;
        // The addresses are compared, not the contents: the listing refers to the shared sample
        // list, so a change made through a listing outlives it.
        QCOMPARE(&listing.hotels, &hotelsDummyData());
        const QStringList order = hotelIds(listing.hotels);
        QCOMPARE(order.size(), 10);
        QCOMPARE(order.first(), QStringLiteral("1"));
        QCOMPARE(HotelListingState::sortOptions(),
                 (QStringList{"Relevance", "Best Match", "Rating", "Lowest Price", "Highest Price", "New to Old", "Old to New", "Nearest"}));
        // The choice is accepted without reordering anything, and opening and closing the map
        // below must leave the order alone too.
        listing.sort(QStringLiteral("Lowest Price"));
        QCOMPARE(hotelIds(listing.hotels), order);
        listing.flipMap();
        listing.flipMap();
        QCOMPARE(hotelIds(listing.hotels), order);
    }

    void listingCardTaps_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("heart");
        // The two rows use different hotels, so the favourite mark left on index 4 by the heart
        // row can't affect index 2.
        QTest::newRow("a card") << 2 << false;
        QTest::newRow("its heart") << 4 << true;
    }
    void listingCardTaps()
    {
        QFETCH(int, index);
        QFETCH(bool, heart);
        HotelListingState listing;
        // Read before the tap, because the sample records last for the whole run and may already
        // carry a mark.
        const bool wasFavourite = listing.hotels[index].isFavourite;
        Globals::bookingNextScreen = QStringLiteral("START_ADD_BOOKING");
        // The recorder must listen before the tap, or it would miss the message. The comparison
        // below takes the full list of actions, so a second message would fail too.
        testenv::BusRecorder home(*Globals::app().homeStreamController);
        listing.chooseHotel(index, heart);
        QCOMPARE(Globals::selected_booking_hotel.id, listing.hotels[index].id);
        QCOMPARE(Globals::bookingNextScreen.value_or(QString()), QStringLiteral("BOOKING_SCREEN_HOTEL_DETAIL"));
        QCOMPARE(Globals::bookingPreviousScreen.value_or(QString()), QStringLiteral("START_ADD_BOOKING"));
        QTRY_COMPARE(home.actions(), QStringList{QString(bus::actions::kReloadHotelDetail)});
        // The mark lands in the sample record itself (a later listing shows it), and only with the heart.
        QCOMPARE(hotelsDummyData()[index].isFavourite, heart || wasFavourite);
        QCOMPARE(HotelListingState().hotels[index].isFavourite, heart || wasFavourite);
        // The hotel stored for the detail page must carry the mark as well, not just the record in
        // the list.
        if (heart)
            QVERIFY(Globals::selected_booking_hotel.isFavourite);
    }

    void listingIndexOutOfRangeDoesNothing()
    {
        HotelListingState listing;
        testenv::BusRecorder home(*Globals::app().homeStreamController);
        // The two nearest invalid indexes are tried: one past the last hotel, here with the heart
        // so that a record would be written, and one before the first.
        listing.chooseHotel(listing.hotels.size(), true);
        listing.chooseHotel(-1, false);
        // Bus messages may arrive on a later turn, so the absence of one is judged only after a
        // short wait.
        testenv::nothingMoreWithin(50);
        QVERIFY(home.messages.isEmpty());
        QVERIFY(Globals::selected_booking_hotel.id.isEmpty());
    }

    // ---- The map ----------------------------------------------------------------------------------------

    void mapMarkersAndCamera()
    {
        MapScreenState state;
        // The loop below reads indexes 0 to 3, so the size is checked first. Marker ids count from
        // 1: index 0 has id "1".
        QCOMPARE(state.markers.size(), 4);
        const double latitudes[] = {37.41796133580664, 37.45796133580664, 37.48796133580664, 37.42196133580664};
        for (int i = 0; i < 4; ++i) {
            const platform::MapMarker &m = state.markers[i];
            QCOMPARE(m.id, QString::number(i + 1));
            QCOMPARE(m.position.latitude, latitudes[i]);
            QCOMPARE(m.position.longitude, -122.085749655962);
            // The anchor is a fraction of the icon's size: half its width and its full height, so
            // the bottom centre of the icon sits on the position.
            QCOMPARE(m.anchor, QPointF(0.5, 1.0));
            QVERIFY(m.visible && !m.draggable && !m.flat && m.alpha == 1.0 && m.rotation == 0 && m.zIndex == 0);
            QVERIFY(m.infoWindow.title.isEmpty() && m.infoWindow.anchor == QPointF(0.5, 0.0));
        }
        const platform::CameraPosition camera = MapScreenState::initialCamera();
        QCOMPARE(camera.target.latitude, 37.42796133580664);
        QCOMPARE(camera.zoom, 14.4746);
        QVERIFY(camera.bearing == 0 && camera.tilt == 0);
        QVERIFY(!state.showCard);
    }

    // A tap on the map or on a marker shows the card of the first sample hotel; the next tap hides it.
    void mapTapsFlipTheCard_data()
    {
        QTest::addColumn<QStringList>("taps"); // "map" or a marker id
        QTest::addColumn<bool>("card");
        QTest::newRow("a map tap shows it") << QStringList{"map"} << true;
        QTest::newRow("a second map tap hides it") << QStringList{"map", "map"} << false;
        QTest::newRow("a marker tap shows it") << QStringList{"3"} << true;
        QTest::newRow("marker then map") << QStringList{"1", "map"} << false;
        // Marker and map taps flip the same flag, so only the number of taps matters: after three
        // the card is shown, after two it is hidden.
        QTest::newRow("three taps") << QStringList{"4", "2", "map"} << true;
    }
    void mapTapsFlipTheCard()
    {
        QFETCH(QStringList, taps);
        QFETCH(bool, card);
        // Declared before the screen so that it is destroyed after it, and registered before the
        // screen is built, because the screen makes its map view while it is constructed.
        doubles::FakeMapViews maps;
        m_app.platform->registry.add(static_cast<platform::MapViews *>(&maps));
        MapScreen screen;
        screen.resize(400, 700);
        QVERIFY(screen.hasMapView());
        QCOMPARE(maps.made.size(), 1);
        QCOMPARE(maps.latest()->options.markers.size(), 4);
        // Plays the platform's report that the map is ready, which sets mapCreated in the state.
        // The taps come after it, as they would on a real map.
        maps.ready();
        QVERIFY(screen.state().mapCreated);
        for (const QString &tap : taps) {
            if (tap == QLatin1String("map"))
                maps.tapMap({37.4, -122.08});
            else
                QVERIFY(maps.tapMarker(tap));
        }
        QCOMPARE(screen.state().showCard, card);
        // The screen itself is never shown, so isVisible() would be false in every row.
        // isVisibleTo() tells whether the card would appear if the screen were shown.
        QCOMPARE(screen.cardBox()->isVisibleTo(&screen), card);
    }

    // No map view on this platform: the notice stands in and the card never shows.
    void noMapViewShowsTheNotice()
    {
        // No map views are registered here, so the case relies on init() leaving none behind from
        // the map cases before it.
        MapScreen screen;
        QVERIFY(!screen.hasMapView());
        QCOMPARE(screen.map()->objectName(), QStringLiteral("mapNotSupported"));
        QVERIFY(!screen.state().showCard);
        QVERIFY(!screen.cardBox()->isVisibleTo(&screen));
    }

    // ---- The filter page --------------------------------------------------------------------------------

    void filterStartsOnStarRating()
    {
        FilterScreenState state;
        QCOMPARE(state.selectedCategory, QStringLiteral("Star rating"));
        QCOMPARE(state.pane(), Pane::StarRating);
        QCOMPARE(state.priceRange, (FilterScreenState::PriceRange{40, 80}));
        QCOMPARE(state.categories,
                 (QStringList{"Star rating", "Price range", "Meals", "Beds", "Number of beds", "Free cancellation"}));
    }

    void filterPanes_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("translated"); // "Meals" and "Beds" translate to other texts
        QTest::addColumn<Pane>("pane");
        // The tick rows of the pane, in order. Star rating, price range and number of beds have
        // none, so an empty list is the expected result there.
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("star rating") << "Star rating" << false << Pane::StarRating << QStringList();
        QTest::newRow("price range") << "Price range" << false << Pane::PriceRange << QStringList();
        QTest::newRow("meals") << "Meals" << false << Pane::Meals
                               << QStringList{"Kitchen facilities", "Breakfast and dinner included"};
        QTest::newRow("beds") << "Beds" << false << Pane::Beds << QStringList{"Single bed", "Double bed"};
        QTest::newRow("number of beds") << "Number of beds" << false << Pane::NumberOfBeds << QStringList();
        QTest::newRow("free cancellation") << "Free cancellation" << false << Pane::FreeCancellation
                                           << QStringList{"Free cancellation"};
        // The rows of the fallback pane, "Option 0" to "Option 9", shown when the selected text
        // matches no known category.
        QStringList numbered;
        for (int i = 0; i < 10; ++i)
            numbered << QStringLiteral("Option %1").arg(i);
        // The category list still holds "Meals" while the pane is looked up by the translated text
        // "Repas", so the selection falls through to the numbered options.
        QTest::newRow("meals translated: its cell keeps the English text and matches no pane")
            << "Meals" << true << Pane::NumberedOptions << numbered;
        // This category is held in translated form, so "Lits" is both the text selected and the
        // text matched. "Single bed" has no entry in the table and stays English, while "Double
        // bed" becomes "Lit double".
        QTest::newRow("beds translated: its cell shows the translation") << "Lits" << true << Pane::Beds
                                                                         << QStringList{"Single bed", "Lit double"};
    }
    void filterPanes()
    {
        QFETCH(QString, category);
        QFETCH(bool, translated);
        QFETCH(Pane, pane);
        QFETCH(QStringList, rows);
        QHash<QString, QString> table;
        if (translated)
            table = {{"Meals", "Repas"}, {"Beds", "Lits"}, {"Double bed", "Lit double"}};
        // Must be in place before the state is built, since the category texts are taken then. It
        // ends with the case, so the next row starts without these translations.
        kit::ScopedTranslations translations(table);
        FilterScreenState state;
        // Makes sure the row selects a text the page really offers. Without it, a misspelt
        // category could pass for the fallback pane.
        QVERIFY(state.categories.contains(category));
        state.select(category);
        QCOMPARE(state.pane(), pane);
        QCOMPARE(state.tickRows(), rows);
    }

    // The range the slider reports is where it starts when its pane shows again; nothing else moves.
    void filterKeepsThePriceRange()
    {
        FilterScreenState state;
        state.select(QStringLiteral("Price range"));
        // Differs from the starting range of 40 to 80, so a range put back to its start when the
        // pane is left or reopened would be noticed.
        state.setPriceRange({500, 3500});
        state.select(QStringLiteral("Meals"));
        state.select(QStringLiteral("Price range"));
        QCOMPARE(state.priceRange, (FilterScreenState::PriceRange{500, 3500}));
        // The range text is a constant: it reads the same with the slider at 500 to 3500 as it
        // does at the start.
        QCOMPARE(QString::fromLatin1(FilterScreenState::kRangeText), QStringLiteral("$450000 - $550000"));
    }
};

// Supplies the main function with its application object, which must exist before the map cases
// build their widgets.
QTEST_MAIN(TestDashLogic)
#include "tst_dash_logic.moc"
