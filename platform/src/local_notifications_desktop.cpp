/*
 * Listens on the session bus for the notification server's signals and turns a clicked action into
 * a call of the stored handler. track() records a payload under its notification id,
 * onActionInvoked() goes through respond() to look it up, and onNotificationClosed() forgets it,
 * so an id without an entry is ignored.
 */
#include "local_notifications_desktop.h"

#include <QDBusConnection>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
} // namespace

DesktopLocalNotifications::DesktopLocalNotifications(QObject *parent) : QObject(parent) {}

QCoro::Task<bool> DesktopLocalNotifications::initialize(NotificationPermissions permissions, ResponseHandler onResponse)
{
    Q_UNUSED(permissions);
    m_handler = std::move(onResponse);
    // The subscription is made once; a later initialize() only replaces the handler. Without a
    // session bus the flag stays false, so the next call tries again.
    if (!m_connected) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(uint, QString)));
            bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(uint, uint)));
            m_connected = true;
        }
    }
    co_return true;
}

void DesktopLocalNotifications::track(uint notificationId, const QString &payload)
{
    m_payloads.insert(notificationId, payload);
}

bool DesktopLocalNotifications::respond(uint notificationId, const QString &actionId)
{
    const auto it = m_payloads.constFind(notificationId);
    if (it == m_payloads.constEnd() || !m_handler)
        return false;
    // The "default" action is handed on as an empty action id; another key, such as "reply",
    // passes unchanged.
    const NotificationResponse response{*it, actionId == kDefaultAction ? QString() : actionId};
    m_handler(response);
    return true;
}

void DesktopLocalNotifications::onActionInvoked(uint id, const QString &actionKey)
{
    respond(id, actionKey);
}

void DesktopLocalNotifications::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason);
    m_payloads.remove(id);
}

} // namespace platform
