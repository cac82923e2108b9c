#pragma once
// The room selection of the booking flow: one room card per room of the hotel selected when it was set up;
// a card's "Next" puts the room into the cart and shows the guest information in its place.
//
// Controls by objectName: "roomCard_<index>" (each with "next").

#include "booking/template1/main/road_screen.h"
#include "booking/template1/main/select_room_state.h"

class SelectRoom : public RoadScreen {
    Q_OBJECT
public:
    explicit SelectRoom(QWidget *parent = nullptr);
    const SelectRoomState &state() const { return m_state; }

protected:
    QString successorKind() const override;
    QWidget *makeSuccessor(const QString &kind) override;
    QWidget *buildContent() override;

private:
    SelectRoomState m_state;
};
