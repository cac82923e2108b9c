/*
 * Holds the listing's sort options and turns a card tap into the booking's selected hotel, working
 * on the shared sample list through a reference.
 */
#include "hotel_listing_state.h"

#include "booking/dummy_data/hotel_dummy_data.h"
#include "booking/flow/booking_flow_state.h"
#include "globals/globals.h"

const QStringList &HotelListingState::sortOptions()
{
    static const QStringList options = {
        QStringLiteral("Relevance"),    QStringLiteral("Best Match"), QStringLiteral("Rating"),
        QStringLiteral("Lowest Price"), QStringLiteral("Highest Price"), QStringLiteral("New to Old"),
        QStringLiteral("Old to New"),   QStringLiteral("Nearest"),
    };
    return options;
}

HotelListingState::HotelListingState() : hotels(hotelsDummyData()) {}

bool HotelListingState::chooseHotel(int index, bool favourite)
{
    if (index < 0 || index >= hotels.size())
        return false;
    // Marked before the copy into Globals, so the selected hotel carries the mark too. The flow
    // runs last, when the selection is already in place.
    if (favourite)
        hotels[index].isFavourite = true;
    Globals::selected_booking_hotel = hotels[index];
    booking::flow::run(booking::flow::Trigger::ListHotel);
    return true;
}
