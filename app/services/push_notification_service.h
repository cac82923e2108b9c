#pragma once
// Push messages. This desktop has no push service: start-up succeeds, there is no token and no launch
// message. (The message routing comes with its own change.)

#include <qcoro/qcorotask.h>

class FirebaseStubInitializer {
public:
    static QCoro::Task<void> init();
};

class PushNotificationService {
public:
    static QCoro::Task<void> registerNotification();
    static QCoro::Task<void> checkForInitialMessage();
};
