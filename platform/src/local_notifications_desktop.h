#pragma once
#include <platform/local_notifications.h>

#include <QHash>
#include <QObject>

namespace platform {

// Notifications of the desktop's notification server (org.freedesktop.Notifications on the session bus).
// Nobody is asked for permission on a desktop. Only answers to notifications this program posted are
// handed on: the server broadcasts every client's actions, and another program's must not reach ours.
class DesktopLocalNotifications : public QObject, public LocalNotifications {
    Q_OBJECT
public:
    explicit DesktopLocalNotifications(QObject *parent = nullptr);

    QCoro::Task<bool> initialize(NotificationPermissions permissions, ResponseHandler onResponse) override;

    // Remembers the payload of a notification the server accepted under this id (posting itself is the
    // caller's business; the program posts none today).
    void track(uint notificationId, const QString &payload);
    // Hands a response to the handler as the server's answer would; false when nothing was delivered
    // (no handler, or an id this program did not post).
    bool respond(uint notificationId, const QString &actionId);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    ResponseHandler m_handler;
    QHash<uint, QString> m_payloads;
    bool m_connected = false;
};

} // namespace platform
