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

// A request with the program's TLS configuration.
QNetworkRequest request(const QUrl &url);

// base + "/" + path, whatever slashes either side has.
QUrl join(const QUrl &base, const QString &path);

} // namespace net
