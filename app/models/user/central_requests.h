#pragma once
// Requests of the central service that several screens share. All but authenticate() go through httpApi
// and so share its 10 s limit, its result map and its failures (HttpError on a connection error).

#include "core/json_util.h"
#include "models/myContact/contact_phone_model.h"

#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

class CallModel;

// The sign-in waits far longer than httpApi's 10 s (the service makes a session), but not for ever: the
// login screen keeps one sign-in in flight, and a server that never answers must not lock it out.
inline constexpr std::chrono::milliseconds kSignInTimeLimit{30000};

// The interactive sign-in ("authenticate" to /api/account, no session member). Never throws:
// {"statusCode": <HTTP status>, "data": <reply object, {} when empty>} after any answer, {"statusCode": 500}
// offline (nothing sent), {"statusCode": 500, "error": <text>} after a failure (connection error, a body that
// is not a JSON object, no answer within timeLimit: the request is aborted). Nothing is stored and the
// password is never printed.
QCoro::Task<Json> authenticate(const QString &username, const QString &password, const QString &email,
                               std::chrono::milliseconds timeLimit = kSignInTimeLimit);

// "LOGOUT"; afterwards Globals::session is a new empty session. Connection errors reach the caller (and leave
// the session as it was); any HTTP status counts as done.
QCoro::Task<void> httpLogout();

// "GET_CONTACTPHONELIST": the contacts of the reply (its decoded body, the result's "data"), in order; nothing
// unless the status is 200 and the body is present and not null. A body that is not a list (an empty body
// included), or an item that is not a contact object, throws json::TypeError.
QCoro::Task<std::optional<QList<ContactPhoneModel>>> httpGetContactPhoneList();

// "UPSERT_CONTACTPHONE" with the contact's JSON form: true exactly when the status is 200.
QCoro::Task<bool> httpUpsertContactPhone(const ContactPhoneModel &contact);

// "GET_INCOMING_CALL_INFO" for a call UUID: on status 200 the call that the reply's body (the result's
// "data") describes, else null. A body that CallModel::fromJson cannot read throws json::TypeError.
QCoro::Task<std::shared_ptr<CallModel>> httpGetIncomingCallInfo(const QString &uuid);

// "CALLKEEP_ACKED_REJECT" (acknowledged, not rejected) for a call UUID; the answer is not examined.
QCoro::Task<void> httpUpdateCallKeepAckedOrReject(const QString &uuid);
