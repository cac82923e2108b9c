// The preferences store against the real Secret Service (gnome-keyring on a private D-Bus, started by the
// test runner): credentials go only to the keyring, never to the plain file; clearing clears both; the
// start-up state (initApp) follows the stored login token.
#include "globals/globals.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "models/user/session_model.h"
#include "testenv.h"

#include <key_value_store_qsettings.h>
#include <secret_store_dbus.h>

#include <QFile>
#include <QTest>
#include <QUuid>

class TestPrefs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<platform::QSettingsKeyValueStore> m_plain;
    std::unique_ptr<platform::SecretServiceStore> m_secrets;
    platform::ServiceRegistry m_registry;

    QString plainFile() const { return m_dir.filePath(QStringLiteral("prefs.ini")); }

    QByteArray plainFileText()
    {
        m_plain->sync();
        QFile f(plainFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    std::unique_ptr<Preferences> reopen()
    {
        auto prefs = testenv::await(Preferences::open(m_plain.get(), m_secrets.get()));
        return prefs ? std::move(*prefs) : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private D-Bus session of scripts/with-test-services.sh");
        m_plain = std::make_unique<platform::QSettingsKeyValueStore>(plainFile());
        // A service name of our own, so parallel tests never see each other's entries.
        m_secrets = std::make_unique<platform::SecretServiceStore>(QStringLiteral("corvane-test-") + QUuid::createUuid().toString(QUuid::Id128));
        m_registry.add(static_cast<platform::KeyValueStore *>(m_plain.get()));
        m_registry.add(static_cast<platform::SecretStore *>(m_secrets.get()));
        services::install(&m_registry);
    }

    // Every case starts from an empty store and keyring.
    void cleanup()
    {
        Globals::closePreferences();
        auto prefs = reopen();
        testenv::await(prefs->clear());
    }

    void secretsLiveOnlyInTheKeyring()
    {
        auto prefs = reopen();
        QVERIFY(prefs);
        testenv::await(prefs->setString(QStringLiteral("session"), QStringLiteral("{\"sessionId\":\"SECRET-SESSION\"}")));
        testenv::await(prefs->setString(QStringLiteral("login"), QStringLiteral("LOGIN-TOKEN")));
        testenv::await(prefs->setString(QStringLiteral("sip_joins"), QStringLiteral("{\"node\":{\"kiv_key\":\"K\"}}")));
        testenv::await(prefs->setString(QStringLiteral("sip_selected_hostname"), QStringLiteral("node.example")));

        const QByteArray file = plainFileText();
        QVERIFY(file.contains("node.example"));
        QVERIFY(!file.contains("SECRET-SESSION"));
        QVERIFY(!file.contains("LOGIN-TOKEN"));
        QVERIFY(!file.contains("kiv_key"));

        // A fresh store reads them back from the keyring.
        auto again = reopen();
        QCOMPARE(again->getString(QStringLiteral("login")), QStringLiteral("LOGIN-TOKEN"));
        QCOMPARE(again->getString(QStringLiteral("session")), QStringLiteral("{\"sessionId\":\"SECRET-SESSION\"}"));
        auto stored = testenv::await(m_secrets->read(QStringLiteral("sip_joins")));
        QVERIFY(stored && *stored);
        QCOMPARE(**stored, QStringLiteral("{\"node\":{\"kiv_key\":\"K\"}}"));

        testenv::await(again->clear());
        auto cleared = reopen();
        QVERIFY(cleared->getString(QStringLiteral("login")).isEmpty());
        QVERIFY(cleared->getString(QStringLiteral("sip_selected_hostname")).isEmpty());
        auto gone = testenv::await(m_secrets->read(QStringLiteral("session")));
        QVERIFY(gone && !*gone);
    }

    void writesKeepTheirOrder()
    {
        auto prefs = reopen();
        for (int i = 0; i < 5; ++i)
            prefs->setStringDetached(QStringLiteral("login"), QString::number(i));
        testenv::await(prefs->flush());
        auto again = reopen();
        QCOMPARE(again->getString(QStringLiteral("login")), QStringLiteral("4"));
    }

    void startWithoutLoginTokenClearsAllButTheInstallId()
    {
        {
            auto prefs = reopen();
            testenv::await(prefs->setString(QStringLiteral("session"), QStringLiteral("{}")));
            testenv::await(prefs->setString(QStringLiteral("sip_selected_extension"), QStringLiteral("101")));
            testenv::await(prefs->setString(QStringLiteral("device_uuid"), QStringLiteral("install-1")));
            testenv::await(prefs->flush());
        }
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
        testenv::await(Globals::initApp());
        QVERIFY(Globals::prefs);
        testenv::await(Globals::prefs->flush());
        QCOMPARE(Globals::device->id, QStringLiteral("install-1"));
        QVERIFY(Globals::session->sessionId.isEmpty());
        QCOMPARE(Globals::session->device, Globals::device);
        QVERIFY(Globals::prefs->getString(QStringLiteral("sip_selected_extension")).isEmpty());
        QStringList keys = m_plain->keys();
        keys.sort();
        QCOMPARE(keys, QStringList({QStringLiteral("device_uuid")}));
        const auto saved = json::parseObject(Globals::prefs->getString(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("device").at("id").get<std::string>(), std::string("install-1"));
    }

    void storedSessionTakesTheInstallsDevice()
    {
        {
            auto prefs = reopen();
            testenv::await(prefs->setString(QStringLiteral("login"), QStringLiteral("tok")));
            testenv::await(prefs->setString(QStringLiteral("device_uuid"), QStringLiteral("install-2")));
            testenv::await(prefs->setString(QStringLiteral("session"),
                                            QStringLiteral(R"({"sessionId":"S1","expire":5,"user":{"username":"ann"},"device":{"id":"other","token":""}})")));
            testenv::await(prefs->flush());
        }
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
        testenv::await(Globals::initApp());
        testenv::await(Globals::prefs->flush());
        QCOMPARE(Globals::session->sessionId, QStringLiteral("S1"));
        QCOMPARE(Globals::session->user.username, QStringLiteral("ann"));
        QCOMPARE(Globals::session->device->id, QStringLiteral("install-2"));
        const auto saved = json::parseObject(Globals::prefs->getString(QStringLiteral("session")).toUtf8());
        QCOMPARE(saved.at("device").at("id").get<std::string>(), std::string("install-2"));
        QCOMPARE(Globals::prefs->getString(QStringLiteral("login")), QStringLiteral("tok"));
    }

    void storedSessionWithoutTokenGetsOne()
    {
        {
            auto prefs = reopen();
            testenv::await(prefs->setString(QStringLiteral("login"), QStringLiteral("tok")));
            testenv::await(prefs->setString(QStringLiteral("session"),
                                            QStringLiteral(R"({"sessionId":"S2","user":{"username":"b"},"device":{"id":"dev-x","token":""}})")));
        }
        auto prefs = reopen();
        Globals::prefs = prefs.get();
        auto session = SessionModel::loadFromPreferences();
        QVERIFY(session);
        QCOMPARE(session->device->token, QStringLiteral("dev-x"));
        QVERIFY(prefs->getString(QStringLiteral("session")).contains(QLatin1String("\"token\":\"dev-x\"")));
        testenv::await(prefs->flush());
        Globals::prefs = nullptr;
    }

    void brokenStoredSessionIsReportedAndLeavesAnEmptySession()
    {
        {
            auto prefs = reopen();
            testenv::await(prefs->setString(QStringLiteral("login"), QStringLiteral("tok")));
            testenv::await(prefs->setString(QStringLiteral("session"), QStringLiteral("{not json")));
        }
        Globals::session = SessionModel::init();
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("^initApp\\(\\)ex=.*")));
        testenv::await(Globals::initApp());
        QVERIFY(Globals::session->sessionId.isEmpty());
        // The token is kept: nothing was lost by the failed read.
        QCOMPARE(Globals::prefs->getString(QStringLiteral("login")), QStringLiteral("tok"));
    }
};

QTEST_GUILESS_MAIN(TestPrefs)
#include "tst_prefs.moc"
