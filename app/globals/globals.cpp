/*
 * Holds the program's shared state as plain statics, plus the functions that keep rules on part of
 * it. openPreferences() stores the opened object in g_prefs, its owner, and publishes it through
 * prefs; closePreferences() clears both. The booking days fill in lazily on first read, and
 * reachability() turns a platform result into the kind that isOffline() can judge once it is
 * stored in connectivityState. At quit flushSecrets() has to finish before releaseShared(), which
 * closes the preferences and leaves nothing to flush.
 */
#include "globals/globals.h"

#include "core/console.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "records/sip_channel_model.h"

#include <platform/key_value_store.h>
#include <platform/secret_store.h>

#include <QHostAddress>
#include <QTimer>
#include <QUrl>

// Nothing here is made before main(): see made_on_first_use.h.
constinit MadeOnFirstUse<DeviceModel, MakeEmptyDevice> Globals::device;
// constinit stops the build if a holder would need code to run before main().
constinit MadeOnFirstUse<SessionModel, MakeByInit<SessionModel>> Globals::session;
constinit MadeOnFirstUse<LoginModel> Globals::login;
// Borrowed from g_prefs: null before openPreferences() first completes and after
// closePreferences().
Preferences *Globals::prefs = nullptr;
std::optional<platform::ConnectivityKind> Globals::connectivityState;
QList<int> Globals::ble_scans;
OrderedMap<QString, std::shared_ptr<SipJoinModel>> Globals::sip_joins;
constinit MadeOnFirstUse<SipJoinModel, MakeByInit<SipJoinModel>> Globals::sipjoinSelected;
QList<std::shared_ptr<SipModel>> Globals::sips;
constinit MadeOnFirstUse<SipModel> Globals::sipSelected;
constinit MadeOnFirstUse<ExtensionModel> Globals::extenSelected;
constinit MadeOnFirstUse<MoreExtensionsModel> Globals::more_extensions;
constinit MadeOnFirstUse<MoreExtensionsModel> Globals::more_extensions_system;
constinit MadeOnFirstUse<MoreCvUsersModel> Globals::more_users;
std::optional<QString> Globals::defaultJoinHostname;
OrderedMap<QString, std::shared_ptr<CallModel>> Globals::outgoingCalls;
OrderedMap<QString, std::shared_ptr<CallModel>> Globals::sip_incoming_calls;
QMap<QString, std::shared_ptr<CKIncomingCall>> Globals::ck_incoming_calls;
QList<SipChannelModel> Globals::sip_channels;
QMap<QString, std::shared_ptr<AttendedTransferModel>> Globals::attendedTransfers;
WifiModel Globals::wifi_info;
LatLng Globals::myLatLng;
QString Globals::currentExtensionsView = QStringLiteral("grid");
QHash<QString, QTimer *> Globals::debounceTimers;
QHash<QString, QDateTime> Globals::lastFailedFetch;
MyCartModel Globals::my_cart;
HotelModel Globals::selected_booking_hotel = HotelModel::empty();
HotelRoomModel Globals::selected_booking_hotel_room = HotelRoomModel::empty();
int Globals::selected_booking_index = -1;
std::optional<QString> Globals::bookingNextScreen;
std::optional<QString> Globals::bookingPreviousScreen;
std::optional<int> Globals::bookingsTabStatus;

namespace {
std::unique_ptr<Preferences> g_prefs;
std::optional<QDate> g_checkin;
std::optional<QDate> g_checkout;

// Both days come from the same first read: exactly 86,400 s apart, which is not always the next calendar day
// (a clock change in between).
void makeStayOnFirstRead()
{
    if (g_checkin && g_checkout)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // A day already set is kept; just the missing one is made.
    if (!g_checkin)
        g_checkin = now.date();
    // On a 25-hour day, a first read at 00:30 lands on 23:30 of the same date, so both days are
    // equal.
    if (!g_checkout)
        g_checkout = now.addSecs(24 * 3600).date();
}
} // namespace

QDate Globals::selected_booking_checkin_date()
{
    makeStayOnFirstRead();
    return *g_checkin;
}

QDate Globals::selected_booking_checkout_date()
{
    makeStayOnFirstRead();
    return *g_checkout;
}

void Globals::set_selected_booking_checkin_date(const QDate &day) { g_checkin = day; }
void Globals::set_selected_booking_checkout_date(const QDate &day) { g_checkout = day; }

Globals::Globals()
    : mainStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("main")))
    , chatInboxStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("chatInbox")))
    , chatStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("chat")))
    , campaignStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("campaign")))
    , dialpadStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("dialpad")))
    , homeStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("home")))
    , callScreenStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("callScreen")))
    , bookingsStreamController(std::make_shared<BroadcastChannel>(QStringLiteral("bookings")))
{
}

Globals &Globals::app()
{
    // Built by the first call, which creates the buses; the statics above can be used without it.
    static Globals instance;
    return instance;
}

bool Globals::isOffline()
{
    return connectivityState && *connectivityState == platform::ConnectivityKind::None;
}

bool Globals::isLoopbackHost(const QString &host)
{
    // Reduces the host to a bare lower-case form: "[::1]" becomes "::1", as QHostAddress does not
    // parse brackets.
    QString name = host.trimmed().toLower();
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    // The leading dot matters: "a.localhost" matches, "mylocalhost" does not.
    if (name == QLatin1String("localhost") || name.endsWith(QLatin1String(".localhost")))
        return true;
    const QHostAddress address(name);
    return !address.isNull() && address.isLoopback();
}

platform::ConnectivityKind Globals::reachability(platform::ConnectivityKind kind, const QUrl &central)
{
    // Only None is ever changed: with host "localhost" it becomes Other, which isOffline() does
    // not count as offline.
    if (kind == platform::ConnectivityKind::None && isLoopbackHost(central.host()))
        return platform::ConnectivityKind::Other;
    return kind;
}

void Globals::closePreferences()
{
    // The borrowed pointer goes first, so it is already null while the store is being destroyed.
    prefs = nullptr;
    g_prefs.reset();
}

void Globals::releaseShared()
{
    sips = {};
    sipSelected.reset();
    sip_joins = {};
    sipjoinSelected.reset();
    extenSelected.reset();
    outgoingCalls.clear();
    sip_incoming_calls.clear();
    ck_incoming_calls.clear();
    sip_channels.clear();
    attendedTransfers.clear();
    more_extensions.reset();
    more_extensions_system.reset();
    more_users.reset();
    playerRingTone.reset();
    playerMessageTone.reset();
    session.reset();
    device.reset();
    login.reset();
    // Drops pointers only: the application object owns the timers, and their destroyed handlers
    // then find no entry to remove.
    debounceTimers.clear();
    closePreferences();
}

QCoro::Task<void> Globals::flushSecrets(int timeoutMs)
{
    if (!g_prefs)
        co_return;
    // Suspends while using *g_prefs, so closePreferences() must not run until this resumes.
    const QStringList unwritten = co_await g_prefs->flushWithin(timeoutMs);
    if (!unwritten.isEmpty())
        consoleLog(QStringLiteral("quit: the secret store did not take these writes within %1 ms; they are lost: %2")
                       .arg(timeoutMs)
                       .arg(unwritten.join(QStringLiteral(", "))));
}

QCoro::Task<void> Globals::openPreferences()
{
    // Both are set without a suspension in between, so other event-loop code cannot meet prefs
    // pointing at a replaced store; if opening throws, both keep their old values.
    g_prefs = co_await Preferences::open(services::get<platform::KeyValueStore>(), services::get<platform::SecretStore>());
    prefs = g_prefs.get();
}
