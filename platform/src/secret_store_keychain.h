#pragma once
#include <platform/secret_store.h>

namespace platform {

// Credentials in the desktop's Secret Service through QtKeychain. The insecure fallback (a plain file) is
// never enabled: without a running service every call fails. A read of a key that is missing while the
// keyring is locked fails too (QtKeychain alone reports it as missing).
class KeychainSecretStore : public SecretStore {
public:
    // The service name comes from CORVANE_KEYCHAIN_SERVICE when set (tests keep their entries apart).
    explicit KeychainSecretStore(QString service = defaultService());
    static QString defaultService();

    QCoro::Task<std::optional<QString>> read(const QString &key) override;
    QCoro::Task<void> write(const QString &key, const QString &value) override;
    QCoro::Task<void> remove(const QString &key) override;

private:
    QString m_service;
};

} // namespace platform
