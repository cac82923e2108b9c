#pragma once
// The platform's native incoming-call display, as the program uses it: set it up once, show an incoming call,
// bring the program to the front, take a shown call down.
//
// By default this is the display the host registered (see platform/incoming_call_display.h); where the host
// registered none every request fails, as it does for a missing platform component. A test installs a double
// with setDisplay().

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

class CallKeepDisplay {
public:
    virtual ~CallKeepDisplay() = default;

    // Each of these fails when the display refuses or does not exist; a display that only takes calls down
    // (as some tests install) refuses them.
    // The set-up options (groups "ios" and "android").
    virtual QCoro::Task<void> setup(QVariantMap options);
    // Shows an incoming call: its UUID, the caller's number as the handle, the caller's name.
    virtual QCoro::Task<void> displayIncomingCall(QString uuid, QString number, QString name);
    virtual QCoro::Task<void> backToForeground();
    // Ends (takes down) the display of the incoming call with this identifier without waiting for the
    // outcome. Throws when there is no display to ask.
    virtual void endCall(const QString &uuid) = 0;
};

namespace callkeep {

// The installed display, else the one forwarding to the host's platform service. Never null.
CallKeepDisplay *display();
// Installs (or, with null, removes) a display; returns the previously installed one (null when none was).
CallKeepDisplay *setDisplay(CallKeepDisplay *display);

} // namespace callkeep
