#pragma once
// The built-in sample content of the booking screens: the ten hotels of the listing and the map, and the
// thirteen destinations of the location selector. Each list is converted from its class's dummyData() rows
// by the real fromJson on its first read and then kept for the process: every read hands out the same list
// (a favourite mark on a sample hotel lasts). UI thread only.

#include "records/hotel_model.h"

#include <QList>

QList<HotelModel> &hotelsDummyData();
const QList<HotelBookingAppLocationModel> &hotelBookingLocationDummyData();

namespace booking {
// A sample row in the shape of a central-service hotel: the rows carry their address as one text and no
// rooms, so the address text becomes the record's address (its last part the country) and the hotel gets
// two sample rooms priced from the row.
Json sampleHotelAsReply(const Json &row);
} // namespace booking
