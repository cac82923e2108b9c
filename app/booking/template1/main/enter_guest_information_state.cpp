/*
 * Gathers the guest step's texts from the hotel, room, dates and cart total in Globals, and passes
 * its buttons on as flow triggers. The view it returns holds texts ready for display, so the
 * widgets do no formatting of money, dates or review counts.
 */
#include "booking/template1/main/enter_guest_information_state.h"

#include "booking/models/money_text.h"
#include "booking/flow/booking_flow_state.h"
#include "kit/helper/translation.h"
#include "globals/globals.h"

#include <QRegularExpression>

bool EnterGuestInformationState::showsCheckout()
{
    return booking::flow::choose(booking::flow::Screen::EnterGuestInformation, booking::flow::current())
           == booking::flow::Screen::Checkout;
}

QString EnterGuestInformationState::reviewsLabel(const QString &reviews)
{
    // A whole decimal number: digits with an optional sign, blanks around it allowed; no fraction.
    static const QRegularExpression wholeNumber(QStringLiteral("^\\s*([+-]?)0*([0-9]+)\\s*$"));
    // Some inputs traced: "+01200" captures "1200", four digits, and gives "1k+"; "0999" captures
    // "999" and gives "0"; "000" keeps its last zero and gives "0"; "1,200" and an empty text do
    // not match. Counting digits avoids a conversion that could overflow.
    const QRegularExpressionMatch m = wholeNumber.match(reviews);
    if (!m.hasMatch() || m.captured(1) == QLatin1String("-"))
        return QStringLiteral("0");
    // Leading zeros are gone: four digits or more is 1000 or more, however long the number.
    return m.captured(2).size() >= 4 ? QStringLiteral("1k+") : QStringLiteral("0");
}

GuestInformationView EnterGuestInformationState::view()
{
    const HotelModel &hotel = Globals::selected_booking_hotel;
    const HotelRoomModel &room = Globals::selected_booking_hotel_room;
    // Computed once and formatted twice, so the hotel panel and the bottom bar cannot show
    // different amounts.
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
    v.nightsLabel = kit::tr(QStringLiteral("Night"));
    v.roomImage = room.coverImage;
    v.roomName = room.name;
    v.usdTotal = booking::usdText(total);
    return v;
}

void EnterGuestInformationState::checkOut() { booking::flow::run(booking::flow::Trigger::GuestCheckOut); }

void EnterGuestInformationState::back() { booking::flow::run(booking::flow::Trigger::Back); }
