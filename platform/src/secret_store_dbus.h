#pragma once
#include <platform/secret_store.h>

#include <memory>
#include <optional>
#include <string>

namespace platform {

class KeyringWatch;

// Credentials in the desktop's Secret Service (org.freedesktop.secrets), spoken to over Qt D-Bus, which the
// program maps anyway. Secrets cross the bus only encrypted: each call opens a session with the
// dh-ietf1024-sha256-aes128-cbc-pkcs7 algorithm (OpenSSL, which TLS maps already) and closes it after. There
// is no insecure fallback: without a running service every call fails.
//
// Items are those QtKeychain's libsecret backend wrote before (schema "org.qt.keychain": the key as "user",
// the service as "server", "type" "plaintext", labelled with the service), so what earlier versions stored is
// found and replaced in place. A read of a key that is missing while the keyring is locked fails. A failure
// says whether the keyring is locked or no Secret Service runs; after one, the store watches the bus (the
// service's name, its collections' changes, and a look at the lock state every few seconds, which never
// prompts) and calls onAvailable once the service runs with its default collection unlocked.
class SecretServiceStore : public SecretStore {
public:
    // The service name comes from CORVANE_KEYCHAIN_SERVICE when set (tests keep their entries apart).
    explicit SecretServiceStore(QString service = defaultService());
    ~SecretServiceStore() override;
    static QString defaultService();

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

private:
    // The watch on the bus, made at the first call.
    void watchFromNow();
    // The error for a failed call, told by what the bus says now; the watch starts.
    QCoro::Task<SecretStoreError> failure(std::string what);
    // Throws what a call ends with when a step failed (failed names it) or an unlock prompt was refused.
    QCoro::Task<void> endOfCall(std::optional<std::string> failed, bool refused);
    // Throws when the default collection is locked: an entry not found may only be hidden by the lock.
    QCoro::Task<void> failIfLocked();

    QString m_service;
    std::unique_ptr<KeyringWatch> m_watch;
};

} // namespace platform
