#pragma once
// MyBookings: the bookings page, hub page 15, and the outermost host of the booking flow. It draws, in its
// own place, the dashboard, a booking's detail or the room selection when the flow value names them, and
// otherwise its own page: the "Bookings" title, the status tabs with the list of the current filter, and the
// "+" and refresh buttons. The logic is MyBookingsState; this widget draws each of its changes (and each
// build of the hub that keeps it, which may have reset the flow) and forwards taps.

#include "booking/flow/flow_slot.h"
#include "booking/template1/tabs/my_bookings_state.h"
#include "widgets/hub_pages.h"

#include <QList>
#include <QWidget>

#include <functional>

class BKTabBar;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

// The empty screen of the bookings page and of the booking detail: "Oops! Nothing Here" with "Ok" and
// "Go back"; a null callback leaves its button doing nothing.
QWidget *bookingsEmptyScreen(std::function<void()> onOk, std::function<void()> onGoBack);

// A round floating action button of the booking screens: a Material icon (its code point in the icon font)
// on the accent colour; name is its object name (the hero tag).
QPushButton *bookingFab(char16_t icon, const QString &name);
inline constexpr char16_t kIconAdd = 0xe145;
inline constexpr char16_t kIconRefresh = 0xe5d5;
inline constexpr char16_t kIconPhone = 0xe0cd;

class MyBookings : public QWidget, public RedrawnWithHub {
    Q_OBJECT
public:
    explicit MyBookings(QWidget *parent = nullptr);
    ~MyBookings() override;

    MyBookingsState *state() const { return m_state; }
    booking::FlowSlot *flowSlot() const { return m_slot; }
    // What the page shows now: itself, its empty screen, or a screen of the flow.
    booking::flow::Screen shown() const { return m_shown; }
    QPushButton *addButton() const { return m_add; }
    QPushButton *refreshButton() const { return m_refresh; }
    BKTabBar *tabBar() const { return m_tabBar; }
    // The cards on tab page index (none but on the page of the current filter).
    QList<QWidget *> cards(int index) const;

    void hubRedrawn() override { redraw(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void redraw();
    void drawPage();
    void drawTabs();
    void placeButtons();

    MyBookingsState *m_state;
    booking::FlowSlot *m_slot;
    booking::flow::Screen m_shown = booking::flow::Screen::Bookings;
    QStackedWidget *m_own;
    QWidget *m_page;
    QWidget *m_empty;
    QStackedWidget *m_body;
    QWidget *m_loadingView;
    QStackedWidget *m_tabPages;
    QList<QVBoxLayout *> m_tabLists;
    BKTabBar *m_tabBar;
    QWidget *m_buttons;
    QPushButton *m_add;
    QPushButton *m_refresh;
    quint64 m_drawnVersion = ~quint64(0); // the list the cards were made from
    int m_drawnFilter = -1;
};
