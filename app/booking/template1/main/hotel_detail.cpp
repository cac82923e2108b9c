#include "booking/template1/main/hotel_detail.h"

#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/road_flow_standin.h"
#include "booking/template1/main/road_kit_standins.h"
#include "booking/template1/main/select_room.h"
#include "globals/async.h"
#include "globals/globals.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_standin;

namespace {

const QString kSelectRoomKind = QStringLiteral("SelectRoom");

std::function<QWidget *()> &hotelListingMaker()
{
    static std::function<QWidget *()> maker;
    return maker;
}

std::function<QWidget *()> &reviewsListMaker()
{
    static std::function<QWidget *()> maker;
    return maker;
}

void openPage(const std::function<QWidget *()> &maker)
{
    if (!maker)
        return;
    if (ui::Navigator *nav = ui::Navigator::root())
        async::detached(nav->push(maker()), QStringLiteral("HotelDetail: open page"));
}

QWidget *greyPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("background: #F1F1F1;"));
    return panel;
}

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

QWidget *listSection(const HotelListSection &section, QWidget *parent)
{
    QWidget *panel = greyPanel(parent);
    panel->setObjectName(QStringLiteral("section_") + section.heading);
    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    col->addWidget(text(section.heading, 16, 900, QColor::fromRgb(kText), panel));
    auto *box = new QWidget(panel);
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
        line->addWidget(icon(Icon::CheckMark, 16, QColor::fromRgb(kAccent), row));
        auto *label = text(entry, 16, 400, QColor::fromRgb(kText), row);
        line->addWidget(label, 1);
        rows->addWidget(row);
    }
    col->addWidget(box);
    return panel;
}

} // namespace

HotelDetail::HotelDetail(QWidget *parent) : RoadScreen(parent) { redraw(); }

void HotelDetail::setHotelListingMaker(std::function<QWidget *()> maker) { hotelListingMaker() = std::move(maker); }

void HotelDetail::setReviewsListMaker(std::function<QWidget *()> maker) { reviewsListMaker() = std::move(maker); }

QString HotelDetail::successorKind() const
{
    return HotelDetailState::showsSelectRoom() ? kSelectRoomKind : QString();
}

QWidget *HotelDetail::makeSuccessor(const QString &) { return new SelectRoom; }

QWidget *HotelDetail::buildContent()
{
    const HotelModel &hotel = Globals::selected_booking_hotel;

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("detailCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground);
    canvas->setStyleSheet(QStringLiteral("#detailCanvas { background: white; }"));
    auto *col = new QVBoxLayout(canvas);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(10);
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
    addressRow->addWidget(icon(Icon::AddressPin, 16, QColor::fromRgb(kSecondary), info));
    auto *address = text(hotel.address.address, 14, 300, QColor::fromRgb(kText), info);
    address->setObjectName(QStringLiteral("hotelAddress"));
    address->setWordWrap(true);
    addressRow->addWidget(address, 1);
    infoCol->addLayout(addressRow);
    col->addWidget(info);

    for (const HotelListSection &section : HotelDetailState::listSections(hotel))
        col->addWidget(listSection(section, canvas));

    // About.
    QWidget *about = greyPanel(canvas);
    auto *aboutCol = new QVBoxLayout(about);
    aboutCol->setContentsMargins(16, 16, 16, 16);
    aboutCol->addWidget(text(lookedUp(QStringLiteral("About")), 16, 900, QColor::fromRgb(kText), about));
    auto *description = text(hotel.description, 16, 300, QColor::fromRgb(kText), about);
    description->setObjectName(QStringLiteral("aboutText"));
    description->setWordWrap(true);
    aboutCol->addWidget(description);
    col->addWidget(about);

    // Similar: the band stays blank, its link still opens the listing.
    QWidget *similar = greyPanel(canvas);
    auto *similarCol = new QVBoxLayout(similar);
    similarCol->setContentsMargins(16, 16, 16, 16);
    auto *similarHead = new QHBoxLayout;
    similarHead->addWidget(text(lookedUp(QStringLiteral("Similar")), 16, 900, QColor::fromRgb(kText), similar), 1);
    QPushButton *similarAll = link(lookedUp(QStringLiteral("See All")), QStringLiteral("similarSeeAll"), similar);
    connect(similarAll, &QPushButton::clicked, similar, [] { openPage(hotelListingMaker()); });
    similarHead->addWidget(similarAll);
    similarCol->addLayout(similarHead);
    auto *band = new QWidget(similar);
    band->setObjectName(QStringLiteral("similarBand"));
    band->setFixedHeight(300);
    similarCol->addWidget(band);
    col->addWidget(similar);

    // Reviews.
    QWidget *reviews = greyPanel(canvas);
    auto *reviewsCol = new QVBoxLayout(reviews);
    reviewsCol->setContentsMargins(16, 16, 16, 16);
    auto *reviewsHead = new QHBoxLayout;
    reviewsHead->addWidget(text(lookedUp(QStringLiteral("Reviews")), 16, 900, QColor::fromRgb(kText), reviews), 1);
    QPushButton *reviewsAll = link(lookedUp(QStringLiteral("See All")), QStringLiteral("reviewsSeeAll"), reviews);
    connect(reviewsAll, &QPushButton::clicked, reviews, [] { openPage(reviewsListMaker()); });
    reviewsHead->addWidget(reviewsAll);
    reviewsCol->addLayout(reviewsHead);
    reviewsCol->addWidget(reviewTile(reviews));
    col->addWidget(reviews);
    col->addSpacing(200);
    scroll->setWidget(canvas);

    // The bottom bar.
    QWidget *bar = greyPanel(nullptr);
    bar->setObjectName(QStringLiteral("bottomBar"));
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 12, 16, 12);
    auto *total = text(HotelDetailState::totalText(), 20, 700, QColor::fromRgb(kText), bar);
    total->setObjectName(QStringLiteral("cartTotal"));
    barRow->addWidget(total, 1);
    auto *select = new AppThemeButton(lookedUp(QStringLiteral("Select Room")), [this] {
        HotelDetailState::selectRoom();
        redraw();
    });
    select->setObjectName(QStringLiteral("selectRoom"));
    select->setMinimumWidth(160);
    barRow->addWidget(select);
    return new BottomBarFrame(scroll, bar);
}
