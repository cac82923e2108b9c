#pragma once
// Local notifications: initialisation with the permissions to ask for, and the response to a notification the
// user tapped. The program posts none of its own today; a response still brings the program forward.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace platform {

// What to ask the user for at initialisation (platforms that ask at all).
struct NotificationPermissions {
    bool alert = true;
    bool sound = true;
    bool badge = true;
};

struct NotificationResponse {
    QString payload;  // what the notification carried when it was posted
    QString actionId; // the action the user chose; empty for a tap on the notification itself
};

class LocalNotifications {
public:
    static constexpr const char *kKey = "local_notifications";
    using Interface = LocalNotifications;
    using ResponseHandler = std::function<void(const NotificationResponse &)>;

    virtual ~LocalNotifications() = default;
    // True when notifications may be shown. One handler: a second initialisation replaces it.
    virtual QCoro::Task<bool> initialize(NotificationPermissions permissions, ResponseHandler onResponse) = 0;
};

} // namespace platform
