#pragma once
#include <platform/key_value_store.h>

#include <QSettings>

namespace platform {

// The plain preferences file ("preferences.ini" in the user's data folder, or CORVANE_PREFERENCES_FILE).
class QSettingsKeyValueStore : public KeyValueStore {
public:
    explicit QSettingsKeyValueStore(const QString &path = defaultPath());
    static QString defaultPath();
    QString path() const { return m_settings.fileName(); }

    QVariant value(const QString &key) const override;
    void setValue(const QString &key, const QVariant &value) override;
    void remove(const QString &key) override;
    QStringList keys() const override;
    bool sync() override;

private:
    QSettings m_settings;
};

} // namespace platform
