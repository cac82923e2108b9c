#pragma once
// Broadcast text channels ("buses") and the one way messages are built and read.
//
// A post returns at once; every listener subscribed at that moment gets the message afterwards, on a later
// turn of the event loop, in posting order. A channel without listeners drops the message.

#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class BroadcastChannel;

// Keeps a listener attached while it lives; cancel() (or destruction) detaches it.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<BroadcastChannel> channel, quint64 id) : m_channel(std::move(channel)), m_id(id) {}
    Subscription(Subscription &&other) noexcept { *this = std::move(other); }
    Subscription &operator=(Subscription &&other) noexcept;
    Subscription(const Subscription &) = delete;
    Subscription &operator=(const Subscription &) = delete;
    ~Subscription() { cancel(); }

    void cancel();
    bool isActive() const { return m_id != 0; }

private:
    std::weak_ptr<BroadcastChannel> m_channel;
    quint64 m_id = 0;
};

class BroadcastChannel : public std::enable_shared_from_this<BroadcastChannel> {
public:
    using Handler = std::function<void(const QString &)>;

    explicit BroadcastChannel(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }

    void add(const QString &message);
    // onError and onDone only print, as every listener of the program does; this channel never errors or ends.
    [[nodiscard]] Subscription listen(Handler onData);
    int listenerCount() const { return int(m_listeners.size()); }

private:
    friend class Subscription;
    void remove(quint64 id);

    struct Listener {
        quint64 id;
        std::shared_ptr<Handler> handler;
    };
    QString m_name;
    std::vector<Listener> m_listeners;
    quint64 m_nextId = 1;
};

namespace bus {

using Params = QList<QPair<QString, QString>>;

// "action=<name>&<key>=<value>..." with every key and value percent-encoded, so that "+", "&", "=" and "#"
// in a value arrive intact.
QString message(const QString &action, const Params &params = {});

// Reads a message as the query of a URL: "#" ends it; pieces split at "&", each at its first "=";
// a piece without "=" is a key with an empty value; a piece starting with "=" is ignored; keys and values are
// form-decoded ("%XX" UTF-8 bytes, "+" a space); a later duplicate wins.
QMap<QString, QString> parse(const QString &message);

// The "action" of a parsed message, or "null" when it has none.
QString action(const QMap<QString, QString> &params);

// Posts message(action, params) on a channel: the one way the program sends on a bus. A channel that is gone
// (null) drops it, as a channel without listeners does.
void post(const std::shared_ptr<BroadcastChannel> &channel, const QString &action, const Params &params = {});

} // namespace bus
