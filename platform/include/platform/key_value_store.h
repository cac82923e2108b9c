#pragma once
// The plain key-value preferences store. Never used for credentials (see secret_store.h).

#include <QString>
#include <QStringList>
#include <QVariant>

namespace platform {

class KeyValueStore {
public:
    static constexpr const char *kKey = "preferences";
    using Interface = KeyValueStore;
    virtual ~KeyValueStore() = default;
    virtual QVariant value(const QString &key) const = 0;
    virtual void setValue(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    virtual QStringList keys() const = 0;
    // Writes pending changes to disk; false when the store cannot be written.
    virtual bool sync() = 0;
};

} // namespace platform
