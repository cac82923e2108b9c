#pragma once
#include <platform/incoming_call_display.h>

namespace platform {

// This desktop has no native incoming-call display: every request fails, so nothing is shown, nothing is
// brought forward and nothing is acknowledged on its behalf. Incoming calls reach the user through the SIP
// account's own call window instead.
class DesktopIncomingCallDisplay : public IncomingCallDisplay {
public:
    bool isAvailable() const override { return false; }
    QCoro::Task<void> setup(QVariantMap options) override;
    QCoro::Task<void> displayIncomingCall(QString uuid, QString handle, QString callerName) override;
    QCoro::Task<void> backToForeground() override;
    QCoro::Task<void> endCall(QString uuid) override;
};

} // namespace platform
