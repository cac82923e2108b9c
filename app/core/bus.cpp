/*
 * Delivers text messages to a channel's listeners and converts between an action with parameters
 * and a query-style string. bus::post encodes the text and hands it to add(), which queues a
 * single call on the application object for the listeners of that moment; a handler can then read
 * it with parse() and action(). A Subscription holds its channel weakly, and id 0 means detached.
 */
#include "core/bus.h"

#include <QCoreApplication>
#include <QTimer>
#include <QUrl>

Subscription &Subscription::operator=(Subscription &&other) noexcept
{
    if (this != &other) {
        // Detaches the listener held so far; once its id is overwritten nothing could remove it.
        cancel();
        m_channel = std::move(other.m_channel);
        m_id = other.m_id;
        // Keeps the moved-from object's destructor from detaching the listener that now belongs
        // here.
        other.m_id = 0;
    }
    return *this;
}

void Subscription::cancel()
{
    if (m_id == 0)
        return;
    if (auto channel = m_channel.lock())
        channel->remove(m_id);
    m_id = 0;
}

void BroadcastChannel::add(const QString &message)
{
    // Snapshot who listens now: a listener added after the post does not get it, one cancelled before
    // delivery does not either (its handler is gone from the weak list).
    std::vector<std::weak_ptr<Handler>> targets;
    targets.reserve(m_listeners.size());
    for (const auto &l : m_listeners)
        targets.push_back(l.handler);
    if (targets.empty())
        return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [targets = std::move(targets), message] {
            // The locked pointer keeps a handler alive through its own call, even when it cancels
            // its subscription from inside.
            for (const auto &weak : targets)
                if (auto handler = weak.lock())
                    (*handler)(message);
        },
        Qt::QueuedConnection);
}

Subscription BroadcastChannel::listen(Handler onData)
{
    const quint64 id = m_nextId++;
    m_listeners.push_back({id, std::make_shared<Handler>(std::move(onData))});
    // The channel must be owned by a shared_ptr; otherwise this weak pointer is empty and cancel()
    // cannot reach the listener.
    return Subscription(weak_from_this(), id);
}

void BroadcastChannel::remove(quint64 id)
{
    std::erase_if(m_listeners, [id](const Listener &l) { return l.id == id; });
}

namespace bus {

static QString encode(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString message(const QString &action, const Params &params)
{
    QString text = QStringLiteral("action=") + encode(action);
    for (const auto &[key, value] : params)
        text += QLatin1Char('&') + encode(key) + QLatin1Char('=') + encode(value);
    return text;
}

static QString formDecode(QString text)
{
    // Must precede percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a b+c".
    text.replace(QLatin1Char('+'), QLatin1Char(' '));
    return QUrl::fromPercentEncoding(text.toUtf8());
}

QMap<QString, QString> parse(const QString &message)
{
    QMap<QString, QString> params;
    const QString query = message.section(QLatin1Char('#'), 0, 0);
    const QStringList pieces = query.split(QLatin1Char('&'));
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece.startsWith(QLatin1Char('=')))
            continue;
        // Only the first "=" separates: "k=a=b" gives key "k" with value "a=b".
        const qsizetype eq = piece.indexOf(QLatin1Char('='));
        if (eq < 0)
            params.insert(formDecode(piece), QString());
        else
            params.insert(formDecode(piece.left(eq)), formDecode(piece.mid(eq + 1)));
    }
    return params;
}

QString action(const QMap<QString, QString> &params)
{
    auto it = params.constFind(QStringLiteral("action"));
    // Only a missing key gives "null"; "action=" gives an empty text.
    return it == params.constEnd() ? QStringLiteral("null") : it.value();
}

void post(const std::shared_ptr<BroadcastChannel> &channel, const QString &action, const Params &params)
{
    if (channel)
        channel->add(message(action, params));
}

} // namespace bus
