#pragma once
// The hotel detail of the booking flow: photos, name, rating, address, highlights, amenities, policies,
// description, the (always empty) band of similar hotels and one review, with the cart total and
// "Select Room" pinned at the bottom. Once "Select Room" was pressed it shows the room selection in its place.
// Reads Globals::selected_booking_hotel and Globals::my_cart anew on every draw.
//
// Controls by objectName: "hotelName", "hotelAddress", "section_<heading>", "aboutText", "seeAll" (similar),
// "reviewsSeeAll", "cartTotal", "selectRoom".

#include "booking/template1/main/hotel_detail_state.h"
#include "booking/template1/main/road_screen.h"

#include <functional>

class HotelDetail : public RoadScreen {
    Q_OBJECT
public:
    explicit HotelDetail(QWidget *parent = nullptr);

protected:
    QWidget *buildContent() override;

private:
    HotelDetailState m_state;
};
