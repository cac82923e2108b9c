#pragma once
// The logic of the hotel detail, without a window: it shows Globals::selected_booking_hotel with the cart
// total and moves the flow on to the room selection. UI thread only; nothing here sends a request or fails.

#include "records/hotel_model.h"

#include <QList>
#include <QString>
#include <QStringList>

// One of the detail's list sections: a heading and one checked row per entry (a section without entries
// still shows its heading).
struct HotelListSection {
    QString heading;
    QStringList entries;
    bool operator==(const HotelListSection &) const = default;
};

class HotelDetailState {
public:
    static constexpr int kHeaderHeight = 300;
    static constexpr int kListRowHeight = 30;

    // True when the flow has moved on: the detail's place shows the room selection instead.
    static bool showsSelectRoom();

    // Highlights, Amenities, Cancellation policy, Other policies, in this order.
    static QList<HotelListSection> listSections(const HotelModel &hotel);

    // The cart's total as the bottom bar shows it ("$240.0"): every row of the cart counts, also rows of
    // another hotel that an earlier pass left there.
    static QString totalText();

    // "Select Room": works with any cart and any hotel, rooms or none.
    static void selectRoom();

    // The similar-hotels band: nothing fills it.
    const QList<HotelModel> &similarHotels() const { return m_similar; }

private:
    QList<HotelModel> m_similar;
};
