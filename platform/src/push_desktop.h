#pragma once
#include <platform/push.h>

namespace platform {

// This desktop has no push service: the start-up succeeds, there is no token and no launch message, and
// notifications count as allowed (there is nobody to ask). Nothing ever arrives from outside; deliver()
// hands a message to the program as the service would, for tests and local tools.
class DesktopPushCore : public PushCore {
public:
    QCoro::Task<void> initializeApp() override;
};

class DesktopPushMessaging : public PushMessaging {
public:
    QCoro::Task<std::optional<QString>> getToken() override;
    QCoro::Task<bool> requestPermission() override;
    QCoro::Task<std::optional<PushMessage>> getInitialMessage() override;
    void setForegroundHandler(Handler handler) override;

    // Delivers a message to the current handler; false (and nothing delivered) when there is none.
    bool deliver(const PushMessage &message);

private:
    Handler m_handler;
};

} // namespace platform
