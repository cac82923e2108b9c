/*
 * Turns a service account's key file into bearer tokens. ServiceAccountKey::load checks the file
 * before reading it and fills the fields that signedAssertion later signs into a JWT.
 * AccessTokens::token first looks in the table behind kept(); on a miss it signs an assertion,
 * posts it to the token endpoint, checks the reply and stores the token with the time at which to
 * renew it. The methods of AccessTokens are static and share that one table without a lock, so
 * they have to stay on one thread.
 */
#include "helper/service_account.h"

#include "globals/common.h"
#include "core/json_util.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrlQuery>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace {

// A key file is a couple of kilobytes; anything far larger is not one.
constexpr qint64 kMaxKeyFileSize = 64 * 1024;
constexpr qint64 kAssertionLifetimeSeconds = 3600;

// JWT parts use the URL alphabet without padding: the single byte 0xFF is "/w==" in plain Base64
// and "_w" here. This also keeps "+", "/" and "=" out of the form body that token() builds.
QByteArray base64Url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray base64UrlJson(const Json &value) { return base64Url(json::dump(value)); }

// Never asks for a pass phrase (OpenSSL's default would prompt on the terminal).
int noPassphrase(char *, int, int, void *) { return -1; }

// renewAt is the expiry less kRenewBefore, not the expiry itself, so a reader compares it with the
// current time and subtracts nothing more.
struct Kept {
    QString token;
    QDateTime renewAt;
};

QHash<QString, Kept> &kept()
{
    static QHash<QString, Kept> tokens;
    return tokens;
}

// Which account, key, scope and endpoint a token belongs to; the key enters only as its hash.
QString cacheKey(const ServiceAccountKey &key, const QString &scope, const QUrl &tokenUrl)
{
    // A new key in the file changes the hash and with it the slot, so a token earned with the old
    // key is not handed out for the new one even if e-mail and key id stay the same.
    const QByteArray keyHash = QCryptographicHash::hash(key.privateKeyPem, QCryptographicHash::Sha256).toHex();
    return QStringList{key.clientEmail, key.privateKeyId, QString::fromLatin1(keyHash), scope,
                       tokenUrl.toString(QUrl::FullyEncoded)}
        .join(QLatin1Char('\n'));
}

} // namespace

ServiceAccountKey ServiceAccountKey::load(const QString &path)
{
    if (path.isEmpty())
        throw ServiceAccountError("no service-account key file is set (tts_service_account)");
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        throw ServiceAccountError(QStringLiteral("the key file %1 does not exist").arg(path).toStdString());
    // Tested before the file is opened, so the contents of a refused file are not read. Mode 640
    // fails on the group bit and 604 on the other bit; 600 passes.
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther))
        throw ServiceAccountError(
            QStringLiteral("the key file %1 can be read by other users; make it readable by its owner only (chmod 600)")
                .arg(path)
                .toStdString());
    if (info.size() > kMaxKeyFileSize)
        throw ServiceAccountError(QStringLiteral("the key file %1 is too large to be a key file").arg(path).toStdString());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceAccountError(QStringLiteral("the key file %1 cannot be read").arg(path).toStdString());
    // The size was taken before the file was opened, so the read has its own cap: at most 65537
    // bytes come in even if the file grew in between.
    const QByteArray text = file.read(kMaxKeyFileSize + 1);
    Json object;
    try {
        object = json::parseObject(text);
    } catch (const std::exception &) {
        // The parser's message would quote the file, key included.
        throw ServiceAccountError(QStringLiteral("the key file %1 is not a JSON object").arg(path).toStdString());
    }
    ServiceAccountKey key;
    key.path = path;
    // An absent field and one that is not a string both come out as an empty text. The check below
    // then refuses the file for a missing e-mail or key, while a missing key id is accepted and
    // merely leaves "kid" out of the JWT header.
    const auto text_of = [&](const char *name) {
        const auto it = object.find(name);
        return it != object.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
    };
    key.clientEmail = text_of("client_email");
    key.privateKeyId = text_of("private_key_id");
    key.privateKeyPem = text_of("private_key").toUtf8();
    if (key.clientEmail.isEmpty() || key.privateKeyPem.isEmpty())
        throw ServiceAccountError(
            QStringLiteral("the key file %1 lacks \"client_email\" or \"private_key\"").arg(path).toStdString());
    return key;
}

QByteArray ServiceAccountKey::signedAssertion(const QString &scope, const QUrl &audience, const QDateTime &now) const
{
    Json header = Json::object();
    header["alg"] = "RS256";
    header["typ"] = "JWT";
    if (!privateKeyId.isEmpty())
        header["kid"] = json::s(privateKeyId);
    // JWT times are seconds since the epoch: a now of 1000 gives "iat" 1000 and "exp" 4600.
    const qint64 issued = now.toSecsSinceEpoch();
    Json claims = Json::object();
    claims["iss"] = json::s(clientEmail);
    claims["scope"] = json::s(scope);
    claims["aud"] = json::s(audience.toString(QUrl::FullyEncoded));
    claims["iat"] = issued;
    claims["exp"] = issued + kAssertionLifetimeSeconds;
    // The signature covers exactly these bytes, so the same bytes are returned in front of it
    // rather than a second dump of the JSON.
    const QByteArray signingInput = base64UrlJson(header) + '.' + base64UrlJson(claims);

    // OpenSSL's error queue belongs to the thread, not to one call. It is emptied here and on the
    // failure paths below so that stale entries do not surface in unrelated OpenSSL use.
    ERR_clear_error();
    // The memory BIO reads the PEM bytes in place, so privateKeyPem has to stay unchanged while
    // bio exists.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(privateKeyPem.constData(), int(privateKeyPem.size())),
                                                  &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassphrase, nullptr) : nullptr, &EVP_PKEY_free);
    if (!pkey || EVP_PKEY_get_base_id(pkey.get()) != EVP_PKEY_RSA) {
        ERR_clear_error();
        throw ServiceAccountError("the key file's \"private_key\" is not an RSA private key in PEM form");
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    const auto *data = reinterpret_cast<const unsigned char *>(signingInput.constData());
    // With a null output EVP_DigestSign reports the largest size the signature can have; the
    // second call writes it and sets length to the real size, to which the buffer is cut. A
    // 2048-bit key gives 256 bytes, or 342 characters of unpadded Base64url.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, pkey.get()) != 1
        || EVP_DigestSign(ctx.get(), nullptr, &length, data, size_t(signingInput.size())) != 1) {
        ERR_clear_error();
        throw ServiceAccountError("the assertion could not be signed");
    }
    QByteArray signature(qsizetype(length), Qt::Uninitialized);
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char *>(signature.data()), &length, data,
                       size_t(signingInput.size()))
        != 1) {
        ERR_clear_error();
        throw ServiceAccountError("the assertion could not be signed");
    }
    signature.truncate(qsizetype(length));
    return signingInput + '.' + base64Url(signature);
}

// The parameters are taken by value so that they live in the coroutine's frame and stay valid
// across the wait for the reply.
QCoro::Task<QString> AccessTokens::token(ServiceAccountKey key, QString scope, QUrl tokenUrl)
{
    const QString slot = cacheKey(key, scope, tokenUrl);
    // Taken before the exchange, so the time spent waiting counts against the token's life and
    // renewAt errs on the early side.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (const auto it = kept().constFind(slot); it != kept().constEnd() && now < it->renewAt)
        co_return it->token;

    QUrlQuery form;
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
    form.addQueryItem(QStringLiteral("assertion"), QString::fromLatin1(key.signedAssertion(scope, tokenUrl, now)));
    // Both values are plain ASCII without "&", "=" or "+", so the query text is the form body as it stands.
    const QByteArray body = form.toString(QUrl::FullyEncoded).toLatin1();
    http::RawReply reply;
    try {
        QList<QPair<QByteArray, QByteArray>> headers;
        headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        // Trading the key for a token changes nothing: a re-send after a dropped connection is harmless.
        reply = co_await http::postWithHeaders(tokenUrl, body, std::move(headers), kTimeout, {}, net::Resend::Allowed);
    } catch (const HttpError &e) {
        throw ServiceAccountError(std::string("the token service could not be reached: ") + e.what());
    }
    if (reply.timedOut)
        throw ServiceAccountError("the token service did not answer in time");
    if (reply.status != 200)
        throw ServiceAccountError(QStringLiteral("the token service refused the key (HTTP %1)").arg(reply.status).toStdString());
    Json answer;
    try {
        answer = json::parseObject(reply.body);
    } catch (const std::exception &) {
        throw ServiceAccountError("the token service's reply is not a JSON object");
    }
    const auto token = answer.find("access_token");
    if (token == answer.end() || !token->is_string() || token->get<std::string>().empty())
        throw ServiceAccountError("the token service's reply holds no access token");
    // The type may be absent, but if present it must be the string "Bearer" in whatever case:
    // "bearer" passes, "mac" or a number does not.
    const auto type = answer.find("token_type");
    if (type != answer.end() && !(type->is_string() && QString::fromStdString(type->get<std::string>())
                                                               .compare(QLatin1String("Bearer"), Qt::CaseInsensitive) == 0))
        throw ServiceAccountError("the token service's reply holds no bearer token");
    const auto expires = answer.find("expires_in");
    // Anything but a JSON integer, such as the string "3600", counts as 0. With 3600 the token is
    // kept for 3540 seconds and with 61 for one; with 60 it is not kept, and whatever the slot
    // still held is removed.
    const qint64 lifetime = expires != answer.end() && expires->is_number_integer() ? expires->get<qint64>() : 0;
    const QString value = QString::fromStdString(token->get<std::string>());
    // A token without a lifetime, or one too short to be worth keeping, serves this request only.
    if (lifetime > kRenewBefore.count())
        kept().insert(slot, Kept{value, now.addSecs(lifetime - kRenewBefore.count())});
    else
        kept().remove(slot);
    co_return value;
}

// Searches by value because the caller has the token but not its slot. erase() already returns the
// next entry, so the iterator is advanced only when nothing was erased.
void AccessTokens::forget(const QString &token)
{
    for (auto it = kept().begin(); it != kept().end();) {
        if (it->token == token)
            it = kept().erase(it);
        else
            ++it;
    }
}

void AccessTokens::clear() { kept().clear(); }
