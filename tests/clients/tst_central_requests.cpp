// The shared central-service requests against the central double: request bodies with their member order,
// what each gives back for the replies that matter, and the sign-in's own failure rules.
#include "central_double.h"
#include "client_test_util.h"
#include "support/testenv.h"

#include "models/user/central_requests.h"
#include "globals/common.h"
#include "globals/globals.h"
#include "models/callkeep/call_model.h"
#include "models/user/session_model.h"

#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;

// Lets a Reply be a column of the data tables, since QTest stores columns by metatype. The macro
// specialises a Qt template and so has to stay outside any namespace.
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// Limit for awaits that sit through a reply delayed by 11 s. It must stay well above that delay,
// or the await gives up before the request has ended.
constexpr int kLongWait = 40000;

// The base reply of the call-info rows. It is const, so rows that need a damaged call alter a
// copy.
const Json kCallInfo = Json::parse(R"({
  "uuid": "7f1c2a9e-0b7e-4c51-9d0e-3f0a1b2c3d4e",
  "call_id": "a84b4c76e66710@pbx",
  "from": {"extension": "201", "username": "alice", "name": "Alice A"},
  "to": {"extension": "101", "username": "bob", "name": "Bob B"},
  "createdTime": "1715000000123456",
  "created": "2024-05-06T07:08:09.123"
})");

// Comparing dumped text instead of Json values makes the member order part of the check.
QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

} // namespace

// Runs the request functions against a local central double. A slot scripts the reply for an
// action, awaits the request, then checks the result, the recorded request and, for the sign-in,
// the console lines. The application reads its address, connectivity, device and session from
// Globals, so init() sets these again before each case. Await gives an outer optional that says
// whether the task finished; what the request itself returned lies inside it.
class TestCentralRequests : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    std::shared_ptr<SessionModel> m_session;

    // Reads the test's own pointer and not Globals::session, which a logout replaces.
    QString sessionJson() const { return dump(m_session->toJson()); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        // Drops the replies and recorded requests of the previous case, so the counts below start
        // at zero.
        m_central.reset();
        // Needed before each case, since two slots point the application at a refusing address and
        // do not undo it.
        doubles::CentralDouble::pointAppAt(m_central.url());
        // authenticateOffline leaves the state at None. Without this line later requests could
        // stop before they reach the double.
        Globals::connectivityState = platform::ConnectivityKind::Ethernet;
        Globals::device->id = QStringLiteral("dev-1");
        Globals::device->token = QStringLiteral("push-token");
        UserModel user = UserModel::empty();
        user.username = QStringLiteral("carol");
        // A new session per case, since logging out replaces the global one. The test and Globals
        // hold the same object, which lets the logout slots compare pointers.
        m_session = std::make_shared<SessionModel>(QStringLiteral("sess-42"), 1700000000, user, Globals::device);
        Globals::session = m_session;
    }

    void authenticateResults_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected"); // the whole result; "error" for {"statusCode":500,"error":...}

        QTest::newRow("200 object") << Reply::json({{"sessionId", "s9"}, {"logintoken", "t"}}) << R"({"statusCode":200,"data":{"sessionId":"s9","logintoken":"t"}})";
        // A refusal with a JSON object is a normal result: the service's status and data reach the
        // caller, with no "error" member.
        QTest::newRow("401 with the address") << Reply::json({{"email", "carol@example.org"}}, 401) << R"({"statusCode":401,"data":{"email":"carol@example.org"}})";
        QTest::newRow("200 empty body") << Reply::empty(200) << R"({"statusCode":200,"data":{}})";
        QTest::newRow("403 empty body") << Reply::empty(403) << R"({"statusCode":403,"data":{}})";
        // Valid JSON, but "data" has to be an object, so a list ends as the same error as a body
        // that can't be parsed.
        QTest::newRow("body is a list") << Reply::raw("[1,2]", 200, "application/json") << "error";
        // The marker in the body lets the test prove that the service's text is not copied into
        // the error message.
        QTest::newRow("body is not JSON") << Reply::raw("<html>secret-looking</html>", 502, "text/html") << "error";
        QTest::newRow("connection dropped") << Reply::dropConnection() << "error";
        QTest::newRow("not HTTP") << Reply::garbage() << "error";
    }

    void authenticateResults()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        m_central.on(QStringLiteral("authenticate"), reply);
        ConsoleCapture console;
        const auto result = testenv::await(authenticate(QStringLiteral("carol"), QStringLiteral("Pa55-word-xyz"), QStringLiteral("carol")));
        QVERIFY(result);
        // The wording of the error is left open. What counts is status 500, a non-empty message,
        // no "data" and no piece of the reply body.
        if (expected == QLatin1String("error")) {
            QCOMPARE(result->at("statusCode").get<int>(), 500);
            QVERIFY(result->at("error").is_string());
            QVERIFY(!result->at("error").get<std::string>().empty());
            QVERIFY(!result->contains("data"));
            QVERIFY(!dump(*result).contains(QLatin1String("secret-looking")));
        } else {
            QCOMPARE(dump(*result), expected);
        }
        // Checked for each row, failures included, because error paths are where a request body is
        // easily logged.
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(QLatin1String("Pa55-word-xyz")), qPrintable(line));
    }

    void authenticateRequest()
    {
        ConsoleCapture console;
        const auto result = testenv::await(authenticate(QStringLiteral("carol@example.org"), QStringLiteral("Pa55-word-xyz"),
                                                        QStringLiteral("carol@example.org")));
        QVERIFY(result);
        QCOMPARE(m_central.count(), 1);
        const doubles::Request r = m_central.received().first();
        QCOMPARE(r.path, QStringLiteral("/api/account"));
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        // Built with the same toJson() as the request, so this test fixes where the device stands
        // in the body and not what it contains.
        const QString device = dump(Globals::device->toJson());
        QCOMPARE(QString::fromUtf8(r.body),
                 QStringLiteral(R"({"action":"authenticate","data":{"user":{"username":"carol@example.org","password":"Pa55-word-xyz","email":"carol@example.org"},"device":%1,"qrjoins":""}})")
                     .arg(device));
        for (const QString &line : console.lines())
            QVERIFY(!line.contains(QLatin1String("Pa55-word-xyz")));
    }

    void authenticateOffline()
    {
        Globals::connectivityState = platform::ConnectivityKind::None;
        ConsoleCapture console;
        const auto result = testenv::await(authenticate(QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("carol")));
        QVERIFY(result);
        // Offline is the one failure without an "error" member: the bare status is the whole
        // result.
        QCOMPARE(dump(*result), QStringLiteral(R"({"statusCode":500})"));
        QVERIFY(console.anyContains(QStringLiteral("authenticate(). No connectivity!")));
        // Gives a request sent by mistake time to arrive. Counting at once could pass before it
        // reached the double.
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_central.count(), 0);
    }

    void authenticateConnectionRefused()
    {
        doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());
        // A refused connection does not throw out of the sign-in but becomes a 500 result with an
        // "error", while httpLogout() throws in the same situation.
        const auto result = testenv::await(authenticate(QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("carol")));
        QVERIFY(result);
        QCOMPARE(result->at("statusCode").get<int>(), 500);
        QVERIFY(result->contains("error"));
    }

    // The sign-in waits for its answer past the 10 s of httpApi, and without its "http_timeout".
    void authenticateOutlastsTheApiTimeLimit()
    {
        // 11 s lies just past the 10 s limit, so a sign-in sent under that limit would fail here.
        m_central.on(QStringLiteral("authenticate"), Reply::json({{"sessionId", "late"}}).after(11s));
        // The recorder has to exist before the request starts, or an early message would be
        // missed.
        BusRecorder home(*Globals::app().homeStreamController);
        const auto result = testenv::await(authenticate(QStringLiteral("carol"), QStringLiteral("pw"), QStringLiteral("carol")), kLongWait);
        QVERIFY(result);
        QCOMPARE(dump(*result), QStringLiteral(R"({"statusCode":200,"data":{"sessionId":"late"}})"));
        QVERIFY(home.withAction(QStringLiteral("http_timeout")).isEmpty());
    }

    // A service that never answers ends the sign-in at its own time limit, as a failure that names no secret.
    void authenticateEndsAtItsTimeLimit()
    {
        m_central.on(QStringLiteral("authenticate"), Reply::never());
        BusRecorder home(*Globals::app().homeStreamController);
        ConsoleCapture console;
        // The sign-in goes on a connection of its own: the limit leaves room for its TLS handshake on a slow
        // or loaded machine (under the sanitizers a handshake alone can take longer than a few hundred ms).
        const auto result = testenv::await(authenticate(QStringLiteral("carol"), QStringLiteral("Pa55-word-xyz"),
                                                        QStringLiteral("carol"), 3000ms));
        QVERIFY(result);
        QCOMPARE(result->at("statusCode").get<int>(), 500);
        QVERIFY(QString::fromStdString(result->at("error").get<std::string>()).contains(QLatin1String("no answer")));
        QVERIFY(!result->contains("data"));
        // One request did arrive, so the time ran out while waiting for the answer and not while
        // connecting, and the sign-in did not try again.
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), 1);
        QVERIFY(home.withAction(QStringLiteral("http_timeout")).isEmpty());
        for (const QString &line : console.lines())
            QVERIFY2(!line.contains(QLatin1String("Pa55-word-xyz")), qPrintable(line));
    }

    void requestBodies_data()
    {
        // "which" picks the function to call in requestBodies(). The other columns describe the
        // request it must send.
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("data"); // empty: no "data" member

        QTest::newRow("httpLogout") << "logout" << "/api/account" << "LOGOUT" << "";
        QTest::newRow("httpGetContactPhoneList") << "contacts" << "/api/myphone" << "GET_CONTACTPHONELIST" << "";
        QTest::newRow("httpUpsertContactPhone") << "upsert" << "/api/myphone" << "UPSERT_CONTACTPHONE"
                                                << R"({"number":"+1 555","name":"Dora","username":"dora","photo":"p.png","info":"desk"})";
        // The ids in this row and the next must match the "u-7" that requestBodies() passes.
        QTest::newRow("httpGetIncomingCallInfo") << "callinfo" << "/api/myphone" << "GET_INCOMING_CALL_INFO" << R"({"uuid":"u-7"})";
        // The call passes just the uuid, so the 1 and 0 are what the request sends by default.
        QTest::newRow("httpUpdateCallKeepAckedOrReject") << "callkeep" << "/api/myphone" << "CALLKEEP_ACKED_REJECT"
                                                         << R"({"uuid":"u-7","callkeep_acked":1,"callkeep_reject":0})";
    }

    void requestBodies()
    {
        QFETCH(QString, which);
        QFETCH(QString, path);
        QFETCH(QString, action);
        QFETCH(QString, data);
        // Taken before the request, so the expected text shows the session as it was when the
        // request was sent.
        const QString session = sessionJson();
        ContactPhoneModel contact(QStringLiteral("+1 555"), QStringLiteral("Dora"));
        contact.username = QStringLiteral("dora");
        contact.photo = QStringLiteral("p.png");
        contact.info = QStringLiteral("desk");
        // A 404 keeps every request from reading a reply.
        m_central.setFallback(Reply::json({{"error", "nope"}}, 404));
        // The checks ask whether the task finished and not what it returned: the upsert gives
        // false on the 404 and still passes. The last branch takes any other name, so a new row
        // needs a branch of its own or it would send the callkeep request.
        if (which == QLatin1String("logout"))
            QVERIFY(testenv::await(httpLogout()));
        else if (which == QLatin1String("contacts"))
            QVERIFY(testenv::await(httpGetContactPhoneList()));
        else if (which == QLatin1String("upsert"))
            QVERIFY(testenv::await(httpUpsertContactPhone(contact)));
        else if (which == QLatin1String("callinfo"))
            QVERIFY(testenv::await(httpGetIncomingCallInfo(QStringLiteral("u-7"))));
        else
            QVERIFY(testenv::await(httpUpdateCallKeepAckedOrReject(QStringLiteral("u-7"))));

        QCOMPARE(m_central.count(), 1);
        const doubles::Request r = m_central.received().first();
        QCOMPARE(r.path, path);
        // The arg() overload with several strings fills the places in one pass, so a "%1" inside
        // the session or data text would stay as it is. Chained arg() calls would replace it.
        const QString expected = data.isEmpty()
            ? QStringLiteral(R"({"action":"%1","session":%2})").arg(action, session)
            : QStringLiteral(R"({"action":"%1","session":%2,"data":%3})").arg(action, session, data);
        QCOMPARE(QString::fromUtf8(r.body), expected);
    }

    void contactList_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("expected"); // -1: nothing, -2: throws, else the number of contacts

        // The body itself is the list ("data" of the result map).
        QTest::newRow("empty list") << Reply::json(Json::array()) << 0;
        QTest::newRow("two contacts") << Reply::json(Json::parse(R"([{"number":"1","name":"A"},{"number":"2","name":"B","info":"x"}])")) << 2;
        // A JSON null means "no list" and gives nothing, while an empty body with status 200
        // throws, as a map does.
        QTest::newRow("null") << Reply::raw("null", 200, "application/json") << -1;
        // The body is a valid empty list, so a result of 0 contacts would show that the status had
        // been ignored.
        QTest::newRow("401") << Reply::json(Json::array(), 401) << -1;
        QTest::newRow("time-out-like 500") << Reply::raw("Error", 500) << -1;
        QTest::newRow("a map") << Reply::json({{"number", "1"}}) << -2;
        QTest::newRow("200 with an empty body") << Reply::empty(200) << -2;
        // One bad item fails the whole list. It is not skipped, and the good contact before it is
        // not returned.
        QTest::newRow("an item is not a map") << Reply::json(Json::parse(R"([{"number":"1"},"2"])")) << -2;
    }

    void contactList()
    {
        QFETCH(Reply, reply);
        QFETCH(int, expected);
        m_central.on(QStringLiteral("GET_CONTACTPHONELIST"), reply);
        // The throwing rows have to return here: await passes the task's exception on, and a
        // second request below would throw out of the slot.
        if (expected == -2) {
            QVERIFY_THROWS_EXCEPTION(json::TypeError, testenv::await(httpGetContactPhoneList()));
            return;
        }
        const auto result = testenv::await(httpGetContactPhoneList());
        QVERIFY(result);
        if (expected == -1) {
            // Finished but without a list. That differs from the empty list, which has a value of
            // size 0.
            QVERIFY(!result->has_value());
            return;
        }
        QVERIFY(result->has_value());
        // Two steps of unwrapping: the first takes the await's result, the second the optional
        // list inside it.
        const QList<ContactPhoneModel> contacts = **result;
        QCOMPARE(contacts.size(), expected);
        if (expected == 2) {
            QCOMPARE(contacts.at(0).number, QStringLiteral("1"));
            QCOMPARE(contacts.at(1).name, QStringLiteral("B"));
            QCOMPARE(contacts.at(1).info, QStringLiteral("x"));
        }
    }

    void upsertContact_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200") << Reply::json({{"ok", true}}) << true;
        // The status alone decides, so an empty body is fine here although it makes the contact
        // list throw.
        QTest::newRow("200 with an empty body") << Reply::empty(200) << true;
        // Success is tied to 200: a 201 with the same body counts as a failure.
        QTest::newRow("201") << Reply::json({{"ok", true}}, 201) << false;
        QTest::newRow("500") << Reply::json({{"ok", false}}, 500) << false;
        // The reply would be a success, but it comes after the request's time limit, which must
        // give false and not an exception.
        QTest::newRow("no answer within 10 s") << Reply::json({{"ok", true}}).after(11s) << false;
    }

    void upsertContact()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, expected);
        m_central.on(QStringLiteral("UPSERT_CONTACTPHONE"), reply);
        // The long limit is there for the row with the 11 s reply. The other rows finish as soon
        // as they are answered.
        const auto result = testenv::await(httpUpsertContactPhone(ContactPhoneModel(QStringLiteral("1"), QStringLiteral("A"))), kLongWait);
        QVERIFY(result);
        // The line before checks that the task finished; the inner bool is the answer of the
        // request.
        QCOMPARE(*result, expected);
    }

    void incomingCallInfo_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("expected"); // the call's uuid; "" nothing; "throws"
        // Copies of the full call with one member removed or spoiled, so a throw can be traced to
        // "created" alone.
        Json noCreated = kCallInfo;
        noCreated.erase("created");
        Json badCreated = kCallInfo;
        badCreated["created"] = "yesterday";
        // The body itself is the call ("data" of the result map).
        QTest::newRow("200 with a call") << Reply::json(kCallInfo) << "7f1c2a9e-0b7e-4c51-9d0e-3f0a1b2c3d4e";
        // The body holds a usable call, so an empty result shows that the status is checked before
        // the body is used.
        QTest::newRow("404") << Reply::json(kCallInfo, 404) << "";
        QTest::newRow("time-out-like 500") << Reply::raw("Error", 500) << "";
        QTest::newRow("200 without a creation time") << Reply::json(noCreated) << "throws";
        // A wrong date text ends in the same exception type as a missing one, so callers have one
        // type to catch.
        QTest::newRow("200 with a malformed creation time") << Reply::json(badCreated) << "throws";
        QTest::newRow("200 with an empty body") << Reply::empty(200) << "throws";
    }

    void incomingCallInfo()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, expected);
        m_central.on(QStringLiteral("GET_INCOMING_CALL_INFO"), reply);
        if (expected == QLatin1String("throws")) {
            QVERIFY_THROWS_EXCEPTION(json::TypeError, testenv::await(httpGetIncomingCallInfo(QStringLiteral("u"))));
            return;
        }
        const auto result = testenv::await(httpGetIncomingCallInfo(QStringLiteral("u")));
        QVERIFY(result);
        if (expected.isEmpty()) {
            // The task finished but holds no call, which is how an error status is reported; a
            // damaged call throws instead.
            QVERIFY(!*result);
            return;
        }
        QVERIFY(*result);
        QCOMPARE((*result)->uuid, expected);
        // "from" is an object in the reply, and the model keeps its extension: 201, not the user
        // name "alice".
        QCOMPARE((*result)->from, QStringLiteral("201"));
        // The reply has no member for the direction, so a call fetched this way is marked as
        // incoming by the request's code.
        QVERIFY((*result)->isIncoming);
    }

    void logoutEmptiesTheSession_data()
    {
        QTest::addColumn<Reply>("reply");
        // The rows differ in status and body but share one outcome: once the service has answered
        // at all, the local session is emptied, even on a 401 or a body that isn't JSON.
        QTest::newRow("accepted") << Reply::json({{"ok", true}});
        QTest::newRow("refused by the service") << Reply::json({{"error", "unknown session"}}, 401);
        QTest::newRow("body not JSON") << Reply::raw("bye", 200);
    }

    void logoutEmptiesTheSession()
    {
        QFETCH(Reply, reply);
        m_central.on(QStringLiteral("LOGOUT"), reply);
        QVERIFY(testenv::await(httpLogout()));
        QCOMPARE(m_central.count(QStringLiteral("LOGOUT")), 1);
        // Compares pointers: the global session is replaced by a new object and not cleared in
        // place, so other holders of the old one keep its values.
        QVERIFY(Globals::session != m_session);
        QVERIFY(Globals::session->sessionId.isEmpty());
        // The empty session still has a device with an id, so code that reads the device after a
        // logout finds one.
        QVERIFY(!Globals::session->device->id.isEmpty());
    }

    void logoutConnectionErrorKeepsTheSession()
    {
        doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());
        // With no answer from the service the exception reaches the caller, and the session stays
        // so that the logout can be tried again.
        QVERIFY_THROWS_EXCEPTION(HttpError, testenv::await(httpLogout()));
        // The same object and not just an equal one, so nothing was replaced before the request
        // failed.
        QCOMPARE(Globals::session, m_session);
        QCOMPARE(Globals::session->sessionId, QStringLiteral("sess-42"));
    }
};

QTEST_GUILESS_MAIN(TestCentralRequests)
#include "tst_central_requests.moc"
