#pragma once
// The process's network access: one QNetworkAccessManager and one TLS configuration that trusts the system's
// CAs plus the deployment's extra CA bundle. Certificates are always verified; nothing here ignores errors.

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

// A request with the program's TLS configuration.
QNetworkRequest request(const QUrl &url);

// base + "/" + path, whatever slashes either side has.
QUrl join(const QUrl &base, const QString &path);

} // namespace net
