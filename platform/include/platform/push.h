#pragma once
// Push messaging: the service's start-up, this install's token, the permission to show notifications, the
// messages received while the program runs and the message whose tap launched the program.
//
// Only a message's data map is read by the program. Its values are whatever the service delivered (texts as a
// rule; a sender may put a number where a text belongs, and the program checks).

#include <QString>
#include <QVariantMap>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

class PushError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PushMessage {
    QVariantMap data;
};

// The service's core: initialised once before anything else is asked of it.
class PushCore {
public:
    static constexpr const char *kKey = "push_core";
    using Interface = PushCore;
    virtual ~PushCore() = default;
    // Throws PushError when the service cannot start.
    virtual QCoro::Task<void> initializeApp() = 0;
};

class PushMessaging {
public:
    static constexpr const char *kKey = "push_messaging";
    using Interface = PushMessaging;
    using Handler = std::function<void(const PushMessage &)>;

    virtual ~PushMessaging() = default;
    // This install's token, or nothing when the service hands out none.
    virtual QCoro::Task<std::optional<QString>> getToken() = 0;
    // Asks the user (where the platform asks at all); true when notifications are allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // The message whose tap started the program, if any.
    virtual QCoro::Task<std::optional<PushMessage>> getInitialMessage() = 0;
    // Every message received while the program runs goes to this handler, on the main thread. One handler:
    // setting another replaces it, an empty one stops the delivery.
    virtual void setForegroundHandler(Handler handler) = 0;
};

} // namespace platform
