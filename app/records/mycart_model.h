#pragma once
// The booking cart: one row per room id, in the order the rooms were first added. A row keeps the room record
// it was created with (its price included) however often its quantity changes; a room removed and added
// again goes to the end. The payment screen turns the rows, in order, into the booking request.
//
// A plain value, used on the UI thread only (Globals::my_cart is the one the screens share).

#include "core/ordered_map.h"
#include "records/hotel_model.h"

#include <QString>

class MyCartItemModel {
public:
    int quantity = 1; // 1 or more while the row is in the cart
    HotelRoomModel room;
};

class MyCartModel {
public:
    OrderedMap<QString, MyCartItemModel> items;

    // quantity below 1 removes the room's row (nothing when there is none); otherwise sets the row's quantity,
    // appending a row with this room record when the room has none.
    void updateItem(const HotelRoomModel &room, int quantity);

    // Sum over the rows, in order, of quantity x the room's price per night: the sale price is not used and
    // the number of nights does not count.
    double total() const;
};
