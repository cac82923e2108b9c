#pragma once
// The logic of the room selection, without a window: it lists the rooms of the hotel selected when it was
// set up and, for the chosen room, puts it into the cart (Globals::my_cart) and moves the flow on to the
// guest information. UI thread only; nothing here sends a request or can fail.

#include "records/hotel_model.h"

#include <QList>

class SelectRoomState {
public:
    static constexpr int kCardSpacing = 20;

    // Takes the rooms of the hotel selected now; a later change of the selection does not reach it.
    SelectRoomState();

    // True when the flow has moved on: the selection's place shows the guest information instead.
    static bool showsGuestInformation();

    const QList<HotelRoomModel> &rooms() const { return m_rooms; }

    // A room card's "Next" for the room at index (with the count the card passes, always 1): the room
    // becomes the selected one, its cart row gets that count, and the flow moves on. An index out of range
    // changes nothing.
    void select(int index, int count);

private:
    QList<HotelRoomModel> m_rooms;
};
