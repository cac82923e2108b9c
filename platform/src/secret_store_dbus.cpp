/*
 * Reads, writes and removes credentials through the Secret Service on the session bus, without
 * blocking the calling thread. A public call finds the item or collection, unlocks it through the
 * service's prompt if needed, and passes the secret through a Session that lives for that call
 * only. A failing step throws a StepError; the public method keeps its text and lets endOfCall()
 * turn it into a SecretStoreError whose kind comes from a fresh look at the bus. Lock and stop
 * failures arm the store's one KeyringWatch, which then reports once when the service is usable
 * again.
 */
#include "secret_store_dbus.h"

#include <platform/one_shot.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QMap>
#include <QPointer>
#include <QTimer>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <memory>
#include <optional>

namespace platform::secret_wire {

// The Secret Service's secret on the bus: (session, parameters, value, content type), signature (oayays).
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

// The order of the fields is the wire format: the structure has no names on the bus, so this
// operator, the one that reads and the signature must change together.
QDBusArgument &operator<<(QDBusArgument &arg, const Secret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

// Mirrors the writing operator field by field; the map of secrets that GetSecrets returns is read
// through it too, once per entry.
const QDBusArgument &operator>>(const QDBusArgument &arg, Secret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

using Attributes = QMap<QString, QString>;
using SecretsByItem = QMap<QDBusObjectPath, Secret>;

} // namespace platform::secret_wire

// These must stand at global scope and ahead of the first QVariant::fromValue or registration of
// the types, which need the metatype specialization.
Q_DECLARE_METATYPE(platform::secret_wire::Secret)
Q_DECLARE_METATYPE(platform::secret_wire::SecretsByItem)

namespace platform {

using secret_wire::Attributes;
using secret_wire::Secret;
using secret_wire::SecretsByItem;

namespace {

const QString kSecretService = QStringLiteral("org.freedesktop.secrets");
const QString kSecretServicePath = QStringLiteral("/org/freedesktop/secrets");
// Bounds the wait for one reply, not for the user: a prompt's end arrives as a signal, and that
// wait has no time limit.
constexpr int kDbusTimeoutMs = 5000;

// Takes the message by value because a coroutine may outlive its caller's temporaries. It does not
// throw for a D-Bus failure: a refused or timed-out call comes back as a message of error type, so
// callers must look at the type before they use the arguments.
QCoro::Task<QDBusMessage> callDbus(QDBusMessage message)
{
    // The watcher lives in the coroutine frame, so it stays alive through the wait and is still
    // there to give its reply afterwards.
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
    // An empty result means "not known", which the callers treat differently: KeyringWatch does
    // not count it as unlocked, while defaultCollectionLocked() does not count it as locked.
    if (!QDBusConnection::sessionBus().isConnected())
        co_return std::nullopt;
    QDBusMessage alias = QDBusMessage::createMethodCall(kSecretService, kSecretServicePath,
                                                        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QDBusMessage aliasReply = co_await callDbus(alias);
    if (aliasReply.type() != QDBusMessage::ReplyMessage || aliasReply.arguments().isEmpty())
        co_return std::nullopt;
    const QString collection = qvariant_cast<QDBusObjectPath>(aliasReply.arguments().first()).path();
    // The service answers ReadAlias with the path "/" when the alias points at no collection, so
    // that reply is a success that still names nothing.
    if (collection.isEmpty() || collection == QLatin1String("/"))
        co_return std::nullopt;
    QDBusMessage get = QDBusMessage::createMethodCall(kSecretService, collection, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
    const QDBusMessage locked = co_await callDbus(get);
    if (locked.type() != QDBusMessage::ReplyMessage || locked.arguments().isEmpty())
        co_return std::nullopt;
    // Properties.Get wraps its value in a variant, so there are two layers to take off: the
    // QDBusVariant argument, then the boolean inside it.
    co_return qvariant_cast<QDBusVariant>(locked.arguments().first()).variant().toBool();
}

// The default collection is locked. False when there is none or the service cannot tell.
QCoro::Task<bool> defaultCollectionLocked()
{
    const std::optional<bool> state = co_await defaultCollectionLockState();
    co_return state.value_or(false);
}

const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
// What QtKeychain's libsecret backend wrote, and so what earlier versions of the program stored.
const QString kSchema = QStringLiteral("org.qt.keychain");
// Written as the "type" attribute and matched again by read(), so changing it would hide the
// entries already stored.
const QString kTextType = QStringLiteral("plaintext");
const QString kAlgorithm = QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7");
// An AES-128 key is 16 bytes, and the 1024-bit prime is 1024 / 8 = 128 bytes; the key agreement in
// Session::open() relies on both.
constexpr int kKeyBytes = 16;
constexpr int kPrimeBytes = 128;

// Qt D-Bus can only marshal a custom type held in a QVariant once it is registered, so the store's
// constructor calls this before any request is built. The static initializer runs once however
// many stores are made.
void registerTypes()
{
    static const bool done = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<Attributes>();
        qDBusRegisterMetaType<SecretsByItem>();
        return true;
    }();
    Q_UNUSED(done);
}

// A step that failed; the store tells why (locked, stopped) from what the bus says afterwards.
struct StepError {
    std::string what;
};

QDBusMessage method(const QString &path, const QString &interface, const QString &name)
{
    return QDBusMessage::createMethodCall(kSecretService, path, interface, name);
}

// The reply, or a StepError naming the call and the service's own message.
QCoro::Task<QDBusMessage> ask(QDBusMessage message, int arguments)
{
    // Taken before the call, since the message is moved into callDbus() and could not name itself
    // in an error afterwards.
    const QString name = message.member();
    const QDBusMessage reply = co_await callDbus(std::move(message));
    if (reply.type() != QDBusMessage::ReplyMessage)
        throw StepError{QStringLiteral("secret store error: %1: %2").arg(name, reply.errorMessage()).toStdString()};
    // The caller states how many arguments it will index, which is what lets it use at(0) or at(1)
    // without a check of its own. Extra arguments are accepted; one argument where 2 are wanted
    // throws.
    if (reply.arguments().size() < arguments)
        throw StepError{QStringLiteral("secret store error: %1: an unexpected reply").arg(name).toStdString()};
    co_return reply;
}

// For arguments that Qt D-Bus hands over still packed as a QDBusArgument, as it does with
// structures and maps. T needs a default constructor and a reading operator.
template<class T>
T demarshal(const QVariant &argument)
{
    T value;
    argument.value<QDBusArgument>() >> value;
    return value;
}

struct BnDeleter {
    // Clears the number before freeing it, because the private exponent and the shared value are
    // held through this type.
    void operator()(BIGNUM *n) const { BN_clear_free(n); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;
struct BnCtxDeleter {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
struct CipherDeleter {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
struct KdfDeleter {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};

// Works on the array's own buffer only while nothing else shares it: data() detaches a shared
// QByteArray, and then the fresh copy would be cleared and the original left as it was. Callers
// therefore wipe arrays they alone hold.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
}

// The writable form goes through data() and may detach; ukey() uses constData() and never copies,
// so key material is not duplicated by merely reading it.
unsigned char *key(QByteArray &bytes) { return reinterpret_cast<unsigned char *>(bytes.data()); }
const unsigned char *ukey(const QByteArray &bytes) { return reinterpret_cast<const unsigned char *>(bytes.constData()); }

// A session with the service for one call: its object and the AES key both sides derived. Closed, and the
// key wiped, when it goes.
class Session {
public:
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    // Empties the source, so that of the two destructors only the new owner's sends Close and only
    // one object holds the key. open() returns its session by value and depends on this.
    Session(Session &&other) noexcept
        : m_path(std::exchange(other.m_path, QDBusObjectPath())), m_key(std::exchange(other.m_key, QByteArray()))
    {
    }
    // An empty path marks a session that was never opened or was moved from, and nothing is sent
    // for it. Close goes out without waiting for an answer, since a destructor cannot await and
    // should not hold up the thread.
    ~Session()
    {
        wipe(m_key);
        if (!m_path.path().isEmpty())
            QDBusConnection::sessionBus().call(method(m_path.path(), QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")),
                                               QDBus::NoBlock);
    }

    const QDBusObjectPath &path() const { return m_path; }

    // Opens one: a Diffie-Hellman exchange in the 1024-bit MODP group of RFC 2409 and HKDF-SHA256 (no salt, no
    // info) of the shared value, padded to the prime's length, as the Secret Service's algorithm defines.
    static QCoro::Task<Session> open()
    {
        // The secure variants take their memory from OpenSSL's secure heap where one has been set
        // up; they are used for the private exponent, the shared value and the scratch numbers of
        // the calculation.
        std::unique_ptr<BN_CTX, BnCtxDeleter> ctx(BN_CTX_secure_new());
        Bn prime(BN_get_rfc2409_prime_1024(nullptr)), generator(BN_new()), mine(BN_secure_new()), ours(BN_new());
        // The random exponent lies in 0 to p-1. The values 0 and 1 are turned down because they
        // would make the public key 1 or 2 and so give the exponent away.
        if (!ctx || !prime || !generator || !mine || !ours || !BN_set_word(generator.get(), 2)
            || !BN_priv_rand_range(mine.get(), prime.get()) || BN_is_zero(mine.get()) || BN_is_one(mine.get()))
            throw StepError{"secret store error: no key for the session"};
        // Asks OpenSSL for its constant-time paths with this number, so that the timing of the
        // exponentiation does not depend on the private exponent.
        BN_set_flags(mine.get(), BN_FLG_CONSTTIME);
        if (!BN_mod_exp_mont_consttime(ours.get(), generator.get(), mine.get(), prime.get(), ctx.get(), nullptr))
            throw StepError{"secret store error: no key for the session"};
        // Sized to the number itself, without leading zero bytes, so it can be shorter than 128
        // bytes. The key travels as a big-endian integer, and its value is the same either way.
        QByteArray ourKey(BN_num_bytes(ours.get()), Qt::Uninitialized);
        BN_bn2bin(ours.get(), reinterpret_cast<unsigned char *>(ourKey.data()));

        QDBusMessage request = method(kSecretServicePath, kServiceInterface, QStringLiteral("OpenSession"));
        // OpenSession takes its input as a variant, so the byte array needs the explicit
        // QDBusVariant around it; a plain QByteArray would go out with the wrong signature.
        request << kAlgorithm << QVariant::fromValue(QDBusVariant(ourKey));
        const QDBusMessage reply = co_await ask(std::move(request), 2);
        Session session;
        // Set before the service's key is examined: if a later check throws, the destructor of
        // this local object still closes the session that the service has already opened.
        session.m_path = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1));
        const QByteArray theirKey = qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toByteArray();

        Bn theirs(BN_bin2bn(reinterpret_cast<const unsigned char *>(theirKey.constData()), int(theirKey.size()), nullptr));
        // The limit becomes p-1 below, and both comparisons exclude their bound, so the accepted
        // keys run from 2 to p-2. An empty reply converts to 0 and is refused here as well.
        Bn limit(BN_dup(prime.get())), shared(BN_secure_new());
        // A key of 0, 1 or p-1 would give a shared value anyone knows.
        if (!theirs || !limit || !shared || !BN_sub_word(limit.get(), 1) || BN_cmp(theirs.get(), BN_value_one()) <= 0
            || BN_cmp(theirs.get(), limit.get()) >= 0)
            throw StepError{"secret store error: the service's session key is not valid"};
        if (!BN_mod_exp_mont_consttime(shared.get(), theirs.get(), mine.get(), prime.get(), ctx.get(), nullptr))
            throw StepError{"secret store error: no key for the session"};
        // The shared number is written with leading zeros to the full 128 bytes. About one
        // exchange in 256 gives a value of 127 bytes or fewer, and without the padding the two
        // sides would then derive different keys.
        QByteArray input(kPrimeBytes, '\0');
        const bool padded = BN_bn2binpad(shared.get(), key(input), kPrimeBytes) == kPrimeBytes;
        std::unique_ptr<EVP_PKEY_CTX, KdfDeleter> kdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
        session.m_key = QByteArray(kKeyBytes, '\0');
        size_t length = size_t(session.m_key.size());
        // The chain stops at the first failure, and the result is kept in a flag rather than
        // thrown at once, so that the shared value in the input buffer is wiped on both outcomes.
        const bool derived = padded && kdf && EVP_PKEY_derive_init(kdf.get()) > 0 && EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) > 0
                             && EVP_PKEY_CTX_set1_hkdf_key(kdf.get(), key(input), kPrimeBytes) > 0
                             && EVP_PKEY_derive(kdf.get(), key(session.m_key), &length) > 0 && length == size_t(kKeyBytes);
        wipe(input);
        if (!derived)
            throw StepError{"secret store error: no key for the session"};
        co_return session;
    }

    // Returns the structure ready for the bus: this session's path, a new random 16-byte
    // initialization vector as the parameters, and the AES-128-CBC text. Only the same session can
    // decrypt it, so it must be sent while that session is open.
    Secret encrypt(const QByteArray &plain) const
    {
        Secret secret{m_path, QByteArray(16, Qt::Uninitialized), QByteArray(), QStringLiteral("text/plain")};
        std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> c(EVP_CIPHER_CTX_new());
        // PKCS#7 padding adds 1 to 16 bytes, so 16 extra are enough. A 20-byte secret gets a
        // buffer of 36 and fills 32 of it; a 16-byte one fills all 32, as a whole block of padding
        // is added. The truncation below drops the unused rest.
        secret.value.resize(plain.size() + 16);
        int written = 0, last = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char *>(secret.parameters.data()), int(secret.parameters.size())) != 1 || !c
            || EVP_EncryptInit_ex(c.get(), EVP_aes_128_cbc(), nullptr, ukey(m_key), reinterpret_cast<const unsigned char *>(secret.parameters.constData())) != 1
            || EVP_EncryptUpdate(c.get(), reinterpret_cast<unsigned char *>(secret.value.data()), &written,
                                 reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size())) != 1
            || EVP_EncryptFinal_ex(c.get(), reinterpret_cast<unsigned char *>(secret.value.data()) + written, &last) != 1)
            throw StepError{"secret store error: the secret could not be encrypted for the service"};
        secret.value.truncate(written + last);
        return secret;
    }

    // The plain bytes; the caller wipes them once used.
    QByteArray decrypt(const Secret &secret) const
    {
        std::unique_ptr<EVP_CIPHER_CTX, CipherDeleter> c(EVP_CIPHER_CTX_new());
        // EVP_DecryptUpdate may need up to a block more room than its input, hence the extra 16
        // bytes, although the plain text is shorter than the cipher text.
        QByteArray plain(secret.value.size() + 16, Qt::Uninitialized);
        int written = 0, last = 0;
        // The shape is checked before OpenSSL sees the data: the vector must be 16 bytes, since
        // the cipher reads that many whatever the array holds, and the text a non-empty multiple
        // of 16. A value of 20 bytes is refused here.
        const bool ok = secret.parameters.size() == 16 && !secret.value.isEmpty() && secret.value.size() % 16 == 0 && c
                        && EVP_DecryptInit_ex(c.get(), EVP_aes_128_cbc(), nullptr, ukey(m_key),
                                              reinterpret_cast<const unsigned char *>(secret.parameters.constData())) == 1
                        && EVP_DecryptUpdate(c.get(), reinterpret_cast<unsigned char *>(plain.data()), &written,
                                             reinterpret_cast<const unsigned char *>(secret.value.constData()), int(secret.value.size())) == 1
                        && EVP_DecryptFinal_ex(c.get(), reinterpret_cast<unsigned char *>(plain.data()) + written, &last) == 1;
        // The whole buffer is cleared, because the update step may already have written plain text
        // before the final step found the padding wrong.
        if (!ok) {
            OPENSSL_cleanse(plain.data(), size_t(plain.size()));
            throw StepError{"secret store error: the service's secret could not be decrypted"};
        }
        // Truncating only changes the length, so the bytes past the end are cleared first. For 32
        // bytes of cipher text holding a 20-byte secret, the buffer is 48 and the last 28 are
        // cleared.
        OPENSSL_cleanse(plain.data() + written + last, size_t(plain.size() - written - last));
        plain.truncate(written + last);
        return plain;
    }

private:
    QDBusObjectPath m_path;
    QByteArray m_key;
};

// Waits for a prompt's end, or for the service to go, whichever comes first.
class PromptWait : public QObject {
    Q_OBJECT
public:
    // Dismissed, and the prompt's result.
    OneShot<std::pair<bool, QVariant>> done;

    // Subscribes in the constructor, so an object made before the Prompt call cannot miss a
    // Completed signal that follows it quickly.
    explicit PromptWait(const QString &path)
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.connect(kSecretService, path, QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Completed"), this,
                    SLOT(completed(bool, QDBusVariant)));
        auto *gone = new QDBusServiceWatcher(kSecretService, bus, QDBusServiceWatcher::WatchForUnregistration, this);
        // A service that goes away never sends Completed. Its end is reported as a dismissal,
        // without which the coroutine awaiting the prompt would stay suspended.
        connect(gone, &QDBusServiceWatcher::serviceUnregistered, this, [this] { done.complete(true, QVariant()); });
    }

public Q_SLOTS:
    void completed(bool dismissed, const QDBusVariant &result) { done.complete(dismissed, result.variant()); }
};

// Runs the prompt a call handed back ("/" is none); the prompt's result, nothing when it was dismissed, or
// refused for want of a prompter.
QCoro::Task<std::optional<QVariant>> prompted(QDBusObjectPath prompt)
{
    // No prompt counts as success, but with an invalid QVariant as the result. Callers that need
    // the result tell it from a prompt's real one with isValid(); the others only look at whether
    // the optional is filled.
    if (prompt.path().isEmpty() || prompt.path() == QLatin1String("/"))
        co_return QVariant();
    // The order matters: the wait is listening before the prompt is shown. If showing it fails,
    // ask() throws and the wait goes with the frame.
    PromptWait wait(prompt.path());
    QDBusMessage show = method(prompt.path(), QStringLiteral("org.freedesktop.Secret.Prompt"), QStringLiteral("Prompt"));
    show << QString();
    co_await ask(std::move(show), 0);
    const auto [dismissed, result] = co_await wait.done;
    if (dismissed)
        co_return std::nullopt;
    co_return result;
}

// Accepts both forms a list of object paths can arrive in: still packed in a QDBusArgument, or
// already converted by Qt D-Bus. A prompt's result and a direct reply argument both come through
// here.
QList<QDBusObjectPath> paths(const QVariant &argument)
{
    if (argument.canConvert<QDBusArgument>())
        return demarshal<QList<QDBusObjectPath>>(argument);
    return qvariant_cast<QList<QDBusObjectPath>>(argument);
}

// Unlocks the objects; those unlocked, or nothing when the unlock prompt was dismissed or failed.
QCoro::Task<std::optional<QList<QDBusObjectPath>>> unlock(QList<QDBusObjectPath> objects)
{
    QDBusMessage request = method(kSecretServicePath, kServiceInterface, QStringLiteral("Unlock"));
    request << QVariant::fromValue(objects);
    const QDBusMessage reply = co_await ask(std::move(request), 2);
    // The service splits its answer: objects it could unlock at once are in the first argument,
    // those that need the user come as the prompt's result. With two objects and one already
    // unlocked, the list starts with one and gains the second after the prompt.
    QList<QDBusObjectPath> unlocked = paths(reply.arguments().at(0));
    const std::optional<QVariant> result = co_await prompted(qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)));
    if (!result)
        co_return std::nullopt;
    if (result->isValid())
        unlocked += paths(*result);
    co_return unlocked;
}

// Mirrors the two lists of a SearchItems reply. Items in the second cannot give up their secret
// until unlock() has handled them.
struct Found {
    QList<QDBusObjectPath> unlocked, locked;
};

// The attributes that name the entry; no type matches any.
Attributes entry(const QString &key, const QString &service, const QString &type)
{
    Attributes attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), service}};
    if (!type.isEmpty())
        attributes.insert(QStringLiteral("type"), type);
    return attributes;
}

// The search matches attributes only, so it also reports locked items the service knows of,
// without opening a prompt. Both lists empty means no match was visible, which is not proof that
// none exists.
QCoro::Task<Found> search(Attributes attributes)
{
    if (!QDBusConnection::sessionBus().isConnected())
        throw StepError{"secret store error: no session bus"};
    QDBusMessage request = method(kSecretServicePath, kServiceInterface, QStringLiteral("SearchItems"));
    request << QVariant::fromValue(attributes);
    const QDBusMessage reply = co_await ask(std::move(request), 2);
    co_return Found{paths(reply.arguments().at(0)), paths(reply.arguments().at(1))};
}

// Some process owns the Secret Service's name on the session bus now. Asked without starting it: a name that
// the bus could start on demand but that nobody owns counts as not running.
QCoro::Task<bool> serviceRunning()
{
    if (!QDBusConnection::sessionBus().isConnected())
        co_return false;
    // Addressed to the bus itself and not to the service, which is why the question cannot start
    // the service.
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
    // Only sets up the sources of events; check() ignores them all until arm() is called. With no
    // session bus at this moment there are no subscriptions, and the poll alone remains.
    explicit KeyringWatch(std::function<void()> available) : m_available(std::move(available))
    {
        m_poll.setInterval(kPollMs);
        connect(&m_poll, &QTimer::timeout, this, &KeyringWatch::check);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected())
            return;
        m_names = new QDBusServiceWatcher(kSecretService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_names, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString &, const QString &, const QString &newOwner) {
                    // Every call opens its own session, so nothing held belongs to a service that went.
                    if (!newOwner.isEmpty())
                        check();
                });
        bus.connect(kSecretService, kSecretServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("CollectionChanged"),
                    this, SLOT(check()));
        // Any of the service's objects: a collection's "Locked" property among them.
        bus.connect(kSecretService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"),
                    this, SLOT(check()));
    }

    // Calling it again while armed changes nothing, so a run of failures does not keep restarting
    // the timer. The first look comes with the next event or after 5 seconds, not from here.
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
        // One check at a time: a burst of property changes would otherwise start as many bus calls
        // and could report more than once. An event that falls into a running check is dropped,
        // and the poll makes up for it.
        if (!m_armed || m_checking)
            return;
        m_checking = true;
        QPointer<KeyringWatch> self(this);
        // The pointer is a parameter and not a capture: parameters are kept in the coroutine's
        // frame, whereas the captures belong to the lambda object, which is gone after the first
        // suspension. It is guarded because the store may delete the watch during either wait.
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
            // Disarmed before the callback runs, so that a call which the callback starts, and
            // which fails again, can arm the watch anew without being undone here.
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
};


SecretServiceStore::SecretServiceStore(QString service) : m_service(std::move(service)) { registerTypes(); }

void SecretServiceStore::watchFromNow()
{
    // From the first call on, not from the start: the session bus is joined after the window's first paint.
    if (!m_watch)
        m_watch = std::make_unique<KeyringWatch>([this] {
            if (onAvailable)
                onAvailable();
        });
}

// Defined here because the header only declares KeyringWatch, and the unique_ptr needs the
// complete type to delete it.
SecretServiceStore::~SecretServiceStore() = default;

QCoro::Task<SecretStoreError> SecretServiceStore::failure(std::string what)
{
    // A guarded copy, since the watch may be deleted while the questions to the bus are waiting
    // for their answers.
    QPointer<KeyringWatch> watch(m_watch.get());
    SecretStoreFailure kind = SecretStoreFailure::Failed;
    // Asked before the lock state because ReadAlias is addressed to the service, and the bus may
    // start an activatable service to deliver it. That would hide the fact that none was running.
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

namespace {

const char *const kLocked = "secret store error: the keyring is locked";

} // namespace

// Returns normally only when no step failed and no prompt was refused. A failed step takes
// precedence. It is called after the try block because C++ does not allow co_await inside a catch
// handler, while telling the kind of failure needs the bus.
QCoro::Task<void> SecretServiceStore::endOfCall(std::optional<std::string> failed, bool refused)
{
    if (failed) {
        const SecretStoreError error = co_await failure(*failed);
        throw error;
    }
    if (refused) {
        // A dismissed prompt arms the watch directly, without asking the bus for the kind: the
        // keyring is taken to be still locked, and unlocking it by other means should bring the
        // callback.
        if (m_watch)
            m_watch->arm();
        throw SecretStoreError(std::string(kLocked) + " (its unlock prompt was dismissed)", SecretStoreFailure::Locked);
    }
}

QCoro::Task<void> SecretServiceStore::failIfLocked()
{
    // Guarded for the same reason as in failure(): the lock question suspends. A lock state that
    // cannot be told passes as not locked, and then the caller's "not found" stands.
    QPointer<KeyringWatch> watch(m_watch.get());
    if (co_await defaultCollectionLocked()) {
        if (watch)
            watch->arm();
        throw SecretStoreError(kLocked, SecretStoreFailure::Locked);
    }
}

QCoro::Task<std::optional<QString>> SecretServiceStore::read(const QString &key)
{
    watchFromNow();
    std::optional<std::string> failed;
    bool refused = false;
    std::optional<QString> value;
    try {
        Found found = co_await search(entry(key, m_service, kTextType));
        // Prompts only when no unlocked item matches. If one entry is readable and another is
        // locked, the readable one is used and the user is not disturbed.
        if (found.unlocked.isEmpty() && !found.locked.isEmpty()) {
            const auto unlocked = co_await unlock(found.locked);
            if (!unlocked)
                refused = true;
            else
                found.unlocked = *unlocked;
        }
        if (!refused && !found.unlocked.isEmpty()) {
            // Opened after the unlocking, so a search that finds nothing, or a refused prompt,
            // costs no key exchange. It closes at the end of this block.
            Session session = co_await Session::open();
            QDBusMessage request = method(kSecretServicePath, kServiceInterface, QStringLiteral("GetSecrets"));
            request << QVariant::fromValue(found.unlocked) << QVariant::fromValue(session.path());
            const QDBusMessage reply = co_await ask(std::move(request), 1);
            const SecretsByItem secrets = demarshal<SecretsByItem>(reply.arguments().at(0));
            // Follows the order of the search result and not of the map, and takes the first item
            // that has a secret. With items A and B where the reply holds only B, A is skipped and
            // B's value returned.
            for (const QDBusObjectPath &item : std::as_const(found.unlocked)) {
                const auto secret = secrets.constFind(item);
                if (secret == secrets.constEnd())
                    continue;
                QByteArray plain = session.decrypt(*secret);
                value = QString::fromUtf8(plain);
                wipe(plain);
                break;
            }
            if (!value)
                throw StepError{"secret store error: GetSecrets: the service gave no secret for the item"};
        }
    } catch (const StepError &e) {
        failed = e.what;
    }
    co_await endOfCall(std::move(failed), refused);
    // An entry that holds an empty string is still a value and is returned as one; only a missing
    // entry goes on to the lock check.
    if (value)
        co_return value;
    // Nothing found: an entry may only be hidden by a locked keyring, and then the read has failed.
    co_await failIfLocked();
    co_return std::nullopt;
}

QCoro::Task<void> SecretServiceStore::write(const QString &key, const QString &value)
{
    watchFromNow();
    std::optional<std::string> failed;
    bool refused = false;
    try {
        QDBusMessage alias = method(kSecretServicePath, kServiceInterface, QStringLiteral("ReadAlias"));
        alias << QStringLiteral("default");
        const QDBusObjectPath collection = qvariant_cast<QDBusObjectPath>((co_await ask(std::move(alias), 1)).arguments().at(0));
        // Without a default collection there is nowhere to create the item, and this is reported
        // as a failure; no collection is created.
        if (collection.path().isEmpty() || collection.path() == QLatin1String("/"))
            throw StepError{"secret store error: the Secret Service has no default collection"};
        if (co_await defaultCollectionLocked()) {
            QList<QDBusObjectPath> objects;
            objects << collection;
            const auto unlocked = co_await unlock(objects);
            // A prompt that ends without dismissal may still leave the collection locked, so it
            // must also be among the objects reported as unlocked. Otherwise the write ends as
            // refused and nothing is sent.
            refused = !unlocked || !unlocked->contains(collection);
        }
        if (!refused) {
            Session session = co_await Session::open();
            QByteArray plain = value.toUtf8();
            // The UTF-8 copy is wiped as soon as it is encrypted, before the next suspension, so
            // it does not sit in the coroutine frame while the service or the user is slow.
            const Secret secret = session.encrypt(plain);
            wipe(plain);
            Attributes attributes = entry(key, m_service, kTextType);
            // Added for the new item only. The searches leave the schema out, so they match on
            // user, server and, for a read, type.
            attributes.insert(QStringLiteral("xdg:schema"), kSchema);
            const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), m_service},
                                         {QStringLiteral("org.freedesktop.Secret.Item.Attributes"), QVariant::fromValue(attributes)}};
            QDBusMessage create = method(collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("CreateItem"));
            // The last argument asks the service to replace an item with the same attributes, so
            // writing a key twice leaves one entry and not two.
            create << properties << QVariant::fromValue(secret) << true;
            const QDBusMessage reply = co_await ask(std::move(create), 2);
            // The service may want a prompt before it creates the item, and a dismissal then means
            // nothing was stored, so success is only reported after the prompt has ended.
            refused = !(co_await prompted(qvariant_cast<QDBusObjectPath>(reply.arguments().at(1))));
        }
    } catch (const StepError &e) {
        failed = e.what;
    }
    co_await endOfCall(std::move(failed), refused);
}

QCoro::Task<void> SecretServiceStore::remove(const QString &key)
{
    watchFromNow();
    std::optional<std::string> failed;
    bool refused = false, none = false;
    try {
        // Whatever type an earlier writer gave it.
        Found found = co_await search(entry(key, m_service, QString()));
        // Recorded before the unlocking changes the lists: it tells "no match at all" from
        // "matches that were dealt with", and only the first needs the lock check at the end.
        none = found.unlocked.isEmpty() && found.locked.isEmpty();
        // Unlike a read, this unlocks even when some matches are already open, because an entry
        // left behind in a locked collection would turn up again later.
        if (!found.locked.isEmpty()) {
            const auto unlocked = co_await unlock(found.locked);
            if (!unlocked)
                refused = true;
            else
                found.unlocked += *unlocked;
        }
        // Deletes the matches one after another, each with a possible prompt of its own. The first
        // refusal stops the loop; items deleted before it stay deleted, although the call then
        // ends with an error.
        for (const QDBusObjectPath &item : std::as_const(found.unlocked)) {
            if (refused)
                break;
            const QDBusMessage reply =
                co_await ask(method(item.path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")), 1);
            refused = !(co_await prompted(qvariant_cast<QDBusObjectPath>(reply.arguments().at(0))));
        }
    } catch (const StepError &e) {
        failed = e.what;
    }
    co_await endOfCall(std::move(failed), refused);
    // Nothing to remove, unless the entry only could not be seen: a locked keyring hides it, and the removal
    // has not happened.
    if (none)
        co_await failIfLocked();
}

} // namespace platform

QString platform::SecretServiceStore::defaultService()
{
    // A variable that is unset and one that is set but empty both give the built-in name. The
    // result becomes the "server" attribute and the label, so entries under different names do not
    // see each other.
    const QByteArray env = qgetenv("CORVANE_KEYCHAIN_SERVICE");
    return env.isEmpty() ? QStringLiteral("corvane") : QString::fromLocal8Bit(env);
}

#include "secret_store_dbus.moc"
