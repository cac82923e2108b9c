#include "globals/common.h"

#include "core/bus.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "core/net.h"
#include "core/settings.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <QSet>

#include <memory>

namespace http {

namespace {
// The requests that only read: the central service's actions and the node's types that change nothing, so
// Qt's one re-send after a dropped connection cannot do anything twice. Everything else is sent once.
const QSet<QString> &readOnlyRequests()
{
    static const QSet<QString> names{
        // central service
        QStringLiteral("AUTH_WITH_SAVED_SESSION"), QStringLiteral("GET_MYSIP_JOINS"), QStringLiteral("GET_CVSERVER_KEYS"),
        QStringLiteral("GET_CONTACTPHONELIST"), QStringLiteral("GET_INCOMING_CALL_INFO"), QStringLiteral("INIT_EDIT"),
        QStringLiteral("GET_EDIT"), QStringLiteral("GET_MYHOTSPOTS"), QStringLiteral("HOTSPOT_IN_RANGE"),
        QStringLiteral("GET_HOTELS"), QStringLiteral("GET_MYBOOKINGS"), QStringLiteral("GET_MYBOOKINGDETAIL"),
        // node
        QStringLiteral("PING"), QStringLiteral("MORE_USERS"), QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
        QStringLiteral("GET_EXTENSION"), QStringLiteral("CDR_MORE"), QStringLiteral("INBOX_MORE"),
        QStringLiteral("MESSAGES_MORE"), QStringLiteral("TYPEAHEAD_EXTENSIONS"), QStringLiteral("TYPEAHEAD_CONTACTS"),
    };
    return names;
}
} // namespace

net::Resend resendFor(const Json &request)
{
    if (!request.is_object())
        return net::Resend::Never;
    for (const char *key : {"action", "type"}) {
        const auto it = request.find(key);
        if (it != request.end() && it->is_string())
            return readOnlyRequests().contains(QString::fromStdString(it->get<std::string>())) ? net::Resend::Allowed
                                                                                                : net::Resend::Never;
    }
    return net::Resend::Never;
}

QString noAnswerText() { return QStringLiteral("The server did not answer."); }

QUrl nodeUrl(const QString &hostname, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(hostname);
    url.setPort(kNodePort);
    url.setPath(QLatin1Char('/') + path);
    return url;
}

QCoro::Task<RawReply> post(QUrl url, QByteArray body, std::chrono::milliseconds timeout, QPointer<QObject> owner,
                           net::Resend resend)
{
    // Built before the co_await: GCC 12 cannot keep an initializer list alive across one.
    QList<QPair<QByteArray, QByteArray>> headers;
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json; charset=UTF-8")));
    co_return co_await postWithHeaders(std::move(url), std::move(body), std::move(headers), timeout, std::move(owner),
                                       resend);
}

QCoro::Task<RawReply> postWithHeaders(QUrl url, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
                                      std::chrono::milliseconds timeout, QPointer<QObject> owner, net::Resend resend)
{
    // What goes out here is a JSON exchange with a password, a session or a node's encrypted request: never
    // over plain http to another machine. (The settings refuse such an address at start already; an address
    // from elsewhere, a node's included, meets the same rule here.)
    if (!net::isSecureAddress(url))
        throw HttpError(QStringLiteral("refused to send to \"%1\": only https, or plain http to a loopback address")
                            .arg(url.toString(QUrl::RemoveUserInfo)).toStdString());
    const std::chrono::milliseconds limit = net::timeLimit(timeout);
    QNetworkRequest request = net::request(url);
    request.setTransferTimeout(int(limit.count()));
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::post(request, body, resend),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    const bool owned = !owner.isNull();
    if (owned)
        net::abortWhenGone(owner.data(), reply.get());
    const bool finished = co_await qCoro(reply.get()).waitForFinished(limit);
    RawReply result;
    if (!finished) {
        // The late answer is of no use to anybody: drop the connection instead of holding it open.
        reply->abort();
        result.timedOut = true;
        co_return result;
    }
    if (owned && !owner)
        throw HttpError("the request's owner went away");
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A transport error after the status line (aborted, connection lost) leaves the body cut short: it is
    // the error, not the status, that says what happened. HTTP error statuses come with their own codes.
    const bool transportError = reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ProxyConnectionRefusedError;
    // Not followed (see net::request()): the body is not sent on, and the caller hears of no answer. (Qt
    // rewinds the body of a request sent once on a 307 or 308 even so, which fails: the redirect is the
    // cause, not a dropped connection.)
    if (status.isValid() && net::isRedirect(status.toInt()))
        throw HttpError(QStringLiteral("the server answered %1 (a redirect), which is not followed").arg(status.toInt()).toStdString());
    if (reply->error() == QNetworkReply::ContentReSendError)
        throw HttpError(kNotConfirmed);
    if (!status.isValid() || transportError)
        throw HttpError(reply->errorString().toStdString());
    result.status = status.toInt();
    result.body = reply->readAll();
    co_return result;
}

QCoro::Task<Json> postJson(QUrl url, QByteArray body, QString timeoutFunc, QString timeoutLine,
                           std::chrono::milliseconds timeout, net::Resend resend, QPointer<QObject> owner)
{
    RawReply reply = co_await post(url, std::move(body), timeout, std::move(owner), resend);
    if (reply.timedOut) {
        if (!timeoutLine.isEmpty())
            consoleLog(timeoutLine);
        bus::post(Globals::app().homeStreamController, bus::actions::kHttpTimeout,
            {{QStringLiteral("address"), url.toString()}, {QStringLiteral("func"), timeoutFunc + QStringLiteral("()")}});
        // Read from here on as a reply of status 500 with the body "Error".
        reply.status = 500;
        reply.body = "Error";
    }

    Json result = Json::object();
    result["statusCode"] = 500;
    result["data"] = Json::object();
    result["statusCode"] = reply.status;
    if (reply.status != 200 && reply.status != 304)
        consoleLog(QStringLiteral("55: Failed httpApi()"));
    try {
        result["data"] = json::parse(reply.body);
    } catch (const std::exception &) {
        // The parser's message quotes the body; only its size is printed.
        consoleLog(QStringLiteral("54: Exception: reply body is not JSON (%1 bytes)").arg(reply.body.size()));
    }
    co_return result;
}

} // namespace http

QCoro::Task<Json> httpApi(const QString &service, const Json &body, QPointer<QObject> owner)
{
    const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/") + service);
    co_return co_await http::postJson(url, json::dump(body), QStringLiteral("httpAPi"),
                                      QStringLiteral("❌ common.httpApi error: timeout"), http::kTimeout,
                                      http::resendFor(body), std::move(owner));
}
