/*
 * Keeps the hotspot list and the device position, and reports each hotspot whose radius contains
 * that position. Starting subscribes to the home bus, asks for the location permission, requests
 * the list and starts a timer; each tick, like each accepted list, runs a pass that measures
 * distances and posts the reports. The position is process-wide, while the list belongs to the
 * controller and can be replaced by a load or by the reply to a report. The coroutines may outlast
 * the controller, so they hold a weak pointer and check it after suspending. Two flags keep loads
 * and passes from overlapping with their own kind.
 */
#include "widgets/mySipAccount/hot_spot_page_state.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/net.h"
#include "globals/services.h"
#include "core/settings.h"
#include "models/user/session_model.h"

#include <platform/location.h>

#include <QCoreApplication>
#include <QCoroTimer>

#include <cmath>

using namespace std::chrono_literals;

namespace hotspots {

// Haversine formula, with degrees in and metres out. It uses (1 - cos x) / 2 in place of sin²(x /
// 2), and the diameter already contains the formula's factor 2. One degree of latitude along a
// meridian gives about 111,195 metres.
double calculateDistance(double lat1, double lng1, double lat2, double lng2)
{
    constexpr double k = 0.017453292519943295; // pi / 180
    constexpr double earthDiameter = 12742000;
    const double a = 0.5 - std::cos((lat2 - lat1) * k) / 2
                     + std::cos(lat1 * k) * std::cos(lat2 * k) * (1 - std::cos((lng2 - lng1) * k)) / 2;
    return earthDiameter * std::asin(std::sqrt(a));
}

// Latitude is clamped to the poles, longitude wraps into -180 up to but not including 180. So 190
// becomes fmod(370, 360) - 180 = -170, and 180 becomes -180. For -190, fmod gives -10, which is
// raised to 350 and ends as 170.
LatLng normalised(LatLng position)
{
    position.latitude = std::clamp(position.latitude, -90.0, 90.0);
    if (position.longitude < -180 || position.longitude >= 180) {
        const double shifted = std::fmod(position.longitude + 180, 360);
        position.longitude = (shifted < 0 ? shifted + 360 : shifted) - 180;
    }
    return position;
}

} // namespace hotspots

namespace {

// Process-wide, like Globals::myLatLng: a later visit starts from what an earlier one learnt.
bool g_positionKnown = false;
bool g_locationGranted = false;

constexpr int kNameShown = 100;

// Sets the position and its flag together. The flag is what separates a real position from the
// default LatLng, which is itself a valid point on the map.
void storePosition(platform::GeoPosition p)
{
    Globals::myLatLng = hotspots::normalised(LatLng{p.latitude, p.longitude});
    g_positionKnown = true;
}

// Longitude comes first, as GeoJSON orders a point; the hotspots' own coordinates are read in the
// same order in futureShowMarkers().
Json point()
{
    return Json::array({Globals::myLatLng.longitude, Globals::myLatLng.latitude});
}

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

} // namespace

// The object must be owned by a shared_ptr from the start, because its methods call
// shared_from_this() and weak_from_this().
std::shared_ptr<HotSpotPageState> HotSpotPageState::create(HomePageContext context)
{
    return std::shared_ptr<HotSpotPageState>(new HotSpotPageState(std::move(context)));
}

// Only wires the timer; loadInitPage() starts it, once the page is known to be still shown.
HotSpotPageState::HotSpotPageState(HomePageContext context) : m_context(std::move(context))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        // A pass that has not ended yet (a slow report) keeps its place; this tick is dropped.
        if (m_passRunning)
            return;
        std::weak_ptr<HotSpotPageState> weak = weak_from_this();
        // The weak pointer is a parameter, not a capture: a parameter is copied into the
        // coroutine's frame, while a capture would die with this temporary lambda at the first
        // suspension.
        async::detached([](std::weak_ptr<HotSpotPageState> weak) -> QCoro::Task<void> {
            if (auto self = weak.lock())
                co_await self->futureShowMarkers();
            if (auto self = weak.lock())
                self->rebuild();
        }(weak), QStringLiteral("hotspots: in-range tick"));
    });
}

HotSpotPageState::~HotSpotPageState() = default;

// Gives JSON null when there is no session; the requests are still sent then.
Json HotSpotPageState::sessionJson() const
{
    const std::shared_ptr<SessionModel> session = m_context.live.sessionNow();
    return session ? session->toJson() : Json();
}

bool HotSpotPageState::positionKnown() { return g_positionKnown; }

// A position from outside the location service takes the same path, so it is normalised and counts
// as known.
void HotSpotPageState::takePosition(double latitude, double longitude) { storePosition({latitude, longitude}); }

void HotSpotPageState::resetProcessState()
{
    g_positionKnown = false;
    g_locationGranted = false;
    Globals::myLatLng = LatLng{};
}

// After dispose() this is silent, so work that ends late may update the fields without asking a
// closed page to draw.
void HotSpotPageState::rebuild()
{
    if (m_shown)
        Q_EMIT changed();
}

// May run again after dispose(): the subscription is made only if none is active, so a reload
// message is not handled twice. The flags are set before the coroutine starts, so the caller can
// draw the busy state at once.
void HotSpotPageState::initState()
{
    m_shown = true;
    if (!m_homeBus.isActive() && m_context.live.homeBus) {
        // Shares ownership on purpose: the subscription outlives the page (see the header).
        m_homeBus = m_context.live.homeBus->listen(
            [self = shared_from_this()](const QString &message) { self->onHomeBus(message); });
        // ... but not the application object: the subscription, and with it the controller, goes first.
        if (QCoreApplication *app = QCoreApplication::instance()) {
            connect(app, &QObject::destroyed, this, [this] {
                // Off this object first: dropping the subscription may destroy it.
                Subscription last = std::move(m_homeBus);
            });
        }
    }
    loading = true;
    error = false;
    async::detached(loadInitPage(), QStringLiteral("hotspots: start"));
}

// Waits one turn of the event loop so the page can show its busy pane first. Loading ends when the
// requests have been started, not when they are answered; until the list arrives the page shows
// its empty text.
QCoro::Task<void> HotSpotPageState::loadInitPage()
{
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    co_await async::nextTurn();
    auto self = weak.lock();
    if (!self)
        co_return;
    try {
        // Not awaited: a permission prompt left unanswered must not hold back the list.
        async::detached(initGrantMyLocation(), QStringLiteral("hotspots: location grant"));
        loading = false;
        loadHotSpots();
        // The page may have closed during the turn above. dispose() has then already run, and a
        // timer started now would have nobody to stop it.
        if (m_shown) {
            m_timer.start(tickInterval);
        }
    } catch (const std::exception &e) {
        error = true;
        consoleLog(QStringLiteral("2416: ") + errorText(e));
    }
    rebuild();
}

QCoro::Task<void> HotSpotPageState::initGrantMyLocation()
{
    // After its first suspension this coroutine uses just the globals, the location service and
    // this pointer, so it can finish even if the controller is destroyed while the user is
    // deciding.
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    co_await async::nextTurn();
    // Cleared on each start, so a permission withdrawn since the last visit does not count as
    // granted.
    g_locationGranted = false;
    try {
        platform::DeviceLocation *location = services::get<platform::DeviceLocation>();
        if (!location)
            throw platform::LocationError("no location service on this platform");
        const platform::LocationPermission status = co_await location->permissionStatus();
        // The user is asked only when the status is Denied. Granted needs no question, and any
        // other status leaves the flag false without a prompt.
        if (status == platform::LocationPermission::Denied) {
            if (co_await location->requestPermission())
                g_locationGranted = true;
        } else if (status == platform::LocationPermission::Granted) {
            g_locationGranted = true;
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("938: ") + errorText(e));
        co_return;
    }
    auto self = weak.lock();
    if (g_locationGranted && self)
        co_await self->handleLocationGranted();
}

// Takes one position immediately, then follows further changes through an observer. If the first
// position fails, no observer is set and the last stored position stays in use.
QCoro::Task<void> HotSpotPageState::handleLocationGranted()
{
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    try {
        platform::DeviceLocation *location = services::get<platform::DeviceLocation>();
        if (!location)
            throw platform::LocationError("no location service on this platform");
        const platform::GeoPosition here = co_await location->currentPosition();
        // NaN would pass through the clamp and spoil every later distance, so such a position is
        // refused before it is stored.
        if (!std::isfinite(here.latitude) || !std::isfinite(here.longitude))
            throw platform::LocationError("a position without latitude or longitude");
        // Stored even if the page has closed meanwhile, since the next visit can start from it.
        storePosition(here);
        auto self = weak.lock();
        // A page that closed meanwhile does not start updates nobody stops.
        if (!self || !self->m_shown)
            co_return;
        // Tells dispose() that there is an observer to remove. The observer captures nothing and
        // writes only the process-wide position, so it cannot reach a destroyed controller.
        self->m_observing = true;
        location->setPositionObserver([](platform::GeoPosition p) {
            if (std::isfinite(p.latitude) && std::isfinite(p.longitude))
                storePosition(p);
        });
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("543: ") + errorText(e));
    }
}

// Stops the repeating work but keeps the home bus subscription and does not cancel a running
// request, whose reply may still replace the list. A second call has no further effect.
void HotSpotPageState::dispose()
{
    m_shown = false;
    m_timer.stop();
    if (m_observing) {
        m_observing = false;
        if (platform::DeviceLocation *location = services::get<platform::DeviceLocation>())
            location->setPositionObserver({});
    }
}

// Still active after dispose(), so a reload message refreshes the list even with no page shown.
// Other actions are ignored.
void HotSpotPageState::onHomeBus(const QString &message)
{
    if (bus::action(bus::parse(message)) == bus::actions::kReload)
        loadHotSpots();
}

// The flag is set here and not in the coroutine, which waits a turn first; otherwise two calls in
// one turn would both send. A call made during a load is dropped, not queued.
void HotSpotPageState::loadHotSpots()
{
    if (requestRunning)
        return;
    requestRunning = true;
    async::detached(runLoad(), QStringLiteral("hotspots: GET_MYHOTSPOTS"));
}

// Builds the request from the current list's md5 and the position, then swaps in the answer. A
// timeout, another status or an unreadable reply is logged and keeps the old list, with no pass
// and no redraw.
QCoro::Task<void> HotSpotPageState::runLoad()
{
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    co_await async::nextTurn();
    if (weak.expired())
        co_return;
    const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/myphone"));
    Json body = Json::object();
    body["action"] = "GET_MYHOTSPOTS";
    body["session"] = sessionJson();
    Json mylocation = Json::object();
    mylocation["md5"] = json::s(hotspot.md5);
    mylocation["type"] = "Point";
    mylocation["coordinates"] = point();
    body["data"] = Json{{"mylocation", mylocation}};
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append({QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")});
    const std::shared_ptr<SessionModel> session = m_context.live.sessionNow();
    headers.append({QByteArray("Authorization"), QByteArray("Bearer ") + (session ? session->sessionId.toUtf8() : QByteArray())});
    bool accepted = false;
    try {
        const http::RawReply reply = co_await http::postWithHeaders(url, json::dump(body), headers, requestTimeLimit, this,
                                                                            http::resendFor(body));
        if (reply.timedOut)
            throw HttpError("no answer within the time limit");
        if (reply.status == 200) {
            Json decoded;
            try {
                decoded = json::parse(reply.body);
            } catch (const std::exception &) {
                // The parser's message quotes the body, which is not printed.
                throw json::TypeError("the reply is not JSON (" + std::to_string(reply.body.size()) + " bytes)");
            }
            // Read into a separate object first: if the conversion throws, the list in use is
            // untouched.
            HotSpotModel next = HotSpotModel::fromJson(decoded);
            auto self = weak.lock();
            if (!self)
                co_return;
            if (next.md5.isEmpty())
                consoleLog(QStringLiteral("No change in markers"));
            hotspot = std::move(next);
            accepted = true;
        } else {
            consoleLog(QStringLiteral("1690: Failed to load hotspots"));
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("1414: EXCEPTION e= ") + errorText(e));
    }
    auto self = weak.lock();
    if (!self)
        co_return;
    // Cleared before the pass below, so that slow reports do not block a reload. A controller that
    // is gone has returned above, because the flag is its member.
    requestRunning = false;
    if (accepted) {
        // Checks the new list without waiting for the next tick. If a pass is already running this
        // returns at once, and only the redraw follows.
        co_await futureShowMarkers();
        if (!weak.expired())
            rebuild();
    }
}

// One pass over the list, reporting matches one after another. It does nothing while another pass
// runs, with an empty list, or before a position is known. Nothing here remembers earlier reports,
// so a hotspot still in range is reported again by the next pass.
QCoro::Task<void> HotSpotPageState::futureShowMarkers()
{
    if (m_passRunning || hotspot.hotspotItems.isEmpty() || !g_positionKnown)
        co_return;
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    m_passRunning = true;
    ++m_passesRun;
    // The list the pass started with, whatever a report's reply puts in its place.
    const QList<HotSpotItemModel> items = hotspot.hotspotItems;
    // All distances of a pass start from this one point, even if the device moves while a report
    // is under way; the report itself sends the newest position.
    const LatLng here = Globals::myLatLng;
    for (const HotSpotItemModel &item : items) {
        const double metres = hotspots::calculateDistance(here.latitude, here.longitude,
                                                          item.location.coordinates[1], item.location.coordinates[0]);
        const double feet = metres * hotspots::kFeetPerMetre;
        // The edge counts as inside: with a radius of 100, a distance of 100 is reported and 100.5
        // is not. Written as a negation so that a NaN distance, for which every comparison is
        // false, is skipped too.
        if (!(feet <= item.radius.distance))
            continue;
        co_await futureReportInRange(item.id, feet);
        // A report can take as long as the request time limit, so the controller may be gone; the
        // running flag must not be touched then.
        if (weak.expired())
            co_return;
        consoleLog(QStringLiteral("Finish Line..."));
    }
    m_passRunning = false;
}

// True means that an answer came, whatever its status; a timeout, an exception or a destroyed
// controller gives false. Exceptions derived from std::exception end here, so one failed report
// does not stop the pass or leave its running flag set.
QCoro::Task<bool> HotSpotPageState::futureReportInRange(QString campaignId, double feet)
{
    std::weak_ptr<HotSpotPageState> weak = weak_from_this();
    const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/campaign"));
    Json mylocation = Json::object();
    mylocation["type"] = "Point";
    mylocation["coordinates"] = point();
    mylocation["latitude"] = Globals::myLatLng.latitude;
    // The service reads this spelling.
    mylocation["lonigtude"] = Globals::myLatLng.longitude;
    mylocation["distance"] = feet;
    mylocation["metric"] = "feet";
    Json body = Json::object();
    body["action"] = "HOTSPOT_IN_RANGE";
    body["session"] = sessionJson();
    body["data"] = Json{{"mylocation", mylocation}, {"campaignId", json::s(campaignId)}};
    try {
        const http::RawReply reply = co_await http::post(url, json::dump(body), requestTimeLimit, this, http::resendFor(body));
        if (reply.timedOut)
            throw HttpError("no answer within the time limit");
        auto self = weak.lock();
        if (!self)
            co_return false;
        if (reply.status != 200)
            consoleLog(QStringLiteral("Failed to report in range."));
        else if (!reply.body.isEmpty())
            applyInRangeReply(reply.body);
        co_return true;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("HOTSPOT_IN_RANGE failed: ") + errorText(e));
        co_return false;
    }
}

// Replaces the list only if the reply is an object with an "md5" key; other JSON is ignored, and a
// reply that cannot be read is logged. It does not redraw, as those who start a pass do so when it
// ends.
void HotSpotPageState::applyInRangeReply(const QByteArray &body)
{
    try {
        Json decoded;
        try {
            decoded = json::parse(body);
        } catch (const std::exception &) {
            throw json::TypeError("the reply is not JSON (" + std::to_string(body.size()) + " bytes)");
        }
        if (decoded.is_object() && decoded.contains("md5"))
            hotspot = HotSpotModel::fromJson(decoded);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("HOTSPOT_IN_RANGE reply refused: ") + errorText(e));
    }
}

// Each value serves twice, as the end of the action's objectName and as the word onMenuChoice()
// compares, so the two places must change together.
QList<HotSpotPageState::MenuItem> HotSpotPageState::menuItems()
{
    return {{QStringLiteral("Reload"), QStringLiteral("reload")}, {QStringLiteral("Goto location"), QStringLiteral("set_address")}};
}

// Unknown values do nothing. The dialog is requested by signal, which leaves the controller free
// of widgets.
void HotSpotPageState::onMenuChoice(const QString &value)
{
    if (value == QLatin1String("reload"))
        loadHotSpots();
    else if (value == QLatin1String("set_address"))
        Q_EMIT addressDialogWanted();
}

void HotSpotPageState::handleMoveToAddress(const QString &address)
{
    // Qt 6.4 on this desktop has no geocoding service; the address itself is not printed (it is the user's).
    consoleLog(QStringLiteral("GetLatLongFromAddress: no address lookup is available on this system (%1 characters given)")
                   .arg(address.size()));
}
