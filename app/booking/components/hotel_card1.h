#pragma once
// A hotel as a card: its cover picture, name, address and price per night on a light rounded box, with the
// rating badge and the heart above the picture. The whole box reports a tap with the hotel; the heart
// reports its own tap (and not the box's). The card keeps no state: the heart shows the hotel's
// isFavourite as it was when the card was made.

#include "records/hotel_model.h"

#include <QFrame>

#include <functional>

class HotelCard1 : public QFrame {
    Q_OBJECT
public:
    using Callback = std::function<void(const HotelModel &)>;

    static constexpr int kRadius = 20;
    static constexpr int kImageHeight = 180;
    static constexpr QRgb kFill = 0xFFF1F1F1;

    HotelCard1(HotelModel hotel, Callback onTap, Callback onFavourite, QWidget *parent = nullptr);

    const HotelModel &hotel() const { return m_hotel; }
    QWidget *heart() const { return m_heart; }
    bool showsFavourite() const { return m_hotel.isFavourite; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    HotelModel m_hotel;
    Callback m_onTap;
    Callback m_onFavourite;
    QWidget *m_badge = nullptr;
    QWidget *m_heart = nullptr;
    bool m_pressed = false;
};
