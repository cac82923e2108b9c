#pragma once
// The platform's native incoming-call display, as far as the call records use it.
//
// The desktop has no such display, so by default there is none (null) and asking it for anything fails the
// way a missing platform component does. Whoever owns the platform services installs the real one, and a
// test installs a double.

#include <QString>

class CallKeepDisplay {
public:
    virtual ~CallKeepDisplay() = default;

    // Ends (takes down) the display of the incoming call with this identifier. May throw.
    virtual void endCall(const QString &uuid) = 0;
};

namespace callkeep {

// The installed display, or null. Not owned.
CallKeepDisplay *display();
// Installs (or, with null, removes) the display; returns the previous one.
CallKeepDisplay *setDisplay(CallKeepDisplay *display);

} // namespace callkeep
