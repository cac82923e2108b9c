#pragma once
// The process's network access: one QNetworkAccessManager and one TLS configuration that trusts the system's
// CAs plus the deployment's extra CA bundle. Certificates are always verified; nothing here ignores errors.

#include "core/secure_address.h" // isSecureAddress()

#include <QSslConfiguration>
#include <QUrl>

#include <chrono>
#include <optional>

class QByteArray;
class QHttpMultiPart;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QObject;

namespace net {

QNetworkAccessManager *manager();
QSslConfiguration sslConfiguration();
// Re-reads the CA bundle (after DeploymentSettings::reload()). Requests still running finish where they
// are; later ones never use a connection opened before.
void resetSslConfiguration();

// Aborts the reply on a later turn of the event loop, unless it has finished by then. Never at once: a reply
// aborted from inside one of its own signals (a waiter that resumed there, an owner that went meanwhile)
// emits its errors and its end a second time, and a waiter would be resumed twice.
void abortLater(QNetworkReply *reply);

// abortLater(reply) once owner is destroyed: leaving a page gives up what it asked for.
void abortWhenGone(QObject *owner, QNetworkReply *reply);

// abortLater() for every request still waiting for its answer; each one's waiter then resumes with the abort
// as its error. For the end of the program or of a test, where an answer that never comes would leave its
// waiter suspended for good. Gives how many requests were still waiting.
int abortAll();

// How long any request may wait for its answer when nothing shorter was asked for: no request waits for
// ever, so no button stays busy for good behind a server that never answers.
inline constexpr std::chrono::milliseconds kDefaultTimeLimit{30000};

// The limit a request gets: limit itself (kDefaultTimeLimit when zero or less), but never longer than the
// longest wait when one is set. Every request of the program takes its limit from here.
std::chrono::milliseconds timeLimit(std::chrono::milliseconds limit = kDefaultTimeLimit);

// Caps every request's limit, the ones that name their own included (nothing: no cap, as in the program).
// For tests of what a screen does when a server never answers: they see the end of the wait at once
// instead of after 10 or 30 s.
void setLongestWait(std::optional<std::chrono::milliseconds> longest);

// A request with the program's TLS configuration and the default time limit as timeLimit() gives it (Qt
// aborts it after that long without a byte in either direction, with OperationCanceledError). It follows no
// redirect: what the program sends carries a password, a session or an encrypted body, and following a
// redirect would hand that to whichever server the Location names (a 307 even repeats the POST with its
// body). The 3xx comes back as the reply, and the caller takes it as an error.
QNetworkRequest request(const QUrl &url);

// Whether the network stack may send a POST again by itself when its connection drops before the answer.
// Qt does so once by default; for a request that changes something (a booking, a message, a join) a second
// send is a second booking, so those are sent exactly once and a dropped connection is their error.
enum class Resend {
    Never,   // changes something on the server: one send, whatever happens to the connection
    Allowed, // reads only: a re-send on a fresh connection is harmless
};

// POSTs body. A Resend::Never request goes alone on a connection of its own (closed after its answer, so it
// never meets a kept-alive connection the server has just dropped), and its body cannot be read twice: a
// dropped connection ends it with QNetworkReply::ContentReSendError instead of a second send.
QNetworkReply *post(const QNetworkRequest &request, const QByteArray &body, Resend resend);

// A multipart upload; the reply takes the parts. The uploads replace a picture, so Qt's re-send after a
// dropped connection leaves the same picture: they ride on the kept-alive connections.
QNetworkReply *post(const QNetworkRequest &request, QHttpMultiPart *parts);

// A GET (reads only, so Qt's re-send is harmless).
QNetworkReply *get(const QNetworkRequest &request);

// A status that sends the client elsewhere: every 3xx but 304 (Not Modified, an answer in its own right).
bool isRedirect(int status);

// A request for a picture (a plain GET that carries nothing of the user's). It follows redirects only from
// an https address and only within its origin (the same scheme, host and port), at most kPictureRedirects
// of them: a picture server may move its files about, but it cannot send the program to another server or
// down to plain http. A picture from a plain http address follows none.
inline constexpr int kPictureRedirects = 5;
QNetworkRequest pictureRequest(const QUrl &url);

// base + "/" + path, whatever slashes either side has.
QUrl join(const QUrl &base, const QString &path);

// base + "/" + folder + "/" + name, the name percent-encoded as one path segment: whatever it holds ("/",
// "..", "%2F", "?", "#") it names a file inside folder and nothing else. folder is the program's own fixed
// name and is used as it is.
QUrl joinSegment(const QUrl &base, const QString &folder, const QString &name);

} // namespace net
