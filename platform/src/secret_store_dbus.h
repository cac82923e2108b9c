#pragma once
#include <platform/secret_store.h>

#include <memory>

namespace platform {

class KeyringWatch;

// Credentials in the desktop's Secret Service through QtKeychain. The insecure fallback (a plain file) is
// never enabled: without a running service every call fails. A read of a key that is missing while the
// keyring is locked fails too (QtKeychain alone reports it as missing). A failure says whether the keyring is
// locked or no Secret Service runs; after one, the store watches the bus (the service's name, its collections'
// changes, and a look at the lock state every few seconds, which never prompts) and calls onAvailable once
// the service runs with its default collection unlocked.
class KeychainSecretStore : public SecretStore {
public:
    // The service name comes from CORVANE_KEYCHAIN_SERVICE when set (tests keep their entries apart).
    explicit KeychainSecretStore(QString service = defaultService());
    ~KeychainSecretStore() override;
    static QString defaultService();

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

private:
    // The watch on the bus, made at the first call.
    void watchFromNow();
    // The error for a failed call, told by what the bus says now; the watch starts.
    QCoro::Task<SecretStoreError> failure(std::string what);

    QString m_service;
    std::unique_ptr<KeyringWatch> m_watch;
};

} // namespace platform
