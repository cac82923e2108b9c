/*
 * Shows the booking start page: a search panel over a header photo, a list of hotel cards and a
 * closing block, with a spinner while the hotels load. The state object holds the data and signals
 * each change; redraw then asks the flow slot which screen is due and refreshes the page only when
 * it is the dashboard's turn. Taps go the other way, from the cards and the calendar into the
 * state, while the guests sheet reports nothing back. The two bottom sheets are coroutines started
 * from plain tap callbacks, and the location and listing screens are handed to the navigation
 * service.
 */
#include "dashboard_screen.h"

#include "booking/components/hotel_card1.h"
#include "booking/flow/flow_slot.h"
#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/main/location_selector.h"
#include "booking/template1/tabs/hotel_listing.h"
#include "core/async.h"
#include "kit/components/calendar/bk_calender.h"
#include "kit/components/controls/numeric_stepper.h"
#include "kit/components/images/bk_image1.h"
#include "kit/components/lines/divider.h"
#include "kit/components/texts/common_components.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"
#include "core/settings.h"
#include "ui/busy_indicator.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>


namespace {

// Shared by the panel, the heading, the hotel list and the closing block, so that their left and
// right edges line up.
constexpr int kSide = 16;
constexpr int kCardGap = 20;
const QString kGuestsText = QStringLiteral("1 Room - 1 Adult - 2 Child");

// The header photo with the search panel over its lower part and the space below it.
class SearchPanelStack : public QWidget {
public:
    // Takes over both widgets as children and places them by hand, since a layout would not let
    // them overlap. The panel is raised so that it is drawn above the photo and gets the taps
    // where they meet.
    SearchPanelStack(QWidget *photo, QWidget *panel, QWidget *parent) : QWidget(parent), m_photo(photo), m_panel(panel)
    {
        photo->setParent(this);
        // Where no photo is set (or it cannot be had) the header is a light tint, not an empty hole.
        setAutoFillBackground(true);
        QPalette tint = palette();
        tint.setColor(QPalette::Window, QColor(0xE3, 0xF1, 0xEF));
        setPalette(tint);
        panel->setParent(this);
        panel->raise();
        setMinimumHeight(DashboardScreen::kHeaderHeight + DashboardScreen::kBelowHeader);
    }
    // The height grows with a panel taller than the header and the space below it. The panel is
    // placed from the bottom edge up, so in a lower stack its top would be cut off.
    QSize sizeHint() const override
    {
        return {400, std::max(DashboardScreen::kHeaderHeight + DashboardScreen::kBelowHeader, m_panel->sizeHint().height())};
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        m_photo->setGeometry(0, 0, width(), DashboardScreen::kHeaderHeight);
        m_below = QRect(0, DashboardScreen::kHeaderHeight, width(), height() - DashboardScreen::kHeaderHeight);
        const int panelHeight = m_panel->sizeHint().height();
        // The panel sits on the bottom edge and keeps its own height. In a stack 400 wide it
        // starts at x = 16 and is 400 - 2 * 16 = 368 wide.
        m_panel->setGeometry(kSide, height() - panelHeight, width() - 2 * kSide, panelHeight);
    }

    // Runs after the automatic background fill, so the tint stays only behind the photo and the
    // strip below is painted over in white.
    void paintEvent(QPaintEvent *) override
    {
        // The 100 below the photo stay white.
        QPainter(this).fillRect(m_below, Qt::white);
    }

private:
    QWidget *m_photo;
    QWidget *m_panel;
    QRect m_below;
};

// One 60-high row of the panel: an icon, 10 of space and a text; a tap calls onTap.
QWidget *panelRow(BKIcon icon, QLabel *label, std::function<void()> onTap)
{
    auto *row = new QWidget;
    row->setFixedHeight(DashboardScreen::kRowHeight);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new BKIconWidget(icon));
    line->addWidget(label, 1);
    // Callers set the object name on the widget returned here, so that is where a lookup by name
    // ends up.
    return kit::tapGesture(row, std::move(onTap));
}

// The white content of a bottom sheet, named for tests and routes.
QFrame *whiteSheet(const QString &name)
{
    auto *sheet = new QFrame;
    sheet->setObjectName(name);
    // Selecting by object name keeps the white from spreading to the widgets inside; the name must
    // therefore be set on the sheet and be usable as a style sheet id.
    sheet->setStyleSheet(QStringLiteral("#%1 { background: white; }").arg(name));
    return sheet;
}

// Makes a new line on each call, because a widget can have only one place in a layout.
QWidget *divider() { return kit::divider(0.2, kit::colors::argb(kit::colors::icon)); }

} // namespace

DashboardScreen::DashboardScreen(QWidget *parent) : QWidget(parent), m_state(new DashboardState(this))
{
    setObjectName(QStringLiteral("DashboardScreen"));
    // A style sheet paints a plain widget's background only when asked to.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("DashboardScreen { background: white; }"));

    m_own = new QStackedWidget;
    m_loading = new QWidget;
    auto *centre = new QVBoxLayout(m_loading);
    centre->addWidget(new ui::BusyIndicator(36, m_loading), 0, Qt::AlignCenter);
    // Must stay the first page: a stacked widget shows the first one added, so the spinner is up
    // before any redraw.
    m_own->addWidget(m_loading);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("dashboardScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column = new QWidget;
    m_column->setObjectName(QStringLiteral("dashboardColumn"));
    m_column->setStyleSheet(QStringLiteral("#dashboardColumn { background: white; }"));
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeSearchPanel());
    column->addSpacing(20);

    column->addWidget(kit::hp(kit::headingType2([this] { openListing(); }, kit::tr(QStringLiteral("Hotels near you"))), kSide));

    m_hotelList = new QVBoxLayout;
    m_hotelList->setContentsMargins(kSide, kSide, kSide, kSide);
    m_hotelList->setSpacing(kCardGap);
    column->addLayout(m_hotelList);
    column->addWidget(makeClosingBlock());
    // Takes up the spare height when the content is shorter than the viewport, so the blocks stay
    // together at the top.
    column->addStretch();
    scroll->setWidget(m_column);
    // This is page 1, the index redraw switches to; a page inserted before it would break that.
    m_own->addWidget(scroll);

    // The slot gets the whole stack as the dashboard's own content, so a successor takes the place
    // of the spinner and the page alike.
    m_slot = new booking::FlowSlot(booking::flow::Screen::Dashboard, m_own, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_slot);

    // Connected before initState so that a change signalled while it runs is not missed. The
    // labels, list and slot that redraw uses must all exist by this point.
    connect(m_state, &DashboardState::changed, this, &DashboardScreen::redraw);
    m_state->initState();
}

QWidget *DashboardScreen::makeSearchPanel()
{
    // The photo's height matches the one resizeEvent gives it; both come from kHeaderHeight.
    auto *photo = new BKImage1(DeploymentSettings::current().dashboardHeaderImage, {.height = kHeaderHeight, .fit = kit::BoxFit::cover});
    photo->setObjectName(QStringLiteral("dashboardHeaderPhoto"));

    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("searchPanel"));
    panel->setStyleSheet(QStringLiteral("#searchPanel { background: #F1F1F1; border: 1px solid #9E9E9E; border-radius: 20px; }"));
    auto *rows = new QVBoxLayout(panel);
    rows->setContentsMargins(16, 16, 16, 16);
    rows->setSpacing(0);

    m_destinationRow = panelRow(BKIcon::search, new Heading6Text(kit::tr(QStringLiteral("Enter destination")), {.fontWeight = 700}),
                                [this] { openLocations(); });
    m_destinationRow->setObjectName(QStringLiteral("destinationRow"));
    rows->addWidget(m_destinationRow);
    rows->addWidget(divider());
    // Kept as a member because redraw writes the dates into it again after each change of the
    // state.
    m_datesLabel = new Heading6Text(DashboardState::datesText(), {.fontWeight = 700});
    m_datesLabel->setObjectName(QStringLiteral("datesText"));
    // The tap callback cannot await, so the coroutine is passed to async::detached, with a text
    // that tells it from the guests one.
    m_datesRow = panelRow(BKIcon::calendar, m_datesLabel, [this] { async::detached(openCalendar(), QStringLiteral("dashboard: calendar")); });
    m_datesRow->setObjectName(QStringLiteral("datesRow"));
    rows->addWidget(m_datesRow);
    rows->addWidget(divider());
    m_guestsLabel = new Heading6Text(kGuestsText, {.fontWeight = 700});
    m_guestsRow = panelRow(BKIcon::account, m_guestsLabel, [this] { async::detached(openGuests(), QStringLiteral("dashboard: guests")); });
    m_guestsRow->setObjectName(QStringLiteral("guestsRow"));
    rows->addWidget(m_guestsRow);
    rows->addSpacing(25);
    auto *search = new AppThemeButton(kit::tr(QStringLiteral("Search Hotels")), [this] { openListing(); }, false, panel);
    search->setObjectName(QStringLiteral("searchHotels"));
    rows->addWidget(search);
    // The stack takes the photo and the panel; it has no parent itself until the constructor adds
    // it to the page column.
    return new SearchPanelStack(photo, panel, nullptr);
}

QWidget *DashboardScreen::makeClosingBlock()
{
    auto *block = new QWidget;
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(kSide, 60, kSide, 100);
    column->setSpacing(0);
    const QColor slate = kit::colors::argb(kit::colors::icon);
    column->addWidget(new Heading3Text(kit::tr(QStringLiteral("didn't find what you were looking for?")), {.fontWeight = 900, .color = slate}));
    column->addSpacing(16);
    column->addWidget(new BodyMediumText(kit::tr(QStringLiteral("Browse category")), {.fontWeight = 700, .color = slate}));
    column->addSpacing(16);
    // No action of its own.
    auto *explore = new AppThemeOutlineButton(kit::tr(QStringLiteral("Explore more")), {}, block);
    explore->setObjectName(QStringLiteral("exploreMore"));
    // The box height and the bar height set below belong together: 30 less 1 px of outline at the
    // top and bottom leaves 28. Change one and the other must follow.
    explore->setFixedSize(150, 30);
    // The bar inside keeps to the box (less its 1 px outline) with the caption centred.
    for (auto *bar : explore->findChildren<ButtonType1 *>())
        bar->setFixedHeight(28);
    column->addWidget(explore, 0, Qt::AlignLeft);
    return block;
}

// Looks the cards up in the widget tree, so there is no second list to keep in step with
// fillHotels.
QList<HotelCard1 *> DashboardScreen::cards() const { return m_column->findChildren<HotelCard1 *>(); }

// The stack may still stand on the spinner page while a successor covers it, so the slot is asked
// as well.
bool DashboardScreen::showsLoading() const { return m_slot->successor() == nullptr && m_own->currentWidget() == m_loading; }

// Rebuilds the whole list from the state rather than comparing old and new hotels; an empty list
// leaves no cards.
void DashboardScreen::fillHotels()
{
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // The card is hidden because it stays a child of the column until the event loop deletes it,
    // and would otherwise show through the new ones.
    while (QLayoutItem *item = m_hotelList->takeAt(0)) {
        if (QWidget *card = item->widget()) {
            card->hide();
            card->deleteLater();
        }
        delete item;
    }
    for (const HotelModel &hotel : std::as_const(m_state->hotels)) {
        // The callback holds a guarded pointer, so a tap that arrives after the state is gone does
        // nothing.
        QPointer<DashboardState> state(m_state);
        auto *card = new HotelCard1(
            hotel,
            [state](const HotelModel &chosen) {
                if (state)
                    state->chooseHotel(chosen);
            },
            [](const HotelModel &) {}, m_column);
        m_hotelList->addWidget(card);
    }
}

void DashboardScreen::redraw()
{
    // The flow first: a chosen hotel's detail or room selection takes the dashboard's place.
    if (m_slot->showChosen() != booking::flow::Screen::Dashboard)
        return;
    if (m_state->isLoading) {
        m_own->setCurrentWidget(m_loading);
        return;
    }
    m_datesLabel->setText(DashboardState::datesText());
    fillHotels();
    m_own->setCurrentIndex(1);
}

// Builds the sheet and then waits on it. The members are used only before the co_await; code added
// after it could run when the screen no longer exists and would need a guard of its own.
QCoro::Task<void> DashboardScreen::openCalendar()
{
    QFrame *sheet = whiteSheet(QStringLiteral("calendarSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(4, 4, 4, 4);
    column->setSpacing(0);
    column->addWidget(new BodyExtraLargeText(kit::tr(QStringLiteral("Select date")), {.fontWeight = 900}), 0, Qt::AlignHCenter);
    column->addSpacing(10);
    // The calendar callbacks capture these guarded pointers instead of the screen, so each can
    // check that the state or the sheet is still there.
    QPointer<DashboardState> state(m_state);
    QPointer<QFrame> guard(sheet);
    kit::BKCalenderConfig config;
    config.selectedTextStyle.color = Qt::white;
    config.otherMonthTextStyle.color = Qt::gray;
    config.dayTextStyle.color = Qt::black;
    config.headerTextStyle.fontSize = 20;
    config.selectedDecoration = {Qt::blue, 0};
    config.otherMonthDecoration = {Qt::transparent, 0};
    config.weekdayStripColor = Qt::white;
    config.pagerColor = Qt::white;
    config.selectionType = kit::CalendarSelectionType::range;
    auto *calendar = new kit::BKCalender(
        QDateTime::currentDateTime(), QDateTime(QDate(2010, 10, 16), QTime(0, 0), Qt::UTC),
        QDateTime(QDate(2030, 3, 14), QTime(0, 0), Qt::UTC),
        [state](const QDate &day) {
            if (state)
                state->takeDay(day);
        },
        [state](const QList<QDate> &days) {
            // With fewer than two days there is no range yet, and days[1] would be out of bounds;
            // a list of one day is ignored.
            if (state && days.size() >= 2)
                state->takeRange(days[0], days[1]);
        },
        [state, guard](const kit::DateRange &range) {
            // The range is stored before the sheet is closed. The two checks are separate, so the
            // sheet still closes when the state has gone.
            if (state)
                state->takeRange(range.start, range.end);
            if (guard)
                ui::Navigator::popFrom(guard);
        },
        config, sheet);
    calendar->setObjectName(QStringLiteral("rangeCalendar"));
    column->addWidget(calendar, 1);
    ui::RouteOptions options;
    options.name = QStringLiteral("calendarSheet");
    co_await ui::showModalBottomSheet(kit::topRounded(sheet, 40), options);
}

// Touches no member of the screen, so the sheet does not depend on the dashboard staying alive.
// Each call builds new rows.
QCoro::Task<void> DashboardScreen::openGuests()
{
    QFrame *sheet = whiteSheet(QStringLiteral("guestsSheet"));
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(16, 25, 16, 25);
    column->setSpacing(0);
    column->addWidget(new Heading4Text(kit::tr(QStringLiteral("Select rooms and guests")), {.fontWeight = 900}));
    column->addSpacing(16);
    column->addWidget(kit::divider(0.2));
    column->addSpacing(16);
    // The counts are not kept: they reach no request, and a new sheet starts again at 1.
    for (const QString &label : {QStringLiteral("Rooms"), QStringLiteral("Adults"), QStringLiteral("Child (2 - 12 Years)")}) {
        auto *row = new QWidget(sheet);
        row->setFixedHeight(70);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new BodyLargeText(kit::tr(label)));
        line->addStretch();
        // Counts run from 1 to 999 in steps of 1, so none of the three, children included, can be
        // set to 0.
        line->addWidget(new BKNumericStepper6({.initialValue = 1, .iconSize = 15, .borderRadius = 5, .minValue = 1,
                                               .maxValue = 999, .stepSize = 1, .onChanged = [](int) {}}));
        column->addWidget(row);
    }
    ui::RouteOptions options;
    options.name = QStringLiteral("guestsSheet");
    co_await ui::showModalBottomSheet(kit::topRounded(sheet, 20), options);
}

// A new selector is made for each tap and passed on without keeping a pointer, so the dashboard
// holds no link to it.
void DashboardScreen::openLocations() { NavigationService::instance().fullscreenDialog(new LocationSelector); }

// Shared by the search button and the "Hotels near you" heading. The listing gets no arguments, so
// the dates and guests shown in the panel are not passed to it here.
void DashboardScreen::openListing() { NavigationService::instance().navigate(new HotelListing); }
