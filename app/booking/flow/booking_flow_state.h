#pragma once
// The booking flow as the process holds it: the three flow statics of the signed-in state (the current
// screen, the one "Back" returns to, the selected booking) and the hotel chosen, read and written here so
// that the flow's rules (booking_flow.h) and its screens stay pure. UI thread only.

#include "booking/flow/booking_flow.h"

namespace booking::flow {

// The held flow statics, and writing them back.
Statics current();
void store(const Statics &statics);

// Runs one trigger against the held statics: stores its statics and posts its messages. The caller then
// redraws its own screen. Gives the statics stored.
Statics run(Trigger trigger, int index = -1);

} // namespace booking::flow

namespace booking {

// The context of a host other than MyBookings: whether a hotel is chosen now.
flow::HostContext hostContextFromGlobals();

} // namespace booking
