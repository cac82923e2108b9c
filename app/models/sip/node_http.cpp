/*
 * Sends plain requests to a node's "api" URL as coroutines. httpCv returns the reply as Json,
 * while httpCvPing reduces it to a bool and also records that in the node's join.
 */
#include "models/sip/node_http.h"

#include "core/console.h"
#include "globals/globals.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"

QCoro::Task<Json> httpCv(QString hostname, const Json &body, QPointer<QObject> owner)
{
    if (hostname.isEmpty())
        hostname = Globals::sipSelected ? Globals::sipSelected->sip_server : QString();
    if (hostname.isEmpty()) {
        Json result = Json::object();
        result["statusCode"] = 502;
        co_return result;
    }
    // The body reference is last used in these arguments, before the coroutine waits for the
    // reply, so the request works on the dumped text and not on the caller's Json.
    co_return co_await http::postJson(http::nodeUrl(hostname, QStringLiteral("api")), json::dump(body),
                                      QStringLiteral("httpCv"), QString(), http::kTimeout, http::resendFor(body),
                                      std::move(owner));
}

QCoro::Task<bool> httpCvPing(const QString &hostnameRef, QPointer<QObject> owner)
{
    // The caller's text may be gone once this coroutine resumes.
    const QString hostname = hostnameRef;
    if (hostname.isEmpty() || Globals::isOffline())
        co_return false;
    // Noted before the wait, because afterwards a null owner could mean either that none was given
    // or that it was destroyed.
    const bool owned = !owner.isNull();
    // Starts false, so an exception below still reaches the pingOK update as a failed ping.
    bool ok = false;
    try {
        const http::RawReply reply = co_await http::post(http::nodeUrl(hostname, QStringLiteral("api")),
                                                         QByteArrayLiteral(R"({"type":"PING"})"), http::kTimeout, owner,
                                                         net::Resend::Allowed);
        ok = !reply.timedOut && reply.status == 200;
        if (reply.timedOut)
            consoleLog(QStringLiteral("httpCvPing %1:%2 timed out").arg(hostname).arg(http::kNodePort));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("httpCvPing %1:%2 failed: %3").arg(hostname).arg(http::kNodePort).arg(QString::fromUtf8(e.what())));
    }
    if (owned && !owner)
        co_return false; // given up with its owner: says nothing about the node
    // Looked up only after the wait, so a join added or removed meanwhile is handled as it stands
    // now.
    if (auto join = Globals::sip_joins.value(hostname))
        join->pingOK = ok;
    co_return ok;
}
