#pragma once
// The cloud speech service for tests, on one HTTPS loopback server: its OAuth token endpoint ("/token", the
// JWT bearer grant) and its synthesize endpoint ("/v1/text:synthesize"). start() points the app at both.
//
// The token endpoint checks the assertion as the real one would: RS256 signed by the account's key (the
// public half given to the double), the account as issuer, the cloud-platform scope, this endpoint as
// audience and an hour's lifetime; it answers a good one with a new token "tok-<n>" and anything else with
// 400 {"error": "invalid_grant"}. Synthesis wants "Authorization: Bearer <a token it issued>" (else 401)
// and answers {"audioContent": <base64 of audio>}. Requests are keyed "token" and "synthesize"; scripted
// replies (on/once) go before these defaults.
//
//   doubles::TtsDouble tts;
//   QVERIFY(tts.start());
//   const doubles::ServiceAccountFile account = doubles::TtsDouble::writeAccount(dir.filePath("key.json"));
//   tts.setAccount(account);

#include "https_double.h"

#include <QFileDevice>
#include <QUrl>

#include <optional>

namespace doubles {

// A throw-away service account: its key file on disk and both halves of its key.
struct ServiceAccountFile {
    QString path;
    QString clientEmail;
    QString keyId;
    QByteArray privateKeyPem;
    QByteArray publicKeyPem;
};

class TtsDouble : public HttpsDouble {
    Q_OBJECT
public:
    static inline const QString kTokenKey = QStringLiteral("token");
    static inline const QString kSynthesizeKey = QStringLiteral("synthesize");

    explicit TtsDouble(QObject *parent = nullptr);
    ~TtsDouble() override;

    // Listens on 127.0.0.1 (a free port) and points CORVANE_TTS_TOKEN_URL and CORVANE_TTS_SYNTHESIS_URL here.
    bool start();
    // Forgets the script, the records and the tokens handed out; the endpoints answer as described above.
    void reset();
    QUrl tokenUrl() const;
    QUrl synthesisUrl() const;

    // The account whose assertions the token endpoint takes.
    void setAccount(const ServiceAccountFile &account) { m_account = account; }
    // What synthesis answers with, and the lifetime the token endpoint gives its tokens.
    QByteArray audio = QByteArrayLiteral("ID3\x03 speech double audio");
    int expiresIn = 3600;
    QStringList issuedTokens() const { return m_issued; }
    // The claims of the last assertion the token endpoint took.
    Json lastClaims() const { return m_lastClaims; }

    // A new 2048-bit RSA account written as a key file at path with the given permissions. Empty path
    // fields on failure.
    static ServiceAccountFile writeAccount(const QString &path,
                                           QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The header and claims of a JWT whose RS256 signature verifies with publicKeyPem; nothing otherwise.
    static std::optional<QPair<Json, Json>> verifiedJwt(const QByteArray &jwt, const QByteArray &publicKeyPem);

protected:
    void decode(Request &request) const override;

private:
    std::optional<Reply> answer(const Request &request);

    ServiceAccountFile m_account;
    QStringList m_issued;
    Json m_lastClaims;
};

} // namespace doubles
