#pragma once
// Registration of every signed-in account (Globals::sips), and the program's periodic repeat of it. Apart from
// the screens' helpers (sip_actions.h, which offers these too) because the joins register their accounts once
// they have loaded, and the joins sit below those helpers. UI thread only.

namespace sipActions {

// Pings each account's node and registers the accounts whose node answers (not awaited).
void registerAllSipsIfNeeded();
// Starts the program's one 300 s re-registration timer (each tick runs registerAllSipsIfNeeded); a second
// call restarts that timer instead of adding another.
void startPeriodicReRegistration();

} // namespace sipActions
