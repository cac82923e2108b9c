/*
 * Works out dot states and colours from the clock each time it is asked. No timer runs here, so a
 * caller has to ask again to see movement. Progress is measured from a stored start time.
 */
#include "kit/components/carousels/loader_state.h"

#include <algorithm>
#include <cmath>

namespace kit {

LoaderState::LoaderState(Clock &clock, int periodMs)
    : m_clock(clock), m_startMs(clock.nowMs()), m_periodMs(std::max(1, periodMs))
{
}

int LoaderState::step() const
{
    const qint64 into = (m_clock.nowMs() - m_startMs) % m_periodMs;
    // With a period of 800, 200 ms gives 0.5, which rounds away from zero to 1, and 600 ms gives
    // 1.5 and so 2.
    return int(std::lround(2.0 * double(into) / m_periodMs));
}

LoaderState::Dot LoaderState::dot(int index) const
{
    const int v = step();
    if (index == v)
        return Dot::Active;
    if (v == (index + 1) % kDots)
        return Dot::Trail;
    return Dot::Inactive;
}

void AnimatedColor::setTarget(const QColor &target, int durationMs, const QEasingCurve &curve)
{
    if (target == m_to)
        return;
    // Read before the fields below change, since value() works from the old target and start time.
    m_from = value();
    m_to = target;
    m_startMs = m_clock.nowMs();
    m_durationMs = std::max(1, durationMs);
    m_curve = curve;
}

bool AnimatedColor::isMoving() const
{
    return m_durationMs > 0 && m_clock.nowMs() - m_startMs < m_durationMs;
}

QColor AnimatedColor::value() const
{
    if (!isMoving())
        return m_to;
    const double t = m_curve.valueForProgress(double(m_clock.nowMs() - m_startMs) / m_durationMs);
    auto mix = [t](float a, float b) { return a + (b - a) * float(t); };
    return QColor::fromRgbF(mix(m_from.redF(), m_to.redF()), mix(m_from.greenF(), m_to.greenF()),
                            mix(m_from.blueF(), m_to.blueF()), mix(m_from.alphaF(), m_to.alphaF()));
}

} // namespace kit
