// The joins page without a window, against the central double and two node doubles (A and B), accounts on
// the fake user agent: the sections in the order of the joins, the default join of a first opening, a row
// tap (the exact /join body, the selection, "action=joined" and the hub back on page 0), a refused join that
// keeps the record's status, the row menu by status and reachability, Disconnect / Connect / Remove and the
// working account, their failures, and the join request (the host-name check and the REQUEST_TO_JOIN body).
#include "joins_screen_util.h"

#include "core/logger.h"
#include "models/myContact/extension_model.h"

#include <QSignalSpy>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;
using joinstest::joinJson;
using joinstest::joinsReply;
using State = MySIPJoinsPageState;
using Button = MySIPJoinsPageState::MenuButton;

Q_DECLARE_METATYPE(doubles::Reply)
Q_DECLARE_METATYPE(Json)

namespace {

// Nothing listens here: a node that does not answer (refused at once on loopback).
const QString kSilentHost = QStringLiteral("127.0.0.250");
const QString kNotAvailable = QStringLiteral("2281: Selected server is NOT available!");

} // namespace

class TestJoinsScreen : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_a;
    doubles::NodeDouble m_b;
    jt::AppState m_app;
    std::unique_ptr<jt::FakeAgents> m_agents;
    std::unique_ptr<State> m_page;

    State &page()
    {
        m_page = std::make_unique<State>(hometest::hubContext());
        return *m_page;
    }

    // Opens the page and waits until its load has ended.
    bool openAndLoad(State &state)
    {
        state.initState();
        return QTest::qWaitFor([&] { return m_central.count(QStringLiteral("GET_MYSIP_JOINS")) >= 1 && !state.loading; }, 20000);
    }

    // Every snack-bar text asked for, shown or still waiting its turn.
    static QStringList snacks()
    {
        QStringList out = ui::SnackBars::history();
        for (const ui::SnackBarEntry &e : ui::SnackBars::queue().pending())
            out << e.text;
        return out;
    }

    // An account of a node as its join makes it, registered on the fake agent.
    static std::shared_ptr<SipModel> account(const doubles::NodeDouble &node, const QString &ext)
    {
        auto a = jt::registeredAccount(node.hostname(), ext);
        Globals::sips.append(a);
        return a;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_a.start());
        QVERIFY(m_b.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        jt::resetDoubles(m_central, m_a);
        m_b.reset();
        m_b.setFallback(Reply::json({{"statusCode", 200}}));
        m_app.reset();
        Globals::defaultJoinHostname.reset();
        Logger::clear();
        hometest::clearSnacks();
    }

    void cleanup()
    {
        m_page.reset();
        testenv::drainEvents();
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- what the page lists ----

    void sectionsFollowTheReplysOrder()
    {
        // A stale record: the page loads instead of filing a default join, and the load replaces it.
        Globals::sip_joins.insert(QStringLiteral("old.example"), std::make_shared<SipJoinModel>(QStringLiteral("old.example"), QStringLiteral("DISCONNECTED")));
        Globals::defaultJoinHostname = m_b.hostname();
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"),
                     Reply::json(joinsReply({joinJson(m_b, QStringLiteral("WAITING_APPROVAL"), QStringLiteral("Waiting node")),
                                             joinJson(m_a, QStringLiteral("APPROVED")),
                                             joinJson(kSilentHost, QStringLiteral("REJECTED"), QStringLiteral("<b>Rejected</b> node"))})));
        State &state = page();
        QSignalSpy drawn(&state, &State::changed);
        state.initState();
        QVERIFY(state.loading); // at once: the progress indicator
        QVERIFY(QTest::qWaitFor([&] { return !state.loading; }, 20000));
        QVERIFY(drawn.count() >= 2);

        QCOMPARE(joinstest::sectionsText(state.sections()),
                 QStringLiteral("JOINED: %1 | AVAILABLE: Waiting node, <b>Rejected</b> node").arg(m_a.hostname()));
        // Only the approved node was joined (by the load), and no default join was made.
        QCOMPARE(m_a.count(QStringLiteral("join")), 1);
        QCOMPARE(m_b.count(QStringLiteral("join")), 0);
        QVERIFY(!Globals::sip_joins.contains(QStringLiteral("old.example")));
        const State::Row first = state.sections().first().rows.first();
        QCOMPARE(first.logoUrl, QStringLiteral("https://%1:8180/logo").arg(m_a.hostname()));
        QCOMPARE(first.record, Globals::sip_joins.value(m_a.hostname()));
    }

    void firstOpening_data()
    {
        QTest::addColumn<bool>("defaultHost");  // the last login named node A as the default join
        QTest::addColumn<QString>("present");   // status of A's record at opening; empty: no record
        QTest::addColumn<int>("joins");         // /join requests to A
        QTest::addColumn<QString>("listed");
        QTest::newRow("default join filed, joined, then the load fails") << true << "" << 1 << "JOINED: A";
        QTest::newRow("no default host: no record, the empty hint") << false << "" << 0 << "";
        QTest::newRow("a disconnected record: no default join") << true << "DISCONNECTED" << 0 << "AVAILABLE: A";
    }

    void firstOpening()
    {
        QFETCH(bool, defaultHost);
        QFETCH(QString, present);
        QFETCH(int, joins);
        QFETCH(QString, listed);
        if (defaultHost)
            Globals::defaultJoinHostname = m_a.hostname();
        if (!present.isEmpty())
            joinstest::fileJoin(m_a, present);
        // The central service fails the load (the map stays as the page left it); the keys come from it.
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json({{"error", "down"}}, 503));
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"),
                     Reply::json({{"kiv_key", json::s(m_a.kivKey())}, {"kiv_iv", json::s(m_a.kivIv())}}));
        State &state = page();
        QVERIFY(openAndLoad(state));

        QCOMPARE(m_a.count(QStringLiteral("join")), joins);
        QCOMPARE(joinstest::sectionsText(state.sections()).replace(m_a.hostname(), QStringLiteral("A")), listed);
        QCOMPARE(state.isEmpty(), listed.isEmpty());
        // A record under an empty host name is never made.
        QVERIFY(!Globals::sip_joins.contains(QString()));
        if (joins) {
            // The load came after the join.
            QVERIFY(m_central.received().last().key == QLatin1String("GET_MYSIP_JOINS"));
        }
    }

    // ---- a tap on a row ----

    void tapJoinsAndShowsExtensions_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("approved") << "APPROVED";
        QTest::newRow("disconnected") << "DISCONNECTED";
        QTest::newRow("waiting, accepted now") << "WAITING_APPROVAL";
    }

    void tapJoinsAndShowsExtensions()
    {
        QFETCH(QString, status);
        const auto record = joinstest::fileJoin(m_a, status);
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101"), QStringLiteral("102")})));
        auto hub = hometest::makeHub();
        hub->showPage(HomePages::Connections);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();

        testenv::await(state._onTapShowExtensions(record));
        QCOMPARE(snacks().value(0), QStringLiteral("Loading..."));
        const auto joins = m_a.received(QStringLiteral("join"));
        QCOMPARE(joins.size(), 1);
        QCOMPARE(joins.first().path, QStringLiteral("/join"));
        QCOMPARE(jt::dump(joins.first().inner),
                 QStringLiteral(R"({"type":"join","hostname":"%1","username":"carol","email":"carol@example.org",)"
                                R"("device_token":"push-token-1","sessionid":"sess-42"})").arg(m_a.hostname()));
        QCOMPARE(record->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, record);
        QCOMPARE(jt::accountKeys({Globals::sipSelected}), QStringList{m_a.hostname() + QStringLiteral("/101")});
        QVERIFY(Globals::extenSelected);
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), m_a.hostname());
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_extension")), QStringLiteral("101"));
        QTRY_COMPARE(home.count(QStringLiteral("joined")), 1);
        QTRY_COMPARE(hub->_pageIndex, int(HomePages::Extensions));
        QVERIFY(!snacks().contains(kNotAvailable));
    }

    void refusedJoinKeepsTheStatus_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("refusal");
        for (const char *status : {"WAITING_APPROVAL", "REJECTED"}) {
            for (const char *refusal : {"node says 403", "HTTP 500", "node silent"})
                QTest::addRow("%s, %s", status, refusal) << status << refusal;
        }
    }

    void refusedJoinKeepsTheStatus()
    {
        QFETCH(QString, status);
        QFETCH(QString, refusal);
        const auto record = joinstest::fileJoin(m_a, status);
        // An earlier menu's ping left the record "connected": a refusal must still end the tap.
        record->connected = true;
        if (refusal == QLatin1String("node says 403"))
            m_a.on(QStringLiteral("join"), Reply::json({{"statusCode", 403}, {"message", "not approved"}}));
        else if (refusal == QLatin1String("HTTP 500"))
            m_a.on(QStringLiteral("join"), Reply::json({{"error", "x"}}, 500));
        else
            m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        SipJoinModel::saveToPreferences();
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();

        testenv::await(state._onTapShowExtensions(record));
        QCOMPARE(snacks(), (QStringList{QStringLiteral("Loading..."), kNotAvailable}));
        QCOMPARE(record->status, status);
        QCOMPARE(joinstest::sectionsText(state.sections()), QStringLiteral("AVAILABLE: ") + m_a.hostname());
        QVERIFY(Globals::sipjoinSelected->hostname.isEmpty());
        // Neither stored nor reported as approved.
        QVERIFY(!m_app.storedJoins().contains(QStringLiteral("APPROVED")));
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 0);
        testenv::nothingMoreWithin(50);
        QCOMPARE(home.count(QStringLiteral("joined")), 0);
    }

    void tapWhenTheSecondTestFails()
    {
        const auto record = joinstest::fileJoin(m_a, QStringLiteral("APPROVED"));
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})));
        // The join's own ping answers; the tap's second test does not.
        m_a.once(QStringLiteral("PING"), Reply::json({{"statusCode", 200}}));
        m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        testenv::await(state._onTapShowExtensions(record));
        QCOMPARE(snacks(), QStringList{QStringLiteral("Loading...")});
        QVERIFY(Globals::sipjoinSelected->hostname.isEmpty());
        testenv::nothingMoreWithin(50);
        QCOMPARE(home.count(QStringLiteral("joined")), 0);
    }

    // ---- the row menu ----

    void rowMenu_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("answers"); // "both" tests, "first only", "none"
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QList<Button>>("buttons");
        QTest::addColumn<bool>("space");
        QTest::newRow("joined") << "APPROVED" << "both" << true << QList<Button>{Button::Disconnect} << false;
        QTest::newRow("disconnected") << "DISCONNECTED" << "both" << true << QList<Button>{Button::Connect, Button::Remove} << true;
        QTest::newRow("waiting") << "WAITING_APPROVAL" << "both" << true << QList<Button>{Button::Connect, Button::Remove} << true;
        QTest::newRow("removed") << "REMOVED" << "both" << true << QList<Button>{Button::Connect, Button::Remove} << true;
        QTest::newRow("joined, silent") << "APPROVED" << "none" << true << QList<Button>{Button::RemoveUnreachable} << false;
        QTest::newRow("rejected, silent") << "REJECTED" << "none" << true << QList<Button>{Button::RemoveUnreachable} << false;
        QTest::newRow("second test fails: no menu") << "APPROVED" << "first only" << false << QList<Button>{} << false;
    }

    void rowMenu()
    {
        QFETCH(QString, status);
        QFETCH(QString, answers);
        QFETCH(bool, shown);
        QFETCH(QList<Button>, buttons);
        QFETCH(bool, space);
        const auto record = joinstest::fileJoin(m_a, status);
        record->connected = true;
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joinsReply({joinJson(m_a, status)})));
        if (answers == QLatin1String("none"))
            m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        if (answers == QLatin1String("first only")) {
            m_a.once(QStringLiteral("PING"), Reply::json({{"statusCode", 200}}));
            m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        }
        State &state = page();
        const std::optional<State::RowMenu> menu = testenv::await(state._onTapShowMoreMenu(record)).value();
        QCOMPARE(menu.has_value(), shown);
        if (shown)
            QCOMPARE(*menu, (State::RowMenu{buttons, space}));
        const bool reachable = answers != QLatin1String("none");
        // Both flags hold the last test's answer.
        QCOMPARE(record->pingOK, answers == QLatin1String("both"));
        QCOMPARE(record->connected, answers == QLatin1String("both"));
        // The joins are loaded again only for a node that answered both tests.
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), answers == QLatin1String("both") ? 1 : 0);
        const QStringList logs = hometest::logTexts();
        QCOMPARE(logs.contains(QStringLiteral("1:getMyCvUser() START")), reachable);
        QCOMPARE(logs.contains(QStringLiteral("1:getMyCvUser() END")), reachable);
        QVERIFY(snacks().isEmpty());
    }

    // ---- leaving a node, and the working account ----

    void leavingKeepsAnotherNodesAccount_data()
    {
        QTest::addColumn<QString>("action");   // what is done to node A
        QTest::addColumn<QString>("selected"); // whose account is selected before
        QTest::addColumn<QString>("account");  // the selected account afterwards
        QTest::addColumn<QString>("node");     // the selected node afterwards
        QTest::newRow("disconnect A, B's account selected") << "disconnect" << "B" << "B/201" << "B";
        QTest::newRow("disconnect A, A's account selected: the last joined node") << "disconnect" << "A" << "B/201" << "B";
        QTest::newRow("remove A, B's account selected") << "remove" << "B" << "B/201" << "B";
        QTest::newRow("remove A, A's account selected") << "remove" << "A" << "" << "A";
        QTest::newRow("remove silent A, B's account selected") << "remove silent" << "B" << "B/201" << "B";
    }

    void leavingKeepsAnotherNodesAccount()
    {
        QFETCH(QString, action);
        QFETCH(QString, selected);
        QFETCH(QString, account);
        QFETCH(QString, node);
        const auto a = joinstest::fileJoin(m_a, QStringLiteral("APPROVED"));
        const auto b = joinstest::fileJoin(m_b, QStringLiteral("APPROVED"));
        const auto a101 = this->account(m_a, QStringLiteral("101"));
        const auto b201 = this->account(m_b, QStringLiteral("201"));
        Globals::sipSelected = selected == QLatin1String("A") ? a101 : b201;
        Globals::sipjoinSelected = selected == QLatin1String("A") ? a : b;
        State &state = page();
        QSignalSpy drawn(&state, &State::changed);

        if (action == QLatin1String("disconnect"))
            testenv::await(state.disconnectNode(a));
        else
            testenv::await(state.removeNode(a, action == QLatin1String("remove")));
        const auto symbolic = [&](QString text) {
            return text.replace(m_a.hostname(), QStringLiteral("A")).replace(m_b.hostname(), QStringLiteral("B"));
        };
        const QString now = Globals::sipSelected->sip_server.isEmpty() ? QString() : symbolic(jt::accountKeys({Globals::sipSelected}).first());
        QCOMPARE(now, account);
        QCOMPARE(symbolic(Globals::sipjoinSelected->hostname), node);
        // A's account left in every case; B's stayed.
        QVERIFY(jt::fakeAgent(a101)->unregisterCount >= 1);
        QCOMPARE(jt::fakeAgent(b201)->unregisterCount, 0);
        QCOMPARE(drawn.count(), 1);
        QVERIFY(snacks().isEmpty());
    }

    void failuresShowASnackBar_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("text");
        QTest::newRow("disconnect") << "disconnect" << "Disconnect failed!";
        QTest::newRow("remove") << "remove" << "Remove failed!";
        QTest::newRow("connect") << "connect" << "Join failed!";
    }

    void failuresShowASnackBar()
    {
        QFETCH(QString, action);
        QFETCH(QString, text);
        const auto a = joinstest::fileJoin(m_a, action == QLatin1String("connect") ? QStringLiteral("DISCONNECTED") : QStringLiteral("APPROVED"));
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"error", "x"}}, 500));
        m_a.on(QStringLiteral("join"), Reply::json({{"error", "x"}}, 500));
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        QSignalSpy drawn(&state, &State::changed);
        if (action == QLatin1String("disconnect"))
            testenv::await(state.disconnectNode(a));
        else if (action == QLatin1String("remove"))
            testenv::await(state.removeNode(a, true));
        else
            QCOMPARE(testenv::await(state.connectNode(a)), std::optional<bool>(false)); // the sheet stays open
        QCOMPARE(snacks(), QStringList{text});
        QCOMPARE(drawn.count(), 1);
        testenv::nothingMoreWithin(50);
        QCOMPARE(home.count(QStringLiteral("joined")), 0);
    }

    void connectSelectsAndAnnounces()
    {
        const auto a = joinstest::fileJoin(m_a, QStringLiteral("DISCONNECTED"));
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})));
        auto hub = hometest::makeHub();
        hub->showPage(HomePages::Connections);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        QCOMPARE(testenv::await(state.connectNode(a)), std::optional<bool>(true)); // connected: the sheet closes
        QCOMPARE(a->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, a);
        QCOMPARE(jt::accountKeys({Globals::sipSelected}), QStringList{m_a.hostname() + QStringLiteral("/101")});
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_extension")), QStringLiteral("101"));
        QTRY_COMPARE(home.count(QStringLiteral("joined")), 1);
        QTRY_COMPARE(hub->_pageIndex, int(HomePages::Extensions));
    }

    // The row menu loads the joins again, which replaces every record: Connect must change the node's record
    // of now, or the stored joins and the report keep the old status and the hub's next load undoes it.
    void menuConnectSticks()
    {
        // The central service keeps what it is told: its next list is the last report.
        m_central.keepJoins(joinsReply({joinJson(m_a, QStringLiteral("DISCONNECTED"))}));
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})));
        joinstest::fileJoin(m_a, QStringLiteral("DISCONNECTED"));
        auto hub = hometest::makeHub();
        hub->showPage(HomePages::Connections);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        const State::Row row = state.sections().value(0).rows.value(0);
        QVERIFY(row.record);

        const std::optional<State::RowMenu> menu = testenv::await(state._onTapShowMoreMenu(row.record)).value();
        QCOMPARE(menu, std::optional<State::RowMenu>(State::RowMenu{{Button::Connect, Button::Remove}, true}));
        QVERIFY(Globals::sip_joins.value(m_a.hostname()) != row.record); // the row's record is an old one now
        // The sheet's Connect, handed the row's record as the view does.
        QCOMPARE(testenv::await(state.connectNode(row.record)), std::optional<bool>(true));

        const auto statusOf = [this](const Json &joins) {
            const std::string host = m_a.hostname().toStdString();
            return joins.is_object() && joins.contains(host) ? json::textForm(joins[host], "status") : QStringLiteral("<absent>");
        };
        const auto listed = Globals::sip_joins.value(m_a.hostname());
        QCOMPARE(listed->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, listed);
        QCOMPARE(statusOf(Json::parse(m_app.storedJoins().toStdString(), nullptr, false)), QStringLiteral("APPROVED"));
        const auto reports = m_central.received(QStringLiteral("UPDATE_SIP_JOINS"));
        QVERIFY(!reports.isEmpty());
        QCOMPARE(statusOf(reports.last().json["data"]), QStringLiteral("APPROVED"));
        QCOMPARE(statusOf(m_central.keptJoins()), QStringLiteral("APPROVED"));

        // "joined" starts the hub again, whose load lists the node as approved and keeps it selected. (The hub
        // may announce the node once more as it shows its extensions: one more load each time.)
        QTRY_VERIFY(home.count(QStringLiteral("joined")) >= 1);
        QTRY_VERIFY_WITH_TIMEOUT(home.count(QStringLiteral("loaded")) == 1 + home.count(QStringLiteral("joined")), 20000);
        hometest::settle(300);
        QCOMPARE(home.count(QStringLiteral("loaded")), 1 + home.count(QStringLiteral("joined")));
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), home.count(QStringLiteral("loaded")));
        const auto reloaded = Globals::sip_joins.value(m_a.hostname());
        QVERIFY(reloaded && reloaded != listed);
        QCOMPARE(reloaded->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipjoinSelected, reloaded);
        QCOMPARE(jt::accountKeys({Globals::sipSelected}), QStringList{m_a.hostname() + QStringLiteral("/101")});
        QCOMPARE(statusOf(Json::parse(m_app.storedJoins().toStdString(), nullptr, false)), QStringLiteral("APPROVED"));
        QCOMPARE(joinstest::sectionsText(state.sections()), QStringLiteral("JOINED: ") + m_a.hostname());
    }

    // Every action on a row acts on the record the joins hold now, not the one the row was drawn from.
    void rowActionsTakeTheCurrentRecord_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("tap") << "tap";
        QTest::newRow("connect") << "connect";
        QTest::newRow("disconnect") << "disconnect";
        QTest::newRow("remove") << "remove";
    }

    void rowActionsTakeTheCurrentRecord()
    {
        QFETCH(QString, action);
        const bool joining = action == QLatin1String("tap") || action == QLatin1String("connect");
        const auto drawn = joinstest::fileJoin(m_a, joining ? QStringLiteral("DISCONNECTED") : QStringLiteral("APPROVED"));
        // A load in between (the hub's, another menu's) put a new record in its place.
        const auto now = joinstest::fileJoin(m_a, drawn->status);
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})));
        State &state = page();
        if (action == QLatin1String("tap"))
            testenv::await(state._onTapShowExtensions(drawn));
        else if (action == QLatin1String("connect"))
            testenv::await(state.connectNode(drawn));
        else if (action == QLatin1String("disconnect"))
            testenv::await(state.disconnectNode(drawn));
        else
            testenv::await(state.removeNode(drawn, true));
        const QString expected = joining ? QStringLiteral("APPROVED") : action == QLatin1String("disconnect") ? QStringLiteral("DISCONNECTED") : QStringLiteral("REMOVED");
        QCOMPARE(now->status, expected);
        if (joining) {
            QCOMPARE(Globals::sipjoinSelected, now);
            QVERIFY(now->connected);
        }
        QCOMPARE(drawn->status, joining ? QStringLiteral("DISCONNECTED") : QStringLiteral("APPROVED"));
        // The report says what the list holds.
        const auto reports = m_central.received(QStringLiteral("UPDATE_SIP_JOINS"));
        QVERIFY(!reports.isEmpty());
        const Json data = reports.last().json["data"];
        if (action == QLatin1String("remove"))
            QVERIFY(!data.contains(m_a.hostname().toStdString()));
        else
            QCOMPARE(json::textForm(data[m_a.hostname().toStdString()], "status"), expected);
    }

    // A node no longer listed by the time its row is used: nothing is done to it, the list is drawn again.
    void rowOfANodeNoLongerListed()
    {
        const auto drawn = joinstest::fileJoin(m_a, QStringLiteral("DISCONNECTED"));
        Globals::sip_joins.remove(m_a.hostname());
        State &state = page();
        QSignalSpy drawnAgain(&state, &State::changed);
        testenv::await(state._onTapShowExtensions(drawn));
        QCOMPARE(testenv::await(state.connectNode(drawn)), std::optional<bool>(false));
        QCOMPARE(testenv::await(state._onTapShowMoreMenu(drawn)).value(), std::optional<State::RowMenu>());
        QCOMPARE(m_a.count(), 0);
        QCOMPARE(drawnAgain.count(), 3);
        QVERIFY(snacks().isEmpty());
    }

    // One action per node at a time: while Connect waits for the node, its row is busy and every other tap,
    // menu press or button on it does nothing; another node's row is not held up.
    void oneActionPerNode()
    {
        const auto a = joinstest::fileJoin(m_a, QStringLiteral("DISCONNECTED"));
        const auto b = joinstest::fileJoin(m_b, QStringLiteral("APPROVED"));
        // A holds its answer long enough for everything below to be tried meanwhile.
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})).after(4000ms));
        m_b.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_b.hostname(), {QStringLiteral("201")})));
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        QSignalSpy busy(&state, &State::busyChanged);
        const auto rowOf = [&](const QString &host) {
            for (const State::Section &section : state.sections())
                for (const State::Row &row : section.rows)
                    if (row.record->hostname == host)
                        return row;
            return State::Row{};
        };

        auto running = state.connectNode(a);
        QVERIFY(state.isBusy(m_a.hostname()));
        QVERIFY(!state.isBusy(m_b.hostname()));
        QCOMPARE(busy.count(), 1);
        QCOMPARE(busy.first(), (QVariantList{m_a.hostname(), true}));
        QVERIFY(rowOf(m_a.hostname()).busy);
        QVERIFY(!rowOf(m_b.hostname()).busy);
        QVERIFY(m_a.waitForRequests(QStringLiteral("join"), 1));

        QCOMPARE(testenv::await(state.connectNode(a)), std::optional<bool>(false));
        QCOMPARE(testenv::await(state._onTapShowMoreMenu(a)).value(), std::optional<State::RowMenu>());
        testenv::await(state._onTapShowExtensions(a));
        state.tapRow(rowOf(m_a.hostname()));
        testenv::await(state.disconnectNode(a));
        testenv::await(state.removeNode(a, true));
        hometest::settle();
        QCOMPARE(m_a.count(QStringLiteral("join")), 1);
        QCOMPARE(m_a.count(QStringLiteral("PING")), 1); // the Connect's own, no menu test
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 0);
        QVERIFY(Globals::sip_joins.contains(m_a.hostname()));
        QVERIFY(snacks().isEmpty());
        // Another node is not held up.
        testenv::await(state._onTapShowExtensions(b));
        QCOMPARE(m_b.count(QStringLiteral("join")), 1);
        QVERIFY(state.isBusy(m_a.hostname()));

        QCOMPARE(testenv::await(std::move(running)), std::optional<bool>(true));
        QVERIFY(!state.isBusy(m_a.hostname()));
        QCOMPARE(busy.last(), (QVariantList{m_a.hostname(), false}));
        QCOMPARE(m_a.count(QStringLiteral("join")), 1);
        QCOMPARE(a->status, QStringLiteral("APPROVED"));
        QTRY_COMPARE(home.count(QStringLiteral("joined")), 2); // B's tap, then A's Connect
        testenv::nothingMoreWithin(50);
        QCOMPARE(home.count(QStringLiteral("joined")), 2);
        // Free again: the next press is taken.
        testenv::await(state._onTapShowExtensions(a));
        QCOMPARE(m_a.count(QStringLiteral("join")), 2);
    }

    // Connect announces "joined" only for a node that connected: one that took the membership and dropped
    // our accounts (its 201) is no working node to switch to.
    void connectAnnouncesOnlyAConnectedNode_data()
    {
        QTest::addColumn<Json>("reply");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<int>("joined");
        QTest::newRow("accepted (200)") << joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")}) << true << 1;
        QTest::newRow("approved, accounts dropped (201)") << Json{{"statusCode", 201}} << false << 0;
    }

    void connectAnnouncesOnlyAConnectedNode()
    {
        QFETCH(Json, reply);
        QFETCH(bool, closes);
        QFETCH(int, joined);
        const auto a = joinstest::fileJoin(m_a, QStringLiteral("DISCONNECTED"));
        m_a.on(QStringLiteral("join"), Reply::json(reply));
        jt::BusRecorder home(*Globals::app().homeStreamController);
        State &state = page();
        QCOMPARE(testenv::await(state.connectNode(a)), std::optional<bool>(closes));
        QCOMPARE(a->status, QStringLiteral("APPROVED"));
        QCOMPARE(a->connected, closes);
        if (joined > 0)
            QTRY_COMPARE(home.count(QStringLiteral("joined")), joined);
        testenv::nothingMoreWithin(50);
        QCOMPARE(home.count(QStringLiteral("joined")), joined);
        QVERIFY(snacks().isEmpty());
    }

    void drawingClearsAnUnapprovedSelection_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("kept");
        QTest::newRow("approved") << "APPROVED" << true;
        QTest::newRow("disconnected") << "DISCONNECTED" << false;
        QTest::newRow("waiting") << "WAITING_APPROVAL" << false;
    }

    void drawingClearsAnUnapprovedSelection()
    {
        QFETCH(QString, status);
        QFETCH(bool, kept);
        const auto a = joinstest::fileJoin(m_a, status);
        Globals::sipjoinSelected = a;
        page()._buildFloatingActionButtons();
        QCOMPARE(Globals::sipjoinSelected == a, kept);
        if (!kept)
            QVERIFY(Globals::sipjoinSelected->hostname.isEmpty() && Globals::sipjoinSelected->status.isEmpty());
    }

    void mainBusRedraws()
    {
        State &state = page();
        state._attachStreamListener();
        state._attachStreamListener(); // once only
        QSignalSpy drawn(&state, &State::changed);
        for (const char *action : {"reload", "loaded", "disjoined", "reload_cdr"})
            Globals::app().mainStreamController->add(bus::message(QString::fromLatin1(action)));
        QTRY_COMPARE(drawn.count(), 2);
        testenv::nothingMoreWithin(50);
        QCOMPARE(drawn.count(), 2);
        state.dispose();
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("reload")));
        testenv::nothingMoreWithin(50);
        QCOMPARE(drawn.count(), 2);
    }

    // ---- the join request ----

    void hostField_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: accepted
        QTest::newRow("empty") << "" << "Hostname or domain is required";
        QTest::newRow("blanks") << "   " << "Hostname or domain is required";
        QTest::newRow("no dot") << "node" << "Enter a valid hostname or domain";
        QTest::newRow("address") << "1.2.3.4" << "Enter a valid hostname or domain";
        QTest::newRow("slash") << "a/b" << "Enter a valid hostname or domain";
        QTest::newRow("at") << "x@y" << "Enter a valid hostname or domain";
        QTest::newRow("one-letter top level") << "pbx.example.c" << "Enter a valid hostname or domain";
        QTest::newRow("digit in the top level") << "pbx.example.c0m" << "Enter a valid hostname or domain";
        QTest::newRow("line break inside") << "pbx.example.com\nevil.org" << "Enter a valid hostname or domain";
        QTest::newRow("blanks around") << " a-b.example.com " << "";
        QTest::newRow("mixed case, digits") << "PBX-2.Example.ORG" << "";
    }

    void hostField()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QCOMPARE(State::validateHostName(typed).value_or(QString()), message);
        if (!message.isEmpty())
            return;
        m_central.on(QStringLiteral("REQUEST_TO_JOIN"), Reply::json({{"message", "Request sent"}}));
        State &state = page();
        state.hostName.setText(typed);
        testenv::await(state.submitJoinRequest());
        const QString host = typed.trimmed();
        QCOMPARE(state.hostName.text(), host);
        const auto requests = m_central.received(QStringLiteral("REQUEST_TO_JOIN"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/api/myphone"));
        QCOMPARE(jt::dump(requests.first().json),
                 QStringLiteral(R"({"action":"REQUEST_TO_JOIN","session":%1,"data":{"hostname":"%2","username":"carol",)"
                                R"("email":"carol@example.org","name":null,"firstname":"Carol","lastname":"Jones",)"
                                R"("device_token":"push-token-1","sessionid":"sess-42"}})")
                     .arg(jt::dump(Globals::session->toJson()), host));
        QCOMPARE(snacks(), QStringList{QStringLiteral("Request sent")});
    }

    void joinRequestReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("shown");
        const QString sorry = QStringLiteral("Sorry, we couldn’t process your request. Please try again later");
        QTest::newRow("200 with a message, as plain text") << Reply::json({{"message", "<b>Asked</b> the admin"}})
                                                          << QStringList{QStringLiteral("<b>Asked</b> the admin")};
        QTest::newRow("200 without a message") << Reply::json({{"ok", true}}) << QStringList{};
        QTest::newRow("200 that is not JSON") << Reply::raw("<html>ok</html>") << QStringList{};
        QTest::newRow("500") << Reply::json({{"error", "x"}}, 500) << QStringList{};
        QTest::newRow("403") << Reply::json({{"message", "no"}}, 403) << QStringList{sorry};
        QTest::newRow("connection dropped") << Reply::dropConnection() << QStringList{sorry};
    }

    void joinRequestReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, shown);
        m_central.on(QStringLiteral("REQUEST_TO_JOIN"), reply);
        State &state = page();
        state.hostName.setText(QStringLiteral("pbx.example.com"));
        testenv::await(state.submitJoinRequest());
        // (A dropped connection is tried again by the network stack.)
        QVERIFY(m_central.count(QStringLiteral("REQUEST_TO_JOIN")) >= 1);
        QCOMPARE(snacks(), shown);
        // The list is not reloaded by a request.
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 0);
    }

    void joinRequestSheetOpensWithTheDefaultHost()
    {
        Globals::defaultJoinHostname = QStringLiteral("pbx.example.com");
        State &state = page();
        state._BSMAddWithTextInput();
        QCOMPARE(state.hostName.text(), QStringLiteral("pbx.example.com"));
        // With joins listed, what was typed stays.
        state.hostName.setText(QStringLiteral("typed.example.org"));
        joinstest::fileJoin(m_a, QStringLiteral("APPROVED"));
        state._BSMAddWithTextInput();
        QCOMPARE(state.hostName.text(), QStringLiteral("typed.example.org"));
    }
};

QTEST_MAIN(TestJoinsScreen)
#include "tst_joins_screen.moc"
