/*
 * Shows the platform's map, or a notice where none can be made, with a hotel card floating over
 * it. A tap flips showCard in the state, which calls back into redraw to show or hide the card.
 * There is no layout: resizeEvent and placeCard set the geometry by hand, so m_map is never left
 * null.
 */
#include "map_screen.h"

#include "booking/components/hotel_card1.h"
#include "kit/components/texts/custom_texts.h"
#include "booking/dummy_data/hotel_dummy_data.h"
#include "globals/services.h"

#include <platform/map_view.h>

#include <QPointer>
#include <QVBoxLayout>

MapScreen::MapScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MapScreen"));
    if (auto *maps = services::get<platform::MapViews>()) {
        // A callback that fires after the screen is gone finds self null and does nothing.
        QPointer<MapScreen> self(this);
        m_map = maps->create(m_state.mapOptions([self] {
            if (self)
                self->redraw();
        }),
                             this);
        m_hasMapView = m_map != nullptr;
    }
    if (!m_map) {
        auto *notice = new BodyMediumText(QString::fromLatin1(MapScreenState::kNotSupported), {.textAlign = Qt::AlignHCenter});
        notice->setAlignment(Qt::AlignCenter);
        notice->setObjectName(QStringLiteral("mapNotSupported"));
        m_map = notice;
        m_map->setParent(this);
    }

    m_cardBox = new QFrame(this);
    m_cardBox->setObjectName(QStringLiteral("mapCardBox"));
    m_cardBox->setStyleSheet(QStringLiteral("#mapCardBox { background: white; border-radius: 20px; }"));
    auto *inside = new QVBoxLayout(m_cardBox);
    inside->setContentsMargins(0, 0, 0, 0);
    const QList<HotelModel> &hotels = hotelsDummyData();
    if (!hotels.isEmpty())
        inside->addWidget(new HotelCard1(hotels.first(), [](const HotelModel &) {}, [](const HotelModel &) {}, m_cardBox));
    redraw();
}

void MapScreen::redraw()
{
    m_cardBox->setVisible(m_state.showCard);
    if (m_state.showCard) {
        placeCard();
        m_cardBox->raise();
    }
}

void MapScreen::placeCard()
{
    // In a 400 by 600 screen with a card 200 high, the width is 400 - 32 = 368 and the top is 600
    // - 20 - 200 = 380. The height for that width is preferred, with the size hint as fallback.
    const int width = std::max(0, this->width() - 2 * kCardSide);
    const int height = m_cardBox->heightForWidth(width) > 0 ? m_cardBox->heightForWidth(width) : m_cardBox->sizeHint().height();
    m_cardBox->setGeometry(kCardSide, this->height() - kCardBottom - height, width, height);
}

void MapScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_map->setGeometry(rect());
    if (m_state.showCard)
        placeCard();
}
