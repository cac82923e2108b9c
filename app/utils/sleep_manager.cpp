/*
 * Asks the desktop over the D-Bus session bus to hold off its screen saver, and takes the request
 * back. preventSleep() sends Inhibit and awaits a cookie without blocking; allowSleep() returns
 * the cookie with UnInhibit or, if the answer is still due, leaves a flag that preventSleep() acts
 * on when it resumes. They share one state, so repeated calls do not stack up inhibitions.
 */
#include "utils/sleep_manager.h"

#include "core/console.h"
#include "core/logger.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <memory>

namespace {

enum class State { Idle, Pending, Held };

State g_state = State::Idle;
// Meaningful only in state Held; UnInhibit needs it to name the inhibition being ended.
uint g_cookie = 0;
bool g_releaseWhenGranted = false;
bool g_quitHooked = false;

constexpr int kCallTimeoutMs = 5000;

QString serviceName()
{
    const QByteArray env = qgetenv("CORVANE_SCREENSAVER_SERVICE");
    return env.isEmpty() ? QStringLiteral("org.freedesktop.ScreenSaver") : QString::fromUtf8(env);
}

QDBusMessage screenSaverCall(const QString &method)
{
    return QDBusMessage::createMethodCall(serviceName(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                                          QStringLiteral("org.freedesktop.ScreenSaver"), method);
}

void report(const QString &what)
{
    const QString line = QStringLiteral("preventSleep: %1").arg(what);
    consoleLog(line);
    Logger::appendLogs(line, 2);
}

void unInhibit(uint cookie, bool wait)
{
    QDBusMessage message = screenSaverCall(QStringLiteral("UnInhibit"));
    message << cookie;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (wait) {
        // At exit: the message must leave before the connection goes.
        bus.call(message, QDBus::Block, 1000);
    } else {
        // Without this, the bus could start the screen saver service just to receive a release.
        message.setAutoStartService(false);
        bus.send(message);
    }
}

void releaseAtQuit()
{
    if (g_state == State::Held) {
        g_state = State::Idle;
        unInhibit(g_cookie, true);
    }
}

} // namespace

QCoro::Task<void> preventSleep()
{
    if (g_state == State::Pending) {
        // A logout and a new sign-in while the desktop is still answering: keep what it grants.
        g_releaseWhenGranted = false;
        co_return;
    }
    if (g_state == State::Held)
        co_return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        report(QStringLiteral("no D-Bus session bus: %1").arg(bus.lastError().message()));
        co_return;
    }
    // Connected once per process; without the flag every new sign-in would add another handler.
    if (!g_quitHooked && QCoreApplication::instance()) {
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, releaseAtQuit);
        g_quitHooked = true;
    }
    // Set before the coroutine can suspend, so that a call made meanwhile sees Pending and sends
    // no second Inhibit.
    g_state = State::Pending;
    g_releaseWhenGranted = false;

    QDBusMessage message = screenSaverCall(QStringLiteral("Inhibit"));
    message << QStringLiteral("corvane") << QStringLiteral("Signed in to take calls");
    // The watcher lives in the coroutine's frame and so survives the suspension below.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(bus.asyncCall(message, kCallTimeoutMs));
    if (!watcher->isFinished())
        co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished);
    const QDBusPendingReply<uint> reply = *watcher;
    if (reply.isError()) {
        // Back to Idle, so that a later call can try again.
        g_state = State::Idle;
        report(QStringLiteral("the desktop's inhibitor is unavailable: %1").arg(reply.error().message()));
        co_return;
    }
    const uint cookie = reply.value();
    if (g_releaseWhenGranted) {
        // Logged out while the desktop was still answering.
        g_state = State::Idle;
        unInhibit(cookie, false);
        co_return;
    }
    g_cookie = cookie;
    g_state = State::Held;
}

void allowSleep()
{
    switch (g_state) {
    case State::Idle:
        return;
    case State::Pending:
        g_releaseWhenGranted = true;
        return;
    case State::Held:
        // Idle at once, since the release is sent without waiting for an answer.
        g_state = State::Idle;
        unInhibit(g_cookie, false);
        return;
    }
}

// False while the request is pending, as nothing has been granted yet.
bool isSleepPrevented() { return g_state == State::Held; }
