#pragma once
// The HTTP clients that carry the program's JSON exchanges: httpApi for the central service, http::postJson
// for any other (the node's, in models/sip/node_http.h, build on it).
//
// Results are {"statusCode": <HTTP status>, "data": <the reply body decoded as JSON, {} when it is empty or
// not JSON>}, whatever the status. After 10 s without a reply the result is {"statusCode": 500, "data": {}}
// and "action=http_timeout&address=<URL>&func=<name>()" goes out on the home bus; the late reply is aborted.
// Connection and TLS failures (no reply at all) throw HttpError to the caller; so does a redirect (3xx but
// 304), which is never followed, and an address that is neither https nor plain http to a loopback address
// (nothing is sent to it).
//
// Nothing here prints a request body, a reply or a secret.

#include "core/json_util.h"
#include "core/net.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

// No HTTP reply at all: host lookup, refused or reset connection, TLS failure, a peer that is not HTTP; or
// none that counts: a redirect, or an address that was refused before anything was sent.
class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace http {

inline constexpr std::chrono::milliseconds kTimeout{10000};
inline constexpr int kNodePort = 8180;

// "https://<host>:8180/<path>".
QUrl nodeUrl(const QString &hostname, const QString &path);

// What came back from one POST.
struct RawReply {
    bool timedOut = false; // no reply within the limit (the request was aborted; status and body are empty)
    int status = 0;
    QByteArray body;
};

// Whether a request may be re-sent by the network stack (see net::Resend): Allowed only for the read-only
// requests (by their "action" or node "type", listed in common.cpp), Never for everything else, so a request
// nobody thought about is sent once.
net::Resend resendFor(const Json &request);

// What a screen that has no failure text of its own for it tells the user when its request got no answer
// within the limit (in the screen's snack bar).
QString noAnswerText();

// What a dropped connection of a request sent once is reported as: it may or may not have reached the server.
inline constexpr char kNotConfirmed[] = "the connection dropped before the answer: the request could not be confirmed";

// One POST of body with the one header "Content-Type: application/json; charset=UTF-8". A timeout of zero or
// less means net::kDefaultTimeLimit: nothing waits for ever. Throws HttpError when no HTTP reply came at all
// (kNotConfirmed when a request sent once lost its connection). With an owner, the request is aborted once
// the owner is destroyed (an HttpError). resend: net::Resend::Allowed only for read-only requests.
QCoro::Task<RawReply> post(QUrl url, QByteArray body, std::chrono::milliseconds timeout = kTimeout,
                           QPointer<QObject> owner = {}, net::Resend resend = net::Resend::Never);

// The same with the caller's own headers (name, value) in place of the JSON content type: for services whose
// requests are forms or carry credentials in a header.
QCoro::Task<RawReply> postWithHeaders(QUrl url, QByteArray body, QList<QPair<QByteArray, QByteArray>> headers,
                                      std::chrono::milliseconds timeout = kTimeout, QPointer<QObject> owner = {},
                                      net::Resend resend = net::Resend::Never);

// post() turned into the result map described at the top of this file. timeoutFunc names the caller in the
// "http_timeout" bus message ("httpAPi", "httpCv", "join", ...), timeoutLine (when not empty) is printed on a
// time-out; the node requests of the join record use this too. With an owner, the request is aborted once
// the owner is destroyed (an HttpError, as for post()).
QCoro::Task<Json> postJson(QUrl url, QByteArray body, QString timeoutFunc, QString timeoutLine = QString(),
                           std::chrono::milliseconds timeout = kTimeout, net::Resend resend = net::Resend::Never,
                           QPointer<QObject> owner = {});

} // namespace http

// POST body to the central service's "/api/<service>".
//
// A request made for a page names the page (or its state) as owner: when the page goes, the request is
// aborted and the caller gets an HttpError, so an answer never lands on a page that is gone and a server
// that never answers holds nothing open for it. A caller with an owner checks that its page is still there
// after the co_await, in its error path too. Without an owner the request belongs to the program (a logout,
// a removal or a booking the service may already be carrying out, the models' loads).
QCoro::Task<Json> httpApi(const QString &service, const Json &body, QPointer<QObject> owner = {});
