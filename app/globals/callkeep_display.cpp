/*
 * Supplies the refusing defaults of the base class and the display used when none is installed.
 * display() returns the one given to setDisplay(), else a static forwarder that looks up the
 * platform's service for each request. Set-up, showing and foregrounding await the platform, so
 * its errors reach the awaiting caller; endCall() starts its work detached.
 */
#include "globals/callkeep_display.h"

#include "core/async.h"
#include "core/console.h"
#include "globals/services.h"

#include <platform/incoming_call_display.h>

#include <QCoroTask>

namespace {
[[noreturn]] void refused() { throw platform::IncomingCallDisplayError("this incoming-call display only ends calls"); }
} // namespace

QCoro::Task<void> CallKeepDisplay::setup(QVariantMap)
{
    // The co_return below is never reached, but it makes this a coroutine: the error is held in
    // the task and rethrown at the co_await.
    refused();
    co_return;
}

QCoro::Task<void> CallKeepDisplay::displayIncomingCall(QString, QString, QString)
{
    refused();
    co_return;
}

QCoro::Task<void> CallKeepDisplay::backToForeground()
{
    refused();
    co_return;
}

namespace callkeep {

namespace {

platform::IncomingCallDisplay *platformDisplay()
{
    platform::IncomingCallDisplay *display = services::get<platform::IncomingCallDisplay>();
    if (!display)
        throw platform::IncomingCallDisplayError("no incoming-call display is registered on this platform");
    return display;
}

// Forwards to the host's service, looked up at each request (the host may register it after first use).
class PlatformCallKeepDisplay : public CallKeepDisplay {
public:
    QCoro::Task<void> setup(QVariantMap options) override { co_await platformDisplay()->setup(std::move(options)); }

    QCoro::Task<void> displayIncomingCall(QString uuid, QString number, QString name) override
    {
        co_await platformDisplay()->displayIncomingCall(std::move(uuid), std::move(number), std::move(name));
    }

    QCoro::Task<void> backToForeground() override { co_await platformDisplay()->backToForeground(); }

    void endCall(const QString &uuid) override
    {
        // endCall() is no coroutine, so a failed lookup or check throws straight to its caller.
        platform::IncomingCallDisplay *display = platformDisplay();
        // A display that cannot exist refuses at once, so the caller sees the failure.
        if (!display->isAvailable())
            throw platform::IncomingCallDisplayError("no native incoming-call display on this platform");
        QString id = uuid;
        // Captures nothing: parameters are copied into the coroutine's frame, while captures would
        // die with the lambda when endCall() returns.
        auto run = [](platform::IncomingCallDisplay *target, QString callUuid) -> QCoro::Task<void> {
            try {
                co_await target->endCall(std::move(callUuid));
            } catch (const std::exception &e) {
                consoleLog(QStringLiteral("endCall: %1").arg(QString::fromUtf8(e.what())));
            }
        };
        async::detached(run(display, id), QStringLiteral("callkeep_display: platformDisplay"));
    }
};

// Not owned: nothing here deletes it, and null selects the forwarder.
CallKeepDisplay *g_display = nullptr;

} // namespace

CallKeepDisplay *display()
{
    if (g_display)
        return g_display;
    static PlatformCallKeepDisplay forwarding;
    return &forwarding;
}

CallKeepDisplay *setDisplay(CallKeepDisplay *display)
{
    // Returning the previous pointer lets a test put it back afterwards, null included.
    CallKeepDisplay *previous = g_display;
    g_display = display;
    return previous;
}

} // namespace callkeep
