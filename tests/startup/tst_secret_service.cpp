// The secret store against the real Secret Service (a gnome-keyring of this test alone, on a private D-Bus that
// starts nothing on demand, with no display for an unlock prompt): what QtKeychain's libsecret backend stored
// (earlier versions' store) is read, replaced in place and removed; no secret crosses the bus in the clear;
// a locked keyring (its unlock prompt refused) and a stopped service fail every call with their own error and
// lose nothing, and the store says when it may be used again.
#include "test_keyring.h"
#include "testenv.h"

#include <secret_store_dbus.h>

#include <qt6keychain/keychain.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

const QString kSecrets = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");

// What QtKeychain reads or writes, through its own jobs: (error, text).
std::pair<QKeychain::Error, QString> runJob(QKeychain::Job *job)
{
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    QSignalSpy finished(job, &QKeychain::Job::finished);
    job->start();
    if (!finished.wait(10000))
        return {QKeychain::OtherError, QStringLiteral("<no answer>")};
    QString text;
    if (auto *read = qobject_cast<QKeychain::ReadPasswordJob *>(job))
        text = read->textData();
    const std::pair<QKeychain::Error, QString> result{job->error(), text};
    delete job;
    return result;
}

std::pair<QKeychain::Error, QString> keychainRead(const QString &service, const QString &key)
{
    auto *job = new QKeychain::ReadPasswordJob(service);
    job->setKey(key);
    return runJob(job);
}

QKeychain::Error keychainWrite(const QString &service, const QString &key, const QString &value)
{
    auto *job = new QKeychain::WritePasswordJob(service);
    job->setKey(key);
    job->setTextData(value);
    return runJob(job).first;
}

// The failure a store call ended with; nothing when it did not fail.
template<class T>
std::optional<platform::SecretStoreError> failureOf(QCoro::Task<T> task)
{
    try {
        testenv::await(std::move(task));
    } catch (const platform::SecretStoreError &e) {
        return e;
    }
    return std::nullopt;
}

// What the store reads under the key; "<unfinished>" when the read did not end.
std::optional<QString> readBack(platform::SecretStore &store, const QString &key)
{
    const std::optional<std::optional<QString>> read = testenv::await(store.read(key));
    return read ? *read : std::optional<QString>(QStringLiteral("<unfinished>"));
}

} // namespace

class TestSecretService : public QObject {
    Q_OBJECT

    QString m_service;
    std::unique_ptr<QProcess> m_restarted;

    // The items of this test's service under the key, any type, locked or not.
    int itemsFor(const QString &key) const
    {
        QDBusInterface service(kSecrets, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
        const QMap<QString, QString> attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), m_service}};
        const QDBusMessage reply = service.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return -1;
        int n = 0;
        for (const QVariant &list : reply.arguments()) {
            QList<QDBusObjectPath> paths;
            list.value<QDBusArgument>() >> paths;
            n += int(paths.size());
        }
        return n;
    }

    // The attributes of the one item under the key (empty when there is not exactly one).
    QMap<QString, QString> attributesOf(const QString &key) const
    {
        QDBusInterface service(kSecrets, kServicePath, QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
        const QMap<QString, QString> attributes{{QStringLiteral("user"), key}, {QStringLiteral("server"), m_service}};
        const QDBusMessage reply = service.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2)
            return {};
        QList<QDBusObjectPath> unlocked;
        reply.arguments().at(0).value<QDBusArgument>() >> unlocked;
        if (unlocked.size() != 1)
            return {};
        QDBusMessage get = QDBusMessage::createMethodCall(kSecrets, unlocked.first().path(), QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Attributes");
        const QDBusMessage value = QDBusConnection::sessionBus().call(get);
        if (value.type() != QDBusMessage::ReplyMessage || value.arguments().isEmpty())
            return {};
        QMap<QString, QString> found;
        qvariant_cast<QDBusVariant>(value.arguments().first()).variant().value<QDBusArgument>() >> found;
        return found;
    }

    static std::optional<platform::SecretStoreError> attempt(platform::SecretServiceStore &store, const QString &operation, const QString &key)
    {
        if (operation == QLatin1String("read"))
            return failureOf(store.read(key));
        if (operation == QLatin1String("write"))
            return failureOf(store.write(key, QStringLiteral("changed while refused")));
        return failureOf(store.remove(key));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private D-Bus session of scripts/with-test-services.sh");
        qDBusRegisterMetaType<QMap<QString, QString>>();
        QTRY_VERIFY_WITH_TIMEOUT(testkeyring::serviceRunning(), 10000);
        QVERIFY(!testkeyring::defaultCollection().path().isEmpty());
        QVERIFY(testkeyring::setLocked(false));
        m_service = QStringLiteral("corvane-test-") + QUuid::createUuid().toString(QUuid::Id128);
    }

    void cleanupTestCase()
    {
        if (testkeyring::serviceRunning())
            testkeyring::setLocked(false);
        if (m_restarted) {
            m_restarted->terminate();
            m_restarted->waitForFinished(5000);
        }
    }

    // Values that end on a cipher block's edge, cross several blocks, or are not ASCII catch a wrong padding,
    // key or text encoding on either side.
    void earlierStoresItemsAreReadReplacedAndRemoved_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("token") << QStringLiteral("carol-token") << QStringLiteral("carol-token-2");
        QTest::newRow("one cipher block exactly") << QStringLiteral("0123456789abcdef") << QStringLiteral("fedcba9876543210");
        QTest::newRow("not ASCII") << QStringLiteral("Zoë’s Schlüssel ✓") << QStringLiteral("ключ 🔑");
        QTest::newRow("a saved session") << QStringLiteral(R"({"sessionId":"s1","user":{"username":"ann"},"pad":"%1"})").arg(QString(3000, QLatin1Char('x')))
                                         << QStringLiteral(R"({"sessionId":"s2"})");
        QTest::newRow("empty") << QString() << QStringLiteral("now set");
    }

    void earlierStoresItemsAreReadReplacedAndRemoved()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        const QString key = QStringLiteral("login-") + QUuid::createUuid().toString(QUuid::Id128);
        QCOMPARE(keychainWrite(m_service, key, before), QKeychain::NoError);
        const QMap<QString, QString> written = attributesOf(key);
        QVERIFY(!written.isEmpty());
        platform::SecretServiceStore store(m_service);

        QCOMPARE(readBack(store, key), std::optional<QString>(before));

        QVERIFY(testenv::await(store.write(key, after)));
        QCOMPARE(itemsFor(key), 1); // replaced, not added beside it
        QCOMPARE(attributesOf(key), written); // as earlier versions wrote it, schema included
        QCOMPARE(keychainRead(m_service, key), std::make_pair(QKeychain::NoError, after));
        QCOMPARE(readBack(store, key), std::optional<QString>(after));

        QVERIFY(testenv::await(store.remove(key)));
        QCOMPARE(itemsFor(key), 0);
        QCOMPARE(keychainRead(m_service, key).first, QKeychain::EntryNotFound);
        QCOMPARE(readBack(store, key), std::nullopt);
        QVERIFY(testenv::await(store.remove(key))); // nothing there: no error
    }

    // Everything on the bus while the store writes and reads: the value never appears, in either direction.
    void secretsNeverCrossTheBusInTheClear()
    {
        QProcess monitor;
        monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session"), QStringLiteral("--pcap")});
        QVERIFY(monitor.waitForStarted(10000));
        QByteArray seen;
        QTRY_VERIFY_WITH_TIMEOUT((seen += monitor.readAllStandardOutput()).size() >= 24, 10000); // its header: it is listening

        const QString key = QStringLiteral("session-") + QUuid::createUuid().toString(QUuid::Id128);
        const QString value = QStringLiteral("never-in-the-clear-") + QUuid::createUuid().toString(QUuid::Id128);
        platform::SecretServiceStore store(m_service);
        QVERIFY(testenv::await(store.write(key, value)));
        QCOMPARE(readBack(store, key), std::optional<QString>(value));
        QVERIFY(testenv::await(store.remove(key)));

        // A call the monitor sees after everything before it: once it is there, so is the rest.
        const QString marker = QStringLiteral("marker.") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.corvane.") + marker);
        QTRY_VERIFY_WITH_TIMEOUT((seen += monitor.readAllStandardOutput()).contains(marker.toUtf8()), 10000);
        monitor.kill();
        monitor.waitForFinished(5000);

        QVERIFY(seen.contains("dh-ietf1024-sha256-aes128-cbc-pkcs7")); // the monitor saw the store's session
        QVERIFY(seen.contains(key.toUtf8()));                          // and its calls
        QVERIFY(!seen.contains(value.toUtf8()));
    }

    // Locked, the unlock prompt cannot open here (no display, no prompter), as when a user dismisses it. The
    // stopped rows run last: they replace the keyring of the test's services with one the test starts itself.
    void unavailableKeyringFailsEveryCallAndLosesNothing_data()
    {
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<platform::SecretStoreFailure>("failure");
        QTest::addColumn<QString>("told");
        for (const bool stopped : {false, true})
            for (const char *operation : {"read", "write", "remove"})
                QTest::addRow("%s, %s", stopped ? "stopped" : "locked", operation)
                    << stopped << QString::fromLatin1(operation)
                    << (stopped ? platform::SecretStoreFailure::Stopped : platform::SecretStoreFailure::Locked)
                    << (stopped ? QStringLiteral("no Secret Service is running") : QStringLiteral("the keyring is locked"));
    }

    void unavailableKeyringFailsEveryCallAndLosesNothing()
    {
        QFETCH(bool, stopped);
        QFETCH(QString, operation);
        QFETCH(platform::SecretStoreFailure, failure);
        QFETCH(QString, told);
        const QString key = QStringLiteral("login-") + QUuid::createUuid().toString(QUuid::Id128);
        platform::SecretServiceStore store(m_service);
        QVERIFY(testenv::await(store.write(key, QStringLiteral("kept"))));
        int available = 0;
        store.onAvailable = [&available] { ++available; };

        QVERIFY(stopped ? testkeyring::stopService() : testkeyring::setLocked(true));
        const std::optional<platform::SecretStoreError> error = attempt(store, operation, key);
        QVERIFY(error);
        QCOMPARE(error->failure(), failure);
        QVERIFY2(QString::fromStdString(error->what()).contains(told), error->what());
        QCOMPARE(available, 0);

        QVERIFY(stopped ? testkeyring::startService(m_restarted) : testkeyring::setLocked(false));
        QTRY_COMPARE_WITH_TIMEOUT(available, 1, 15000);
        QCOMPARE(readBack(store, key), std::optional<QString>(QStringLiteral("kept")));
        QVERIFY(testenv::await(store.remove(key)));
    }
};

QTEST_MAIN(TestSecretService)
#include "tst_secret_service.moc"
