#pragma once
// A cloud service account's key file and the OAuth 2.0 access tokens it earns: a JWT of the account's
// claims signed RS256 with its private key is traded at the token endpoint for a bearer token (the JWT
// bearer grant). Tokens are kept in memory, per account, key, scope and endpoint, until shortly before they
// expire, so a busy page trades its key once an hour rather than once a request.
//
// The key file must be readable by its owner alone. Neither the key, the signed assertion nor a token ever
// goes into an error text or a log line, and no error text quotes a reply.
//
// UI thread only.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

// Anything that keeps a token from being had: the key file (missing, open to others, malformed, not an
// RSA key) or the token exchange (unreachable, refused, no token in the reply). what() is safe to print.
class ServiceAccountError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ServiceAccountKey {
public:
    QString path;
    QString clientEmail;
    QString privateKeyId;
    QByteArray privateKeyPem;

    // Reads and checks the key file. Throws ServiceAccountError when the path is empty, the file is missing,
    // unreadable, readable by group or others, larger than a key file gets, not JSON, or lacks
    // "client_email" or "private_key".
    static ServiceAccountKey load(const QString &path);

    // The signed assertion asking for scope at audience (the token endpoint), valid for an hour from now.
    // Throws ServiceAccountError when the private key is not a PEM RSA key.
    QByteArray signedAssertion(const QString &scope, const QUrl &audience, const QDateTime &now) const;
};

class AccessTokens {
public:
    // A token is used until this long before its expiry.
    static constexpr std::chrono::seconds kRenewBefore{60};
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // A valid bearer token for key and scope from tokenUrl: the kept one, or a new one from one exchange.
    // Throws ServiceAccountError.
    static QCoro::Task<QString> token(ServiceAccountKey key, QString scope, QUrl tokenUrl);
    // Forgets a token that the service refused, so the next call trades the key again.
    static void forget(const QString &token);
    // Forgets every token (tests, and a change of settings).
    static void clear();
};
