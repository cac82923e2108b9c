#pragma once
// The scroll position of a horizontal pager, in pages, without a window: the carousel and the calendar's
// month pager draw page k at (k - position) widths from their left edge. Pages run from 0 upwards without
// an end. Slides run on the injected clock (one frame every kFrameMs), so tests step them exactly.
//
// Page changes are told as the pager's own do: whenever the nearest page to the position changes, during a
// slide, a drag or a jump, onPageChanged gets the new page (at most once per frame).
//
// UI thread only; the clock outlives the scroller.

#include "kit/components/carousels/kit_clock.h"

#include <QEasingCurve>

#include <functional>

namespace kit {

// The curves the kit's slides use: the standard ease (0.25, 0.1, 0.25, 1.0) and ease-in-out (0.42, 0, 0.58, 1).
QEasingCurve easeCurve();
QEasingCurve easeInOutCurve();

class PageScroller {
public:
    static constexpr int kFrameMs = 16;
    // A release settles on the nearest page over this time; a fling (faster than kFlingPagesPerSecond)
    // moves on to the next or the previous page.
    static constexpr int kSettleMs = 250;
    static constexpr double kFlingPagesPerSecond = 1.0;

    explicit PageScroller(Clock &clock, int initialPage = 0);

    double position() const { return m_position; }
    // The page last told (the nearest to the position).
    int page() const { return m_page; }
    bool isAnimating() const { return m_frames.isActive(); }

    // Slides to page over durationMs along curve; a page below 0 is 0.
    void animateTo(int page, int durationMs, const QEasingCurve &curve);
    // Moves to page at once, stopping any slide.
    void jumpTo(int page);
    // The user's drag: moves by deltaPages (positive: towards higher pages), stopping any slide. The
    // position never goes below page 0.
    void dragBy(double deltaPages);
    // The end of a drag, with its speed in pages per second (positive: towards higher pages).
    void release(double pagesPerSecond);

    std::function<void(int page)> onPageChanged;
    // Every change of the position (to repaint).
    std::function<void()> onMoved;

private:
    void setPosition(double position);
    void frame();

    Clock &m_clock;
    Timer m_frames;
    double m_position;
    int m_page;
    double m_from = 0;
    double m_to = 0;
    qint64 m_startMs = 0;
    int m_durationMs = 0;
    QEasingCurve m_curve;
};

} // namespace kit
