#pragma once
// The central-service requests that the signed-out screens post themselves (sign-up, password recovery,
// e-mail verification): {"action", "data"} without a session member, to "/api/<service>".
//
// These wait far longer than httpApi's 10 s (the service may send mail first), but not for ever: each screen
// keeps one request in flight per button, and a service that never answers must not leave it locked.

#include "globals/common.h"
#include "core/json_util.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace account {

inline constexpr std::chrono::milliseconds kRequestTimeLimit{30000};

// Body {"action": action, "data": data}, in this order.
Json actionBody(const QString &action, const Json &data);

// POSTs the body to the central service's "/api/<service>" and gives the raw reply (any status). Throws
// HttpError when no HTTP reply came: connection or TLS failure, no answer within timeLimit (the request is
// given up), or owner destroyed meanwhile. Prints nothing of the body or the reply.
QCoro::Task<http::RawReply> postWithoutSession(QString service, Json body, QPointer<QObject> owner,
                                               std::chrono::milliseconds timeLimit = kRequestTimeLimit);

} // namespace account
