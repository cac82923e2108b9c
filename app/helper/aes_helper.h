#pragma once
// AES for the PBX nodes' request bodies, and the salted "Salted__" form of the hotspots page.
//
// Node bodies: AES-CBC with PKCS#7 padding, key and IV being the UTF-8 bytes of the first 16 characters of
// the node's key and IV texts (so AES-128 with ASCII keys). A key or IV text that cannot give exactly 16 bytes
// that way is refused with AesKeyError rather than padded or cut at byte level; callers treat that like a
// node whose keys are missing.

#include <QByteArray>
#include <QString>

#include <optional>
#include <stdexcept>
#include <utility>

// The key or IV text is shorter than 16 characters, or its first 16 characters are not 16 UTF-8 bytes.
class AesKeyError : public std::range_error {
public:
    using std::range_error::range_error;
};

// Ciphertext that is not Base64, not a whole number of blocks, or whose padding is wrong.
class AesDecryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Base64 (standard alphabet, "=" padded) of AES-CBC/PKCS#7 of the UTF-8 bytes of plainText.
QString encryptAES(const QString &plainText, const QString &key, const QString &iv);
// The reverse (a node's side, and the tests' node double). Throws AesKeyError or AesDecryptError.
QString decryptAES(const QString &base64Text, const QString &key, const QString &iv);

// The OpenSSL salted format: Base64 of "Salted__", an 8-byte salt and AES-256-CBC/PKCS#7 of plainText under
// the key and IV that EVP_BytesToKey (MD5, one round) derives from the salt and an EMPTY passphrase.
// Kept only because the hotspot service reads this format: with no passphrase anybody can decrypt it, so it
// hides nothing and must never carry anything secret. Nothing on any failure.
std::optional<QString> encryptAESCryptoJS(const QString &plainText);
// The reverse, by the same rules; nothing when the text is not in that format or does not decrypt.
std::optional<QString> decryptAESCryptoJS(const QString &base64Text);

// EVP_BytesToKey with MD5, one iteration and the empty passphrase: (32-byte key, 16-byte IV).
// The salt must be 8 bytes (std::invalid_argument otherwise).
std::pair<QByteArray, QByteArray> deriveKeyAndIV(const QByteArray &salt);

// 8 bytes, each uniformly distributed in 1..245, from the system's cryptographically secure source.
// Throws std::runtime_error when that source fails.
QByteArray genRandomWithNonZero();
