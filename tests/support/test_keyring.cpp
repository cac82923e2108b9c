/*
 * Drives the Secret Service over D-Bus and its process through a signal and QProcess. Locking is
 * the service's standard call, while unlocking opens a session and hands gnome-keyring the
 * password in a secret structure, whose type must be registered with Qt D-Bus first. Success is
 * judged by the state found afterwards, read from the collection or polled from the bus. Unlocking
 * and starting a new daemon use the same password constant.
 */
#include "test_keyring.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>

#include <csignal>

namespace {

// The keyring's password, as scripts/with-test-services.sh gives it (gnome-keyring keeps the newline).
const QByteArray kKeyringPassword = "test-only\n";
const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");

// The Secret Service's secret: (session, parameters, value, content type).
struct DbusSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

} // namespace

// Has to stand at global scope, hence the break in the unnamed namespace. It lets a QVariant carry
// the structure.
Q_DECLARE_METATYPE(DbusSecret)

namespace {

// The order of the fields is the wire format: with the structure around them they give the D-Bus
// signature (oayays).
QDBusArgument &operator<<(QDBusArgument &arg, const DbusSecret &s)
{
    arg.beginStructure();
    arg << s.session << s.parameters << s.value << s.contentType;
    arg.endStructure();
    return arg;
}

// Nothing here reads a secret back, but qDBusRegisterMetaType() needs both operators.
const QDBusArgument &operator>>(const QDBusArgument &arg, DbusSecret &s)
{
    arg.beginStructure();
    arg >> s.session >> s.parameters >> s.value >> s.contentType;
    arg.endStructure();
    return arg;
}

QDBusInterface service()
{
    return QDBusInterface(kSecrets, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
}

} // namespace

namespace testkeyring {

QDBusObjectPath defaultCollection()
{
    const QDBusReply<QDBusObjectPath> alias = service().call(QStringLiteral("ReadAlias"), QStringLiteral("default"));
    // A failed call gives an empty path, which setLocked() and startService() take as no
    // collection.
    return alias.isValid() ? alias.value() : QDBusObjectPath();
}

bool isLocked(const QDBusObjectPath &collection)
{
    QDBusInterface c(kSecrets, collection.path(), QStringLiteral("org.freedesktop.Secret.Collection"), QDBusConnection::sessionBus());
    return c.property("Locked").toBool();
}

bool setLocked(bool locked)
{
    // Runs once per process, before the first secret is sent: Qt D-Bus cannot marshal a type it
    // has not been told of.
    static const bool registered = [] {
        qDBusRegisterMetaType<DbusSecret>();
        return true;
    }();
    Q_UNUSED(registered);
    const QDBusObjectPath collection = defaultCollection();
    if (collection.path().isEmpty())
        return false;
    if (locked) {
        // An error reply is only logged; the result comes from reading the lock state back at the
        // end.
        const QDBusMessage reply = service().call(QStringLiteral("Lock"), QVariant::fromValue(QList<QDBusObjectPath>{collection}));
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning("Lock: %s", qPrintable(reply.errorMessage()));
    } else {
        // Session and call share one connection.
        const QDBusMessage opened =
            service().call(QStringLiteral("OpenSession"), QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString())));
        // The reply carries the algorithm's output and then the session's path, which is used
        // below, so fewer than two values means no session.
        if (opened.type() == QDBusMessage::ErrorMessage || opened.arguments().size() < 2) {
            qWarning("OpenSession: %s", qPrintable(opened.errorMessage()));
            return false;
        }
        // The parameters stay empty because a "plain" session does not encrypt the value.
        const DbusSecret secret{qvariant_cast<QDBusObjectPath>(opened.arguments().at(1)), QByteArray(), kKeyringPassword,
                                QStringLiteral("text/plain")};
        QDBusInterface internal(kSecrets, kServicePath, QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                QDBusConnection::sessionBus());
        const QDBusMessage reply =
            internal.call(QStringLiteral("UnlockWithMasterPassword"), QVariant::fromValue(collection), QVariant::fromValue(secret));
        if (reply.type() == QDBusMessage::ErrorMessage)
            qWarning("UnlockWithMasterPassword: %s", qPrintable(reply.errorMessage()));
    }
    return isLocked(collection) == locked;
}

bool serviceRunning() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(kSecrets).value(); }

bool stopService()
{
    const QDBusReply<uint> pid = QDBusConnection::sessionBus().interface()->servicePid(kSecrets);
    // The test for 0 matters: kill() with pid 0 would signal the test's whole process group.
    if (!pid.isValid() || pid.value() == 0 || ::kill(pid_t(pid.value()), SIGTERM) != 0)
        return false;
    // SIGTERM only asks the daemon to end, so success is its name leaving the bus, awaited for up
    // to 10 seconds.
    return QTest::qWaitFor([] { return !serviceRunning(); }, 10000);
}

bool startService(std::unique_ptr<QProcess> &process)
{
    // Assigning destroys a QProcess held from before, which kills its program if it still runs.
    // The new daemon likewise lives no longer than the object the caller holds.
    process = std::make_unique<QProcess>();
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--components=secrets"), QStringLiteral("--unlock")});
    if (!process->waitForStarted(10000))
        return false;
    process->write(kKeyringPassword);
    // The daemon reads the password from its standard input up to the end, which closing the
    // channel marks.
    process->closeWriteChannel();
    // The name can appear on the bus before the collection can be looked up, so both are awaited.
    return QTest::qWaitFor([] { return serviceRunning() && !defaultCollection().path().isEmpty(); }, 10000);
}

} // namespace testkeyring
