/*
 * Changes the cart's rows by room id and adds up their prices.
 */
#include "records/mycart_model.h"

void MyCartModel::updateItem(const HotelRoomModel &room, int quantity)
{
    if (quantity < 1) {
        items.remove(room.id);
        return;
    }
    MyCartItemModel row = items.value(room.id, MyCartItemModel{quantity, room});
    row.quantity = quantity;
    items.insert(room.id, row);
}

double MyCartModel::total() const
{
    // Two of a room at 80 and one at 50 give 210; an empty cart gives 0.
    double sum = 0.0;
    for (const auto &entry : items)
        sum += double(entry.second.quantity) * entry.second.room.pricePerNight;
    return sum;
}
