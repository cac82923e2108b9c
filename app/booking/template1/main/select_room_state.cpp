/*
 * Turns a chosen room into changes of shared state: the selected room, its cart row and the flow
 * step. Indexes refer to the room list copied at construction.
 */
#include "booking/template1/main/select_room_state.h"

#include "booking/flow/booking_flow_state.h"
#include "core/console.h"
#include "globals/globals.h"

SelectRoomState::SelectRoomState() : m_rooms(Globals::selected_booking_hotel.rooms) {}

bool SelectRoomState::showsGuestInformation()
{
    return booking::flow::choose(booking::flow::Screen::SelectRoom, booking::flow::current())
           == booking::flow::Screen::EnterGuestInformation;
}

void SelectRoomState::select(int index, int count)
{
    if (index < 0 || index >= m_rooms.size())
        return;
    const HotelRoomModel &room = m_rooms.at(index);
    // Selection and cart are written before the flow runs, so whatever the trigger starts finds
    // both up to date.
    Globals::selected_booking_hotel_room = room;
    consoleLog(QStringLiteral("roomCountCallback: (value=%1)").arg(count));
    Globals::my_cart.updateItem(room, count);
    booking::flow::run(booking::flow::Trigger::RoomNext);
}
