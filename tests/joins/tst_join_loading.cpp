// Loading the user's joins from the central service and reporting them back, against the central double
// and three node doubles: offline and server errors change nothing, an empty reply empties the joins, the
// approved nodes are joined one after another, and the selection is restored or picked.
#include "central_double.h"
#include "join_test_util.h"
#include "node_double.h"

#include "globals/common.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;
using jt::dump;

// Makes Reply usable inside a QVariant, which QTest::addColumn<Reply>() and QFETCH(Reply, ...)
// below need in order to compile. It has to stand at global scope and before the first use of the
// type there.
Q_DECLARE_METATYPE(doubles::Reply)

class TestJoinLoading : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_a{QStringLiteral("aaaaaaaaaaaaaaaa"), QStringLiteral("AAAAAAAAAAAAAAAA")};
    doubles::NodeDouble m_b{QStringLiteral("bbbbbbbbbbbbbbbb"), QStringLiteral("BBBBBBBBBBBBBBBB")};
    // The node that must be left alone: the tests that put it in a reply give it a status other
    // than APPROVED and then check that it received no request.
    doubles::NodeDouble m_c;
    // One instance serves the whole class. init() gives it a new platform, store and session, and
    // cleanup() closes them again.
    jt::AppState m_app;
    // Held from initTestCase() to cleanupTestCase(), because its destructor clears the user agent
    // factory that the accounts of each test depend on.
    std::unique_ptr<jt::FakeAgents> m_agents;

    // Builds one record as the central service would send it. The key and IV are read from the
    // node itself, so record and node agree whichever node is passed in.
    static Json joinJson(const doubles::NodeDouble &node, const char *status)
    {
        return Json{{"id", "j-" + node.hostname().toStdString()},
                    {"hostname", node.hostname().toStdString()},
                    {"status", status},
                    {"name", "Node " + node.hostname().toStdString()},
                    {"apikey", "api-1"},
                    {"kiv_key", node.kivKey().toStdString()},
                    {"kiv_iv", node.kivIv().toStdString()}};
    }

    // A/approved, C/disconnected, B/approved, in that order.
    Json threeJoins() const
    {
        // C sits between the two approved nodes, so a load has to pass over a disconnected record
        // to reach B.
        Json data = Json::object();
        data[m_a.hostname().toStdString()] = joinJson(m_a, "APPROVED");
        data[m_c.hostname().toStdString()] = joinJson(m_c, "DISCONNECTED");
        data[m_b.hostname().toStdString()] = joinJson(m_b, "APPROVED");
        return data;
    }

    // The text the secret store should hold, rebuilt from the live records in the map's own order.
    // It is compared as a whole string, so the order of hosts and fields counts as well as the
    // values.
    QString storedMap()
    {
        // Starting from an object matters for an empty map, which would otherwise dump as null
        // instead of {}.
        Json all = Json::object();
        for (const auto &e : Globals::sip_joins)
            all[e.first.toStdString()] = e.second->toJson();
        return dump(all);
    }

    // A record that must survive every failed load, and its stored copy.
    std::shared_ptr<SipJoinModel> keepOneJoin()
    {
        // The caller gets the same shared pointer that goes into the map. Tests compare it by
        // address afterwards, so a load that swapped the record for an equal copy would be noticed
        // too.
        auto kept = std::make_shared<SipJoinModel>(QStringLiteral("kept.example"), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(kept->hostname, kept);
        SipJoinModel::saveToPreferences();
        return kept;
    }

private Q_SLOTS:
    // The servers start once and are shared by all tests. A QVERIFY that fails here makes Qt Test
    // skip the test functions, so none of them runs against a server that is not listening.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_a.start());
        QVERIFY(m_b.start());
        QVERIFY(m_c.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    // Clears what the previous test or data row scripted. Unlike jt::resetDoubles(), this scripts
    // no answer to UPDATE_SIP_JOINS, so a test that depends on a certain answer has to set it
    // itself.
    void init()
    {
        m_central.reset();
        for (doubles::NodeDouble *node : {&m_a, &m_b, &m_c}) {
            node->reset();
            node->setFallback(Reply::json({{"statusCode", 200}}));
        }
        doubles::CentralDouble::pointAppAt(m_central.url());
        m_app.reset();
    }

    // Runs after each data row as well as after each plain test, so accounts and pending work of
    // one row are gone before init() builds the next store.
    void cleanup() { m_app.close(); }
    void cleanupTestCase() { m_agents.reset(); }

    void offlineOnlyPostsNoInternet()
    {
        const auto kept = keepOneJoin();
        // storedJoins() flushes the queued writes first, so this baseline already contains the
        // record that keepOneJoin() saved.
        const QString stored = m_app.storedJoins();
        // Needs no undoing: AppState::reset() puts the state back to Wifi before the next test.
        Globals::connectivityState = platform::ConnectivityKind::None;
        // Both recorders are set up before the load starts, so that nothing posted or printed
        // early is missed.
        jt::BusRecorder home(*Globals::app().homeStreamController);
        jt::ConsoleCapture console;

        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        QTRY_COMPARE(home.actions(), QStringList{QStringLiteral("no_internet")});
        // QTRY_COMPARE stops at the first match, so a second no_internet posted slightly later
        // would slip through. Waiting 100 ms and comparing again catches it.
        testenv::nothingMoreWithin(100);
        QCOMPARE(home.actions(), QStringList{QStringLiteral("no_internet")});
        QVERIFY(console.anyContains(QStringLiteral("748: loadFromHttpOrLocal() no internet connection!")));
        QCOMPARE(m_central.count(), 0);
        QCOMPARE(Globals::sip_joins.size(), 1);
        QCOMPARE(Globals::sip_joins.value(QStringLiteral("kept.example")), kept);
        QCOMPARE(m_app.storedJoins(), stored);
    }

    // The rows fall into two groups. An HTTP error status posts server_error on the home bus,
    // while a dropped connection or a body that cannot be turned into joins posts nothing and only
    // leaves a console line.
    void failedLoadsChangeNothing_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<QString>("console");
        const QStringList serverError{QStringLiteral("server_error")};
        QTest::newRow("status 500") << Reply::json({{"error", "boom"}}, 500) << serverError << "730: loadFromHttpOrLocal() server error";
        QTest::newRow("status 403, not JSON") << Reply::raw("forbidden", 403) << serverError << "730: loadFromHttpOrLocal() server error";
        QTest::newRow("connection dropped") << Reply::dropConnection() << QStringList() << "570.1: ex=";
        QTest::newRow("joins are a list") << Reply::raw("[{\"hostname\":\"x\"}]", 200, "application/json") << QStringList() << "570.1: ex=";
        QTest::newRow("joins are a text") << Reply::raw("\"x\"", 200, "application/json") << QStringList() << "570.1: ex=";
        // The good record comes before the bad one. Since only kept.example may remain afterwards,
        // the row shows that a reply is taken as a whole or not at all, and that ok.example is not
        // added on the way.
        QTest::newRow("one record is not an object")
            << Reply::json({{"ok.example", {{"hostname", "ok.example"}, {"status", "APPROVED"}}}, {"bad.example", 5}})
            << QStringList() << "570.1: ex=";
        QTest::newRow("one record has a flag of the wrong type")
            << Reply::json({{"bad.example", {{"hostname", "bad.example"}, {"connected", "yes"}}}}) << QStringList() << "570.1: ex=";
    }

    // Runs each bad reply against a map and a store that already hold one join, then checks four
    // places for side effects: the bus, the map, the stored text and the requests to the central
    // service.
    void failedLoadsChangeNothing()
    {
        QFETCH(Reply, reply);
        QFETCH(QStringList, actions);
        QFETCH(QString, console);
        const auto kept = keepOneJoin();
        const QString stored = m_app.storedJoins();
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), reply);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        jt::ConsoleCapture lines;

        // The load completes for each of these failures instead of throwing, so its result says
        // nothing about success. The checks that follow have to tell the outcome.
        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        // (Qt's network stack sends a POST again after a dropped connection.)
        QVERIFY(m_central.count(QStringLiteral("GET_MYSIP_JOINS")) >= 1);
        QTRY_COMPARE(home.actions(), actions);
        testenv::nothingMoreWithin(100); // and no more come
        QCOMPARE(home.actions(), actions);
        QVERIFY2(lines.anyContains(console), qPrintable(lines.lines().join(QLatin1Char('\n'))));
        QCOMPARE(Globals::sip_joins.size(), 1);
        // Compares pointers, so the original record object must still be in the map.
        QCOMPARE(Globals::sip_joins.value(QStringLiteral("kept.example")), kept);
        QCOMPARE(m_app.storedJoins(), stored);
        // A failed load must not report joins back, as that would send the old map to the server
        // as if it were current.
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 0);
    }

    void getMySipJoinsRequest()
    {
        // An empty object is enough here: the load ends without joining a node and the request can
        // be looked at alone.
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json::object()));
        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        const auto requests = m_central.received(QStringLiteral("GET_MYSIP_JOINS"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/api/myphone"));
        // Compares the dumped text, so the order of the keys is part of the check, and a field
        // added to the request would fail it.
        QCOMPARE(dump(requests.first().json),
                 QStringLiteral(R"({"action":"GET_MYSIP_JOINS","session":%1})").arg(dump(Globals::session->toJson())));
    }

    // An empty body with status 200 counts as no joins, just like {}. This differs from a list or
    // a text, which failedLoadsChangeNothing() expects to be rejected.
    void noJoinsAtAll_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("empty object") << Reply::json(Json::object());
        QTest::newRow("empty body") << Reply::empty(200);
    }

    void noJoinsAtAll()
    {
        QFETCH(Reply, reply);
        // Gives the load something to remove. With an empty map at the start, the checks below
        // would pass even if the reply were ignored.
        keepOneJoin();
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), reply);
        jt::BusRecorder home(*Globals::app().homeStreamController);

        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        QVERIFY(Globals::sip_joins.isEmpty());
        // The key stays in the secret store with an empty text. Had it been removed, storedJoins()
        // would return "<absent>".
        QCOMPARE(m_app.storedJoins(), QString());
        QTRY_COMPARE(home.actions(), QStringList{QStringLiteral("loaded")});
        testenv::nothingMoreWithin(100);
        QCOMPARE(home.actions(), QStringList{QStringLiteral("loaded")});
    }

    // Hosts are written as A and B because the real host names come from the node doubles. In
    // "A/101" the part after the slash is the account's auth_user.
    void approvedNodesAreJoinedInTurn_data()
    {
        QTest::addColumn<QString>("savedHost"); // "A", "B" or a literal host name
        QTest::addColumn<QString>("savedExtension");
        QTest::addColumn<bool>("aAnswers");
        QTest::addColumn<QString>("expectedJoin");
        QTest::addColumn<QString>("expectedAccount");
        QTest::addColumn<QStringList>("expectedAccounts");

        const QStringList all{QStringLiteral("A/101"), QStringLiteral("A/102"), QStringLiteral("B/201")};
        QTest::newRow("saved selection restored") << "B" << "201" << true << "B" << "B/201" << all;
        // Extension 199 is not among A's accounts 101 and 102, so the node is kept and its first
        // account, A/101, is taken.
        QTest::newRow("saved extension gone: the saved node's first account") << "A" << "199" << true << "A" << "A/101" << all;
        QTest::newRow("saved node gone: first reachable node with an account")
            << "gone.example" << "201" << true << "A" << "A/101" << all;
        QTest::newRow("first node does not answer: the next one") << "" << "" << false << "B" << "B/201"
                                                                  << QStringList{QStringLiteral("B/201")};
    }

    // Saves a selection, loads A, C and B, and checks the order of the joins, the accounts they
    // made, the selection that results and what was stored and reported. The row with aAnswers
    // false lets A fail its ping, so B alone supplies accounts.
    void approvedNodesAreJoinedInTurn()
    {
        QFETCH(QString, savedHost);
        QFETCH(QString, savedExtension);
        QFETCH(bool, aAnswers);
        QFETCH(QString, expectedJoin);
        QFETCH(QString, expectedAccount);
        QFETCH(QStringList, expectedAccounts);
        const auto host = [this](QString symbolic) {
            return symbolic.replace(QLatin1Char('A'), m_a.hostname()).replace(QLatin1Char('B'), m_b.hostname());
        };
        // The longer address first, so that "127.0.0.2" never eats into "127.0.0.23".
        const auto symbolic = [this](QString text) {
            if (m_b.hostname().size() > m_a.hostname().size())
                return text.replace(m_b.hostname(), QStringLiteral("B")).replace(m_a.hostname(), QStringLiteral("A"));
            return text.replace(m_a.hostname(), QStringLiteral("A")).replace(m_b.hostname(), QStringLiteral("B"));
        };
        // A single character is a symbol to translate, while anything longer, such as
        // gone.example, is stored as it stands. An empty value writes nothing, so the last row
        // runs with no saved selection.
        if (!savedHost.isEmpty())
            Globals::prefs->setStringDetached(QStringLiteral("sip_selected_hostname"), savedHost.size() == 1 ? host(savedHost) : savedHost);
        if (!savedExtension.isEmpty())
            Globals::prefs->setStringDetached(QStringLiteral("sip_selected_extension"), savedExtension);

        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(threeJoins()));
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"ok", true}}));
        // A answers its join late, so a join of B that did not wait for it would arrive first.
        m_a.on(QStringLiteral("join"),
               Reply::json({{"statusCode", 200},
                            {"roleid", "admin"},
                            {"data", {jt::accountRecord(m_a.hostname(), QStringLiteral("101")),
                                      jt::accountRecord(m_a.hostname(), QStringLiteral("102"))}}})
                   .after(1500ms));
        m_b.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}, {"data", {jt::accountRecord(m_b.hostname(), QStringLiteral("201"))}}}));
        // A fails at the ping, before its join is sent. That is why the checks below expect no
        // join request at A but one counted failure.
        if (!aAnswers)
            m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));

        // Both arrival times come from this one clock, so they can be subtracted from each other.
        // A value of -1 means that no join arrived.
        QElapsedTimer clock;
        clock.start();
        qint64 aJoinAt = -1;
        qint64 bJoinAt = -1;
        // The signal passes the index of the new entry in received(). Filtering on the key keeps
        // pings and other requests from overwriting the time of the join.
        connect(&m_a, &doubles::NodeDouble::requestReceived, this, [&](int i) {
            if (m_a.received().at(i).key == QLatin1String("join"))
                aJoinAt = clock.elapsed();
        });
        connect(&m_b, &doubles::NodeDouble::requestReceived, this, [&](int i) {
            if (m_b.received().at(i).key == QLatin1String("join"))
                bJoinAt = clock.elapsed();
        });
        jt::BusRecorder home(*Globals::app().homeStreamController);

        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal(), 40000));
        // The handlers hold references to locals of this function, while the nodes live on for
        // later tests. A connection left in place would write to variables that no longer exist.
        disconnect(&m_a, nullptr, this, nullptr);
        disconnect(&m_b, nullptr, this, nullptr);

        // The reply's order is the map's order.
        QCOMPARE(Globals::sip_joins.keys(), (QStringList{m_a.hostname(), m_c.hostname(), m_b.hostname()}));
        // The disconnected record is kept in the map with its status; it is only left out of the
        // joining.
        QCOMPARE(Globals::sip_joins.value(m_c.hostname())->status, QStringLiteral("DISCONNECTED"));
        QCOMPARE(m_c.count(), 0);
        QCOMPARE(m_b.count(QStringLiteral("join")), 1);
        if (aAnswers) {
            QCOMPARE(m_a.count(QStringLiteral("join")), 1);
            // A's answer is held back for 1500 ms, and 100 ms are allowed for timing jitter. If
            // A's join arrives at 50 ms, B's may not arrive before 1450 ms; joins sent side by
            // side would arrive almost together.
            QVERIFY2(bJoinAt >= aJoinAt + 1400, qPrintable(QStringLiteral("A at %1 ms, B at %2 ms").arg(aJoinAt).arg(bJoinAt)));
            QCOMPARE(Globals::sip_joins.value(m_a.hostname())->roleId, QStringLiteral("admin"));
            // The role from the join reply has to reach both the join record and its node user.
            QCOMPARE(Globals::sip_joins.value(m_a.hostname())->nodeUser->roleid, QStringLiteral("admin"));
        } else {
            QCOMPARE(m_a.count(QStringLiteral("join")), 0);
            QCOMPARE(Globals::sip_joins.value(m_a.hostname())->joinfailed_count, 1);
        }
        // Joining the lists into one string checks the order of the accounts too, and a mismatch
        // prints the complete list.
        QCOMPARE(symbolic(jt::accountKeys(Globals::sips).join(QLatin1Char(' '))), expectedAccounts.join(QLatin1Char(' ')));
        for (const auto &account : Globals::sips)
            QTRY_VERIFY(account->agent()->isRegistered());
        // Compares pointers: the selected join must be the very record in the map, so later
        // changes to one are seen through the other.
        QCOMPARE(Globals::sipjoinSelected, Globals::sip_joins.value(host(expectedJoin)));
        QCOMPARE(symbolic(jt::accountKeys({Globals::sipSelected}).first()), expectedAccount);
        QVERIFY(Globals::sips.contains(Globals::sipSelected));
        // Covers the rows where no saved node could be used. The row with the missing extension
        // 199 is not checked for what gets saved.
        if (savedHost == QLatin1String("gone.example") || savedHost.isEmpty()) {
            // A picked selection is saved.
            QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), host(expectedJoin));
            // section() with index 1 takes what follows the slash, so "A/101" gives "101".
            QCOMPARE(symbolic(m_app.plain(QStringLiteral("sip_selected_extension"))), expectedAccount.section(QLatin1Char('/'), 1));
        }
        // Every successful join reported the joins; the stored copy follows the map.
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), aAnswers ? 2 : 1);
        QCOMPARE(m_app.storedJoins(), storedMap());
        // Two nodes may be joined, yet "loaded" is posted once for the whole load. Filtering by
        // action leaves other posts on the home bus out of the count.
        QTRY_COMPARE(home.withAction(QStringLiteral("loaded")).size(), 1);
        QVERIFY(home.withAction(QStringLiteral("server_error")).isEmpty());
    }

    // The first reply stores the joins as received; a join that fails does not touch that text.
    void storedJoinsAreTheReplyAsReceived()
    {
        // A record waiting for approval is not joined, so no later save replaces the text written
        // from the reply.
        const Json data = Json{{m_c.hostname().toStdString(), joinJson(m_c, "WAITING_APPROVAL")}};
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(data));
        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        QCOMPARE(m_app.storedJoins(), dump(data));
        QCOMPARE(m_c.count(), 0);
        QCOMPARE(Globals::sip_joins.value(m_c.hostname())->name, QStringLiteral("Node ") + m_c.hostname());
    }

    // Every load gives fresh records: a node locked by a failed ping is joined again after a reload.
    void reloadGivesFreshRecords()
    {
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json{{m_a.hostname().toStdString(), joinJson(m_a, "APPROVED")}}));
        // The failing ping stops the join and raises joinfailed_count to 1, which is the state the
        // second load has to get rid of.
        m_a.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        // Holding the old record keeps its memory in use, so the new record cannot end up at the
        // same address and make the comparison below misleading.
        const auto locked = Globals::sip_joins.value(m_a.hostname());
        QCOMPARE(locked->joinfailed_count, 1);
        // With no account to choose, sipSelected is still an object, one with an empty server, and
        // not a null pointer.
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());

        // Drops the scripted 503 and the requests counted so far, so the single join expected
        // below belongs to the second load.
        m_a.reset();
        m_a.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}, {"data", {jt::accountRecord(m_a.hostname(), QStringLiteral("101"))}}}));
        QVERIFY(testenv::await(SipJoinModel::loadFromHttpOrLocal()));
        const auto fresh = Globals::sip_joins.value(m_a.hostname());
        QVERIFY(fresh != locked);
        QCOMPARE(fresh->joinfailed_count, 0);
        QCOMPARE(fresh->status, QStringLiteral("APPROVED"));
        QVERIFY(fresh->connected);
        QCOMPARE(m_a.count(QStringLiteral("join")), 1);
        QCOMPARE(Globals::sipSelected->auth_user, QStringLiteral("101"));
    }

    // ---- reporting the joins ----

    void httpUpdateJoins_data()
    {
        QTest::addColumn<bool>("withJoins");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("expected");
        QTest::newRow("joins taken") << true << Reply::json({{"ok", true}}) << true;
        QTest::newRow("no joins: an empty data object") << false << Reply::json({{"ok", true}}) << true;
        // A refusal and an unreadable answer both come back as false. Only a failed connection is
        // thrown, as the test after this one shows.
        QTest::newRow("refused") << true << Reply::json({{"error", "no"}}, 500) << false;
        QTest::newRow("not JSON") << true << Reply::raw("oops", 502) << false;
    }

    void httpUpdateJoins()
    {
        QFETCH(bool, withJoins);
        QFETCH(Reply, reply);
        QFETCH(bool, expected);
        if (withJoins) {
            // b.example goes in before a.example, and the expected body keeps that order, so
            // sorting the hosts by name would fail the test. The REMOVED record is there to show
            // that it is reported as well.
            auto b = std::make_shared<SipJoinModel>(QStringLiteral("b.example"), QStringLiteral("APPROVED"));
            b->kiv_key = QStringLiteral("kkkkkkkkkkkkkkkk");
            Globals::sip_joins.insert(b->hostname, b);
            Globals::sip_joins.insert(QStringLiteral("a.example"), std::make_shared<SipJoinModel>(QStringLiteral("a.example"), QStringLiteral("REMOVED")));
        }
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), reply);
        jt::ConsoleCapture console;

        const auto ok = testenv::await(SipJoinModel::httpUpdateJoins());
        // Two separate things are checked: that a result arrived at all, and then whether that
        // result is the expected true or false. The second check dereferences it and must come
        // after the first.
        QVERIFY(ok);
        QCOMPARE(*ok, expected);
        QCOMPARE(console.anyContains(QStringLiteral("sip joins status updated on the server.")), expected);
        const auto requests = m_central.received(QStringLiteral("UPDATE_SIP_JOINS"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/api/myphone"));
        // With no joins the data field is still sent, as an empty object and not as null.
        const QString data = withJoins ? QStringLiteral(R"({"b.example":%1,"a.example":%2})")
                                             .arg(dump(Globals::sip_joins.value(QStringLiteral("b.example"))->toJson()),
                                                  dump(Globals::sip_joins.value(QStringLiteral("a.example"))->toJson()))
                                       : QStringLiteral("{}");
        QCOMPARE(dump(requests.first().json), QStringLiteral(R"({"action":"UPDATE_SIP_JOINS","session":%1,"data":%2})")
                                                  .arg(dump(Globals::session->toJson()), data));
        // The body carries the session and the keys: it is never printed.
        QVERIFY(!console.anyContains(QStringLiteral("sess-42")));
        // Searches for the kiv_key given to b.example above; in the row without joins only the
        // session check has something to find.
        QVERIFY(!console.anyContains(QStringLiteral("kkkkkkkkkkkkkkkk")));
    }

    // A dropped connection surfaces as HttpError from the awaited call, so callers of
    // httpUpdateJoins() have to handle an exception besides a false result.
    void httpUpdateJoinsLetsConnectionErrorsThrough()
    {
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::dropConnection());
        QVERIFY_THROWS_EXCEPTION(HttpError, testenv::await(SipJoinModel::httpUpdateJoins()));
    }

    // signedInSession() gives the device both tokens with different texts, so sending the wrong
    // one shows up in the request.
    void httpRequestToJoin_data()
    {
        QTest::addColumn<QString>("deviceType");
        QTest::addColumn<QString>("token");
        QTest::newRow("desktop: the push token") << "macos" << "push-token-1";
        QTest::newRow("ios: the VoIP token") << "ios" << "voip-token-1";
    }

    void httpRequestToJoin()
    {
        QFETCH(QString, deviceType);
        QFETCH(QString, token);
        // Changes only the session that AppState::reset() made for this row, so the device type
        // does not carry over to the next one.
        Globals::session->device->type = deviceType;
        // Status 202 instead of 200 shows that the server's own status is passed on in statusCode,
        // with the body placed under data.
        m_central.on(QStringLiteral("REQUEST_TO_JOIN"), Reply::json({{"status", "WAITING_APPROVAL"}}, 202));
        jt::ConsoleCapture console;

        const auto result = testenv::await(SipJoinModel::httpRequestToJoin(QStringLiteral("new.example")));
        QVERIFY(result);
        QCOMPARE(dump(*result), QStringLiteral(R"({"statusCode":202,"data":{"status":"WAITING_APPROVAL"}})"));
        const auto requests = m_central.received(QStringLiteral("REQUEST_TO_JOIN"));
        QCOMPARE(requests.size(), 1);
        // The session has no full name: it goes as null.
        QCOMPARE(dump(requests.first().json),
                 QStringLiteral(R"({"action":"REQUEST_TO_JOIN","session":%1,"data":{"hostname":"new.example","username":"carol","email":"carol@example.org","name":null,"firstname":"Carol","lastname":"Jones","device_token":"%2","sessionid":"sess-42"}})")
                     .arg(dump(Globals::session->toJson()), token));
        QVERIFY(!console.anyContains(QStringLiteral("sess-42")));
    }

    // Unlike httpUpdateJoins(), this call turns a dropped connection into a result with success
    // false and an error text. The missing statusCode sets it apart from an answer the server
    // really gave.
    void httpRequestToJoinError()
    {
        m_central.on(QStringLiteral("REQUEST_TO_JOIN"), Reply::dropConnection());
        const auto result = testenv::await(SipJoinModel::httpRequestToJoin(QStringLiteral("new.example")));
        QVERIFY(result);
        QCOMPARE(result->size(), size_t(2));
        QVERIFY((*result)["success"] == Json(false));
        QVERIFY((*result)["error"].is_string() && !(*result)["error"].get<std::string>().empty());
        QVERIFY(!result->contains("statusCode"));
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop but needs no display. The
// moc file is included below because the Q_OBJECT class is defined in this source file and not in
// a header.
QTEST_GUILESS_MAIN(TestJoinLoading)
#include "tst_join_loading.moc"
