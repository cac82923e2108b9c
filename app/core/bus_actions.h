#pragma once
// Every bus action of the program, named once: senders build their messages with these (bus::post) and
// listeners compare the parsed action with them, so a sender and its listener cannot drift apart by a typo.
// The texts are what travels on the buses (and what a node or a push message may name), so they never
// change; grouped by the bus they travel on. An action that travels on two buses is listed once.

#include <QLatin1String>

namespace bus::actions {

// ---- main bus ----------------------------------------------------------------------------------------
inline constexpr QLatin1String kMainReload("main_reload");
inline constexpr QLatin1String kMainLoggedIn("main_loggedin");
inline constexpr QLatin1String kMainLogout("main_logout");
inline constexpr QLatin1String kShowLogin("show_login");
inline constexpr QLatin1String kReload("reload"); // also on the home and bookings buses
inline constexpr QLatin1String kReloadCdr("reload_cdr");
inline constexpr QLatin1String kReloadChatInbox("reload_chatinbox");
inline constexpr QLatin1String kReloadExtensions("reload_extensions");
inline constexpr QLatin1String kShowUsers("show_users");
inline constexpr QLatin1String kShowExtensions("show_extensions"); // also on the bookings bus
inline constexpr QLatin1String kMoreExtensions200("MORE_EXTENSIONS 200");
inline constexpr QLatin1String kContactStatus("CONTACT_STATUS");
// The number of the extension a CONTACT_STATUS is about; a notice without it may be about any of them.
inline constexpr QLatin1String kContactStatusNumber("number");
// Node link frames passed on as they are named, on the main and the home bus.
inline constexpr QLatin1String kCoreShowChannelsComplete("ON_AMI_CORESHOWCHANNELSCOMPLETE");
inline constexpr QLatin1String kAorListComplete("AMI_AOR_LIST_COMPLETE");
inline constexpr QLatin1String kHold("HOLD");
inline constexpr QLatin1String kUnhold("UNHOLD");
inline constexpr QLatin1String kNewMessageRead("NEW_MESSAGE_READ");
inline constexpr QLatin1String kDisjoined("disjoined");
inline constexpr QLatin1String kAddUsernameOrExtensionOk("add_username_or_extension_ok");

// ---- home bus ----------------------------------------------------------------------------------------
inline constexpr QLatin1String kUpdateBadge("updatebadge");
inline constexpr QLatin1String kRegisterState("registerstate");
inline constexpr QLatin1String kLoaded("loaded");
inline constexpr QLatin1String kLoading("loading");
inline constexpr QLatin1String kServerError("server_error");
inline constexpr QLatin1String kNoInternet("no_internet");
inline constexpr QLatin1String kHttpTimeout("http_timeout");
inline constexpr QLatin1String kReloadBookings("RELOAD_BOOKINGS"); // also on the bookings bus
inline constexpr QLatin1String kReloadHotelDetail("RELOAD_HOTEL_DETAIL");
inline constexpr QLatin1String kNewMessageAvailable("NEW_MESSAGE_AVAILABLE");
inline constexpr QLatin1String kResetUnread("RESET_UNREAD");
inline constexpr QLatin1String kJoin("join");
inline constexpr QLatin1String kJoined("joined");
inline constexpr QLatin1String kDisjoin("disjoin");
inline constexpr QLatin1String kShowJoinPage("show_join_page");
inline constexpr QLatin1String kShowJoinUseMapPage("show_join_use_map_page");
inline constexpr QLatin1String kShowChatPage("show_chat_page");
inline constexpr QLatin1String kShowChatInbox("show_chatinbox");
inline constexpr QLatin1String kShowAiChat("show_ai_chat");
inline constexpr QLatin1String kCallScreenNoCallKeep("callscreen_nocallkeep");
inline constexpr QLatin1String kOutgoing("outgoing");
inline constexpr QLatin1String kStartAttendedTransfer("start_attended_transfer");
inline constexpr QLatin1String kRedial("redial");
inline constexpr QLatin1String kCallScreenMinimize("callscreen_minimize");
inline constexpr QLatin1String kCallScreenMaximize("callscreen_maximize");
inline constexpr QLatin1String kCallScreenHangup("callscreen_hangup");
inline constexpr QLatin1String kRegistrationFailed("registration_failed");
inline constexpr QLatin1String kRegistrationOk("registration_ok");
inline constexpr QLatin1String kNoExtension("no_extension");
inline constexpr QLatin1String kNoJoin("no_join");
inline constexpr QLatin1String kDialoutFailed("dialout_failed");
inline constexpr QLatin1String kErrorMessage("error_message");
inline constexpr QLatin1String kInfoMessage("info_message");
inline constexpr QLatin1String kShowConfirmIncomingCall("SHOW_CONFIRM_INCOMING_CALL");

// ---- call-screen bus ---------------------------------------------------------------------------------
inline constexpr QLatin1String kUpdateAttendedTransfer("update_attended_transfer");

// ---- dialpad bus -------------------------------------------------------------------------------------
inline constexpr QLatin1String kIncomingCallEvent("INCOMING_CALL_EVENT");
inline constexpr QLatin1String kCallKeepEvent("CALLKEEP_EVENT");

// ---- bare words (chat-list, chat and campaign channels carry these instead of an action) -------------
inline constexpr QLatin1String kUpdateChatList("UPDATE_CHAT_LIST");
inline constexpr QLatin1String kUpdateCampaign("UPDATE_CAMPAIGN");

} // namespace bus::actions
