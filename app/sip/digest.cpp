/*
 * Computes the digest answer to an authentication challenge and writes it as a header value.
 * authorizationValue() first asks authorizationProblem() whether the values can be written, then
 * has digestResponse() hash them, and finally quotes them into the header text. Challenge
 * parameters may still carry their quotes, so they go through unquote() before being hashed or
 * written; a realm hashed with its quotes would give another response than the server's. No state
 * is kept between calls: the caller supplies the cnonce and counts the uses of a nonce.
 */
#include "sip/digest.h"

#include "sip/sip_message.h"

#include <openssl/evp.h>

#include <QList>

namespace sip {

QByteArray md5Hex(const QByteArray &data)
{
    // The buffer fits the longest digest OpenSSL makes; MD5 fills 16 bytes of it, so the result is
    // 32 lowercase hex digits, the form in which the digest scheme hashes are chained.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_Digest(data.constData(), size_t(data.size()), out, &len, EVP_md5(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(len)).toHex();
}

QByteArray unquote(const QByteArray &v)
{
    QByteArray t = v.trimmed();
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one; a pair with nothing between becomes empty.
    if (t.size() >= 2 && t.startsWith('"') && t.endsWith('"'))
        t = t.mid(1, t.size() - 2);
    return t;
}

bool DigestChallenge::offersQopAuth() const
{
    // Whole tokens are compared: "auth,auth-int" matches at its first entry, while "auth-int"
    // alone does not, and digestResponse() then takes the form without qop.
    const QList<QByteArray> opts = unquote(qop).split(',');
    for (const QByteArray &o : opts)
        if (o.trimmed().toLower() == "auth")
            return true;
    return false;
}

bool DigestChallenge::supported() const
{
    const QByteArray a = unquote(algorithm).toUpper();
    return a.isEmpty() || a == "MD5" || a == "MD5-SESS";
}

QByteArray digestResponse(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                          const QByteArray &method, const QByteArray &uri, const QByteArray &cnonce,
                          const QByteArray &nc)
{
    const QByteArray realm = unquote(ch.realm);
    const QByteArray nonce = unquote(ch.nonce);
    // The first hash covers the account, the second the request; both enter the final hash as hex
    // text.
    QByteArray ha1 = md5Hex(user + ':' + realm + ':' + password);
    if (unquote(ch.algorithm).toUpper() == "MD5-SESS")
        ha1 = md5Hex(ha1 + ':' + nonce + ':' + cnonce);
    const QByteArray ha2 = md5Hex(method + ':' + uri);
    if (ch.offersQopAuth())
        return md5Hex(ha1 + ':' + nonce + ':' + nc + ':' + cnonce + ":auth:" + ha2);
    return md5Hex(ha1 + ':' + nonce + ':' + ha2);
}

// A quoted-string (RFC 3261 section 25.1). Only for values that authorizationProblem() has let through: the
// escapes keep a quote or backslash inside the string, a line break could not be kept in by any escape.
static QByteArray quoted(const QByteArray &v)
{
    // Backslashes are doubled first; in the other order the ones added before quotes would be
    // doubled too. The value a"b becomes a\"b.
    QByteArray out = v;
    out.replace('\\', "\\\\").replace('"', "\\\"");
    return '"' + out + '"';
}

QString authorizationProblem(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                             const QByteArray &uri, const QByteArray &cnonce)
{
    // Each value is paired with its own byte limit, and challenge values are tested unquoted, the
    // form in which they are used. The first one refused is the one named.
    const struct {
        const char *what;
        QByteArray value;
        qsizetype max;
    } parts[] = {
        {"the user name", user, kMaxAccountValueBytes},
        {"the password", password, kMaxAccountValueBytes},
        {"the realm", unquote(ch.realm), kMaxChallengeValueBytes},
        {"the nonce", unquote(ch.nonce), kMaxChallengeValueBytes},
        {"the opaque value", unquote(ch.opaque), kMaxChallengeValueBytes},
        {"the request URI", uri, kMaxTargetBytes + kMaxAccountValueBytes},
        {"the cnonce", cnonce, kMaxChallengeValueBytes},
        {"the algorithm", unquote(ch.algorithm), 32}, // written unquoted
    };
    for (const auto &part : parts) {
        const QString why = unwritableReason(part.value, part.max);
        if (!why.isEmpty())
            return QString::fromLatin1(part.what) + QLatin1Char(' ') + why;
    }
    return {};
}

QByteArray authorizationValue(const DigestChallenge &ch, const QByteArray &user, const QByteArray &password,
                              const QByteArray &method, const QByteArray &uri, const QByteArray &cnonce,
                              int nonceCount)
{
    if (!authorizationProblem(ch, user, password, uri, cnonce).isEmpty())
        return {};
    // The count is written as eight hex digits: 1 gives 00000001 and 10 gives 0000000a. The same
    // text goes into the hash and the header, which must agree.
    const QByteArray nc = QByteArray::number(nonceCount, 16).rightJustified(8, '0');
    const QByteArray response = digestResponse(ch, user, password, method, uri, cnonce, nc);
    QByteArray v = "Digest username=" + quoted(user) + ", realm=" + quoted(unquote(ch.realm)) +
                   ", nonce=" + quoted(unquote(ch.nonce)) + ", uri=" + quoted(uri) + ", response=\"" + response + '"';
    const QByteArray alg = unquote(ch.algorithm);
    v += ", algorithm=" + (alg.isEmpty() ? QByteArray("MD5") : alg);
    if (!ch.opaque.isEmpty())
        v += ", opaque=" + quoted(unquote(ch.opaque));
    if (ch.offersQopAuth())
        v += ", qop=auth, nc=" + nc + ", cnonce=" + quoted(cnonce);
    return v;
}

} // namespace sip
