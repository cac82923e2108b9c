#pragma once
// What the chat screens share: the encrypted node request they send to the selected node, the one-time key
// fetch before it, the uploads service's avatar addresses and the time-ago text of a node time.
//
// The selected join names the node: its host name is where a request goes and its keys encrypt it, so a
// request is never encrypted with one node's keys and sent to another.

#include "globals/common.h"
#include "core/json_util.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace chat {

// The selected node's host name and keys as they stand (empty texts when no node is selected).
struct NodeKeys {
    QString hostname;
    QString key;
    QString iv;
    bool complete() const { return !hostname.isEmpty() && !key.isEmpty() && !iv.isEmpty(); }
};
NodeKeys selectedNode();

// The selected node's keys, fetched once from the central service (GET_CVSERVER_KEYS) when either is missing;
// nothing when they are still missing afterwards or no node is selected. Connection errors of the fetch
// reach the caller.
QCoro::Task<std::optional<NodeKeys>> ensureKeys();

// POSTs {"data": encryptAES(request)} to https://<node>:8180/api without a time limit. Throws HttpError when
// no HTTP reply came; with an owner, the request is given up once the owner is gone.
QCoro::Task<http::RawReply> post(NodeKeys node, Json request, QPointer<QObject> owner = {});

// "<uploads>/images/<user>.png", or "<uploads>/images/no-image-profile.jpg" for an empty user name.
QString avatarAddress(const QString &username);

// The node sends UTC times without a zone: the time-ago text of created, empty when it does not parse.
QString timeText(const QString &created, const QDateTime &now);

// The signed-in user's user name (empty when signed out).
QString sessionUser();

} // namespace chat
