#pragma once
// The chat of a PBX node double: one conversation kept newest first, served as the node serves it.
// MESSAGES_MORE answers the page at its "skip" (pageSize messages, newest first); NEW_MESSAGE puts the text
// on top (as the user's own message) unless sends are refused; INBOX_MORE answers the scripted inbox rows.
// Scripted on()/once() replies of the node still come first, so a test can make one request fail.
//
//   doubles::NodeDouble node; node.start();
//   doubles::NodeChat chat(node, QStringLiteral("carol"), 20);   // the signed-in user's inbox
//   chat.addFromPeer(QStringLiteral("bob"), QStringLiteral("hello"));
//   ... the conversation loads; chat.messages holds what the node keeps ...

#include "node_double.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace doubles {

class NodeChat {
public:
    NodeChat(NodeDouble &node, QString inboxUser, int pageSize = 20);
    ~NodeChat();
    NodeChat(const NodeChat &) = delete;
    NodeChat &operator=(const NodeChat &) = delete;

    // What the node keeps of one message (small, so a long conversation costs the test little memory).
    struct Message {
        QString from;
        QString text;
        QString created; // "yyyy-MM-dd HH:mm:ss", UTC
        QString attachment;
    };
    // The message row as the node sends it.
    Json json(const Message &message) const;
    // New messages on top, each a second after the previous newest.
    void addFromPeer(const QString &peer, const QString &text, const QString &attachment = {});
    void addOwn(const QString &text, const QString &attachment = {});
    // count messages, alternating peer and own, oldest "message 1" ... newest "message <count>".
    void fill(int count, const QString &peer);
    // The next message added is a second after this time (at first: 30 days ago).
    void setClock(const QDateTime &utc) { m_clock = utc.toSecsSinceEpoch() - 1; }

    QList<Message> messages; // newest first
    Json inboxRows = Json::array();
    int pageSize;
    bool acceptSends = true;

private:
    QString nextCreated();

    NodeDouble &m_node;
    QString m_user;
    qint64 m_clock;
};

} // namespace doubles
