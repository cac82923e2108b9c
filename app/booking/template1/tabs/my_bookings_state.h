#pragma once
// The bookings page's logic, without a window: the three status tabs (each a filter of the one loaded list) with their controller,
// the GET_MYBOOKINGS reload, the bookings-bus subscription, and the controls that move the booking flow
// ("+" and a card tap). MyBookings draws it and redraws at every changed().
//
// Lives on the UI thread; the view owns it. Only the latest reload counts: the reply of a reload that a later
// one superseded is dropped, so the list and the progress indicator always belong to the last request. Work
// that outlives the page touches nothing of it (guarded), and the subscription ends with it.

#include "core/bus.h"
#include "core/json_util.h"
#include "records/hotel_model.h"

#include <QList>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

class BKTabController;
class TabListener;

class MyBookingsState : public QObject {
    Q_OBJECT
public:
    static constexpr int kTabCount = 3;
    // bookingsTabStatus values of the three tabs.
    static constexpr int kUpcomingTab = 1;
    static constexpr int kCompletedTab = 2;
    static constexpr int kCancelledTab = 3;

    explicit MyBookingsState(QObject *parent = nullptr);
    ~MyBookingsState() override;

    // Subscribes to the bookings bus (once) and reloads.
    void initState();
    // Ends the subscription; later replies no longer touch the page.
    void dispose();

    // The tab titles, in tab order.
    static QStringList tabTitles();
    // The statuses asked for under a bookingsTabStatus: 1 -> [1, 2, 3], 2 -> [4], 3 -> [10], else [].
    static QList<int> statusesFor(int tabStatus);
    // Globals::bookingsTabStatus; before the first tab action the Upcoming tab's 1, matching the first tab.
    static int tabStatus();

    // The tabs' controller (3 tabs, at tab 0). A tap on a tab animates it; at the end of the animation the
    // tab action runs once for the new index (TabListener). A change without animation runs nothing.
    BKTabController *tabController() const { return m_tabs; }
    int lastTabIndex() const;
    // The tab action: the filter of that tab, then a reload.
    void tabAction(int index);

    // Asks for the list: the progress indicator at once, the request on the next turn.
    void reload();
    bool isLoading() const { return m_loading; }
    const QList<HotelBookingModel> &bookings() const { return m_bookings; }
    // Changes whenever the list is set anew.
    quint64 listVersion() const { return m_listVersion; }
    // Whether tab page index shows the list: only the page of the current filter does.
    bool pageShowsBookings(int index) const;

    // "+": the dashboard. A card tap: that booking's detail.
    void addBooking();
    void openBooking(int index);

    // The bus message as the page handles it ("reload", "RELOAD_BOOKINGS", "show_extensions").
    void onBookingsMessage(const QString &message);

Q_SIGNALS:
    // Redraw.
    void changed();

private:
    QCoro::Task<void> load(quint64 generation);

    Subscription m_subscription;
    bool m_disposed = false;
    bool m_loading = true;
    BKTabController *m_tabs;
    TabListener *m_tabListener;
    quint64 m_generation = 0;
    QList<HotelBookingModel> m_bookings;
    quint64 m_listVersion = 0;
};
