#include "booking/template1/main/hotel_detail_state.h"

#include "booking/models/money_text.h"
#include "booking/template1/main/road_flow_standin.h"
#include "globals/globals.h"

using road_standin::lookedUp;

bool HotelDetailState::showsSelectRoom() { return road_standin::isCurrent(road_standin::kSelectRoom); }

QList<HotelListSection> HotelDetailState::listSections(const HotelModel &hotel)
{
    QStringList amenities;
    if (hotel.amenities)
        for (const Amenities &a : *hotel.amenities)
            amenities << a.name;
    return {
        {lookedUp(QStringLiteral("Highlights")), hotel.highlightTags},
        {lookedUp(QStringLiteral("Amenities")), amenities},
        {lookedUp(QStringLiteral("Cancellation Policy.")), hotel.cancellationPolicy},
        {lookedUp(QStringLiteral("Other Policies")), hotel.otherPolicies},
    };
}

QString HotelDetailState::totalText() { return booking::moneyText(Globals::my_cart.total()); }

void HotelDetailState::selectRoom() { road_standin::forward(road_standin::kSelectRoom); }
