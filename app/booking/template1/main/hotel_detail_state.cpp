/*
 * Connects the hotel detail to the global hotel, the cart and the booking flow. The functions keep
 * no values of their own, so each call answers for the state at that moment.
 */
#include "booking/template1/main/hotel_detail_state.h"

#include "booking/models/money_text.h"
#include "booking/flow/booking_flow_state.h"
#include "kit/helper/translation.h"
#include "globals/globals.h"

using booking::flow::Screen;
using booking::flow::Trigger;
using kit::tr;

// Asks the flow which screen belongs in the detail's place for its current state and compares the
// answer with the room selection.
bool HotelDetailState::showsSelectRoom()
{
    return booking::flow::choose(Screen::HotelDetail, booking::flow::current()) == Screen::SelectRoom;
}

QList<HotelListSection> HotelDetailState::listSections(const HotelModel &hotel)
{
    // The hotel's amenities may be absent; the list then stays empty and the section is still
    // returned.
    QStringList amenities;
    if (hotel.amenities)
        for (const Amenities &a : *hotel.amenities)
            amenities << a.name;
    return {
        {tr(QStringLiteral("Highlights")), hotel.highlightTags},
        {tr(QStringLiteral("Amenities")), amenities},
        {tr(QStringLiteral("Cancellation Policy.")), hotel.cancellationPolicy},
        {tr(QStringLiteral("Other Policies")), hotel.otherPolicies},
    };
}

const HotelModel &HotelDetailState::hotel() { return Globals::selected_booking_hotel; }

QString HotelDetailState::totalText() { return booking::moneyText(Globals::my_cart.total()); }

void HotelDetailState::selectRoom() { booking::flow::run(Trigger::SelectRoomButton); }
