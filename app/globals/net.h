#pragma once
// The process's network access: one QNetworkAccessManager and one TLS configuration that trusts the system's
// CAs plus the deployment's extra CA bundle. Certificates are always verified; nothing here ignores errors.

#include <QSslConfiguration>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

namespace net {

QNetworkAccessManager *manager();
QSslConfiguration sslConfiguration();
// Re-reads the CA bundle (after DeploymentSettings::reload()). Requests still running finish where they
// are; later ones never use a connection opened before.
void resetSslConfiguration();

// Aborts every request still waiting for its answer; each one's waiter resumes with the abort as its error.
// For the end of the program or of a test, where an answer that never comes would leave its waiter
// suspended for good. Gives how many were aborted.
int abortAll();

// A request with the program's TLS configuration.
QNetworkRequest request(const QUrl &url);

// base + "/" + path, whatever slashes either side has.
QUrl join(const QUrl &base, const QString &path);

} // namespace net
