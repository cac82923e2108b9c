#pragma once
// The hotel detail of the booking flow: photos, name, rating, address, highlights, amenities, policies,
// description, the (always empty) band of similar hotels and one review, with the cart total and
// "Select Room" pinned at the bottom. Once "Select Room" was pressed it shows the room selection in its place.
// Reads the chosen hotel and the cart (through HotelDetailState) anew on every draw. The "Similar" link
// runs the opener it was made with (the listing's HotelListing::open), so the detail does not depend on
// the listing that opens it.
//
// Controls by objectName: "hotelName", "hotelAddress", "section_<heading>", "aboutText", "seeAll" (similar),
// "reviewsSeeAll", "cartTotal", "selectRoom".

#include "booking/template1/main/hotel_detail_state.h"
#include "booking/template1/main/road_screen.h"

#include <functional>

class HotelDetail : public RoadScreen {
    Q_OBJECT
public:
    explicit HotelDetail(std::function<void()> openSimilar, QWidget *parent = nullptr);

protected:
    QWidget *buildContent() override;

private:
    HotelDetailState m_state;
    std::function<void()> m_openSimilar;
};

// The hotel detail as a page of its own, over the hotel listing that chose the hotel: a back bar with the
// hotel's name ("titleBack" goes back to the listing) above a HotelDetail, which goes on to the rest of the
// booking road in its place as it does inside the bookings page.
class HotelDetailPage : public QWidget {
    Q_OBJECT
public:
    // openSimilar: see HotelDetail.
    explicit HotelDetailPage(std::function<void()> openSimilar, QWidget *parent = nullptr);
    HotelDetail *detail() const { return m_detail; }

private:
    HotelDetail *m_detail;
};
