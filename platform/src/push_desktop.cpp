/*
 * Stands in for a push service that does not exist here: the start-up coroutines finish at once
 * with fixed answers, and the only path a message can take is deliver(), which passes it to
 * whatever handler was set last.
 */
#include "push_desktop.h"

namespace platform {

QCoro::Task<void> DesktopPushCore::initializeApp() { co_return; }

QCoro::Task<std::optional<QString>> DesktopPushMessaging::getToken() { co_return std::nullopt; }

QCoro::Task<bool> DesktopPushMessaging::requestPermission() { co_return true; }

QCoro::Task<std::optional<PushMessage>> DesktopPushMessaging::getInitialMessage() { co_return std::nullopt; }

void DesktopPushMessaging::setForegroundHandler(Handler handler) { m_handler = std::move(handler); }

bool DesktopPushMessaging::deliver(const PushMessage &message)
{
    if (!m_handler)
        return false;
    // A copy: the handler may replace itself while it runs.
    Handler handler = m_handler;
    handler(message);
    return true;
}

} // namespace platform
