/*
 * Builds the whole card once, in the constructor, as a tree of child widgets, and turns a
 * left-button release inside the card into clicked(). The picture and facts form the top row, and
 * the dates with the nights between them form the bottom row. Both go into one content widget,
 * which is wrapped in a filled box and then in a border. The labels are filled from the booking
 * passed in and are not updated afterwards, so a changed booking needs a new card.
 */
#include "booking/components/hotel_booking_card.h"

#include "kit/components/images/bk_image1.h"
#include "kit/components/lines/dotted_line.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// The values are 0xAARRGGBB, here fully opaque. They are passed through QColor::fromRgba, which
// keeps the alpha byte, where the plain QRgb constructor would ignore it.
constexpr QRgb kFill = 0xFFF1F1F1;
constexpr QRgb kAccent = 0xFF208E7D;
constexpr QRgb kSecondaryText = 0xFF36454F;

// One of the outer shares of the bottom row: a heading above a small centred date.
QWidget *dateColumn(const QString &heading, const QString &date, const char *name)
{
    // The box starts without a parent. It gets one when the caller adds it to a layout that
    // belongs to a widget, and that parent then deletes it.
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new Heading6Text(heading, {.fontWeight = 700, .textAlign = Qt::AlignHCenter}));
    auto *text = new BodySmallText(date, {.fontWeight = 300, .textAlign = Qt::AlignHCenter});
    text->setObjectName(QLatin1String(name));
    column->addWidget(text);
    return box;
}

} // namespace

HotelBookingCardType1::HotelBookingCardType1(const HotelBookingModel &booking, QWidget *parent)
    : QFrame(parent), m_booking(booking)
{
    setObjectName(QStringLiteral("hotelBookingCard"));
    setCursor(Qt::PointingHandCursor);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);

    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    auto *image = new BKImage1(booking.image, {.height = 80, .width = 120, .fit = kit::BoxFit::cover});
    // Aligning to the top keeps the picture at its own height when the facts beside it grow
    // taller.
    top->addWidget(kit::round(image, 10), 0, Qt::AlignTop);
    auto *facts = new QVBoxLayout;
    facts->setSpacing(8);
    auto *name = new BodyExtraLargeText(booking.name, {.fontWeight = 700});
    name->setObjectName(QStringLiteral("bookingName"));
    facts->addWidget(name);
    auto *place = new QHBoxLayout;
    place->setSpacing(5);
    place->addWidget(new BKIconWidget(BKIcon::location));
    auto *country = new BodyMediumText(booking.address.country, {.color = QColor::fromRgba(kSecondaryText)});
    country->setObjectName(QStringLiteral("bookingCountry"));
    place->addWidget(country, 1);
    place->addWidget(new kit::BKRatingAndReviewStyle1(booking.rating));
    facts->addLayout(place);
    // The stretch takes the spare height, so the name and the country row stay at the top beside
    // the picture.
    facts->addStretch(1);
    top->addLayout(facts, 1);
    column->addLayout(top);
    column->addSpacing(20);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(0);
    // The stretch factors 1, 2 and 1 share the width: of 400 free pixels the dates get 100 each
    // and the middle 200, as long as the minimum widths allow it.
    bottom->addWidget(dateColumn(kit::tr(QStringLiteral("Check in")), booking.checkInDateStr, "checkInDate"), 1);
    auto *stay = new QWidget;
    auto *stayColumn = new QVBoxLayout(stay);
    stayColumn->setContentsMargins(8, 0, 8, 0);
    stayColumn->setSpacing(0);
    auto *nights = new BodyMediumText(QString::number(booking.numberOfDayStay), {.fontWeight = 300, .textAlign = Qt::AlignHCenter});
    nights->setObjectName(QStringLiteral("bookingStay"));
    stayColumn->addWidget(nights);
    stayColumn->addSpacing(4);
    stayColumn->addWidget(new BKDottedLine(1));
    stayColumn->addSpacing(4);
    stayColumn->addWidget(new BodySmallText(QStringLiteral("Hotel"), {.fontWeight = 300, .textAlign = Qt::AlignHCenter}));
    bottom->addWidget(stay, 2);
    bottom->addWidget(dateColumn(kit::tr(QStringLiteral("Check out")), booking.checkOutDateStr, "checkOutDate"), 1);
    column->addLayout(bottom);

    auto *framed = kit::border(new kit::ColoredBox(content, QColor::fromRgba(kFill)), 15, 1, QColor::fromRgba(kAccent));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(framed);
}

void HotelBookingCardType1::mouseReleaseEvent(QMouseEvent *event)
{
    QFrame::mouseReleaseEvent(event);
    // A release can arrive after the pointer was dragged off the card, so the position is tested
    // against the card's own rectangle, and leaving before letting go cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}
