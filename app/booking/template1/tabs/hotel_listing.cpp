/*
 * Builds the hotel list page and swaps its body between a scrolling list of cards and a map. The
 * constructor makes the fixed parts (search row, control bar, empty body) and ends with redraw,
 * which fills the body and the Map/List switch from m_state.showMap. Taps on cards go through
 * choose to the state, which records the hotel, and then to a detail page; taps on the switch go
 * through flipMap and redraw again. m_list and m_map are never both set, so callers must expect
 * either to be null.
 */
#include "hotel_listing.h"

#include "booking/components/hotel_card1.h"
#include "booking/template1/main/filter_screen.h"
#include "booking/template1/main/hotel_detail.h"
#include "booking/template1/tabs/map_screen.h"
#include "core/async.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/sheets/sort_sheet.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>


namespace {

constexpr int kSide = 16;

// An icon, 5 of space and a label (looked up).
QWidget *barControl(BKIcon icon, const QString &label, QLabel **labelOut = nullptr)
{
    auto *control = new QWidget;
    auto *line = new QHBoxLayout(control);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(5);
    line->addWidget(new BKIconWidget(icon));
    auto *text = new BodyLargeText(kit::tr(label));
    line->addWidget(text);
    if (labelOut)
        *labelOut = text;
    return control;
}

} // namespace

HotelListing::HotelListing(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("HotelListing"));
    // A style sheet paints a plain widget's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    // The selector limits the white to this class; a bare background rule would also reach the
    // child widgets.
    setStyleSheet(QStringLiteral("HotelListing { background: white; }"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 60, 0, 0);
    column->setSpacing(0);

    // Its back arrow closes this page; typing filters nothing.
    BKSearchBarType1::Config searchConfig;
    searchConfig.showBackButton = true;
    searchConfig.radius = 15;
    auto *search = new BKSearchBarType1(searchConfig, this);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(kSide, 0, kSide, 0);
    searchRow->addWidget(search);
    column->addLayout(searchRow);

    auto *bar = new QWidget(this);
    bar->setFixedHeight(kBarHeight);
    auto *controls = new QHBoxLayout(bar);
    controls->setContentsMargins(kSide, 0, kSide, 0);
    m_sort = kit::openBottomSheet(barControl(BKIcon::sort, QStringLiteral("Sort")), this, [] {
        // The list keeps its order whatever is chosen.
        return new BKSortSheet2([](std::optional<QString>) {}, HotelListingState::sortOptions());
    });
    m_sort->setObjectName(QStringLiteral("sortControl"));
    // Nothing set there reaches this list.
    m_filter = kit::openFullScreenPopup(barControl(BKIcon::filter, QStringLiteral("Filter")), [] { return new FilterScreen; });
    m_filter->setObjectName(QStringLiteral("filterControl"));
    m_mapSwitch = new QWidget(bar);
    m_mapSwitch->setObjectName(QStringLiteral("mapControl"));
    // The layout installs itself on the switch and stays empty here. redraw takes it from the
    // widget without a null test, so it must exist before the first redraw.
    new QHBoxLayout(m_mapSwitch);
    m_mapSwitch->layout()->setContentsMargins(0, 0, 0, 0);
    // Spread evenly: equal space around each control.
    controls->addStretch();
    for (QWidget *control : {m_sort, m_filter, m_mapSwitch}) {
        controls->addWidget(control);
        controls->addStretch();
    }
    column->addWidget(bar);

    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_body, 1);
    // Comes last because redraw needs both m_body and the switch's layout.
    redraw();
}

void HotelListing::open() { NavigationService::instance().navigate(new HotelListing); }

QScrollArea *HotelListing::makeList()
{
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("hotelList"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("hotelListCanvas"));
    canvas->setStyleSheet(QStringLiteral("#hotelListCanvas { background: white; }"));
    auto *cards = new QVBoxLayout(canvas);
    cards->setContentsMargins(kSide, 0, kSide, kSide);
    cards->setSpacing(20);
    for (int i = 0; i < m_state.hotels.size(); ++i) {
        // The callbacks keep the index and ignore the hotel they are given, so choose works on the
        // shared list and a favourite mark lands there. This holds while the order of hotels stays
        // as it was when the cards were made.
        auto *card = new HotelCard1(
            m_state.hotels[i], [this, i](const HotelModel &) { choose(i, false); },
            [this, i](const HotelModel &) { choose(i, true); }, canvas);
        cards->addWidget(card);
    }
    // Takes up the spare height, so a few cards stay at the top instead of spreading out.
    cards->addStretch();
    scroll->setWidget(canvas);
    return scroll;
}

QList<HotelCard1 *> HotelListing::cards() const
{
    // m_list is null while the map is shown, which gives an empty result.
    return m_list ? m_list->widget()->findChildren<HotelCard1 *>() : QList<HotelCard1 *>();
}

void HotelListing::redraw()
{
    // The casts give both pointers the one type the braced list needs. On the first call both are
    // null and nothing is removed. hide takes the old view off the page at once, while its
    // deletion waits for the event loop.
    for (QWidget *old : {static_cast<QWidget *>(m_list), static_cast<QWidget *>(m_map)}) {
        if (old) {
            old->hide();
            old->deleteLater();
        }
    }
    m_list = nullptr;
    m_map = nullptr;
    // Each flip builds a new view, so the list's scroll position and the map's open card are not
    // kept.
    if (m_state.showMap) {
        m_map = new MapScreen(this);
        m_body->addWidget(m_map, 1);
    } else {
        m_list = makeList();
        m_body->addWidget(m_list, 1);
    }
    // The switch names what a tap shows.
    // The old control may be the one reporting this tap: it goes on a later turn.
    while (QLayoutItem *item = m_mapSwitch->layout()->takeAt(0)) {
        if (QWidget *old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    // After the first flip showMap is true: the map fills the body and the switch reads List.
    // m_mapLabel is pointed at the new label, as the old one goes with its control.
    QWidget *control = m_state.showMap ? barControl(BKIcon::list, QStringLiteral("List"), &m_mapLabel)
                                       : barControl(BKIcon::map, QStringLiteral("Map"), &m_mapLabel);
    m_mapSwitch->layout()->addWidget(kit::tapGesture(control, [this] { flipMap(); }));
}

void HotelListing::choose(int index, bool favourite)
{
    // The hub only rebuilds the bookings page under this one: the chosen hotel is shown here, over the list.
    if (m_state.chooseHotel(index, favourite))
        NavigationService::instance().navigate(new HotelDetailPage(&HotelListing::open));
}

void HotelListing::flipMap()
{
    m_state.flipMap();
    redraw();
}
