/*
 * Each call goes straight to Globals and nothing is cached here, so a caller sees the selection or
 * session of that moment.
 */
#include "models/user/signed_in_reads.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"

namespace signedIn {

std::shared_ptr<SipJoinModel> selectedJoin() { return Globals::sipjoinSelected; }

std::shared_ptr<BroadcastChannel> mainBus() { return Globals::app().mainStreamController; }

QCoro::Task<std::optional<QString>> pictureAddress(QString url) { return Globals::getImgUrl(std::move(url)); }

void forgetMissingPicture(const QString &url) { Globals::lastFailedFetch.remove(url); }

// Needs Globals::session to point at a session, since it is dereferenced directly.
Json sessionJson() { return Globals::session->toJson(); }

void tellApp(const QString &action) { bus::post(mainBus(), action); }

} // namespace signedIn
