/*
 * Builds the guest step's widgets from one snapshot of its state: three rounded panels in a
 * scrolling column, with a bar for the price and the buttons below. The helpers at the top make
 * the panels, photos and stay columns. Each draw takes new values from
 * EnterGuestInformationState::view(), so the widgets hold no data that must be kept in step with
 * Globals. The two buttons change the booking flow first and then ask for a redraw.
 */
#include "booking/template1/main/enter_guest_information.h"

#include "booking/template1/main/enter_guest_information_state.h"
#include "kit/helper/translation.h"
#include "booking/template1/main/road_parts.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/network_image.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace road_parts;

namespace {

// The style is tied to the object name, so the grey background and the round corners do not spread
// to the labels and fields inside. The styled-background attribute is needed because a plain
// QWidget does not paint a style sheet background by itself.
QWidget *roundedPanel(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("roundedPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("#roundedPanel { background: #F1F1F1; border-radius: 20px; }"));
    return panel;
}

// A width or height of 0 leaves that side to the layout. The hotel photo passes 110 by 0, so it is
// 110 wide and as high as its row, while the room photo is fixed at 100 by 80.
NetworkImage *photo(const QString &url, QSize size, QWidget *parent)
{
    auto *image = new NetworkImage(QUrl(url), parent);
    image->setFit(NetworkImage::Fit::Cover);
    image->setCornerRadius(20);
    image->setPlaceholderColor(QColor::fromRgb(0xFFD9D9D9));
    if (size.width() > 0)
        image->setFixedWidth(size.width());
    if (size.height() > 0)
        image->setFixedHeight(size.height());
    return image;
}

// A value over its label.
QWidget *stayColumn(const QString &value, const QString &label, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    auto *v = text(value, 16, 900, QColor::fromRgb(kText), box);
    v->setObjectName(name);
    col->addWidget(v);
    col->addWidget(text(label, 14, 300, QColor::fromRgb(kText), box));
    return box;
}

} // namespace

// The first draw is asked for here and not left to the base constructor: while a base constructor
// runs, virtual calls do not reach this class's buildContent().
EnterGuestInformation::EnterGuestInformation(QWidget *parent)
    : RoadScreen(booking::flow::Screen::EnterGuestInformation, parent) { redraw(); }

QWidget *EnterGuestInformation::buildContent()
{
    // Taken once per draw, so the panels and the bar show the same selections and the same total.
    const GuestInformationView v = EnterGuestInformationState::view();

    const ScrollPage page = scrollPage(QStringLiteral("guestCanvas"), QMargins(16, 20, 16, 200), 20);
    QScrollArea *scroll = page.scroll;
    QWidget *canvas = page.canvas;
    QVBoxLayout *col = page.column;

    // Hotel panel.
    QWidget *hotel = roundedPanel(canvas);
    // The panel's height is fixed, and the upper part has the stretch. Spacings and line take 16 +
    // 1 + 16 + 20 = 53, which leaves 207 for the photo row and the stay row together; the photo
    // row gets what the stay row does not need.
    hotel->setFixedHeight(260);
    auto *hotelCol = new QVBoxLayout(hotel);
    hotelCol->setContentsMargins(0, 0, 0, 0);
    hotelCol->setSpacing(0);
    auto *upper = new QHBoxLayout;
    upper->setContentsMargins(16, 16, 16, 0);
    upper->setSpacing(8);
    upper->addWidget(photo(v.hotelImage, QSize(110, 0), hotel));
    auto *facts = new QVBoxLayout;
    facts->setSpacing(5);
    auto *name = text(v.hotelName, 20, 900, QColor::fromRgb(kText), hotel);
    name->setObjectName(QStringLiteral("hotelName"));
    facts->addWidget(name);
    auto *badge = new QHBoxLayout;
    badge->setSpacing(4);
    badge->addWidget(icon(BKIcon::star, 20, QColor::fromRgb(kAccent), hotel));
    badge->addWidget(text(v.rating, 14, 700, QColor::fromRgb(kText), hotel));
    auto *reviews = text(QStringLiteral("(%1)").arg(v.reviewsLabel), 14, 300, QColor::fromRgb(kSecondary), hotel);
    reviews->setObjectName(QStringLiteral("reviewsLabel"));
    badge->addWidget(reviews);
    badge->addStretch(1);
    facts->addLayout(badge);
    auto *addressRow = new QHBoxLayout;
    addressRow->setSpacing(5);
    addressRow->addWidget(icon(BKIcon::addressPin, 20, QColor::fromRgb(kSecondary), hotel), 0, Qt::AlignTop);
    auto *address = text(v.address, 16, 400, QColor::fromRgb(kSecondary), hotel);
    address->setWordWrap(true);
    // Room for two lines and 2 pixels more: with a line spacing of 19 the limit is 40. A longer
    // address wraps on but is cut off below that, so it cannot push the total out of the
    // fixed-height panel.
    address->setMaximumHeight(address->fontMetrics().lineSpacing() * 2 + 2);
    addressRow->addWidget(address, 1, Qt::AlignTop);
    facts->addLayout(addressRow, 1);
    auto *total = text(v.total, 16, 900, QColor::fromRgb(kAccent), hotel);
    total->setObjectName(QStringLiteral("hotelTotal"));
    facts->addWidget(total);
    upper->addLayout(facts, 1);
    hotelCol->addLayout(upper, 1);
    hotelCol->addSpacing(16);
    auto *line = new QWidget(hotel);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #BDBDBD;"));
    hotelCol->addWidget(line);
    hotelCol->addSpacing(16);
    auto *stay = new QHBoxLayout;
    stay->setContentsMargins(16, 0, 16, 0);
    // The stretches around the arrow and before the nights share the free width equally, so the
    // outer columns stay at the panel's margins.
    stay->addWidget(stayColumn(v.checkInDate, v.checkInTime, QStringLiteral("checkInDate"), hotel));
    stay->addStretch(1);
    stay->addWidget(icon(BKIcon::nextArrow1, 20, QColor::fromRgb(kSecondary), hotel));
    stay->addStretch(1);
    stay->addWidget(stayColumn(v.checkOutDate, v.checkOutTime, QStringLiteral("checkOutDate"), hotel));
    stay->addStretch(1);
    stay->addWidget(stayColumn(v.nights, v.nightsLabel, QStringLiteral("nights"), hotel));
    hotelCol->addLayout(stay);
    hotelCol->addSpacing(20);
    col->addWidget(hotel);

    // Room panel: the room chosen last.
    QWidget *room = roundedPanel(canvas);
    auto *roomRow = new QHBoxLayout(room);
    roomRow->setContentsMargins(16, 16, 16, 16);
    roomRow->setSpacing(10);
    roomRow->addWidget(photo(v.roomImage, QSize(100, 80), room));
    auto *roomCol = new QVBoxLayout;
    auto *roomName = text(v.roomName, 16, 900, QColor::fromRgb(kText), room);
    roomName->setObjectName(QStringLiteral("roomName"));
    roomCol->addWidget(roomName);
    // The guests and the beds are fixed texts, not taken from the chosen room and not looked up
    // for translation.
    roomCol->addWidget(text(QStringLiteral("2 Guests"), 16, 300, QColor::fromRgb(kText), room));
    roomCol->addSpacing(5);
    roomCol->addWidget(text(QStringLiteral("2 Single beds"), 14, 700, QColor::fromRgb(kAccent), room));
    roomCol->addStretch(1);
    roomRow->addLayout(roomCol, 1);
    col->addWidget(room);

    // Guest panel: new, empty fields on every draw; nothing reads them.
    QWidget *guest = roundedPanel(canvas);
    auto *guestCol = new QVBoxLayout(guest);
    guestCol->setContentsMargins(16, 16, 16, 16);
    guestCol->setSpacing(20);
    guestCol->addWidget(text(kit::tr(QStringLiteral("Guest details")), 20, 900, QColor::fromRgb(kText), guest));
    guestCol->addSpacing(20);
    guestCol->addWidget(textField(QString(), kit::tr(QStringLiteral("Name")), guest));
    guestCol->addWidget(textField(QString(), kit::tr(QStringLiteral("Age")), guest));
    guestCol->addWidget(mobileField(kit::tr(QStringLiteral("Mobile")), guest));
    col->addWidget(guest);
    col->addStretch(1);

    // Bottom bar.
    auto *bar = new QWidget;
    bar->setObjectName(QStringLiteral("bottomBar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setStyleSheet(QStringLiteral("#bottomBar { background: #F1F1F1; }"));
    auto *barCol = new QVBoxLayout(bar);
    barCol->setContentsMargins(16, 20, 16, 20);
    barCol->setSpacing(10);
    auto *prices = new QHBoxLayout;
    // Struck through for looks: it is the same v.usdTotal as the large price beside it, not an
    // earlier price.
    auto *struck = new BodyLargeText(v.usdTotal, {.color = QColor::fromRgb(kSecondary),
                                                  .decoration = kit::TextDecoration::lineThrough}, bar);
    struck->setObjectName(QStringLiteral("usdStruck"));
    prices->addWidget(struck);
    prices->addStretch(1);
    auto *big = text(v.usdTotal, 24, 900, QColor::fromRgb(kText), bar);
    big->setObjectName(QStringLiteral("usdTotal"));
    prices->addWidget(big);
    barCol->addLayout(prices);
    // Both handlers run the flow trigger before redraw(). In the other order the redraw would
    // still see the old flow value and the press would show nothing new.
    QHBoxLayout *buttons = backAndForward(
        [this] {
            EnterGuestInformationState::back();
            redraw();
        },
        kit::tr(QStringLiteral("Check out")), QStringLiteral("checkOut"),
        [this] {
            EnterGuestInformationState::checkOut();
            redraw();
        });
    barCol->addLayout(buttons);
    return new BottomBarFrame(scroll, bar);
}
