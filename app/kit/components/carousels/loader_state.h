#pragma once
// The cycle of BKLoader1 and the colour steps of the page indicators, without a window, on the injected
// clock.

#include "kit/components/carousels/kit_clock.h"

#include <QColor>
#include <QEasingCurve>

namespace kit {

// The loader's three dots: a cycle of periodMs repeating from its start (never in reverse) while the state
// lives; its step v = round(2 t) for the cycle's progress t, so 0 for the first quarter, 1 for the middle
// half and 2 for the last quarter. Dot v is active, the dot before it (cyclically) trails.
class LoaderState {
public:
    static constexpr int kDots = 3;
    enum class Dot { Active, Trail, Inactive };

    explicit LoaderState(Clock &clock, int periodMs = 800);
    int step() const;
    Dot dot(int index) const;
    int periodMs() const { return m_periodMs; }

private:
    Clock &m_clock;
    qint64 m_startMs;
    int m_periodMs;
};

// A colour that moves to each new target over a set time along a curve, from wherever it stood.
class AnimatedColor {
public:
    AnimatedColor(Clock &clock, QColor initial) : m_clock(clock), m_from(initial), m_to(initial) {}
    // The same target again changes nothing.
    void setTarget(const QColor &target, int durationMs, const QEasingCurve &curve);
    QColor value() const;
    QColor target() const { return m_to; }
    bool isMoving() const;

private:
    Clock &m_clock;
    QColor m_from;
    QColor m_to;
    qint64 m_startMs = 0;
    int m_durationMs = 0;
    QEasingCurve m_curve;
};

} // namespace kit
