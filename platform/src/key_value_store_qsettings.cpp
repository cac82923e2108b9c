/*
 * Keeps preferences as key/value pairs in an INI file through one QSettings object whose path is
 * fixed at construction. Writes change its in-memory state first; sync() forces them to disk and
 * reports whether that worked.
 */
#include "key_value_store_qsettings.h"

#include <QStandardPaths>

namespace platform {

QString QSettingsKeyValueStore::defaultPath()
{
    const QByteArray env = qgetenv("CORVANE_PREFERENCES_FILE");
    // A variable that is set but empty counts as unset and leads to the standard location.
    if (!env.isEmpty())
        return QString::fromLocal8Bit(env);
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/corvane/preferences.ini");
}

QSettingsKeyValueStore::QSettingsKeyValueStore(const QString &path)
    : m_settings(path, QSettings::IniFormat)
{
}

QVariant QSettingsKeyValueStore::value(const QString &key) const { return m_settings.value(key); }

void QSettingsKeyValueStore::setValue(const QString &key, const QVariant &value) { m_settings.setValue(key, value); }

void QSettingsKeyValueStore::remove(const QString &key) { m_settings.remove(key); }

QStringList QSettingsKeyValueStore::keys() const { return m_settings.allKeys(); }

bool QSettingsKeyValueStore::sync()
{
    m_settings.sync();
    return m_settings.status() == QSettings::NoError;
}

} // namespace platform
