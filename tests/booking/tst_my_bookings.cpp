// The bookings page against the central double: the status list each tab asks for (one request per tab
// change), the replies of GET_MYBOOKINGS (good, empty, without a list, failed, malformed, cut off), which tab
// page shows cards, the bookings-bus messages, a superseded reload, a card tap and the booking flow it hosts,
// and the hub's redraw of page 15 that brings the flow back to the list.
#include "booking_test_util.h"
#include "support/screen_fixture.h"

#include "booking/components/hotel_booking_card.h"
#include "booking/template1/main/booking_detail.h"
#include "booking/template1/tabs/my_bookings.h"
#include "home/home_page_widget.h"
#include "kit/components/bars/tab_bar.h"
#include "kit/components/bars/tab_controller.h"

#include <QPushButton>
#include <QTest>

#include "ui/toolkit.h"

using namespace hometest;
using booking::flow::Screen;
using bt::Reply;

Q_DECLARE_METATYPE(booking::flow::Screen)
Q_DECLARE_METATYPE(doubles::Reply)

class TestMyBookings : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<MyBookings> m_page;

    MyBookings &open()
    {
        m_page = std::make_unique<MyBookings>();
        m_page->resize(420, 760);
        return *m_page;
    }

    void waitLoaded(MyBookings &page, int requests)
    {
        QTRY_COMPARE_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYBOOKINGS")), requests, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page.state()->isLoading(), 15000);
    }

    QList<Json> three()
    {
        return {bt::booking(QStringLiteral("b-1"), 2), bt::booking(QStringLiteral("b-2"), 3), bt::booking(QStringLiteral("b-3"), 1)};
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        bt::startCase(m_central, m_node, m_app);
    }

    void cleanup()
    {
        m_page.reset();
        settle(20);
        m_app.close();
        bt::resetFlow();
    }

    void statusLists_data()
    {
        QTest::addColumn<int>("tabStatus");
        QTest::addColumn<QList<int>>("statuses");
        QTest::newRow("upcoming") << 1 << QList<int>{1, 2, 3};
        QTest::newRow("completed") << 2 << QList<int>{4};
        QTest::newRow("cancelled") << 3 << QList<int>{10};
        QTest::newRow("zero") << 0 << QList<int>{};
        QTest::newRow("unknown") << 7 << QList<int>{};
    }

    void statusLists()
    {
        QFETCH(int, tabStatus);
        QFETCH(QList<int>, statuses);
        QCOMPARE(MyBookingsState::statusesFor(tabStatus), statuses);
    }

    // One request per tab change, at the end of the tab animation, with that tab's statuses.
    void tabsAskOncePerChange()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        ConsoleCapture console;
        MyBookings &page = open();
        waitLoaded(page, 1);
        QCOMPARE(bt::statusLists(m_central), QStringList{QStringLiteral("[1,2,3]")});

        BKTabController *tabs = page.state()->tabController();
        TextTabBar *bar = page.tabBar()->bar();
        page.show();
        QTRY_VERIFY(bar->tabRect(1).width() > 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center().toPoint());
        waitLoaded(page, 2);
        QCOMPARE(console.count(QStringLiteral("Tab 1 pressed again!")), 1);
        tabs->animateTo(2);
        waitLoaded(page, 3);
        tabs->animateTo(0);
        waitLoaded(page, 4);
        testenv::nothingMoreWithin(2 * BKTabController::kAnimationMs); // nothing more may come
        QCOMPARE(bt::statusLists(m_central),
                 (QStringList{QStringLiteral("[1,2,3]"), QStringLiteral("[4]"), QStringLiteral("[10]"), QStringLiteral("[1,2,3]")}));
        QCOMPARE(*Globals::bookingsTabStatus, 1);

        // A change without animation records the tab and loads nothing.
        tabs->setIndex(1);
        testenv::nothingMoreWithin(2 * BKTabController::kAnimationMs);
        QCOMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGS")), 4);
    }

    // A second tab tapped while the first tap's animation still runs: one request, for the tab the user
    // ended on.
    void tabTappedDuringTheAnimationAsksOnce()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        MyBookings &page = open();
        waitLoaded(page, 1);
        BKTabController *tabs = page.state()->tabController();
        TextTabBar *bar = page.tabBar()->bar();
        page.show();
        QTRY_VERIFY(bar->tabRect(2).width() > 0);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(1).center().toPoint());
        QVERIFY(tabs->indexIsChanging());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(2).center().toPoint());
        waitLoaded(page, 2);
        QTRY_VERIFY(!tabs->indexIsChanging());
        testenv::nothingMoreWithin(2 * BKTabController::kAnimationMs); // nothing more may come
        QCOMPARE(bt::statusLists(m_central), (QStringList{QStringLiteral("[1,2,3]"), QStringLiteral("[10]")}));
        QCOMPARE(*Globals::bookingsTabStatus, 3);
    }

    void replies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("cards");
        QTest::addColumn<bool>("snack");
        QTest::addColumn<QString>("line"); // a console line the load writes

        const QString good = QStringLiteral("109: Good here");
        QTest::newRow("three bookings") << bt::bookingsReply(three()) << 3 << false << good;
        QTest::newRow("empty list") << bt::bookingsReply({}) << 0 << false << good;
        QTest::newRow("no list") << Reply::json({{"other", 1}}) << 0 << false << QStringLiteral("109: Got null!");
        QTest::newRow("empty body") << Reply::empty() << 0 << false << QStringLiteral("109: Got null!");
        QTest::newRow("server error") << Reply::json({{"error", "x"}}, 500) << 0 << true << QStringLiteral("114: Got 500!");
        QTest::newRow("list is not a list") << Reply::json({{"mybookings", "none"}}) << 0 << true << QStringLiteral("129.1: ex=");
        QTest::newRow("a bad booking") << bt::bookingsReply({bt::booking(QStringLiteral("b-1"), 2), Json{{"id", 2}}}) << 0
                                       << true << QStringLiteral("129.1: ex=");
        QTest::newRow("data not an object") << Reply::raw("[1,2]", 200, "application/json") << 0 << true
                                            << QStringLiteral("129.1: ex=");
    }

    void replies()
    {
        QFETCH(Reply, reply);
        QFETCH(int, cards);
        QFETCH(bool, snack);
        QFETCH(QString, line);
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), reply);
        ConsoleCapture console;
        MyBookings &page = open();
        QVERIFY(page.state()->isLoading());
        waitLoaded(page, 1);
        QCOMPARE(page.state()->bookings().size(), cards);
        QCOMPARE(page.cards(0).size(), cards);
        QVERIFY(page.cards(1).isEmpty());
        QVERIFY(page.cards(2).isEmpty());
        QCOMPARE(ui::SnackBars::history().size(), snack ? 1 : 0);
        if (snack)
            QVERIFY(ui::SnackBars::history().first().startsWith(QStringLiteral(
                "There was an error processing your request. Admin has been notified. Please try again later or email ")));
        QVERIFY2(console.count(line) >= 1, qPrintable(console.lines().join(QLatin1Char('\n'))));
    }

    // A connection error before any reply keeps what was loaded.
    void connectionErrorKeepsTheList()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        MyBookings &page = open();
        waitLoaded(page, 1);
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), Reply::dropConnection());
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        QVERIFY(page.state()->isLoading());
        // Qt's network stack sends a POST again when the connection closes before any reply, so the double may
        // see the refresh more than once.
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYBOOKINGS")) >= 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!page.state()->isLoading(), 15000);
        QCOMPARE(page.state()->bookings().size(), 3);
        QCOMPARE(ui::SnackBars::history().size(), 1);
    }

    void onlyTheFilterPageShowsCards_data()
    {
        QTest::addColumn<int>("tabStatus");
        QTest::addColumn<int>("page"); // -1: none
        QTest::newRow("upcoming") << 1 << 0;
        QTest::newRow("completed") << 2 << 1;
        QTest::newRow("cancelled") << 3 << 2;
        QTest::newRow("unknown value") << 9 << -1;
    }

    void onlyTheFilterPageShowsCards()
    {
        QFETCH(int, tabStatus);
        QFETCH(int, page);
        Globals::bookingsTabStatus = tabStatus;
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        MyBookings &bookings = open();
        waitLoaded(bookings, 1);
        for (int i = 0; i < MyBookingsState::kTabCount; ++i)
            QCOMPARE(bookings.cards(i).size(), i == page ? 3 : 0);
    }

    void busMessages_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("requests");
        QTest::addColumn<Screen>("shows");
        QTest::newRow("reload") << QStringLiteral("action=reload") << 2 << Screen::BookingsEmpty;
        QTest::newRow("RELOAD_BOOKINGS") << QStringLiteral("action=RELOAD_BOOKINGS") << 2 << Screen::BookingsEmpty;
        QTest::newRow("show_extensions") << QStringLiteral("action=show_extensions") << 1 << Screen::BookingsEmpty;
        QTest::newRow("another action") << QStringLiteral("action=joined") << 1 << Screen::BookingDetail;
    }

    // With a booking's detail shown: the reloads and "show_extensions" drop the index, so the page shows its
    // empty screen; other actions change nothing.
    void busMessages()
    {
        QFETCH(QString, message);
        QFETCH(int, requests);
        QFETCH(Screen, shows);
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-3"), 1)));
        MyBookings &page = open();
        waitLoaded(page, 1);
        QTest::mouseClick(page.cards(0).at(2), Qt::LeftButton);
        QCOMPARE(page.shown(), Screen::BookingDetail);
        QCOMPARE(Globals::selected_booking_index, 2);
        QTRY_COMPARE(bt::detailIds(m_central), QStringList{QStringLiteral("b-3")});

        Globals::app().bookingsStreamController->add(message);
        QTRY_COMPARE(page.shown(), shows);
        waitLoaded(page, requests);
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGS")), requests);
        QCOMPARE(page.shown(), shows);
        if (shows == Screen::BookingsEmpty)
            QCOMPARE(Globals::selected_booking_index, -1);
    }

    // A refresh whose reply empties the list races a card tap: the detail asked for falls back to the empty
    // screen, nothing reads past the list.
    void refreshRacingACardTap()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-3"), 1)));
        MyBookings &page = open();
        waitLoaded(page, 1);
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply({}).after(std::chrono::milliseconds(400)));
        QTest::mouseClick(page.refreshButton(), Qt::LeftButton);
        page.state()->openBooking(2); // the card's tap, while the reload waits
        QCOMPARE(page.shown(), Screen::BookingDetail);
        waitLoaded(page, 2);
        QTRY_COMPARE(page.shown(), Screen::BookingsEmpty);
        QVERIFY(page.state()->bookings().isEmpty());
    }

    // Two reloads in flight: the list and the indicator belong to the one started last.
    void supersededReloadIsDropped()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        MyBookings &page = open();
        waitLoaded(page, 1);
        m_central.once(QStringLiteral("GET_MYBOOKINGS"),
                       bt::bookingsReply({bt::booking(QStringLiteral("old"), 2)}).after(std::chrono::milliseconds(600)));
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply({bt::booking(QStringLiteral("new-1"), 2),
                                                                         bt::booking(QStringLiteral("new-2"), 2)}));
        page.state()->reload();
        QTRY_COMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGS")), 2);
        page.state()->reload();
        QTRY_COMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGS")), 3);
        QTRY_VERIFY(!page.state()->isLoading());
        testenv::nothingMoreWithin(900); // the first reply arrives meanwhile and must change nothing
        QCOMPARE(page.state()->bookings().size(), 2);
        QCOMPARE(page.state()->bookings().first().id, QStringLiteral("new-1"));
        QVERIFY(!page.state()->isLoading());
    }

    // "+" shows the dashboard in the page's place; it stays across the page's own redraws (a reload) and
    // ends when the hub's build of page 15 resets the flow.
    void plusThenHubRedraw()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        MyBookings &page = open();
        waitLoaded(page, 1);
        QTest::mouseClick(page.addButton(), Qt::LeftButton);
        QCOMPARE(page.shown(), Screen::Dashboard);
        QCOMPARE(*Globals::bookingNextScreen, QStringLiteral("START_ADD_BOOKING"));
        QPointer<QWidget> dashboard = page.flowSlot()->successor();
        QVERIFY(dashboard);
        page.state()->reload();
        waitLoaded(page, 2);
        QCOMPARE(page.flowSlot()->successor(), dashboard.data());

        booking::flow::run(booking::flow::Trigger::HubDrawsBookings);
        page.hubRedrawn();
        QCOMPARE(page.shown(), Screen::Bookings);
        QTRY_VERIFY(dashboard.isNull());
        QCOMPARE(*Globals::bookingNextScreen, QString());
        QCOMPARE(*Globals::bookingPreviousScreen, QString());
    }

    // The hub itself, opened the one way page 15 is reached (nothing in normal use sends it): the home-bus
    // "RELOAD_BOOKINGS" shows the page and 2 s later the list reloads; page 15 kept across a build of the hub
    // redraws and returns to the list.
    void hubBuildOfPage15()
    {
        m_central.on(QStringLiteral("GET_MYBOOKINGS"), bt::bookingsReply(three()));
        // A selected node that needs no network, so that the hub's builds touch nothing else.
        auto join = std::make_shared<SipJoinModel>(QStringLiteral("quiet.example"), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(join->hostname, join);
        Globals::sipjoinSelected = join;
        auto account = jt::plainAccount(join->hostname, QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = account;
        std::unique_ptr<QWidget> window = testenv::rootWindow(QSize(520, 820));
        auto *view = new HomePageWidget;
        testenv::showPage(window.get(), view);
        post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(!view->state()->lastBuild().loading);
        // The hub's own start-up first (2 s after it is made: it loads the joins and shows its page 0).
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYSIP_JOINS")) >= 1, 15000);
        QTRY_COMPARE(view->page()->property("homePageIndex").toInt(), int(HomePages::Extensions));
        settle(300);
        post(QStringLiteral("action=RELOAD_BOOKINGS"));
        QTRY_VERIFY(qobject_cast<MyBookings *>(view->page()));
        QPointer<MyBookings> page = qobject_cast<MyBookings *>(view->page());
        HomePageWidgetState *hub = view->state();
        waitLoaded(*page, 1);
        waitLoaded(*page, 2); // the bookings bus's "RELOAD_BOOKINGS", 2 s later
        QTest::mouseClick(page->addButton(), Qt::LeftButton);
        QCOMPARE(page->shown(), Screen::Dashboard);
        hub->rebuild();
        QTRY_COMPARE(page->shown(), Screen::Bookings);
        QCOMPARE(view->page(), page.data()); // the same page, redrawn
        testenv::closeAccounts();
        QCOMPARE(*Globals::bookingNextScreen, QString());
    }
};

QTEST_MAIN(TestMyBookings)
#include "tst_my_bookings.moc"
