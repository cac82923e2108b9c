/*
 * Converts between values on the scale and pixels along the vertical track, without any widget.
 * trackPosition and markOffset give pixel offsets for painting, while dragTo goes the other way,
 * from a pointer position to a new range. An empty scale or too little height gives 0 or no result
 * instead of a division by zero.
 */
#include "kit/components/slider/range_slider_math.h"

#include <algorithm>
#include <cmath>

namespace kit::slider {

namespace {

// Enough marks for any sensible scale; an interval tiny against the scale would otherwise make millions.
constexpr int kMaxMarks = 1000;

double span(const SliderScale &scale)
{
    return scale.max - scale.min;
}

} // namespace

double trackLength(double height)
{
    return std::max(0.0, height - kThumbDiameter);
}

double trackPosition(const SliderScale &scale, double height, double value)
{
    if (span(scale) <= 0)
        return 0;
    // On a 0 to 100 scale with a track of 200, the value 25 lies 50 below the top.
    return trackLength(height) * (value - scale.min) / span(scale);
}

QList<double> markValues(const SliderScale &scale)
{
    QList<double> out;
    // Written as a negated test so that a NaN interval is refused too.
    if (!(scale.interval > 0) || scale.max < scale.min)
        return out;
    for (int i = 0; i < kMaxMarks; ++i) {
        // Multiplying instead of adding repeatedly keeps rounding errors from piling up.
        const double v = scale.min + i * scale.interval;
        if (v > scale.max)
            break;
        out << v;
    }
    return out;
}

double markOffset(int index, int count, double trackLength)
{
    if (count <= 1)
        return 0;
    // Marks are spread by index: five on a track of 200 lie 50 apart, the last at its end.
    return trackLength * index / (count - 1);
}

bool markInRange(double value, const BKSliderRange &range)
{
    return range.start <= value && value <= range.end;
}

std::optional<BKSliderRange> dragTo(const SliderScale &scale, double height, Thumb thumb, double y,
                                    const BKSliderRange &range)
{
    if (trackLength(height) <= 0 || span(scale) <= 0)
        return std::nullopt;
    double v = scale.min + (y / height) * span(scale);
    if (scale.step > 0) {
        // std::round rounds halves away from zero.
        v = scale.min + std::round((v - scale.min) / scale.step) * scale.step;
    }
    // One thumb diameter expressed in scale units, the least distance kept between start and end.
    const double gap = (kThumbDiameter / height) * span(scale);
    const double low = thumb == Thumb::start ? scale.min : range.start + gap;
    const double high = thumb == Thumb::start ? range.end - gap : scale.max;
    // There is no room for the gap, and std::clamp needs low <= high.
    if (low > high)
        return std::nullopt;
    // Clamping follows the rounding, so a limit wins over the step: on 0 to 10 with step 3, 11
    // rounds to 12 and ends at 10.
    v = std::clamp(v, low, high);
    BKSliderRange out = range;
    (thumb == Thumb::start ? out.start : out.end) = v;
    return out;
}

} // namespace kit::slider
