// Joining a node, leaving it and the encrypted node requests, against the central double and a node double
// that decrypts every body with the node's key and IV (so the cases see the exact inner JSON). Accounts run
// on the fake user agent.
#include "central_double.h"
#include "join_test_util.h"
#include "node_double.h"

#include "globals/common.h"
#include "core/logger.h"
#include "globals/wssclient.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;
using jt::dump;

// QTest keeps table columns by metatype, and this declaration is what lets whole canned answers
// stand in addColumn<Reply> and QFETCH. The macro works only at global scope, so it can't move
// into the anonymous namespace below.
Q_DECLARE_METATYPE(doubles::Reply)

namespace {
// In milliseconds, as testenv::await takes it. It has to stay well above the 10 s limit of a
// request, or the waiting would end before the request itself gives up.
constexpr int kLongWait = 40000; // a case that runs into the 10 s limit
// A SIP server other than the node, on this machine, where nothing listens.
const QString kOtherServer = QStringLiteral("127.0.0.251");
}

// Each case puts a record, often also accounts, into the Globals, scripts what the two doubles
// answer, runs one coroutine of the record to its end with testenv::await and then checks three
// sides: the record, the requests the doubles took, and what was stored, printed or posted on a
// bus. The doubles and the Globals are shared by all cases, so init() has to bring them back to a
// known start. Results are compared with a filled optional, so an empty one fails even where 0 or
// false is expected.
class TestJoinNode : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    // Made once, after both doubles have started, and dropped in cleanupTestCase(). It therefore
    // spans all cases, unlike the app state, which is reset and closed around each one.
    std::unique_ptr<jt::FakeAgents> m_agents;

    QString host() const { return m_node.hostname(); }
    QString nodeUrl(const QString &path) const { return QStringLiteral("https://%1:8180/%2").arg(host(), path); }

    // The node's record as the joins screen or the loading leaves it: in the map, with the node's keys.
    std::shared_ptr<SipJoinModel> approvedJoin()
    {
        // With keys already set, a join or request of this record asks the central service for
        // nothing. The cases about missing keys therefore build their record by hand instead of
        // calling this.
        auto join = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        join->kiv_key = m_node.kivKey();
        join->kiv_iv = m_node.kivIv();
        // The map and the caller share one object, so what the code changes through the map is
        // seen through the returned pointer as well.
        Globals::sip_joins.insert(host(), join);
        return join;
    }

    // Serialises the map as it is at the time of the call. Comparing it with the preferences or
    // the report shows that memory, storage and service agree, without spelling out the text. An
    // empty map gives an empty object, not an empty string, which is why remove() expects a
    // different value when no join is left.
    QString storedMap()
    {
        Json all = Json::object();
        for (const auto &e : Globals::sip_joins)
            all[e.first.toStdString()] = e.second->toJson();
        return dump(all);
    }

    // The "data" of the last UPDATE_SIP_JOINS.
    Json lastReportedJoins()
    {
        // With no report made, a null Json comes back; it has size 0 and contains no key.
        const auto requests = m_central.received(QStringLiteral("UPDATE_SIP_JOINS"));
        return requests.isEmpty() ? Json() : requests.last().json["data"];
    }

    // Both the record and the label live in the coroutine frame, so they last until the awaited
    // join is done, even if the caller lets go of its pointer. The label appears again in the
    // console line "join().1: called a test".
    static QCoro::Task<int> joinOnce(std::shared_ptr<SipJoinModel> join)
    {
        const QString label = QStringLiteral("a test");
        co_return co_await join->join(label, false);
    }

    // Runs one node request by name; the text of what it gave ("<nothing>" for nothing).
    static QCoro::Task<QString> runRequest(std::shared_ptr<SipJoinModel> join, QString name)
    {
        if (name == QLatin1String("doHttp")) {
            // The keys are not in alphabetical order, so the exact comparison in
            // nodeRequestsSendExactJson also proves that a caller's key order survives the trip to
            // the node.
            Json body = Json::parse(R"({"type":"CUSTOM","z":1,"a":[1,2],"nested":{"y":true,"b":null}})");
            const std::optional<Json> reply = co_await join->doHttp(std::move(body));
            co_return reply ? dump(*reply) : QStringLiteral("<nothing>");
        }
        if (name == QLatin1String("getExten")) {
            const QString number = QStringLiteral("101");
            const std::shared_ptr<ExtensionModel> ext = co_await join->getExten(number);
            // Number and name are joined by a bar, so extension 101 named Desk reads "101|Desk" in
            // the tables.
            co_return ext ? ext->number + QLatin1Char('|') + ext->name : QStringLiteral("<nothing>");
        }
        if (name == QLatin1String("getMoreMyContactExtensions")) {
            const std::optional<MoreExtensionsModel> list = co_await join->getMoreMyContactExtensions();
            // A missing list and an empty one stay distinct: the first gives "<nothing>", the
            // second an empty string.
            if (!list)
                co_return QStringLiteral("<nothing>");
            QStringList numbers;
            for (const auto &e : list->items)
                numbers << e->number;
            co_return numbers.join(QLatin1Char(','));
        }
        if (name == QLatin1String("getMoreUsers")) {
            const std::optional<MoreCvUsersModel> list = co_await join->getMoreUsers();
            if (!list)
                co_return QStringLiteral("<nothing>");
            QStringList names;
            for (const auto &u : list->items)
                names << u->username;
            co_return names.join(QLatin1Char(','));
        }
        // A mistyped request name sends nothing and returns a text that no table expects, so the
        // case fails on the comparison.
        co_return QStringLiteral("<unknown request>");
    }

    static QCoro::Task<QStringList> runAllRequestsAtOnce(std::shared_ptr<SipJoinModel> join)
    {
        // Tasks start at once: the four requests are in flight together.
        auto a = runRequest(join, QStringLiteral("doHttp"));
        // Run one after the other, four requests that each hit the 10 s limit would use up the 40
        // s of kLongWait. Overlapping, they are all over after about 10 s.
        auto b = runRequest(join, QStringLiteral("getExten"));
        auto c = runRequest(join, QStringLiteral("getMoreMyContactExtensions"));
        auto d = runRequest(join, QStringLiteral("getMoreUsers"));
        QStringList out;
        // The awaits only collect. Results come out in the order doHttp, getExten,
        // getMoreMyContactExtensions, getMoreUsers, whichever finishes first.
        out << co_await std::move(a);
        out << co_await std::move(b);
        out << co_await std::move(c);
        out << co_await std::move(d);
        co_return out;
    }

    // Call it last, with a capture created before the request, since only lines printed during the
    // capture's life can be searched. A failing QVERIFY2 leaves just this helper: the case is
    // marked as failed but runs on.
    void checkNoSecretsPrinted(const jt::ConsoleCapture &console)
    {
        // The values are the session id, the push token, the node's key and IV, and the password
        // that the admin cases give a new user.
        for (const QString &secret : {QStringLiteral("sess-42"), QStringLiteral("push-token-1"), m_node.kivKey(), m_node.kivIv(),
                                      QStringLiteral("s3cret-pw")})
            QVERIFY2(!console.anyContains(secret), qPrintable(secret));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If either double fails to start, QTest runs none of the cases, so no case needs to check
        // for a running server.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        // Cases compare absolute counts, such as m_node.count() being 0, and rely on the default
        // answers. Requests or scripted replies left over from the case before would break both.
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        // joinFetchesMissingKeys compares the whole log, so entries of earlier cases must be gone.
        Logger::clear();
    }

    // QTest calls this after a failed case too, so an early return from a QCOMPARE still closes
    // the app state.
    void cleanup() { m_app.close(); }
    void cleanupTestCase() { m_agents.reset(); }

    // ---- join ----

    void joinSendsTheEncryptedJoin()
    {
        const auto join = approvedJoin();
        // Only the join is scripted. The node double answers a PING favourably by itself, and the
        // cases that need a failed ping override that.
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}));
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(200));
        // A plain PING first, then the join.
        const auto pings = m_node.received(QStringLiteral("PING"));
        // The ping is checked as unencrypted and to the byte, while the join that follows must be
        // encrypted. The ping thus works without keys and decides whether the join is sent at all.
        QCOMPARE(pings.size(), 1);
        QVERIFY(!pings.first().encrypted);
        QCOMPARE(pings.first().body, QByteArray(R"({"type":"PING"})"));
        const auto joins = m_node.received(QStringLiteral("join"));
        QCOMPARE(joins.size(), 1);
        const doubles::Request &r = joins.first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/join"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QVERIFY(r.encrypted && !r.decryptFailed);
        // The outer body has one member, "data", a string with the encrypted text. The readable
        // request is in r.inner, which the double gets by decrypting with the node's own keys.
        QCOMPARE(r.json.size(), size_t(1));
        QVERIFY(r.json["data"].is_string());
        // The comparison is on text, so it pins the order of the members as well as their values.
        // User, e-mail, device token and session id come from the shared app state, not from the
        // record.
        QCOMPARE(dump(r.inner), QStringLiteral(R"({"type":"join","hostname":"%1","username":"carol","email":"carol@example.org","device_token":"push-token-1","sessionid":"sess-42"})")
                                    .arg(host()));

        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QVERIFY(join->connected);
        QVERIFY(join->pingOK);
        // The reply names no role, and both the record and its nodeUser then take "default".
        QCOMPARE(join->roleId, QStringLiteral("default"));
        QCOMPARE(join->nodeUser->roleid, QStringLiteral("default"));
        QCOMPARE(join->timedout_count, 0);
        QCOMPARE(join->joinfailed_count, 0);
        // Saved and reported.
        QCOMPARE(m_app.storedJoins(), storedMap());
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
        // What is reported is the whole map, not just the record that joined, and it equals what
        // was stored.
        QCOMPARE(dump(lastReportedJoins()), storedMap());
        QVERIFY(console.anyContains(QStringLiteral("join().1: called a test")));
        QVERIFY(console.anyContains(QStringLiteral("Join success!")));
        checkNoSecretsPrinted(console);
    }

    void joinRefusedWithoutSending_data()
    {
        // One counter above 0 is enough to refuse a join; neither has to reach 10. The last row is
        // refused for another reason, the empty host name, with both counters at 0.
        QTest::addColumn<int>("joinfailed");
        QTest::addColumn<int>("timedout");
        QTest::addColumn<bool>("emptyHost");
        QTest::newRow("a join failed before") << 1 << 0 << false;
        QTest::newRow("a join timed out before") << 0 << 1 << false;
        QTest::newRow("both counters at their limit") << 10 << 10 << false;
        QTest::newRow("no host name") << 0 << 0 << true;
    }

    void joinRefusedWithoutSending()
    {
        QFETCH(int, joinfailed);
        QFETCH(int, timedout);
        QFETCH(bool, emptyHost);
        // The record without a host name is not put into the map. It is refused before the map
        // would matter.
        auto join = emptyHost ? std::make_shared<SipJoinModel>(QString(), QStringLiteral("APPROVED")) : approvedJoin();
        join->joinfailed_count = joinfailed;
        join->timedout_count = timedout;
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        // Spins for 50 ms so that a request sent after the result came back would still be
        // counted.
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(), 0);
        QCOMPARE(m_central.count(), 0);
        // A refused call is not counted as a further failure: 1 stays 1 and 10 stays 10.
        QCOMPARE(join->joinfailed_count, joinfailed);
        QCOMPARE(join->timedout_count, timedout);
        // Equality works both ways here: the counters must be named as the reason, and a missing
        // host name must not be blamed on them.
        QCOMPARE(console.anyContains(QStringLiteral("join() rejected because joinfailed_count || timedout_count greater than 0!!!")), !emptyHost);
    }

    void failedPingLocksTheRecord()
    {
        const auto join = approvedJoin();
        // Starts as true, so that the later check shows the failed ping clearing the flag and not
        // just its initial value.
        join->pingOK = true;
        m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        QCOMPARE(m_node.count(QStringLiteral("PING")), 1);
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        // One failed ping already raises the counter to 1, and any value above 0 refuses the next
        // join. This is the lock that the second half of the case runs into.
        QCOMPARE(join->joinfailed_count, 1);
        QVERIFY(!join->pingOK);
        QVERIFY(console.anyContains(QStringLiteral("join().2 httpCvPing FALSE")));

        // The node answers again, but the record stays locked until the joins are reloaded.
        m_node.reset();
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}));
        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        testenv::nothingMoreWithin(50);
        // The reset above also emptied the node's list of requests, so 0 means that the second
        // attempt did not even ping.
        QCOMPARE(m_node.count(), 0);
    }

    void joinTimeout()
    {
        const auto join = approvedJoin();
        // Preset so that the time-out has something to clear; on a new record the check below
        // would prove nothing.
        join->connected = true;
        // 11 s lies just past the request's limit of 10 s: the join gives up first, and the answer
        // still arrives while the case is running.
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}).after(11s));
        // The recorder has to exist before the join starts, since it is to catch the message
        // posted when the limit is reached.
        jt::BusRecorder home(*Globals::app().homeStreamController);

        QCOMPARE(testenv::await(joinOnce(join), kLongWait), std::optional<int>(0));
        QCOMPARE(join->timedout_count, 1);
        // A time-out raises both counters, while any other failure of the join raises
        // joinfailed_count alone, as joinHttpFailure shows.
        QCOMPARE(join->joinfailed_count, 1);
        QVERIFY(!join->connected);
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QTRY_COMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 1);
        const auto message = home.withAction(QStringLiteral("http_timeout")).first();
        QCOMPARE(message.value(QStringLiteral("address")), nodeUrl(QStringLiteral("join")));
        QCOMPARE(message.value(QStringLiteral("func")), QStringLiteral("join()"));
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 0);
        // The late reply changes nothing, and the record no longer joins.
        testenv::nothingMoreWithin(1500);
        // The join ended at about 10 s and the answer was due at 11 s, so the 1500 ms of waiting
        // cover its arrival. A second message would mean that the abandoned request was still
        // being handled.
        QCOMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 1);
        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        // Still the one request of the first attempt: the second was refused by the counters
        // before anything was sent.
        QCOMPARE(m_node.count(QStringLiteral("join")), 1);
    }

    void joinHttpFailure_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("console");
        // The body says 200 while the HTTP status is 500. The HTTP status wins, so the body's code
        // must not be taken as an acceptance.
        QTest::newRow("HTTP 500") << Reply::json({{"statusCode", 200}}, 500) << "";
        QTest::newRow("HTTP 404, not JSON") << Reply::raw("Not Found", 404) << "";
        // Only a failure below HTTP leaves the "1022" line. An HTTP error status counts as a
        // failed join without such a line being expected.
        QTest::newRow("connection dropped") << Reply::dropConnection() << "1022: ex= ";
        QTest::newRow("not HTTP at all") << Reply::garbage() << "1022: ex= ";
    }

    void joinHttpFailure()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, console);
        const auto join = approvedJoin();
        // Starts as DISCONNECTED, since a wrongly accepted join would turn it into APPROVED.
        // Beginning with APPROVED would hide that.
        join->status = QStringLiteral("DISCONNECTED");
        m_node.on(QStringLiteral("join"), reply);
        jt::ConsoleCapture lines;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        QCOMPARE(join->joinfailed_count, 1);
        // A lost connection is a failed join, not a time-out, so only one of the two counters
        // moves.
        QCOMPARE(join->timedout_count, 0);
        QCOMPARE(join->status, QStringLiteral("DISCONNECTED"));
        QVERIFY(!join->connected);
        // An empty text in the table makes no claim about the console; it does not mean that
        // nothing may be printed.
        if (!console.isEmpty())
            QVERIFY(lines.anyContains(console));
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 0);
    }

    void joinNodeAnswers_data()
    {
        QTest::addColumn<QString>("statusBefore");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("statusAfter");
        QTest::addColumn<QString>("role");
        // Whether the joins are sent to the central service afterwards. It is a column of its own
        // because a join can be accepted and still go unreported.
        QTest::addColumn<bool>("reported");
        QTest::addColumn<QString>("console");

        const QString d = QStringLiteral("DISCONNECTED");
        const QString a = QStringLiteral("APPROVED");
        QTest::newRow("node refuses (403)") << d << Reply::json({{"statusCode", 403}}) << 0 << d << "" << false << "";
        // The code must be a JSON number. The text "200" is no acceptance, just like a reply
        // without any code.
        QTest::newRow("status code as text") << d << Reply::json({{"statusCode", "200"}}) << 0 << d << "" << false << "";
        QTest::newRow("no status code") << d << Reply::json({{"data", Json::array()}}) << 0 << d << "" << false << "";
        QTest::newRow("accepted without accounts") << d << Reply::json({{"statusCode", 200}}) << 200 << a << "default" << true << "";
        QTest::newRow("accepted, data null") << d << Reply::json({{"statusCode", 200}, {"data", nullptr}}) << 200 << a << "default" << true << "";
        QTest::newRow("accepted, empty list") << d << Reply::json({{"statusCode", 200}, {"data", Json::array()}}) << 200 << a << "default" << true << "";
        QTest::newRow("accepted with a role") << d << Reply::json({{"statusCode", 200}, {"roleid", "admin"}}) << 200 << a << "admin" << true << "";
        // A role given as a number is kept as its text, so 3 becomes "3" and is not replaced by
        // "default".
        QTest::newRow("accepted, role as number") << d << Reply::json({{"statusCode", 200}, {"roleid", 3}}) << 200 << a << "3" << true << "";
        // The acceptance is recorded before the accounts are read. When reading them fails,
        // result, status and role therefore stay those of an accepted join, but the step that
        // reports the joins is never reached. The nested braces build an object here, because
        // their one element is a pair led by a string; the {5} of the next row builds a list.
        QTest::newRow("accepted, accounts not a list")
            << d << Reply::json({{"statusCode", 200}, {"data", {{"sip_server", "x"}}}}) << 200 << a << "default" << false << "419: ex=";
        QTest::newRow("accepted, an account is not an object")
            << d << Reply::json({{"statusCode", 200}, {"data", {5}}}) << 200 << a << "default" << false << "419: ex=";
        QTest::newRow("body not JSON") << d << Reply::raw("<html>oops</html>", 200, "text/html") << 0 << d << "" << false << "419: ex=";
        // A garbled reply is no acceptance, even for a node that was approved before.
        QTest::newRow("body not JSON, approved before") << a << Reply::raw("{\"statusCode\":", 200) << 0 << a << "" << false << "419: ex=";
        // Valid JSON of the wrong shape is treated like text that can't be parsed: the join gives
        // 0 and the status stays.
        QTest::newRow("body a list") << d << Reply::raw("[200]", 200, "application/json") << 0 << d << "" << false << "419: ex=";
    }

    void joinNodeAnswers()
    {
        QFETCH(QString, statusBefore);
        QFETCH(Reply, reply);
        QFETCH(int, result);
        QFETCH(QString, statusAfter);
        QFETCH(QString, role);
        QFETCH(bool, reported);
        QFETCH(QString, console);
        const auto join = approvedJoin();
        // Set after approvedJoin(), which leaves every record APPROVED. A status that remains
        // DISCONNECTED shows that the node's answer was not taken as consent.
        join->status = statusBefore;
        m_node.on(QStringLiteral("join"), reply);
        jt::ConsoleCapture lines;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(result));
        QCOMPARE(join->status, statusAfter);
        // The flag follows the result in each row of this table. join201DropsTheNodesAccounts has
        // the exception: a result of 200 without a connection.
        QCOMPARE(join->connected, result == 200);
        QCOMPARE(join->roleId, role);
        QCOMPARE(join->nodeUser->roleid, role);
        // Any HTTP 200 clears both counters, whatever the node said.
        QCOMPARE(join->joinfailed_count, 0);
        QCOMPARE(join->timedout_count, 0);
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), reported ? 1 : 0);
        // No row may leave an account behind, including the two whose account data can't be used.
        QVERIFY(Globals::sips.isEmpty());
        if (!console.isEmpty())
            QVERIFY(lines.anyContains(console));
        // The body is never quoted.
        QVERIFY(!lines.anyContains(QStringLiteral("oops")));
    }

    void join200AddsAccountsWithoutDuplicates()
    {
        const auto join = approvedJoin();
        const auto existing = jt::registeredAccount(host(), QStringLiteral("101"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        // The list begins with an account of this node that is already registered, followed by one
        // of another server. New accounts are appended, so the rest of the case relies on these
        // two staying at positions 0 and 1.
        Globals::sips = {existing, other};
        // Taken before the join, since the account is registered already and only a further
        // registration is of interest.
        const int existingRegisters = jt::fakeAgent(existing)->registerCount;
        // Five records are handed out: 101, which the list already has, 102 twice, 555 of another
        // server, and 103. The list grows from two to five: 101 is skipped, 102 is added once, and
        // the order of the reply is kept.
        m_node.on(QStringLiteral("join"),
                  Reply::json({{"statusCode", 200},
                               {"roleid", "default"},
                               {"data", {jt::accountRecord(host(), QStringLiteral("101")), jt::accountRecord(host(), QStringLiteral("102")),
                                         jt::accountRecord(host(), QStringLiteral("102")),
                                         jt::accountRecord(kOtherServer, QStringLiteral("555")),
                                         jt::accountRecord(host(), QStringLiteral("103"))}}}));
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(200));
        // An account of another SIP server that the node hands out is the user's too.
        QCOMPARE(jt::accountKeys(Globals::sips),
                 (QStringList{host() + QStringLiteral("/101"), QStringLiteral("other.example/901"), host() + QStringLiteral("/102"),
                              kOtherServer + QStringLiteral("/555"), host() + QStringLiteral("/103")}));
        // Compares the pointers: the known account must be the same object as before, not an equal
        // one built from the new record. Its live registration belongs to that object.
        QCOMPARE(Globals::sips.first(), existing);
        QCOMPARE(jt::fakeAgent(existing)->registerCount, existingRegisters);
        // Skips the two accounts that were there before the join and looks at 102, 555 and 103
        // only.
        for (const auto &account : Globals::sips.mid(2)) {
            // Registration runs through the event loop and may end after the join has returned,
            // hence the retrying check.
            QTRY_VERIFY(account->agent()->isRegistered());
            QVERIFY(account->wsClient());
            // The records carry "pw-" plus the user as password, so 102 has "pw-102". The last
            // line of the case looks for exactly that text in the console.
            QCOMPARE(account->auth_password, QStringLiteral("pw-") + account->auth_user);
            // (Nothing listens for the other server's link: it is refused and tried again later.)
            if (account->sip_server == host())
                QVERIFY(account->wsClient()->state != WSClient::Idle);
        }
        // The node's own first account is still the one its join selects from.
        QCOMPARE(join->getFirstAvailableExtension(), existing);
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
        checkNoSecretsPrinted(console);
        QVERIFY(!console.anyContains(QStringLiteral("pw-102")));
    }

    void join201DropsTheNodesAccounts()
    {
        const auto join = approvedJoin();
        join->status = QStringLiteral("DISCONNECTED");
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        const auto a2 = jt::registeredAccount(host(), QStringLiteral("102"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        // The node's two accounts stand on either side of the other one, so removing them must
        // work at both ends of the list and leave the middle alone.
        Globals::sips = {a1, other, a2};
        Globals::sipSelected = a2;
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 201}}));

        // A 201 from the node is a success to the caller, which gets 200, and the status becomes
        // APPROVED. The record is not connected, though, and the node's accounts are taken away.
        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(200));
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QVERIFY(!join->connected);
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{QStringLiteral("other.example/901")});
        for (const auto &account : {a1, a2}) {
            // At least once, not exactly once: the case asks that each dropped account is
            // unregistered and stopped, and leaves open how often the clean-up calls it.
            QVERIFY(jt::fakeAgent(account)->unregisterCount >= 1);
            QVERIFY(jt::fakeAgent(account)->stops >= 1);
            QCOMPARE(account->wsClient()->state, WSClient::Idle);
        }
        // The dropped account is no longer the one dialled from.
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());
    }

    // An account whose name would put a header line of its own into SIP requests is refused (logged); the
    // node's other accounts are taken as usual.
    void join200RefusesAnAccountWithAHeaderInItsName()
    {
        const auto join = approvedJoin();
        // The user name holds a real carriage return and line feed. Written into a SIP request,
        // everything after them would become a header line of its own.
        m_node.on(QStringLiteral("join"),
                  Reply::json({{"statusCode", 200},
                               {"data", {jt::accountRecord(host(), QStringLiteral("104\r\nX-Injected: yes")),
                                         jt::accountRecord(host(), QStringLiteral("105"))}}}));
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(200));
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{host() + QStringLiteral("/105")});
        // The refused name is printed with its line break escaped, as the characters \r\n, so the
        // message stays on one console line.
        QVERIFY(console.anyContains(QStringLiteral("1404: SIP account of %1 refused: its auth_user \"104\\r\\nX-Injected: yes\"").arg(host())));
        // The refused account does not count as a failed join, so the joins are reported as usual.
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
    }

    void reachability_data()
    {
        QTest::addColumn<QString>("nodeUser");
        QTest::addColumn<bool>("fresh"); // one of the two flags set
        QTest::addColumn<bool>("answers");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("expected");
        QTest::addColumn<int>("pings");
        QTest::newRow("node user unknown: pinged, answers") << "" << false << true << false << true << 1;
        QTest::newRow("node user unknown: pinged, no answer") << "" << false << false << false << false << 1;
        // With the user name known, the node is taken as reachable without asking, even though it
        // would not answer here. The next row passes the flag for a fresh check, and the same
        // silent node is then found unreachable.
        QTest::newRow("node user known: no ping") << "carol" << false << false << false << true << 0;
        QTest::newRow("node user known, fresh check asked: pinged") << "carol" << true << false << false << false << 1;
        // The node would answer, so the result comes from the connectivity state alone.
        QTest::newRow("offline: nothing sent") << "" << false << true << true << false << 0;
    }

    void reachability()
    {
        QFETCH(QString, nodeUser);
        QFETCH(bool, fresh);
        QFETCH(bool, answers);
        QFETCH(bool, offline);
        QFETCH(bool, expected);
        QFETCH(int, pings);
        const auto join = approvedJoin();
        join->nodeUser->username = nodeUser;
        // Starts as the opposite of what is expected, so the call has to write the flag in every
        // row for the check to pass.
        join->connected = !expected;
        // Starts as true only where a ping is expected to fail. In the other rows it starts as
        // false, which a ping that is answered must turn into true.
        join->pingOK = !expected && pings > 0;
        if (!answers)
            m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        if (offline)
            Globals::connectivityState = platform::ConnectivityKind::None;
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(join->getMyCvUserIfNeeded(fresh, false)), std::optional<bool>(expected));
        QCOMPARE(m_node.count(QStringLiteral("PING")), pings);
        QCOMPARE(join->connected, expected);
        // Left out for a known user without a ping, since no ping then decides the flag.
        if (pings > 0 || offline)
            QCOMPARE(join->pingOK, expected);
        QCOMPARE(console.anyContains(QStringLiteral("getMyCvUserIfNeeded().0: SKIP join pingOK false")), !expected);
    }

    // ---- keys ----

    void joinFetchesMissingKeys()
    {
        auto join = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        // The fetched keys are written to the map's record for the host name, so this record only
        // gets them because it is the one in the map.
        Globals::sip_joins.insert(host(), join);
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"),
                     Reply::json({{"apikey", "api-9"}, {"kiv_key", m_node.kivKey().toStdString()},
                                  {"kiv_iv", m_node.kivIv().toStdString()}, {"hostip", "10.1.2.3"}}));
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}));

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(200));
        QCOMPARE(join->kiv_key, m_node.kivKey());
        QCOMPARE(join->kiv_iv, m_node.kivIv());
        QCOMPARE(join->apikey, QStringLiteral("api-9"));
        const auto asks = m_central.received(QStringLiteral("GET_CVSERVER_KEYS"));
        QCOMPARE(asks.size(), 1);
        // The host name travels in "data" and the session beside it, in the form the session's own
        // toJson() gives.
        QCOMPARE(dump(asks.first().json), QStringLiteral(R"({"action":"GET_CVSERVER_KEYS","session":%1,"data":{"hostname":"%2"}})")
                                              .arg(dump(Globals::session->toJson()), host()));
        // The double could decrypt the join, so the fetched keys were in place before the body was
        // encrypted, within the same call.
        QVERIFY(!m_node.received(QStringLiteral("join")).first().decryptFailed);
        QStringList log;
        for (const LogsModel &entry : Logger::logs())
            log << entry.message;
        // Compares the whole log. Of the service's reply only hostip is logged; the key, the IV
        // and the apikey must not appear.
        QCOMPARE(log, (QStringList{QStringLiteral("START getCvServerKeys(%1)").arg(host()), QStringLiteral(R"(519: data= {"hostip":"10.1.2.3"})"),
                                   QStringLiteral("END getCvServerKeys(%1)").arg(host())}));
    }

    void keysStillMissing_data()
    {
        QTest::addColumn<bool>("inMap");
        QTest::addColumn<Reply>("keysReply");
        QTest::addColumn<bool>("newRecordHasKeys");
        // The caller's object is not in the map, so the lookup creates a record there and fills
        // that one. The caller still has no keys, and its join ends with 0.
        QTest::newRow("record not in the map: the keys go to a new record there")
            << false << Reply::json({{"kiv_key", "0123456789abcdef"}, {"kiv_iv", "fedcba9876543210"}}) << true;
        QTest::newRow("service refuses, nothing stored") << true << Reply::json({{"error", "x"}}, 500) << false;
        QTest::newRow("service gives no keys") << true << Reply::json({{"apikey", "a"}}) << false;
        // AES-CBC style keys and IVs need whole 16-byte blocks. "short" has 5 characters, while
        // the values of the first row have 16.
        QTest::newRow("keys too short for AES") << true << Reply::json({{"kiv_key", "short"}, {"kiv_iv", "short"}}) << false;
        QTest::newRow("keys of the wrong type") << true << Reply::json({{"kiv_key", 12345}, {"kiv_iv", true}}) << false;
        QTest::newRow("keys not an object") << true << Reply::raw("[\"0123456789abcdef\"]", 200, "application/json") << false;
    }

    // Without usable keys nothing is encrypted or sent; that is no failure of the node.
    void keysStillMissing()
    {
        QFETCH(bool, inMap);
        QFETCH(Reply, keysReply);
        QFETCH(bool, newRecordHasKeys);
        auto join = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        if (inMap)
            Globals::sip_joins.insert(host(), join);
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), keysReply);

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        QCOMPARE(m_central.count(QStringLiteral("GET_CVSERVER_KEYS")), 1);
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        // An answer without usable keys leaves both counters at 0, so the same record may join
        // again once keys are there. Compare keyServiceUnreachable, where the lost connection
        // counts.
        QCOMPARE(join->joinfailed_count, 0);
        QCOMPARE(join->timedout_count, 0);
        const auto held = Globals::sip_joins.value(host());
        if (!inMap) {
            QVERIFY(held && held != join);
            QCOMPARE(held->kiv_key, QStringLiteral("0123456789abcdef"));
            // The new record has the keys but no status: fetching keys says nothing about whether
            // the node has approved the user.
            QVERIFY(held->status.isEmpty());
        }
        // Where the record was in the map, held is join itself, which makes the left side false.
        // Only the first row, with a second object in the map, makes it true.
        QCOMPARE(held && !held->kiv_iv.isEmpty() && held != join, newRecordHasKeys);
    }

    // The stored joins stand in when the service hands out no keys: the map then holds the stored record.
    void storedKeysAreTheFallback()
    {
        auto join = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(host(), join);
        Json stored = Json::object();
        stored[host().toStdString()] = Json{{"hostname", host().toStdString()}, {"status", "APPROVED"},
                                            {"kiv_key", m_node.kivKey().toStdString()}, {"kiv_iv", m_node.kivIv().toStdString()}};
        // Puts the keys into the preferences only. The record in memory stays without them, so a
        // join with keys can't have got them any other way.
        SipJoinModel::saveToPreferencesFromString(dump(stored));
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), Reply::json({{"error", "x"}}, 500));
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}}));

        // The stored record replaces the one in the map, but the object this call runs on still
        // has no keys, so the attempt gives 0. Code that holds a pointer from before has to look
        // the record up again, as the next lines do.
        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        const auto held = Globals::sip_joins.value(host());
        QVERIFY(held != join);
        QCOMPARE(held->kiv_key, m_node.kivKey());
        QCOMPARE(testenv::await(joinOnce(held)), std::optional<int>(200));
        QVERIFY(!m_node.received(QStringLiteral("join")).first().decryptFailed);
    }

    void keyServiceUnreachable()
    {
        auto join = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(host(), join);
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), Reply::dropConnection());
        jt::ConsoleCapture console;

        QCOMPARE(testenv::await(joinOnce(join)), std::optional<int>(0));
        // Unlike a refusal by the service, a lost connection counts as a failed join and so locks
        // the record. The join catches the error itself and returns 0.
        QCOMPARE(join->joinfailed_count, 1);
        QVERIFY(console.anyContains(QStringLiteral("1022: ex= ")));
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        // The central request's error reaches a direct caller.
        QVERIFY_THROWS_EXCEPTION(HttpError, testenv::await(join->getCvServerKeys(host())));
    }

    // ---- node requests ----

    void nodeRequestsSendExactJson_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("inner");
        // doHttp adds nothing of its own: the inner JSON equals the object that runRequest passes,
        // with its order and its null.
        QTest::newRow("doHttp: the caller's object unchanged")
            << "doHttp" << "CUSTOM" << R"({"type":"CUSTOM","z":1,"a":[1,2],"nested":{"y":true,"b":null}})";
        QTest::newRow("getExten") << "getExten" << "GET_EXTENSION" << R"({"type":"GET_EXTENSION","exten":"101"})";
        QTest::newRow("getMoreMyContactExtensions") << "getMoreMyContactExtensions" << "MORE_MYCONTACT_EXTENSIONS"
                                                    << R"({"type":"MORE_MYCONTACT_EXTENSIONS","q":"","skip":0,"username":"carol"})";
        QTest::newRow("getMoreUsers") << "getMoreUsers" << "MORE_USERS" << R"({"type":"MORE_USERS","q":"","me":"carol","skip":0})";
    }

    void nodeRequestsSendExactJson()
    {
        QFETCH(QString, request);
        QFETCH(QString, type);
        QFETCH(QString, inner);
        const auto join = approvedJoin();
        jt::ConsoleCapture console;
        // Only checks that the request came to an end. What it returned depends on the double's
        // default answer and is covered by typedReplies.
        QVERIFY(testenv::await(runRequest(join, request)));
        const auto requests = m_node.received(type);
        QCOMPARE(requests.size(), 1);
        const doubles::Request &r = requests.first();
        QCOMPARE(r.path, QStringLiteral("/api"));
        QVERIFY(r.encrypted && !r.decryptFailed);
        QCOMPARE(r.json.size(), size_t(1));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(dump(r.inner), inner);
        // A request of a node with its keys asks nobody for them, and pings nothing.
        QCOMPARE(m_central.count(), 0);
        // The count without a type covers all requests to the node, so 1 rules out a ping before
        // the request.
        QCOMPARE(m_node.count(), 1);
        checkNoSecretsPrinted(console);
    }

    void nodeRequestTimeouts()
    {
        const auto join = approvedJoin();
        // All four types get an answer after 11 s, past the limit of 10 s. The answer would be a
        // valid success, so "<nothing>" can only come from the time-out.
        for (const char *type : {"CUSTOM", "GET_EXTENSION", "MORE_MYCONTACT_EXTENSIONS", "MORE_USERS"})
            m_node.on(QString::fromLatin1(type), Reply::json({{"statusCode", 200}, {"data", Json::object()}}).after(11s));
        jt::BusRecorder home(*Globals::app().homeStreamController);

        const auto results = testenv::await(runAllRequestsAtOnce(join), kLongWait);
        QVERIFY(results);
        QCOMPARE(*results, QStringList(4, QStringLiteral("<nothing>")));
        // One message is expected for each request, even though all four have the same address.
        // Only "func" tells them apart.
        QTRY_COMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 4);
        QStringList funcs;
        for (const auto &message : home.withAction(QStringLiteral("http_timeout"))) {
            QCOMPARE(message.value(QStringLiteral("address")), nodeUrl(QStringLiteral("api")));
            funcs << message.value(QStringLiteral("func"));
        }
        // The four limits run out almost together and in no fixed order, so the names are sorted
        // before the comparison.
        funcs.sort();
        // The text posted for getMoreMyContactExtensions is "getMoreContactExtensions()", without
        // the "My".
        QCOMPARE(funcs, (QStringList{QStringLiteral("doHttp()"), QStringLiteral("getExten()"), QStringLiteral("getMoreContactExtensions()"),
                                     QStringLiteral("getMoreUsers()")}));
        // A time-out locks nothing: the record still joins.
        QCOMPARE(join->timedout_count, 0);
        QCOMPARE(join->joinfailed_count, 0);
    }

    void typedReplies_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("type");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("errorLine"); // "419: ex="

        // Nested braces make "items" a list of two objects. The first user has no roleid, so an
        // absent role must not stop the list from being read.
        const Json users{{"total", 2}, {"page_num", 0}, {"items", {{{"username", "u1"}}, {{"username", "u2"}, {"roleid", "admin"}}}}};
        const Json extens{{"total", 2}, {"page_num", 0}, {"items", {{{"number", "101"}}, {{"number", "102"}}}}};
        QTest::newRow("extension") << "getExten" << "GET_EXTENSION"
                                   << Reply::json({{"statusCode", 200}, {"data", {{"number", "101"}, {"name", "Desk"}}}}) << "101|Desk" << false;
        QTest::newRow("extension: no data") << "getExten" << "GET_EXTENSION" << Reply::json({{"statusCode", 200}}) << "<nothing>" << false;
        QTest::newRow("extension: data null") << "getExten" << "GET_EXTENSION" << Reply::json({{"statusCode", 200}, {"data", nullptr}})
                                              << "<nothing>" << false;
        // The node's own statusCode decides, even when usable data comes with it. No error line is
        // expected, since a refusal is a normal answer.
        QTest::newRow("extension: node says 404") << "getExten" << "GET_EXTENSION"
                                                  << Reply::json({{"statusCode", 404}, {"data", {{"number", "101"}}}}) << "<nothing>" << false;
        QTest::newRow("extension: HTTP 500") << "getExten" << "GET_EXTENSION"
                                             << Reply::json({{"statusCode", 200}, {"data", {{"number", "101"}}}}, 500) << "<nothing>" << false;
        QTest::newRow("extension: not JSON") << "getExten" << "GET_EXTENSION" << Reply::raw("garbage", 200) << "<nothing>" << true;
        // A field of the wrong type makes the whole extension unusable: the 5 is not turned into
        // text, and the failure is printed.
        QTest::newRow("extension: number of the wrong type") << "getExten" << "GET_EXTENSION"
                                                             << Reply::json({{"statusCode", 200}, {"data", {{"number", 5}}}}) << "<nothing>" << true;
        QTest::newRow("extension: connection dropped") << "getExten" << "GET_EXTENSION" << Reply::dropConnection() << "<nothing>" << true;
        QTest::newRow("users") << "getMoreUsers" << "MORE_USERS" << Reply::json({{"statusCode", 200}, {"data", users}}) << "u1,u2" << false;
        QTest::newRow("users: data a list") << "getMoreUsers" << "MORE_USERS" << Reply::json({{"statusCode", 200}, {"data", {1}}})
                                            << "<nothing>" << true;
        QTest::newRow("users: node says 500") << "getMoreUsers" << "MORE_USERS" << Reply::json({{"statusCode", 500}, {"data", users}})
                                              << "<nothing>" << false;
        QTest::newRow("contact extensions") << "getMoreMyContactExtensions" << "MORE_MYCONTACT_EXTENSIONS"
                                            << Reply::json({{"statusCode", 200}, {"data", extens}}) << "101,102" << false;
        QTest::newRow("contact extensions: no data") << "getMoreMyContactExtensions" << "MORE_MYCONTACT_EXTENSIONS"
                                                     << Reply::json({{"statusCode", 200}}) << "<nothing>" << false;
        // doHttp does not judge the node's statusCode, so a 403 comes back to the caller as the
        // full object. The typed requests give nothing in that case.
        QTest::newRow("doHttp: the node's refusal is the caller's to read") << "doHttp" << "CUSTOM"
                                                                           << Reply::json({{"statusCode", 403}, {"error", "no"}})
                                                                           << R"({"statusCode":403,"error":"no"})" << false;
        QTest::newRow("doHttp: any JSON value") << "doHttp" << "CUSTOM" << Reply::raw("[1,\"x\"]", 200, "application/json") << R"([1,"x"])"
                                                << false;
        // The HTTP status is checked by doHttp too: with 404 the caller gets nothing, although the
        // body is valid JSON.
        QTest::newRow("doHttp: HTTP 404") << "doHttp" << "CUSTOM" << Reply::json({{"statusCode", 200}}, 404) << "<nothing>" << false;
        QTest::newRow("doHttp: not JSON") << "doHttp" << "CUSTOM" << Reply::raw("<html>", 200) << "<nothing>" << true;
        // An empty body is not JSON and ends like unreadable text, even with HTTP 200.
        QTest::newRow("doHttp: empty body") << "doHttp" << "CUSTOM" << Reply::empty(200) << "<nothing>" << true;
    }

    void typedReplies()
    {
        QFETCH(QString, request);
        QFETCH(QString, type);
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        QFETCH(bool, errorLine);
        const auto join = approvedJoin();
        m_node.on(type, reply);
        jt::ConsoleCapture console;
        QCOMPARE(testenv::await(runRequest(join, request)), std::optional<QString>(expected));
        // Compared for equality, so refusals and missing data must stay silent just as unreadable
        // replies must be printed.
        QCOMPARE(console.anyContains(QStringLiteral("419: ex=")), errorLine);
        // The body of the "not JSON" row must not be quoted in the error line.
        QVERIFY(!console.anyContains(QStringLiteral("garbage")));
    }

    void requestsWithoutKeysSendNothing_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("emptyHost");
        // Makes two rows per request, one where the service refuses the keys and one without a
        // host name, eight rows in all.
        for (const char *r : {"doHttp", "getExten", "getMoreMyContactExtensions", "getMoreUsers"}) {
            QTest::addRow("%s, keys not handed out", r) << QString::fromLatin1(r) << false;
            QTest::addRow("%s, no host name", r) << QString::fromLatin1(r) << true;
        }
    }

    void requestsWithoutKeysSendNothing()
    {
        QFETCH(QString, request);
        QFETCH(bool, emptyHost);
        auto join = std::make_shared<SipJoinModel>(emptyHost ? QString() : host(), QStringLiteral("APPROVED"));
        // Uses the record's own host name as key, so in the second kind of row the record is in
        // the map under the empty name.
        Globals::sip_joins.insert(join->hostname, join);
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), Reply::json({{"error", "x"}}, 500));

        QCOMPARE(testenv::await(runRequest(join, request)), std::optional<QString>(QStringLiteral("<nothing>")));
        // Without a host name there is nothing to ask for, so not even the central service is
        // contacted.
        QCOMPARE(m_central.count(QStringLiteral("GET_CVSERVER_KEYS")), emptyHost ? 0 : 1);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(), 0);
    }

    // The keys used are those of the map's record for the host name, also when called on another object.
    void requestsUseTheKeysOfTheMapsRecord()
    {
        approvedJoin();
        auto copy = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        // These values have the right length and would encrypt without an error, but the double
        // could not read the result. That makes decryptFailed a sure sign of which keys were used.
        copy->kiv_key = QStringLiteral("zzzzzzzzzzzzzzzz");
        copy->kiv_iv = QStringLiteral("yyyyyyyyyyyyyyyy");
        QVERIFY(testenv::await(runRequest(copy, QStringLiteral("getExten"))));
        QCOMPARE(m_node.received(QStringLiteral("GET_EXTENSION")).size(), 1);
        QVERIFY(!m_node.received(QStringLiteral("GET_EXTENSION")).first().decryptFailed);
    }

    void adminAddUser_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("exten");
        QTest::addColumn<bool>("sent");
        // One of the two is enough to send the request. With neither, the call gives false and
        // contacts nobody.
        QTest::newRow("neither user name nor extension: nothing sent") << "" << "" << false;
        QTest::newRow("user name only") << "ann@example.org" << "" << true;
        QTest::newRow("extension only") << "" << "105" << true;
    }

    void adminAddUser()
    {
        QFETCH(QString, username);
        QFETCH(QString, exten);
        QFETCH(bool, sent);
        const auto join = approvedJoin();
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::ConsoleCapture console;

        // The blank before "Ann" and the one after "Lee" show which fields are trimmed; the
        // expected JSON below has both forms.
        const std::optional<bool> taken = testenv::await(join->adminAddUser(QStringLiteral(" Ann"), QStringLiteral("Lee "), username,
                                                  QStringLiteral("s3cret-pw"), QStringLiteral("admin"), exten,
                                                  QStringLiteral("Welcome"), QStringLiteral("Hello <b>Ann</b>")));
        QVERIFY(taken);
        // Only a change the node took counts as done.
        QCOMPARE(*taken, sent);
        if (!sent) {
            testenv::nothingMoreWithin(50);
            QCOMPARE(m_node.count(), 0);
            QVERIFY(main.messages.isEmpty());
            return;
        }
        const auto requests = m_node.received(QStringLiteral("admin_add_user"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QStringLiteral("/api"));
        // "name" is first and last name joined and trimmed, so " Ann" and "Lee " give "Ann Lee",
        // while firstname and lastname go out as typed. The user name is sent as the e-mail too,
        // so in the extension-only row both are empty. The HTML of the mail body passes unchanged.
        QCOMPARE(dump(requests.first().inner),
                 QStringLiteral(R"({"type":"admin_add_user","admin":"carol","name":"Ann Lee","firstname":" Ann","lastname":"Lee ","username":"%1","email":"%1","password":"s3cret-pw","roleid":"admin","exten":"%2","emailsubject":"Welcome","emailbody":"Hello <b>Ann</b>","upsert":true,"device_token":"push-token-1","sessionid":"sess-42"})")
                     .arg(username, exten));
        QVERIFY(console.anyContains(QStringLiteral("Add username/extension success!")));
        // The bus delivers later than the call returns, hence the retrying check. Comparing the
        // full list of actions also rules out any other message.
        QTRY_COMPARE(main.actions(), QStringList{QStringLiteral("add_username_or_extension_ok")});
        checkNoSecretsPrinted(console);
    }

    void adminEditUser()
    {
        const auto join = approvedJoin();
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::ConsoleCapture console;
        // Sent even with nothing filled in.
        QVERIFY(testenv::await(join->adminEditUser(QString(), QString(), QString(), QString(), QString(), QString(), QString())));
        QVERIFY(testenv::await(join->adminEditUser(QStringLiteral("ann@example.org"), QStringLiteral("Ann"), QStringLiteral("Lee"),
                                                   QStringLiteral("default"), QStringLiteral("105"), QStringLiteral("S"), QStringLiteral("B"))));
        const auto requests = m_node.received(QStringLiteral("admin_edit_user"));
        QCOMPARE(requests.size(), 2);
        // An edit carries no e-mail, password, joined name or upsert member, unlike the request
        // that adds a user.
        QCOMPARE(dump(requests.last().inner),
                 QStringLiteral(R"({"type":"admin_edit_user","admin":"carol","firstname":"Ann","lastname":"Lee","username":"ann@example.org","roleid":"default","exten":"105","emailsubject":"S","emailbody":"B","device_token":"push-token-1","sessionid":"sess-42"})"));
        QVERIFY(console.anyContains(QStringLiteral("Edit username/extension success!")));
        // Editing posts the same action as adding, once for each of the two accepted edits, so a
        // listener can't tell the two from the action.
        QTRY_COMPARE(main.withAction(QStringLiteral("add_username_or_extension_ok")).size(), 2);
        checkNoSecretsPrinted(console);
    }

    void adminRequestFailures_data()
    {
        QTest::addColumn<bool>("keys");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("console");
        // The console line appears for a 409 as well, so it is no proof that the node took the
        // change. The return value and the bus message are.
        QTest::newRow("node refuses: printed, nothing posted") << true << Reply::json({{"statusCode", 409}}) << "Add username/extension success!";
        QTest::newRow("HTTP 500: nothing") << true << Reply::json({{"statusCode", 200}}, 500) << "";
        QTest::newRow("reply not JSON") << true << Reply::raw("nope", 200) << "419: ex=";
        QTest::newRow("connection dropped") << true << Reply::dropConnection() << "749: ex= ";
        // Admin requests don't fetch missing keys, unlike the other node requests. The attempt
        // ends in the same "749" line as a lost connection, and the scripted reply is never used.
        QTest::newRow("no keys: not fetched, not sent") << false << Reply::json({{"statusCode", 200}}) << "749: ex= ";
    }

    void adminRequestFailures()
    {
        QFETCH(bool, keys);
        QFETCH(Reply, reply);
        QFETCH(QString, console);
        auto join = keys ? approvedJoin() : std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        if (!keys)
            Globals::sip_joins.insert(host(), join);
        m_node.on(QStringLiteral("admin_add_user"), reply);
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::ConsoleCapture lines;

        const std::optional<bool> taken = testenv::await(join->adminAddUser(QStringLiteral("Ann"), QStringLiteral("Lee"),
                                                  QStringLiteral("ann@example.org"), QStringLiteral("s3cret-pw"),
                                                  QStringLiteral("default"), QStringLiteral("105"), QString(), QString()));
        QVERIFY(taken);
        // Every row ends with false and not with an exception, so a caller needs no handler of its
        // own for these failures.
        QVERIFY(!*taken);
        // Messages arrive with a delay, so the case waits 100 ms before it can say that none was
        // posted.
        testenv::nothingMoreWithin(100);
        QVERIFY(main.messages.isEmpty());
        if (!console.isEmpty())
            QVERIFY(lines.anyContains(console));
        QCOMPARE(m_central.count(QStringLiteral("GET_CVSERVER_KEYS")), 0);
        // (Qt's network stack sends a POST again after a dropped connection.)
        if (keys)
            QVERIFY(m_node.count(QStringLiteral("admin_add_user")) >= 1);
        else
            QCOMPARE(m_node.count(QStringLiteral("admin_add_user")), 0);
        checkNoSecretsPrinted(lines);
    }

    // ---- leaving ----

    void disconnect()
    {
        // The caller holds its own copy of the record; the map's record follows it.
        const auto held = approvedJoin();
        held->connected = true;
        // A second object for the same host, without keys and not in the map. Leaving works from
        // it because the records are matched by host name.
        auto caller = std::make_shared<SipJoinModel>(host(), QStringLiteral("APPROVED"));
        caller->connected = true;
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        const auto a2 = jt::registeredAccount(host(), QStringLiteral("102"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        Globals::sips = {a1, other, a2};
        // Another node's account is selected, so the case can show that leaving clears the
        // selection whatever it was.
        Globals::sipSelected = other;
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        QElapsedTimer clock;
        // Started before the call, so the measured time can't come out shorter than the delay
        // between the report and the reload.
        clock.start();

        QCOMPARE(testenv::await(caller->disconnect()), std::optional<bool>(true));
        for (const auto &join : {caller, held}) {
            QCOMPARE(join->status, QStringLiteral("DISCONNECTED"));
            QVERIFY(!join->connected);
        }
        // The record stays in the map, as the same object, only marked as DISCONNECTED. remove()
        // and disjoined() take it out.
        QCOMPARE(Globals::sip_joins.value(host()), held);
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{QStringLiteral("other.example/901")});
        // No account selected, although the selected one was another node's.
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());
        for (const auto &account : {a1, a2}) {
            QVERIFY(jt::fakeAgent(account)->unregisterCount >= 1);
            QVERIFY(jt::fakeAgent(account)->stops >= 1);
            QCOMPARE(account->wsClient()->state, WSClient::Idle);
        }
        // The saved account list shrinks with the one in memory, otherwise the node's accounts
        // would return with the next loading.
        QCOMPARE(Globals::prefs->getStringList(QStringLiteral("sips")).size(), 1);
        QVERIFY(Globals::prefs->getStringList(QStringLiteral("sips")).first().contains(QStringLiteral("other.example")));
        QCOMPARE(m_app.storedJoins(), storedMap());
        // The dump of a JSON string includes its quotation marks, so they are part of the expected
        // text.
        QCOMPARE(dump(lastReportedJoins()[host().toStdString()]["status"]), QStringLiteral("\"DISCONNECTED\""));

        // "reload" on both buses, 5 s after the report.
        QVERIFY(main.withAction(QStringLiteral("reload")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(main.withAction(QStringLiteral("reload")).size(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(home.withAction(QStringLiteral("reload")).size(), 1, 5000);
        // Asks for 4900 ms rather than the full 5 s, which leaves room for a timer that fires
        // slightly early.
        QVERIFY2(clock.elapsed() >= 4900, qPrintable(QString::number(clock.elapsed())));
    }

    void disconnectNotReported_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("console");
        QTest::newRow("service refuses") << Reply::json({{"error", "x"}}, 500) << "";
        QTest::newRow("connection dropped") << Reply::dropConnection() << "419: ex=";
    }

    void disconnectNotReported()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, console);
        const auto join = approvedJoin();
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        Globals::sips = {a1};
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), reply);
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        jt::ConsoleCapture lines;

        // Tells the caller that the service does not know yet. It does not mean that the user is
        // still joined locally.
        QCOMPARE(testenv::await(join->disconnect()), std::optional<bool>(false));
        if (!console.isEmpty())
            QVERIFY(lines.anyContains(console));
        // The local part is done all the same.
        QCOMPARE(join->status, QStringLiteral("DISCONNECTED"));
        QVERIFY(Globals::sips.isEmpty());
        QVERIFY(jt::fakeAgent(a1)->stops >= 1);
        // Waits beyond the 5 s after which a successful report posts "reload". A shorter wait
        // would pass without proving anything.
        testenv::nothingMoreWithin(6500);
        QVERIFY(main.withAction(QStringLiteral("reload")).isEmpty());
        QVERIFY(home.withAction(QStringLiteral("reload")).isEmpty());
    }

    void remove_data()
    {
        QTest::addColumn<bool>("otherJoin");
        QTest::newRow("other joins remain") << true;
        QTest::newRow("the last join") << false;
    }

    void remove()
    {
        QFETCH(bool, otherJoin);
        const auto join = approvedJoin();
        if (otherJoin)
            Globals::sip_joins.insert(QStringLiteral("other.example"), std::make_shared<SipJoinModel>(QStringLiteral("other.example"), QStringLiteral("APPROVED")));
        // Stores the joins first, so that the preferences hold the node before it is removed and
        // the later check can see it go.
        SipJoinModel::saveToPreferences();
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        Globals::sips = {a1, other};
        Globals::sipSelected = a1;
        jt::BusRecorder main(*Globals::app().mainStreamController);

        QCOMPARE(testenv::await(join->remove()), std::optional<bool>(true));
        QCOMPARE(join->status, QStringLiteral("REMOVED"));
        QVERIFY(!Globals::sip_joins.contains(host()));
        // The stored joins follow, also when none is left (the removed node must not come back from storage).
        QCOMPARE(m_app.storedJoins(), otherJoin ? storedMap() : QString());
        QVERIFY(!lastReportedJoins().contains(host().toStdString()));
        // The report is sent even when the last join goes; it then carries no entries, so the
        // service drops the node as well.
        QCOMPARE(lastReportedJoins().size(), otherJoin ? size_t(1) : size_t(0));
        // The node's accounts are gone for good: unregistered, stopped, out of the list and the selection.
        QVERIFY(jt::fakeAgent(a1)->unregisterCount >= 1);
        QVERIFY(jt::fakeAgent(a1)->stops >= 1);
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{QStringLiteral("other.example/901")});
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());
        testenv::nothingMoreWithin(100);
        // remove() posts nothing on the main bus, unlike disjoined().
        QVERIFY(main.messages.isEmpty());
    }

    void disjoined()
    {
        const auto join = approvedJoin();
        Globals::sip_joins.insert(QStringLiteral("other.example"), std::make_shared<SipJoinModel>(QStringLiteral("other.example"), QStringLiteral("APPROVED")));
        SipJoinModel::saveToPreferences();
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        const auto a2 = jt::registeredAccount(host(), QStringLiteral("102"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        Globals::sips = {a1, a2, other};
        // Another node's account is selected. It must still be selected at the end, whereas
        // disconnect() would have cleared it.
        Globals::sipSelected = other;
        jt::BusRecorder main(*Globals::app().mainStreamController);

        QVERIFY(testenv::await(join->disjoined()));
        // The status is left alone here, while disconnect() sets DISCONNECTED and remove() sets
        // REMOVED. Only the record's absence from the map shows that it has gone.
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sip_joins.keys(), QStringList{QStringLiteral("other.example")});
        QCOMPARE(m_app.storedJoins(), storedMap());
        QCOMPARE(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
        QVERIFY(!lastReportedJoins().contains(host().toStdString()));
        for (const auto &account : {a1, a2}) {
            QVERIFY(jt::fakeAgent(account)->unregisterCount >= 1);
            QVERIFY(jt::fakeAgent(account)->stops >= 1);
        }
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{QStringLiteral("other.example/901")});
        QCOMPARE(Globals::sipSelected, other);
        // The message follows a report that went through; disjoinedReportFails shows that it is
        // not posted otherwise.
        QTRY_COMPARE(main.actions(), QStringList{QStringLiteral("disjoined")});
    }

    void disjoinedReportFails()
    {
        const auto join = approvedJoin();
        const auto a1 = jt::registeredAccount(host(), QStringLiteral("101"));
        Globals::sips = {a1};
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::dropConnection());
        jt::BusRecorder main(*Globals::app().mainStreamController);
        jt::ConsoleCapture console;

        QVERIFY(testenv::await(join->disjoined()));
        QVERIFY(console.anyContains(QStringLiteral("1139: ex= ")));
        // The local part does not depend on the report: the record and its accounts are gone
        // although the service could not be reached. The failure is printed and not passed on to
        // the caller.
        QVERIFY(Globals::sip_joins.isEmpty());
        QVERIFY(Globals::sips.isEmpty());
        testenv::nothingMoreWithin(100);
        QVERIFY(main.messages.isEmpty());
    }

    void leavingWithoutHostName()
    {
        auto join = std::make_shared<SipJoinModel>(QString(), QStringLiteral("APPROVED"));
        const auto other = jt::plainAccount(QStringLiteral("other.example"), QStringLiteral("901"));
        Globals::sips = {other};
        Globals::sipSelected = other;
        // An empty host name makes both calls return false before they change anything: status,
        // accounts and selection stay, and nothing is reported.
        QCOMPARE(testenv::await(join->disconnect()), std::optional<bool>(false));
        QCOMPARE(testenv::await(join->remove()), std::optional<bool>(false));
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QCOMPARE(Globals::sipSelected, other);
        QCOMPARE(Globals::sips.size(), 1);
        QCOMPARE(m_central.count(), 0);
    }
};

// Runs on a QCoreApplication: the cases need an event loop for network and timers, but no display.
// The include that follows brings in the class's moc code, needed because Q_OBJECT is used in a
// source file, and it has to come after the class.
QTEST_GUILESS_MAIN(TestJoinNode)
#include "tst_join_node.moc"
