// The dashboard, the location selector, the hotel listing with its sort sheet and map, and the filter page in
// a real window under Xvfb, against the central double. The stay picked in the calendar sheet is checked
// under the time zone the test runs in (it is registered under more than one). Screenshots go to
// <build>/screenshots/dash_*.png.
#include "dash_test_util.h"

#include "joins/join_test_util.h"
#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "booking/components/hotel_card1.h"
#include "booking/dummy_data/hotel_dummy_data.h"
#include "booking/models/booking_messages.h"
#include "booking/models/money_text.h"
#include "booking/template1/main/filter_screen.h"
#include "booking/template1/main/hotel_detail.h"
#include "booking/template1/main/select_room.h"
#include "booking/template1/main/location_selector.h"
#include "booking/template1/tabs/dashboard_screen.h"
#include "booking/template1/tabs/hotel_listing.h"
#include "booking/template1/tabs/map_screen.h"
#include "kit/components/calendar/bk_calender.h"
#include "kit/components/controls/checkbox.h"
#include "kit/components/controls/numeric_stepper.h"
#include "kit/components/sheets/sort_sheet.h"
#include "map_view_plain.h"
#include "ui/snack_bar.h"
#include "ui/toolkit.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

using doubles::Reply;

// Clicks through the booking pages and checks what follows on the navigator's top route, in
// Globals and in the widgets themselves. init prepares the app state and the map views, a case
// puts its page into a fresh window through show or dashboardWithHotels, and cleanup tears it all
// down again. Within a case, tap delivers the clicks and top finds the page or sheet they opened.
// Pages open after further turns of the event loop, so a case waits with the QTRY macros before it
// touches what a tap brought up. The central double, the navigator, Globals and the sample hotels
// are shared by the steps of a case.
class TestDashView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    jt::AppState m_app;
    platform::PlainMapViews m_maps;
    // Declared last, so that if it still holds a window at the end, that window is destroyed
    // before the map views and the app state above.
    std::unique_ptr<QWidget> m_window;

    // The new window replaces the one held in m_window, so a case calls this once and drives the
    // returned page until cleanup.
    template<class Page>
    Page *show(Page *page)
    {
        m_window = testenv::rootWindow(QSize(480, 860));
        testenv::showPage(m_window.get(), page);
        return page;
    }

    // A failed QVERIFY returns from this helper only: the case is marked as failed, but its
    // remaining steps still run.
    void shot(const QString &name) { QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("dash_") + name, 300).isEmpty()); }

    // The page placed by show does not count as a route: the cases expect null here once
    // everything opened above it has closed.
    static ui::Route *topRoute() { return ui::Navigator::root() ? ui::Navigator::root()->top() : nullptr; }
    // Empty both with no route at all and with a top route that has no name.
    static QString topName() { return topRoute() ? topRoute()->options().name : QString(); }
    // What the top route shows, when it is a T (inside a sheet's frame too).
    template<class T>
    static T *top()
    {
        // The route's own content is tried first, then its descendants, which reaches a T wrapped
        // in a sheet's frame. The result is null while no such route is on top, so callers wait on
        // it before they use it.
        ui::Route *route = topRoute();
        if (!route)
            return nullptr;
        if (auto *content = qobject_cast<T *>(route->content()))
            return content;
        return route->findChild<T *>();
    }

    // A click where a user would click: on the innermost widget under the point (a kit button is a frame
    // around its own push button).
    static void tap(QWidget *widget, QPoint at = {})
    {
        // Stops a null or hidden widget before its geometry is read. Only tap returns here, the
        // calling case goes on.
        QVERIFY(widget && widget->isVisible());
        // QPoint(0, 0) counts as null, so it means the centre as well: a 100 by 40 widget is then
        // clicked at (49, 19).
        QPoint point = at.isNull() ? widget->rect().center() : at;
        QWidget *target = widget;
        // The click is sent in the target's own coordinates, so the point has to be mapped: (49,
        // 19) in the outer widget is (39, 14) in a child placed at (10, 5). Without a child there,
        // the widget itself gets the click.
        if (QWidget *child = widget->childAt(point)) {
            point = child->mapFrom(widget, point);
            target = child;
        }
        QTest::mouseClick(target, Qt::LeftButton, {}, point);
    }

    DashboardScreen *dashboardWithHotels(const Json &hotels)
    {
        // The reply has to be in place before the dashboard exists, or its first request could
        // meet the double without it.
        m_central.on(QStringLiteral("GET_HOTELS"), Reply::json(Json{{"hotels", hotels}}));
        auto *dashboard = show(new DashboardScreen);
        // On failure QTRY_VERIFY executes a plain return, which does not compile in a function
        // that returns a pointer, hence the lambda. After a timeout the failure is recorded and
        // the dashboard is still returned.
        [&] { QTRY_VERIFY(!dashboard->state()->isLoading); }();
        return dashboard;
    }

private Q_SLOTS:
    // Started once for all cases. If this fails, QtTest runs none of them.
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        dashtest::startCase(m_central, m_app);
        // Needs the platform of m_app, so it follows startCase. The cast passes the map views as
        // the MapViews interface instead of their concrete type.
        m_app.platform->registry.add(static_cast<platform::MapViews *>(&m_maps));
    }

    void cleanup()
    {
        // QtTest calls cleanup after a failed case too, so sheets may still be open. They are
        // popped while their window exists, then the window goes, and the app state is closed
        // last.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        m_app.close();
    }

    void dashboardWithCards()
    {
        auto *dashboard = dashboardWithHotels(Json::array({dashtest::hotelJson("1", "Harbour View Hotel", "120"),
                                                           dashtest::hotelJson("2", "Old Town Inn", "85")}));
        QTRY_COMPARE(dashboard->cards().size(), 2);
        QCOMPARE(dashboard->cards()[0]->hotel().name, QStringLiteral("Harbour View Hotel"));
        QCOMPARE(dashboard->cards()[0]->findChild<QLabel *>(QStringLiteral("hotelPrice"))->text(), QStringLiteral("$120"));
        // The stay shown before anything is picked is one night, from today to tomorrow.
        const QDate today = QDate::currentDate();
        QCOMPARE(dashboard->datesLabel()->text(), booking::shownDate(today) + QStringLiteral(" - ") + booking::shownDate(today.addDays(1)));
        QCOMPARE(dashboard->guestsLabel()->text(), QStringLiteral("1 Room - 1 Adult - 2 Child"));
        shot(QStringLiteral("dashboard"));
    }

    void dashboardEmptyAndFailed_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("snackBar");
        // An empty list is a successful answer and must stay quiet, while the 500 has to be
        // reported.
        QTest::newRow("empty") << Reply::json(Json{{"hotels", Json::array()}}) << false;
        QTest::newRow("500") << Reply::json(Json::object(), 500) << true;
    }
    void dashboardEmptyAndFailed()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, snackBar);
        m_central.on(QStringLiteral("GET_HOTELS"), reply);
        auto *dashboard = show(new DashboardScreen);
        // Checked directly after show, before the wait below gives the reply time to end the
        // loading state.
        QVERIFY(dashboard->showsLoading());
        QTRY_VERIFY(!dashboard->state()->isLoading);
        QVERIFY(!dashboard->showsLoading());
        QVERIFY(dashboard->cards().isEmpty());
        QVERIFY(dashboard->findChild<QWidget *>(QStringLiteral("exploreMore"))->isVisible());
        if (snackBar) {
            QTRY_COMPARE(ui::SnackBars::current(), booking::genericErrorText());
            shot(QStringLiteral("dashboard_500"));
        } else {
            // An absence cannot be waited for with QTRY, so a late snack bar gets some time to
            // appear before the history is read.
            testenv::nothingMoreWithin(100);
            QVERIFY(ui::SnackBars::history().isEmpty());
        }
    }

    // The first day only marks the start; the second ends the range, closes the sheet and the row shows it.
    void calendarRangeUnderThisZone()
    {
        auto *dashboard = dashboardWithHotels(Json::array());
        tap(dashboard->datesRow());
        QTRY_COMPARE(topName(), QStringLiteral("calendarSheet"));
        auto *calendar = topRoute()->findChild<kit::BKCalender *>(QStringLiteral("rangeCalendar"));
        QVERIFY(calendar);
        QTRY_VERIFY(calendar->isVisible());
        const QDate first = QDate::currentDate().addDays(1);
        // Four days later when that is still in the same month, otherwise the next day: 10 June
        // gives 14 June, but 28 June gives 29 June, as 2 July would be in another month.
        const QDate last = first.addDays(4).month() == first.month() ? first.addDays(4) : first.addDays(1);
        QTRY_VERIFY(!calendar->dayCellRect(first).isEmpty());
        // Kept to show that the first tap commits nothing: Globals changes only once the range is
        // complete.
        const QDate checkInBefore = Globals::selected_booking_checkin_date();
        tap(calendar, calendar->dayCellRect(first).center());
        // Gives a sheet that wrongly closes on the first tap the time to do so, otherwise the next
        // check could pass too early.
        testenv::nothingMoreWithin(100);
        QCOMPARE(topName(), QStringLiteral("calendarSheet"));
        QCOMPARE(Globals::selected_booking_checkin_date(), checkInBefore);
        shot(QStringLiteral("calendar_start_marked"));
        QVERIFY(!calendar->dayCellRect(last).isEmpty());
        tap(calendar, calendar->dayCellRect(last).center());
        QTRY_VERIFY(topName().isEmpty());
        QCOMPARE(Globals::selected_booking_checkin_date(), first);
        QCOMPARE(Globals::selected_booking_checkout_date(), last);
        QTRY_COMPARE(dashboard->datesLabel()->text(), booking::shownDate(first) + QStringLiteral(" - ") + booking::shownDate(last));
        // The day sent must be the local day picked. A detour through UTC would shift it in some
        // zones: midnight of 10 June at UTC+2 is still 9 June in UTC.
        QCOMPARE(booking::sentDate(Globals::selected_booking_checkin_date()), first.toString(Qt::ISODate));
        shot(QStringLiteral("dates_picked"));
    }

    void guestsSheetChangesNothing()
    {
        auto *dashboard = dashboardWithHotels(Json::array());
        tap(dashboard->guestsRow());
        QTRY_COMPARE(topName(), QStringLiteral("guestsSheet"));
        // Rooms to 3.
        const auto steppers = topRoute()->findChildren<BKNumericStepper6 *>();
        // The first stepper is the one for rooms. It starts at 1, so two taps on its plus box make
        // 3.
        QCOMPARE(steppers.size(), 3);
        tap(steppers[0]->plusBox());
        tap(steppers[0]->plusBox());
        QCOMPARE(steppers[0]->count(), 3);
        shot(QStringLiteral("guests_sheet"));
        // The sheet is popped without confirming, and the row must still show the counts from
        // before.
        ui::Navigator::root()->pop();
        QTRY_VERIFY(topName().isEmpty());
        QCOMPARE(dashboard->guestsLabel()->text(), QStringLiteral("1 Room - 1 Adult - 2 Child"));
    }

    void locationSelector()
    {
        auto *dashboard = dashboardWithHotels(Json::array());
        tap(dashboard->destinationRow());
        QTRY_VERIFY(top<LocationSelector>());
        auto *selector = top<LocationSelector>();
        QStringList names;
        for (QLabel *label : selector->nameLabels())
            names << label->text();
        QCOMPARE(names.size(), 13);
        QCOMPARE(names.first(), QStringLiteral("Mexico City"));
        QVERIFY(names.contains(QStringLiteral("Port louis")));
        shot(QStringLiteral("locations"));
        // Tapping a name neither closes the selector nor opens another page: the same object stays
        // on top until the close control is used.
        tap(selector->nameLabels()[1]);
        QCOMPARE(top<LocationSelector>(), selector);
        tap(selector->closeControl());
        QTRY_VERIFY(!topRoute());
    }

    void listingSortFavouriteAndMap()
    {
        auto *dashboard = dashboardWithHotels(Json::array());
        tap(dashboard->findChild<QWidget *>(QStringLiteral("searchHotels")));
        QTRY_VERIFY(top<HotelListing>());
        auto *listing = top<HotelListing>();
        // Ten cards appear although GET_HOTELS was answered with an empty list, so the listing
        // does not depend on that reply.
        QTRY_COMPARE(listing->cards().size(), 10);
        QStringList order;
        for (HotelCard1 *card : listing->cards())
            order << card->hotel().id;
        shot(QStringLiteral("listing"));

        // Sort: "Lowest Price" closes the sheet, the order stays.
        tap(listing->sortControl());
        QTRY_VERIFY(top<BKSortSheet2>());
        BKSortSheet2 *sheet = top<BKSortSheet2>();
        QCOMPARE(sheet->options(), HotelListingState::sortOptions());
        // tap refuses a hidden widget, so the row has to be visible before it is used.
        QTRY_VERIFY(sheet->rows()[3]->isVisible());
        shot(QStringLiteral("sort_sheet"));
        QCOMPARE(sheet->rows()[3]->titleLabel()->text(), QStringLiteral("Lowest Price"));
        tap(sheet->rows()[3]->box());
        QTRY_COMPARE(top<HotelListing>(), listing);
        QStringList after;
        for (HotelCard1 *card : listing->cards())
            after << card->hotel().id;
        QCOMPARE(after, order);

        // The heart of the second card: the sample hotel is marked and chosen, its detail opens over the list
        // and its back arrow comes back to the list.
        HotelCard1 *second = listing->cards()[1];
        QVERIFY(!second->showsFavourite());
        tap(second->heart());
        // Checked without waiting: the mark and the chosen hotel must be set by the time the click
        // returns, before the detail page is up.
        QVERIFY(hotelsDummyData()[1].isFavourite);
        QCOMPARE(Globals::selected_booking_hotel.id, hotelsDummyData()[1].id);
        QTRY_VERIFY(top<HotelDetailPage>());
        tap(top<HotelDetailPage>()->findChild<QWidget *>(QStringLiteral("titleBack")));
        QTRY_COMPARE(top<HotelListing>(), listing);

        // The map, with the card after a tap on a marker; back to the list, whose second heart is now filled.
        tap(listing->mapControl());
        // The same control switches both ways: its label turns to "List" while the map is shown,
        // and a second tap removes the map screen.
        QTRY_VERIFY(listing->mapScreen());
        QCOMPARE(listing->mapControlLabel()->text(), QStringLiteral("List"));
        MapScreen *map = listing->mapScreen();
        QVERIFY(map->hasMapView());
        // The map reports its creation in a later turn of the event loop, so the flag has to be
        // waited for.
        QTRY_VERIFY(map->state().mapCreated);
        auto *view = qobject_cast<platform::PlainMapView *>(map->map());
        QVERIFY(view);
        shot(QStringLiteral("map"));
        const QPointF marker4 = view->screenCoordinate({37.42196133580664, -122.085749655962});
        // A marker's picture stands with its bottom tip on the position, so 30 pixels higher is
        // inside its head: a position at (200, 420) is tapped at (200, 390).
        tap(view, (marker4 + QPointF(0, -30)).toPoint());
        QTRY_VERIFY(map->cardBox()->isVisible());
        shot(QStringLiteral("map_card"));
        // A tap that meets no marker goes to the map, which hides the card again.
        tap(view, QPoint(40, 40));
        QTRY_VERIFY(!map->cardBox()->isVisible());
        tap(listing->mapControl());
        QTRY_VERIFY(!listing->mapScreen());
        QTRY_COMPARE(listing->cards().size(), 10);
        QVERIFY(listing->cards()[1]->showsFavourite());
        shot(QStringLiteral("listing_favourite"));
    }

    // A card or its heart on the list: that hotel's detail as a page over the list, from which the booking
    // goes on; its back arrow returns to the list, as it was.
    void listingCardShowsItsDetail_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("heart");
        QTest::newRow("first card") << 0 << false;
        QTest::newRow("heart of the fourth") << 3 << true;
        QTest::newRow("last card") << 9 << false;
    }

    void listingCardShowsItsDetail()
    {
        QFETCH(int, index);
        QFETCH(bool, heart);
        auto *dashboard = dashboardWithHotels(Json::array());
        tap(dashboard->findChild<QWidget *>(QStringLiteral("searchHotels")));
        QTRY_VERIFY(top<HotelListing>());
        auto *listing = top<HotelListing>();
        QTRY_COMPARE(listing->cards().size(), 10);
        // The depth before opening, so that the detail can be shown to add exactly one route and
        // the back arrow to remove it.
        const int depth = ui::Navigator::root()->depth();
        HotelCard1 *card = listing->cards()[index];
        // Ten cards do not fit into the window at once, so a later card is scrolled into view
        // before the click.
        listing->list()->ensureWidgetVisible(card, 0, 0);
        // A copy, so the comparisons below do not depend on the card staying alive.
        const HotelModel hotel = card->hotel();
        // The heart is clicked through tap. The plain card click goes to the card itself, 20
        // pixels above its bottom edge, without looking for a child under the point.
        if (heart)
            tap(card->heart());
        else
            QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(card->width() / 2, card->height() - 20));

        QTRY_VERIFY(top<HotelDetailPage>());
        HotelDetailPage *page = top<HotelDetailPage>();
        QCOMPARE(ui::Navigator::root()->depth(), depth + 1);
        QCOMPARE(Globals::selected_booking_hotel.id, hotel.id);
        QTRY_VERIFY(page->detail()->isVisible());
        auto *name = page->detail()->findChild<QLabel *>(QStringLiteral("hotelName"));
        QVERIFY(name);
        QCOMPARE(name->text(), hotel.name);
        QTRY_VERIFY(name->isVisible());
        // The back bar above the detail names the hotel.
        QLabel *bar = nullptr;
        // The detail may contain labels named "title" as well, so those inside it are passed over
        // and the one outside is the bar's.
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("title")))
            if (!page->detail()->isAncestorOf(label))
                bar = label;
        QVERIFY(bar);
        QCOMPARE(bar->text(), hotel.name);
        shot(QStringLiteral("listing_detail_%1").arg(index));

        // The booking goes on in the page: the rooms of that hotel.
        auto *select = page->detail()->findChild<QWidget *>(QStringLiteral("selectRoom"));
        QVERIFY(select);
        tap(select);
        // The room choice takes over inside the detail's page instead of being pushed as a route,
        // which is why one tap on the back arrow below returns to the list.
        QTRY_VERIFY(qobject_cast<SelectRoom *>(page->detail()->successor()));

        tap(page->findChild<QWidget *>(QStringLiteral("titleBack")));
        QTRY_COMPARE(top<HotelListing>(), listing);
        QCOMPARE(ui::Navigator::root()->depth(), depth);
        QCOMPARE(listing->cards().size(), 10);
        QVERIFY(listing->isVisible());
        shot(QStringLiteral("listing_back_%1").arg(index));
    }

    void filterPage()
    {
        auto *listing = show(new HotelListing);
        tap(listing->filterControl());
        QTRY_VERIFY(top<FilterScreen>());
        auto *filter = top<FilterScreen>();
        QVERIFY(filter->categoryCells()[0]->property("selected").toBool());
        QCOMPARE(filter->pane()->objectName(), QStringLiteral("starRatingPane"));
        shot(QStringLiteral("filter_stars"));
        tap(filter->categoryCells()[1]);
        // The pane is asked for again after each category tap, since every category brings its
        // own.
        QTRY_COMPARE(filter->pane()->objectName(), QStringLiteral("budgetPane"));
        QTRY_VERIFY(filter->pane()->isVisible());
        shot(QStringLiteral("filter_budget"));
        tap(filter->categoryCells()[2]);
        QTRY_COMPARE(filter->pane()->objectName(), QStringLiteral("mealsPane"));
        shot(QStringLiteral("filter_meals"));
        // A tick changes nothing but its own box.
        auto *kitchen = filter->pane()->findChildren<BKCheckboxWithTitle2 *>().value(0);
        QVERIFY(kitchen);
        QCOMPARE(kitchen->titleLabel()->text(), QStringLiteral("Kitchen facilities"));
        tap(kitchen->box());
        QVERIFY(kitchen->isSelected());
        QCOMPARE(filter->pane()->objectName(), QStringLiteral("mealsPane"));
        tap(filter->closeControl());
        QTRY_VERIFY(!topRoute());
        QCOMPARE(listing->cards().size(), 10);
    }
};

int main(int argc, char **argv)
{
    // Has to run before QApplication, which needs a display to connect to. A result of 0 or more
    // is the exit code of the finished rerun, and a negative one means the tests run in this
    // process.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestDashView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dash_view.moc"
