/*
 * Lays out the filter page once and afterwards swaps just the options pane at the right. A tap on
 * a category goes through selectCategory() to the state, and redraw() then recolours the cells and
 * asks the state which pane belongs to the selected text. makePane() builds that pane from
 * scratch, so what was ticked in a pane is lost when another one replaces it. The price range is
 * the exception: the slider reports it to the state, which outlives the pane.
 */
#include "filter_screen.h"

#include "kit/components/controls/checkbox.h"
#include "kit/components/controls/numeric_stepper.h"
#include "kit/components/lines/divider.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"
#include "kit/components/slider/bk_range_slider.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

using Pane = FilterScreenState::Pane;

namespace {
constexpr int kSide = 16;
constexpr int kTickHeight = 50;

QString paneName(Pane pane)
{
    // There is no default case, so a compiler can warn when a new Pane value has no name here. The
    // return after the switch covers a value outside the enum.
    switch (pane) {
    case Pane::StarRating: return QStringLiteral("starRatingPane");
    case Pane::PriceRange: return QStringLiteral("budgetPane");
    case Pane::Meals: return QStringLiteral("mealsPane");
    case Pane::Beds: return QStringLiteral("bedsPane");
    case Pane::NumberOfBeds: return QStringLiteral("bedsCounterPane");
    case Pane::FreeCancellation: return QStringLiteral("cancellationPane");
    case Pane::NumberedOptions: return QStringLiteral("numberedPane");
    }
    return {};
}

// Tick rows of white 50-high cells; each box keeps its own value and the screen records nothing.
QWidget *tickRows(const QStringList &titles, int gap)
{
    auto *box = new QWidget;
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(gap);
    for (const QString &title : titles) {
        auto *cell = new QFrame(box);
        cell->setObjectName(QStringLiteral("tickCell"));
        cell->setStyleSheet(QStringLiteral("#tickCell { background: white; }"));
        cell->setFixedHeight(kTickHeight);
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new BKCheckboxWithTitle2(title, std::nullopt, [](bool) {}, cell));
        rows->addWidget(cell);
    }
    // The stretch takes the spare height, so the fixed-height cells stay together at the top
    // instead of being spread over the box.
    rows->addStretch();
    return box;
}

} // namespace

// Builds the parts that stay for the life of the page. redraw() has to come last: it colours the
// cells in m_cells and puts the first pane into m_paneHost, so both must exist by then.
FilterScreen::FilterScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FilterScreen"));
    // A style sheet paints a plain widget's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("FilterScreen { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 70, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(kSide, 0, kSide, 0);
    m_close = kit::goBack(new BKIconWidget(BKIcon::close, 25, kit::colors::argb(kit::colors::icon)));
    m_close->setObjectName(QStringLiteral("closeFilter"));
    header->addWidget(m_close, 0, Qt::AlignBottom);
    header->addSpacing(16);
    header->addWidget(new BodyMediumText(m_state.lookup(QStringLiteral("Filter")), {.fontWeight = 900}), 0, Qt::AlignBottom);
    header->addStretch();
    // It has no action.
    auto *clearAll = new BodySmallText(m_state.lookup(QStringLiteral("CLEAR ALL")),
                                       {.fontWeight = 700, .color = kit::colors::argb(kit::colors::accent)});
    clearAll->setObjectName(QStringLiteral("clearAll"));
    header->addWidget(clearAll, 0, Qt::AlignBottom);
    column->addLayout(header);
    column->addSpacing(20);
    column->addWidget(kit::divider(0.2));

    auto *rest = new QHBoxLayout;
    rest->setSpacing(0);
    auto *categories = new QWidget(this);
    categories->setObjectName(QStringLiteral("categoryColumn"));
    auto *cells = new QVBoxLayout(categories);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setSpacing(1);
    categories->setStyleSheet(QStringLiteral("#categoryColumn { background: white; }"));
    // std::as_const keeps the loop from detaching the shared list, which a range-for over a
    // non-const Qt container may do.
    for (const QString &category : std::as_const(m_state.categories)) {
        auto *cell = new QFrame;
        cell->setObjectName(QStringLiteral("categoryCell"));
        cell->setFixedHeight(kCellHeight);
        auto *line = new QHBoxLayout(cell);
        line->setContentsMargins(8, 0, 8, 0);
        line->addWidget(new BodySmallText(category, {.fontWeight = 900}), 1, Qt::AlignVCenter);
        // The handler captures the text by value because the loop's reference ends long before a
        // tap comes.
        QWidget *tappable = kit::tapGesture(cell, [this, category] { selectCategory(category); });
        // redraw() reads this property to find out which category a cell stands for, so it must
        // hold exactly the text that is passed to select().
        tappable->setProperty("category", category);
        cells->addWidget(tappable);
        m_cells << tappable;
    }
    cells->addStretch();
    // The stretch factors 30 and 70 split the width beside the 1-pixel line: on a page 1001 wide
    // the categories get 300 and the pane 700, as long as their minimum widths allow it.
    rest->addWidget(categories, 30);
    auto *upright = new QFrame(this);
    upright->setFixedWidth(1);
    upright->setStyleSheet(QStringLiteral("background: rgba(54, 69, 79, 51);"));
    rest->addWidget(upright);
    auto *paneBox = new QWidget(this);
    m_paneHost = new QVBoxLayout(paneBox);
    m_paneHost->setContentsMargins(0, 0, 0, 0);
    rest->addWidget(paneBox, 70);
    column->addLayout(rest, 1);
    redraw();
}

// The state changes first, since redraw() takes both the highlighted cell and the pane from it.
// Picking the selected category again leaves the pane as it is.
void FilterScreen::selectCategory(const QString &category)
{
    m_state.select(category);
    redraw();
}

void FilterScreen::redraw()
{
    for (QWidget *cell : std::as_const(m_cells)) {
        const bool selected = m_state.isSelected(cell->property("category").toString());
        // The sheet is set on the tappable widget but names #categoryCell. Style sheets also reach
        // child widgets, so the frame is coloured even where it sits inside a wrapper.
        cell->setStyleSheet(selected ? QStringLiteral("#categoryCell { background: rgba(32, 142, 125, 51); }")
                                     : QStringLiteral("#categoryCell { background: #F1F1F1; }"));
        cell->setProperty("selected", selected);
    }
    // The pane is made anew only when another one is picked: a box ticked stays ticked while its pane shows.
    const Pane pane = m_state.pane();
    // The test for m_pane matters on the first call: m_paneShown already starts as StarRating, and
    // without the test the first pane would never be built.
    if (m_pane && pane == m_paneShown)
        return;
    if (m_pane) {
        // A hidden widget takes no room in a layout, so the new pane gets the whole host at once.
        // The old one is deleted later, from the event loop, which lets any handler still running
        // in it finish.
        m_pane->hide();
        m_pane->deleteLater();
    }
    // Must be set before makePane(), which chooses what to build from m_paneShown.
    m_paneShown = pane;
    m_pane = makePane();
    m_pane->setObjectName(paneName(pane));
    m_paneHost->addWidget(m_pane);
}

// Builds the pane for m_paneShown without a parent; redraw() adds it to the host layout, which
// gives it one. Panes with fixed content leave the switch by break and get a stretch below, while
// the scrolling ones return early so that their scroll area can fill the full height.
QWidget *FilterScreen::makePane()
{
    auto *pane = new QWidget;
    auto *column = new QVBoxLayout(pane);
    column->setSpacing(0);
    switch (m_paneShown) {
    case Pane::StarRating:
        column->setContentsMargins(16, 16, 16, 16);
        // Its choices stay inside it.
        column->addWidget(new kit::BKRatingSelectorType4({1, 2, 3, 4, 5}, [](int) {}, [](int) {}, pane));
        break;
    case Pane::PriceRange: {
        column->setContentsMargins(kSide, 20, kSide, 0);
        const QColor slate = kit::colors::argb(kit::colors::icon);
        column->addWidget(new BodyLargeText(m_state.lookup(QStringLiteral("Range")), {.fontWeight = 700, .color = slate}));
        // A fixed text: it does not follow the thumbs.
        auto *fixed = new BodyLargeText(m_state.lookup(QString::fromLatin1(FilterScreenState::kRangeText)),
                                        {.color = kit::colors::argb(kit::colors::accent)});
        fixed->setObjectName(QStringLiteral("rangeText"));
        column->addWidget(fixed);
        auto *sliderBox = new QWidget(pane);
        // 40 percent of the page's height at the moment the pane is built: 320 for a page 800
        // high. Resizing the page later does not change this minimum.
        sliderBox->setMinimumHeight(int(height() * 0.4));
        auto *spread = new QHBoxLayout(sliderBox);
        auto *ends = new QVBoxLayout;
        ends->addWidget(new BodyLargeText(m_state.lookup(QStringLiteral("Max price")), {.fontWeight = 700, .color = slate}));
        ends->addStretch();
        ends->addWidget(new BodyLargeText(m_state.lookup(QStringLiteral("Min price")), {.fontWeight = 700, .color = slate}));
        spread->addStretch();
        spread->addLayout(ends);
        spread->addSpacing(50);
        // The slider's callback holds a guarded pointer, which turns null when the page is
        // destroyed, so a late report is dropped instead of reaching a dead object.
        QPointer<FilterScreen> self(this);
        // The slider starts from the range stored last; it reports each move, which is stored for next time.
        auto *slider = new kit::BKRangeSlider(
            0, 5000, std::make_shared<kit::BKSliderRange>(m_state.priceRange),
            [self](const kit::BKSliderRange &range) {
                if (self)
                    self->m_state.setPriceRange(range);
            },
            500, 0, kit::SliderType::vertical, Qt::black, Qt::gray, sliderBox);
        slider->setObjectName(QStringLiteral("priceSlider"));
        spread->addWidget(slider);
        spread->addStretch();
        column->addWidget(sliderBox);
        column->addSpacing(50);
        column->addWidget(new BodyLargeText(m_state.lookup(QStringLiteral("Suggested prices")), {.fontWeight = 700, .color = slate}));
        column->addSpacing(20);
        // Five rows with the same text, which is not looked up. With gaps of 10 they need 5 * 50 +
        // 4 * 10 = 290 pixels. Ticking one does not move the slider.
        column->addWidget(tickRows(QStringList(5, QStringLiteral("Under $2000")), 10));
        break;
    }
    case Pane::NumberOfBeds: {
        column->setContentsMargins(kSide, 50, kSide, 0);
        column->addWidget(new BodyLargeText(m_state.lookup(QStringLiteral("Number of beds")), {.fontWeight = 900}));
        column->addSpacing(20);
        // Its count is not kept: it starts again at 1 whenever the pane is shown anew.
        auto *stepper = new BKNumericStepper6({.initialValue = 1, .iconSize = 15, .borderRadius = 5, .minValue = 1,
                                               .maxValue = 999, .stepSize = 1, .onChanged = [](int) {}},
                                              pane);
        stepper->setObjectName(QStringLiteral("bedsStepper"));
        column->addWidget(stepper, 0, Qt::AlignLeft);
        break;
    }
    case Pane::Meals:
    case Pane::Beds:
    case Pane::FreeCancellation:
    case Pane::NumberedOptions: {
        column->setContentsMargins(kSide, 0, kSide, 0);
        auto *scroll = new QScrollArea(pane);
        scroll->setFrameShape(QFrame::NoFrame);
        // The rows take the width of the viewport, and scrolling starts once they are higher than
        // it: the ten numbered rows need 500 pixels.
        scroll->setWidgetResizable(true);
        scroll->setWidget(tickRows(m_state.tickRows(), 0));
        column->addWidget(scroll);
        return pane;
    }
    }
    column->addStretch();
    return pane;
}
