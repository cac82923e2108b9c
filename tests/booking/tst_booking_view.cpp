// The bookings screens in a real window under Xvfb: the bookings list with three cards, a checked-in
// booking's detail, and the two review pages (the list and its segments, the form whose "Send Review" sends
// nothing). Screenshots go to <build>/screenshots/booking_*.png.
#include "booking_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "booking/template1/feedback/reviews.h"
#include "booking/template1/main/booking_detail.h"
#include "booking/template1/tabs/my_bookings.h"
#include "booking/template1/generic_components/app_text_field.h"
#include "kit/components/bars/segment_bar.h"
#include "kit/components/ratings/bk_ratings.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

using namespace hometest;
using bt::Reply;

// Each test scripts the central double's replies where it needs them, builds a page, hands it to
// show(), checks or clicks it, and ends with shot(). Qt Test runs initTestCase() once and init()
// and cleanup() around every test, so the two doubles stay up for the whole run while the window
// is new each time.
class TestBookingView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<QWidget> m_window;

    void show(QWidget *page)
    {
        m_window = testenv::rootWindow(QSize(420, 820));
        testenv::showPage(m_window.get(), page);
    }

    // A failing QVERIFY returns only from this helper, not from the test that called it. The tests
    // therefore call it last, with nothing after it that relies on the picture.
    void shot(const QString &name)
    {
        const QString path = testenv::screenshot(m_window.get(), QStringLiteral("booking_") + name, 400);
        QVERIFY(!path.isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the tests, as none could get a reply.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        bt::startCase(m_central, m_node, m_app);
    }

    void cleanup()
    {
        // The window and its page go first, while the application state they use is still open.
        m_window.reset();
        settle(20);
        m_app.close();
    }

    void bookingsList()
    {
        // The reply is set before the page is made, because a new MyBookings is already loading.
        m_central.on(QStringLiteral("GET_MYBOOKINGS"),
                     bt::bookingsReply({bt::booking(QStringLiteral("b-1"), 2, {}, QStringLiteral("Hotel Azul")),
                                        bt::booking(QStringLiteral("b-2"), 3, {}, QStringLiteral("Casa do Rio with a long name")),
                                        bt::booking(QStringLiteral("b-3"), 1, {}, QStringLiteral("Pousada Sol"))}));
        auto *page = new MyBookings;
        show(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->isLoading(), 15000);
        QCOMPARE(page->cards(0).size(), 3);
        QTRY_VERIFY(page->cards(0).first()->isVisible());
        shot(QStringLiteral("list"));
    }

    void checkedInDetail()
    {
        // The join and the booking below carry the same host name, the node double's.
        auto join = std::make_shared<SipJoinModel>(m_node.hostname(), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(join->hostname, join);
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-2"), 3, m_node.hostname())));
        auto *detail = new BookingDetail(QStringLiteral("b-2"));
        show(detail);
        QTRY_VERIFY_WITH_TIMEOUT(!detail->state()->isLoading(), 15000);
        QCOMPARE(detail->actionButton()->text(), QStringLiteral("Check out"));
        QVERIFY(detail->callButton()->isVisible());
        shot(QStringLiteral("detail_checked_in"));
    }

    void emptyDetail()
    {
        auto *detail = new BookingDetail(QString());
        show(detail);
        // Checked without waiting: an empty id must have failed by the time show() returns.
        QVERIFY(detail->state()->isFailed());
        shot(QStringLiteral("detail_empty"));
    }

    void reviewsList()
    {
        auto *page = new ReviewsList;
        show(page);
        QList<kit::BKReviewTileType7 *> tiles = page->findChildren<kit::BKReviewTileType7 *>();
        QCOMPARE(tiles.size(), 5);
        QCOMPARE(page->reviews().size(), 5);
        QCOMPARE(ReviewsList::segmentTitles(),
                 (QStringList{"All(10)", "5.0(10)", "4.0(10)", "3.0(10)", "2.0(10)"}));
        BKSegmentBar *segments = page->segmentBar();
        // Until the bar is laid out the rectangle has no width, and a click at its centre would
        // miss the segment.
        QTRY_VERIFY(segments->itemRect(1).width() > 0);
        QTest::mouseClick(segments, Qt::LeftButton, {}, segments->itemRect(1).center().toPoint());
        QCOMPARE(segments->selectedItem().title, QStringLiteral("5.0(10)"));
        QCOMPARE(page->selectedSegment(), 1);
        // The tiles are looked up again, so the check holds even if the selection rebuilt them.
        // Five are still expected: choosing "5.0(10)" filters nothing out.
        tiles = page->findChildren<kit::BKReviewTileType7 *>();
        QCOMPARE(tiles.size(), 5);
        for (auto *tile : tiles)
            QVERIFY(tile->isVisibleTo(page));
        shot(QStringLiteral("reviews"));
    }

    void writeReview()
    {
        auto *page = new WriteReview;
        show(page);
        QCOMPARE(page->ratingBar()->currentRating(), 5.0);
        // The left half of the second star gives a half star.
        const QRectF star = page->ratingBar()->starRect(2);
        // A quarter of the width is the middle of the left half: a star at x 40, 32 wide, is
        // clicked at 48, short of its middle at 56. One full star plus a half gives 1.5.
        QTest::mouseClick(page->ratingBar(), Qt::LeftButton, {}, QPoint(int(star.left() + star.width() / 4), int(star.center().y())));
        QCOMPARE(page->ratingBar()->currentRating(), 1.5);
        page->review().setText(QStringLiteral("Lovely stay"));
        // Counts requests of every kind, so sending under any name would show.
        const int before = m_central.count();
        QTest::mouseClick(page->sendButton(), Qt::LeftButton);
        // Gives a late request time to arrive; comparing at once could pass too early.
        testenv::nothingMoreWithin(200);
        QCOMPARE(m_central.count(), before);
        QCOMPARE(page->review().text(), QStringLiteral("Lovely stay"));
        QVERIFY(page->isVisible());
        shot(QStringLiteral("write_review"));
    }
};

int main(int argc, char **argv)
{
    // Must run before QApplication, which connects to the display when constructed. A result of
    // zero or more is the exit code of the rerun; a negative one means this process runs the tests
    // itself.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestBookingView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_booking_view.moc"
