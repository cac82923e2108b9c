#pragma once
// HTTP digest authentication for SIP (RFC 2617 / RFC 3261 section 22), MD5 and MD5-sess, qop=auth.

#include <QByteArray>
#include <QString>

namespace sip {

struct DigestChallenge {
    QByteArray realm;
    QByteArray nonce;
    QByteArray opaque;
    QByteArray algorithm; // empty means MD5
    QByteArray qop;       // the options offered, e.g. "auth" or "auth,auth-int"
    bool stale = false;
    bool proxy = false;   // Proxy-Authenticate (407) rather than WWW-Authenticate (401)

    bool offersQopAuth() const;
    bool supported() const; // MD5 or MD5-sess
};

// Strips one pair of surrounding double quotes (oSIP keeps them on header parameter values).
QByteArray unquote(const QByteArray &v);

// The response hash. cnonce and nc are only used with qop=auth.
QByteArray digestResponse(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                          const QByteArray &method, const QByteArray &uri, const QByteArray &cnonce,
                          const QByteArray &nc);

// Why no Authorization header can be written from these values (a line break, NUL or other control
// character in any of them, or one longer than its bound; see sip_message.h), or empty when one can. The
// password goes into the hash only, but a password with a line break is no password a server handed out.
QString authorizationProblem(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                             const QByteArray &uri, const QByteArray &cnonce);

// The full header value: Digest username="...", realm="...", ...; empty when authorizationProblem() names one.
QByteArray authorizationValue(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                              const QByteArray &method, const QByteArray &uri, const QByteArray &cnonce,
                              int nonceCount);

QByteArray md5Hex(const QByteArray &data);

} // namespace sip
