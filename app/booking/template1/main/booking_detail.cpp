/*
 * Shows one booking on three stacked pages (empty, loading and content) with a call button
 * floating over them. A tap goes to the state object, which changes its data and emits changed();
 * render() then picks the page from the state's flags. The content page is built anew from the
 * booking and hotel records at a change that is neither a failure nor a load, so its widgets are
 * not updated in place. The signals have to be connected before load() runs, because load() emits
 * changed() before it returns.
 */
#include "booking/template1/main/booking_detail.h"

#include "booking/template1/feedback/reviews.h"
#include "booking/template1/generic_components/app_theme_button.h"
#include "booking/template1/tabs/my_bookings.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "ui/busy_indicator.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

constexpr QRgb kAccent = 0xFF208E7D;
constexpr QRgb kPanelFill = 0xFFF1F1F1;
constexpr QRgb kSecondaryText = 0xFF36454F;
constexpr int kCallButtonSize = 56;
constexpr int kCallButtonMargin = 10;

// Keeps the colour and cuts its opacity to a tenth: an opaque 0xFF208E7D comes back with an alpha
// of about 26 out of 255, a light tint that suits text in the full colour.
QColor faded(QColor color)
{
    color.setAlphaF(0.1);
    return color;
}

QWidget *chip(const BookingStatusView &view)
{
    auto *label = new BodyLargeText(kit::tr(view.chipText), {.color = view.chipColor});
    label->setObjectName(QStringLiteral("statusChip"));
    return kit::makeChip2(label, faded(view.chipColor));
}

QWidget *heading(const QString &value) { return new Heading6Text(kit::tr(value), {.fontWeight = 900}); }

} // namespace

BookingDetail::BookingDetail(const QString &bookingId, QWidget *parent)
    : QWidget(parent), m_state(new BookingDetailState(bookingId, this))
{
    setObjectName(QStringLiteral("BookingDetail"));
    // The white comes from the widget's own palette, so it also lies behind the loading page,
    // which sets no background.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    // The callback belongs to a widget and may be called after the state is gone: the QPointer is
    // null by then and the tap does nothing.
    QPointer<BookingDetailState> state(m_state);
    m_empty = bookingsEmptyScreen([state] { if (state) state->emptyOk(); }, nullptr);
    m_stack->addWidget(m_empty);

    m_loadingView = new QWidget;
    auto *loadingLayout = new QVBoxLayout(m_loadingView);
    auto *busy = new ui::BusyIndicator;
    busy->setObjectName(QStringLiteral("bookingDetailLoading"));
    loadingLayout->addWidget(busy, 0, Qt::AlignCenter);
    m_stack->addWidget(m_loadingView);

    m_contentHolder = new QWidget;
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_contentHolder);

    m_call = bookingFab(kIconPhone, QStringLiteral("call"));
    // The button is a child of the view but sits in no layout, so it floats over whichever page is
    // current and only placeCallButton() positions it. It stays hidden until render() shows it.
    m_call->setParent(this);
    connect(m_call, &QPushButton::clicked, m_state, &BookingDetailState::call);

    connect(m_state, &BookingDetailState::changed, this, &BookingDetail::render);
    // Nothing waits for the review form: the value navigate() returns is dropped, and no redraw
    // here depends on how the form closes.
    connect(m_state, &BookingDetailState::rateRequested, this, [] {
        auto pushed = NavigationService::instance().navigate(new WriteReview);
        Q_UNUSED(pushed);
    });
    // With an empty id this fails at once and the empty screen is chosen before the constructor
    // ends. Otherwise the loading page is chosen and the request starts later, from the event
    // loop.
    m_state->load();
    render();
}

void BookingDetail::render()
{
    // Failure is tested before loading and hides the call button, since there is no booking to
    // call about. The early return also leaves any earlier content untouched.
    if (m_state->isFailed()) {
        m_stack->setCurrentWidget(m_empty);
        m_call->hide();
        return;
    }
    // An earlier failure may have hidden the button, so each other path shows it again. It is
    // greyed out while a check-in, check-out or call runs, and until a booking with a room host is
    // there.
    m_call->show();
    m_call->setEnabled(m_state->callEnabled() && !m_state->isPending());
    if (m_state->isLoading()) {
        m_stack->setCurrentWidget(m_loadingView);
    } else {
        // The loading branch keeps the old content in its holder; it is replaced only here.
        // deleteLater() puts the deletion off to the event loop, so a handler of the old widgets
        // that is still running can return first.
        if (m_content) {
            m_contentLayout->removeWidget(m_content);
            m_content->deleteLater();
        }
        // This is a new scroll area each time, so the scroll position starts at the top again
        // after a redraw.
        m_content = buildContent();
        m_contentLayout->addWidget(m_content);
        m_stack->setCurrentWidget(m_contentHolder);
    }
    placeCallButton();
}

QWidget *BookingDetail::buildContent()
{
    // These refer to the state's own records and are used only while building. Lambdas that run
    // later must not capture them, because a reload overwrites both records.
    const HotelBookingModel &booking = m_state->booking();
    const HotelModel &hotel = m_state->hotel();
    const BookingStatusView view = m_state->statusView();

    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("bookingDetailBody"));
    body->setStyleSheet(QStringLiteral("#bookingDetailBody { background: white; }"));
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);

    // Status panel.
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("statusPanel"));
    // The id selector limits the fill and the rounded corners to the panel; the labels and the
    // button inside it do not take them over. The colour is written as "#f1f1f1".
    panel->setStyleSheet(QStringLiteral("#statusPanel { background: %1; border-radius: 20px; }").arg(QColor(kPanelFill).name()));
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(16, 16, 16, 16);
    panelColumn->setSpacing(0);
    if (view.hasChip)
        panelColumn->addWidget(chip(view), 0, Qt::AlignLeft);
    panelColumn->addSpacing(20);
    auto *number = new Heading4Text(kit::tr(QStringLiteral("Your booking number")) + QStringLiteral(" : ") + booking.id,
                                    {.fontWeight = 700});
    number->setObjectName(QStringLiteral("bookingNumber"));
    panelColumn->addWidget(number);
    panelColumn->addSpacing(20);
    // The previous button goes away with the previous tree, and the new status may show none, so
    // actionButton() must not keep the old pointer.
    m_action = nullptr;
    if (view.hasButton) {
        QPointer<BookingDetailState> state(m_state);
        // The last argument is true only for an upcoming booking that is not confirmed yet.
        // runAction() ignores that action as well.
        auto *button = new AppThemeButton(kit::tr(view.buttonTitle), [state] { if (state) state->runAction(); },
                                          view.action == BookingStatusView::Action::CheckInDisabled);
        button->setObjectName(QStringLiteral("statusAction"));
        m_action = button->button();
        // A status with a date shares the row equally between button and date, as "Check in" does
        // with the check-in date. "Rate" and "Rebook" have none, and their button takes the full
        // width.
        if (view.date != BookingStatusView::Date::None) {
            auto *row = new QHBoxLayout;
            row->setSpacing(12);
            row->addWidget(button, 1);
            auto *date = new BodyMediumText(m_state->dateText(), {.fontWeight = 300});
            date->setObjectName(QStringLiteral("statusDate"));
            row->addWidget(date, 1);
            panelColumn->addLayout(row);
        } else {
            panelColumn->addWidget(button);
        }
    }
    column->addWidget(panel);
    column->addSpacing(40);

    // Hotel block.
    auto *name = new Heading5Text(hotel.name, {.fontWeight = 900});
    name->setObjectName(QStringLiteral("hotelName"));
    column->addWidget(name);
    column->addSpacing(5);
    auto *place = new QHBoxLayout;
    place->setSpacing(5);
    place->addWidget(new BKIconWidget(BKIcon::location));
    auto *address = new BodyLargeText(hotel.address.address, {.color = QColor::fromRgba(kSecondaryText), .maxLines = 1});
    // Without wrapping, a long address would demand its full width; the minimum width of 1 lets
    // the label shrink so that the column still fits the window.
    address->setWordWrap(false);
    address->setMinimumWidth(1);
    place->addWidget(address, 1);
    column->addLayout(place);
    column->addSpacing(10);
    auto *badge = new kit::BKRatingAndReviewStyle2(hotel.rating, hotel.reviews);
    column->addWidget(badge, 0, Qt::AlignLeft);
    column->addSpacing(40);

    // Booking block: fixed texts.
    column->addWidget(heading(QStringLiteral("Booking detail")));
    column->addSpacing(20);
    const QList<QPair<BKIcon, QString>> facts{
        {BKIcon::account, QStringLiteral("5 Adults, 2 Childs")},
        {BKIcon::darkMode, QStringLiteral("2 Days,  2 Nights")},
        {BKIcon::bed, QStringLiteral("2 Delux rooms")},
        {BKIcon::calendar, QStringLiteral("Checkin - 15 Jan 10:00 Am - 17 Jan  Checkout - 12 AM")},
    };
    for (int i = 0; i < facts.size(); ++i) {
        if (i > 0)
            column->addSpacing(10);
        auto *row = new QHBoxLayout;
        row->setSpacing(15);
        row->addWidget(new BKIconWidget(facts[i].first));
        auto *fact = new BodyLargeText(facts[i].second);
        row->addWidget(fact, 1);
        column->addLayout(row);
    }
    column->addSpacing(40);

    // Amenities block.
    column->addWidget(heading(QStringLiteral("Amenities")));
    column->addSpacing(20);
    // An absent list counts as zero, which gives a box of height 0 under the heading.
    const int amenities = hotel.amenities ? int(hotel.amenities->size()) : 0;
    auto *box = new QWidget;
    box->setObjectName(QStringLiteral("amenities"));
    // The height must match the rows added below, each fixed at 30 with no spacing or margins:
    // four amenities make 120.
    box->setFixedHeight(30 * amenities);
    auto *boxColumn = new QVBoxLayout(box);
    boxColumn->setContentsMargins(0, 0, 0, 0);
    boxColumn->setSpacing(0);
    if (hotel.amenities) {
        for (const Amenities &amenity : *hotel.amenities) {
            auto *row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new BKIconWidget(BKIcon::checkMark, std::nullopt, QColor::fromRgba(kAccent)));
            row->addWidget(new BodyLargeText(amenity.name), 1);
            auto *holder = new QWidget;
            holder->setFixedHeight(30);
            holder->setLayout(row);
            row->setContentsMargins(0, 0, 0, 0);
            boxColumn->addWidget(holder);
        }
    }
    column->addWidget(box);
    // Together these leave 180 free pixels at the end, so the last amenity can be scrolled clear
    // of the call button, whose top edge is placed 72 above the bottom.
    column->addSpacing(20);
    column->addSpacing(40);
    column->addSpacing(120);
    scroll->setWidget(body);
    return scroll;
}

void BookingDetail::placeCallButton()
{
    // Places the button from the lower right corner: in a 400 by 800 view its top left corner goes
    // to 328, 728, which leaves 16 pixels on both sides of a 56 pixel button. raise() keeps it
    // above the current page.
    m_call->move(width() - kCallButtonSize - kCallButtonMargin - 6, height() - kCallButtonSize - kCallButtonMargin - 6);
    m_call->raise();
}

void BookingDetail::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout moves the button, so each new size has to place it again.
    placeCallButton();
}
