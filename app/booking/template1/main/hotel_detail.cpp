/*
 * Builds the hotel detail as one scrolling column of panels with a fixed bar below it.
 * buildContent makes a new widget tree from the selected hotel and the cart each time it runs, so
 * no label here is updated in place; a change shows up only after another redraw. "Select Room"
 * first steps the booking flow and then asks for that redraw. HotelDetailPage wraps the same
 * detail in a page with a back bar and passes the opener for similar hotels through to it.
 */
#include "booking/template1/main/hotel_detail.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "kit/helper/translation.h"
#include "booking/template1/main/road_parts.h"
#include "booking/template1/feedback/reviews.h"
#include "kit/components/texts/common_components.h"
#include "kit/helper/navigation_service.h"
#include "ui/scroll_column.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_parts;

namespace {

// WA_StyledBackground is needed because a plain QWidget does not paint a style sheet background by
// itself. The sheet has no selector, so it also applies to child widgets; a child that needs
// another background must set its own.
QWidget *greyPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("background: #F1F1F1;"));
    return panel;
}

// The parent owns the button, but the caller still has to put it in a layout and connect its
// click.
QPushButton *link(const QString &title, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(title, parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; color: #343434;"
                                         " font-size: 14px; font-weight: 700; }"));
    return button;
}

// One panel for one heading and its entries. The rows sit in an inner box of their own, so the 8
// px panel spacing falls between heading and list but not between the rows.
QWidget *listSection(const HotelListSection &section, QWidget *parent)
{
    QWidget *panel = greyPanel(parent);
    // The heading has already been through tr, so this object name follows the translated text,
    // not a fixed key.
    panel->setObjectName(QStringLiteral("section_") + section.heading);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    col->addWidget(text(section.heading, 16, 900, QColor::fromRgb(kText), panel));
    auto *box = new QWidget(panel);
    // The height is computed, not left to the layout: 4 entries give 30 * 4 = 120 px, and an empty
    // list gives 0, which leaves just the heading.
    box->setFixedHeight(HotelDetailState::kListRowHeight * int(section.entries.size()));
    auto *rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (const QString &entry : section.entries) {
        auto *row = new QWidget(box);
        row->setFixedHeight(HotelDetailState::kListRowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        line->addWidget(icon(BKIcon::checkMark, 16, QColor::fromRgb(kAccent), row));
        auto *label = text(entry, 16, 400, QColor::fromRgb(kText), row);
        // The stretch gives the label all the width the check mark leaves. Word wrap is not turned
        // on here, as the row has a fixed height.
        line->addWidget(label, 1);
        rows->addWidget(row);
    }
    col->addWidget(box);
    return panel;
}

} // namespace

// The first draw happens in this body because a virtual call made while RoadScreen is still being
// constructed would not reach this class's buildContent, and m_openSimilar would not be set yet.
HotelDetail::HotelDetail(std::function<void()> openSimilar, QWidget *parent)
    : RoadScreen(booking::flow::Screen::HotelDetail, parent), m_openSimilar(std::move(openSimilar))
{
    redraw();
}

HotelDetailPage::HotelDetailPage(std::function<void()> openSimilar, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HotelDetailPage"));
    setAttribute(Qt::WA_StyledBackground);
    // The type selector keeps the white on the page itself, so the panels inside keep their grey.
    setStyleSheet(QStringLiteral("HotelDetailPage { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The name is read once, when the page is made; nothing here writes it to the bar again.
    column->addWidget(backBar(HotelDetailState::hotel().name, this));
    m_detail = new HotelDetail(std::move(openSimilar), this);
    // The stretch of 1 gives the detail all the height below the back bar.
    column->addWidget(m_detail, 1);
}

// Adds the panels from top to bottom in the order they appear on screen, then hands the scroll
// area and the bar to one frame, which is the returned widget.
QWidget *HotelDetail::buildContent()
{
    // This is a reference to the global hotel, not a copy. It is used only while building; none of
    // the callbacks below capture it.
    const HotelModel &hotel = HotelDetailState::hotel();

    // Zero margins let the picture run to the edges, and the spacing of 10 makes the gaps between
    // the panels.
    const ScrollPage page = scrollPage(QStringLiteral("detailCanvas"), QMargins(0, 0, 0, 0), 10);
    QScrollArea *scroll = page.scroll;
    QWidget *canvas = page.canvas;
    QVBoxLayout *col = page.column;
    col->addWidget(imageCarousel(hotel.images, HotelDetailState::kHeaderHeight, canvas));

    // Info.
    QWidget *info = greyPanel(canvas);
    auto *infoCol = new QVBoxLayout(info);
    infoCol->setContentsMargins(16, 16, 16, 16);
    infoCol->setSpacing(8);
    auto *name = text(hotel.name, 24, 900, QColor::fromRgb(kText), info);
    name->setObjectName(QStringLiteral("hotelName"));
    name->setWordWrap(true);
    infoCol->addWidget(name);
    infoCol->addWidget(ratingBadge(hotel.rating, hotel.reviews, info));
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(icon(BKIcon::addressPin, 16, QColor::fromRgb(kSecondary), info));
    auto *address = text(hotel.address.address, 14, 300, QColor::fromRgb(kText), info);
    address->setObjectName(QStringLiteral("hotelAddress"));
    address->setWordWrap(true);
    addressRow->addWidget(address, 1);
    infoCol->addLayout(addressRow);
    col->addWidget(info);

    // The section list has a fixed length, so a hotel without any entries still gets all four
    // panels.
    for (const HotelListSection &section : HotelDetailState::listSections(hotel))
        col->addWidget(listSection(section, canvas));

    // About.
    QWidget *about = greyPanel(canvas);
    auto *aboutCol = new QVBoxLayout(about);
    aboutCol->setContentsMargins(16, 16, 16, 16);
    aboutCol->addWidget(text(kit::tr(QStringLiteral("About")), 16, 900, QColor::fromRgb(kText), about));
    auto *description = text(hotel.description, 16, 300, QColor::fromRgb(kText), about);
    description->setObjectName(QStringLiteral("aboutText"));
    description->setWordWrap(true);
    aboutCol->addWidget(description);
    col->addWidget(about);

    // Similar: the band stays blank, its link still opens the listing.
    QWidget *similar = greyPanel(canvas);
    auto *similarCol = new QVBoxLayout(similar);
    similarCol->setContentsMargins(16, 16, 16, 16);
    // The callback holds its own copy of the opener, so it does not reach back into this object.
    // The test is needed because calling an empty std::function throws.
    QWidget *similarHead = kit::headingType6(
        [open = m_openSimilar] {
            if (open)
                open();
        },
        kit::tr(QStringLiteral("Similar")));
    // headingType6 was given no parent, so the heading is handed to the panel here.
    similarHead->setParent(similar);
    similarCol->addWidget(similarHead);
    auto *band = new QWidget(similar);
    band->setObjectName(QStringLiteral("similarBand"));
    // The band has no children to give it a size, so this height is what reserves its space.
    band->setFixedHeight(300);
    similarCol->addWidget(band);
    col->addWidget(similar);

    // Reviews.
    QWidget *reviews = greyPanel(canvas);
    auto *reviewsCol = new QVBoxLayout(reviews);
    reviewsCol->setContentsMargins(16, 16, 16, 16);
    auto *reviewsHead = new QHBoxLayout;
    reviewsHead->addWidget(text(kit::tr(QStringLiteral("Reviews")), 16, 900, QColor::fromRgb(kText), reviews), 1);
    QPushButton *reviewsAll = link(kit::tr(QStringLiteral("See All")), QStringLiteral("reviewsSeeAll"), reviews);
    // Each click makes a new list page. Using the panel as context ends the connection when a
    // redraw destroys the panel.
    connect(reviewsAll, &QPushButton::clicked, reviews, [] { NavigationService::instance().navigate(new ReviewsList); });
    reviewsHead->addWidget(reviewsAll);
    reviewsCol->addLayout(reviewsHead);
    reviewsCol->addWidget(reviewTile(reviews));
    col->addWidget(reviews);
    // Extra empty space after the last panel, so the reviews can be scrolled further up.
    col->addSpacing(200);

    // The bottom bar.
    QWidget *bar = greyPanel(nullptr);
    bar->setObjectName(QStringLiteral("bottomBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 12, 16, 12);
    auto *total = text(HotelDetailState::totalText(), 20, 700, QColor::fromRgb(kText), bar);
    total->setObjectName(QStringLiteral("cartTotal"));
    barRow->addWidget(total, 1);
    // The order matters: the flow has to move on before the redraw, or the detail would be drawn
    // once more in place of the room selection.
    auto *select = new AppThemeButton(kit::tr(QStringLiteral("Select Room")), [this] {
        HotelDetailState::selectRoom();
        redraw();
    });
    select->setObjectName(QStringLiteral("selectRoom"));
    select->setMinimumWidth(160);
    barRow->addWidget(select);
    return new BottomBarFrame(scroll, bar);
}
