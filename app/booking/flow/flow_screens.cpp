// The one table of the booking flow's screens by kind (see FlowScreens in flow_slot.h). A screen that lands
// fills its row and includes its header here; a kind without a maker shows a stand-in naming the screen.
#include "booking/flow/flow_slot.h"

#include "booking/template1/main/booking_detail.h"
#include "booking/template1/main/checkout.h"
#include "booking/template1/main/enter_guest_information.h"
#include "booking/template1/main/hotel_detail.h"
#include "booking/template1/main/make_payment.h"
#include "booking/template1/main/select_room.h"
#include "booking/template1/tabs/dashboard_screen.h"
#include "booking/template1/tabs/hotel_listing.h"

#include <QHash>

namespace booking {

using flow::Screen;

namespace {

QHash<Screen, FlowScreens::Maker> makeTable()
{
    QHash<Screen, FlowScreens::Maker> rows;
    // MyBookings draws its own page and its own empty screen; the others are successors.
    rows.insert(Screen::Dashboard, [](const QString &) -> QWidget * { return new DashboardScreen; });
    rows.insert(Screen::BookingDetail, [](const QString &bookingId) -> QWidget * { return new BookingDetail(bookingId); });
    rows.insert(Screen::HotelDetail, [](const QString &) -> QWidget * { return new HotelDetail(&HotelListing::open); });
    rows.insert(Screen::SelectRoom, [](const QString &) -> QWidget * { return new SelectRoom; });
    rows.insert(Screen::EnterGuestInformation, [](const QString &) -> QWidget * { return new EnterGuestInformation; });
    rows.insert(Screen::Checkout, [](const QString &) -> QWidget * { return new Checkout; });
    rows.insert(Screen::MakePayment, [](const QString &) -> QWidget * { return new MakePayment; });
    return rows;
}

} // namespace

QHash<Screen, FlowScreens::Maker> &flowScreenTable()
{
    static QHash<Screen, FlowScreens::Maker> rows = makeTable();
    return rows;
}

} // namespace booking
