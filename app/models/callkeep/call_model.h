#pragma once
// Call records: one call (outgoing or incoming) with its SIP call handle, the rate a call may carry, and the
// record of a native incoming-call display.
//
// Records that the program shares (the call tables, the call windows, the accounts) are held by
// std::shared_ptr and changed in place, so CallModel::fromJson gives a shared_ptr; the small records
// (CallRate, CurrencyModel) are plain values. Every fromJson throws json::TypeError on input it cannot read;
// it never gives a half-filled record.

#include "core/json_util.h"
#include "core/ordered_map.h"

#include <QDateTime>
#include <QMap>
#include <QPointer>
#include <QString>

#include <memory>

namespace sip {
class Call;
}

class CallModel;
class CKIncomingCall;

// Calls by key (UUID or SIP call id), in the order they were added (the shape of the global call tables).
using CallMap = OrderedMap<QString, std::shared_ptr<CallModel>>;

// The rate of a call: {"cost_per_minute": {currency record}, "max_duration_minutes": integer}. The values are
// checked and dropped, as nothing uses a rate.
class CallRate {
public:
    static CallRate fromJson(const Json &object);
};

class CallModel {
public:
    QString to;          // callee: the dialled number (outgoing), the own extension (incoming)
    QString toUsername;
    QString toHostname;
    QString toName;
    QString toToken;
    QString from;        // caller: the own extension (outgoing), the caller's identity (incoming)
    QString fromToken;
    QString fromUsername;
    QString fromName;
    QString uuid;        // key of the record in its table
    bool hasVideo = false;
    QDateTime created;   // local time
    qint64 createdTime = 0; // microseconds since the epoch
    bool isIncoming = false;      // only records read from the central service's incoming-call information
    bool outgoingPosted = false;  // "action=outgoing" was posted for this record
    QString attendedtransfercalluuid; // second leg of an attended transfer: the held call's window key
    QPointer<sip::Call> transferHeldCall; // the held call of an attended transfer (not owned)
    int answer = 0;
    QString callId;      // SIP call id from the incoming-call information ("call_id")

    // Everything else starts as a new record does: created now, flags false, no handles.
    CallModel(QString to, QString toUsername, QString toHostname, QString toName, QString toToken,
              QString fromToken, QString from, QString fromUsername, QString fromName, QString uuid, bool hasVideo);

    // An outgoing call to `to` with a fresh UUID version 4; all other texts empty, no video.
    static std::shared_ptr<CallModel> defaultOutgoing(const QString &to, const QString &toUsername);
    // The record of a call the user dials: from the account's extension authUser, under the user name
    // callerUsername, to number (which is also the callee's user name until the node says more).
    static std::shared_ptr<CallModel> outgoingFrom(const QString &authUser, const QString &callerUsername,
                                                   const QString &number);

    // The central service's incoming-call information. isIncoming is true. Fails on a missing or malformed
    // "created"/"createdTime", non-integer "callkeep_acked"/"callkeep_reject", a "from"/"to" that is not a
    // map, a malformed "rate" or "balance", or a value that is not a map.
    static std::shared_ptr<CallModel> fromJson(const Json &info);

    // The fourteen members "to", "toUsername", "toName", "toToken", "fromToken", "from", "fromUsername",
    // "fromName", "uuid", "hasVideo", "created", "createdTime", "isIncoming", "answer" in this order.
    Json toJson() const;

    // The SIP user agent's call. Not owned; it becomes null once the call object is gone.
    QPointer<sip::Call> call() const { return m_call; }
    // Attaches the user agent's call: record->setCall(call, call->id()). The Call-ID is kept with it, so the
    // record still names its SIP call after the call object is gone. setCall({}, {}) detaches.
    void setCall(QPointer<sip::Call> call, const QString &sipCallId);
    // True while a call is attached (even if the call object has gone since).
    bool hasCallHandle() const { return !m_callHandleId.isEmpty() || !m_call.isNull(); }
    // The Call-ID given with the attached call; empty when none is attached.
    QString callHandleId() const { return m_callHandleId; }

    // Ends the native incoming-call display that still belongs to an ended incoming call: when direction is
    // "INCOMING", the first record of incomingCalls whose attached call has sipCallId names the display
    // (its uuid) to end. Never throws; a failure prints "onEndedFailedCallState".
    static void onEndedFailedCallState(const QString &direction, const QString &sipCallId,
                                       const CallMap &incomingCalls);

private:
    QPointer<sip::Call> m_call;
    QString m_callHandleId;
};

// One native incoming-call display: the call's UUID, the caller's number and name as the display shows them,
// and what the user did with it.
class CKIncomingCall {
public:
    enum class AnswerState { Ringing, Answered, Rejected, Ended };

    QString uuid;
    QString number;
    QString name;
    bool hasVideo = false;
    AnswerState answerState = AnswerState::Ringing;

    CKIncomingCall() = default;
    CKIncomingCall(QString uuid, QString number, QString name, bool hasVideo = false,
                   AnswerState answerState = AnswerState::Ringing)
        : uuid(std::move(uuid)), number(std::move(number)), name(std::move(name)), hasVideo(hasVideo),
          answerState(answerState)
    {
    }

    // The display that the user answered for a call from `number` (the first in the map's order), so a SIP
    // call arriving afterwards can be paired with it; null when there is none (always so for an empty map).
    static std::shared_ptr<CKIncomingCall> findOneByAnswerStateAnsFromNumber(
        const QString &number, const QMap<QString, std::shared_ptr<CKIncomingCall>> &map);
    static std::shared_ptr<CKIncomingCall> findOneByAnswerStateAnsFromNumber(
        const QString &number, const OrderedMap<QString, std::shared_ptr<CKIncomingCall>> &map);
};
