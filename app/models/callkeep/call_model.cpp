/*
 * Builds call records from dialled numbers or from the service's JSON, turns them into JSON, and
 * finds the native display that belongs to a SIP call. Records made here go through the one
 * CallModel constructor, which stamps the creation time; fromJson() then replaces that stamp with
 * the sent one. setCall() must have run before onEndedFailedCallState() can find a record, because
 * the search goes by the Call-ID stored there.
 */
#include "models/callkeep/call_model.h"

#include "globals/callkeep_display.h"
#include "core/model_reads.h"
#include "models/currency_model.h"

#include <QDebug>
#include <QUuid>

#include <chrono>

CallRate CallRate::fromJson(const Json &object)
{
    reads::object(object, "rate");
    CurrencyModel::fromJson(json::asObject(object, "cost_per_minute"));
    json::asInt(object, "max_duration_minutes");
    return CallRate();
}

// fromToken comes before from in the parameters but after it in the members. Nearly all parameters
// are QString, so swapped arguments would still compile.
CallModel::CallModel(QString to, QString toUsername, QString toHostname, QString toName, QString toToken,
                     QString fromToken, QString from, QString fromUsername, QString fromName, QString uuid,
                     bool hasVideo)
    : to(std::move(to)), toUsername(std::move(toUsername)), toHostname(std::move(toHostname)),
      toName(std::move(toName)), toToken(std::move(toToken)), from(std::move(from)), fromToken(std::move(fromToken)),
      fromUsername(std::move(fromUsername)), fromName(std::move(fromName)), uuid(std::move(uuid)), hasVideo(hasVideo)
{
    // One clock reading for both, so the two creation times agree.
    const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    createdTime = micros;
    // Integer division drops the last three digits: 1700000000123456 microseconds become
    // 1700000000123 milliseconds, so created is the coarser of the two.
    created = QDateTime::fromMSecsSinceEpoch(micros / 1000);
}

std::shared_ptr<CallModel> CallModel::defaultOutgoing(const QString &to, const QString &toUsername)
{
    // The seven empty texts run from toHostname to fromName in the constructor's order; the UUID
    // is written without braces, as 36 characters.
    return std::make_shared<CallModel>(to, toUsername, QString(), QString(), QString(), QString(), QString(),
                                       QString(), QString(), QUuid::createUuid().toString(QUuid::WithoutBraces),
                                       false);
}

std::shared_ptr<CallModel> CallModel::outgoingFrom(const QString &authUser, const QString &callerUsername,
                                                   const QString &number)
{
    // number fills both to and toUsername; the caller's side starts empty and is set on the two
    // lines below.
    std::shared_ptr<CallModel> record = defaultOutgoing(number, number);
    record->from = authUser;
    record->fromUsername = callerUsername;
    return record;
}

namespace {

// The "token" of a party's "device", or the empty text when either is missing.
QString deviceToken(const Json &party)
{
    if (!json::present(party, "device"))
        return QString();
    const Json &device = reads::object(party.at("device"), "\"device\"");
    return json::guardedText(device, "token");
}

// "rate" and "balance" of a party are checked when present and not kept.
void checkMoney(const Json &party)
{
    if (json::present(party, "rate"))
        CallRate::fromJson(party.at("rate"));
    if (json::present(party, "balance"))
        CurrencyModel::fromJson(party.at("balance"));
}

} // namespace

std::shared_ptr<CallModel> CallModel::fromJson(const Json &info)
{
    reads::object(info, "incoming-call information");

    const QString uuid = json::textForm(info, "uuid");
    const QString callId = json::guardedText(info, "call_id");
    // These two numbers are parsed for the check alone and then dropped.
    if (json::present(info, "callkeep_acked"))
        reads::parseInteger(json::textForm(info, "callkeep_acked"), "\"callkeep_acked\"");
    if (json::present(info, "callkeep_reject"))
        reads::parseInteger(json::textForm(info, "callkeep_reject"), "\"callkeep_reject\"");
    if (json::present(info, "contactstatus"))
        json::textForm(info, "contactstatus");

    const Json &from = json::asObject(info, "from");
    const Json &to = json::asObject(info, "to");

    // The video flag comes as the text "true" from some senders and as the JSON value true from others.
    bool hasVideo = false;
    // Any other value, such as 1 or "True", leaves the flag false instead of failing the whole
    // record.
    if (from.contains("hasVideo")) {
        const Json &v = from.at("hasVideo");
        hasVideo = (v.is_boolean() && v.get<bool>()) || (v.is_string() && v.get_ref<const std::string &>() == "true");
    }
    json::textForm(from, "fromHostname");
    json::textForm(from, "sessionId");
    checkMoney(from);
    json::textForm(to, "sessionId");
    // The callee's "hasVideo" is read but does not count: the record's flag comes from the "from"
    // map alone.
    json::textForm(to, "hasVideo");
    checkMoney(to);

    auto record = std::make_shared<CallModel>(
        json::textForm(to, "extension"), json::textForm(to, "username"), json::guardedText(from, "toHostname"),
        json::textForm(to, "name"), deviceToken(to), deviceToken(from), json::textForm(from, "extension"),
        json::textForm(from, "username"), json::textForm(from, "name"), uuid, hasVideo);
    // Both values overwrite the clock reading the constructor took. If either parse throws, the
    // shared_ptr destroys the record on the way out, so the caller gets no partly filled one.
    record->createdTime = reads::parseInteger(json::textForm(info, "createdTime"), "\"createdTime\"");
    record->created = reads::parseDateTime(json::textForm(info, "created"), "\"created\"");
    record->callId = callId;
    record->isIncoming = true;
    record->answer = 0;
    return record;
}

// The result cannot be fed back to fromJson(): "from" and "to" are texts here and maps there.
// toHostname, callId, the transfer fields and the attached call are left out.
Json CallModel::toJson() const
{
    Json out = Json::object();
    out["to"] = json::s(to);
    out["toUsername"] = json::s(toUsername);
    out["toName"] = json::s(toName);
    out["toToken"] = json::s(toToken);
    out["fromToken"] = json::s(fromToken);
    out["from"] = json::s(from);
    out["fromUsername"] = json::s(fromUsername);
    out["fromName"] = json::s(fromName);
    out["uuid"] = json::s(uuid);
    out["hasVideo"] = hasVideo;
    out["created"] = json::s(reads::dateTimeText(created));
    out["createdTime"] = createdTime;
    out["isIncoming"] = isIncoming;
    out["answer"] = answer;
    return out;
}

// Replaces both parts together. A null call with a non-empty Call-ID still counts as attached in
// hasCallHandle().
void CallModel::setCall(QPointer<sip::Call> call, const QString &sipCallId)
{
    m_call = std::move(call);
    m_callHandleId = sipCallId;
}

void CallModel::onEndedFailedCallState(const QString &direction, const QString &sipCallId,
                                       const CallMap &incomingCalls)
{
    try {
        if (direction != QLatin1String("INCOMING"))
            return;
        std::shared_ptr<CallModel> owner;
        // Matches on the attached call's Call-ID, not on the map's key or the record's callId. The
        // hasCallHandle() test keeps a detached record, whose stored id is empty, from matching an
        // empty sipCallId.
        for (const auto &entry : incomingCalls) {
            const std::shared_ptr<CallModel> &record = entry.second;
            if (record && record->hasCallHandle() && record->callHandleId() == sipCallId) {
                owner = record;
                break;
            }
        }
        if (!owner)
            return;
        CallKeepDisplay *display = callkeep::display();
        // A missing display takes the same path as an endCall() that throws: the catch below logs
        // it and the caller carries on. With no display installed, each matched call therefore
        // ends in that log line.
        if (!display)
            throw std::runtime_error("no native incoming-call display");
        display->endCall(owner->uuid);
    } catch (...) {
        qInfo().noquote() << "onEndedFailedCallState";
    }
}

// The test shared by both lookups. A null record fails it, and numbers are compared as exact text,
// so "0100" does not match "100".
static bool answeredFrom(const std::shared_ptr<CKIncomingCall> &record, const QString &number)
{
    return record && record->answerState == CKIncomingCall::AnswerState::Answered && record->number == number;
}

std::shared_ptr<CKIncomingCall> CKIncomingCall::findOneByAnswerStateAnsFromNumber(
    const QString &number, const QMap<QString, std::shared_ptr<CKIncomingCall>> &map)
{
    // QMap iterates by ascending key. With answered displays from the same number added under "b"
    // and then "a", this returns the one under "a", while the OrderedMap overload returns the one
    // under "b".
    for (const auto &record : map)
        if (answeredFrom(record, number))
            return record;
    return nullptr;
}

std::shared_ptr<CKIncomingCall> CKIncomingCall::findOneByAnswerStateAnsFromNumber(
    const QString &number, const OrderedMap<QString, std::shared_ptr<CKIncomingCall>> &map)
{
    for (const auto &entry : map)
        if (answeredFrom(entry.second, number))
            return entry.second;
    return nullptr;
}
