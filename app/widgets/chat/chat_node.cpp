/*
 * Turns the selected join into a node address and keys, and sends requests encrypted with them:
 * ensureKeys() completes the keys, post() wraps and sends. ChatScreen ties a screen to the main
 * bus and to the application's state from start() until stop(). The coroutines take their
 * arguments by value, because they can outlive the call that began them.
 */
#include "widgets/chat/chat_node.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "helper/aes_helper.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/avatar.h"
#include "utils/time_ago.h"

#include <QGuiApplication>
#include <QUrl>

namespace chat {

NodeKeys keysOf(const std::shared_ptr<SipJoinModel> &join)
{
    NodeKeys keys;
    if (join) {
        keys.hostname = join->hostname;
        keys.key = join->kiv_key;
        keys.iv = join->kiv_iv;
    }
    return keys;
}

QCoro::Task<std::optional<NodeKeys>> ensureKeys(std::shared_ptr<SipJoinModel> join)
{
    NodeKeys keys = keysOf(join);
    // Without a host name there is nowhere to send, so no keys are fetched either.
    if (keys.hostname.isEmpty())
        co_return std::nullopt;
    if (keys.complete())
        co_return keys;
    // Only the keys are read again after the wait; the host name stays the one read before it. An
    // exception from the fetch passes to the caller.
    co_await join->fetchOwnKeys();
    keys.key = join->kiv_key;
    keys.iv = join->kiv_iv;
    if (!keys.complete())
        co_return std::nullopt;
    co_return keys;
}

QCoro::Task<http::RawReply> post(NodeKeys node, Json request, QPointer<QObject> owner)
{
    Json envelope = Json::object();
    // The request is encrypted whole, as JSON text, and travels as one string in the envelope.
    // resendFor() below is given the plain request, not the envelope.
    envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), node.key, node.iv));
    co_return co_await http::post(http::nodeUrl(node.hostname, QStringLiteral("api")), json::dump(envelope),
                                  net::kDefaultTimeLimit, owner, http::resendFor(request));
}


QString timeText(const QString &created, const QDateTime &now)
{
    // The added Z makes the text read as UTC. If "2024-05-01 10:00:00" does not parse as it
    // stands, it is tried again as "2024-05-01T10:00:00Z".
    QDateTime when = QDateTime::fromString(created + QStringLiteral("Z"), Qt::ISODate);
    if (!when.isValid()) {
        QString isoForm = created;
        isoForm.replace(QLatin1Char(' '), QLatin1Char('T'));
        when = QDateTime::fromString(isoForm + QStringLiteral("Z"), Qt::ISODate);
    }
    if (!when.isValid())
        return QString();
    return TimeAgo::timeAgoSinceDateUTC(when, now);
}

void showWhenFound(ui::Avatar *avatar, QCoro::Task<std::optional<QString>> probe, const QString &what)
{
    // Captures nothing on purpose: the lambda object is gone once this function returns, while its
    // parameters live on in the coroutine's frame.
    auto show = [](QPointer<ui::Avatar> avatar, QCoro::Task<std::optional<QString>> probe) -> QCoro::Task<void> {
        const std::optional<QString> found = co_await std::move(probe);
        if (avatar && found)
            avatar->setImageUrl(QUrl(*found));
    };
    async::detached(show(QPointer<ui::Avatar>(avatar), std::move(probe)), what);
}

void ChatScreen::start(QObject *owner, std::function<void(const QString &action)> onAction, std::function<void()> onResumed)
{
    m_owner = owner;
    m_onResumed = std::move(onResumed);
    if (!m_mainBus.isActive() && m_context.live.mainBus) {
        QPointer<QObject> guard(owner);
        m_mainBus = m_context.live.mainBus->listen([guard, onAction = std::move(onAction)](const QString &message) {
            if (guard)
                onAction(bus::action(bus::parse(message)));
        });
    }
    if (!m_lifecycleObserved) {
        m_lifecycleObserved = true;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            QObject::connect(app, &QGuiApplication::applicationStateChanged, owner,
                             [this](Qt::ApplicationState state) { lifecycleChanged(state); });
    }
}

void ChatScreen::stop()
{
    m_stopped = true;
    m_mainBus.cancel();
    // Removes all connections from the application object to the owner, including any made outside
    // this class.
    if (auto *app = QCoreApplication::instance(); app && m_owner)
        QObject::disconnect(app, nullptr, m_owner, nullptr);
}

void ChatScreen::lifecycleChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState before = m_lifecycle;
    m_lifecycle = state;
    // Only a change into the active state counts. m_lifecycle starts as active, so a first report
    // of "active" does not cause a load.
    if (state == Qt::ApplicationActive && before != Qt::ApplicationActive && !m_stopped && m_onResumed)
        m_onResumed();
}

QString userOf(const std::shared_ptr<SessionModel> &session) { return session ? session->user.username : QString(); }

QString ChatScreen::user() const { return userOf(m_context.live.sessionNow()); }

void ChatScreen::tellHub(const QString &action) const
{
    if (m_context.live.homeBus)
        bus::post(m_context.live.homeBus, action);
}

} // namespace chat
