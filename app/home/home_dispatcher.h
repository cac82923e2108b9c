#pragma once
// The home hub's home-bus dispatcher: opens, shrinks, enlarges and closes call windows, switches pages,
// handles joins and disjoins announced by push messages, counts unread messages and shows failures that
// services report as snack bars. Every message is handled as a task of its own, so a handler that waits lets
// the next messages through.

#include "globals/bus.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

class HomePageWidgetState;

class HomeDispatcher : public QObject {
    Q_OBJECT
public:
    explicit HomeDispatcher(HomePageWidgetState *hub);

    // Subscribes to the home bus once; a second call does nothing.
    void _attachStreamListener();
    void cancel();
    bool isSubscribed() const { return m_subscription.has_value(); }

    // One message as the listener gets it.
    QCoro::Task<void> handle(QString message);

    // The push join and disjoin.
    QCoro::Task<void> _updateSelectedExtensionIfNeeded(QString host, QString extension);
    QCoro::Task<void> _handleNotifyCheckoutExtension(QString host);

private:
    using Params = QMap<QString, QString>;
    void incomingCallWindow(const QString &uuid);
    void outgoingCallWindow(const QString &uuid, const QString &server, const QString &authUser, const QString &callId);
    QCoro::Task<void> startAttendedTransfer(QString uuid, QString target);
    void redial();
    QCoro::Task<void> confirmIncomingCall(QString uuid);
    void snackWithAddress(const Params &params, const QString &text);

    QPointer<HomePageWidgetState> m_hub;
    std::optional<Subscription> m_subscription;
};
