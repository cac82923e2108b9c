/*
 * Builds hotel and room records through the app's own JSON conversion and puts the booking globals
 * into a known state. roomJson feeds hotelWithRooms, whose result startFlow stores as the selected
 * hotel, next to an emptied cart, an empty room, the next screen and a fixed one-night stay. All
 * of that state is global, so a case that needs another hotel, screen or date calls startFlow
 * first and changes the globals afterwards; a later call overwrites them.
 */
#pragma once
// Fixtures of the booking-road tests: a hotel with rooms as the central service sends it, and a fresh flow
// and cart for every case.

#include "globals/globals.h"
#include "records/hotel_model.h"

namespace road {

// Prices are JSON numbers, as a room record demands. The sale price follows the price, 100 giving
// 80, so a total of 100 shows that pricePerNight was the one summed.
inline Json roomJson(const std::string &id, double price, const std::string &name)
{
    return Json{{"id", id},
                {"name", name},
                {"coverImage", "https://127.0.0.1:1/rooms/" + id + ".png"},
                {"pricePerNight", price},
                {"salePricePerNight", price - 20},
                {"images", Json::array()},
                {"description", "Quiet"},
                {"capacity", 2},
                {"bedType", "Double"},
                {"roomSize", "25 m2"}};
}

// The hotel's own prices are texts while its rooms carry numbers; the conversion refuses either
// kind in the other's place.
inline HotelModel hotelWithRooms(Json rooms = Json::array({roomJson("r1", 100, "Deluxe Room"),
                                                           roomJson("r2", 140, "Superior Suite")}))
{
    return HotelModel::fromJson(Json{{"id", "h1"},
                                     {"name", "Grand Plaza Hotel"},
                                     {"coverImage", "https://127.0.0.1:1/h1.png"},
                                     {"address", {{"address", "123 Main St, City, Country"}, {"country", "Country"}}},
                                     {"rating", "4.5"},
                                     {"reviews", "1000"},
                                     {"pricePerNight", "100"},
                                     {"salePricePerNight", "80"},
                                     {"checkInTime", "10:00 AM"},
                                     {"checkOutTime", "12:00 PM"},
                                     {"highlightTags", Json::array({"Free cancellation", "No advance payment"})},
                                     {"images", Json::array({"https://127.0.0.1:1/a.png"})},
                                     {"cancellationPolicy", Json::array({"Non-refundable"})},
                                     {"otherPolicies", Json::array({"No smoking allowed."})},
                                     {"rooms", rooms},
                                     {"description", "Lorem ipsum dolor sit amet."}});
}

// The flow and the selections as the dashboard leaves them after a hotel was chosen.
inline void startFlow(const QString &next, const HotelModel &hotel = hotelWithRooms())
{
    Globals::my_cart.items.clear();
    Globals::selected_booking_hotel = hotel;
    Globals::selected_booking_hotel_room = HotelRoomModel::empty();
    Globals::bookingPreviousScreen = QString();
    Globals::bookingNextScreen = next;
    // Fixed days keep the expected texts, such as "Thu, Mar 5" and "2026-03-05", independent of
    // the day the tests run.
    Globals::set_selected_booking_checkin_date(QDate(2026, 3, 5));
    Globals::set_selected_booking_checkout_date(QDate(2026, 3, 6));
}

} // namespace road
