#pragma once
// What the Google and Apple sign-ins need of their helper servers: which addresses may be used at all, the
// GET that polls them, the addresses they are asked with, and the state token that names one sign-in.
//
// The helpers' replies carry a user name and a password: nothing here prints a reply or a body.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>

namespace signin {

// Apple's authorization page of Sign in with Apple.
inline constexpr const char *kAppleAuthorizeEndpoint = "https://appleid.apple.com/auth/authorize";

// An address a sign-in may talk to or open: https with a host, or plain http to a loopback address (a helper
// running on this machine). Everything else (other schemes, files, programs) is refused.
bool isAllowedAddress(const QUrl &url);

struct Reply {
    int status = 0;
    QByteArray body;
};

// GET url and give status and body, whatever the status. Redirects are followed only to the same scheme,
// host and port: a helper's reply names a password, so another server must not be able to answer for it.
// Throws HttpError when no HTTP reply came (connection, TLS, no answer within timeLimit, owner destroyed).
QCoro::Task<Reply> get(QUrl url, QPointer<QObject> owner, std::chrono::milliseconds timeLimit);

// base + "/" + path + "?" + name + "=" + value, the value percent-encoded, so whatever it holds stays one
// query value.
QUrl withQuery(const QUrl &base, const QString &path, const QString &name, const QString &value);

// The authorization address: response_type, response_mode, client_id, redirect_uri (the helper's
// "/callback"), scope and state, in this order, each value percent-encoded.
QUrl appleAuthorizationUrl(const QUrl &helper, const QString &clientId, const QString &state);

// A fresh token of decimal digits from the operating system's cryptographically secure source.
QString stateToken();
inline constexpr int kStateTokenDigits = 32;

} // namespace signin
