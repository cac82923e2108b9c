#pragma once
// The hotel list page: a search bar with a back arrow, a bar of Sort, Filter and the Map/List switch, and
// the sample hotels as cards or on a map. A card (or its heart) selects its hotel for booking, asks the home
// hub for the booking area and shows the hotel's detail as a page over this one, whose back arrow returns
// here.

#include "booking/template1/tabs/hotel_listing_state.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class HotelCard1;
class MapScreen;
class QLabel;
class QScrollArea;
class QVBoxLayout;

class HotelListing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kBarHeight = 70;

    explicit HotelListing(QWidget *parent = nullptr);
    // Opens a new listing over the current screen (the hotel detail's "Similar").
    static void open();

    HotelListingState &state() { return m_state; }
    QList<HotelCard1 *> cards() const;
    // Null while the list is shown.
    MapScreen *mapScreen() const { return m_map; }
    QScrollArea *list() const { return m_list; }
    QWidget *sortControl() const { return m_sort; }
    QWidget *filterControl() const { return m_filter; }
    QWidget *mapControl() const { return m_mapSwitch; }
    QLabel *mapControlLabel() const { return m_mapLabel; }

    void flipMap();

private:
    void choose(int index, bool favourite);
    void redraw();
    QScrollArea *makeList();

    HotelListingState m_state;
    QVBoxLayout *m_body = nullptr;
    QScrollArea *m_list = nullptr;
    MapScreen *m_map = nullptr;
    QWidget *m_sort = nullptr;
    QWidget *m_filter = nullptr;
    QWidget *m_mapSwitch = nullptr;
    QLabel *m_mapLabel = nullptr;
};
