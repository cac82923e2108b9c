// The root page's logout end to end: the main bus's "main_logout" unregisters the accounts, tells the
// central service (one LOGOUT with the session that was signed in), clears the preferences, resets the
// session and the login state and keeps the user name; with the central service down the local steps
// still complete.
#include "central_double.h"
#include "platform_doubles.h"
#include "support/app_teardown.h"
#include "support/testenv.h"

#include "bootstrap/root_page.h"
#include "core/bus.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "models/user/login_model.h"

#include <QSignalSpy>
#include <QTest>

// Signs a user in by filling the stores and loading them through Globals::initApp, then logs out
// the way the program does, by a message on the main bus. The page hears it through its stream
// listener and emits rebuild when it is through, which is what each test waits for. After that the
// requests at the central double, the Globals, the platform stores and the page's screen are
// compared with a signed-out state. The preferences work on the stores in m_platform, so signIn
// has to come before the page is made, and cleanup closes the preferences before it drops the
// stores.
class TestRootLogout : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    std::unique_ptr<doubles::PlatformDoubles> m_platform;

    // A signed-in user as the login screen leaves it: token and session stored, two accounts, a selection.
    void signIn()
    {
        // The stores have to be filled before initApp, which reads them. The old preferences are
        // closed first, so that initApp does not go on with those of the test before.
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        Globals::closePreferences();
        auto stored = std::make_shared<SessionModel>(QStringLiteral("sess-42"), 1700000000, UserModel::empty(),
                                                     std::make_shared<DeviceModel>(DeviceModel::init(QStringLiteral("dev-1"))));
        stored->user.username = QStringLiteral("carol");
        m_platform->secrets.values.insert(QStringLiteral("login"), QStringLiteral("login-token"));
        m_platform->secrets.values.insert(QStringLiteral("session"), QString::fromStdString(stored->toJson().dump()));
        m_platform->secrets.values.insert(QStringLiteral("sip_joins"), QStringLiteral("{}"));
        m_platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        m_platform->preferences.values.insert(QStringLiteral("sip_selected_hostname"), QStringLiteral("pbx.example.org"));
        m_platform->preferences.values.insert(QStringLiteral("sip_selected_extension"), QStringLiteral("101"));
        QVERIFY(testenv::await(Globals::initApp()));
        QVERIFY(Globals::prefs);
        // The id stands only in the JSON put into the secrets above, so this shows that initApp
        // really read the session from the store.
        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-42"));

        // Set after initApp, so that these values replace whatever it loaded for the login and the
        // accounts.
        Globals::login = std::make_shared<LoginModel>();
        Globals::login->username = QStringLiteral("carol");
        Globals::login->logintoken = QStringLiteral("login-token");
        Globals::login->loggedIn = true;
        auto a = std::make_shared<SipModel>();
        a->sip_server = QStringLiteral("pbx.example.org");
        a->auth_user = QStringLiteral("101");
        auto b = std::make_shared<SipModel>();
        b->sip_server = QStringLiteral("pbx.example.org");
        b->auth_user = QStringLiteral("102");
        // Two accounts with one of them selected: a logout that dropped just the selected one
        // would leave 102 in the list.
        Globals::sips = {a, b};
        Globals::sipSelected = a;
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        m_central.reset();
        // Needed before each row, because the row "down" leaves the program pointed at an address
        // that refuses connections.
        doubles::CentralDouble::pointAppAt(m_central.url());
    }

    void cleanup()
    {
        // Work still running may use the preferences, and these write to the doubles, so the three
        // go in that order.
        testenv::endPendingWork();
        Globals::closePreferences();
        m_platform.reset();
    }

    void logout_data()
    {
        QTest::addColumn<QString>("central");
        QTest::newRow("central service answers") << "up";
        QTest::newRow("central service refuses the LOGOUT") << "refuses";
        QTest::newRow("central service down") << "down";
    }

    void logout()
    {
        QFETCH(QString, central);
        signIn();
        // A 401 is an answer: the LOGOUT arrives and is counted, and its refusal must not stop the
        // local steps. The row "up" sets nothing here and takes the double's own answer.
        if (central == QLatin1String("refuses"))
            m_central.on(QStringLiteral("LOGOUT"), doubles::Reply::json({{"error", "unknown session"}}, 401));
        else if (central == QLatin1String("down"))
            doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());

        MyHomePageState page;
        page.loading = false;
        page.attachStreamListener();
        QSignalSpy rebuilt(&page, &MyHomePageState::rebuild);
        // Checked before the logout, so that Landing at the end is a change and not where the page
        // began.
        QCOMPARE(page.build(), MyHomePageState::Screen::Hub);

        Globals::app().mainStreamController->add(bus::message(QStringLiteral("main_logout")));
        QVERIFY(QTest::qWaitFor([&] { return rebuilt.count() >= 1; }, 20000));
        // The checks below read the doubles' maps directly, so writes that are still waiting have
        // to reach them first.
        QVERIFY(testenv::await(Globals::prefs->flush()));

        if (central == QLatin1String("down")) {
            QCOMPARE(m_central.count(), 0);
        } else {
            QCOMPARE(m_central.count(QStringLiteral("LOGOUT")), 1);
            // The count without a name takes in every action, so LOGOUT was sent once and nothing
            // else went with it.
            QCOMPARE(m_central.count(), 1);
            const doubles::Request r = m_central.received(QStringLiteral("LOGOUT")).first();
            QCOMPARE(r.path, QStringLiteral("/api/account"));
            // The session is emptied by the same logout, so finding sess-42 here proves that the
            // request was built before the reset.
            QCOMPARE(QString::fromStdString(r.json.at("session").at("sessionId").get<std::string>()), QStringLiteral("sess-42"));
            QVERIFY(!r.json.contains("data"));
        }
        // The accounts are gone, the selection and the joins reset.
        QVERIFY(Globals::sips.isEmpty());
        // The selection is read through its pointer: after a logout it is an empty account, not
        // null.
        QVERIFY(Globals::sipSelected->auth_user.isEmpty());
        QVERIFY(Globals::sip_joins.isEmpty());
        // An empty session, still naming this install.
        QVERIFY(Globals::session->sessionId.isEmpty());
        QVERIFY(!Globals::session->device->id.isEmpty());
        // Not logged in any more; the user name stays for the login screen.
        QVERIFY(!Globals::login->loggedIn);
        QCOMPARE(Globals::login->username, QStringLiteral("carol"));
        QVERIFY(Globals::login->logintoken.isEmpty());
        // The store was cleared: the credentials and selections are gone; what the reset wrote back is an
        // empty session.
        QVERIFY(!m_platform->preferences.values.contains(QStringLiteral("sip_selected_hostname")));
        QVERIFY(!m_platform->preferences.values.contains(QStringLiteral("sip_selected_extension")));
        // value() gives an empty string for a missing key too, so the token may be removed or
        // blank. The joins below must be gone as a key.
        QVERIFY(m_platform->secrets.values.value(QStringLiteral("login")).isEmpty());
        QVERIFY(!m_platform->secrets.values.contains(QStringLiteral("sip_joins")));
        const QString session = m_platform->secrets.values.value(QStringLiteral("session"));
        QVERIFY(!session.contains(QLatin1String("sess-42")));
        // The store and the preferences' own view are checked apart, since the old id could linger
        // in one of them.
        QVERIFY(!Globals::prefs->getString(QStringLiteral("session")).contains(QLatin1String("sess-42")));
        // The page left the hub.
        QVERIFY(!page.loading);
        QCOMPARE(page.build(), MyHomePageState::Screen::Landing);
    }

    // A show_login that came while the user was signed in is remembered: the hub stays, and the
    // logout then leads to Login where the other test ends on Landing.
    void logoutShowsLoginWhenAskedBefore()
    {
        signIn();
        MyHomePageState page;
        page.loading = false;
        page.attachStreamListener();
        QSignalSpy rebuilt(&page, &MyHomePageState::rebuild);
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QVERIFY(QTest::qWaitFor([&] { return rebuilt.count() >= 1; }, 5000));
        QCOMPARE(page.build(), MyHomePageState::Screen::Hub);
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("main_logout")));
        // The first rebuild came from show_login, so the logout's is the second. Waiting for one
        // would return at once, before the logout had run.
        QVERIFY(QTest::qWaitFor([&] { return rebuilt.count() >= 2; }, 20000));
        QCOMPARE(m_central.count(QStringLiteral("LOGOUT")), 1);
        QCOMPARE(page.build(), MyHomePageState::Screen::Login);
        QCOMPARE(Globals::login->username, QStringLiteral("carol"));
    }
};

QTEST_MAIN(TestRootLogout)
#include "tst_root_logout.moc"
