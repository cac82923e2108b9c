/*
 * Encrypts and decrypts text with AES-CBC in two forms, both carried as Base64. The first takes
 * key and IV from the caller's strings, uses AES-128 and reports failure by throwing. The second
 * draws a random salt, derives an AES-256 key and IV from it and stores the salt in front of the
 * ciphertext, so decryption can derive the same pair; it reports failure as an empty optional.
 * Both run through one cipher routine and one strict Base64 decoder, and no state is kept between
 * calls.
 */
#include "helper/aes_helper.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>

namespace {

constexpr char kSaltedMagic[] = "Salted__";
constexpr int kMagicLength = 8;
constexpr int kSaltLength = 8;

// Takes the first 16 characters and ignores the rest. The length is checked again after the UTF-8
// conversion because a non-ASCII character takes more than one byte: 15 ASCII letters and one "é"
// give 17 bytes and throw.
QByteArray keyBytes(const QString &text, const char *what)
{
    if (text.size() < 16)
        throw AesKeyError(std::string("AES ") + what + " is shorter than 16 characters");
    const QByteArray bytes = text.left(16).toUtf8();
    if (bytes.size() != 16)
        throw AesKeyError(std::string("AES ") + what + " does not give 16 bytes");
    return bytes;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// One CBC pass with PKCS#7 padding. Returns false when OpenSSL refuses (bad padding on decryption).
bool cbc(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &key, const QByteArray &iv, const QByteArray &in,
         QByteArray &out)
{
    CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    if (!ctx)
        return false;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1)
        return false;
    // Padding can add up to one whole block, so the buffer needs that much room beyond the input:
    // 16 bytes of plaintext encrypt to 32.
    out.resize(in.size() + EVP_CIPHER_block_size(cipher));
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), reinterpret_cast<unsigned char *>(out.data()), &written,
                         reinterpret_cast<const unsigned char *>(in.constData()), int(in.size())) != 1)
        return false;
    int tail = 0;
    if (EVP_CipherFinal_ex(ctx.get(), reinterpret_cast<unsigned char *>(out.data()) + written, &tail) != 1)
        return false;
    // Only now is the real length known: 20 bytes of plaintext reserve 36 and end as 32, while
    // decryption ends shorter than its input.
    out.resize(written + tail);
    return true;
}

QByteArray md5(const QByteArray &data)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(data.constData(), size_t(data.size()), digest, &length, EVP_md5(), nullptr) != 1)
        throw std::runtime_error("MD5 is not available");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

std::optional<QByteArray> strictBase64(const QString &text)
{
    // Without the abort flag Qt would skip invalid characters and decode the rest; with it, even a
    // line break makes the whole text fail.
    auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        return std::nullopt;
    return *result;
}

} // namespace

QString encryptAES(const QString &plainText, const QString &key, const QString &iv)
{
    const QByteArray k = keyBytes(key, "key");
    const QByteArray v = keyBytes(iv, "IV");
    QByteArray out;
    if (!cbc(EVP_aes_128_cbc(), true, k, v, plainText.toUtf8(), out))
        throw std::runtime_error("AES encryption failed");
    return QString::fromLatin1(out.toBase64());
}

QString decryptAES(const QString &base64Text, const QString &key, const QString &iv)
{
    const QByteArray k = keyBytes(key, "key");
    const QByteArray v = keyBytes(iv, "IV");
    const auto cipherText = strictBase64(base64Text);
    // Padded CBC output is a positive multiple of 16 bytes, even for an empty text, so other
    // lengths are refused before the cipher runs.
    if (!cipherText || cipherText->isEmpty() || cipherText->size() % 16 != 0)
        throw AesDecryptError("not AES-CBC ciphertext in Base64");
    QByteArray out;
    if (!cbc(EVP_aes_128_cbc(), false, k, v, *cipherText, out))
        throw AesDecryptError("AES decryption failed (wrong key or padding)");
    return QString::fromUtf8(out);
}

std::pair<QByteArray, QByteArray> deriveKeyAndIV(const QByteArray &salt)
{
    if (salt.size() != kSaltLength)
        throw std::invalid_argument("the salt must be 8 bytes");
    // The passphrase is the empty byte string, so each block is MD5(previous block, salt).
    QByteArray collected;
    QByteArray block;
    // Each MD5 gives 16 bytes, so three rounds fill the 48 needed: the first two form the key, the
    // third the IV.
    while (collected.size() < 48) {
        block = md5(block + salt);
        collected += block;
    }
    return {collected.left(32), collected.mid(32, 16)};
}

QByteArray genRandomWithNonZero()
{
    QByteArray out;
    out.reserve(kSaltLength);
    // Gives eight bytes in the range 1 to 245. A draw of 0 becomes 1, 244 becomes 245 and 250 is
    // discarded; another 16 are drawn if too few were usable.
    while (out.size() < kSaltLength) {
        unsigned char candidates[16];
        if (RAND_bytes(candidates, int(sizeof candidates)) != 1)
            throw std::runtime_error("the system's random source failed");
        for (unsigned char c : candidates) {
            // 245 values: taking only draws below 245 keeps every value equally likely.
            if (c < 245 && out.size() < kSaltLength)
                out.append(char(c + 1));
        }
    }
    return out;
}

std::optional<QString> encryptAESCryptoJS(const QString &plainText)
{
    try {
        const QByteArray salt = genRandomWithNonZero();
        const auto [key, iv] = deriveKeyAndIV(salt);
        QByteArray cipherText;
        if (!cbc(EVP_aes_256_cbc(), true, key, iv, plainText.toUtf8(), cipherText))
            return std::nullopt;
        // Decryption relies on this layout: magic in bytes 0 to 7, salt in 8 to 15, ciphertext
        // from 16. A five-byte text gives 32 bytes, or 44 Base64 characters.
        const QByteArray all = QByteArray(kSaltedMagic, kMagicLength) + salt + cipherText;
        return QString::fromLatin1(all.toBase64());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

std::optional<QString> decryptAESCryptoJS(const QString &base64Text)
{
    try {
        const auto all = strictBase64(base64Text);
        // The shortest valid input is 32 bytes: magic, salt and one cipher block. A ciphertext
        // that is not whole blocks passes here but fails in cbc, with the same empty result.
        if (!all || all->size() < kMagicLength + kSaltLength + 16 || !all->startsWith(kSaltedMagic))
            return std::nullopt;
        const QByteArray salt = all->mid(kMagicLength, kSaltLength);
        const auto [key, iv] = deriveKeyAndIV(salt);
        QByteArray plain;
        if (!cbc(EVP_aes_256_cbc(), false, key, iv, all->mid(kMagicLength + kSaltLength), plain))
            return std::nullopt;
        return QString::fromUtf8(plain);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}
