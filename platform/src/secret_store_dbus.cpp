#include "secret_store_keychain.h"

#include <qt6keychain/keychain.h>

#include <platform/one_shot.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLibrary>
#include <QTimer>

#include <QPointer>

#include <memory>
#include <optional>

namespace platform {

namespace {

struct JobDeleter {
    void operator()(QKeychain::Job *job) const { job->deleteLater(); }
};

template<class JobT>
void prepare(JobT *job, const QString &key)
{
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
    co_await finished;
    co_return watcher->reply();
}

// Whether the Secret Service's default collection (where new items go) is locked; nothing when there is none
// or the service cannot tell.
QCoro::Task<std::optional<bool>> defaultCollectionLockState()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return std::nullopt;
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecretService, kSecretServicePath,
                                                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await callDbus(alias);
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return std::nullopt;
    const QString collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().first()).path();
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(kSecretService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = co_await callDbus(get);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        co_return std::nullopt;
    co_return qvariant_cast<QDBusVariant>(locked.arguments().first()).variant().toBool();
}

// The default collection is locked. False when there is none or the service cannot tell.
QCoro::Task<bool> defaultCollectionLocked()
{
    const std::optional<bool> state = co_await defaultCollectionLockState();
    co_return state.value_or(false);
}

// QtKeychain reaches the service through libsecret, which keeps its proxy of the service, with the session it
// opened there, for the life of the process: once the service has been restarted every call would fail with
// "the session wrapping the secret does not exist". Dropping that proxy makes the next call open a new one.
void forgetCachedService()
{
    using Disconnect = void (*)();
    static const auto disconnect =
        reinterpret_cast<Disconnect>(QLibrary::resolve(QStringLiteral("secret-1"), 0, "secret_service_disconnect"));
    if (disconnect)
        disconnect();
}

// Some process owns the Secret Service's name on the session bus now. Asked without starting it: a name that
// the bus could start on demand but that nobody owns counts as not running.
QCoro::Task<bool> serviceRunning()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    QDBusMessage has = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                                      QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    has << kSecretService;
    const QDBusMessage reply = co_await callDbus(has);
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() && reply.arguments().first().toBool();
}

constexpr int kPollMs = 5000;

} // namespace

// Waits, once armed, for the service to run with its default collection unlocked, then tells once. Events
// (the name appearing, a collection or property changing) and a slow look at the lock state, which asks the
// service nothing that could open an unlock prompt.
class KeyringWatch : public QObject {
    Q_OBJECT
public:
    explicit KeyringWatch(std::function<void()> available) : m_available(std::move(available))
    {
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, &KeyringWatch::check);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        m_names = new QDBusServiceWatcher(kSecretService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                    if (newOwner.isEmpty()) {
                        m_ownerLost = true;
                        return;
                    }
                    // Another process serves the name now. When it replaced one that went (not when the bus
                    // started the first on demand), what libsecret holds belongs to the one that went.
                    if (m_ownerLost || !oldOwner.isEmpty())
                        forgetCachedService();
                    m_ownerLost = false;
                    check();
                });
        bus.connect(kSecretService, kSecretServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("CollectionChanged"),
                    this, SLOT(check()));
        // Any of the service's objects: a collection's "Locked" property among them.
        bus.connect(kSecretService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(check()));
    }

    void arm()
    {
        if (m_armed)
            return;
        m_armed = true;
        m_poll.start();
    }

public Q_SLOTS:
    void check()
    {
        if (!m_armed || m_checking)
            return;
        m_checking = true;
        QPointer<KeyringWatch> self(this);
        [](QPointer<KeyringWatch> self) -> QCoro::Task<void> {
            // Only a collection known to be unlocked counts: a service just started may not have loaded it yet.
            bool available = co_await serviceRunning();
            if (available) {
                const std::optional<bool> locked = co_await defaultCollectionLockState();
                available = locked.has_value() && !*locked;
            }
            if (!self)
                co_return;
            self->m_checking = false;
            if (!available || !self->m_armed)
                co_return;
            self->m_armed = false;
            self->m_poll.stop();
            if (self->m_available)
                self->m_available();
        }(self);
    }

private:
    std::function<void()> m_available;
    QDBusServiceWatcher *m_names = nullptr;
    QTimer m_poll;
    bool m_armed = false;
    bool m_checking = false;
    bool m_ownerLost = false;
};

KeychainSecretStore::KeychainSecretStore(QString service) : m_service(std::move(service)) {}

void KeychainSecretStore::watchFromNow()
{
    // From the first call on, not from the start: the session bus is joined after the window's first paint,
    // and libsecret holds no session with the service before its first call, so no restart of the service
    // before then could have been missed.
    if (!m_watch)
        m_watch = std::make_unique<KeyringWatch>([this] {
            if (onAvailable)
                onAvailable();
        });
}

KeychainSecretStore::~KeychainSecretStore() = default;

QCoro::Task<SecretStoreError> KeychainSecretStore::failure(std::string what)
{
    QPointer<KeyringWatch> watch(m_watch.get());
    SecretStoreFailure kind = SecretStoreFailure::Failed;
    const bool running = co_await serviceRunning();
    if (!running) {
        kind = SecretStoreFailure::Stopped;
    } else {
        const bool locked = co_await defaultCollectionLocked();
        if (locked)
            kind = SecretStoreFailure::Locked;
    }
    // Only a lock or a stopped service can be seen to end; any other failure is not tried again on a hint.
    if (watch && kind != SecretStoreFailure::Failed)
        watch->arm();
    const char *why = kind == SecretStoreFailure::Stopped  ? " (no Secret Service is running)"
                      : kind == SecretStoreFailure::Locked ? " (the keyring is locked)"
                                                           : "";
    co_return SecretStoreError(what + why, kind);
}

QCoro::Task<std::optional<QString>> KeychainSecretStore::read(const QString &key)
{
    watchFromNow();
    std::unique_ptr<QKeychain::ReadPasswordJob, JobDeleter> owned(new QKeychain::ReadPasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() == QKeychain::EntryNotFound) {
        // A locked keyring whose unlock prompt failed or was dismissed reads as "not found" through
        // QtKeychain; for the caller that is a failed read, not an empty store. So is a read with no service
        // running: there is nothing for the entry to be missing from.
        if (!(co_await serviceRunning())) {
            const SecretStoreError error = co_await failure(describe(job));
            throw error;
        }
        if (co_await defaultCollectionLocked()) {
            if (m_watch)
                m_watch->arm();
            throw SecretStoreError("secret store error: the keyring is locked", SecretStoreFailure::Locked);
        }
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        const SecretStoreError error = co_await failure(describe(job));
        throw error;
    }
    co_return job->textData();
}

QCoro::Task<void> KeychainSecretStore::write(const QString &key, const QString &value)
{
    watchFromNow();
    std::unique_ptr<QKeychain::WritePasswordJob, JobDeleter> owned(new QKeychain::WritePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    job->setTextData(value);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() != QKeychain::NoError) {
        const SecretStoreError error = co_await failure(describe(job));
        throw error;
    }
}

QCoro::Task<void> KeychainSecretStore::remove(const QString &key)
{
    watchFromNow();
    std::unique_ptr<QKeychain::DeletePasswordJob, JobDeleter> owned(new QKeychain::DeletePasswordJob(m_service));
    auto *job = owned.get();
    prepare(job, key);
    auto finished = platform::nextSignal(job, &QKeychain::Job::finished);
    job->start();
    co_await finished;
    if (job->error() == QKeychain::EntryNotFound) {
        // Nothing to remove, unless the entry only could not be seen: a locked keyring (or none at all) hides
        // it, and the removal has not happened.
        bool hidden = !(co_await serviceRunning());
        if (!hidden)
            hidden = co_await defaultCollectionLocked();
        if (!hidden)
            co_return;
    } else if (job->error() == QKeychain::NoError) {
        co_return;
    }
    const SecretStoreError error = co_await failure(describe(job));
    throw error;
}

} // namespace platform

QString platform::KeychainSecretStore::defaultService()
{
    const QByteArray env = qgetenv("CORVANE_KEYCHAIN_SERVICE");
    return env.isEmpty() ? QStringLiteral("corvane") : QString::fromLocal8Bit(env);
}

#include "secret_store_keychain.moc"

