#include "booking/template1/main/select_room.h"

#include "booking/components/hotel_room_card1.h"
#include "booking/template1/main/enter_guest_information.h"

#include <QScrollArea>
#include <QVBoxLayout>

SelectRoom::SelectRoom(QWidget *parent) : RoadScreen(parent) { redraw(); }

QString SelectRoom::successorKind() const
{
    return SelectRoomState::showsGuestInformation() ? QStringLiteral("EnterGuestInformation") : QString();
}

QWidget *SelectRoom::makeSuccessor(const QString &) { return new EnterGuestInformation; }

QWidget *SelectRoom::buildContent()
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    canvas->setObjectName(QStringLiteral("roomsCanvas"));
    canvas->setAttribute(Qt::WA_StyledBackground);
    canvas->setStyleSheet(QStringLiteral("#roomsCanvas { background: white; }"));
    auto *col = new QVBoxLayout(canvas);
    col->setContentsMargins(16, 16, 16, 200);
    col->setSpacing(SelectRoomState::kCardSpacing);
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
    scroll->setWidget(canvas);
    return scroll;
}
