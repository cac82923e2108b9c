// The doubles every later test relies on: reply selection (once before on, the newest on, the handler, the
// fallback), path matching, and the node's decryption of encrypted bodies with the member order kept.
#include "central_double.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "support/testenv.h"

#include "globals/common.h"
#include "globals/services.h"
#include "helper/aes_helper.h"
#include "models/sip/node_http.h"

#include <QTest>

using doubles::Reply;

namespace {

// The parameters are taken by value because a coroutine may suspend: references to a caller's
// temporaries could dangle by the time it resumes.
QCoro::Task<Json> postEncrypted(QString host, Json request, QString key, QString iv)
{
    // The request travels as {"data": "<Base64 cipher text>"}, the envelope the node double opens.
    Json envelope = Json::object();
    envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), key, iv));
    co_return co_await http::postJson(http::nodeUrl(host, QStringLiteral("api")), json::dump(envelope), QStringLiteral("doHttp"));
}

// Gives -1 for an unfinished call and for a result without a status, so either one fails the
// comparison with a readable number.
int statusOf(const std::optional<Json> &result) { return result ? result->value("statusCode", -1) : -1; }

} // namespace

// Sends real requests of the application code to the central and node doubles and checks which
// reply comes back and what was recorded. Both servers start once and are kept for the whole
// class, and init() clears their scripts before each case. Replies in the central cases mostly
// differ by status alone, so the number that comes back tells which rule chose it.
class TestDoubles : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Both texts are longer than 16 characters, and AES uses the first 16: "node-key-0123456" and
    // "node-iv-abcdefgh".
    doubles::NodeDouble m_node{QStringLiteral("node-key-0123456789"), QStringLiteral("node-iv-abcdefghij")};

    std::optional<Json> call(const char *action, const QString &service = QStringLiteral("myphone"))
    {
        return testenv::await(httpApi(service, Json{{"action", action}}));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        m_central.reset();
        m_node.reset();
        // Has to follow reset(), which forgets the script.
        m_node.setFallback(Reply::json({{"statusCode", 200}}));
        doubles::CentralDouble::pointAppAt(m_central.url());
    }

    void replySelection()
    {
        m_central.on(QStringLiteral("A"), Reply::empty(201));
        m_central.on(QStringLiteral("A"), Reply::empty(202));
        m_central.once(QStringLiteral("A"), Reply::empty(203));
        m_central.once(QStringLiteral("A"), Reply::empty(204));
        // Asked for "OTHER" it returns nullopt, which passes the choice on to the fallback and its
        // 299.
        m_central.setHandler([](const doubles::Request &r) -> std::optional<Reply> {
            if (r.key == QLatin1String("H"))
                return Reply::empty(205);
            return std::nullopt;
        });
        m_central.setFallback(Reply::empty(299));

        // Four calls of "A" walk the order: 203 and 204 are used up in the order they were added,
        // then 202 hides the older 201 and keeps answering.
        QCOMPARE(statusOf(call("A")), 203); // the oldest once()
        QCOMPARE(statusOf(call("A")), 204);
        QCOMPARE(statusOf(call("A")), 202); // then the newest on()
        QCOMPARE(statusOf(call("A")), 202);
        QCOMPARE(statusOf(call("H")), 205);
        QCOMPARE(statusOf(call("OTHER")), 299);
        QCOMPARE(m_central.count(QStringLiteral("A")), 4);
        QCOMPARE(m_central.count(), 6);
        // A lower bound, because the client may send several requests over one kept-alive
        // connection.
        QVERIFY(m_central.connectionsAccepted() >= 1);
    }

    void pathMatching()
    {
        m_central.on(QStringLiteral("X"), Reply::empty(210), QStringLiteral("/api/account"));
        // The null key matches any action on this path, so "Y" to the hotel service gets 220.
        m_central.on(QString(), Reply::empty(220), QStringLiteral("/api/hotel"));
        QCOMPARE(statusOf(call("X", QStringLiteral("account"))), 210);
        // The action fits but the path doesn't, so the double's default of 200 answers.
        QCOMPARE(statusOf(call("X", QStringLiteral("myphone"))), 200);
        QCOMPARE(statusOf(call("Y", QStringLiteral("hotel"))), 220);
        QCOMPARE(m_central.received().at(1).path, QStringLiteral("/api/myphone"));
    }

    void resetForgetsScriptAndRecords()
    {
        m_central.on(QStringLiteral("A"), Reply::empty(201));
        QCOMPARE(statusOf(call("A")), 201);
        m_central.reset();
        QCOMPARE(m_central.count(), 0);
        // 200 is the default after a reset; a 201 would mean that the old script was still there.
        QCOMPARE(statusOf(call("A")), 200);
    }

    void nodeDecryptsWithItsKeys()
    {
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 200}, {"data", {{"exten", "101"}}}}));
        const Json request = Json::parse(R"({"type":"GET_EXTENSION","exten":"101","a":1,"Z":2})");
        const auto result = testenv::await(postEncrypted(m_node.hostname(), request, m_node.kivKey(), m_node.kivIv()));
        QCOMPARE(statusOf(result), 200);
        // The outer "data" is the reply body as the client wraps it, the inner one is the body's
        // own member.
        QCOMPARE(result->at("data").at("data").at("exten").get<std::string>(), std::string("101"));
        QCOMPARE(m_node.count(QStringLiteral("GET_EXTENSION")), 1);
        const doubles::Request r = m_node.received().first();
        QVERIFY(r.encrypted);
        QVERIFY(!r.decryptFailed);
        // "a" and "Z" stand last on purpose: a container that sorts its keys would move "Z" to the
        // front.
        QCOMPARE(QString::fromStdString(r.inner.dump()), QStringLiteral(R"({"type":"GET_EXTENSION","exten":"101","a":1,"Z":2})"));
        // The wire carries only the envelope.
        QVERIFY(!r.body.contains("GET_EXTENSION"));
    }

    void nodeFlagsBodiesItCannotDecrypt()
    {
        // The key has a valid length, so encryption works and the failure arises in the node. The
        // IV is the right one, so the key alone is at fault.
        const auto result = testenv::await(postEncrypted(m_node.hostname(), Json{{"type", "MORE_USERS"}},
                                                         QStringLiteral("another-key-1234"), m_node.kivIv()));
        // An unreadable body is still answered, by the fallback, so tests must look at
        // decryptFailed and not at the status.
        QCOMPARE(statusOf(result), 200);
        const doubles::Request r = m_node.received().first();
        QVERIFY(r.decryptFailed);
        QVERIFY(!r.encrypted);
        QVERIFY(r.key.isEmpty());
    }

    void nodeTakesPlainRequestsAsTheyAre()
    {
        // value_or(false) makes a ping that never finished fail in the same way as one that was
        // refused.
        QVERIFY(testenv::await(httpCvPing(m_node.hostname())).value_or(false));
        const doubles::Request r = m_node.received().first();
        QVERIFY(!r.encrypted);
        QCOMPARE(r.key, QStringLiteral("PING"));
    }

    void twoNodesGetTheirOwnAddresses()
    {
        doubles::NodeDouble second;
        QVERIFY(second.start());
        // Nodes are told apart by host name. With a shared one, the ping below could land on the
        // first node.
        QVERIFY(second.hostname() != m_node.hostname());
        QVERIFY(testenv::await(httpCvPing(second.hostname())).value_or(false));
        QCOMPARE(second.count(QStringLiteral("PING")), 1);
        QCOMPARE(m_node.count(), 0);
    }

    void platformDoublesInstallThemselves()
    {
        // The inner block ends the life of the doubles, so the check after it sees what their
        // destructor put back.
        platform::ServiceRegistry *before = services::registry();
        {
            doubles::PlatformDoubles platform;
            // The cast to the interface gives both sides the same pointer type, which QCOMPARE
            // needs.
            QCOMPARE(services::get<platform::SecretStore>(), static_cast<platform::SecretStore *>(&platform.secrets));
            QCOMPARE(services::get<platform::KeyValueStore>(), static_cast<platform::KeyValueStore *>(&platform.preferences));
            QVERIFY(testenv::await(platform.secrets.write(QStringLiteral("k"), QStringLiteral("v"))));
            const auto read = testenv::await(platform.secrets.read(QStringLiteral("k")));
            QVERIFY(read && read->has_value());
            QCOMPARE(**read, QStringLiteral("v"));
            // The key was written and read just before, so the exception comes from this switch
            // and not from a missing entry.
            platform.secrets.failing = true;
            QVERIFY_THROWS_EXCEPTION(platform::SecretStoreError, testenv::await(platform.secrets.read(QStringLiteral("k"))));
        }
        QCOMPARE(services::registry(), before);
    }
};

QTEST_GUILESS_MAIN(TestDoubles)
#include "tst_doubles.moc"
