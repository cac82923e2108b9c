/*
 * Wraps an action and its data in one JSON object and posts it without a session, turning a
 * timed-out reply into an HttpError so that callers need not test for it.
 */
#include "widgets/account/public_request.h"

#include "core/net.h"
#include "core/settings.h"

namespace account {

Json actionBody(const QString &action, const Json &data)
{
    Json body = Json::object();
    body["action"] = json::s(action);
    body["data"] = data;
    return body;
}

QCoro::Task<http::RawReply> postWithoutSession(QString service, Json body, QPointer<QObject> owner,
                                               std::chrono::milliseconds timeLimit)
{
    const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/") + service);
    http::RawReply reply = co_await http::post(url, json::dump(body), timeLimit, owner, http::resendFor(body));
    // Dividing by 1000.0 keeps fractions: a count of 2500 is told as 2.5 s.
    if (reply.timedOut)
        throw HttpError(QStringLiteral("no answer from %1 within %2 s").arg(url.toString()).arg(net::timeLimit(timeLimit).count() / 1000.0).toStdString());
    co_return reply;
}

} // namespace account
