#pragma once
// The hotel list page's logic, without a window: the sample hotels themselves (not a copy, so a favourite
// mark lasts for the process), the Map/List switch, the sort sheet's options (choosing one keeps the order)
// and the card taps, which select the hotel for booking and ask the home hub for the booking area. UI
// thread only.

#include "records/hotel_model.h"

#include <QList>
#include <QStringList>

class HotelListingState {
public:
    static const QStringList &sortOptions();

    HotelListingState();

    bool showMap = false;
    QList<HotelModel> &hotels;

    void flipMap() { showMap = !showMap; }
    // The sort sheet's choice: the list keeps its order.
    void sort(const QString &) {}

    // A tap on the card of hotels[index]; with favourite (the heart) the hotel is first marked favourite.
    // The hotel becomes the booking's hotel, the flow moves on to its detail and the home bus carries
    // "action=RELOAD_HOTEL_DETAIL". Nothing of the list changes otherwise. An index out of range does nothing
    // and gives false.
    bool chooseHotel(int index, bool favourite);
};
