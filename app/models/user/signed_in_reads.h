#pragma once
// Small named reads of the signed-in state, for the places that are not handed a page context: the booking
// states' shared request helper and the bookings' landing screen, which the hub shows signed out too.

#include "core/json_util.h"

#include <QString>

namespace signedIn {

// The session as the central service's requests carry it.
Json sessionJson();

// Posts action on the main bus (the root page's: "show_login" and the like).
void tellApp(const QString &action);

} // namespace signedIn
