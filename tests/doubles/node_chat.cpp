/*
 * Answers chat requests from a live message list through one handler installed on the node, so
 * whatever a test adds or changes shows in the next reply. Messages from the peer and from the
 * user share one stamping clock and leave as rows built by json(). The handler holds a pointer to
 * this object, so the destructor takes it off again, and the node has to outlive the chat.
 */
#include "node_chat.h"

#include <QDateTime>

namespace doubles {

NodeChat::NodeChat(NodeDouble &node, QString inboxUser, int size)
    : pageSize(size), m_node(node), m_user(std::move(inboxUser)),
      m_clock(QDateTime::currentDateTimeUtc().addDays(-30).toSecsSinceEpoch())
{
    m_node.setHandler([this](const Request &request) -> std::optional<Reply> {
        if (request.key == QLatin1String("MESSAGES_MORE")) {
            // With 45 messages, a skip of 20 and a pageSize of 20, the page holds indexes 20 to
            // 39. A skip at or past the end gives an empty array, still with statusCode 200.
            const qint64 skip = request.inner.value("skip", qint64(0));
            Json page = Json::array();
            for (qint64 i = skip; i < qint64(messages.size()) && i < skip + pageSize; ++i)
                page.push_back(json(messages.at(int(i))));
            return Reply::json({{"statusCode", 200}, {"data", page}});
        }
        if (request.key == QLatin1String("NEW_MESSAGE")) {
            if (!acceptSends)
                return Reply::json({{"statusCode", 500}, {"message", "refused"}});
            addOwn(json::q(request.inner.value("message", std::string())),
                   json::q(request.inner.value("attachment", std::string())));
            return Reply::json({{"statusCode", 200}});
        }
        if (request.key == QLatin1String("INBOX_MORE"))
            return Reply::json({{"statusCode", 200}, {"data", inboxRows}});
        return std::nullopt;
    });
}

NodeChat::~NodeChat() { m_node.setHandler({}); }

QString NodeChat::nextCreated()
{
    // Advancing before formatting gives each message its own second. setClock stores one second
    // less than its argument, so after setClock(12:00:00) the next stamp is 12:00:00 itself.
    m_clock += 1;
    return QDateTime::fromSecsSinceEpoch(m_clock, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

Json NodeChat::json(const Message &message) const
{
    const QString &from = message.from;
    const QString &created = message.created;
    Json m = Json::object();
    // The id comes from the stamp alone, so ids stay distinct only while stamps do; turning the
    // clock back can repeat them.
    m["id"] = "m-" + created.toStdString();
    m["inboxid"] = json::s(m_user);
    m["created"] = json::s(created);
    m["from"] = json::s(from);
    m["to"] = json::s(from == m_user ? QStringLiteral("peer") : m_user);
    m["roomid"] = "";
    m["message"] = json::s(message.text);
    m["attachment"] = json::s(message.attachment);
    return m;
}

void NodeChat::addFromPeer(const QString &peer, const QString &text, const QString &attachment)
{
    messages.prepend(Message{peer, text, nextCreated(), attachment});
}

void NodeChat::addOwn(const QString &text, const QString &attachment)
{
    messages.prepend(Message{m_user, text, nextCreated(), attachment});
}

void NodeChat::fill(int count, const QString &peer)
{
    for (int i = 1; i <= count; ++i) {
        const QString text = QStringLiteral("message %1").arg(i);
        // fill(3, "bob") leaves, from the top, "message 3" from bob, "message 2" from the user and
        // "message 1" from bob.
        if (i % 2)
            addFromPeer(peer, text);
        else
            addOwn(text);
    }
}

} // namespace doubles
