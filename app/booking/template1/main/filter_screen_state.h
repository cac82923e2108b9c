#pragma once
// The hotel listing's filter page, without a window: the categories at the left, which one is selected, the
// options pane it picks and the price range the slider was left at. Nothing here leaves the page: there is no
// apply, "CLEAR ALL" does nothing and closing the page drops the state.
//
// Texts are looked up once, when the state is made ("Meals" and "Single bed" are not looked up); the pane is
// picked by comparing the selected text with the looked-up category names, so a translation of "Meals" makes
// its untranslated cell pick no pane (the numbered rows). UI thread only.

#include "kit/components/slider/range_slider_math.h"

#include <QString>
#include <QStringList>


class FilterScreenState {
public:
    enum class Pane { StarRating, PriceRange, Meals, Beds, NumberOfBeds, FreeCancellation, NumberedOptions };

    using PriceRange = kit::BKSliderRange;

    static constexpr double kStartRangeStart = 40;
    static constexpr double kStartRangeEnd = 80;
    static constexpr int kNumberedRows = 10;
    // Shown above the slider as it stands; it does not follow the thumbs.
    static constexpr char kRangeText[] = "$450000 - $550000";

    FilterScreenState();

    QString selectedCategory;
    PriceRange priceRange{kStartRangeStart, kStartRangeEnd};
    QStringList categories;
    QStringList mealOptions;
    QStringList bedTypes;
    QStringList cancellationOptions;

    Pane pane() const;
    bool isSelected(const QString &category) const { return category == selectedCategory; }
    // The tick rows of the pane shown (empty for the panes that have none).
    QStringList tickRows() const;

    void select(const QString &category) { selectedCategory = category; }
    // The slider reported a new range; it starts there when the pane is shown again.
    void setPriceRange(PriceRange range) { priceRange = range; }

    // The kit's translation lookup.
    static QString lookup(const QString &text);
};
