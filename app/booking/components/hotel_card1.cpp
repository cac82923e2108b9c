/*
 * Shows a hotel as a column of picture and texts held by a layout, with the rating badge and the
 * heart as extra children outside that layout, which resizeEvent places over the picture. Left
 * press and release drive m_pressed, which paintEvent reads to pick the background shade. A
 * release inside the card calls m_onTap, and the heart's own gesture calls m_onFavourite. Both
 * callbacks are optional and receive a copy of the hotel.
 */
#include "hotel_card1.h"

#include "kit/components/images/bk_image1.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kOverlayInset = 20;
constexpr int kHeartSize = 25;
} // namespace

// The arguments are taken by value and moved into the members, so the body must read m_hotel: the
// parameter hotel has already been moved from.
HotelCard1::HotelCard1(HotelModel hotel, Callback onTap, Callback onFavourite, QWidget *parent)
    : QFrame(parent), m_hotel(std::move(hotel)), m_onTap(std::move(onTap)), m_onFavourite(std::move(onFavourite))
{
    setObjectName(QStringLiteral("hotelCard1"));
    setCursor(Qt::PointingHandCursor);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *cover = new BKImage1(m_hotel.coverImage, {.height = kImageHeight, .fit = kit::BoxFit::cover});
    column->addWidget(kit::round(cover, kRadius));

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 16 + 8);
    body->setSpacing(0);
    body->addWidget(new BodyExtraLargeText(m_hotel.name, {.fontWeight = 700}));
    body->addSpacing(5);
    auto *where = new QHBoxLayout;
    where->setSpacing(5);
    where->addWidget(new BKIconWidget(BKIcon::location, 15), 0, Qt::AlignTop);
    where->addWidget(new BodyLargeText(m_hotel.address.address, {.color = kit::colors::argb(kit::colors::icon)}), 1);
    body->addLayout(where);
    body->addSpacing(10);
    // The hotel's price is text as the service sent it.
    auto *price = new BodyExtraLargeText(QStringLiteral("$") + m_hotel.pricePerNight,
                                         {.fontWeight = 900, .color = kit::colors::argb(kit::colors::accent)});
    price->setObjectName(QStringLiteral("hotelPrice"));
    body->addWidget(price);
    column->addLayout(body);

    // Above the picture: the badge on a white box at the left, the heart at the right.
    m_badge = new QFrame(this);
    m_badge->setObjectName(QStringLiteral("ratingBox"));
    // The selector names the object, so the white background and the rounded corners apply to the
    // box and are not inherited by the rating widget inside it.
    m_badge->setStyleSheet(QStringLiteral("#ratingBox { background: white; border-radius: 10px; }"));
    auto *badgeRow = new QHBoxLayout(m_badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->addWidget(new kit::BKRatingAndReviewStyle2(m_hotel.rating, m_hotel.reviews, m_badge));
    // No layout of the card manages the badge, so it has to take its size from its contents here.
    m_badge->adjustSize();

    const bool favourite = m_hotel.isFavourite;
    auto *heartIcon = favourite ? new BKIconWidget(BKIcon::favFilled, kHeartSize, kit::colors::argb(kit::colors::red))
                                : new BKIconWidget(BKIcon::fav, kHeartSize);
    m_heart = kit::tapGesture(heartIcon, [this] {
        // A copy: the callback may delete this card.
        if (auto onFavourite = m_onFavourite)
            onFavourite(HotelModel(m_hotel));
    });
    // The heart becomes a direct child of the card, which puts it in the same coordinates as the
    // badge and lets the card delete it.
    m_heart->setParent(this);
    m_heart->setObjectName(QStringLiteral("hotelHeart"));
    m_heart->adjustSize();
}

void HotelCard1::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The fill follows the same radius as the picture's corners. When pressed, darker(106) divides
    // the brightness by 1.06, taking the grey 241 to about 227.
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    // The pressed card darkens a little, as the toolkit's ink would.
    painter.fillPath(box, m_pressed ? QColor(kFill).darker(106) : QColor(kFill));
}

void HotelCard1::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    // The press is not passed to the base class, which would ignore it. It stays accepted, so a
    // parent widget does not also handle it.
    m_pressed = true;
    update();
}

void HotelCard1::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QFrame::mouseReleaseEvent(event);
    // The pressed state is cleared and the repaint requested before the callback runs, because the
    // card may no longer exist afterwards. Nothing may touch a member after onTap returns.
    m_pressed = false;
    update();
    // A copy, as above.
    if (rect().contains(event->position().toPoint()))
        if (auto onTap = m_onTap)
            onTap(HotelModel(m_hotel));
}

void HotelCard1::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    m_badge->move(kOverlayInset, kOverlayInset);
    // The right inset is measured from the current width: a card 360 wide with a heart 25 wide
    // puts it at x = 315. This has to be redone at each resize.
    m_heart->move(width() - kOverlayInset - m_heart->width(), kOverlayInset);
    m_badge->raise();
    m_heart->raise();
}
