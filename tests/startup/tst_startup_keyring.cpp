// The start-up against the real Secret Service (a gnome-keyring of this test alone, on a private D-Bus: the
// test locks it) made to fail the read: a locked collection keeps the saved sign-in, the joins, the token and
// the plain keys, the run starts signed out and says so once; once the keyring is unlocked again, the next
// start refreshes the saved session with the central double.
//
// Writes the keyring refuses: logging out and signing in while it is locked, the user is told once that the
// sign-in is not remembered, the keyring takes the last state as soon as it is unlocked, and the next start is
// signed in (or, with the logout last, signed out). With the service stopped (the private bus starts nothing
// on demand, so a stopped service stays stopped) the same is told as a service that is not running, and a
// service started again takes the sign-in.
#include "bootstrap/root_page.h"
#include "central_double.h"
#include "globals/globals.h"
#include "core/net.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "models/user/session_model.h"
#include "platform_doubles.h"
#include "support/capture.h"
#include "test_keyring.h"
#include "testenv.h"
#include "ui/snack_bar.h"
#include "models/user/login_model.h"
#include "widgets/login/login_page2_state.h"
#include "core/bus_actions.h"
#include "signed_in_user.h"

#include <key_value_store_qsettings.h>
#include <secret_store_dbus.h>

#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

namespace {

QString storedSessionId(const std::optional<QString> &text)
{
    return text ? json::textForm(json::parseObject(text->toUtf8()), "sessionId") : QStringLiteral("<none>");
}

const QString kLockedNotice = QStringLiteral("The keyring is locked, so this sign-in will not be remembered until you unlock it.");
const QString kStoppedNotice =
    QStringLiteral("The keyring service is not running, so this sign-in will not be remembered until it runs again.");

// Carol's sign-in, with the login token that makes the next start refresh her session.
Json carolWithToken() { return doubles::carolSignInReply(QStringLiteral("sess-1"), QStringLiteral("carol-token")); }

} // namespace

class TestStartupKeyring : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<platform::QSettingsKeyValueStore> m_plain;
    std::unique_ptr<platform::SecretServiceStore> m_secrets;
    doubles::FakeConnectivity m_connectivity;
    platform::ServiceRegistry m_registry;
    doubles::CentralDouble m_central;
    std::unique_ptr<QProcess> m_restarted;

    // Signs in as carol through the login screen's logic.
    void signIn()
    {
        LoginPage2State login;
        login.userController.setText(QStringLiteral("carol"));
        login.passwordController.setText(QStringLiteral("Pa55-word"));
        login._continue();
        QTRY_VERIFY_WITH_TIMEOUT(Globals::login->loggedIn, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!login.signingIn(), 20000);
        QVERIFY(testenv::await(Globals::prefs->flush()));
    }

    // Logs out as the menu does (the root page handles it) and waits for its end.
    void logOut(MyHomePageState &root)
    {
        QSignalSpy rebuilt(&root, &MyHomePageState::rebuild);
        const int before = m_central.count(QStringLiteral("LOGOUT"));
        Globals::app().mainStreamController->add(bus::message(bus::actions::kMainLogout));
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("LOGOUT")) == before + 1 && !rebuilt.isEmpty(), 20000);
        QVERIFY(testenv::await(Globals::prefs->flush()));
    }

    void openRoot(MyHomePageState &root)
    {
        Globals::closePreferences();
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
        Globals::session = SessionModel::init();
        Globals::login = std::make_shared<LoginModel>();
        QSignalSpy finished(&root, &MyHomePageState::startupFinished);
        root.initState();
        QVERIFY(finished.wait(60000));
        QVERIFY(testenv::await(Globals::prefs->flush()));
    }

    void clearStored()
    {
        for (const QString &key : {QStringLiteral("login"), QStringLiteral("session"), QStringLiteral("sip_joins")})
            QVERIFY(testenv::await(m_secrets->remove(key)));
        m_plain->remove(QStringLiteral("login"));
        m_plain->sync();
    }

    std::optional<QString> stored(const QString &key)
    {
        const auto value = testenv::await(m_secrets->read(key));
        return value ? *value : std::nullopt;
    }

    // One start of the program's root page, to the end of its chain.
    void start()
    {
        Globals::closePreferences();
        Globals::device = std::make_shared<DeviceModel>(DeviceModel::init(QString()));
        Globals::session = SessionModel::init();
        Globals::login = std::make_shared<LoginModel>();
        MyHomePageState state;
        QSignalSpy finished(&state, &MyHomePageState::startupFinished);
        state.initState();
        QVERIFY(finished.wait(60000));
        QCOMPARE(state.build(), MyHomePageState::Screen::Landing);
        QVERIFY(testenv::await(Globals::prefs->flush()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private D-Bus session of scripts/with-test-services.sh");
        // The keyring the runner started must own the name before anything asks for it: a call before that
        // would start a second, locked one.
        QTRY_VERIFY_WITH_TIMEOUT(testkeyring::serviceRunning(), 10000);
        QVERIFY(!testkeyring::defaultCollection().path().isEmpty());
        QVERIFY(testkeyring::setLocked(false));

        m_plain = std::make_unique<platform::QSettingsKeyValueStore>(m_dir.filePath(QStringLiteral("prefs.ini")));
        m_secrets = std::make_unique<platform::SecretServiceStore>(QStringLiteral("corvane-test-") + QUuid::createUuid().toString(QUuid::Id128));
        m_registry.add(static_cast<platform::KeyValueStore *>(m_plain.get()));
        m_registry.add(static_cast<platform::SecretStore *>(m_secrets.get()));
        m_registry.add(static_cast<platform::Connectivity *>(&m_connectivity));
        services::install(&m_registry);
        QVERIFY(m_central.start());
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(carolWithToken()));
        m_central.on(QStringLiteral("LOGOUT"), doubles::Reply::json({{"ok", true}}));
    }

    void cleanupTestCase()
    {
        testkeyring::setLocked(false);
        Globals::closePreferences();
        services::install(nullptr);
        net::resetSslConfiguration();
        if (m_restarted) {
            m_restarted->terminate();
            m_restarted->waitForFinished(5000);
        }
    }

    void lockedKeyringKeepsTheSavedLoginForTheNextStart()
    {
        const QString session = QStringLiteral(R"({"sessionId":"s1","expire":5,"user":{"username":"ann","id":"u1"},)"
                                               R"("device":{"id":"dev-1","token":"tok-1","voiptoken":"","type":"macos","version":"v"}})");
        const QString joins = QStringLiteral(R"({"pbx.example.org":{"hostname":"pbx.example.org","kiv_key":"K","apikey":"A"}})");
        QVERIFY(testenv::await(m_secrets->write(QStringLiteral("login"), QStringLiteral("login-token"))));
        QVERIFY(testenv::await(m_secrets->write(QStringLiteral("session"), session)));
        QVERIFY(testenv::await(m_secrets->write(QStringLiteral("sip_joins"), joins)));
        m_plain->setValue(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        m_plain->setValue(QStringLiteral("sip_selected_hostname"), QStringLiteral("pbx.example.org"));
        m_plain->sync();
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"),
                     doubles::Reply::json(json::parse(R"({"sessionId":"s2","expire":77,"user":{"username":"ann","id":"u1"},)"
                                                      R"("device":{"id":"dev-1","token":"tok-1"}})")));

        // A start with the keyring locked: signed out, told once, nothing sent.
        QVERIFY(testkeyring::setLocked(true));
        ui::SnackBars::queue().clearHistory();
        {
            testenv::ConsoleCapture console;
            start();
            QVERIFY(Globals::prefs->secretsUnreadable());
            QCOMPARE(console.count(QStringLiteral("could not be read")), 1);
        }
        QVERIFY(Globals::session->sessionId.isEmpty());
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(ui::SnackBars::history().size(), 1);
        QVERIFY(ui::SnackBars::history().first().startsWith(QLatin1String("The keyring could not be read")));
        QCOMPARE(m_plain->value(QStringLiteral("device_uuid")).toString(), QStringLiteral("dev-1"));
        QCOMPARE(m_plain->value(QStringLiteral("sip_selected_hostname")).toString(), QStringLiteral("pbx.example.org"));

        // The keyring is back: everything is as it was saved.
        QVERIFY(testkeyring::setLocked(false));
        QCOMPARE(stored(QStringLiteral("login")).value_or(QString()), QStringLiteral("login-token"));
        QCOMPARE(stored(QStringLiteral("session")).value_or(QString()), session);
        QCOMPARE(stored(QStringLiteral("sip_joins")).value_or(QString()), joins);

        // The next start refreshes the saved session, and says nothing about the keyring.
        ui::SnackBars::queue().clearHistory();
        start();
        QVERIFY(!Globals::prefs->secretsUnreadable());
        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), 1);
        const Json sent = m_central.received(QStringLiteral("AUTH_WITH_SAVED_SESSION")).first().json;
        QCOMPARE(sent["data"]["sessionId"].get<std::string>(), std::string("s1"));
        QCOMPARE(Globals::session->sessionId, QStringLiteral("s2"));
        QCOMPARE(storedSessionId(stored(QStringLiteral("session"))), QStringLiteral("s2"));
        QCOMPARE(stored(QStringLiteral("sip_joins")).value_or(QString()), joins);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    void lockedKeyringTakesTheLastStateOnceUnlocked_data()
    {
        QTest::addColumn<bool>("logoutLast");
        QTest::newRow("logged out, signed in again") << false;
        QTest::newRow("logged out, signed in, logged out again") << true;
    }

    void lockedKeyringTakesTheLastStateOnceUnlocked()
    {
        QFETCH(bool, logoutLast);
        QVERIFY(testkeyring::setLocked(false));
        clearStored();
        const QString annSession = QStringLiteral(R"({"sessionId":"s1","expire":5,"user":{"username":"ann","id":"u1"},)"
                                                  R"("device":{"id":"dev-1","token":"tok-1","voiptoken":"","type":"macos","version":"v"}})");
        QVERIFY(testenv::await(m_secrets->write(QStringLiteral("login"), QStringLiteral("ann-token"))));
        QVERIFY(testenv::await(m_secrets->write(QStringLiteral("session"), annSession)));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"),
                     doubles::Reply::json(json::parse(R"({"sessionId":"s2","expire":77,"user":{"username":"ann","id":"u1"},)"
                                                      R"("device":{"id":"dev-1","token":"tok-1"}})")));

        {
            // Ann's saved session is refreshed; then the keyring is locked under the running program.
            MyHomePageState root;
            openRoot(root);
            QCOMPARE(Globals::session->sessionId, QStringLiteral("s2"));
            QVERIFY(testkeyring::setLocked(true));
            ui::SnackBars::queue().clear();
            ui::SnackBars::queue().clearHistory();
            testenv::ConsoleCapture console;

            logOut(root);
            signIn();
            if (logoutLast)
                logOut(root);
            QVERIFY(!Globals::prefs->owedSecrets().isEmpty());
            QVERIFY(console.count(QStringLiteral("secure storage failed")) >= 1);
            QVERIFY(console.anyContains(QStringLiteral("the keyring is locked")));
            // Told once, as a locked keyring.
            QCOMPARE(ui::SnackBars::history(), QStringList{kLockedNotice});

            // Unlocked, with nothing else happening: the keyring takes what it owes.
            QVERIFY(testkeyring::setLocked(false));
            QTRY_VERIFY_WITH_TIMEOUT(Globals::prefs->owedSecrets().isEmpty(), 20000);
            QCOMPARE(ui::SnackBars::history(), QStringList{kLockedNotice});
        }
        if (logoutLast) {
            QVERIFY(stored(QStringLiteral("login")).value_or(QString()).isEmpty());
            QVERIFY(storedSessionId(stored(QStringLiteral("session"))) != QLatin1String("sess-1"));
        } else {
            QCOMPARE(stored(QStringLiteral("login")).value_or(QString()), QStringLiteral("carol-token"));
            QCOMPARE(storedSessionId(stored(QStringLiteral("session"))), QStringLiteral("sess-1"));
        }

        // The next start: carol's session is refreshed (signed in), or nothing is (signed out).
        const int refreshes = m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION"));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(carolWithToken()));
        start();
        QVERIFY(!Globals::prefs->secretsUnreadable());
        if (logoutLast) {
            QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), refreshes);
            QVERIFY(Globals::session->sessionId.isEmpty());
        } else {
            QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), refreshes + 1);
            const Json sent = m_central.received(QStringLiteral("AUTH_WITH_SAVED_SESSION")).last().json;
            QCOMPARE(sent["data"]["sessionId"].get<std::string>(), std::string("sess-1"));
            QCOMPARE(sent["data"]["username"].get<std::string>(), std::string("carol"));
            QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-1"));
        }
    }

    // Runs last: it replaces the keyring of the test's services with one it starts itself.
    void stoppedServiceIsToldAsStoppedAndTakesTheSignInOnceBack()
    {
        QVERIFY(testkeyring::setLocked(false));
        clearStored();
        {
            MyHomePageState root;
            openRoot(root);
            QVERIFY(Globals::session->sessionId.isEmpty());
            QVERIFY(testkeyring::stopService());
            ui::SnackBars::queue().clear();
            ui::SnackBars::queue().clearHistory();
            testenv::ConsoleCapture console;

            signIn();
            QVERIFY(!Globals::prefs->owedSecrets().isEmpty());
            QVERIFY(console.anyContains(QStringLiteral("no Secret Service is running")));
            QVERIFY(!console.anyContains(QStringLiteral("locked")));
            QCOMPARE(ui::SnackBars::history(), QStringList{kStoppedNotice});

            // A keyring starts again: it takes the sign-in.
            QVERIFY(testkeyring::startService(m_restarted));
            QTRY_VERIFY_WITH_TIMEOUT(Globals::prefs->owedSecrets().isEmpty(), 20000);
        }
        QCOMPARE(stored(QStringLiteral("login")).value_or(QString()), QStringLiteral("carol-token"));
        m_central.on(QStringLiteral("AUTH_WITH_SAVED_SESSION"), doubles::Reply::json(carolWithToken()));
        const int refreshes = m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION"));
        start();
        QCOMPARE(m_central.count(QStringLiteral("AUTH_WITH_SAVED_SESSION")), refreshes + 1);
        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-1"));

        // A start with the service stopped says so, not that the keyring is locked.
        QVERIFY(testkeyring::stopService());
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
        start();
        QVERIFY(Globals::prefs->secretsUnreadable());
        QCOMPARE(Globals::prefs->secretsFailure(), platform::SecretStoreFailure::Stopped);
        QCOMPARE(ui::SnackBars::history().size(), 1);
        QVERIFY2(ui::SnackBars::history().first().contains(QLatin1String("its service is not running")),
                 qPrintable(ui::SnackBars::history().first()));
        QVERIFY(testkeyring::startService(m_restarted));
    }
};

QTEST_MAIN(TestStartupKeyring)
#include "tst_startup_keyring.moc"
