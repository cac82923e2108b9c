#include "globals/prefs.h"

#include "globals/async.h"
#include "globals/console.h"

#include <platform/key_value_store.h>
#include <platform/secret_store.h>

#include <platform/one_shot.h>
#include <QTimer>

namespace {
const QStringList kSecureKeys = {QStringLiteral("session"), QStringLiteral("sip_joins"), QStringLiteral("login")};
}

// Completes when one queued operation has finished; the next one waits on it.
struct Preferences::SecretQueue {
    platform::SecretStore *secrets = nullptr;
    // Completes when the operation queued last has finished.
    std::optional<platform::OneShot<>> tail;
    // The keys of the operations queued and not yet finished, one entry per operation.
    QStringList unfinished;
};

bool Preferences::isSecureKey(const QString &key) { return kSecureKeys.contains(key); }

Preferences::Preferences(platform::KeyValueStore *plain, platform::SecretStore *secrets)
    : m_plain(plain), m_queue(std::make_shared<SecretQueue>())
{
}

QCoro::Task<std::unique_ptr<Preferences>> Preferences::open(platform::KeyValueStore *plain, platform::SecretStore *secrets)
{
    std::unique_ptr<Preferences> prefs(new Preferences(plain, secrets));
    prefs->m_queue->secrets = secrets;
    if (secrets) {
        for (const QString &key : kSecureKeys) {
            try {
                if (auto value = co_await secrets->read(key))
                    prefs->m_secureCache.insert(key, *value);
            } catch (const std::exception &e) {
                prefs->m_secretsError = QString::fromUtf8(e.what());
                if (prefs->m_secretsError.isEmpty())
                    prefs->m_secretsError = QStringLiteral("unknown error");
                // The other keys would fail the same way, each after its own wait on the service.
                break;
            }
        }
        if (prefs->secretsUnreadable()) {
            // Half a sign-in (a token without its session) is worse than none.
            prefs->m_secureCache.clear();
            consoleLog(QStringLiteral("prefs: the secret store could not be read (%1): signed out for this run; "
                                      "what it holds is kept and nothing of this run is written to it")
                           .arg(prefs->m_secretsError));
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

// Arguments by value and without conversions on purpose: g++ 12 mishandles coroutine arguments that
// refer to a caller's temporaries or need a conversion.
QCoro::Task<void> Preferences::queueSecret(std::shared_ptr<SecretQueue> queue, QString key, QString value, bool erase)
{
    std::optional<platform::OneShot<>> previous = queue->tail;
    platform::OneShot<> mine;
    queue->tail = mine;
    queue->unfinished << key;
    if (previous)
        co_await *previous;
    try {
        if (!queue->secrets)
            consoleLog(QStringLiteral("prefs: no secure storage; \"%1\" is kept for this run only").arg(key));
        else if (erase)
            co_await queue->secrets->remove(key);
        else
            co_await queue->secrets->write(key, value);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("prefs: secure storage failed for \"%1\": %2").arg(key, QString::fromUtf8(e.what())));
    }
    queue->unfinished.removeOne(key);
    mine.complete();
}

QCoro::Task<void> Preferences::setString(QString key, QString value)
{
    if (isSecureKey(key)) {
        m_secureCache.insert(key, value);
        if (!secretsUnreadable())
            co_await queueSecret(m_queue, key, value, false);
        co_return;
    }
    if (m_plain) {
        m_plain->setValue(key, value);
        m_plain->sync();
    }
}

QCoro::Task<void> Preferences::setStringList(QString key, QStringList value)
{
    if (m_plain && !isSecureKey(key)) {
        m_plain->setValue(key, value);
        m_plain->sync();
    }
    co_return;
}

QCoro::Task<void> Preferences::remove(QString key)
{
    if (isSecureKey(key)) {
        m_secureCache.remove(key);
        if (!secretsUnreadable())
            co_await queueSecret(m_queue, key, QString(), true);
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
    if (secretsUnreadable() && mode != ClearAll)
        co_return;
    // Queue every removal now (they chain themselves) and touch no member after the await: the store
    // may be closed before they finish.
    std::optional<QCoro::Task<void>> last;
    for (const QString &key : kSecureKeys)
        last.emplace(queueSecret(m_queue, key, QString(), true));
    co_await std::move(*last);
}

void Preferences::setStringDetached(const QString &key, const QString &value)
{
    async::detached(setString(key, value), QStringLiteral("prefs: write \"%1\"").arg(key));
}

void Preferences::clearDetached(ClearMode mode)
{
    async::detached(clear(mode), QStringLiteral("prefs: clear"));
}

QCoro::Task<void> Preferences::flush()
{
    if (std::optional<platform::OneShot<>> last = m_queue->tail)
        co_await *last;
}

QCoro::Task<QStringList> Preferences::flushWithin(int timeoutMs)
{
    std::shared_ptr<SecretQueue> queue = m_queue;
    std::optional<platform::OneShot<>> last = queue->tail;
    if (!last || last->isDone())
        co_return QStringList();
    // Whichever comes first: the last queued operation finishing, or the time limit.
    platform::OneShot<> settled;
    settled.completeAfter(timeoutMs);
    async::detached([](platform::OneShot<> tail, platform::OneShot<> settled) -> QCoro::Task<void> {
        co_await tail;
        settled.complete();
    }(*last, settled), QStringLiteral("prefs: flushWithin"));
    co_await settled;
    co_return queue->unfinished;
}
