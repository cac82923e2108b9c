#pragma once
// The hotel listing's map: the platform's map view with the four markers and, while shown, the card of the
// first sample hotel pinned near the bottom. Where the platform has no map view a one-line notice stands in
// its place and nothing reacts.

#include "booking/template1/tabs/map_screen_state.h"

#include <QWidget>

class HotelCard1;

class MapScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCardSide = 16;
    static constexpr int kCardBottom = 20;

    explicit MapScreen(QWidget *parent = nullptr);

    MapScreenState &state() { return m_state; }
    // The platform's map view, or the notice where there is none.
    QWidget *map() const { return m_map; }
    bool hasMapView() const { return m_hasMapView; }
    // The card's box (hidden while showCard is false).
    QWidget *cardBox() const { return m_cardBox; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void placeCard();

    MapScreenState m_state;
    QWidget *m_map = nullptr;
    bool m_hasMapView = false;
    QWidget *m_cardBox = nullptr;
};
