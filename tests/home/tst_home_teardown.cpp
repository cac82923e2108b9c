// The hub taken down while the joins load that "joined" started is still talking to the central service
// and the node: the load goes on without it and ends as usual, even when the TLS trust is re-read meanwhile
// (as the next case's set-up does); a hub taken down before the load starts starts none.
#include "central_double.h"
#include "home_test_util.h"
#include "node_double.h"

#include "utils/sleep_manager.h"

#include <QTest>

using namespace hometest;
using doubles::Reply;
using namespace std::chrono_literals;

class TestHomeTeardown : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<jt::FakeAgents> m_agents;

    // What the central service and the node answer to each request of a load.
    Reply answer(const QString &key) const
    {
        const QString host = m_node.hostname();
        if (key == QLatin1String("GET_MYSIP_JOINS")) {
            Json joins = Json::object();
            joins[host.toStdString()] = Json{{"hostname", host.toStdString()}, {"status", "APPROVED"}, {"name", "Test node"},
                                             {"kiv_key", m_node.kivKey().toStdString()}, {"kiv_iv", m_node.kivIv().toStdString()}};
            return Reply::json(joins);
        }
        if (key == QLatin1String("join"))
            return Reply::json(Json{{"statusCode", 200}, {"data", Json::array({jt::accountRecord(host, QStringLiteral("1001"))})}});
        if (key == QLatin1String("UPDATE_SIP_JOINS"))
            return Reply::json({{"ok", true}});
        return Reply::json({{"statusCode", 200}});
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        m_central.reset();
        m_node.reset();
        m_node.setFallback(answer(QStringLiteral("PING")));
        for (const QString &key : {QStringLiteral("GET_MYSIP_JOINS"), QStringLiteral("UPDATE_SIP_JOINS")})
            m_central.on(key, answer(key));
        m_node.on(QStringLiteral("join"), answer(QStringLiteral("join")));
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_app.reset();
        Logger::clear();
        clearSnacks();
    }

    void cleanup()
    {
        m_app.close();
        allowSleep();
    }

    void cleanupTestCase() { m_agents.reset(); }

    void hubGoneDuringTheSecondLoad_data()
    {
        QTest::addColumn<QString>("key");   // the request of the second load that is running; empty: none yet
        QTest::addColumn<bool>("central");  // asked of the central service (else of the node)
        QTest::newRow("before the load starts") << "" << true;
        QTest::newRow("joins request") << "GET_MYSIP_JOINS" << true;
        QTest::newRow("ping") << "PING" << false;
        QTest::newRow("join") << "join" << false;
        QTest::newRow("joins update") << "UPDATE_SIP_JOINS" << true;
    }

    void hubGoneDuringTheSecondLoad()
    {
        QFETCH(QString, key);
        QFETCH(bool, central);
        auto hub = std::make_unique<HomePageWidgetState>();
        hub->initState();
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")) == 1 && !hub->_isLoading, 20000);
        settle(300);
        BusRecorder home(*Globals::app().homeStreamController);
        doubles::HttpsDouble &peer = central ? static_cast<doubles::HttpsDouble &>(m_central) : m_node;
        const int before = peer.count(key);
        // The running request's answer is held until the hub is gone.
        auto held = std::make_shared<doubles::Gate>();
        if (!key.isEmpty())
            peer.once(key, answer(key).until(held));

        post(QStringLiteral("action=joined"));
        if (key.isEmpty()) {
            settle();
            hub.reset();
            testenv::nothingMoreWithin(HomePageWidgetState::kInitDelayMs + 1000);
            QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 1);
            QCOMPARE(home.count(QStringLiteral("loaded")), 0);
            return;
        }
        QVERIFY(peer.waitForRequests(key, before + 1));
        hub.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        held->open();
        // The running request got its answer (no time-out), and the load went on to its end.
        QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("loaded")), 1, 20000);
        QCOMPARE(home.count(QStringLiteral("http_timeout")), 0);
        QCOMPARE(home.count(QStringLiteral("server_error")), 0);
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 2);
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 2);
        QCOMPARE(Globals::sipjoinSelected->hostname, m_node.hostname());
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{m_node.hostname() + QStringLiteral("/1001")});
    }
};

QTEST_MAIN(TestHomeTeardown)
#include "tst_home_teardown.moc"
