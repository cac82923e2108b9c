#include "booking/template1/main/enter_guest_information_state.h"

#include "booking/models/money_text.h"
#include "booking/template1/main/road_flow_standin.h"
#include "globals/globals.h"

#include <QRegularExpression>

bool EnterGuestInformationState::showsCheckout() { return road_standin::isCurrent(road_standin::kCheckout); }

QString EnterGuestInformationState::reviewsLabel(const QString &reviews)
{
    // Digits only, as a whole decimal number is written (no sign, no fraction, no blanks).
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]+$"));
    if (!wholeNumber.match(reviews).hasMatch())
        return QStringLiteral("0");
    // A long run of digits is still 1000 or more.
    bool ok = false;
    const qulonglong n = reviews.toULongLong(&ok);
    return (!ok || n >= 1000) ? QStringLiteral("1k+") : QStringLiteral("0");
}

GuestInformationView EnterGuestInformationState::view()
{
    const HotelModel &hotel = Globals::selected_booking_hotel;
    const HotelRoomModel &room = Globals::selected_booking_hotel_room;
    const double total = Globals::my_cart.total();
    GuestInformationView v;
    v.hotelImage = hotel.coverImage;
    v.hotelName = hotel.name;
    v.rating = hotel.rating;
    v.reviewsLabel = reviewsLabel(hotel.reviews);
    v.address = hotel.address.address;
    v.total = booking::moneyText(total);
    v.checkInDate = booking::shownDate(Globals::selected_booking_checkin_date());
    v.checkInTime = hotel.checkInTime;
    v.checkOutDate = booking::shownDate(Globals::selected_booking_checkout_date());
    v.checkOutTime = hotel.checkOutTime;
    v.nights = QStringLiteral("1");
    v.nightsLabel = road_standin::lookedUp(QStringLiteral("Night"));
    v.roomImage = room.coverImage;
    v.roomName = room.name;
    v.usdTotal = booking::usdText(total);
    return v;
}

void EnterGuestInformationState::checkOut() { road_standin::forward(road_standin::kCheckout); }

void EnterGuestInformationState::back() { road_standin::back(); }
