#include "booking/template1/main/checkout_state.h"

#include "booking/template1/main/road_flow_standin.h"
#include "globals/globals.h"

using road_standin::lookedUp;

bool CheckoutState::showsPayment() { return road_standin::isCurrent(road_standin::kMakePayment); }

QList<CheckoutRow> CheckoutState::rows()
{
    QList<CheckoutRow> out;
    for (const auto &[id, item] : Globals::my_cart.items)
        out << CheckoutRow{id, item.room.name,
                           QStringLiteral(" (%1 %2)").arg(item.quantity).arg(lookedUp(QStringLiteral("Rooms")))};
    return out;
}

CheckoutState::RemoveOutcome CheckoutState::remove(const QString &roomId)
{
    const MyCartItemModel row = Globals::my_cart.items.value(roomId);
    HotelRoomModel room = row.room;
    room.id = roomId;
    Globals::my_cart.updateItem(room, 0);
    // A room that costs nothing does not keep the checkout open.
    if (Globals::my_cart.total() > 0)
        return RemoveOutcome::Redraw;
    road_standin::forward(road_standin::kSelectRoom);
    Globals::app().bookingsStreamController->add(QStringLiteral("action=reload"));
    return RemoveOutcome::BackToRooms;
}

QStringList CheckoutState::billLabels()
{
    return {lookedUp(QStringLiteral("Item Total")), lookedUp(QStringLiteral("Taxes & charges")),
            lookedUp(QStringLiteral("Delivery fee")), lookedUp(QStringLiteral("Delivery fee")),
            lookedUp(QStringLiteral("To Pay"))};
}

void CheckoutState::makePayment() { road_standin::forward(road_standin::kMakePayment); }

void CheckoutState::back() { road_standin::back(); }
