/*
 * Holds the filter page's choices and derives the options from them. The selected category is kept
 * as its displayed text, not as an enum; pane() turns that text into a Pane and tickRows() picks
 * the matching list, so neither can lag behind a select().
 */
#include "filter_screen_state.h"

#include "kit/helper/translation.h"

QString FilterScreenState::lookup(const QString &text) { return kit::tr(text); }

FilterScreenState::FilterScreenState()
{
    // Must be the same lookup as the first category below, or no cell would be highlighted at the
    // start.
    selectedCategory = lookup(QStringLiteral("Star rating"));
    categories = {lookup(QStringLiteral("Star rating")),    lookup(QStringLiteral("Price range")),
                  QStringLiteral("Meals"),                         lookup(QStringLiteral("Beds")),
                  lookup(QStringLiteral("Number of beds")), lookup(QStringLiteral("Free cancellation"))};
    mealOptions = {lookup(QStringLiteral("Kitchen facilities")),
                   lookup(QStringLiteral("Breakfast and dinner included"))};
    bedTypes = {QStringLiteral("Single bed"), lookup(QStringLiteral("Double bed"))};
    cancellationOptions = {lookup(QStringLiteral("Free cancellation"))};
}

FilterScreenState::Pane FilterScreenState::pane() const
{
    // In this order, against the texts as looked up now; the first equal one wins.
    const std::pair<const char *, Pane> panes[] = {
        {"Star rating", Pane::StarRating}, {"Price range", Pane::PriceRange},         {"Meals", Pane::Meals},
        {"Beds", Pane::Beds},              {"Number of beds", Pane::NumberOfBeds},    {"Free cancellation", Pane::FreeCancellation},
    };
    // The comparison is exact, case included. A selected "Beds" passes over the first three names
    // and stops at the fourth, and "Number of beds" does not match it.
    for (const auto &[name, which] : panes)
        if (selectedCategory == lookup(QString::fromLatin1(name)))
            return which;
    return Pane::NumberedOptions;
}

QStringList FilterScreenState::tickRows() const
{
    switch (pane()) {
    case Pane::Meals:
        return mealOptions;
    case Pane::Beds:
        return bedTypes;
    case Pane::FreeCancellation:
        return cancellationOptions;
    case Pane::NumberedOptions: {
        QStringList rows;
        // Numbering starts at 0, so the rows run from "Option 0" to "Option 9".
        for (int i = 0; i < kNumberedRows; ++i)
            rows << QStringLiteral("Option %1").arg(i);
        return rows;
    }
    case Pane::StarRating:
    case Pane::PriceRange:
    case Pane::NumberOfBeds:
        break;
    }
    return {};
}
