/*
 * Moves a position along a timed curve or straight to a value, and tells its listeners. Drags,
 * jumps and slide frames end in setPosition, which stores the position and fires the callbacks. A
 * drag ends with release, which picks a page and starts a slide to it.
 */
#include "kit/components/carousels/page_scroller.h"

#include <QPointF>

#include <algorithm>
#include <cmath>

namespace kit {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2)
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

} // namespace

QEasingCurve easeCurve()
{
    return bezier(0.25, 0.1, 0.25, 1.0);
}

QEasingCurve easeInOutCurve()
{
    return bezier(0.42, 0.0, 0.58, 1.0);
}

PageScroller::PageScroller(Clock &clock, int initialPage)
    : m_clock(clock), m_frames(clock), m_position(std::max(0, initialPage)), m_page(std::max(0, initialPage))
{
}

void PageScroller::animateTo(int page, int durationMs, const QEasingCurve &curve)
{
    m_from = m_position;
    m_to = std::max(0, page);
    m_curve = curve;
    m_startMs = m_clock.nowMs();
    m_durationMs = std::max(1, durationMs);
    m_frames.start(kFrameMs, true, [this] { frame(); });
}

void PageScroller::jumpTo(int page)
{
    m_frames.stop();
    setPosition(std::max(0, page));
}

void PageScroller::dragBy(double deltaPages)
{
    m_frames.stop();
    setPosition(std::max(0.0, m_position + deltaPages));
}

void PageScroller::release(double pagesPerSecond)
{
    int target = int(std::lround(m_position));
    // From 2.3 a forward fling goes to 3 and a backward one to 2; from exactly 2 they go to 3 and
    // 1. Slower releases round to the nearest page.
    if (pagesPerSecond > kFlingPagesPerSecond)
        target = int(std::floor(m_position)) + 1;
    else if (pagesPerSecond < -kFlingPagesPerSecond)
        target = int(std::ceil(m_position)) - 1;
    animateTo(target, kSettleMs, easeCurve());
}

void PageScroller::frame()
{
    const double t = std::clamp(double(m_clock.nowMs() - m_startMs) / m_durationMs, 0.0, 1.0);
    if (t >= 1.0) {
        // Stopped before the last move is told, so a slide started from a callback is not
        // cancelled here.
        m_frames.stop();
        setPosition(m_to);
        return;
    }
    setPosition(m_from + (m_to - m_from) * m_curve.valueForProgress(t));
}

void PageScroller::setPosition(double position)
{
    if (position == m_position)
        return;
    m_position = position;
    const int nearest = int(std::lround(m_position));
    if (onMoved)
        onMoved();
    if (nearest != m_page) {
        // Stored before the call, so a callback that reads page() sees the new one.
        m_page = nearest;
        if (onPageChanged)
            onPageChanged(nearest);
    }
}

} // namespace kit
