#include "globals/prefs.h"

#include "core/async.h"
#include "core/console.h"

#include <platform/key_value_store.h>
#include <platform/secret_store.h>

#include <platform/one_shot.h>
#include <QMap>
#include <QTimer>

namespace {
// The login token last: a store that takes only part of a sign-in then holds no token, and the next start is
// cleanly signed out instead of refreshing a session that does not belong to it.
const QStringList kSecureKeys = {QStringLiteral("session"), QStringLiteral("sip_joins"), QStringLiteral("login")};
const QString kLoginKey = QStringLiteral("login");

// What the store refused, and why.
struct Refusal {
    platform::SecretStoreFailure failure;
    QString why;
};

// One operation on the store: what it refused, when it did.
QCoro::Task<std::optional<Refusal>> applyToStore(platform::SecretStore *store, QString key, QString value, bool erase)
{
    try {
        if (erase)
            co_await store->remove(key);
        else
            co_await store->write(key, value);
    } catch (const platform::SecretStoreError &e) {
        co_return Refusal{e.failure(), QString::fromUtf8(e.what())};
    } catch (const std::exception &e) {
        co_return Refusal{platform::SecretStoreFailure::Failed, QString::fromUtf8(e.what())};
    }
    co_return std::nullopt;
}
} // namespace

// Completes when one queued operation has finished; the next one waits on it.
struct Preferences::SecretQueue {
    platform::SecretStore *secrets = nullptr;
    // Completes when the operation queued last has finished.
    std::optional<platform::OneShot<>> tail;
    // The keys of the operations queued and not yet finished, one entry per operation.
    QStringList unfinished;
    // The last refused operation of each key, still to be done.
    struct Owed {
        QString value;
        bool erase = false;
    };
    QMap<QString, Owed> owed;
    // A try of what is owed is queued and has not started yet (one is enough).
    bool retryQueued = false;
    // The login token as last queued: while it is set, what is owed is a sign-in.
    QString loginToken;
    // The user has been told that the sign-in is not kept; again only once everything owed has been written.
    bool told = false;
    Preferences::SignInNotKeptNotice notice;

    // One operation's outcome: owed, or no longer owed.
    void refused(const QString &key, const QString &value, bool erase, platform::SecretStoreFailure failure)
    {
        owed.insert(key, Owed{value, erase});
        if (!told && !loginToken.isEmpty() && notice) {
            told = true;
            notice(failure);
        }
    }
    void taken(const QString &key)
    {
        if (owed.remove(key) && owed.isEmpty()) {
            told = false;
            consoleLog(QStringLiteral("prefs: the secret store has taken every write it had refused"));
        }
    }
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
                if (const auto *store = dynamic_cast<const platform::SecretStoreError *>(&e))
                    prefs->m_secretsFailure = store->failure();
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
        prefs->m_queue->loginToken = prefs->m_secureCache.value(kLoginKey);
        // Whatever was refused is tried again once the store is back, in its place in the order.
        std::weak_ptr<SecretQueue> weak = prefs->m_queue;
        secrets->onAvailable = [weak] {
            std::shared_ptr<SecretQueue> queue = weak.lock();
            if (queue && !queue->owed.isEmpty() && !queue->retryQueued)
                async::detached(retryOwed(queue), QStringLiteral("prefs: retry the refused secret writes"));
        };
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
    if (key == kLoginKey)
        queue->loginToken = erase ? QString() : value;
    if (previous)
        co_await *previous;
    if (!queue->secrets) {
        consoleLog(QStringLiteral("prefs: no secure storage; \"%1\" is kept for this run only").arg(key));
    } else {
        const std::optional<Refusal> refusal = co_await applyToStore(queue->secrets, key, value, erase);
        if (refusal) {
            consoleLog(QStringLiteral("prefs: secure storage failed for \"%1\": %2; tried again when it is back and at the quit")
                           .arg(key, refusal->why));
            queue->refused(key, value, erase, refusal->failure);
        } else {
            queue->taken(key);
        }
    }
    queue->unfinished.removeOne(key);
    mine.complete();
}

QCoro::Task<void> Preferences::retryOwed(std::shared_ptr<SecretQueue> queue)
{
    std::optional<platform::OneShot<>> previous = queue->tail;
    platform::OneShot<> mine;
    queue->tail = mine;
    queue->retryQueued = true;
    if (previous)
        co_await *previous;
    queue->retryQueued = false;
    // What is owed now, after everything queued before: an operation queued since the refusal has either
    // been taken (nothing owed for its key) or refused in its turn (it is what is owed).
    QStringList keys;
    for (const QString &key : kSecureKeys)
        if (queue->owed.contains(key))
            keys << key;
    queue->unfinished << keys;
    qsizetype next = 0;
    while (next < keys.size()) {
        const QString key = keys.at(next++);
        const auto it = queue->owed.constFind(key);
        if (it == queue->owed.constEnd() || !queue->secrets) {
            queue->unfinished.removeOne(key);
            continue;
        }
        const SecretQueue::Owed op = *it;
        const std::optional<Refusal> refusal = co_await applyToStore(queue->secrets, key, op.value, op.erase);
        queue->unfinished.removeOne(key);
        if (refusal) {
            consoleLog(QStringLiteral("prefs: the secret store still refuses \"%1\": %2").arg(key, refusal->why));
            // The others would be refused the same way; they stay owed for the next try.
            break;
        }
        queue->taken(key);
    }
    for (; next < keys.size(); ++next)
        queue->unfinished.removeOne(keys.at(next));
    mine.complete();
}

void Preferences::setSignInNotKeptNotice(SignInNotKeptNotice notice) { m_queue->notice = std::move(notice); }

QStringList Preferences::owedSecrets() const { return m_queue->owed.keys(); }

QCoro::Task<void> Preferences::setString(QString key, QString value)
{
    if (isSecureKey(key)) {
        m_secureCache.insert(key, value);
        if (!secretsUnreadable() || m_adopted)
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
        if (!secretsUnreadable() || m_adopted)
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
    if (secretsUnreadable() && !m_adopted && mode != ClearAll)
        co_return;
    // A logout erases the saved sign-in even when it could not be read; what this run writes next is its own.
    if (mode == ClearAll)
        m_adopted = true;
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
    // The last chance for what the store refused earlier.
    if (!queue->owed.isEmpty() && !queue->retryQueued)
        async::detached(retryOwed(queue), QStringLiteral("prefs: retry the refused secret writes at the quit"));
    std::optional<platform::OneShot<>> last = queue->tail;
    if (!last || last->isDone())
        co_return queue->owed.keys();
    // Whichever comes first: the last queued operation finishing, or the time limit.
    platform::OneShot<> settled;
    settled.completeAfter(timeoutMs);
    async::detached([](platform::OneShot<> tail, platform::OneShot<> settled) -> QCoro::Task<void> {
        co_await tail;
        settled.complete();
    }(*last, settled), QStringLiteral("prefs: flushWithin"));
    co_await settled;
    QStringList lost = queue->unfinished;
    for (const QString &key : queue->owed.keys())
        if (!lost.contains(key))
            lost << key;
    co_return lost;
}
