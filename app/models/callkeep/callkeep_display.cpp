/*
 * Holds one process-wide pointer, null until setDisplay() installs a display; nothing here deletes
 * it.
 */
#include "models/callkeep/callkeep_display.h"

namespace callkeep {

static CallKeepDisplay *g_display = nullptr;

CallKeepDisplay *display() { return g_display; }

CallKeepDisplay *setDisplay(CallKeepDisplay *display)
{
    CallKeepDisplay *previous = g_display;
    g_display = display;
    return previous;
}

} // namespace callkeep
