// The booking-screen flow: every transition of the flow with what the redrawn host then shows, what each
// host draws for each flow value, the one-level "Back", the hub's reset of page 15, the posts that a step
// sends; and the slot in which a host draws its successor: a successor keeps its state across redraws of
// its host while its kind stays, and is closed (with what it drew in its own place) for another kind.
#include "booking/flow/booking_flow_state.h"
#include "booking/flow/flow_slot.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "support/testenv.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <stdexcept>

using namespace booking;
using flow::Post;
using flow::Screen;
using flow::Statics;
using flow::Trigger;

// Checks the booking flow in three layers, from plain values up to widgets. The tables feed
// flow::step and flow::choose directly: step turns a trigger and the current statics into new
// statics and posts, and choose turns a host, those statics and a context into the screen to show.
// Further cases go through flow::run, which reads and writes the same statics in Globals and sends
// the posts on the buses. The last group lets a FlowSlot apply the choice to real widgets built by
// makers that the cases register. Globals and makers outlive a case, so init and cleanup restore
// them.
Q_DECLARE_METATYPE(booking::flow::Screen)
Q_DECLARE_METATYPE(booking::flow::Trigger)
Q_DECLARE_METATYPE(booking::flow::Statics)
Q_DECLARE_METATYPE(booking::flow::Post)

namespace {

// Means that no step is set. It is a null QString, which compares equal to an empty one, so it
// matches either form.
const QString kEmpty;
const QString kStart = flow::kStartAddBooking;
const QString kDetail = flow::kMyBookingDetail;
const QString kHotel = flow::kHotelDetail;
const QString kRoom = flow::kSelectRoom;
const QString kGuest = flow::kEnterGuestInformation;
const QString kCheckout = flow::kCheckout;
const QString kPayment = flow::kMakePayment;

// The defaults describe a flow with no previous screen and no booking selected, index -1.
Statics st(const QString &next, const QString &previous = {}, int index = -1) { return Statics{next, previous, index}; }

// A successor with state of its own: the text typed into it.
QWidget *statefulScreen(const QString &argument)
{
    // The caller takes over the new widget. Its text starts empty, so a test can tell a remade
    // screen from a kept one by typing into it.
    auto *edit = new QLineEdit;
    // The name records the argument the maker received, for example "made:b-1", which
    // slotRemakesForAnotherArgument reads back.
    edit->setObjectName(QStringLiteral("made:") + argument);
    return edit;
}

} // namespace

namespace QTest {
// Qt Test calls these overloads to print both values when a comparison fails. It releases the text
// with delete[], so each one returns a fresh copy from qstrdup.
template<>
char *toString(const Statics &s)
{
    // The quotes make an empty value visible in a failure message: a reset flow prints as {next=""
    // previous="" index=-1}.
    return qstrdup(QStringLiteral("{next=\"%1\" previous=\"%2\" index=%3}").arg(s.next, s.previous).arg(s.selectedBookingIndex).toUtf8().constData());
}
template<>
char *toString(const Screen &s)
{
    return qstrdup(flow::screenName(s).toUtf8().constData());
}
template<>
char *toString(const QList<Post> &posts)
{
    // Puts the bus before the action, because "reload" exists on both buses: "home:reload" and
    // "bookings:reload" are different posts.
    QStringList out;
    for (const Post &p : posts)
        out << (p.bus == Post::Bus::Home ? QStringLiteral("home:") : QStringLiteral("bookings:")) + p.action;
    return qstrdup(out.join(QLatin1Char(',')).toUtf8().constData());
}
} // namespace QTest

// A case that registers a maker must also add its screen to m_withMaker, because cleanup removes
// just the makers listed there.
class TestBookingFlow : public QObject {
    Q_OBJECT

    QList<Screen> m_withMaker;

private Q_SLOTS:
    // The order matters: store() writes the two screen values, and only afterwards are they
    // cleared, so a case starts with optionals that hold no value at all rather than an empty
    // text.
    void init()
    {
        flow::store(flow::reset());
        Globals::bookingNextScreen.reset();
        Globals::bookingPreviousScreen.reset();
    }

    // Runs after a failed case too. The maker in slotClosesTheChainBelowIt refers to a local
    // variable of that case, so it must not stay registered once the case has returned.
    void cleanup()
    {
        for (Screen s : m_withMaker)
            FlowScreens::setMaker(s, nullptr);
        m_withMaker.clear();
        // The case for nested slots gives the chosen hotel an id; left in place, it would make a
        // hotel look chosen in the cases that follow.
        Globals::selected_booking_hotel = HotelModel::empty();
        flow::store(flow::reset());
    }

    // ---- transitions: every row of the flow, the statics it writes, its posts, and what the screen that
    // then redraws shows ----

    void transitions_data()
    {
        // Each row has two halves. Trigger, before and index go into step, which must give after
        // and posts; host, hotelChosen and loaded then go into choose together with the statics
        // that step returned, which must give shows.
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<Statics>("before");
        // The position of the tapped card, used by the BookingCard rows; the other rows pass -1.
        QTest::addColumn<int>("index");
        QTest::addColumn<Statics>("after");
        QTest::addColumn<QList<Post>>("posts");
        QTest::addColumn<Screen>("host");  // the screen that redraws
        QTest::addColumn<bool>("hotelChosen");
        // The number of bookings in the list, against which the selected index is checked.
        QTest::addColumn<int>("loaded");
        QTest::addColumn<Screen>("shows"); // what it shows then

        const QList<Post> none;
        const Post homeHotel{Post::Bus::Home, QStringLiteral("RELOAD_HOTEL_DETAIL")};
        const Post bookingsReload{Post::Bus::Bookings, QStringLiteral("reload")};
        const Post homeBookings{Post::Bus::Home, QStringLiteral("RELOAD_BOOKINGS")};
        // Has the same action text as bookingsReload but goes to the other bus, so a row can pass
        // only if the bus is compared as well.
        const Post homeReload{Post::Bus::Home, QStringLiteral("reload")};

        // The values are streamed in the order of the columns above; a new column has to be added
        // at the same place in both.
        auto row = [](const char *name, Trigger t, Statics before, int index, Statics after, QList<Post> posts, Screen host,
                      bool hotel, int loaded, Screen shows) {
            QTest::newRow(name) << t << before << index << after << posts << host << hotel << loaded << shows;
        };
        // A redraw by the hub drops the whole flow: next, previous and the index 2 are all
        // cleared, although a hotel is chosen and the index would fit the list of 3.
        row("1 hub draws page 15 mid-flow", Trigger::HubDrawsBookings, st(kGuest, kRoom, 2), -1, st(kEmpty), none,
            Screen::Bookings, true, 3, Screen::Bookings);
        row("1 hub draws page 15 on a detail", Trigger::HubDrawsBookings, st(kDetail, kEmpty, 1), -1, st(kEmpty), none,
            Screen::Bookings, false, 3, Screen::Bookings);
        row("2 plus", Trigger::AddBooking, st(kEmpty), -1, st(kStart, kEmpty), none, Screen::Bookings, false, 0,
            Screen::Dashboard);
        // Index 2 with 3 bookings loaded is the last valid position, so the detail is shown.
        row("3 third card", Trigger::BookingCard, st(kEmpty), 2, st(kDetail, kEmpty, 2), none, Screen::Bookings, false, 3,
            Screen::BookingDetail);
        // Index 0 is a real selection and must not be mistaken for none, which is -1.
        row("3 first card", Trigger::BookingCard, st(kEmpty), 0, st(kDetail, kEmpty, 0), none, Screen::Bookings, false, 1,
            Screen::BookingDetail);
        row("4 dashboard hotel", Trigger::DashboardHotel, st(kStart, kEmpty), -1, st(kHotel, kStart), none,
            Screen::Dashboard, true, 0, Screen::HotelDetail);
        // The statics move on to the hotel detail just as in the row above, but without a chosen
        // hotel the dashboard keeps showing itself. The check is made in choose, not in step.
        row("4 dashboard hotel without id", Trigger::DashboardHotel, st(kStart, kEmpty), -1, st(kHotel, kStart), none,
            Screen::Dashboard, false, 0, Screen::Dashboard);
        // Writes the same statics as the dashboard's own hotel card and differs only in the post.
        row("5 hotel list card", Trigger::ListHotel, st(kStart, kEmpty), -1, st(kHotel, kStart), QList<Post>{homeHotel},
            Screen::Dashboard, true, 0, Screen::HotelDetail);
        row("6 select room", Trigger::SelectRoomButton, st(kHotel, kStart), -1, st(kRoom, kHotel), none,
            Screen::HotelDetail, true, 0, Screen::SelectRoom);
        row("7 room next", Trigger::RoomNext, st(kRoom, kHotel), -1, st(kGuest, kRoom), none, Screen::SelectRoom, true, 0,
            Screen::EnterGuestInformation);
        row("8 guest check out", Trigger::GuestCheckOut, st(kGuest, kRoom), -1, st(kCheckout, kGuest), none,
            Screen::EnterGuestInformation, true, 0, Screen::Checkout);
        row("9 make payment", Trigger::MakePaymentButton, st(kCheckout, kGuest), -1, st(kPayment, kCheckout), none,
            Screen::Checkout, true, 0, Screen::MakePayment);
        // The flow goes back two steps, to the room selection, with the checkout as previous. The
        // post makes the bookings page redraw, and that host shows the room selection directly.
        row("10 checkout emptied", Trigger::CheckoutEmptied, st(kCheckout, kGuest), -1, st(kRoom, kCheckout),
            QList<Post>{bookingsReload}, Screen::Bookings, true, 0, Screen::SelectRoom);
        // "Back" redraws only its own screen, which hosts only the step after it: it keeps showing itself.
        row("11 back on checkout", Trigger::Back, st(kCheckout, kGuest), -1, st(kGuest, kEmpty), none, Screen::Checkout,
            true, 0, Screen::Checkout);
        row("11 back on guest information", Trigger::Back, st(kGuest, kRoom), -1, st(kRoom, kEmpty), none,
            Screen::EnterGuestInformation, true, 0, Screen::EnterGuestInformation);
        // The first "Back" used up the previous value, so the second one has nothing to move to
        // and leaves both values empty.
        row("11 second back", Trigger::Back, st(kGuest, kEmpty), -1, st(kEmpty, kEmpty), none,
            Screen::EnterGuestInformation, true, 0, Screen::EnterGuestInformation);
        // The reload sets the index to -1 first (the bookings page does): the detail value stays current.
        row("12 detail empty ok", Trigger::DetailEmptyOk, st(kDetail, kEmpty, -1), -1, st(kDetail, kEmpty, -1),
            QList<Post>{bookingsReload}, Screen::Bookings, false, 3, Screen::BookingsEmpty);
        // This trigger and the next only post. The statics stay on the payment, so the checkout
        // goes on showing it until something else resets the flow.
        row("13 booking made", Trigger::BookingMade, st(kPayment, kCheckout), -1, st(kPayment, kCheckout),
            QList<Post>{homeBookings}, Screen::Checkout, true, 0, Screen::MakePayment);
        row("14 payment cancel", Trigger::PaymentCancel, st(kPayment, kCheckout), -1, st(kPayment, kCheckout),
            QList<Post>{homeReload}, Screen::Checkout, true, 0, Screen::MakePayment);
    }

    void transitions()
    {
        QFETCH(Trigger, trigger);
        QFETCH(Statics, before);
        QFETCH(int, index);
        QFETCH(Statics, after);
        QFETCH(QList<Post>, posts);
        QFETCH(Screen, host);
        QFETCH(bool, hotelChosen);
        QFETCH(int, loaded);
        QFETCH(Screen, shows);

        // The statics are passed in and returned as values, so the rows need no setup in Globals.
        const flow::Step result = flow::step(trigger, before, index);
        QCOMPARE(result.statics, after);
        QCOMPARE(result.posts, posts);
        // Uses the result of step rather than the expected column, so that the two functions are
        // tested as they work together.
        QCOMPARE(flow::choose(host, result.statics, flow::HostContext{hotelChosen, loaded}), shows);
    }

    // ---- what each host draws ----

    void hosts_data()
    {
        // Each host accepts just a few next values; for the others it draws itself. The rows pair
        // hosts with values of their own, of later steps and of no step.
        QTest::addColumn<Screen>("host");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("hotelChosen");
        QTest::addColumn<int>("loaded");
        QTest::addColumn<Screen>("shows");

        // The defaults are no index, no chosen hotel and an empty list, so a row spells out only
        // what its result depends on.
        auto row = [](const char *name, Screen host, const QString &next, Screen shows, int index = -1, bool hotel = false,
                      int loaded = 0) { QTest::newRow(name) << host << next << index << hotel << loaded << shows; };
        // An empty, unknown or wrongly cased value is no error: the match is exact, and the host
        // falls back to its own content.
        row("bookings: empty value", Screen::Bookings, kEmpty, Screen::Bookings);
        row("bookings: unknown value", Screen::Bookings, QStringLiteral("NO_SUCH_SCREEN"), Screen::Bookings);
        row("bookings: value in lower case", Screen::Bookings, QStringLiteral("start_add_booking"), Screen::Bookings);
        row("bookings: dashboard", Screen::Bookings, kStart, Screen::Dashboard);
        row("bookings: detail", Screen::Bookings, kDetail, Screen::BookingDetail, 1, false, 2);
        row("bookings: detail without index", Screen::Bookings, kDetail, Screen::BookingsEmpty, -1, false, 2);
        // A reload emptied the list after the card was tapped: no read past its end.
        row("bookings: detail past the list", Screen::Bookings, kDetail, Screen::BookingsEmpty, 2, false, 2);
        // The smallest case past the end: index 0 is not below a count of 0, so the empty screen
        // is shown.
        row("bookings: detail of an emptied list", Screen::Bookings, kDetail, Screen::BookingsEmpty, 0, false, 0);
        // The bookings page shows the room selection without a chosen hotel, while the dashboard,
        // further down, requires one for the same value.
        row("bookings: room selection", Screen::Bookings, kRoom, Screen::SelectRoom);
        // A hotel is chosen here, so the refusal is due to the host alone and not to a missing
        // hotel.
        row("bookings: hotel detail is not its own", Screen::Bookings, kHotel, Screen::Bookings, -1, true);
        row("bookings: guest information is not its own", Screen::Bookings, kGuest, Screen::Bookings, -1, true);
        row("dashboard: hotel detail", Screen::Dashboard, kHotel, Screen::HotelDetail, -1, true);
        row("dashboard: hotel detail without hotel", Screen::Dashboard, kHotel, Screen::Dashboard);
        row("dashboard: room selection", Screen::Dashboard, kRoom, Screen::SelectRoom, -1, true);
        row("dashboard: room selection without hotel", Screen::Dashboard, kRoom, Screen::Dashboard);
        row("dashboard: itself", Screen::Dashboard, kStart, Screen::Dashboard, -1, true);
        // A redraw of the dashboard later in the flow shows the dashboard again.
        row("dashboard: guest information", Screen::Dashboard, kGuest, Screen::Dashboard, -1, true);
        row("hotel detail: room selection", Screen::HotelDetail, kRoom, Screen::SelectRoom, -1, true);
        row("hotel detail: itself", Screen::HotelDetail, kHotel, Screen::HotelDetail, -1, true);
        row("hotel detail: checkout", Screen::HotelDetail, kCheckout, Screen::HotelDetail, -1, true);
        row("room selection: guest information", Screen::SelectRoom, kGuest, Screen::EnterGuestInformation);
        row("room selection: itself", Screen::SelectRoom, kRoom, Screen::SelectRoom);
        row("guest information: checkout", Screen::EnterGuestInformation, kCheckout, Screen::Checkout);
        // After "Back" the next value names the room selection, which this screen does not host,
        // so it remains as it is.
        row("guest information: itself after back", Screen::EnterGuestInformation, kRoom, Screen::EnterGuestInformation);
        row("checkout: payment", Screen::Checkout, kPayment, Screen::MakePayment);
        row("checkout: itself", Screen::Checkout, kCheckout, Screen::Checkout);
        row("checkout: itself after back", Screen::Checkout, kGuest, Screen::Checkout);
        row("payment hosts nothing", Screen::MakePayment, kPayment, Screen::MakePayment);
        row("detail hosts nothing", Screen::BookingDetail, kDetail, Screen::BookingDetail, 0, false, 1);
    }

    void hosts()
    {
        QFETCH(Screen, host);
        QFETCH(QString, next);
        QFETCH(int, index);
        QFETCH(bool, hotelChosen);
        QFETCH(int, loaded);
        QFETCH(Screen, shows);
        // The previous screen is left empty, as the hosts' choice is tested here by next value,
        // index and context.
        QCOMPARE(flow::choose(host, st(next, kEmpty, index), flow::HostContext{hotelChosen, loaded}), shows);
    }

    // ---- against Globals ----

    void backIsOneLevelDeep()
    {
        // From checkout with guest information behind it, the first "Back" gives guest information
        // with nothing behind it, and the second gives two empty values. Earlier screens are not
        // remembered.
        flow::store(st(kCheckout, kGuest));
        QCOMPARE(flow::run(Trigger::Back), st(kGuest, kEmpty));
        QCOMPARE(flow::run(Trigger::Back), st(kEmpty, kEmpty));
        QCOMPARE(Globals::bookingNextScreen.value_or(QStringLiteral("<none>")), kEmpty);
        QCOMPARE(Globals::bookingPreviousScreen.value_or(QStringLiteral("<none>")), kEmpty);
    }

    void statics_without_value_read_as_empty()
    {
        Globals::bookingNextScreen.reset();
        Globals::bookingPreviousScreen.reset();
        // Index 4 must survive both calls below: reading does not alter it, and AddBooking changes
        // the screens but leaves the selection.
        Globals::selected_booking_index = 4;
        QCOMPARE(flow::current(), st(kEmpty, kEmpty, 4));
        QCOMPARE(flow::run(Trigger::AddBooking), st(kStart, kEmpty, 4));
        QCOMPARE(*Globals::bookingNextScreen, kStart);
    }

    // Goes through Globals from end to end: run stores the new statics, current reads them back,
    // and choose decides on them without an explicit context.
    void plusThenHubRedraw()
    {
        flow::run(Trigger::AddBooking);
        QCOMPARE(flow::choose(Screen::Bookings, flow::current()), Screen::Dashboard);
        flow::run(Trigger::HubDrawsBookings);
        QCOMPARE(flow::current(), st(kEmpty, kEmpty, -1));
        QCOMPARE(flow::choose(Screen::Bookings, flow::current()), Screen::Bookings);
    }

    // An empty column means that nothing may arrive on that bus. The expected text is the action
    // of the post with "action=" in front.
    void runPostsOnTheBuses_data()
    {
        QTest::addColumn<Trigger>("trigger");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("bookings");
        QTest::newRow("list hotel") << Trigger::ListHotel << QStringLiteral("action=RELOAD_HOTEL_DETAIL") << QString();
        QTest::newRow("checkout emptied") << Trigger::CheckoutEmptied << QString() << QStringLiteral("action=reload");
        QTest::newRow("detail empty ok") << Trigger::DetailEmptyOk << QString() << QStringLiteral("action=reload");
        QTest::newRow("booking made") << Trigger::BookingMade << QStringLiteral("action=RELOAD_BOOKINGS") << QString();
        QTest::newRow("payment cancel") << Trigger::PaymentCancel << QStringLiteral("action=reload") << QString();
        QTest::newRow("plus posts nothing") << Trigger::AddBooking << QString() << QString();
    }

    void runPostsOnTheBuses()
    {
        QFETCH(Trigger, trigger);
        QFETCH(QString, home);
        QFETCH(QString, bookings);
        // Declared before the subscriptions, so they are destroyed after them; the callbacks hold
        // references to these lists.
        QStringList homeGot, bookingsGot;
        Subscription a = Globals::app().homeStreamController->listen([&](const QString &m) { homeGot << m; });
        Subscription b = Globals::app().bookingsStreamController->listen([&](const QString &m) { bookingsGot << m; });
        flow::run(trigger);
        testenv::nothingMoreWithin(50); // nothing more may arrive
        // Both buses are compared in each row, so a post sent to the wrong bus fails twice: once
        // as missing and once as unexpected.
        QCOMPARE(homeGot, home.isEmpty() ? QStringList() : QStringList{home});
        QCOMPARE(bookingsGot, bookings.isEmpty() ? QStringList() : QStringList{bookings});
    }

    // ---- the slot ----

    void slotKeepsSuccessorOfTheSameKind()
    {
        // Both makers build the same kind of widget, so a change of screen cannot be told by the
        // widget's type, only by its text and the flowScreen property.
        FlowScreens::setMaker(Screen::Dashboard, statefulScreen);
        FlowScreens::setMaker(Screen::SelectRoom, statefulScreen);
        m_withMaker << Screen::Dashboard << Screen::SelectRoom;
        auto *own = new QLineEdit;
        FlowSlot slot(Screen::Bookings, own);
        slot.resize(300, 300);
        // isVisible() is true only if the parents are shown too, so the slot itself must be shown
        // for the checks below.
        slot.show();
        QSignalSpy switched(&slot, &FlowSlot::switched);

        QCOMPARE(slot.showChosen(flow::HostContext{}), Screen::Bookings);
        QVERIFY(!slot.successor());
        // Showing the host's own content at the start is not a switch, so the count begins at 0.
        QCOMPARE(switched.count(), 0);
        own->setText(QStringLiteral("typed on the list"));

        flow::run(Trigger::AddBooking);
        QCOMPARE(slot.showChosen(flow::HostContext{}), Screen::Dashboard);
        // A QPointer becomes null when its widget is destroyed, so the test can see the end of
        // this screen without touching freed memory.
        QPointer<QLineEdit> dashboard = qobject_cast<QLineEdit *>(slot.successor());
        QVERIFY(dashboard);
        QVERIFY(dashboard->isVisible());
        QVERIFY(!own->isVisible());
        dashboard->setText(QStringLiteral("typed on the dashboard"));

        // The host redraws (a reload of the list, a tab change...) with the same flow value.
        for (int i = 0; i < 3; ++i)
            slot.showChosen(flow::HostContext{});
        // Gives queued events a chance to run first; a screen that a redraw had marked for later
        // deletion would otherwise still look alive.
        testenv::drainEvents();
        QCOMPARE(slot.successor(), dashboard.data());
        QVERIFY(dashboard);
        QCOMPARE(dashboard->text(), QStringLiteral("typed on the dashboard"));
        // Still the one switch to the dashboard: the three redraws with the same value add none.
        QCOMPARE(switched.count(), 1);

        // Another kind: the dashboard's state ends, a new screen is made.
        flow::store(st(kRoom, kStart));
        QCOMPARE(slot.showChosen(flow::HostContext{}), Screen::SelectRoom);
        // The old screen may be gone already or only hidden while it waits for deletion. Either is
        // fine at this moment, and the next line waits for the deletion.
        QVERIFY(dashboard.isNull() || !dashboard->isVisible());
        QTRY_VERIFY(dashboard.isNull());
        QVERIFY(slot.successor());
        // The empty text shows that this is a new widget and not the dashboard's field used again.
        QVERIFY(qobject_cast<QLineEdit *>(slot.successor())->text().isEmpty());
        // The maker does not set this property; it comes from the slot side and names the kind of
        // screen shown.
        QCOMPARE(slot.successor()->property("flowScreen").toString(), QStringLiteral("SelectRoom"));

        // Back to the host's own content, which kept its state underneath.
        flow::run(Trigger::HubDrawsBookings);
        QCOMPARE(slot.showChosen(flow::HostContext{}), Screen::Bookings);
        QVERIFY(!slot.successor());
        QVERIFY(own->isVisible());
        QCOMPARE(own->text(), QStringLiteral("typed on the list"));
        // Three switches in all: to the dashboard, to the room selection and back to the host's
        // own content.
        QCOMPARE(switched.count(), 3);
    }

    // Calls showScreen directly, so the kind and the argument are given by the test and no flow
    // value is involved. The same pair keeps the widget; "b-2" after "b-1" makes a new one,
    // although the kind is unchanged.
    void slotRemakesForAnotherArgument()
    {
        FlowScreens::setMaker(Screen::BookingDetail, statefulScreen);
        m_withMaker << Screen::BookingDetail;
        FlowSlot slot(Screen::Bookings, new QWidget);
        slot.showScreen(Screen::BookingDetail, QStringLiteral("b-1"));
        QPointer<QWidget> first = slot.successor();
        QCOMPARE(first->objectName(), QStringLiteral("made:b-1"));
        slot.showScreen(Screen::BookingDetail, QStringLiteral("b-1"));
        QCOMPARE(slot.successor(), first.data());
        slot.showScreen(Screen::BookingDetail, QStringLiteral("b-2"));
        QCOMPARE(slot.successor()->objectName(), QStringLiteral("made:b-2"));
        QTRY_VERIFY(first.isNull());
    }

    // A successor that hosts a successor of its own: replacing it closes both.
    void slotClosesTheChainBelowIt()
    {
        QPointer<FlowSlot> inner;
        // The return type is spelled out because the lambda returns a QPointer, which has to be
        // converted to the QWidget pointer that a maker gives.
        FlowScreens::setMaker(Screen::Dashboard, [&inner](const QString &) -> QWidget * {
            inner = new FlowSlot(Screen::Dashboard, new QWidget);
            return inner;
        });
        FlowScreens::setMaker(Screen::HotelDetail, statefulScreen);
        m_withMaker << Screen::Dashboard << Screen::HotelDetail;
        // The inner slot is asked below without a context, and a dashboard hosts the hotel detail
        // only if a hotel is chosen; this id makes it so.
        Globals::selected_booking_hotel.id = QStringLiteral("h1");

        FlowSlot outer(Screen::Bookings, new QWidget);
        flow::run(Trigger::AddBooking);
        QCOMPARE(outer.showChosen(flow::HostContext{}), Screen::Dashboard);
        QVERIFY(inner);
        QCOMPARE(inner->showChosen(), Screen::Dashboard);
        flow::run(Trigger::DashboardHotel);
        QCOMPARE(inner->showChosen(), Screen::HotelDetail);
        // Watched on its own, since it lives inside the inner slot and the outer one has no direct
        // hold on it.
        QPointer<QWidget> hotel = inner->successor();
        QVERIFY(hotel);

        // The outer host redraws while the hotel detail is current: it does not host that value, so it shows
        // itself and the dashboard with the hotel detail in it ends.
        QCOMPARE(outer.showChosen(flow::HostContext{}), Screen::Bookings);
        // The deletion may come with a later event, so it is awaited. The hotel detail needs no
        // wait of its own, as it goes together with the slot that contains it.
        QTRY_VERIFY(inner.isNull());
        QVERIFY(hotel.isNull());
    }

    void missingOrFailingMakerGivesAStandIn_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("no maker") << false;
        QTest::newRow("maker throws") << true;
    }

    // In both rows the slot must still have a successor: a plain widget named "flowStandIn" that
    // carries the name of the wanted screen. An exception from a maker must not get out of
    // showScreen, where it would end the case.
    void missingOrFailingMakerGivesAStandIn()
    {
        QFETCH(bool, throws);
        if (throws) {
            FlowScreens::setMaker(Screen::Checkout, [](const QString &) -> QWidget * { throw std::runtime_error("bad"); });
            m_withMaker << Screen::Checkout;
        } else {
            // Removes the maker explicitly, so the row does not depend on whether one was
            // registered before.
            FlowScreens::setMaker(Screen::Checkout, nullptr);
        }
        FlowSlot slot(Screen::EnterGuestInformation, new QWidget);
        slot.showScreen(Screen::Checkout);
        QVERIFY(slot.successor());
        QCOMPARE(slot.successor()->objectName(), QStringLiteral("flowStandIn"));
        QCOMPARE(slot.successor()->property("flowScreen").toString(), QStringLiteral("Checkout"));
    }
};

// The slots are widgets, so the cases need the QApplication that this macro creates, even where
// they only compare values.
QTEST_MAIN(TestBookingFlow)
#include "tst_booking_flow.moc"
