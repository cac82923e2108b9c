// The kit's moving and input parts without a window: the range slider's track, marks and thumb limits; the
// star rules of the rating bar, the display row and the rating filter; the carousel's auto-play on a manual
// clock (moves, the jump back, swipes that restart the timer, one item without a timer); the loader's dots
// and the indicators' colour steps.
#include "kit/components/carousels/carousel_state.h"
#include "kit/components/carousels/loader_state.h"
#include "kit/components/ratings/rating_rules.h"
#include "kit/components/slider/range_slider_math.h"

#include "support/testenv.h"

#include <QTest>

#include <cmath>

using namespace kit;

// Types used as test columns travel through QVariant and have to be known as metatypes. The
// declarations stay outside any namespace because the macro specialises a template of Qt's.
Q_DECLARE_METATYPE(kit::BKSliderRange)
Q_DECLARE_METATYPE(kit::slider::Thumb)
Q_DECLARE_METATYPE(QList<kit::StarIcon>)
Q_DECLARE_METATYPE(kit::LoaderState::Dot)

namespace {

// The fields are minimum, maximum, distance between marks and snapping step. A step of 0 leaves
// dragged values unrounded, which is what lets the drag rows below expect fractions.
const SliderScale kPriceScale{0, 5000, 500, 0}; // the filter screen's price slider

// What a carousel did, sampled every millisecond: page changes and the starts of slides and jumps.
struct CarouselLog {
    // The meaning of page depends on kind: for a page change it is the new page, for a jump the
    // position landed on, and for a slide start it is -1 because the target is not recorded. The
    // defaulted comparison is what QCOMPARE uses on whole events.
    struct Event {
        char kind; // 'c' page change, 's' slide start, 'j' jump
        qint64 at;
        int page;
        bool operator==(const Event &) const = default;
    };
    QList<Event> events;
};

// QCOMPARE finds this overload through the argument's namespace and prints it on a mismatch, for
// instance c@3150->1. QTest frees the text with delete[], so it has to come from qstrdup and not
// from malloc.
char *toString(const CarouselLog::Event &e)
{
    return qstrdup(QStringLiteral("%1@%2->%3").arg(QChar(e.kind)).arg(e.at).arg(e.page).toUtf8().constData());
}

// Couples a carousel with a manual clock and records what happens. The clock is declared before
// the state because the state is built on it, and members are destroyed in reverse, so the state
// can still withdraw its timer from a living clock.
class CarouselRun {
public:
    explicit CarouselRun(int items) : state(clock, items)
    {
        // The lambda holds this, so a CarouselRun must stay where it was constructed. Page changes
        // are logged from inside the clock's advance, while slides and jumps are noted after it
        // returns; with equal times the page change therefore comes first in the log.
        state.onPageChanged = [this](int page) {
            log.events.push_back({'c', clock.nowMs(), page});
        };
    }

    // Advances ms one millisecond at a time, noting where slides begin and where the position jumps.
    void run(qint64 ms)
    {
        // Steps of one millisecond give each event its exact time; one large advance would show
        // only the final state. State and position are read before and after each step, so a drag
        // made between two calls of run() is not mistaken for a jump.
        for (qint64 i = 0; i < ms; ++i) {
            const bool wasSliding = state.scroller().isAnimating();
            const double before = state.scroller().position();
            clock.advance(1);
            const bool sliding = state.scroller().isAnimating();
            if (sliding && !wasSliding)
                log.events.push_back({'s', clock.nowMs(), -1});
            else if (!sliding && std::abs(state.scroller().position() - before) >= 1)
                log.events.push_back({'j', clock.nowMs(), int(state.scroller().position())});
        }
    }

    // The time of the first event of kind at or after from; -1 when none.
    qint64 next(char kind, qint64 from = 0) const
    {
        // Events are appended as time passes, so the first match is also the earliest.
        for (const auto &e : log.events) {
            if (e.kind == kind && e.at >= from)
                return e.at;
        }
        return -1;
    }

    ManualClock clock;
    CarouselState state;
    CarouselLog log;
};

} // namespace

// Covers several independent parts, each test with its own objects. Everything timed runs on a
// ManualClock that moves only when the test advances it, so exact milliseconds can be expected;
// systemClockTimers is the exception and waits in real time.
class TestKitControls : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // ---- Range slider ----

    void sliderDrag_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<kit::slider::Thumb>("thumb");
        QTest::addColumn<double>("y");
        QTest::addColumn<kit::BKSliderRange>("before");
        QTest::addColumn<double>("expected"); // the moved thumb's value; NaN: the event changes nothing

        using T = kit::slider::Thumb;
        // The smallest distance between the thumbs, in scale units: one thumb of 20 pixels as a
        // share of the slider's height. It grows as the slider shrinks, so a fixed value would be
        // wrong for the rows with other heights.
        const double g420 = 20.0 / 420 * 5000; // about 238.1
        const double nan = std::nan("");
        // The pointer at 0 asks for the value 0, but the end may not go below the start plus the
        // gap: 40 + 238.1 = 278.1. The old end of 80 was closer than that, so this drag moves it
        // down the slider although the pointer is at the top.
        QTest::newRow("end towards a start of 40 stops a gap below it")
            << 420.0 << T::end << 0.0 << BKSliderRange(40, 80) << 40 + g420;
        QTest::newRow("end inside the scale follows the pointer")
            << 420.0 << T::end << 210.0 << BKSliderRange(40, 80) << 2500.0;
        QTest::newRow("start above the top is min") << 420.0 << T::start << -60.0 << BKSliderRange(1000, 3000) << 0.0;
        QTest::newRow("end above the top is start plus the gap")
            << 420.0 << T::end << -60.0 << BKSliderRange(1000, 3000) << 1000 + g420;
        QTest::newRow("end below the bottom is max") << 420.0 << T::end << 900.0 << BKSliderRange(1000, 3000) << 5000.0;
        QTest::newRow("start below the bottom is end less the gap")
            << 420.0 << T::start << 900.0 << BKSliderRange(1000, 3000) << 3000 - g420;
        // 100 / 400 * 5000 = 1250. Dividing by the track length of 380 instead would give about
        // 1315.8, so the row tells the two apart.
        QTest::newRow("the full height covers the scale, not the track")
            << 400.0 << T::start << 100.0 << BKSliderRange(0, 5000) << 1250.0;
        // At a height of 40 the gap is 20 / 40 * 5000 = 2500. The start may then be at most 100 -
        // 2500 = -2400, which is below the minimum of 0, so no value is allowed and the drag
        // yields nothing.
        QTest::newRow("bounds that crossed drop the event")
            << 40.0 << T::start << 10.0 << BKSliderRange(0, 100) << nan;
        QTest::newRow("a height of one thumb draws and drags nothing")
            << 20.0 << T::end << 10.0 << BKSliderRange(40, 80) << nan;
        QTest::newRow("no height at all") << 0.0 << T::start << 0.0 << BKSliderRange(40, 80) << nan;
    }

    void sliderDrag()
    {
        QFETCH(double, height);
        QFETCH(kit::slider::Thumb, thumb);
        QFETCH(double, y);
        QFETCH(kit::BKSliderRange, before);
        QFETCH(double, expected);
        const auto after = slider::dragTo(kPriceScale, height, thumb, y, before);
        // NaN compares unequal to everything, itself included, so the marker has to be tested with
        // isnan.
        if (std::isnan(expected)) {
            QVERIFY(!after);
            return;
        }
        QVERIFY(after);
        const double moved = thumb == slider::Thumb::start ? after->start : after->end;
        const double kept = thumb == slider::Thumb::start ? after->end : after->start;
        // Expected values such as 278.095... are not exact in binary, and QCOMPARE's relative
        // tolerance is of no use for the row that expects 0, hence a fixed absolute tolerance.
        QVERIFY2(std::abs(moved - expected) < 1e-9, qPrintable(QString::number(moved, 'f', 6)));
        // The other thumb must come back unchanged, even where it was the one that limited the
        // move.
        QCOMPARE(kept, thumb == slider::Thumb::start ? before.end : before.start);
    }

    void sliderSnapsToStep_data()
    {
        QTest::addColumn<double>("y"); // on a 1000-high slider over 0..5000: value = 5 y
        QTest::addColumn<double>("expected");
        // 246 * 5 = 1230, and the nearest multiple of 100 is 1200.
        QTest::newRow("down") << 246.0 << 1200.0;
        QTest::newRow("up") << 250.0 << 1300.0; // 1250: halves round away from zero
        QTest::newRow("exact") << 260.0 << 1300.0;
    }

    void sliderSnapsToStep()
    {
        QFETCH(double, y);
        QFETCH(double, expected);
        const SliderScale stepped{0, 5000, 500, 100};
        // On this height the gap is 20 / 1000 * 5000 = 100, so the start may go up to 4900. The
        // tested values stay far below that, which leaves rounding as the only effect.
        const auto after = slider::dragTo(stepped, 1000, slider::Thumb::start, y, BKSliderRange(0, 5000));
        QVERIFY(after);
        QCOMPARE(after->start, expected);
    }

    void sliderMarks_data()
    {
        QTest::addColumn<kit::BKSliderRange>("range");
        QTest::addColumn<QList<bool>>("grey"); // per mark 0, 500, ... 5000

        const QList<bool> all(11, true), none(11, false);
        QTest::newRow("whole scale: all grey") << BKSliderRange(0, 5000) << all;
        // The range lies wholly between the marks at 0 and 500, so no mark falls inside it
        // although the range is not empty.
        QTest::newRow("40 to 80: all black") << BKSliderRange(40, 80) << none;
        QList<bool> ends = none;
        // Indices 1 and 2 are the marks 500 and 1000, the two ends of the range: both ends are
        // inclusive.
        ends[1] = ends[2] = true;
        QTest::newRow("marks exactly at the ends are grey") << BKSliderRange(500, 1000) << ends;
    }

    void sliderMarks()
    {
        QFETCH(kit::BKSliderRange, range);
        QFETCH(QList<bool>, grey);
        const QList<double> marks = slider::markValues(kPriceScale);
        QCOMPARE(marks.size(), 11);
        QCOMPARE(marks.first(), 0.0);
        QCOMPARE(marks.last(), 5000.0);
        QList<bool> got;
        for (double v : marks)
            got << slider::markInRange(v, range);
        QCOMPARE(got, grey);
        // Spread evenly from the top edge to the bottom edge of the marks column.
        QCOMPARE(slider::markOffset(0, 11, 400), 0.0);
        // Eleven marks leave ten spaces, so the sixth mark sits at 5 / 10 * 400 = 200. Dividing by
        // the number of marks would leave the last one short of the bottom edge.
        QCOMPARE(slider::markOffset(5, 11, 400), 200.0);
        QCOMPARE(slider::markOffset(10, 11, 400), 400.0);
    }

    void sliderGeometry()
    {
        // The track is the height less one thumb of 20, because a thumb needs its own size inside
        // the slider. Positions along it are scaled to these 400 pixels, unlike the drag, which
        // uses the full height.
        QCOMPARE(slider::trackLength(420), 400.0);
        QCOMPARE(slider::trackPosition(kPriceScale, 420, 0), 0.0);
        QCOMPARE(slider::trackPosition(kPriceScale, 420, 2500), 200.0);
        QCOMPARE(slider::trackPosition(kPriceScale, 420, 5000), 400.0);
        // The initial range is drawn as passed, even outside the scale.
        QCOMPARE(slider::trackPosition(kPriceScale, 420, 6000), 480.0);
        // Degenerate sizes: no track, no division by zero.
        QCOMPARE(slider::trackLength(10), 0.0);
        QCOMPARE(slider::trackPosition(kPriceScale, 10, 2500), 0.0);
        // Minimum and maximum are equal, so the scale has no extent to divide by; the position
        // falls back to 0 and the drag below gives no result.
        QCOMPARE(slider::trackPosition(SliderScale{7, 7, 1, 0}, 420, 7), 0.0);
        QVERIFY(!slider::dragTo(SliderScale{7, 7, 1, 0}, 420, slider::Thumb::end, 100, BKSliderRange(7, 7)));
        // A distance of zero or less would never reach the maximum, so no marks come back.
        QCOMPARE(slider::markValues(SliderScale{0, 100, 0, 0}).size(), 0);
        QCOMPARE(slider::markValues(SliderScale{0, 100, -5, 0}).size(), 0);
        // Marks count up from the minimum and stop before passing the maximum: the next would be
        // 120. The last one need not sit on the maximum.
        QCOMPARE(slider::markValues(SliderScale{0, 100, 30, 0}), (QList<double>{0, 30, 60, 90}));
    }

    // ---- Ratings ----

    void ratingBarIcons_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QList<kit::StarIcon>>("stars");
        // A star is filled once the rating reaches its number. The star after the last full one is
        // half filled when the remaining fraction lies from 0.25 to 0.75, both included, and stays
        // an outline otherwise; at 3.8 the fourth star is therefore empty, not full.
        const auto F = StarIcon::filled, H = StarIcon::halfFilled, E = StarIcon::empty;
        QTest::newRow("3.5: three, a half, an outline") << 3.5 << QList<StarIcon>{F, F, F, H, E};
        QTest::newRow("3.8: no rounding up") << 3.8 << QList<StarIcon>{F, F, F, E, E};
        QTest::newRow("3.2: three and two outlines") << 3.2 << QList<StarIcon>{F, F, F, E, E};
        QTest::newRow("3.25: half, lower bound kept") << 3.25 << QList<StarIcon>{F, F, F, H, E};
        QTest::newRow("3.75: half, upper bound kept") << 3.75 << QList<StarIcon>{F, F, F, H, E};
        QTest::newRow("0.5") << 0.5 << QList<StarIcon>{H, E, E, E, E};
        QTest::newRow("0") << 0.0 << QList<StarIcon>{E, E, E, E, E};
        QTest::newRow("5") << 5.0 << QList<StarIcon>{F, F, F, F, F};
        QTest::newRow("4.5") << 4.5 << QList<StarIcon>{F, F, F, F, H};
    }

    void ratingBarIcons()
    {
        QFETCH(double, rating);
        QFETCH(QList<kit::StarIcon>, stars);
        QList<StarIcon> got;
        // Stars count from 1 here, while displayStar() further down counts from 0.
        for (int n = 1; n <= 5; ++n)
            got << rating::starIcon(n, rating);
        QCOMPARE(got, stars);
    }

    void ratingBarPress_data()
    {
        QTest::addColumn<int>("star");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("expected");
        QTest::newRow("left half of the fourth") << 4 << 5.0 << 3.5;
        QTest::newRow("right half of the fourth") << 4 << 30.0 << 4.0;
        QTest::newRow("left half of the first") << 1 << 0.0 << 0.5;
        // A star is 40 wide, so x = 20 is its middle, and the middle belongs to the left half: 3 -
        // 0.5 = 2.5. From just beyond it the press gives the full 3.
        QTest::newRow("the exact middle is the half value") << 3 << 20.0 << 2.5;
        QTest::newRow("just past the middle") << 3 << 20.5 << 3.0;
        QTest::newRow("right edge of the fifth") << 5 << 40.0 << 5.0;
    }

    void ratingBarPress()
    {
        QFETCH(int, star);
        QFETCH(double, x);
        QFETCH(double, expected);
        QCOMPARE(rating::ratingForPress(star, x, 40), expected);
    }

    void displayRow_data()
    {
        QTest::addColumn<double>("rating");
        QTest::addColumn<QString>("stars"); // per star: C coloured, H coloured half, G grey
        QTest::newRow("3.5") << 3.5 << QStringLiteral("CCCHG");
        // Unlike the rating bar, this row colours the fourth star completely as soon as the rating
        // goes past 3, so 3.2 shows four stars here and three there.
        QTest::newRow("3.2: four coloured") << 3.2 << QStringLiteral("CCCCG");
        QTest::newRow("5") << 5.0 << QStringLiteral("CCCCC");
        QTest::newRow("0") << 0.0 << QStringLiteral("GGGGG");
        QTest::newRow("4.0") << 4.0 << QStringLiteral("CCCCG");
        QTest::newRow("0.5") << 0.5 << QStringLiteral("HGGGG");
    }

    void displayRow()
    {
        QFETCH(double, rating);
        QFETCH(QString, stars);
        QString got;
        for (int i = 0; i < rating::kDisplayStars; ++i) {
            const auto star = rating::displayStar(i, rating);
            // The half flag is asked first, so a half star reads as H whatever its coloured flag
            // says.
            got += star.half ? QLatin1Char('H') : star.coloured ? QLatin1Char('C') : QLatin1Char('G');
        }
        QCOMPARE(got, stars);
    }

    void displayRowAppearsStarByStar()
    {
        // One star for each full 100 ms, up to five: 250 ms gives 2, 499 ms still 4, and after
        // 60000 ms the count is held at 5.
        const QList<QPair<qint64, int>> steps{{0, 0}, {99, 0}, {100, 1}, {250, 2}, {499, 4}, {500, 5}, {60000, 5}};
        for (const auto &[ms, shown] : steps)
            QCOMPARE(rating::displayStarsShown(ms), shown);
    }

    void ratingFilter()
    {
        RatingSelection selection;
        QStringList told;
        selection.onSelect = [&](int v) { told << QStringLiteral("select %1").arg(v); };
        selection.onDeselect = [&](int v) { told << QStringLiteral("deselect %1").arg(v); };
        // A tap toggles its value: the second 4 deselects it, and the callback matching the
        // direction is told. The 2 tapped in between stays selected, so several values can be
        // chosen together.
        for (int v : {4, 2, 4})
            selection.tap(v);
        QCOMPARE(told, (QStringList{"select 4", "select 2", "deselect 4"}));
        QCOMPARE(selection.selectedValues(), QList<int>{2});
        QVERIFY(selection.isSelected(2));
        QVERIFY(!selection.isSelected(4));
        for (int v : {1, 3, 5})
            selection.tap(v);
        // Values keep the order in which they were tapped and are not sorted, so the surviving 2
        // stands before 1.
        QCOMPARE(selection.selectedValues(), (QList<int>{2, 1, 3, 5}));
    }

    void overviewFractions()
    {
        QCOMPARE(rating::fraction(150, 200), 0.75);
        QCOMPARE(rating::fraction(10, 200), 0.05);
        // No ratings at all: empty bars, not 0/0.
        QCOMPARE(rating::fraction(0, 0), 0.0);
        // A total of zero gives 0 even with a count above it, so the total decides and no infinity
        // reaches a bar's width.
        QCOMPARE(rating::fraction(3, 0), 0.0);
        QCOMPARE(rating::realText(4.5), QStringLiteral("4.5"));
        // Whole numbers keep one decimal place, which QString::number would drop by default.
        QCOMPARE(rating::realText(4), QStringLiteral("4.0"));
        QCOMPARE(rating::realText(5000), QStringLiteral("5000.0"));
    }

    // ---- Carousel ----

    void carouselCyclesThreeItems()
    {
        CarouselRun c(3);
        // The auto-play interval starts with this call. The clock still stands at 0, so the first
        // slide is due at exactly 3000.
        c.state.firstFrameShown();
        c.run(2999);
        QCOMPARE(c.log.events.size(), 0);
        c.run(1);
        QCOMPARE(c.next('s'), 3000);
        c.run(300 + PageScroller::kFrameMs); // the slide ends on the first frame past 300 ms
        QVERIFY(!c.state.scroller().isAnimating());
        QCOMPARE(c.state.scroller().position(), 1.0);
        // The page changes while the slide is under way, not when it ends. Its exact time depends
        // on the frames and the easing, so it is measured and used as the base for the times that
        // follow.
        const qint64 changed1 = c.next('c');
        QVERIFY(changed1 > 3000 && changed1 <= 3300);
        QCOMPARE(c.log.events.at(1), (CarouselLog::Event{'c', changed1, 1}));

        // The next slide starts a whole interval after the page change, not after the last slide start.
        c.run(changed1 + 3000 - c.clock.nowMs() - 1);
        // Counted from the last slide start, the slide would have come at 6000. That lies before
        // changed1 + 3000, so it would already be in the log at this point.
        QCOMPARE(c.next('s', 3001), -1);
        c.run(1);
        QCOMPARE(c.next('s', 3001), changed1 + 3000);
        c.run(300);
        const qint64 changed2 = c.next('c', changed1 + 1);
        QVERIFY(changed2 > changed1 + 3000);
        QCOMPARE(c.state.currentPage(), 2);

        // From the last item: straight back to page 0, no slide.
        c.run(changed2 + 3000 - c.clock.nowMs());
        QCOMPARE(c.next('j', changed2 + 1), changed2 + 3000);
        QCOMPARE(c.next('s', changed2 + 1), -1);
        QCOMPARE(c.log.events.last(), (CarouselLog::Event{'j', changed2 + 3000, 0}));
        // The page change and the jump carry the same time, with the change logged first because
        // its callback ran inside the clock step.
        QCOMPARE(c.log.events.at(c.log.events.size() - 2), (CarouselLog::Event{'c', changed2 + 3000, 0}));
        QCOMPARE(c.state.currentPage(), 0);
        QCOMPARE(c.state.scroller().position(), 0.0);

        // And on again with a slide, 3 s after the jump.
        c.run(3000);
        QCOMPARE(c.next('s', changed2 + 3001), changed2 + 6000);
    }

    void carouselSwipeRestartsTimer()
    {
        CarouselRun c(3);
        c.state.firstFrameShown();
        c.run(2000);
        // The user drags a page to the left and lets go.
        c.state.scroller().dragBy(0.6);
        // Let go at 0.6 without speed, the pager settles on the nearer page, 1. No slide start is
        // logged for this, because the animation was already running before the first sampled
        // step.
        c.state.scroller().release(0);
        c.run(PageScroller::kSettleMs + 20);
        QCOMPARE(c.state.scroller().position(), 1.0);
        QCOMPARE(c.log.events.first().kind, 'c');
        const qint64 swiped = c.log.events.first().at;
        // The clock did not move during the drag, so the change carries the time at which the drag
        // was made.
        QCOMPARE(swiped, 2000); // the page changed as the drag passed half a page
        QCOMPARE(c.log.events.first().page, 1);

        c.log.events.clear();
        // Runs to 4999, one millisecond before swiped + 3000. That passes 3000, where the interval
        // begun at the first frame would have ended.
        c.run(3000 + swiped - c.clock.nowMs() - 1);
        QCOMPARE(c.next('s'), -1); // the move that was due at 3000 did not come
        c.run(1);
        QCOMPARE(c.next('s'), swiped + 3000);
        c.run(400);
        QCOMPARE(c.state.currentPage(), 2);
        QCOMPARE(c.state.scroller().position(), 2.0);
    }

    void carouselWithOneOrNoItemsHasNoTimer_data()
    {
        QTest::addColumn<int>("items");
        QTest::newRow("one") << 1;
        QTest::newRow("none") << 0;
    }

    void carouselWithOneOrNoItemsHasNoTimer()
    {
        QFETCH(int, items);
        CarouselRun c(items);
        c.state.firstFrameShown();
        QVERIFY(!c.state.autoPlayRunning());
        // Besides the flag, the clock itself is asked, so that a timer left waiting without effect
        // would show up as well.
        QCOMPARE(c.clock.pendingTimers(), 0);
        c.run(10000);
        QCOMPARE(c.log.events.size(), 0);
        QCOMPARE(c.state.currentPage(), 0);
    }

    void carouselSkipsTicksWhileDetached()
    {
        CarouselRun c(3);
        c.state.firstFrameShown();
        c.state.setAttached(false);
        // The ticks at 3000, 6000 and 9000 pass without a move, but the timer goes on running.
        c.run(9500);
        QCOMPARE(c.log.events.size(), 0);
        QVERIFY(c.state.autoPlayRunning());
        c.state.setAttached(true);
        c.run(3000); // the next tick of the same timer (at 12000) moves
        // Attaching again at 9500 does not restart the interval. A fresh one would have put the
        // slide at 12500, also within this run, so the exact time is what decides.
        QCOMPARE(c.next('s'), 12000);
    }

    void carouselStopsOnDestruction()
    {
        // The clock lives in the outer scope so that it outlasts the state and can be asked, and
        // advanced, after the state's destruction.
        ManualClock clock;
        {
            CarouselState state(clock, 3);
            state.firstFrameShown();
            QCOMPARE(clock.pendingTimers(), 1);
        }
        QCOMPARE(clock.pendingTimers(), 0);
        clock.advance(10000); // nothing left to call into a dead state
    }

    // ---- Loader and indicators ----

    void loaderDots_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("dots"); // per dot: A active, T trailing, I inactive
        QTest::newRow("start") << 0 << 0 << QStringLiteral("AIT");
        QTest::newRow("100 ms") << 100 << 0 << QStringLiteral("AIT");
        QTest::newRow("199 ms") << 199 << 0 << QStringLiteral("AIT");
        QTest::newRow("200 ms") << 200 << 1 << QStringLiteral("TAI");
        QTest::newRow("300 ms") << 300 << 1 << QStringLiteral("TAI");
        QTest::newRow("599 ms") << 599 << 1 << QStringLiteral("TAI");
        QTest::newRow("600 ms") << 600 << 2 << QStringLiteral("ITA");
        QTest::newRow("700 ms") << 700 << 2 << QStringLiteral("ITA");
        QTest::newRow("next cycle from its start") << 900 << 0 << QStringLiteral("AIT");
        QTest::newRow("many cycles on") << 8000 + 300 << 1 << QStringLiteral("TAI");
    }

    void loaderDots()
    {
        QFETCH(int, ms);
        QFETCH(int, step);
        QFETCH(QString, dots);
        ManualClock clock;
        clock.advance(12345); // the cycle counts from the loader's creation, not from the clock's zero
        LoaderState loader(clock);
        clock.advance(ms);
        QCOMPARE(loader.step(), step);
        QString got;
        for (int i = 0; i < LoaderState::kDots; ++i) {
            const auto dot = loader.dot(i);
            got += dot == LoaderState::Dot::Active ? QLatin1Char('A') : dot == LoaderState::Dot::Trail ? QLatin1Char('T') : QLatin1Char('I');
        }
        QCOMPARE(got, dots);
    }

    void indicatorColourSteps()
    {
        ManualClock clock;
        const QColor inactive(0xFFF1F1F1), active(0xFF208E7D);
        AnimatedColor colour(clock, inactive);
        QCOMPARE(colour.value(), inactive);
        colour.setTarget(active, 300, QEasingCurve(QEasingCurve::Linear));
        QVERIFY(colour.isMoving());
        clock.advance(150);
        const QColor half = colour.value();
        // Halfway through a linear change each channel is the mean of both ends. The tolerance
        // leaves room for channel values rounded to whole steps.
        QVERIFY(std::abs(half.redF() - (inactive.redF() + active.redF()) / 2) < 0.01);
        QVERIFY(std::abs(half.greenF() - (inactive.greenF() + active.greenF()) / 2) < 0.01);
        // A change of mind mid-way starts from where the colour stands.
        colour.setTarget(inactive, 300, QEasingCurve(QEasingCurve::Linear));
        // No time has passed since the new target was set, so a colour that jumped to either end
        // would differ from the halfway value here.
        QVERIFY(std::abs(colour.value().redF() - half.redF()) < 0.01);
        // The second move gets its full 300 ms from the moment of the change; 150 ms of the first
        // had already gone by.
        clock.advance(300);
        QVERIFY(!colour.isMoving());
        QCOMPARE(colour.value(), inactive);
    }

    // The only test on the real clock. It checks the end state and the number of calls but no
    // exact times, since real timers may fire late. QTRY_COMPARE keeps the event loop running
    // until the value is reached or its timeout ends.
    void systemClockTimers()
    {
        Clock &clock = Clock::system();
        int once = 0, repeated = 0;
        Timer single(clock), periodic(clock);
        single.start(5, false, [&] { ++once; });
        // A periodic timer that stops itself from inside its own callback.
        periodic.start(5, true, [&] {
            // The third call stops the timer that is making the call, so stop() has to work while
            // the callback is still running.
            if (++repeated == 3)
                periodic.stop();
        });
        QTRY_COMPARE(once, 1);
        QVERIFY(!single.isActive());
        QTRY_COMPARE(repeated, 3);
        QVERIFY(!periodic.isActive());
        testenv::nothingMoreWithin(50); // nothing more comes
        QCOMPARE(once, 1);
        QCOMPARE(repeated, 3);
        // A timer destroyed before it fires never calls back.
        {
            Timer gone(clock);
            // The block ends before the event loop runs again, so the timer cannot have fired yet.
            // The counter lives outside the block and stays at 1 if destruction cancels the call.
            gone.start(5, false, [&] { ++once; });
        }
        testenv::nothingMoreWithin(30);
        QCOMPARE(once, 1);
    }

    void manualClockOrder()
    {
        ManualClock clock;
        QStringList calls;
        Timer a(clock), b(clock);
        // Each entry records the clock's time as the callback sees it. That has to be the time the
        // timer was due, not the end of the advance, or every entry would end in 1000.
        a.start(100, true, [&] { calls << QStringLiteral("a%1").arg(clock.nowMs()); });
        b.start(250, false, [&] {
            calls << QStringLiteral("b%1").arg(clock.nowMs());
            a.stop(); // a callback may stop another timer
        });
        // A single large advance has to run the due timers in order of time across both of them.
        // At 250 b stops a, so a's next call at 300 must not come, although it lay within the same
        // advance.
        clock.advance(1000);
        QCOMPARE(calls, (QStringList{"a100", "a200", "b250"}));
        QVERIFY(!a.isActive() && !b.isActive());
        // The clock goes on to the full 1000 even though no timer was left after 250.
        QCOMPARE(clock.nowMs(), 1000);
    }
};

// No test opens a window, and QColor and the easing curves work without a GUI application, so
// QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestKitControls)
#include "tst_kit_display_logic.moc"
