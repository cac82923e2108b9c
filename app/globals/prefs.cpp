#include "globals/prefs.h"

#include "globals/console.h"

#include <platform/key_value_store.h>
#include <platform/secret_store.h>

#include <QCoroSignal>
#include <QTimer>

namespace {
const QStringList kSecureKeys = {QStringLiteral("session"), QStringLiteral("sip_joins"), QStringLiteral("login")};
}

// Completes when one queued operation has finished; the next one waits on it.
class Preferences::Gate : public QObject {
    Q_OBJECT
public:
    bool done = false;
    void finish()
    {
        done = true;
        Q_EMIT finished();
    }
Q_SIGNALS:
    void finished();
};

bool Preferences::isSecureKey(const QString &key) { return kSecureKeys.contains(key); }

Preferences::Preferences(platform::KeyValueStore *plain, platform::SecretStore *secrets)
    : m_plain(plain), m_secrets(secrets)
{
}

QCoro::Task<std::unique_ptr<Preferences>> Preferences::open(platform::KeyValueStore *plain, platform::SecretStore *secrets)
{
    std::unique_ptr<Preferences> prefs(new Preferences(plain, secrets));
    if (secrets) {
        for (const QString &key : kSecureKeys) {
            try {
                if (auto value = co_await secrets->read(key))
                    prefs->m_secureCache.insert(key, *value);
            } catch (const std::exception &e) {
                consoleLog(QStringLiteral("prefs: secure storage unavailable for \"%1\": %2").arg(key, QString::fromUtf8(e.what())));
            }
        }
    }
    co_return prefs;
}

bool Preferences::containsKey(const QString &key) const
{
    if (isSecureKey(key))
        return m_secureCache.contains(key);
    return m_plain && m_plain->value(key).isValid();
}

QString Preferences::getString(const QString &key) const
{
    if (isSecureKey(key))
        return m_secureCache.value(key);
    if (!m_plain)
        return {};
    const QVariant v = m_plain->value(key);
    return v.typeId() == QMetaType::QStringList ? QString() : v.toString();
}

QStringList Preferences::getStringList(const QString &key) const
{
    if (!m_plain || isSecureKey(key))
        return {};
    return m_plain->value(key).toStringList();
}

QCoro::Task<void> Preferences::enqueue(std::function<QCoro::Task<void>()> op)
{
    auto previous = m_tail;
    auto mine = std::make_shared<Gate>();
    m_tail = mine;
    if (previous && !previous->done)
        co_await qCoro(previous.get(), &Gate::finished);
    try {
        co_await op();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("prefs: write failed: %1").arg(QString::fromUtf8(e.what())));
    }
    mine->finish();
}

QCoro::Task<void> Preferences::writeSecret(QString key, std::optional<QString> value)
{
    if (!m_secrets) {
        consoleLog(QStringLiteral("prefs: no secure storage; \"%1\" is kept for this run only").arg(key));
        co_return;
    }
    if (value)
        co_await m_secrets->write(key, *value);
    else
        co_await m_secrets->remove(key);
}

QCoro::Task<void> Preferences::setString(const QString &key, const QString &value)
{
    if (isSecureKey(key)) {
        m_secureCache.insert(key, value);
        co_await enqueue([this, key, value]() { return writeSecret(key, value); });
        co_return;
    }
    if (m_plain) {
        m_plain->setValue(key, value);
        m_plain->sync();
    }
}

QCoro::Task<void> Preferences::setStringList(const QString &key, const QStringList &value)
{
    if (m_plain && !isSecureKey(key)) {
        m_plain->setValue(key, value);
        m_plain->sync();
    }
    co_return;
}

QCoro::Task<void> Preferences::remove(const QString &key)
{
    if (isSecureKey(key)) {
        m_secureCache.remove(key);
        co_await enqueue([this, key]() { return writeSecret(key, std::nullopt); });
        co_return;
    }
    if (m_plain) {
        m_plain->remove(key);
        m_plain->sync();
    }
}

QCoro::Task<void> Preferences::clear(ClearMode mode)
{
    m_secureCache.clear();
    if (m_plain) {
        for (const QString &key : m_plain->keys())
            if (!(mode == ClearKeepingInstall && key == QLatin1String("device_uuid")))
                m_plain->remove(key);
        m_plain->sync();
    }
    co_await enqueue([this]() -> QCoro::Task<void> {
        for (const QString &key : kSecureKeys) {
            try {
                co_await writeSecret(key, std::nullopt);
            } catch (const std::exception &e) {
                consoleLog(QStringLiteral("prefs: could not clear \"%1\": %2").arg(key, QString::fromUtf8(e.what())));
            }
        }
    });
}

void Preferences::setStringDetached(const QString &key, const QString &value)
{
    auto task = setString(key, value);
    Q_UNUSED(task);
}

void Preferences::clearDetached(ClearMode mode)
{
    auto task = clear(mode);
    Q_UNUSED(task);
}

QCoro::Task<void> Preferences::flush()
{
    co_await enqueue([]() -> QCoro::Task<void> { co_return; });
}

#include "prefs.moc"
