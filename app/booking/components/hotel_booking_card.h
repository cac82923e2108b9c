#pragma once
// HotelBookingCardType1: the card of one booking in the bookings list — the hotel's picture, name, country
// and rating, then check-in date, the nights and check-out date. Draws what it is given; a click reports
// clicked().

#include "records/hotel_model.h"

#include <QFrame>

class HotelBookingCardType1 : public QFrame {
    Q_OBJECT
public:
    explicit HotelBookingCardType1(const HotelBookingModel &booking, QWidget *parent = nullptr);

    const HotelBookingModel &booking() const { return m_booking; }

Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    HotelBookingModel m_booking;
};
