#pragma once
// Secure credential storage (the desktop's secret service). There is deliberately no insecure fallback:
// when the service is missing, operations fail with SecretStoreError and nothing is written elsewhere.

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

// Why the store failed, as far as it can tell: the user can act on the first two.
enum class SecretStoreFailure {
    Locked,  // the keyring is there but locked (its unlock prompt failed or was dismissed)
    Stopped, // no secret service is running
    Failed,  // anything else
};

class SecretStoreError : public std::runtime_error {
public:
    explicit SecretStoreError(const std::string &what, SecretStoreFailure failure = SecretStoreFailure::Failed)
        : std::runtime_error(what), m_failure(failure)
    {
    }
    SecretStoreFailure failure() const { return m_failure; }

private:
    SecretStoreFailure m_failure;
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

    // Called on the main thread when the store may take writes again after it failed one (the keyring was
    // unlocked, the service has started). A hint only: the next write may still fail.
    std::function<void()> onAvailable;
};

} // namespace platform
