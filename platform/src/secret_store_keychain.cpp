/*
 * Stores, reads and deletes one secret at a time, each as a coroutine around a QtKeychain job. An
 * operation makes the job, sets it up through prepare(), arms a wait on its finished signal,
 * starts it and resumes when the signal arrives. The job's error code then becomes a plain return,
 * an empty result or a SecretStoreError. A read that finds nothing also asks the Secret Service
 * over the session bus whether its default collection is locked, because QtKeychain's answer does
 * not tell the two cases apart.
 */
#include "secret_store_keychain.h"

#include <qt6keychain/keychain.h>

#include <platform/one_shot.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

#include <memory>

namespace platform {

namespace {

// Leaves the deletion to the event loop, so a coroutine that resumes while the job is still
// emitting finished does not destroy the sender under its own signal.
struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<class JobT>
void prepare(JobT *job, const QString &key)
{
    // QtKeychain jobs delete themselves after finishing by default. The callers own the job and
    // read its error and text after the wait, so self-deletion would leave them a dangling pointer
    // and a second delete.
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(key);
}

std::string describe(const QKeychain::Job *job)
{
    return QStringLiteral("secret store error %1: %2").arg(int(job->error())).arg(job->errorString()).toStdString();
}

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kSecretServicePath = QStringLiteral("/org/freedesktop/secrets");
constexpr int kDbusTimeoutMs = 5000;

QCoro::Task<QDBusMessage> callDbus(QDBusMessage message)
{
    std::unique_ptr<QDBusPendingCallWatcher> watcher(
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message, kDbusTimeoutMs)));
    // Emitted (queued) even when the call had finished already.
    auto finished = platform::nextSignal(watcher.get(), &QDBusPendingCallWatcher::finished);
    // A timeout finishes the call too, with an error message as the reply. The wait is therefore
    // bounded by kDbusTimeoutMs, and callers tell failure by the message type.
    co_await finished;
    co_return watcher->reply();
}

// The Secret Service's default collection (where new items go) is locked. False when there is none or the
// service cannot tell.
QCoro::Task<bool> defaultCollectionLocked()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecretService, kSecretServicePath,
                                                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await callDbus(alias);
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return false;
    const QString collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().first()).path();
    // The service answers "/" for an alias that points to no collection.
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kSecretService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = co_await callDbus(get);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        co_return false;
    // Properties.Get wraps its result in a variant, so the boolean is unwrapped in two steps.
    co_return qvariant_cast<QDBusVariant>(locked.arguments().first()).variant().toBool();
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString &key)
{
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> owned(new QKeychain::ReadPasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    // The wait is armed before start(), so a finished signal that comes early is not missed.
    // write() and remove() keep the same order.
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() == QKeychain::EntryNotFound) {
        // A locked keyring whose unlock prompt failed or was dismissed reads as "not found" through
        // QtKeychain; for the caller that is a failed read, not an empty store.
        if (co_await defaultCollectionLocked())
            throw SecretStoreError("secret store error: the keyring is locked");
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(const QString &key, const QString &value)
{
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> owned(new QKeychain::WritePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    job->setTextData(value);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() != QKeychain::NoError)
        throw SecretStoreError(describe(job));
}

QCoro::Task<void> KeychainSecretStore::remove(const QString &key)
{
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> owned(new QKeychain::DeletePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    // A key that is not there counts as removed, so removing the same key twice succeeds both
    // times.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw SecretStoreError(describe(job));
}

} // namespace platform

QString platform::KeychainSecretStore::defaultService()
{
    // Unset and empty are treated alike and give the built-in name.
    const QByteArray env = qgetenv("CORVANE_KEYCHAIN_SERVICE");
    return env.isEmpty() ? QStringLiteral("corvane") : QString::fromLocal8Bit(env);
}
