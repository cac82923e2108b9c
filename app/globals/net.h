#pragma once
// The process's network access: one QNetworkAccessManager and one TLS configuration that trusts the system's
// CAs plus the deployment's extra CA bundle. Certificates are always verified; nothing here ignores errors.

#include "globals/secure_address.h" // isSecureAddress()

#include <QSslConfiguration>
#include <QUrl>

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

// A status that sends the client elsewhere: every 3xx but 304 (Not Modified, an answer in its own right).
bool isRedirect(int status);

// A request with the program's TLS configuration. It follows no redirect: what the program sends carries a
// password, a session or an encrypted body, and following a redirect would hand that to whichever server the
// Location names (a 307 even repeats the POST with its body). The 3xx comes back as the reply, and the
// caller takes it as an error.
QNetworkRequest request(const QUrl &url);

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
