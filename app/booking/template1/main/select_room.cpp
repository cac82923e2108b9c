/*
 * Lists the rooms as cards on a scrolling white page; a card passes its index and count to the
 * state object, and the redraw that follows shows whatever the flow has moved on to.
 */
#include "booking/template1/main/select_room.h"

#include "booking/components/hotel_room_card1.h"
#include "booking/template1/main/road_parts.h"

#include <QScrollArea>
#include <QVBoxLayout>

using road_parts::ScrollPage;
using road_parts::scrollPage;

// Drawn from this constructor because virtual calls made in the base constructor would not reach
// this class; m_state is already filled here.
SelectRoom::SelectRoom(QWidget *parent) : RoadScreen(booking::flow::Screen::SelectRoom, parent) { redraw(); }

QWidget *SelectRoom::buildContent()
{
    const ScrollPage page = scrollPage(QStringLiteral("roomsCanvas"), QMargins(16, 16, 16, 200), SelectRoomState::kCardSpacing);
    QScrollArea *scroll = page.scroll;
    QWidget *canvas = page.canvas;
    QVBoxLayout *col = page.column;
    const QList<HotelRoomModel> &rooms = m_state.rooms();
    for (int i = 0; i < rooms.size(); ++i) {
        auto *card = new HotelRoomCard1(rooms.at(i), [this, i](int count, const QString &) {
            m_state.select(i, count);
            redraw();
        }, canvas);
        card->setObjectName(QStringLiteral("roomCard_%1").arg(i));
        col->addWidget(card);
    }
    col->addStretch(1);
    return scroll;
}
