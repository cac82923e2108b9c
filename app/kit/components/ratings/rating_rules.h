#pragma once
// The rules of the kit's star parts, without a window: which icon each star of BKRatingBar shows, the
// rating a press gives, the look of BKRatingStar's stars, the rating filter's selection and the overview's
// bar fractions. The widgets in rating_widgets.h draw these; tests check them as tables.

#include <QList>
#include <QString>

#include <functional>

namespace kit {

enum class StarIcon { filled, halfFilled, empty };

namespace rating {

// Star n (1-based) of an input row at rating: filled when n <= rating; half when n - 1 is the whole part
// of rating and the fraction is within [0.25, 0.75]; otherwise empty (3.8 shows three and two outlines).
StarIcon starIcon(int n, double rating);
// The rating a press on star n gives, x being the pointer's position inside that star's icon: the half
// value up to and including the middle, the whole value past it; never below 0.
double ratingForPress(int n, double x, double starSize);

// Star i (0-based) of the display row: coloured when i < rating; a half star for the one coloured star
// that stands at rating - 0.5 when the rating is not whole; otherwise a full star.
struct DisplayStar {
    bool coloured = false;
    bool half = false;
    bool operator==(const DisplayStar &) const = default;
};
DisplayStar displayStar(int i, double rating);
// How many of the display row's five stars are shown elapsedMs after it first appeared: a counter runs
// linearly from 0 to 5 over 500 ms and the whole part counts.
int displayStarsShown(qint64 elapsedMs);
constexpr int kDisplayStars = 5;
constexpr int kDisplayAnimationMs = 500;

// A count's share of all ratings, 0 when there are none (an empty bar, not 0/0).
double fraction(int count, int total);

// A real as the kit writes it: shortest form that reads back, ".0" on whole values ("4.5", "4.0").
QString realText(double value);

} // namespace rating

// The multi-select list of star values of the rating filter: a tap adds a value (and tells onSelect) or
// removes it (and tells onDeselect); any number may be chosen.
class RatingSelection {
public:
    std::function<void(int)> onSelect;
    std::function<void(int)> onDeselect;

    void tap(int value);
    bool isSelected(int value) const { return m_selected.contains(value); }
    const QList<int> &selectedValues() const { return m_selected; }

private:
    QList<int> m_selected;
};

} // namespace kit
