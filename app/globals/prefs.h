#pragma once
// The preferences store ("prefs"). Plain keys live in the key-value store; the credential keys
// ("session", "sip_joins", "login") live only in the secret store. Values are cached in memory once the store
// is open, so reads are immediate. Plain writes are immediate; secure writes update the cache at once and reach
// the secret store in call order.
//
// A secure write or removal that the secret store refuses (locked, not running) is owed: the last refused
// operation of each key is tried again, in its place in the order, when the store says it is available again
// and at the quit (flushWithin), so what the store ends up holding is always what this run last set. An
// operation queued later on the same key replaces what was owed, so a retried sign-in never undoes a later
// logout.

#include <platform/secret_store.h>

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class KeyValueStore;
class SecretStore;
}

class Preferences {
public:
    enum ClearMode {
        ClearAll,
        // Clearing at start-up keeps the install's "device_uuid", so every start reads the same value back.
        ClearKeepingInstall,
    };

    static bool isSecureKey(const QString &key);

    // Opens the store: reads every secure key once. A secret store that fails a read (not answering, locked,
    // refused) is not the same as one holding nothing: the store then opens with secretsUnreadable() set and
    // every secure key missing for this run, and what the secret store holds is left as it is (see below).
    // One line is logged; the keys are never looked for anywhere else.
    static QCoro::Task<std::unique_ptr<Preferences>> open(platform::KeyValueStore *plain, platform::SecretStore *secrets);

    // The secret store failed the read at open. For the rest of this run secure writes and removals stay in
    // memory, so a start that could not read the saved sign-in cannot overwrite or clear it; only a full
    // clear() (the logout) still erases it there, since the user asked for exactly that; with nothing saved
    // left to protect, what the run writes after it goes to the secret store as usual.
    bool secretsUnreadable() const { return !m_secretsError.isEmpty(); }
    // Why the read failed (empty when it did not), and what kind of failure it was.
    QString secretsError() const { return m_secretsError; }
    platform::SecretStoreFailure secretsFailure() const { return m_secretsFailure; }

    // Called once when a secure write of a signed-in state is refused (and again only after the store has
    // taken everything it owed): the sign-in will not be remembered until the store is back.
    using SignInNotKeptNotice = std::function<void(platform::SecretStoreFailure)>;
    void setSignInNotKeptNotice(SignInNotKeptNotice notice);
    // Keys whose last operation the secret store refused and that are still owed to it.
    QStringList owedSecrets() const;

    bool containsKey(const QString &key) const;
    QString getString(const QString &key) const;
    QStringList getStringList(const QString &key) const;

    // Coroutines take their arguments by value: a caller's temporaries die at the first suspension.
    QCoro::Task<void> setString(QString key, QString value);
    QCoro::Task<void> setStringList(QString key, QStringList value);
    QCoro::Task<void> remove(QString key);
    QCoro::Task<void> clear(ClearMode mode = ClearAll);

    // The same without waiting; the order of operations is kept all the same.
    void setStringDetached(const QString &key, const QString &value);
    void clearDetached(ClearMode mode = ClearAll);

    // Resolves once every operation queued so far has reached the backends.
    QCoro::Task<void> flush();
    // The same, waiting at most timeoutMs: gives the keys whose secret-store operations had not finished by
    // then (empty when everything was written). The quit uses it so that a write queued just before is kept.
    QCoro::Task<QStringList> flushWithin(int timeoutMs);

private:
    Preferences(platform::KeyValueStore *plain, platform::SecretStore *secrets);
    // The secret-store queue outlives the store object itself: a detached write still finishes after the
    // store was closed.
    struct SecretQueue;
    // Secret-store operations run one after another, in call order.
    static QCoro::Task<void> queueSecret(std::shared_ptr<SecretQueue> queue, QString key, QString value, bool erase);
    // Queues another try of whatever is owed at the moment it runs.
    static QCoro::Task<void> retryOwed(std::shared_ptr<SecretQueue> queue);

    platform::KeyValueStore *m_plain;
    QHash<QString, QString> m_secureCache;
    QString m_secretsError;
    platform::SecretStoreFailure m_secretsFailure = platform::SecretStoreFailure::Failed;
    // After an unreadable start: this run has logged out, so its keys go to the store.
    bool m_adopted = false;
    std::shared_ptr<SecretQueue> m_queue;
};
