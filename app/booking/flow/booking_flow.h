#pragma once
// The booking-screen flow: which hotel-booking screen fills the bookings page (hub page 15).
//
// There is no navigation stack. The flow is three statics of the signed-in state: the current screen (one of
// the values below), the value "Back" returns to and the selected booking (booking_flow_state.h holds them).
// Every screen of the flow, each time it is drawn, asks choose() whether the current value names a screen it
// hosts, and then draws that screen in its own place (FlowSlot, flow_slot.h). A control changes the flow
// through run(), one synchronous step, and redraws only its own screen: a new value takes effect when a
// screen that hosts it is next drawn.
//
// Everything here runs on the one UI event loop and is pure; current(), store() and run() of
// booking_flow_state.h read and write the held statics.

#include <QLatin1String>
#include <QList>
#include <QString>

namespace booking::flow {

// The flow values, exactly as the held current screen names them. Any other text, the empty one included,
// means the bookings page.
inline constexpr QLatin1String kStartAddBooking("START_ADD_BOOKING");
inline constexpr QLatin1String kMyBookingDetail("MYBOOKING_DETAIL");
inline constexpr QLatin1String kHotelDetail("BOOKING_SCREEN_HOTEL_DETAIL");
inline constexpr QLatin1String kSelectRoom("BOOKING_SCREEN_SELECT_ROOM");
inline constexpr QLatin1String kEnterGuestInformation("BOOKING_SCREEN_ENTER_GUEST_INFORMATION");
inline constexpr QLatin1String kCheckout("BOOKING_SCREEN_CHECKOUT");
inline constexpr QLatin1String kMakePayment("BOOKING_SCREEN_MAKEPAYMENT");

// The screens of the flow. A host is one of them too: choose() answers the host itself when it draws its own
// content.
enum class Screen {
    Bookings,      // MyBookings' own page: the tabs with the bookings list
    BookingsEmpty, // MyBookings' own empty screen: a detail asked for without a booking to show
    Dashboard,
    BookingDetail,
    HotelDetail,
    SelectRoom,
    EnterGuestInformation,
    Checkout,
    MakePayment, // drawn in the checkout's body, below its title bar
};

// The screen's class name ("DashboardScreen"), for stand-ins, object names and test output.
QString screenName(Screen screen);

// The flow statics. A held text without a value reads as the empty text.
struct Statics {
    QString next;
    QString previous;
    int selectedBookingIndex = -1;
    bool operator==(const Statics &) const = default;
};

// What a host knows besides the statics when it chooses.
struct HostContext {
    bool hotelChosen = false; // the hotel chosen for booking has a non-empty id
    int loadedBookings = 0;   // MyBookings: the size of its loaded list
};

// What host draws for these statics: host itself, or the screen it draws in its own place.
// MyBookings (host Bookings) answers BookingsEmpty for a detail whose index is below 0 or, because a reload
// may have emptied the list since the card was tapped, not inside the loaded list.
Screen choose(Screen host, const Statics &statics, const HostContext &context = {});

// "Forward": previous := next, next := value.
Statics forward(Statics statics, const QString &value);
// "Back", one level deep: next := previous, previous := empty. A second Back empties next as well.
Statics back(Statics statics);
// The hub's build of page 15: both texts empty, no booking selected.
Statics reset();

// The controls that change the flow.
enum class Trigger {
    HubDrawsBookings,  // the hub builds page 15 (every build while page 15 is its page)
    AddBooking,        // "+" on the bookings page
    BookingCard,       // booking card i on the bookings page
    DashboardHotel,    // a hotel card on the dashboard (the screen empties the cart and selects the hotel)
    ListHotel,         // a hotel card or its heart in the hotel list (the screen selects the hotel)
    SelectRoomButton,  // "Select Room" on the hotel detail
    RoomNext,          // "Next" on a room card (the screen selects the room and sets its cart row)
    GuestCheckOut,     // "Check out" on the guest information
    MakePaymentButton, // "Make payment" on the checkout
    CheckoutEmptied,   // "Remove" on the checkout leaving a total not above 0
    Back,              // "Back" on the guest information or the checkout
    DetailEmptyOk,     // "Ok" on the booking detail's empty screen
    BookingMade,       // a booking made on the payment screen
    PaymentCancel,     // "Cancel" on the payment screen
};

// A message that a step posts.
struct Post {
    enum class Bus { Home, Bookings };
    Bus bus = Bus::Home;
    QString action;
    bool operator==(const Post &) const = default;
};

struct Step {
    Statics statics;
    QList<Post> posts;
};

// The step of one trigger, without touching anything. index is the booking card's position (BookingCard
// only).
Step step(Trigger trigger, const Statics &statics, int index = -1);

} // namespace booking::flow
