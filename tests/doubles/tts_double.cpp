/*
 * Plays both halves of a token-protected speech service on one HTTPS server. decode() turns the
 * path into a key, and answer() picks the endpoint by that key. The two endpoints share m_issued:
 * the token endpoint appends to it after checking a signed assertion, and synthesis accepts only
 * tokens found in it. setAccount() has to come before the first token request, because without a
 * public key each assertion is refused.
 */
#include "tts_double.h"

#include "test_pki.h"

#include <QFile>
#include <QUrlQuery>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <memory>

namespace doubles {

namespace {

// Used both to build the URLs given to the app and to recognise its requests, so the two stay in
// step.
const QString kTokenPath = QStringLiteral("/token");
const QString kSynthesizePath = QStringLiteral("/v1/text:synthesize");
const std::string kScope = "https://www.googleapis.com/auth/cloud-platform";

// Writes the key unencrypted into a memory BIO and returns its text, or an empty array when
// OpenSSL fails.
QByteArray pemOf(EVP_PKEY *key, bool privateHalf)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    const int ok = privateHalf ? PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr)
                               : PEM_write_bio_PUBKEY(bio.get(), key);
    if (ok != 1)
        return QByteArray();
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    // The BIO owns data and is freed on return, so the bytes are copied here.
    return QByteArray(data, size);
}

Reply invalidGrant() { return Reply::json({{"error", "invalid_grant"}, {"error_description", "assertion refused"}}, 400); }

} // namespace

TtsDouble::TtsDouble(QObject *parent) : HttpsDouble(parent)
{
    setHandler([this](const Request &request) { return answer(request); });
}

TtsDouble::~TtsDouble() = default;

void TtsDouble::reset()
{
    HttpsDouble::reset();
    m_issued.clear();
    m_lastClaims = Json();
    // Installed again after the base reset so that the default answers are in place. The account,
    // audio and expiresIn are kept, while token numbering starts again at tok-1.
    setHandler([this](const Request &request) { return answer(request); });
}

bool TtsDouble::start()
{
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    const testenv::TestCa::Leaf leaf = pki.issue(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    if (leaf.certificate.isNull() || !listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, leaf.certificate, leaf.key))
        return false;
    // Both URLs contain port(), which is known only once listen() has picked a free one, so the
    // app is pointed here last.
    TestPki::setEnvAndReload("CORVANE_TTS_TOKEN_URL", tokenUrl().toString());
    TestPki::setEnvAndReload("CORVANE_TTS_SYNTHESIS_URL", synthesisUrl().toString());
    return true;
}

QUrl TtsDouble::tokenUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(kTokenPath)); }
QUrl TtsDouble::synthesisUrl() const { return QUrl(QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(kSynthesizePath)); }

void TtsDouble::decode(Request &request) const
{
    HttpsDouble::decode(request);
    if (request.path == kTokenPath)
        request.key = kTokenKey;
    else if (request.path == kSynthesizePath)
        request.key = kSynthesizeKey;
}

std::optional<Reply> TtsDouble::answer(const Request &request)
{
    if (request.key == kTokenKey) {
        const QUrlQuery form(QString::fromLatin1(request.body));
        // The form value arrives percent-encoded (a colon as %3A), so it is fully decoded before
        // the comparison.
        if (form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded) != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer"))
            return Reply::json({{"error", "unsupported_grant_type"}}, 400);
        const auto jwt = verifiedJwt(form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toLatin1(), m_account.publicKeyPem);
        if (!jwt)
            return invalidGrant();
        const Json &claims = jwt->second;
        // The signature is already verified here; these checks cover what was signed. contains()
        // must precede operator[], which may not be used for an absent key of a const object. The
        // lifetime must be exact: iat 1000 with exp 4600 passes, exp 4599 is refused.
        const bool good = jwt->first.value("alg", "") == "RS256" && claims.value("iss", "") == m_account.clientEmail.toStdString()
            && claims.value("scope", "") == kScope && claims.value("aud", "") == tokenUrl().toString().toStdString()
            && claims.contains("iat") && claims.contains("exp") && claims["exp"].is_number_integer()
            && claims["iat"].is_number_integer() && claims["exp"].get<qint64>() - claims["iat"].get<qint64>() == 3600;
        if (!good)
            return invalidGrant();
        m_lastClaims = claims;
        // Numbered from the count so far: the first token is tok-1, the next tok-2. expiresIn is
        // only reported to the client; a token stays accepted until reset().
        m_issued << QStringLiteral("tok-%1").arg(m_issued.size() + 1);
        return Reply::json({{"access_token", m_issued.last().toStdString()}, {"expires_in", expiresIn}, {"token_type", "Bearer"}});
    }
    if (request.key == kSynthesizeKey) {
        const QByteArray authorization = request.header("Authorization");
        // "Bearer " is seven characters long, so "Bearer tok-2" leaves "tok-2" to look up.
        if (!authorization.startsWith("Bearer ") || !m_issued.contains(QString::fromLatin1(authorization.mid(7))))
            return Reply::json({{"error", {{"code", 401}, {"status", "UNAUTHENTICATED"}}}}, 401);
        if (!request.json.is_object())
            return Reply::json({{"error", {{"code", 400}}}}, 400);
        return Reply::json({{"audioContent", audio.toBase64().toStdString()}});
    }
    // Neither endpoint: the request is left to HttpsDouble.
    return std::nullopt;
}

// path is filled in only after the file is written and its permissions are set, so a non-empty
// path tells the caller that both worked.
ServiceAccountFile TtsDouble::writeAccount(const QString &path, QFileDevice::Permissions permissions)
{
    ServiceAccountFile account;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), &EVP_PKEY_free);
    if (!key)
        return account;
    account.privateKeyPem = pemOf(key.get(), true);
    account.publicKeyPem = pemOf(key.get(), false);
    account.clientEmail = QStringLiteral("speaker@corvane-test.iam.example");
    account.keyId = QStringLiteral("key-0001");
    Json file = Json::object();
    file["type"] = "service_account";
    file["project_id"] = "corvane-test";
    file["private_key_id"] = account.keyId.toStdString();
    file["private_key"] = account.privateKeyPem.toStdString();
    file["client_email"] = account.clientEmail.toStdString();
    // Not the double's address: the token endpoint wants tokenUrl() as audience, so an assertion
    // made out to this URI gets invalid_grant.
    file["token_uri"] = "https://oauth2.example/token";
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(json::dump(file)) < 0)
        return ServiceAccountFile();
    out.close();
    // Set after writing, so a mode without write access can be asked for too.
    if (!QFile::setPermissions(path, permissions))
        return ServiceAccountFile();
    account.path = path;
    return account;
}

// Checks form and signature only; the algorithm name and the claims are left to answer().
std::optional<QPair<Json, Json>> TtsDouble::verifiedJwt(const QByteArray &jwt, const QByteArray &publicKeyPem)
{
    const QList<QByteArray> parts = jwt.split('.');
    if (parts.size() != 3 || publicKeyPem.isEmpty())
        return std::nullopt;
    const auto decode = [](const QByteArray &part) {
        // Without the abort flag, Qt would skip illegal characters and decode the rest.
        return QByteArray::fromBase64Encoding(part, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    };
    const auto header = decode(parts[0]);
    const auto claims = decode(parts[1]);
    const auto signature = decode(parts[2]);
    if (!header || !claims || !signature)
        return std::nullopt;
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(publicKeyPem.constData(), int(publicKeyPem.size())), &BIO_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), &EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
        return std::nullopt;
    // A JWT signature covers the encoded text of the first two parts with the dot between them,
    // not the decoded JSON.
    const QByteArray signingInput = parts[0] + '.' + parts[1];
    // Only 1 means a match; a mismatch gives 0 and other errors may be negative, so the result is
    // not tested as a boolean.
    if (EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.decoded.constData()),
                         size_t(signature.decoded.size()), reinterpret_cast<const unsigned char *>(signingInput.constData()),
                         size_t(signingInput.size()))
        != 1)
        return std::nullopt;
    try {
        // Parsed only once the signature holds; a parse failure throws and counts as no valid JWT.
        return QPair<Json, Json>(json::parseObject(header.decoded), json::parseObject(claims.decoded));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace doubles
