/*
 * Holds the navigation rules of the booking screens as functions that take the current Statics by
 * value or const reference and return a result, changing nothing themselves. step() turns a
 * trigger into the next Statics plus the bus messages to send, and choose() then decides from
 * those Statics which screen a host shows. The caller has to store the returned Statics and send
 * the posts, or a step has no effect.
 */
#include "booking/flow/booking_flow.h"

#include "core/bus_actions.h"

namespace booking::flow {

QString screenName(Screen screen)
{
    switch (screen) {
    case Screen::Bookings:
        return QStringLiteral("MyBookings");
    case Screen::BookingsEmpty:
        return QStringLiteral("BKEmptyScreen5");
    case Screen::Dashboard:
        return QStringLiteral("DashboardScreen");
    case Screen::BookingDetail:
        return QStringLiteral("BookingDetail");
    case Screen::HotelDetail:
        return QStringLiteral("HotelDetail");
    case Screen::SelectRoom:
        return QStringLiteral("SelectRoom");
    case Screen::EnterGuestInformation:
        return QStringLiteral("EnterGuestInformation");
    case Screen::Checkout:
        return QStringLiteral("Checkout");
    case Screen::MakePayment:
        return QStringLiteral("MakePayment");
    }
    // Reached only when no case matches, and gives a null string.
    return QString();
}

// Each host answers only to the values of next that it knows and otherwise shows itself, so a
// value meant for another host does no harm here.
Screen choose(Screen host, const Statics &statics, const HostContext &context)
{
    const QString &next = statics.next;
    switch (host) {
    case Screen::Bookings:
    case Screen::BookingsEmpty:
        if (next == kStartAddBooking)
            return Screen::Dashboard;
        if (next == kMyBookingDetail) {
            // The index must point into the loaded bookings: with 3 loaded, 0 to 2 open the
            // detail, while 3 or the -1 set by reset() shows the empty screen.
            const int i = statics.selectedBookingIndex;
            return i >= 0 && i < context.loadedBookings ? Screen::BookingDetail : Screen::BookingsEmpty;
        }
        if (next == kSelectRoom)
            return Screen::SelectRoom;
        return Screen::Bookings;
    case Screen::Dashboard:
        // A matching next is not enough here. Without a chosen hotel the dashboard stays, as both
        // targets need one.
        if (context.hotelChosen && next == kHotelDetail)
            return Screen::HotelDetail;
        if (context.hotelChosen && next == kSelectRoom)
            return Screen::SelectRoom;
        return Screen::Dashboard;
    case Screen::HotelDetail:
        return next == kSelectRoom ? Screen::SelectRoom : Screen::HotelDetail;
    case Screen::SelectRoom:
        return next == kEnterGuestInformation ? Screen::EnterGuestInformation : Screen::SelectRoom;
    case Screen::EnterGuestInformation:
        return next == kCheckout ? Screen::Checkout : Screen::EnterGuestInformation;
    case Screen::Checkout:
        return next == kMakePayment ? Screen::MakePayment : Screen::Checkout;
    case Screen::BookingDetail:
    case Screen::MakePayment:
        return host; // they host nothing
    }
    return host;
}

// Keeps one step of history: going from kHotelDetail to kSelectRoom leaves kHotelDetail in
// previous and drops what was there before. The selected booking index is carried along.
Statics forward(Statics statics, const QString &value)
{
    statics.previous = statics.next;
    statics.next = value;
    return statics;
}

// Undoes one forward() and empties previous, so a second back in a row leaves next empty too, and
// each host then shows its default screen.
Statics back(Statics statics)
{
    statics.next = statics.previous;
    statics.previous.clear();
    return statics;
}

Statics reset() { return Statics{QString(), QString(), -1}; }

// The index is read only for BookingCard, and other triggers ignore it.
Step step(Trigger trigger, const Statics &statics, int index)
{
    using bus::actions::kReload;
    using bus::actions::kReloadBookings;
    using bus::actions::kReloadHotelDetail;
    const auto home = [](QLatin1String action) { return Post{Post::Bus::Home, action}; };
    const auto bookings = [](QLatin1String action) { return Post{Post::Bus::Bookings, action}; };

    switch (trigger) {
    case Trigger::HubDrawsBookings:
        return {reset(), {}};
    case Trigger::AddBooking:
        return {forward(statics, kStartAddBooking), {}};
    case Trigger::BookingCard: {
        Statics out = forward(statics, kMyBookingDetail);
        out.selectedBookingIndex = index;
        return {out, {}};
    }
    case Trigger::DashboardHotel:
        return {forward(statics, kHotelDetail), {}};
    case Trigger::ListHotel:
        return {forward(statics, kHotelDetail), {home(kReloadHotelDetail)}};
    case Trigger::SelectRoomButton:
        return {forward(statics, kSelectRoom), {}};
    case Trigger::RoomNext:
        return {forward(statics, kEnterGuestInformation), {}};
    case Trigger::GuestCheckOut:
        return {forward(statics, kCheckout), {}};
    case Trigger::MakePaymentButton:
        return {forward(statics, kMakePayment), {}};
    case Trigger::CheckoutEmptied:
        // The only case that both moves and posts on the Bookings bus.
        return {forward(statics, kSelectRoom), {bookings(kReload)}};
    case Trigger::Back:
        return {back(statics), {}};
    // This trigger and the two after it leave the Statics as they are and only ask for a reload.
    // The bus matters, because kReload is posted to Bookings here but to Home for PaymentCancel.
    case Trigger::DetailEmptyOk:
        return {statics, {bookings(kReload)}};
    case Trigger::BookingMade:
        return {statics, {home(kReloadBookings)}};
    case Trigger::PaymentCancel:
        return {statics, {home(kReload)}};
    }
    return {statics, {}};
}

} // namespace booking::flow
