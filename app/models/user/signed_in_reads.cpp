#include "models/user/signed_in_reads.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "models/user/session_model.h"

namespace signedIn {

Json sessionJson() { return Globals::session->toJson(); }

void tellApp(const QString &action) { bus::post(Globals::app().mainStreamController, action); }

} // namespace signedIn
