#pragma once
// One room of the room selection: its photo, name and price, and a "Next" button that reports a count of 1
// with the room's id. Holds no state.

#include "records/hotel_model.h"

#include <QWidget>

#include <functional>

class HotelRoomCard1 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kImageHeight = 250;
    static constexpr int kRadius = 20;

    HotelRoomCard1(HotelRoomModel room, std::function<void(int count, const QString &roomId)> onSelect,
                   QWidget *parent = nullptr);
};
