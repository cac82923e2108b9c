/*
 * Builds the JSON requests for the central service and turns the replies into plain results or
 * models. The requests of a signed-in account take their body from sessionBody, which adds the
 * current Globals::session, and go out through httpApi. authenticate instead posts by itself, with
 * its own time limit, and reports failures inside its result rather than by throwing. httpLogout
 * is the one function here that changes shared state: it replaces Globals::session.
 */
#include "models/user/central_requests.h"

#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
#include "core/net.h"
#include "core/redact.h"
#include "core/settings.h"
#include "models/callkeep/call_model.h"
#include "models/user/device_model.h"
#include "models/user/session_model.h"

namespace {

// {"action", "session"[, "data"]} in this order.
Json sessionBody(const char *action, const Json *data = nullptr)
{
    Json body = Json::object();
    body["action"] = action;
    // The session is serialized when the body is built, before the request is awaited, so a
    // session replaced in the meantime does not alter what is sent. Without a session the member
    // is still there, as null.
    body["session"] = Globals::session ? Globals::session->toJson() : Json();
    if (data)
        body["data"] = *data;
    return body;
}

// A result without a statusCode counts as 0 and so as a failure, and so does any other success
// code, such as 201 or 204.
bool isOk(const Json &result) { return result.value("statusCode", 0) == 200; }

} // namespace

QCoro::Task<Json> authenticate(const QString &username, const QString &password, const QString &email,
                               std::chrono::milliseconds timeLimit)
{
    if (Globals::isOffline()) {
        consoleLog(QStringLiteral("authenticate(). No connectivity!"));
        Json offline = Json::object();
        offline["statusCode"] = 500;
        co_return offline;
    }
    try {
        Json user = Json::object();
        user["username"] = json::s(username);
        user["password"] = json::s(password);
        user["email"] = json::s(email);
        Json data = Json::object();
        data["user"] = std::move(user);
        data["device"] = Globals::device ? Globals::device->toJson() : Json();
        data["qrjoins"] = "";
        Json body = Json::object();
        body["action"] = "authenticate";
        body["data"] = std::move(data);

        const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/account"));
        const http::RawReply reply = co_await http::post(url, json::dump(body), timeLimit);
        // Throwing sends a timeout down the same path as a connection error, to the catch below.
        // Dividing by 1000.0 keeps fractions, so a count of 1500 reads as 1.5 s.
        if (reply.timedOut)
            throw HttpError(QStringLiteral("no answer from %1 within %2 s").arg(url.toString()).arg(net::timeLimit(timeLimit).count() / 1000.0).toStdString());
        Json result = Json::object();
        // Error statuses are returned this way too, along with their body, so the caller has to
        // check statusCode before using data.
        result["statusCode"] = reply.status;
        Json replyData = Json::object();
        if (!reply.body.isEmpty()) {
            // The inner throw lands in the outer catch, so the real status is lost: a 502 with an
            // HTML page comes back as statusCode 500 with an error text.
            try {
                replyData = json::parseObject(reply.body);
            } catch (const json::TypeError &) {
                // The parser's own message quotes the body.
                throw json::TypeError("the reply body is not a JSON object");
            }
        }
        result["data"] = std::move(replyData);
        co_return result;
    } catch (const std::exception &e) {
        // The error texts name the address or the JSON problem, never the body or the password.
        const QString error = redact::text(QString::fromUtf8(e.what()));
        consoleLog(QStringLiteral("authenticate() failed: %1").arg(error));
        Json failed = Json::object();
        failed["statusCode"] = 500;
        failed["error"] = json::s(error);
        co_return failed;
    }
}

QCoro::Task<void> httpLogout()
{
    // The body must carry the session that is being ended, so the replacement comes after the
    // request.
    co_await httpApi(QStringLiteral("account"), sessionBody("LOGOUT"));
    Globals::session = co_await SessionModel::createEmptySession();
}

QCoro::Task<std::optional<QList<ContactPhoneModel>>> httpGetContactPhoneList()
{
    const Json result = co_await httpApi(QStringLiteral("myphone"), sessionBody("GET_CONTACTPHONELIST"));
    // An empty array passes this test and gives an empty list, which the caller can tell apart
    // from nullopt.
    if (!isOk(result) || !json::present(result, "data"))
        co_return std::nullopt;
    const Json &data = result.at("data");
    if (!data.is_array())
        throw json::TypeError("GET_CONTACTPHONELIST: \"data\" is not a list");
    QList<ContactPhoneModel> contacts;
    contacts.reserve(qsizetype(data.size()));
    for (const Json &item : data)
        contacts.append(ContactPhoneModel::fromJson(item));
    co_return contacts;
}

QCoro::Task<bool> httpUpsertContactPhone(const ContactPhoneModel &contact)
{
    // Kept in a local because sessionBody takes a pointer, where null means that no data member is
    // written.
    const Json data = contact.toJson();
    const Json result = co_await httpApi(QStringLiteral("myphone"), sessionBody("UPSERT_CONTACTPHONE", &data));
    co_return isOk(result);
}

QCoro::Task<std::shared_ptr<CallModel>> httpGetIncomingCallInfo(const QString &uuid)
{
    Json data = Json::object();
    data["uuid"] = json::s(uuid);
    const Json result = co_await httpApi(QStringLiteral("myphone"), sessionBody("GET_INCOMING_CALL_INFO", &data));
    if (!isOk(result))
        co_return std::shared_ptr<CallModel>();
    // A reply without data is handed on as null, since at() would throw for a missing key.
    co_return CallModel::fromJson(result.contains("data") ? result.at("data") : Json());
}

QCoro::Task<void> httpUpdateCallKeepAckedOrReject(const QString &uuid)
{
    Json data = Json::object();
    data["uuid"] = json::s(uuid);
    data["callkeep_acked"] = 1;
    data["callkeep_reject"] = 0;
    co_await httpApi(QStringLiteral("myphone"), sessionBody("CALLKEEP_ACKED_REJECT", &data));
}
