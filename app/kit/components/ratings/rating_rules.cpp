/*
 * Pure arithmetic behind the stars, plus the filter's selection list. The two star rows differ on
 * halves: starIcon accepts a band of fractions, displayStar only an exact half.
 */
#include "kit/components/ratings/rating_rules.h"

#include "core/json_util.h"

#include <algorithm>
#include <cmath>

namespace kit {

namespace rating {

StarIcon starIcon(int n, double rating)
{
    if (n <= rating)
        return StarIcon::filled;
    const double whole = std::floor(rating);
    const double rest = rating - whole;
    if (n - 1 == whole && rest >= 0.25 && rest <= 0.75)
        return StarIcon::halfFilled;
    return StarIcon::empty;
}

double ratingForPress(int n, double x, double starSize)
{
    const double value = x <= starSize / 2 ? n - 0.5 : n;
    return std::max(0.0, value);
}

DisplayStar displayStar(int i, double rating)
{
    DisplayStar star;
    star.coloured = i < rating;
    // At 3.5, fmod(7, 2) is 1 and star 3 equals 3.5 - 0.5, so it is half; at 3.8 no index equals
    // 3.3, so star 3 stays full.
    const bool whole = std::fmod(2 * rating, 2) == 0;
    star.half = !whole && star.coloured && i == rating - 0.5;
    return star;
}

int displayStarsShown(qint64 elapsedMs)
{
    const qint64 ms = std::clamp<qint64>(elapsedMs, 0, kDisplayAnimationMs);
    return int(ms * kDisplayStars / kDisplayAnimationMs);
}

double fraction(int count, int total)
{
    if (total <= 0)
        return 0;
    return std::clamp(double(count) / total, 0.0, 1.0);
}

QString realText(double value)
{
    return json::toText(Json(value));
}

} // namespace rating

void RatingSelection::tap(int value)
{
    // removeOne both tests and removes, so the list is already updated when either callback runs.
    if (m_selected.removeOne(value)) {
        if (onDeselect)
            onDeselect(value);
        return;
    }
    m_selected.append(value);
    if (onSelect)
        onSelect(value);
}

} // namespace kit
