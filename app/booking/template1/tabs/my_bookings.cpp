#include "booking/template1/tabs/my_bookings.h"

#include "globals/globals.h"
#include "kit/components/bars/tab_controller.h"
#include "booking/components/hotel_booking_card.h"
#include "ui/busy_indicator.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/widgets.h"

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
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; border: none; border-radius: 16px; }"
                                         "QPushButton:disabled { background: #B8BFCE; }")
                              .arg(QColor(kAccent).name()));
    auto *glyph = new kit::IconGlyph(icon, 24, Qt::white, 0, button);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    glyph->setGeometry((kFabSize - 24) / 2, (kFabSize - 24) / 2, 24, 24);
    return button;
}

QWidget *bookingsEmptyScreen(std::function<void()> onOk, std::function<void()> onGoBack)
{
    // Stand-in for the kit's BKEmptyScreen5 (its image "assets/core/empty_screen/19.png" is not shipped yet).
    auto *screen = new QWidget;
    screen->setObjectName(QStringLiteral("bookingsEmptyScreen"));
    screen->setAutoFillBackground(true);
    QPalette pal = screen->palette();
    pal.setColor(QPalette::Window, Qt::white);
    screen->setPalette(pal);
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    column->addStretch(1);
    auto *title = new ui::Label(QStringLiteral("Oops! Nothing Here"));
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700; color: #343434;"));
    column->addWidget(title);
    auto *message = new ui::Label(QStringLiteral("Looks like there is nothing to show here"));
    message->setAlignment(Qt::AlignCenter);
    message->setStyleSheet(QStringLiteral("font-size: 15px; color: #36454F;"));
    column->addWidget(message);
    column->addSpacing(12);
    auto *ok = new QPushButton(QStringLiteral("Ok"));
    ok->setObjectName(QStringLiteral("emptyOk"));
    ok->setFixedHeight(50);
    ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 15px; "
                                     "font-size: 16px; font-weight: 900; }")
                          .arg(QColor(kAccent).name()));
    QObject::connect(ok, &QPushButton::clicked, screen, [onOk] { if (onOk) onOk(); });
    column->addWidget(ok);
    auto *back = new QPushButton(QStringLiteral("Go back"));
    back->setObjectName(QStringLiteral("emptyGoBack"));
    back->setFixedHeight(50);
    back->setStyleSheet(QStringLiteral("QPushButton { background: white; color: %1; border: 1px solid %1; "
                                       "border-radius: 15px; font-size: 16px; font-weight: 900; }")
                            .arg(QColor(kAccent).name()));
    QObject::connect(back, &QPushButton::clicked, screen, [onGoBack] { if (onGoBack) onGoBack(); });
    column->addWidget(back);
    column->addStretch(1);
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

    // Stand-in for the kit's TitleNavigationBar: 40 high.
    auto *title = new ui::Label(kit::tr(QStringLiteral("Bookings")));
    title->setObjectName(QStringLiteral("bookingsTitle"));
    title->setFixedHeight(40);
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: #343434;"));
    pageColumn->addWidget(title);

    m_body = new QStackedWidget;
    m_loadingView = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    auto *busy = new ui::BusyIndicator;
    busy->setObjectName(QStringLiteral("bookingsLoading"));
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    m_body->addWidget(m_loadingView);

    auto *tabsColumn = new QWidget;
    auto *tabsLayout = new QVBoxLayout(tabsColumn);
    tabsLayout->setContentsMargins(0, 0, 0, 0);
    tabsLayout->setSpacing(0);
    // Stand-in for the kit's BKTabBar on the state's controller.
    auto *tabBar = new QWidget;
    auto *tabRow = new QHBoxLayout(tabBar);
    tabRow->setContentsMargins(16, 4, 16, 4);
    const QStringList titles = MyBookingsState::tabTitles();
    for (int i = 0; i < titles.size(); ++i) {
        auto *button = new QPushButton(titles[i]);
        button->setObjectName(QStringLiteral("tab_%1").arg(i));
        button->setCursor(Qt::PointingHandCursor);
        button->setFixedHeight(40);
        connect(button, &QPushButton::clicked, this, [this, i] { m_state->tabController()->animateTo(i); });
        m_tabButtons << button;
        tabRow->addWidget(button, 1);
    }
    tabsLayout->addWidget(tabBar);
    m_tabPages = new QStackedWidget;
    for (int i = 0; i < MyBookingsState::kTabCount; ++i) {
        auto *scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        auto *list = new QWidget;
        list->setObjectName(QStringLiteral("bookingsList_%1").arg(i));
        list->setStyleSheet(QStringLiteral("#bookingsList_%1 { background: white; }").arg(i));
        auto *listLayout = new QVBoxLayout(list);
        listLayout->setContentsMargins(16, 16, 16, 100);
        listLayout->setSpacing(20);
        listLayout->setAlignment(Qt::AlignTop);
        m_tabLists << listLayout;
        scroll->setWidget(list);
        m_tabPages->addWidget(scroll);
    }
    tabsLayout->addWidget(m_tabPages, 1);
    m_body->addWidget(tabsColumn);
    pageColumn->addWidget(m_body, 1);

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
    m_state->initState();
    drawTabs();
    redraw();
}

MyBookings::~MyBookings() { m_state->dispose(); }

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
        m_slot->showScreen(Screen::Bookings);
        break;
    case Screen::BookingDetail:
        m_slot->showScreen(chosen, m_state->bookings().at(Globals::selected_booking_index).id);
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
    if (m_drawnVersion != m_state->listVersion() || m_drawnFilter != filter) {
        m_drawnVersion = m_state->listVersion();
        m_drawnFilter = filter;
        for (int page = 0; page < m_tabLists.size(); ++page) {
            QVBoxLayout *list = m_tabLists[page];
            while (QLayoutItem *item = list->takeAt(0)) {
                if (QWidget *w = item->widget())
                    w->deleteLater();
                delete item;
            }
            if (!m_state->pageShowsBookings(page))
                continue;
            const QList<HotelBookingModel> &bookings = m_state->bookings();
            for (int i = 0; i < bookings.size(); ++i) {
                auto *card = new HotelBookingCardType1(bookings[i]);
                connect(card, &HotelBookingCardType1::clicked, m_state, [this, i] { m_state->openBooking(i); });
                list->addWidget(card);
            }
        }
    }
    placeButtons();
}

void MyBookings::drawTabs()
{
    const int current = m_state->tabController()->index();
    m_tabPages->setCurrentIndex(current);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        const bool on = i == current;
        m_tabButtons[i]->setStyleSheet(
            QStringLiteral("QPushButton { background: transparent; border: none; border-bottom: 2px solid %1; color: %2; "
                           "font-size: 16px; font-weight: %3; }")
                .arg(on ? QColor(kAccent).name() : QStringLiteral("transparent"),
                     on ? QColor(kAccent).name() : QStringLiteral("#36454F"), on ? QStringLiteral("700") : QStringLiteral("400")));
    }
}

void MyBookings::placeButtons()
{
    m_buttons->adjustSize();
    m_buttons->move(m_page->width() - m_buttons->width() - kFabMargin - 6,
                    m_page->height() - m_buttons->height() - kFabMargin - 6);
    m_buttons->raise();
}

bool MyBookings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_page && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        placeButtons();
    return QWidget::eventFilter(watched, event);
}
