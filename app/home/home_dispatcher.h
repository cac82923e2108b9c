#pragma once
// The home hub's home-bus dispatcher: opens, shrinks, enlarges and closes call windows, switches pages,
// handles joins and disjoins announced by push messages, counts unread messages and shows failures that
// services report as snack bars.
//
// One table maps every action it acts on to a named handler (home_dispatcher.cpp); any other action is
// ignored. It reaches the hub only through HomeHub, so a test can hand it a fake hub. Every message is
// handled as a task of its own, so a handler that waits (a push join, a transfer's dial) lets the next
// messages through. Runs on the UI thread; the hub outlives it (it is the hub's child).

#include "core/bus.h"

#include <QMap>
#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class HomeHub;

// One parsed home-bus message.
struct HomeMessage {
    QMap<QString, QString> params;
    QString action; // "null" when the message has none
    QString uuid;   // empty when the message has none

    static HomeMessage parse(const QString &message);
    bool has(QLatin1String key) const { return params.contains(key); }
    QString value(QLatin1String key) const { return params.value(key); }
};

class HomeDispatcher : public QObject {
    Q_OBJECT
public:
    explicit HomeDispatcher(HomeHub &hub, QObject *parent = nullptr);

    // Subscribes to the home bus once; a second call does nothing.
    void _attachStreamListener();
    void cancel();
    bool isSubscribed() const { return m_subscription.has_value(); }

    // One message as the listener gets it.
    QCoro::Task<void> handle(QString message);
    // Whether the action has a handler.
    static bool handles(const QString &action);

    // The push join and disjoin.
    QCoro::Task<void> _updateSelectedExtensionIfNeeded(QString host, QString extension);
    QCoro::Task<void> _handleNotifyCheckoutExtension(QString host);

private:
    using Handler = QCoro::Task<void> (HomeDispatcher::*)(HomeMessage);
    static const QHash<QString, Handler> &handlers();

    // The handlers, one per action or group of actions with one effect.
    QCoro::Task<void> rebuild(HomeMessage message);
    QCoro::Task<void> leaveLoading(HomeMessage message);
    QCoro::Task<void> reloadBookings(HomeMessage message);
    QCoro::Task<void> showBookings(HomeMessage message);
    QCoro::Task<void> newMessageAvailable(HomeMessage message);
    QCoro::Task<void> resetUnread(HomeMessage message);
    QCoro::Task<void> pushJoin(HomeMessage message);
    QCoro::Task<void> joined(HomeMessage message);
    QCoro::Task<void> pushDisjoin(HomeMessage message);
    QCoro::Task<void> showExtensions(HomeMessage message);
    QCoro::Task<void> showHotSpots(HomeMessage message);
    QCoro::Task<void> showChat(HomeMessage message);
    QCoro::Task<void> showChatInbox(HomeMessage message);
    QCoro::Task<void> showAiChat(HomeMessage message);
    QCoro::Task<void> incomingCall(HomeMessage message);
    QCoro::Task<void> outgoingCall(HomeMessage message);
    QCoro::Task<void> startAttendedTransfer(HomeMessage message);
    QCoro::Task<void> redial(HomeMessage message);
    QCoro::Task<void> minimise(HomeMessage message);
    QCoro::Task<void> maximise(HomeMessage message);
    QCoro::Task<void> hangup(HomeMessage message);
    QCoro::Task<void> snackWithAddress(HomeMessage message);
    QCoro::Task<void> errorMessage(HomeMessage message);
    QCoro::Task<void> infoMessage(HomeMessage message);
    QCoro::Task<void> confirmIncomingCall(HomeMessage message);

    void outgoingCallWindow(const QString &uuid, const QString &server, const QString &authUser, const QString &callId);

    HomeHub &m_hub;
    std::optional<Subscription> m_subscription;
};
