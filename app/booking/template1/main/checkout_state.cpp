/*
 * Turns the cart in Globals and the current flow value into what the checkout shows, and turns its
 * buttons into flow triggers. Nothing is cached between calls, so a caller that changes the cart
 * has to ask for the rows again.
 */
#include "booking/template1/main/checkout_state.h"

#include "booking/flow/booking_flow_state.h"
#include "kit/helper/translation.h"
#include "globals/globals.h"

using booking::flow::Trigger;
using kit::tr;

bool CheckoutState::showsPayment()
{
    // The flow value stays the single source: no flag here remembers that the payment was opened.
    return booking::flow::choose(booking::flow::Screen::Checkout, booking::flow::current())
           == booking::flow::Screen::MakePayment;
}

QList<CheckoutRow> CheckoutState::rows()
{
    QList<CheckoutRow> out;
    for (const auto &[id, item] : Globals::my_cart.items)
        out << CheckoutRow{id, item.room.name,
                           QStringLiteral(" (%1 %2)").arg(item.quantity).arg(tr(QStringLiteral("Rooms")))};
    return out;
}

CheckoutState::RemoveOutcome CheckoutState::remove(const QString &roomId)
{
    const MyCartItemModel row = Globals::my_cart.items.value(roomId);
    HotelRoomModel room = row.room;
    // The id is set from the row's key, so the update addresses that row whatever id the stored
    // room carries. The quantity passed is 0, not one less.
    room.id = roomId;
    Globals::my_cart.updateItem(room, 0);
    // A room that costs nothing does not keep the checkout open.
    if (Globals::my_cart.total() > 0)
        return RemoveOutcome::Redraw;
    // Also asks the bookings list to reload: its redraw shows the room selection.
    booking::flow::run(Trigger::CheckoutEmptied);
    return RemoveOutcome::BackToRooms;
}

QStringList CheckoutState::billLabels()
{
    return {tr(QStringLiteral("Item Total")), tr(QStringLiteral("Taxes & charges")),
            tr(QStringLiteral("Delivery fee")), tr(QStringLiteral("Delivery fee")),
            tr(QStringLiteral("To Pay"))};
}

void CheckoutState::makePayment() { booking::flow::run(Trigger::MakePaymentButton); }

void CheckoutState::back() { booking::flow::run(Trigger::Back); }
