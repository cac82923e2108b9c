// A booking from end to end in a real window under Xvfb, against the central double: the bookings page (hub
// page 15) -> "+" -> the dashboard with the hotels of GET_HOTELS -> a stay picked in the calendar sheet -> a
// hotel -> its detail -> a room -> the guest information -> the checkout -> "Cash": ADD_BOOKING carries the
// picked days (the test runs under zones on both sides of UTC), and the hub's answer reloads the bookings
// list. The hub is its logic listening on the home bus; its view's redraw of page 15 is played by the test.
// Screenshots go to <build>/screenshots/dash_e2e_*.png.
#include "dash_test_util.h"

#include "home/home_test_util.h"
#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "booking/components/hotel_card1.h"
#include "booking/flow/flow_slot.h"
#include "booking/models/money_text.h"
#include "booking/template1/main/checkout.h"
#include "booking/template1/main/enter_guest_information.h"
#include "booking/template1/main/hotel_detail.h"
#include "booking/template1/main/make_payment.h"
#include "booking/template1/main/make_payment_state.h"
#include "booking/template1/main/select_room.h"
#include "booking/template1/tabs/dashboard_screen.h"
#include "booking/template1/tabs/my_bookings.h"
#include "kit/components/calendar/bk_calender.h"
#include "ui/navigator.h"

#include <QLabel>
#include <QPushButton>

#include <QApplication>
#include <QTest>

using doubles::Reply;

namespace {

template<class T>
T *shown(QWidget *root, const QString &name = {})
{
    if (!root)
        return nullptr;
    for (T *w : root->findChildren<T *>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

// A click in the middle of the named widget, on the innermost widget there (a kit button is a frame around
// its own push button).
void clickNamed(QWidget *root, const QString &name)
{
    QWidget *w = shown<QWidget>(root, name);
    QVERIFY2(w, qPrintable(name));
    QPoint point = w->rect().center();
    if (QWidget *inner = w->childAt(point)) {
        point = inner->mapFrom(w, point);
        w = inner;
    }
    QTest::mouseClick(w, Qt::LeftButton, {}, point);
}

} // namespace

class TestDashEndToEnd : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    jt::AppState m_app;
    std::unique_ptr<QWidget> m_window;

    void shot(const QString &name)
    {
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("dash_e2e_") + name, 300).isEmpty());
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        dashtest::startCase(m_central, m_app);
    }

    void cleanup()
    {
        m_window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!MakePaymentState::bookingInFlight(), 20000);
        testenv::drainEvents();
        m_app.close();
    }

    void bookAHotelFromTheBookingsPage()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), Reply::json(Json{{"mybookings", Json::array()}}));
        Json second = dashtest::hotelJson("2", "Old Town Inn", "85");
        m_central.on(QStringLiteral("GET_HOTELS"),
                     Reply::json(Json{{"hotels", Json::array({dashtest::hotelJson("1", "Harbour View Hotel"), second})}}));
        m_central.on(QStringLiteral("ADD_BOOKING"), Reply::json(Json::object()));

        // The hub: on "RELOAD_BOOKINGS" it makes page 15 its page, rebuilds (which the view answers by
        // redrawing the page) and two seconds later tells the bookings list.
        auto hub = hometest::makeHub();
        m_window = testenv::rootWindow(QSize(440, 860));
        auto *bookings = new MyBookings;
        testenv::showPage(m_window.get(), bookings);
        QTRY_VERIFY_WITH_TIMEOUT(!bookings->state()->isLoading(), 15000);
        QCOMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGS")), 1);
        shot(QStringLiteral("1_bookings"));

        // "+": the dashboard in the bookings page's place, with the two hotels.
        QTest::mouseClick(bookings->addButton(), Qt::LeftButton);
        auto *dashboard = qobject_cast<DashboardScreen *>(bookings->flowSlot()->successor());
        QVERIFY(dashboard);
        QTRY_VERIFY_WITH_TIMEOUT(!dashboard->state()->isLoading, 15000);
        QTRY_COMPARE(dashboard->cards().size(), 2);
        shot(QStringLiteral("2_dashboard"));

        // The stay: two days picked in the calendar sheet.
        QTest::mouseClick(dashboard->datesRow(), Qt::LeftButton);
        QTRY_VERIFY(shown<kit::BKCalender>(ui::Navigator::root()->top()));
        auto *calendar = shown<kit::BKCalender>(ui::Navigator::root()->top());
        const QDate first = QDate::currentDate().addDays(1);
        const QDate last = first.addDays(3).month() == first.month() ? first.addDays(3) : first.addDays(1);
        QTRY_VERIFY(!calendar->dayCellRect(first).isEmpty());
        QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->dayCellRect(first).center());
        QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->dayCellRect(last).center());
        QTRY_VERIFY(!ui::Navigator::root()->top());
        QTRY_COMPARE(dashboard->datesLabel()->text(), booking::shownDate(first) + QStringLiteral(" - ") + booking::shownDate(last));
        shot(QStringLiteral("3_stay"));

        // A hotel: its detail in the dashboard's place.
        HotelCard1 *card = dashboard->cards()[1];
        QCOMPARE(card->hotel().name, QStringLiteral("Old Town Inn"));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 20));
        QTRY_VERIFY(qobject_cast<HotelDetail *>(dashboard->slot()->successor()));
        auto *detail = qobject_cast<HotelDetail *>(dashboard->slot()->successor());
        QCOMPARE(Globals::selected_booking_hotel.id, QStringLiteral("2"));
        QTRY_VERIFY(detail->isVisible());
        shot(QStringLiteral("4_hotel_detail"));

        // A room, the guest information, the checkout and "Cash".
        clickNamed(detail, QStringLiteral("selectRoom"));
        QTRY_VERIFY(qobject_cast<SelectRoom *>(detail->successor()));
        auto *rooms = qobject_cast<SelectRoom *>(detail->successor());
        QTRY_VERIFY(shown<QWidget>(rooms, QStringLiteral("roomCard_0")));
        shot(QStringLiteral("5_rooms"));
        clickNamed(shown<QWidget>(rooms, QStringLiteral("roomCard_0")), QStringLiteral("next"));
        QTRY_VERIFY(qobject_cast<EnterGuestInformation *>(rooms->successor()));
        auto *guest = qobject_cast<EnterGuestInformation *>(rooms->successor());
        shot(QStringLiteral("6_guest"));
        clickNamed(guest, QStringLiteral("checkOut"));
        QTRY_VERIFY(qobject_cast<Checkout *>(guest->successor()));
        auto *checkout = qobject_cast<Checkout *>(guest->successor());
        shot(QStringLiteral("7_checkout"));
        clickNamed(checkout, QStringLiteral("makePayment"));
        QTRY_VERIFY(qobject_cast<MakePayment *>(checkout->successor()));
        auto *payment = qobject_cast<MakePayment *>(checkout->successor());
        QTRY_VERIFY(shown<QWidget>(payment, QStringLiteral("payment_Cash")));
        shot(QStringLiteral("8_payment"));

        connect(hub.get(), &HomePageWidgetState::built, bookings, [bookings](const HomeBuild &) { bookings->hubRedrawn(); });
        clickNamed(payment, QStringLiteral("payment_Cash"));
        QVERIFY(m_central.waitForRequests(QStringLiteral("ADD_BOOKING")));
        const Json rows = m_central.received(QStringLiteral("ADD_BOOKING")).first().json["data"];
        QCOMPARE(int(rows.size()), 1);
        QCOMPARE(json::asText(rows.at(0), "room_id"), QStringLiteral("2-r1"));
        QCOMPARE(json::asText(rows.at(0), "checkin_date"), first.toString(Qt::ISODate));
        QCOMPARE(json::asText(rows.at(0), "checkout_date"), last.toString(Qt::ISODate));

        // The hub's answer: page 15 drawn anew (the bookings page, the flow reset) and the list reloaded.
        QTRY_COMPARE_WITH_TIMEOUT(hub->_pageIndex, int(HomePages::Bookings), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYBOOKINGS")), 2, 15000);
        QTRY_COMPARE(bookings->shown(), booking::flow::Screen::Bookings);
        QTRY_VERIFY(!bookings->state()->isLoading());
        shot(QStringLiteral("9_bookings_reloaded"));
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestDashEndToEnd test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dash_e2e.moc"
