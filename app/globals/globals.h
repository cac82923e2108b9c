#pragma once
// Process-wide state and the event buses. Fields are read and replaced directly; replacing one drops the
// old object. Everything runs on the one UI event loop, so nothing here is locked.

#include "core/bus.h"
#include "globals/cv_contact_model.h"
#include "core/made_on_first_use.h"
#include "core/ordered_map.h"
#include "globals/wifi_model.h"
#include "records/cv_inbox_model.h"
#include "records/mycart_model.h"
#include "records/hotel_model.h"

#include <platform/connectivity.h>

#include <QDateTime>
#include <QUrl>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class AttendedTransferModel;
class CallModel;
class CKIncomingCall;
class DeviceModel;
class ExtensionModel;
class LoginModel;
class MoreCvUsersModel;
class MoreExtensionsModel;
class Preferences;
class SessionModel;
class SipChannelModel;
class SipJoinModel;
class SipModel;
class QTimer;
class CallKeepDisplay;

namespace platform {
class AudioPlayer;
class WifiInfo;
} // namespace platform

// The device of the empty session: no id until initApp() sets one (made in models/user/session_start.cpp).
struct MakeEmptyDevice {
    static std::shared_ptr<DeviceModel> make();
};

struct LatLng {
    double latitude = 0;
    double longitude = 0;
};

class Globals {
public:
    // The one instance, owner of the buses; made at first use.
    static Globals &app();

    std::shared_ptr<BroadcastChannel> mainStreamController;
    std::shared_ptr<BroadcastChannel> chatInboxStreamController;
    std::shared_ptr<BroadcastChannel> chatStreamController;
    std::shared_ptr<BroadcastChannel> campaignStreamController;
    std::shared_ptr<BroadcastChannel> dialpadStreamController;
    std::shared_ptr<BroadcastChannel> homeStreamController;
    std::shared_ptr<BroadcastChannel> callScreenStreamController;
    std::shared_ptr<BroadcastChannel> bookingsStreamController;
    CvContactModel chatContact;
    CvInboxModel chatInboxRow;

    // Statics, in the order of their first use at start-up. The selections and lists of the signed-in state
    // start as empty placeholders, made when first read (see made_on_first_use.h).
    static MadeOnFirstUse<DeviceModel, MakeEmptyDevice> device;
    static MadeOnFirstUse<SessionModel, MakeByInit<SessionModel>> session;
    static MadeOnFirstUse<LoginModel> login;
    static Preferences *prefs;
    // Not yet checked until the first check; "not yet checked" counts as connected.
    static std::optional<platform::ConnectivityKind> connectivityState;
    static QList<int> ble_scans;
    static OrderedMap<QString, std::shared_ptr<SipJoinModel>> sip_joins;
    static MadeOnFirstUse<SipJoinModel, MakeByInit<SipJoinModel>> sipjoinSelected;
    static QList<std::shared_ptr<SipModel>> sips;
    static MadeOnFirstUse<SipModel> sipSelected;
    static MadeOnFirstUse<ExtensionModel> extenSelected;
    static MadeOnFirstUse<MoreExtensionsModel> more_extensions;
    static MadeOnFirstUse<MoreExtensionsModel> more_extensions_system;
    static MadeOnFirstUse<MoreCvUsersModel> more_users;
    static std::optional<QString> defaultJoinHostname;
    static OrderedMap<QString, std::shared_ptr<CallModel>> outgoingCalls;
    static OrderedMap<QString, std::shared_ptr<CallModel>> sip_incoming_calls;
    static QMap<QString, std::shared_ptr<CKIncomingCall>> ck_incoming_calls;
    static QList<SipChannelModel> sip_channels;
    static QMap<QString, std::shared_ptr<AttendedTransferModel>> attendedTransfers;
    static WifiModel wifi_info;
    // The tone players, made at first use from the host's audio service and reused (a test may put its own
    // player here; null means "make one when next needed").
    static std::shared_ptr<platform::AudioPlayer> playerRingTone;
    static std::shared_ptr<platform::AudioPlayer> playerMessageTone;
    // The host's Wi-Fi facts reader (null when the host registered none).
    static platform::WifiInfo *networkInfo();
    // The platform's incoming-call display (never null; see globals/callkeep_display.h).
    static CallKeepDisplay *callKeep();
    static LatLng myLatLng;
    static QString currentExtensionsView;
    static QHash<QString, QTimer *> debounceTimers;
    static QHash<QString, QDateTime> lastFailedFetch;
    static MyCartModel my_cart;
    static HotelModel selected_booking_hotel;
    static HotelRoomModel selected_booking_hotel_room;
    // The stay the user picked, as calendar days (the days chosen, under any time zone). Until set: today,
    // and the day 24 hours from the first read.
    static QDate selected_booking_checkin_date();
    static QDate selected_booking_checkout_date();
    static void set_selected_booking_checkin_date(const QDate &day);
    static void set_selected_booking_checkout_date(const QDate &day);
    static int selected_booking_index;
    static std::optional<QString> bookingNextScreen;
    static std::optional<QString> bookingPreviousScreen;
    static std::optional<int> bookingsTabStatus;

    // True when the last connectivity result said there is no connection.
    static bool isOffline();
    // What the platform's connectivity kind means for this install: with no network at all, a central
    // service on this machine (localhost, 127.0.0.0/8, ::1: a demo, a test set-up) is still reached, so
    // the install is not offline then.
    static platform::ConnectivityKind reachability(platform::ConnectivityKind kind, const QUrl &central);
    static bool isLoopbackHost(const QString &host);

    // Opens the preferences, sets the install's device id, restores the saved session. These three work on
    // the session model and are implemented with it (models/user/session_start.cpp).
    static QCoro::Task<void> initApp();
    static QCoro::Task<void> createSessionINeeded();
    static QCoro::Task<void> resetSession();
    // Opens the preferences store (initApp's first step).
    static QCoro::Task<void> openPreferences();

    // Drops the preferences store (tests start each case from a fresh store).
    static void closePreferences();

    // At quit, after sipAccounts::closeAll() (models/sip/sip_accounts.h): waits at most timeoutMs for the secret-store writes still queued and
    // logs the keys it could not write.
    static QCoro::Task<void> flushSecrets(int timeoutMs);
    // At quit, last: drops the shared models and placeholders (the session, the selections, the lists, the
    // tone players), so that nothing of the app outlives the application object. Nothing reads them after.
    static void releaseShared();

    // Helpers for recurring work of the screens (implemented in global_helpers.cpp; the ones that work on the
    // accounts are in models/sip/sip_actions.h). Coroutines take their arguments by value.
    // Makes the tone players now. The first player of the process starts the sound back-end, which takes
    // a second or more: done ahead, the first incoming call's window is not held up by it.
    static void prepareTonePlayers();
    static void playRingToneIfNeeded();
    static void playMessageToneIfNeeded();
    static void stopRingtoneIfNeeded();
    static QCoro::Task<std::optional<QString>> getImgUrl(QString url);
    // A new picture was put at this address (an upload): a missing picture there no longer waits out its
    // pause, no cache answers with the old one, and what shows the address fetches it again.
    static void forgetImage(const QString &url);
    static QCoro::Task<void> launchURL(QString url);
    static QString displayBadgeIntToString(int n);
    static void getNetworkInfo();
    static QCoro::Task<void> getNetworkInfoFuture();

private:
    Globals();
};
