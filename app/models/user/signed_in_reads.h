#pragma once
// The process-wide things of the signed-in app that screens read but that no page owns: the node selected
// now, the main bus, the pictures known to be missing, the session as requests carry it. Read through these
// names rather than through Globals' fields, so that a screen says which of them it depends on and its
// context holds the rest (the booking states' shared request helper and the bookings' landing screen, which
// the hub shows signed out too, have no context).

#include "core/json_util.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class BroadcastChannel;
class SipJoinModel;

namespace signedIn {

// The node selected now (it may change while a page that was handed another one is open).
std::shared_ptr<SipJoinModel> selectedJoin();
// The main bus: sign-in and sign-out, reloads, node notices.
std::shared_ptr<BroadcastChannel> mainBus();
// The address to show for a picture at url, or nothing while it is known to be missing
// (Globals::getImgUrl).
QCoro::Task<std::optional<QString>> pictureAddress(QString url);
// A picture that was missing at url may be there now: the next probe of it goes through at once.
void forgetMissingPicture(const QString &url);

// The session as the central service's requests carry it.
Json sessionJson();

// Posts action on the main bus (the root page's: "show_login" and the like).
void tellApp(const QString &action);

} // namespace signedIn
