#pragma once
// Secure credential storage (the desktop's secret service). There is deliberately no insecure fallback:
// when the service is missing, operations fail with SecretStoreError and nothing is written elsewhere.

#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>
#include <stdexcept>

namespace platform {

class SecretStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SecretStore {
public:
    static constexpr const char *kKey = "secure_storage";
    using Interface = SecretStore;
    virtual ~SecretStore() = default;
    // No value stored under key gives nullopt; a failing service throws SecretStoreError.
    virtual QCoro::Task<std::optional<QString>> read(const QString &key) = 0;
    virtual QCoro::Task<void> write(const QString &key, const QString &value) = 0;
    virtual QCoro::Task<void> remove(const QString &key) = 0;
};

} // namespace platform
