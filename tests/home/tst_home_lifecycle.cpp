// The hub's lifecycle on a desktop: focus going to another program is no pause; the window minimised or
// hidden (or the session locked) pauses, which tells the node AWAKE_STATUS "0" over each registered
// account's link; coming back from a pause resumes as the hub does (registration, the home bus listened to
// again). The program's window is a real (offscreen) top-level window, the node's link the WebSocket double.
#include "home_test_util.h"
#include "node_ws_double.h"

#include "globals/wssclient.h"
#include "models/sip/sip_actions.h"
#include "models/user/session_model.h"

#include <QTest>
#include <QWidget>

using namespace hometest;

class TestHomeLifecycle : public QObject {
    Q_OBJECT

    doubles::NodeWsDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<jt::FakeAgents> m_agents;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        m_app.reset();
        m_node.abortAll();
        m_node.clearFrames();
    }

    void cleanup()
    {
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    void lifecycle_data()
    {
        // Steps: show, other (another program's window takes the focus), minimise, restore, hide, lock, unlock.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("awake");     // AWAKE_STATUS "0" frames the node gets
        QTest::addColumn<bool>("paused");   // at the end
        QTest::addColumn<bool>("resumed");  // a resume ran (the hub listens on the home bus again)
        QTest::newRow("focus to another program") << QStringList{"show", "other"} << 0 << false << false;
        QTest::newRow("focus away and back") << QStringList{"show", "other", "show"} << 0 << false << false;
        QTest::newRow("minimised") << QStringList{"show", "minimise"} << 1 << true << false;
        QTest::newRow("hidden") << QStringList{"show", "hide"} << 1 << true << false;
        QTest::newRow("session locked") << QStringList{"show", "lock"} << 1 << true << false;
        QTest::newRow("minimised, then focus elsewhere") << QStringList{"show", "minimise", "other"} << 1 << true << false;
        QTest::newRow("active after minimised") << QStringList{"show", "minimise", "restore"} << 1 << false << true;
        QTest::newRow("shown after hidden") << QStringList{"show", "hide", "show"} << 1 << false << true;
        QTest::newRow("unlocked") << QStringList{"show", "lock", "unlock"} << 1 << false << true;
        QTest::newRow("minimised while locked, unlocked") << QStringList{"show", "lock", "minimise", "unlock"} << 1 << true << false;
    }

    void lifecycle()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, awake);
        QFETCH(bool, paused);
        QFETCH(bool, resumed);

        // A registered account whose node link is up.
        std::shared_ptr<SipModel> account = SipModel::fromJson(jt::accountRecord(m_node.hostname(), QStringLiteral("1001")));
        Globals::sips = {account};
        sipActions::registerAllSipsIfNeeded();
        QTRY_COMPARE(account->registrationState, sip::RegistrationStateKind::REGISTERED);
        QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
        QTRY_COMPARE(int(account->wsClient()->state), int(WSClient::Connected));

        QWidget window;
        window.resize(400, 300);
        QWidget other;
        other.resize(200, 100);
        auto hub = makeHub();
        // Cancelled here: only a resume subscribes again.
        hub->dispatcher()->cancel();

        DesktopLifecycle::Facts facts;
        for (const QString &step : steps) {
            if (step == QLatin1String("show")) {
                window.showNormal();
                window.activateWindow();
            } else if (step == QLatin1String("other")) {
                other.show();
                other.activateWindow();
            } else if (step == QLatin1String("minimise")) {
                window.showMinimized();
            } else if (step == QLatin1String("restore")) {
                window.showNormal();
            } else if (step == QLatin1String("hide")) {
                window.hide();
            } else if (step == QLatin1String("lock") || step == QLatin1String("unlock")) {
                facts = hub->desktopLifecycle().facts();
                facts.locked = step == QLatin1String("lock");
                hub->desktopChanged(facts);
            }
            settle(20);
            // The hub follows the window from where it first stands, shown.
            hub->observeWindow(&window);
        }
        // Every frame sent so far has arrived once the node's PING is answered.
        const int pongs = m_node.count(QStringLiteral("PONG"));
        m_node.ping();
        QVERIFY(m_node.waitForFrames(QStringLiteral("PONG"), pongs + 1, 10000));

        QCOMPARE(m_node.count(QStringLiteral("AWAKE_STATUS")), awake);
        for (const auto &frame : m_node.frames(QStringLiteral("AWAKE_STATUS")))
            QCOMPARE(json::textForm(frame.json, "status"), QStringLiteral("0"));
        QCOMPARE(hub->desktopLifecycle().paused(), paused);
        QCOMPARE(hub->dispatcher()->isSubscribed(), resumed);
        hub.reset();
    }
};

QTEST_MAIN(TestHomeLifecycle)
#include "tst_home_lifecycle.moc"
