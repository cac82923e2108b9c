#include "services/push_notification_service.h"

#include "globals/console.h"

QCoro::Task<void> FirebaseStubInitializer::init()
{
    consoleLog(QStringLiteral("Skipping Firebase initialization on this platform."));
    co_return;
}

QCoro::Task<void> PushNotificationService::registerNotification() { co_return; }

QCoro::Task<void> PushNotificationService::checkForInitialMessage() { co_return; }
