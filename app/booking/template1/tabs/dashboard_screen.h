#pragma once
// The dashboard: the search panel over the header photo (destination, stay dates, rooms and guests, "Search
// Hotels"), "Hotels near you" with one card per loaded hotel and a closing block. It draws in a flow slot:
// once a hotel with an id is chosen, the hotel detail (then the room selection) takes its place.

#include "booking/template1/tabs/dashboard_state.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class HotelCard1;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace booking {
class FlowSlot;
}

class DashboardScreen : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeaderHeight = 270;
    static constexpr int kBelowHeader = 100;
    static constexpr int kRowHeight = 60;

    explicit DashboardScreen(QWidget *parent = nullptr);

    DashboardState *state() const { return m_state; }
    booking::FlowSlot *slot() const { return m_slot; }
    QList<HotelCard1 *> cards() const;
    QWidget *destinationRow() const { return m_destinationRow; }
    QWidget *datesRow() const { return m_datesRow; }
    QWidget *guestsRow() const { return m_guestsRow; }
    QLabel *datesLabel() const { return m_datesLabel; }
    QLabel *guestsLabel() const { return m_guestsLabel; }
    // The loading indicator is shown (rather than the dashboard's column).
    bool showsLoading() const;

    // What the rows and buttons open.
    QCoro::Task<void> openCalendar();
    QCoro::Task<void> openGuests();
    void openLocations();
    void openListing();

private:
    void redraw();
    QWidget *makeSearchPanel();
    QWidget *makeClosingBlock();
    void fillHotels();

    DashboardState *m_state;
    booking::FlowSlot *m_slot = nullptr;
    QStackedWidget *m_own = nullptr;
    QWidget *m_loading = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_hotelList = nullptr;
    QWidget *m_destinationRow = nullptr;
    QWidget *m_datesRow = nullptr;
    QWidget *m_guestsRow = nullptr;
    QLabel *m_datesLabel = nullptr;
    QLabel *m_guestsLabel = nullptr;
};
