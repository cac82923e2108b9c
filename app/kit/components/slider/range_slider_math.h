#pragma once
// The arithmetic of BKRangeSlider, without a window: track positions, marks and their colours, and what a
// drag of either thumb does to the range. The scale runs from min at the top of the track to max at its
// bottom; the track is the slider's height less one thumb (kThumbDiameter).
//
// Degenerate sizes are clamped rather than divided by: a height at or below one thumb has no track (nothing
// is drawn, drags change nothing), a scale with max <= min puts every value at the top, and an interval
// that is not positive gives no marks.

#include <QList>

#include <optional>

namespace kit {

// A chosen sub-range; the slider writes its thumbs into the owner's instance.
struct BKSliderRange {
    double start = 0;
    double end = 0;
    BKSliderRange() = default;
    BKSliderRange(double s, double e) : start(s), end(e) {}
    bool operator==(const BKSliderRange &) const = default;
};

enum class SliderType { horizontal, vertical };

struct SliderScale {
    double min = 0;
    double max = 1;
    double interval = 1;
    double step = 0; // 0: no snapping
};

namespace slider {

constexpr double kThumbDiameter = 20;
constexpr double kThumbRadius = kThumbDiameter / 2;

// The track's length T for a slider height H; 0 when H leaves no room.
double trackLength(double height);
// The offset of value v from the track's top.
double trackPosition(const SliderScale &scale, double height, double value);
// The mark values min, min + interval, ... while they do not pass max.
QList<double> markValues(const SliderScale &scale);
// The offset of mark index of count from the top of the track: the first on the top edge, the last on
// the bottom edge, equal gaps between.
double markOffset(int index, int count, double trackLength);
// A mark or label inside the chosen range (bounds included) is drawn in the inactive colour.
bool markInRange(double value, const BKSliderRange &range);

enum class Thumb { start, end };
// The range after a drag event of thumb at y (in the slider's own coordinates), or nothing when the event
// changes nothing: a height without a track, or clamp bounds that crossed.
std::optional<BKSliderRange> dragTo(const SliderScale &scale, double height, Thumb thumb, double y,
                                    const BKSliderRange &range);

} // namespace slider
} // namespace kit
