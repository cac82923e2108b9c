/*
 * Draws the bookings tab: a page with a title, tabs of booking cards and two floating buttons, an
 * empty screen, and the other flow screens in a slot. The state owns the data; its changed signal
 * leads to redraw, which asks the booking flow what to show and, for the page itself, calls
 * drawPage. The tab controller's signal leads to drawTabs, which only switches pages. Cards are
 * rebuilt when the list version or the status filter differs from what was last drawn.
 */
#include "booking/template1/tabs/my_bookings.h"

#include "kit/components/bars/tab_controller.h"
#include "booking/components/hotel_booking_card.h"
#include "ui/busy_indicator.h"
#include "kit/components/bars/navigation_bars.h"
#include "kit/components/bars/tab_bar.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/screens/empty_screens/empty_screen.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

using booking::flow::Screen;

namespace {

constexpr QRgb kAccent = 0xFF208E7D;
constexpr int kFabSize = 56;
constexpr int kFabMargin = 10;

} // namespace

QPushButton *bookingFab(char16_t icon, const QString &name)
{
    auto *button = new QPushButton;
    button->setObjectName(name);
    button->setFixedSize(kFabSize, kFabSize);
    button->setCursor(Qt::PointingHandCursor);
    // name() gives the colour as #rrggbb without its alpha, a form the style sheet accepts.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }"
                                         "QPushButton:disabled { background: #B8BFCE; }")
                              .arg(QColor(kAccent).name()));
    auto *glyph = new kit::IconGlyph(icon, 24, Qt::white, 0, button);
    // Clicks on the icon fall through to the button under it. The glyph is centred by hand: (56 -
    // 24) / 2 = 16 from each edge.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    glyph->setGeometry((kFabSize - 24) / 2, (kFabSize - 24) / 2, 24, 24);
    return button;
}

QWidget *bookingsEmptyScreen(std::function<void()> onOk, std::function<void()> onGoBack)
{
    auto *screen = new BKEmptyScreen5({QStringLiteral("Oops! Nothing Here"), QStringLiteral("Looks like there is nothing to show here"),
                                       QStringLiteral("assets/core/empty_screen/19.png"), QStringLiteral("Ok"),
                                       QStringLiteral("Go back")},
                                      std::move(onOk), std::move(onGoBack));
    screen->setObjectName(QStringLiteral("bookingsEmptyScreen"));
    screen->primaryButton()->setObjectName(QStringLiteral("emptyOk"));
    screen->secondaryButton()->setObjectName(QStringLiteral("emptyGoBack"));
    return screen;
}

MyBookings::MyBookings(QWidget *parent) : QWidget(parent), m_state(new MyBookingsState(this))
{
    setObjectName(QStringLiteral("MyBookings"));

    m_own = new QStackedWidget;
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("bookingsPage"));
    m_page->setAutoFillBackground(true);
    QPalette pal = m_page->palette();
    pal.setColor(QPalette::Window, Qt::white);
    m_page->setPalette(pal);
    auto *pageColumn = new QVBoxLayout(m_page);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);

    auto *title = new TitleNavigationBar(kit::tr(QStringLiteral("Bookings")));
    title->setFixedHeight(40);
    pageColumn->addWidget(title);

    m_body = new QStackedWidget;
    m_loadingView = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    auto *busy = new ui::BusyIndicator;
    busy->setObjectName(QStringLiteral("bookingsLoading"));
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    // Added first, so it has index 0 and the tabs column index 1; drawPage selects them by these
    // numbers.
    m_body->addWidget(m_loadingView);

    auto *tabsColumn = new QWidget;
    auto *tabsLayout = new QVBoxLayout(tabsColumn);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(0);
    m_tabBar = new BKTabBar(m_state->tabController(), MyBookingsState::tabTitles());
    tabsLayout->addWidget(m_tabBar);
    m_tabPages = new QStackedWidget;
    for (int i = 0; i < MyBookingsState::kTabCount; ++i) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("bookingsList_%1").arg(i));
        // Each list has its own object name, so the rule colours that list and not the cards
        // inside it.
        list->setStyleSheet(QStringLiteral("#bookingsList_%1 { background: white; }").arg(i));
        auto *listLayout = new QVBoxLayout(list);
        // The buttons cover the lowest 56 + 10 + 6 = 72 pixels of the page; the bottom margin of
        // 100 lets the last card scroll clear of them.
        listLayout->setContentsMargins(16, 16, 16, 100);
        listLayout->setSpacing(20);
        listLayout->setAlignment(Qt::AlignTop);
        // The position in m_tabLists is the tab's index, which cards and drawPage rely on.
        m_tabLists << listLayout;
        scroll->setWidget(list);
        m_tabPages->addWidget(scroll);
    }
    tabsLayout->addWidget(m_tabPages, 1);
    m_body->addWidget(tabsColumn);
    pageColumn->addWidget(m_body, 1);

    // A child of the page but not in its layout, so it floats over the lists and placeButtons has
    // to position it.
    m_buttons = new QWidget(m_page);
    auto *buttonRow = new QHBoxLayout(m_buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(2 * kFabMargin);
    m_add = bookingFab(kIconAdd, QStringLiteral("add_booking"));
    m_refresh = bookingFab(kIconRefresh, QStringLiteral("reload_bookings"));
    buttonRow->addWidget(m_add);
    buttonRow->addWidget(m_refresh);
    connect(m_add, &QPushButton::clicked, m_state, &MyBookingsState::addBooking);
    connect(m_refresh, &QPushButton::clicked, m_state, &MyBookingsState::reload);

    // Installed once the buttons exist, since the filter calls placeButtons, which uses them.
    m_page->installEventFilter(this);
    m_own->addWidget(m_page);
    m_empty = bookingsEmptyScreen([] { NavigationService::instance().goBack(); },
                                  [] { NavigationService::instance().goBack(); });
    m_own->addWidget(m_empty);

    m_slot = new booking::FlowSlot(Screen::Bookings, m_own);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_slot);

    connect(m_state, &MyBookingsState::changed, this, &MyBookings::redraw);
    connect(m_state->tabController(), &BKTabController::changed, this, &MyBookings::drawTabs);
    // The widgets and connections are complete by now, so a changed signal sent during set-up can
    // be drawn. The two calls after it draw the first state even if no signal came.
    m_state->initState();
    drawTabs();
    redraw();
}

// The state is a child object and is deleted later, by the base class destructor, so it is still
// alive for this call.
MyBookings::~MyBookings() { m_state->dispose(); }

// An index outside the tabs gives an empty list, and layout items without a widget are skipped.
QList<QWidget *> MyBookings::cards(int index) const
{
    QList<QWidget *> out;
    if (index < 0 || index >= m_tabLists.size())
        return out;
    for (int i = 0; i < m_tabLists[index]->count(); ++i)
        if (QWidget *w = m_tabLists[index]->itemAt(i)->widget())
            out << w;
    return out;
}

void MyBookings::redraw()
{
    booking::flow::HostContext context = booking::hostContextFromGlobals();
    // The number of bookings is known to the state and not to Globals' context, so it is filled in
    // before the flow chooses.
    context.loadedBookings = int(m_state->bookings().size());
    const Screen chosen = booking::flow::choose(Screen::Bookings, booking::flow::current(), context);
    m_shown = chosen;
    switch (chosen) {
    case Screen::Bookings:
        m_own->setCurrentWidget(m_page);
        m_slot->showScreen(Screen::Bookings);
        drawPage();
        break;
    case Screen::BookingsEmpty:
        m_own->setCurrentWidget(m_empty);
        // The empty screen shares m_own with the page, so the slot is told to show Bookings and
        // m_own decides which of the two is seen.
        m_slot->showScreen(Screen::Bookings);
        break;
    case Screen::BookingDetail:
        // at() needs a valid position, so selectedBookingIndex must lie within the loaded list
        // when this screen is chosen.
        m_slot->showScreen(chosen, m_state->bookings().at(booking::flow::current().selectedBookingIndex).id);
        break;
    default:
        m_slot->showScreen(chosen);
        break;
    }
}

void MyBookings::drawPage()
{
    m_body->setCurrentIndex(m_state->isLoading() ? 0 : 1);
    const int filter = MyBookingsState::tabStatus();
    // A redraw with the same version and filter keeps the existing cards. A change to either
    // rebuilds every tab, so a new booking list must come with a new version to appear.
    if (m_drawnVersion != m_state->listVersion() || m_drawnFilter != filter) {
        m_drawnVersion = m_state->listVersion();
        m_drawnFilter = filter;
        for (int page = 0; page < m_tabLists.size(); ++page) {
            QVBoxLayout *list = m_tabLists[page];
            // takeAt hands over the item but not its widget, so both are released. The card goes
            // through deleteLater because its own click may have led to this redraw.
            while (QLayoutItem *item = list->takeAt(0)) {
                if (QWidget *w = item->widget())
                    w->deleteLater();
                delete item;
            }
            // Tested after the clearing, so a page that no longer shows bookings ends up empty.
            if (!m_state->pageShowsBookings(page))
                continue;
            const QList<HotelBookingModel> &bookings = m_state->bookings();
            for (int i = 0; i < bookings.size(); ++i) {
                auto *card = new HotelBookingCardType1(bookings[i]);
                // i is the position in the bookings list; it stays right because a new list
                // version replaces the cards.
                connect(card, &HotelBookingCardType1::clicked, m_state, [this, i] { m_state->openBooking(i); });
                list->addWidget(card);
            }
        }
    }
    placeButtons();
}

void MyBookings::drawTabs() { m_tabPages->setCurrentIndex(m_state->tabController()->index()); }

void MyBookings::placeButtons()
{
    m_buttons->adjustSize();
    // On a 400 by 700 page the row is 56 + 20 + 56 = 132 wide and 56 high, so it goes to x = 400 -
    // 132 - 16 = 252 and y = 700 - 56 - 16 = 628.
    m_buttons->move(m_page->width() - m_buttons->width() - kFabMargin - 6,
                    m_page->height() - m_buttons->height() - kFabMargin - 6);
    m_buttons->raise();
}

bool MyBookings::eventFilter(QObject *watched, QEvent *event)
{
    // The page's size can change without a redraw, so the buttons are moved here too. The event is
    // then passed on and the page still handles it.
    if (watched == m_page && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeButtons();
    return QWidget::eventFilter(watched, event);
}
