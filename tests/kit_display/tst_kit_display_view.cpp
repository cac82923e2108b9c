// The kit's display parts in a real window under Xvfb, driven by the mouse: a six-week month with a range
// chosen by clicks (neighbour days ignored, the sixth week chosen), the chevrons' slide and the years ->
// months -> days path on a manual clock; the range slider dragged by its thumbs; star presses, the rating
// filter and the overview's bars (also with no ratings at all); the image carousel's indicator and the
// loader's colours. Screenshots go to <build>/screenshots/kit_*.png.
#include "kit/components/calendar/bk_calender.h"
#include "kit/components/carousels/bk_carousels.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/slider/bk_range_slider.h"
#include "kit/dummy_data/kit_dummy_data.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QTest>
#include <QVBoxLayout>

using namespace kit;

namespace {

// Limits are built in UTC, while the calendar's first date below is built without a time spec and
// so counts as local time.
QDateTime utcMidnight(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// A failed QVERIFY2 returns from this helper alone, not from the calling test: the click is
// skipped, the failure is recorded and the test's next line still runs. So an empty rectangle can
// be followed by a second failure further down, and the first message is the one to read.
void click(QWidget *widget, const QRect &rect)
{
    QVERIFY2(!rect.isEmpty(), "nothing drawn there");
    QTest::mouseClick(widget, Qt::LeftButton, {}, rect.center());
}

} // namespace

// Each test function builds its widgets with a reference to the clock, shows them through show(),
// then drives them by mouse events and clock.advance(). Time for the parts moves only by those
// advances, so a check between two advances sees a frozen moment.
class TestKitDisplayView : public QObject {
    Q_OBJECT

    // Outlives the window: the parts' timers are cancelled on it as they go.
    std::unique_ptr<ManualClock> m_clock;
    // Declared after the clock, so plain member destruction also takes the window first.
    std::unique_ptr<QWidget> m_window;

    // Assigning m_window destroys a window shown before it, so a test that calls this twice loses
    // its first page and must not touch those widgets again.
    void show(QWidget *page, QSize size = QSize(420, 720))
    {
        m_window = testenv::rootWindow(size);
        testenv::showPage(m_window.get(), page);
    }

    // Needs a window from show(). An empty result counts as a failed screenshot; as in click(),
    // the QVERIFY ends only this helper.
    void shot(const QString &name)
    {
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("kit_") + name).isEmpty());
    }

private Q_SLOTS:
    // Runs before every test function and every data row, so no row inherits time from the one
    // before it.
    void init() { m_clock = std::make_unique<ManualClock>(); }

    // QtTest calls this after a failed check or an early return as well, which keeps the order of
    // teardown the same on every way out of a test.
    void cleanup()
    {
        m_window.reset();
        m_clock.reset();
    }

    // 1 November 2026 is a Sunday, so with weeks starting on Monday it stands alone at the end of
    // the first row and Monday the 30th opens a sixth. The first row then begins with 26 October
    // and the last one ends with 6 December, which gives neighbour days to click at both ends.
    void calendarRangeInSixWeekMonth()
    {
        ManualClock &clock = *m_clock;
        QList<DateRange> ranges;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        // The default configuration picks ranges, so only the third callback records anything; the
        // first two are there to fill their places.
        auto *calendar = new BKCalender(
            QDateTime(QDate(2026, 11, 12), QTime(10, 15)), utcMidnight(2010, 10, 16), utcMidnight(2030, 3, 14),
            [](const QDate &) {}, [](const QList<QDate> &) {}, [&](const DateRange &r) { ranges << r; },
            BKCalenderConfig{}, nullptr, clock);
        layout->addWidget(calendar);
        layout->addStretch(1);
        show(page);
        QCOMPARE(calendar->state().title(), QStringLiteral("November 2026"));
        QCOMPARE(calendar->pagerHeight(), 300); // six weeks of 50
        // QRect::contains() is false for a null rectangle, so the check below fails both when the
        // day has no cell and when the sixth row is cut off by the widget's edge.
        const QRect sixth = calendar->dayCellRect(QDate(2026, 11, 30));
        QVERIFY(calendar->rect().contains(sixth));

        click(calendar, calendar->dayCellRect(QDate(2026, 10, 28))); // a neighbour: nothing
        QVERIFY(!calendar->state().rangeStart());
        click(calendar, calendar->dayCellRect(QDate(2026, 11, 18)));
        click(calendar, calendar->dayCellRect(QDate(2026, 12, 2))); // a neighbour in the last week: nothing
        click(calendar, sixth);
        // Comparing the whole list also proves that the first click of a range reports nothing and
        // that 2 December did not close it: otherwise an entry ending on that day would stand
        // here.
        QCOMPARE(ranges, (QList<DateRange>{{QDate(2026, 11, 18), QDate(2026, 11, 30)}}));
        shot(QStringLiteral("calendar_range"));
    }

    // One calendar goes through all the steps, so each block starts from the page the last one
    // left: 194, 195, back to 194, then February 2028 by way of the grids.
    void calendarChevronsAndViews()
    {
        ManualClock &clock = *m_clock;
        QList<QDate> chosen;
        auto *calendar = new BKCalender(
            QDateTime(QDate(2026, 12, 20), QTime(9, 0)), utcMidnight(2010, 10, 16), utcMidnight(2030, 3, 14),
            [&](const QDate &d) { chosen << d; }, [](const QList<QDate> &) {}, [](const DateRange &) {},
            BKCalenderConfig{.selectionType = CalendarSelectionType::single}, nullptr, clock);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(calendar);
        page->layout()->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
        show(page);
        // Pages count months from the first limit, starting at 0: October 2010 to December 2026 is
        // 16 * 12 + 2 = 194.
        QCOMPARE(calendar->pager().page(), 194);

        click(calendar, calendar->nextButtonRect());
        QCOMPARE(calendar->state().title(), QStringLiteral("December 2026")); // the slide has not begun
        // The extra 20 ms carry the clock past the end of the slide, so the page and title are
        // read at rest and not in its last frame.
        clock.advance(BKCalender::kPageSlideMs + 20);
        QCOMPARE(calendar->pager().page(), 195);
        QCOMPARE(calendar->state().title(), QStringLiteral("January 2027"));
        click(calendar, calendar->previousButtonRect());
        clock.advance(BKCalender::kPageSlideMs + 20);
        QCOMPARE(calendar->state().title(), QStringLiteral("December 2026"));

        click(calendar, calendar->yearsButtonRect());
        QVERIFY(calendar->state().showYears());
        shot(QStringLiteral("calendar_years"));
        // The chevrons move nothing while a grid is shown.
        click(calendar, calendar->nextButtonRect());
        // A full second passes before the page is read, so that a slide started by the press would
        // have time to show.
        clock.advance(1000);
        QCOMPARE(calendar->pager().page(), 194);
        click(calendar, calendar->yearCellRect(2028));
        QVERIFY(calendar->state().showMonths());
        // Months are numbered from 1 here, so 2 is February, as the title below confirms.
        click(calendar, calendar->monthCellRect(2));
        // The days are shown when both flags are off; there is no separate flag to ask.
        QVERIFY(!calendar->state().showMonths() && !calendar->state().showYears());
        QCOMPARE(calendar->state().title(), QStringLiteral("February 2028"));
        click(calendar, calendar->dayCellRect(QDate(2028, 2, 29)));
        // The list holds this one date, so choosing a year and a month reported no day on the way.
        // 2028 is a leap year, which is why the 29th has a cell.
        QCOMPARE(chosen, QList<QDate>{QDate(2028, 2, 29)});
    }

    // The scale runs down the full height, 0 at the top and 5000 at 420 px, so y = 210 gives 210 /
    // 420 * 5000 = 2500 and y = 105 gives 1250. The expected values depend on the fixed height set
    // below.
    void sliderDraggedByThumbs()
    {
        // The range is shared between test and slider, which lets the test watch the slider write
        // into it without asking the slider.
        auto owned = std::make_shared<BKSliderRange>(40, 80);
        QList<BKSliderRange> reports;
        auto *page = new QWidget;
        auto *layout = new QHBoxLayout(page);
        auto *slider = new BKRangeSlider(0, 5000, owned, [&](const BKSliderRange &r) { reports << r; }, 500, 0,
                                         SliderType::vertical, Qt::black, Qt::gray);
        slider->setFixedSize(140, 420);
        layout->addWidget(slider, 0, Qt::AlignTop | Qt::AlignLeft);
        layout->addStretch(1);
        show(page, QSize(300, 460));
        QCOMPARE(slider->height(), 420);
        // Compares pointers, not values: a slider holding an equal copy would fail here.
        QVERIFY(slider->range() == owned);

        // The end thumb lies over the start thumb: a press there takes the end one and moves it.
        const QPointF endThumb = slider->thumbRect(slider::Thumb::end).center();
        QTest::mousePress(slider, Qt::LeftButton, {}, endThumb.toPoint());
        // The press alone already reports, before any movement; the later count of 2 builds on
        // this.
        QCOMPARE(reports.size(), 1);
        QTest::mouseMove(slider, QPoint(10, 210));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(10, 210));
        QCOMPARE(reports.size(), 2); // a press and a move; the release reports nothing
        QCOMPARE(reports.last(), BKSliderRange(40, 2500));
        QCOMPARE(*owned, BKSliderRange(40, 2500)); // the owner's own instance follows the thumbs

        // The start thumb can be taken only now: at 40 and 80 of 5000 the two lie about 3 px
        // apart, but the end one has since moved to the middle. Its rectangle is read again at
        // this point instead of being kept from before the drag.
        QTest::mousePress(slider, Qt::LeftButton, {}, slider->thumbRect(slider::Thumb::start).center().toPoint());
        QTest::mouseMove(slider, QPoint(10, 105));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(10, 105));
        QCOMPARE(owned->start, 1250.0);
        shot(QStringLiteral("slider"));
    }

    // At a height of 15 px no thumb gets a rectangle, so a press has nothing to take and the range
    // must come out as it went in.
    void sliderTooShortDrawsNothing()
    {
        auto *slider = new BKRangeSlider(0, 5000, std::make_shared<BKSliderRange>(40, 80), {}, 500);
        slider->setFixedSize(100, 15);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(slider);
        show(page, QSize(200, 100));
        QVERIFY(slider->thumbRect(slider::Thumb::start).isEmpty());
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(5, 5)); // nothing to press, nothing divides by zero
        QCOMPARE(*slider->range(), BKSliderRange(40, 80));
    }

    void ratingsAndReviews()
    {
        QList<double> ratings;
        QStringList filter;
        ManualClock &clock = *m_clock;
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        // The stars are 40 px wide, so star n covers x from (n - 1) * 40 to n * 40, and the half
        // that is pressed decides between a half and a whole star.
        auto *bar = new BKRatingBar(5, 40, std::nullopt, 5, [&](double r) { ratings << r; });
        layout->addWidget(bar);
        auto *overview = new BKRatingOverViewType5(overallRatingDummyData());
        layout->addWidget(overview);
        // The second sample review is rated 3.5, yet all five stars are expected at the end:
        // starsShown() counts stars that have appeared, not filled ones.
        auto *tile = new BKReviewTileType7(ReviewModel::fromJson(ReviewModel::dummyData().at(1)), std::nullopt, nullptr,
                                           clock);
        layout->addWidget(tile);
        // The badges have no checks of their own; they are here to be seen in the screenshot.
        auto *badges = new QHBoxLayout;
        badges->addWidget(new BKRatingAndReviewStyle1(QStringLiteral("4.5")));
        badges->addWidget(new BKRatingAndReviewStyle2(QStringLiteral("4.5"), QStringLiteral("1000")));
        badges->addWidget(new BKRatingAndReviewStyle3(QStringLiteral("4.5"), QStringLiteral("1000")));
        badges->addStretch(1);
        layout->addLayout(badges);
        layout->addWidget(new BKRatingAndReviewStyle2Large(QStringLiteral("4.5"), QStringLiteral("1000")));
        // Choosing and dropping a value go to separate callbacks; the sign puts both into one
        // list, so their order can be checked too.
        auto *selector = new BKRatingSelectorType4({1, 2, 3, 4, 5}, [&](int v) { filter << QStringLiteral("+%1").arg(v); },
                                                   [&](int v) { filter << QStringLiteral("-%1").arg(v); });
        layout->addWidget(selector);
        layout->addStretch(1);
        show(page, QSize(440, 980));

        // Presses on the bar: left half of the fourth star, its right half, the first star's left half.
        for (const QPoint &at : {QPoint(3 * 40 + 5, 20), QPoint(3 * 40 + 30, 20), QPoint(2, 20)})
            QTest::mousePress(bar, Qt::LeftButton, {}, at);
        QCOMPARE(ratings, (QList<double>{3.5, 4.0, 0.5}));
        // starIconAt() counts stars from 1, and this reads the state left by the last press, 0.5.
        QCOMPARE(bar->starIconAt(1), StarIcon::halfFilled);
        QCOMPARE(bar->color(), QColor(0xFF208E7D));

        // 150 five-star ratings of 200 fill three quarters of the "5.0" bar.
        const auto bars = overview->valueBars();
        QCOMPARE(bars.size(), 5);
        QCOMPARE(bars.first()->fraction(), 0.75);
        // The width is the product of a fraction and a pixel width, so it is compared with a
        // tolerance and not for equality.
        QVERIFY(std::abs(bars.first()->filledRect().width() - 0.75 * bars.first()->bar()->width()) < 0.01);
        // The sample average is 4.5, so the fifth star is half filled.
        QCOMPARE(overview->starRow()->starIconAt(5), StarIcon::halfFilled);

        // Rows count from 0, so row 3 is the value 4. Several values can be chosen at once: 2 does
        // not drop 4, and the second click on 4 does.
        for (int row : {3, 1, 3}) // values 4, 2, 4
            click(selector, selector->rowRect(row));
        QCOMPARE(filter, (QStringList{"+4", "+2", "-4"}));

        // The tile's stars appear one by one from its first showing.
        QCOMPARE(tile->stars()->starsShown(), 0);
        clock.advance(250);
        QCOMPARE(tile->stars()->starsShown(), 2);
        clock.advance(250);
        QCOMPARE(tile->stars()->starsShown(), 5);
        QCOMPARE(tile->backgroundColor(), QColor(0xFFF1F1F1));
        shot(QStringLiteral("reviews"));
    }

    // With no ratings the share of each value has nothing to divide by. Comparing with 0.0 also
    // rejects a NaN fraction or width.
    void overviewWithoutRatings()
    {
        OverallRatingModel none;
        auto *overview = new BKRatingOverViewType5(none);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(overview);
        show(page, QSize(420, 320));
        for (BKRatingValueBar *bar : overview->valueBars()) {
            QCOMPARE(bar->fraction(), 0.0);
            QCOMPARE(bar->filledRect().width(), 0.0);
        }
        shot(QStringLiteral("reviews_none"));
    }

    // The style travels as an int and is cast back in the test, which spares registering the enum
    // as a column type. The last column is the expected outcome, not a setting.
    void imageCarouselIndicators_data()
    {
        QTest::addColumn<int>("images");
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("indicator");
        // The test looks for this tag by its text to take the screenshot; renaming the row would
        // silently drop the picture.
        QTest::newRow("bars") << 3 << int(ImageCarouselStyle::style2) << true;
        QTest::newRow("dots") << 3 << int(ImageCarouselStyle::style3) << true;
        QTest::newRow("style1: none") << 3 << int(ImageCarouselStyle::style1) << false;
        QTest::newRow("one image: one active bar") << 1 << int(ImageCarouselStyle::style2) << true;
        QTest::newRow("no images: nothing at all") << 0 << int(ImageCarouselStyle::style2) << false;
    }

    void imageCarouselIndicators()
    {
        QFETCH(int, images);
        QFETCH(int, style);
        QFETCH(bool, indicator);
        ManualClock &clock = *m_clock;
        QStringList paths;
        for (int i = 0; i < images; ++i)
            paths << QStringLiteral("assets/images/no-image.png");
        // Without images the widget still exists, but both its carousel() and its indicator() are
        // null; with one image there is an indicator but no automatic play.
        auto *carousel = new BKImageCarousel(paths, ImageCarouselStyle(style), nullptr, clock);
        carousel->setFixedHeight(220);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(carousel);
        show(page, QSize(420, 260));
        QCOMPARE(carousel->indicator() != nullptr, indicator);
        QCOMPARE(carousel->carousel() != nullptr, images > 0);
        if (!carousel->carousel())
            return;
        // Polls while running the real event loop, with the manual clock standing still. The wait
        // matters: time advanced before automatic play has started would not count towards the
        // first move. With fewer than two images the condition is true at once.
        QTRY_VERIFY(carousel->carousel()->state().autoPlayRunning() || images < 2);
        if (indicator) {
            QCOMPARE(carousel->indicator()->itemCount(), images);
            QCOMPARE(carousel->indicator()->colorAt(0), QColor(0xFF208E7D));
            // QRect::bottom() is one less than the true lower edge, hence the + 1: in a carousel
            // 220 px high the indicator ends at 210.
            QCOMPARE(carousel->indicator()->geometry().bottom() + 1, carousel->height() - 10);
        }
        clock.advance(3000 + 700); // the slide, and the indicator's fade after the page change
        // 3700 ms hold exactly one automatic move, as the second is not due before 6000. A single
        // image stays at index 0.
        QCOMPARE(carousel->currentIndex(), images > 1 ? 1 : 0);
        if (indicator && images > 1) {
            QCOMPARE(carousel->indicator()->currentIndex(), 1);
            QCOMPARE(carousel->indicator()->colorAt(0), QColor(0xFFF1F1F1));
            QCOMPARE(carousel->indicator()->colorAt(1), QColor(0xFF208E7D));
        }
        if (QTest::currentDataTag() == QLatin1String("bars"))
            shot(QStringLiteral("carousel"));
    }

    // Carousel and calendar share one page and one clock, so each advance meant for one also moves
    // the other's time.
    void swipesByMouse()
    {
        ManualClock &clock = *m_clock;
        QList<int> pages;
        QList<QWidget *> items;
        for (int i = 0; i < 3; ++i)
            items << new QWidget;
        auto *carousel = new BKCarouselSlider(items, 1, 0, true, 3000, 300, [&](int p) { pages << p; }, nullptr, clock);
        carousel->setFixedHeight(200);
        auto *calendar = new BKCalender(QDateTime(QDate(2026, 12, 20), QTime(9, 0)), utcMidnight(2010, 10, 16),
                                        utcMidnight(2030, 3, 14), {}, {}, {}, BKCalenderConfig{}, nullptr, clock);
        auto *page = new QWidget;
        auto *layout = new QVBoxLayout(page);
        layout->addWidget(carousel);
        layout->addWidget(calendar);
        show(page, QSize(400, 760));
        QTRY_VERIFY(carousel->state().autoPlayRunning());

        // Drags from 20 px inside the right edge to a third of the width in steps of 20 px, for
        // example from 380 to 133 in a widget 400 px wide. The clock stands still meanwhile; the
        // caller has to advance it for the page to settle.
        auto swipeLeft = [](QWidget *w, int y) {
            const int width = w->width();
            QTest::mousePress(w, Qt::LeftButton, {}, QPoint(width - 20, y));
            for (int x = width - 40; x >= width / 3; x -= 20)
                QTest::mouseMove(w, QPoint(x, y));
            QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(width / 3, y));
        };
        // The swipe comes at 2000 ms, a second before the automatic move is due, so a timer left
        // running would show up in the checks that follow.
        clock.advance(2000);
        swipeLeft(carousel, 100);
        clock.advance(400);
        QCOMPARE(pages, QList<int>{1});
        // The position is exactly 1.0 only once the page has come to rest; the item that was
        // swiped away is then hidden and not merely moved outside.
        QCOMPARE(carousel->state().scroller().position(), 1.0);
        QVERIFY(carousel->item(1)->isVisible());
        QVERIFY(!carousel->item(0)->isVisible());
        // The automatic move that was due 3 s after start waits for 3 s after the swipe.
        clock.advance(2500);
        // 2900 ms after the swipe and 4900 ms after the start: an unshifted timer would have
        // turned to page 2 by now. The next 500 ms pass the 3000 mark and leave time for the move.
        QCOMPARE(pages, QList<int>{1});
        clock.advance(500);
        QCOMPARE(pages, (QList<int>{1, 2}));

        // A drag across the month pager turns the page; a short press on a day is still a tap.
        swipeLeft(calendar, calendar->dayCellRect(QDate(2026, 12, 10)).center().y());
        clock.advance(400);
        QCOMPARE(calendar->state().title(), QStringLiteral("January 2027"));
        QVERIFY(!calendar->state().rangeStart());
        click(calendar, calendar->dayCellRect(QDate(2027, 1, 14)));
        QCOMPARE(calendar->state().rangeStart(), QDate(2027, 1, 14));
    }

    // Expected colours are listed by dot from left to right. From row to row they move one dot to
    // the right: black is on the first dot at 100 ms, on the second at 300 ms and on the third at
    // 700 ms.
    void loaderColours_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QList<QColor>>("colours");
        const QColor black(Qt::black), trail(0, 0, 0, 138), grey(Qt::gray);
        QTest::newRow("100 ms") << 100 << QList<QColor>{black, grey, trail};
        QTest::newRow("300 ms") << 300 << QList<QColor>{trail, black, grey};
        QTest::newRow("700 ms") << 700 << QList<QColor>{grey, trail, black};
    }

    void loaderColours()
    {
        QFETCH(int, ms);
        QFETCH(QList<QColor>, colours);
        ManualClock &clock = *m_clock;
        auto *loader = new BKLoader1(10, 8, Qt::black, QColor(0, 0, 0, 138), Qt::gray, 800, nullptr, clock);
        auto *page = new QWidget;
        (new QVBoxLayout(page))->addWidget(loader);
        show(page, QSize(200, 80));
        // Every row has a fresh clock, so ms is the whole time the loader has run.
        clock.advance(ms);
        QList<QColor> got;
        for (int i = 0; i < 3; ++i)
            got << loader->dotColor(i);
        QCOMPARE(got, colours);
        // The rectangles use floating-point edges, where right() is the true edge; with integer
        // QRect values the same gap of 8 would come out as 9.
        QCOMPARE(loader->dotRect(1).left() - loader->dotRect(0).right(), 8.0);
    }
};

int main(int argc, char **argv)
{
    // Must come before QApplication, which connects to the display in its constructor. A result of
    // 0 or more is the exit code of a finished run; a negative one means that this process should
    // run the tests itself.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestKitDisplayView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kit_display_view.moc"
