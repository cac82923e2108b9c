#include "booking/template1/main/select_room_state.h"

#include "booking/template1/main/road_flow_standin.h"
#include "globals/console.h"
#include "globals/globals.h"

SelectRoomState::SelectRoomState() : m_rooms(Globals::selected_booking_hotel.rooms) {}

bool SelectRoomState::showsGuestInformation()
{
    return road_standin::isCurrent(road_standin::kEnterGuestInformation);
}

void SelectRoomState::select(int index, int count)
{
    if (index < 0 || index >= m_rooms.size())
        return;
    const HotelRoomModel &room = m_rooms.at(index);
    Globals::selected_booking_hotel_room = room;
    consoleLog(QStringLiteral("roomCountCallback: (value=%1)").arg(count));
    Globals::my_cart.updateItem(room, count);
    road_standin::forward(road_standin::kEnterGuestInformation);
}
