#pragma once
// The booking selections the core holds for the hotel-booking screens. Placeholder shapes until those
// screens land: the empty records the selections start from.

#include <QList>
#include <QMap>
#include <QString>

class HotelRoomModel {
public:
    QString id, name, coverImage;
    double price = 0;
    int capacity = 0;
    static HotelRoomModel empty() { return {}; }
};

class HotelModel {
public:
    QString id, name, coverImage, rating, reviews, pricePerNight, checkInTime, checkOutTime, description;
    QList<HotelRoomModel> rooms;
    bool isFavourite = false;
    static HotelModel empty() { return {}; }
};

class MyCartItemModel {
public:
    HotelModel hotel;
    HotelRoomModel room;
};

class MyCartModel {
public:
    QMap<QString, MyCartItemModel> items;
};
