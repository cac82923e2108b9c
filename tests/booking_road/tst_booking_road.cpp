// The booking road without windows: the room cards fill the cart and move the flow on, the guest step shows
// the stay and the totals, the checkout lists and removes rows (the last priced one sends the flow back to
// the rooms), and the payment books the cart with one ADD_BOOKING against the central double however often
// a method is tapped, telling the hub or the user how it went, also after its screen has closed.
#include "road_test_util.h"

#include "joins/join_test_util.h"

#include "booking/models/booking_messages.h"
#include "booking/template1/main/checkout_state.h"
#include "booking/template1/main/enter_guest_information_state.h"
#include "booking/template1/main/hotel_detail_state.h"
#include "booking/template1/main/make_payment_state.h"
#include "booking/template1/main/select_room_state.h"
#include "ui/snack_bar.h"

#include <QSignalSpy>
#include <QTest>

// The table of outcomes_data stores a Reply in each row, and Qt Test can only hold column types
// known to the meta-type system. The macro has to stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(doubles::Reply)

using doubles::Reply;

namespace {

// The flow keeps its position as one of these texts in Globals::bookingNextScreen, so a case
// proves a move by comparing that global with the expected name.
const QString kSelectRoom = QStringLiteral("BOOKING_SCREEN_SELECT_ROOM");
const QString kGuest = QStringLiteral("BOOKING_SCREEN_ENTER_GUEST_INFORMATION");
const QString kCheckout = QStringLiteral("BOOKING_SCREEN_CHECKOUT");
const QString kPayment = QStringLiteral("BOOKING_SCREEN_MAKEPAYMENT");

// The keys come in the order the rows were added, not sorted: choosing r2 and then r1 gives {"r2",
// "r1"}. The cases rely on this to check the row order.
QStringList cartIds()
{
    return Globals::my_cart.items.keys();
}

// Runs in the same order as cartIds, so the two lists can be read side by side: entry 0 of both
// belongs to the first row.
QList<int> cartQuantities()
{
    QList<int> out;
    for (const MyCartItemModel &row : Globals::my_cart.items.values())
        out << row.quantity;
    return out;
}

} // namespace

// One central double serves the whole run and is reset before each case, so request counts start
// at zero every time. The cases drive the state classes directly and read the results from the
// globals, the hub streams, the snack bar history and the requests the double received.
class TestBookingRoad : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Declared after the double and therefore destroyed before it, so the server outlives the app
    // state that talks to it.
    jt::AppState m_app;

private Q_SLOTS:
    // A failure here stops the run before the first case, since without a listening server the
    // payment cases have nothing to talk to.
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        // Drops the replies and requests of the case before; the counts checked later are totals
        // since this reset.
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_app.reset();
        // The waiting messages and the history are separate, and both have to go: several cases
        // compare the complete history, so one message left over from an earlier case would fail
        // them.
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
        // Cases start on the room list unless they call startFlow again themselves. The payment
        // cases that skip that still work, as pay() is checked by cart and request and not by the
        // current screen.
        road::startFlow(kSelectRoom);
    }

    void cleanup()
    {
        // A booking outlives its screen, and while one runs a further tap sends nothing. Waiting
        // here keeps a slow booking from swallowing the next case's tap or adding to its request
        // count. The long limit leaves room for the dropped connection, which is tried again
        // before it fails.
        QTRY_VERIFY_WITH_TIMEOUT(!MakePaymentState::bookingInFlight(), 20000);
        // Deliveries still queued are handled while the app state exists; only then is it closed.
        testenv::drainEvents();
        m_app.close();
    }

    void hotelDetailSectionsAndSelectRoom()
    {
        road::startFlow(QStringLiteral("BOOKING_SCREEN_HOTEL_DETAIL"));
        // Being on the detail screen is a matter of the global alone: no state object is made
        // before these static methods are asked.
        QVERIFY(!HotelDetailState::showsSelectRoom());
        const QList<HotelListSection> sections = HotelDetailState::listSections(Globals::selected_booking_hotel);
        // Four headings in a fixed order, whatever the hotel holds; the empty hotel below yields
        // the same positions.
        QCOMPARE(sections.size(), 4);
        QCOMPARE(sections.at(0), (HotelListSection{"Highlights", {"Free cancellation", "No advance payment"}}));
        QCOMPARE(sections.at(1).heading, QStringLiteral("Amenities"));
        QCOMPARE(sections.at(1).entries.first(), QStringLiteral("Ac"));
        // hotelWithRooms sends no amenities, so these eleven entries come from the list all hotels
        // share.
        QCOMPARE(sections.at(1).entries.size(), 11);
        QCOMPARE(sections.at(2), (HotelListSection{"Cancellation Policy.", {"Non-refundable"}}));
        QCOMPARE(sections.at(3), (HotelListSection{"Other Policies", {"No smoking allowed."}}));
        // Sections without entries keep their headings.
        const QList<HotelListSection> bare = HotelDetailState::listSections(HotelModel::empty());
        QCOMPARE(bare.at(0), (HotelListSection{"Highlights", {}}));
        QCOMPARE(bare.at(3), (HotelListSection{"Other Policies", {}}));

        QCOMPARE(HotelDetailState::totalText(), QStringLiteral("$0.0"));
        // Rows another pass left in the cart count too.
        Globals::my_cart.updateItem(road::hotelWithRooms().rooms.at(1), 1);
        // The total is read from the cart on every call and not from the chosen hotel: one r2 at
        // 140 turns "$0.0" into "$140.0".
        QCOMPARE(HotelDetailState::totalText(), QStringLiteral("$140.0"));
        QVERIFY(HotelDetailState().similarHotels().isEmpty());

        // Choosing rooms changes only the flow: the next screen becomes the room list, and the
        // detail screen is remembered as the one to go back to.
        HotelDetailState::selectRoom();
        QVERIFY(HotelDetailState::showsSelectRoom());
        QCOMPARE(Globals::bookingPreviousScreen, std::optional<QString>(QStringLiteral("BOOKING_SCREEN_HOTEL_DETAIL")));
    }

    void roomSelectionFillsTheCart()
    {
        // Capturing has to begin before select(), whose console line is checked further down.
        testenv::ConsoleCapture console;
        SelectRoomState rooms;
        QCOMPARE(rooms.rooms().size(), 2);
        // The list was taken at set-up: a later selection does not reach it.
        Globals::selected_booking_hotel = HotelModel::empty();
        QCOMPARE(rooms.rooms().size(), 2);

        // The arguments are the index in the list and the number of rooms, so (1, 1) is one "r2".
        // A single call stores the chosen room, writes the cart row and moves the flow to the
        // guest step; the checks below take these one by one.
        rooms.select(1, 1);
        QCOMPARE(Globals::selected_booking_hotel_room.id, QStringLiteral("r2"));
        QCOMPARE(cartIds(), QStringList({"r2"}));
        QCOMPARE(cartQuantities(), QList<int>({1}));
        QVERIFY(SelectRoomState::showsGuestInformation());
        QCOMPARE(Globals::bookingPreviousScreen, std::optional<QString>(kSelectRoom));
        QVERIFY(console.anyContains(QStringLiteral("roomCountCallback: (value=1)")));

        // Back on the room list: the same room keeps one row, another room adds a second.
        Globals::bookingNextScreen = kSelectRoom;
        // The quantity is set and not added: r2 was chosen once before with 1 and still reads 1
        // after this call, where adding would give 2. Its position stays the first as well.
        rooms.select(1, 1);
        rooms.select(0, 1);
        QCOMPARE(cartIds(), QStringList({"r2", "r1"}));
        QCOMPARE(cartQuantities(), QList<int>({1, 1}));
        QCOMPARE(Globals::selected_booking_hotel_room.id, QStringLiteral("r1"));
        // One r2 at 140 and one r1 at 100.
        QCOMPARE(Globals::my_cart.total(), 240.0);

        // A stale index changes nothing.
        Globals::bookingNextScreen = kSelectRoom;
        // The list has indexes 0 and 1, so 2 is just past its end. The call has to return before
        // it touches the cart or the flow, which is why both are checked.
        rooms.select(2, 1);
        QCOMPARE(cartIds(), QStringList({"r2", "r1"}));
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(kSelectRoom));
    }

    // The label has two values. A whole number of at least 1000 gives "1k+", with no scaling, so
    // 1500 reads the same as 1000; everything else, including texts that are no whole number,
    // gives "0".
    void reviewsLabel_data()
    {
        QTest::addColumn<QString>("reviews");
        QTest::addColumn<QString>("label");
        QTest::newRow("1000") << "1000" << "1k+";
        QTest::newRow("1500") << "1500" << "1k+";
        QTest::newRow("999") << "999" << "0";
        QTest::newRow("empty") << "" << "0";
        QTest::newRow("a real") << "4.5" << "0";
        // The value would be large enough, but the text is a real number and only whole ones
        // count.
        QTest::newRow("1000.0") << "1000.0" << "0";
        QTest::newRow("negative") << "-1000" << "0";
        QTest::newRow("words") << "many" << "0";
        // Too large for a 64-bit integer and still a valid count, so a conversion that fails on
        // overflow and falls back to 0 would give the wrong label.
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << "1k+";
        // Blanks around the number and a leading plus are accepted.
        QTest::newRow("blanks and a sign") << " +1000 " << "1k+";
        // The value decides and not the number of digits: six characters, but 999.
        QTest::newRow("leading zeros") << "000999" << "0";
        QTest::newRow("zero") << "0" << "0";
    }
    void reviewsLabel()
    {
        // QTEST below compares with the column of the name given to it, so only the input is
        // fetched by hand.
        QFETCH(QString, reviews);
        QTEST(EnterGuestInformationState::reviewsLabel(reviews), "label");
    }

    void guestStepShowsTheStay()
    {
        road::startFlow(kGuest);
        // The default stay is one night. A week is set here so that the night count checked below
        // can be told apart from a count of days.
        Globals::set_selected_booking_checkout_date(QDate(2026, 3, 12));
        SelectRoomState().select(0, 1); // the flow is past the rooms: this is what the card did before
        // select() has its own effect on the flow, so the step under test is set again explicitly.
        Globals::bookingNextScreen = kGuest;
        // The view is a snapshot built from the globals; later changes to the cart do not reach v,
        // and the checks after the clearing call view() again.
        const GuestInformationView v = EnterGuestInformationState::view();
        QCOMPARE(v.hotelName, QStringLiteral("Grand Plaza Hotel"));
        QCOMPARE(v.rating, QStringLiteral("4.5"));
        QCOMPARE(v.reviewsLabel, QStringLiteral("1k+"));
        QCOMPARE(v.address, QStringLiteral("123 Main St, City, Country"));
        QCOMPARE(v.checkInDate, QStringLiteral("Thu, Mar 5"));
        QCOMPARE(v.checkInTime, QStringLiteral("10:00 AM"));
        QCOMPARE(v.checkOutDate, QStringLiteral("Thu, Mar 12"));
        QCOMPARE(v.checkOutTime, QStringLiteral("12:00 PM"));
        // A week apart, still one night.
        QCOMPARE(v.nights, QStringLiteral("1"));
        QCOMPARE(v.nightsLabel, QStringLiteral("Night"));
        // The room name comes from the room stored by select(), and the total from the cart row it
        // wrote.
        QCOMPARE(v.roomName, QStringLiteral("Deluxe Room"));
        QCOMPARE(v.total, QStringLiteral("$100.0"));
        QCOMPARE(v.usdTotal, QStringLiteral("USD 100.0"));

        // With no rows left the totals fall to zero while the chosen room and hotel stay, since
        // clearing the cart touches neither.
        Globals::my_cart.items.clear();
        QCOMPARE(EnterGuestInformationState::view().total, QStringLiteral("$0.0"));
        QCOMPARE(EnterGuestInformationState::view().usdTotal, QStringLiteral("USD 0.0"));
    }

    void backIsOneLevelDeep()
    {
        road::startFlow(kGuest);
        Globals::bookingPreviousScreen = kSelectRoom;
        // Back moves the previous screen into the next one and empties the previous. Here next
        // goes from guest to rooms and previous from rooms to an empty text.
        EnterGuestInformationState::back();
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(kSelectRoom));
        QCOMPARE(Globals::bookingPreviousScreen, std::optional<QString>(QString()));
        QVERIFY(!EnterGuestInformationState::showsCheckout());
        // Check out after Back: the previous value is the one Back restored.
        EnterGuestInformationState::checkOut();
        QVERIFY(EnterGuestInformationState::showsCheckout());
        QCOMPARE(Globals::bookingPreviousScreen, std::optional<QString>(kSelectRoom));
        // The first Back returns to the rooms and uses up the remembered screen; the second
        // therefore moves an empty text into the next screen.
        CheckoutState::back();
        CheckoutState::back();
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(QString()));
    }

    void checkoutRowsAndRemoval()
    {
        road::startFlow(kCheckout);
        const HotelModel hotel = road::hotelWithRooms();
        Globals::my_cart.updateItem(hotel.rooms.at(0), 1);
        Globals::my_cart.updateItem(hotel.rooms.at(1), 2);
        QCOMPARE(CheckoutState::rows(), (QList<CheckoutRow>{{"r1", "Deluxe Room", " (1 Rooms)"},
                                                            {"r2", "Superior Suite", " (2 Rooms)"}}));
        // Attached before the first removal and compared as a whole list at the end, which also
        // proves that the removal answered with Redraw sent no message.
        testenv::BusRecorder bookingsBus(*Globals::app().bookingsStreamController);

        // Two r2 at 140 remain, 280 in total, so the checkout stays open and only needs to be
        // drawn again.
        QCOMPARE(CheckoutState::remove(QStringLiteral("r1")), CheckoutState::RemoveOutcome::Redraw);
        QCOMPARE(CheckoutState::rows(), (QList<CheckoutRow>{{"r2", "Superior Suite", " (2 Rooms)"}}));
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(kCheckout));

        // Nothing is left to pay, so the flow returns to the rooms with the checkout remembered as
        // previous, and the hub is told to reload.
        QCOMPARE(CheckoutState::remove(QStringLiteral("r2")), CheckoutState::RemoveOutcome::BackToRooms);
        QVERIFY(Globals::my_cart.items.isEmpty());
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(kSelectRoom));
        QCOMPARE(Globals::bookingPreviousScreen, std::optional<QString>(kCheckout));
        // Hub messages may arrive after remove() has returned, hence the waiting comparison.
        QTRY_COMPARE(bookingsBus.messages, QStringList({"action=reload"}));
    }

    // A room that costs nothing does not keep the checkout open; it stays in the cart.
    void aFreeRoomLeavesTheCheckout()
    {
        road::startFlow(kCheckout, road::hotelWithRooms(Json::array({road::roomJson("r1", 100, "Deluxe Room"),
                                                                     road::roomJson("free", 0, "Staff Room")})));
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(0), 1);
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(1), 1);
        // The total decides and not the number of rows: removing r1 leaves one row worth 0, and a
        // check for an empty cart would keep the checkout open.
        QCOMPARE(CheckoutState::remove(QStringLiteral("r1")), CheckoutState::RemoveOutcome::BackToRooms);
        QCOMPARE(cartIds(), QStringList({"free"}));
        QCOMPARE(Globals::bookingNextScreen, std::optional<QString>(kSelectRoom));
    }

    void billBlockIsFixed()
    {
        // The cart is empty here and the block still shows its five lines, "Delivery fee" twice,
        // with the same amount: none of it is derived from the cart.
        QCOMPARE(CheckoutState::billLabels(),
                 QStringList({"Item Total", "Taxes & charges", "Delivery fee", "Delivery fee", "To Pay"}));
        QCOMPARE(CheckoutState::kBillAmount, QStringLiteral("$10"));
        CheckoutState::makePayment();
        QVERIFY(CheckoutState::showsPayment());
    }

    // Two rows, two quick taps: one request, members in order, the dates as calendar days.
    void cashSendsOneBooking()
    {
        road::startFlow(kPayment);
        const HotelModel hotel = road::hotelWithRooms();
        // r2 goes in first so that the order of the sent rows can only be the cart's order; sorted
        // by id, r1 would lead. The different quantities show that each number stays with its own
        // room.
        Globals::my_cart.updateItem(hotel.rooms.at(1), 2);
        Globals::my_cart.updateItem(hotel.rooms.at(0), 1);
        // The reply has to be set before the tap, as the request leaves on its own once pay() has
        // run.
        m_central.on(QStringLiteral("ADD_BOOKING"), Reply::json(Json::object()));
        testenv::BusRecorder homeBus(*Globals::app().homeStreamController);

        MakePaymentState screen;
        // Counts the redraws from the first tap on: loading switched on and loading switched off
        // make two. A second tap that got through would raise the number.
        QSignalSpy redraws(&screen, &MakePaymentState::changed);
        screen.pay();
        // Loading is set before pay() returns, without a turn of the event loop. The second tap
        // right below depends on that to be ignored.
        QVERIFY(screen.isLoading());
        screen.pay();
        QVERIFY(m_central.waitForRequests(QStringLiteral("ADD_BOOKING")));
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(redraws.count(), 2);
        // A tap on a screen made anew meanwhile would not have sent either; nothing else went out.
        testenv::nothingMoreWithin(200);
        QCOMPARE(m_central.count(QStringLiteral("ADD_BOOKING")), 1);

        const doubles::Request request = m_central.received(QStringLiteral("ADD_BOOKING")).first();
        QCOMPARE(request.path, QStringLiteral("/api/hotel"));
        // The expected body is put together member by member in the order it is sent, because the
        // comparison further down is made on the dumped text of both sides.
        Json want = Json::object();
        want["action"] = "ADD_BOOKING";
        // Taken from the running session, so the case does not depend on what the app state puts
        // into it.
        want["session"] = Globals::session->toJson();
        want["data"] = Json::array();
        for (const char *room : {"r2", "r1"}) {
            Json row = Json::object();
            row["hotel_id"] = "h1";
            row["room_id"] = room;
            // The view compares characters; comparing the bare pointers would only compare
            // addresses.
            row["quantity"] = QByteArrayView(room) == "r2" ? 2 : 1;
            row["checkin_date"] = "2026-03-05";
            row["checkout_date"] = "2026-03-06";
            want["data"].push_back(row);
        }
        QCOMPARE(jt::dump(request.json), jt::dump(want));
        // Other messages on the home stream are allowed, so the list is searched and not compared
        // as a whole.
        QTRY_VERIFY(homeBus.messages.contains(QStringLiteral("action=RELOAD_BOOKINGS")));
        QVERIFY(ui::SnackBars::history().isEmpty());
        // The cart stays as it was.
        QCOMPARE(cartIds(), QStringList({"r2", "r1"}));
    }

    // Only status 200 counts as booked, and its body is not looked at; 201 is a failure like 304
    // and 500. The logged column marks the one case without an answer, where an exception is
    // reported on the console as well as to the user.
    void outcomes_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("booked");
        QTest::addColumn<bool>("logged");
        QTest::newRow("200 with any body") << Reply::raw("not json", 200) << true << false;
        QTest::newRow("201") << Reply::json(Json::object(), 201) << false << false;
        QTest::newRow("304") << Reply::empty(304) << false << false;
        QTest::newRow("500") << Reply::json(Json{{"error", "x"}}, 500) << false << false;
        // Qt's HTTP stack itself sends a request again over a new connection when one closes unanswered.
        QTest::newRow("connection dropped") << Reply::dropConnection() << false << true;
    }
    void outcomes()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, booked);
        QFETCH(bool, logged);
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(0), 1);
        m_central.on(QStringLiteral("ADD_BOOKING"), reply);
        testenv::BusRecorder homeBus(*Globals::app().homeStreamController);
        testenv::ConsoleCapture console;

        MakePaymentState screen;
        screen.pay();
        // The dropped connection needs longer than the default limit, as its repeats have to run
        // out first.
        QTRY_VERIFY_WITH_TIMEOUT(!screen.isLoading(), 20000);
        if (logged)
            QVERIFY(m_central.count(QStringLiteral("ADD_BOOKING")) >= 1);
        else
            QCOMPARE(m_central.count(QStringLiteral("ADD_BOOKING")), 1);
        // Two of the checks below expect the absence of something. Handling the waiting events
        // first makes sure a late message would have been seen.
        testenv::drainEvents();
        QCOMPARE(homeBus.messages.contains(QStringLiteral("action=RELOAD_BOOKINGS")), booked);
        // The user hears nothing after a success and gets exactly one generic text after any
        // failure, whatever its status.
        QCOMPARE(ui::SnackBars::history(), booked ? QStringList() : QStringList{booking::genericErrorText()});
        QCOMPARE(console.anyContains(QStringLiteral("129.1: ADD_BOOKING ex=")), logged);
        QCOMPARE(console.anyContains(QStringLiteral("129.2: ADD_BOOKING stacktrace=")), logged);
    }

    void emptyCartSendsNothing()
    {
        MakePaymentState screen;
        // The empty cart is noticed before a request is made, and loading still has to end, or the
        // screen would stay on its loader.
        screen.pay();
        QTRY_VERIFY(!screen.isLoading());
        QCOMPARE(m_central.count(QStringLiteral("ADD_BOOKING")), 0);
        QCOMPARE(ui::SnackBars::history(), QStringList{MakePaymentState::kEmptyCartText});
    }

    // The task is not the screen's: closed meanwhile, it still books and tells the hub, or the user.
    void aClosedScreenStillReports()
    {
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(0), 1);
        // The delay keeps the request open long enough for the screen to be destroyed in the
        // middle of it. The failing status makes the outcome visible in the snack bar.
        m_central.on(QStringLiteral("ADD_BOOKING"), Reply::json(Json::object(), 502).after(std::chrono::milliseconds(300)));
        auto screen = std::make_unique<MakePaymentState>();
        screen->pay();
        QVERIFY(m_central.waitForRequests(QStringLiteral("ADD_BOOKING")));
        // The double has the request at this point, so the screen goes away during the booking and
        // not before it.
        screen.reset();
        QTRY_COMPARE(ui::SnackBars::history(), QStringList{booking::genericErrorText()});
        QTRY_VERIFY(!MakePaymentState::bookingInFlight());
        // Once it has ended, a new tap books again.
        MakePaymentState again;
        again.pay();
        // Two is the total since the case began, one from each screen. The second booking is still
        // waiting for its delayed answer here, and cleanup() waits for it.
        QVERIFY(m_central.waitForRequests(QStringLiteral("ADD_BOOKING"), 2));
    }

    void cancelSendsNothing()
    {
        Globals::my_cart.updateItem(Globals::selected_booking_hotel.rooms.at(0), 1);
        testenv::BusRecorder homeBus(*Globals::app().homeStreamController);
        MakePaymentState screen;
        // Cancel only sends a reload over the hub. The cart has a row, so the missing request
        // cannot be put down to an empty cart.
        screen.cancel();
        QVERIFY(screen.isLoading());
        QTRY_COMPARE(homeBus.messages, QStringList({"action=reload"}));
        testenv::nothingMoreWithin(200);
        QCOMPARE(m_central.count(), 0);
        // Loading is still on after the quiet period: cancel leaves the screen on its loader.
        QVERIFY(screen.isLoading());
    }

    void addNewCardReplacesTheList()
    {
        MakePaymentState screen;
        // An empty name stands for the payment list, the view a new screen starts with.
        QCOMPARE(screen.shownView(), QString());
        screen.showAddNewCard();
        QCOMPARE(screen.shownView(), QStringLiteral("AddNewCardScreen"));
        QVERIFY(!screen.isLoading());
    }
};

// Supplies main() with an application object. The include below it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestBookingRoad)
#include "tst_booking_road.moc"
