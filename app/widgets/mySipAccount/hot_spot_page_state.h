#pragma once
// The hotspots page's logic (hub page 14), without a window: the device position (permission, first fix,
// changes), GET_MYHOTSPOTS with the session as a bearer header, the in-range pass every 5 s that reports each
// hotspot whose radius holds the device (HOTSPOT_IN_RANGE), the page menu and the address dialog's lookup.
//
// The controller outlives its page: the home-bus subscription is not cancelled with it, so a "reload" after the
// page closed still loads and runs a pass, and only the rebuild (changed()) is left out. create() hands out
// the one owner the subscription shares; the page holds it too and calls dispose() when it closes.
//
// UI thread only. Coroutines hold the controller through a weak pointer and check it after every co_await.

#include "core/bus.h"
#include "globals/globals.h"
#include "widgets/hub_pages.h"
#include "models/hotspot/hotspot_model.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace hotspots {

// Metres between two positions in degrees (haversine on a sphere of diameter 12 742 km).
double calculateDistance(double lat1, double lng1, double lat2, double lng2);
inline constexpr double kFeetPerMetre = 3.28084;
// The latitude clamped to [-90, 90], the longitude brought into [-180, 180).
LatLng normalised(LatLng position);

} // namespace hotspots

class HotSpotPageState : public QObject, public std::enable_shared_from_this<HotSpotPageState> {
    Q_OBJECT
public:
    // context: the session the requests carry, the home bus the page listens to.
    static std::shared_ptr<HotSpotPageState> create(HomePageContext context);
    ~HotSpotPageState() override;

    // The set of the last accepted reply.
    HotSpotModel hotspot;
    bool loading = true;
    bool requestRunning = false;
    bool error = true;
    HotSpotPageSettings settings = HotSpotPageSettings::empty();

    // Whether a position was ever taken in this process (Globals::myLatLng starts at (0, 0), which is a real
    // place too: only a fix makes the position known).
    static bool positionKnown();
    // Stores a position reported by the device (normalised) in Globals::myLatLng; it is known from then on.
    static void takePosition(double latitude, double longitude);
    // For tests: forget the position and the grant.
    static void resetProcessState();

    // Subscribes to the home bus and starts: the location grant, the first load and the 5 s timer.
    void initState();
    // The page closed: the timer and the position updates stop; the home-bus subscription stays.
    void dispose();
    bool isShown() const { return m_shown; }

    // Single flight: while one runs, a call does nothing.
    void loadHotSpots();
    // One in-range pass over the current set; a pass while one runs is skipped.
    QCoro::Task<void> futureShowMarkers();
    // True when the report completed (any HTTP answer), false on an error.
    QCoro::Task<bool> futureReportInRange(QString campaignId, double feet);

    // The page menu: its entries (label, value) and the choice of one.
    struct MenuItem {
        QString label;
        QString value;
        bool operator==(const MenuItem &) const = default;
    };
    static QList<MenuItem> menuItems();
    // "reload" loads; "set_address" asks the page for the address dialog (addressDialogWanted).
    void onMenuChoice(const QString &value);
    // The dialog's OK: no address lookup exists on this desktop, so this only logs why nothing moves.
    void handleMoveToAddress(const QString &address);

    // Timing, shortened by tests.
    std::chrono::milliseconds tickInterval{5000};
    std::chrono::milliseconds requestTimeLimit{30000};

    int passesRun() const { return m_passesRun; }

Q_SIGNALS:
    // Redraw (only while the page is shown).
    void changed();
    void addressDialogWanted();

private:
    explicit HotSpotPageState(HomePageContext context);
    Json sessionJson() const;
    QCoro::Task<void> loadInitPage();
    QCoro::Task<void> initGrantMyLocation();
    QCoro::Task<void> handleLocationGranted();
    QCoro::Task<void> runLoad();
    void onHomeBus(const QString &message);
    void rebuild();
    void applyInRangeReply(const QByteArray &body);

    HomePageContext m_context;
    Subscription m_homeBus;
    QTimer m_timer;
    bool m_shown = false;
    bool m_passRunning = false;
    bool m_observing = false;
    int m_passesRun = 0;
};
