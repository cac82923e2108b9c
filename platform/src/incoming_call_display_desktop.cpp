/*
 * Refuses every operation by throwing IncomingCallDisplayError from one shared helper.
 */
#include "incoming_call_display_desktop.h"

namespace platform {

namespace {
[[noreturn]] void unavailable()
{
    throw IncomingCallDisplayError("no native incoming-call display on this platform");
}
} // namespace

// The unreachable co_return makes this a coroutine, so the error is kept in the task and thrown at
// co_await, not at the call.
QCoro::Task<void> DesktopIncomingCallDisplay::setup(QVariantMap) { unavailable(); co_return; }

QCoro::Task<void> DesktopIncomingCallDisplay::displayIncomingCall(QString, QString, QString)
{
    unavailable();
    co_return;
}

QCoro::Task<void> DesktopIncomingCallDisplay::backToForeground() { unavailable(); co_return; }

QCoro::Task<void> DesktopIncomingCallDisplay::endCall(QString) { unavailable(); co_return; }

} // namespace platform
