#pragma once
// What the chat screens share: the encrypted node request they send to the selected node, the one-time key
// fetch before it, the uploads service's avatar addresses, the time-ago text of a node time, and their
// start-up (ChatScreen).
//
// The selected join names the node: its host name is where a request goes and its keys encrypt it, so a
// request is never encrypted with one node's keys and sent to another.

#include "globals/common.h"
#include "core/bus.h"
#include "core/json_util.h"
#include "widgets/hub_pages.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace ui {
class Avatar;
}

namespace chat {

// A node's host name and keys as they stand (empty texts when no node is selected).
struct NodeKeys {
    QString hostname;
    QString key;
    QString iv;
    bool complete() const { return !hostname.isEmpty() && !key.isEmpty() && !iv.isEmpty(); }
};
NodeKeys keysOf(const std::shared_ptr<SipJoinModel> &join);

// The join's keys, fetched once from the central service (GET_CVSERVER_KEYS) when either is missing;
// nothing when they are still missing afterwards or there is no join. Connection errors of the fetch reach
// the caller.
QCoro::Task<std::optional<NodeKeys>> ensureKeys(std::shared_ptr<SipJoinModel> join);

// POSTs {"data": encryptAES(request)} to https://<node>:8180/api within the network layer's time limit. Throws
// HttpError when no HTTP reply came; with an owner, the request is given up once the owner is gone.
QCoro::Task<http::RawReply> post(NodeKeys node, Json request, QPointer<QObject> owner = {});

// The node sends UTC times without a zone: the time-ago text of created, empty when it does not parse.
QString timeText(const QString &created, const QDateTime &now);

// The user name of session (empty when signed out).
QString userOf(const std::shared_ptr<SessionModel> &session);

// Shows on avatar the picture probe finds, if the avatar is still there then; what names the caller in the
// console when the probe fails.
void showWhenFound(ui::Avatar *avatar, QCoro::Task<std::optional<QString>> probe, const QString &what);

// The start-up and the surroundings both chat screens share, from the context the hub (or the opening
// screen) hands them: the main bus heard from the start until stop(), a load at each return to the
// foreground, the selected node and the signed-in user as they stand when asked.
class ChatScreen {
public:
    explicit ChatScreen(HomePageContext context) : m_context(std::move(context)) {}
    ~ChatScreen() { stop(); }
    ChatScreen(const ChatScreen &) = delete;
    ChatScreen &operator=(const ChatScreen &) = delete;

    // Listens to the main bus (once) with onAction (the message's action) and, once, to the application's
    // state: onResumed runs when it becomes active again. Both run on owner's thread and never after stop().
    void start(QObject *owner, std::function<void(const QString &action)> onAction, std::function<void()> onResumed);
    // Cancels both; later replies change nothing.
    void stop();
    bool stopped() const { return m_stopped; }

    Qt::ApplicationState lastLifecycleState() const { return m_lifecycle; }
    // The application's state changed to state: onResumed when it became active again.
    void lifecycleChanged(Qt::ApplicationState state);

    const HomePageContext &context() const { return m_context; }
    NodeKeys node() const { return keysOf(m_context.live.joinNow()); }
    QCoro::Task<std::optional<NodeKeys>> ensureKeys() const { return chat::ensureKeys(m_context.live.joinNow()); }
    // The signed-in user's user name (empty when signed out).
    QString user() const;
    // Tells the hub (the home bus) action; nothing without a home bus.
    void tellHub(const QString &action) const;
    // The picture to show for address, as the image cache found it; nothing without one.
    QCoro::Task<std::optional<QString>> picture(QString address) const { return m_context.live.pictureOf(std::move(address)); }

private:
    HomePageContext m_context;
    Subscription m_mainBus;
    QPointer<QObject> m_owner;
    std::function<void()> m_onResumed;
    bool m_stopped = false;
    bool m_lifecycleObserved = false;
    Qt::ApplicationState m_lifecycle = Qt::ApplicationActive;
};

} // namespace chat
