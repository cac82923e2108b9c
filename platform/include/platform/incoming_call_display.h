#pragma once
// The platform's native incoming-call display: the system's own "call coming in" interface, shown even while
// the program is in the background.

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <stdexcept>

namespace platform {

class IncomingCallDisplayError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class IncomingCallDisplay {
public:
    // Not one of the host's generated plug-in keys: registered after them.
    static constexpr const char *kKey = "incoming_call_display";
    using Interface = IncomingCallDisplay;
    virtual ~IncomingCallDisplay() = default;

    // False where the platform has no such display at all (every request then fails).
    virtual bool isAvailable() const { return true; }

    // Each call throws IncomingCallDisplayError when the display refuses or does not exist.
    // Options for the display, per platform group ("ios", "android"), handed over once before the first call.
    virtual QCoro::Task<void> setup(QVariantMap options) = 0;
    // Shows an incoming call: its UUID, the caller's number as the handle and the caller's name.
    virtual QCoro::Task<void> displayIncomingCall(QString uuid, QString handle, QString callerName) = 0;
    virtual QCoro::Task<void> backToForeground() = 0;
    virtual QCoro::Task<void> endCall(QString uuid) = 0;
};

} // namespace platform
