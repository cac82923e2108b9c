// The central-service and node clients against the HTTPS doubles: result maps for every kind of reply, the
// 10 s limit with its bus message, connection and TLS failures, the node fallbacks and the ping.
#include "central_double.h"
#include "client_test_util.h"
#include "node_double.h"
#include "support/app_teardown.h"
#include "support/testenv.h"

#include "globals/common.h"
#include "globals/globals.h"
#include "core/settings.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;

Q_DECLARE_METATYPE(doubles::Reply)

namespace {
constexpr int kLongWait = 40000; // a case that runs into the 10 s limit

QCoro::Task<void> storeResult(QCoro::Task<Json> task, std::optional<Json> *out) { *out = co_await std::move(task); }
}

class TestHttpClients : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        QVERIFY(m_node.hostname() != QLatin1String("127.0.0.1"));
    }

    void init()
    {
        m_central.reset();
        m_node.reset();
        m_node.setFallback(Reply::json({{"statusCode", 200}}));
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        testenv::closeAccounts();
        doubles::CentralDouble::pointAppAt(m_central.url());
    }

    void httpApiResultMaps_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("data");
        QTest::addColumn<bool>("failedLine");    // "55: Failed httpApi()"
        QTest::addColumn<bool>("exceptionLine"); // "54: Exception: ..."

        QTest::newRow("200 object") << Reply::json({{"sessionId", "s1"}, {"n", 2}}) << 200
                                    << R"({"sessionId":"s1","n":2})" << false << false;
        QTest::newRow("401 object reaches the caller") << Reply::json({{"email", "a@b.c"}}, 401) << 401
                                                       << R"({"email":"a@b.c"})" << true << false;
        QTest::newRow("500 object") << Reply::json({{"error", "boom"}}, 500) << 500 << R"({"error":"boom"})" << true << false;
        QTest::newRow("200 list") << Reply::raw("[1,\"x\"]", 200, "application/json") << 200 << R"([1,"x"])" << false << false;
        QTest::newRow("200 text value") << Reply::raw("\"ok\"", 200, "application/json") << 200 << R"("ok")" << false << false;
        QTest::newRow("200 empty body") << Reply::empty(200) << 200 << "{}" << false << true;
        QTest::newRow("200 not JSON") << Reply::raw("<html>oops</html>", 200, "text/html") << 200 << "{}" << false << true;
        QTest::newRow("200 truncated JSON") << Reply::raw("{\"a\":", 200) << 200 << "{}" << false << true;
        QTest::newRow("404 not JSON") << Reply::raw("Not Found", 404) << 404 << "{}" << true << true;
    }

    void httpApiResultMaps()
    {
        QFETCH(Reply, reply);
        QFETCH(int, status);
        QFETCH(QString, data);
        QFETCH(bool, failedLine);
        QFETCH(bool, exceptionLine);
        m_central.on(QStringLiteral("GET_THING"), reply);
        ConsoleCapture console;
        BusRecorder home(*Globals::app().homeStreamController);

        const auto result = testenv::await(httpApi(QStringLiteral("myphone"), Json{{"action", "GET_THING"}}));
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->dump()),
                 QStringLiteral(R"({"statusCode":%1,"data":%2})").arg(status).arg(data));
        QCOMPARE(console.anyContains(QStringLiteral("55: Failed httpApi()")), failedLine);
        QCOMPARE(console.anyContains(QStringLiteral("54: Exception")), exceptionLine);
        // The console never shows what the service sent.
        QVERIFY(!console.anyContains(QStringLiteral("oops")));
        testenv::nothingMoreWithin(50);
        QVERIFY(home.withAction(QStringLiteral("http_timeout")).isEmpty());
    }

    // 304 carries no body on the wire: it reads like a 200 with an empty body, and the connection stays usable.
    void httpApiNotModified()
    {
        m_central.on(QStringLiteral("GET_THING"), Reply::json({{"a", 1}}, 304));
        ConsoleCapture console;
        const auto result = testenv::await(httpApi(QStringLiteral("myphone"), Json{{"action", "GET_THING"}}));
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->dump()), QStringLiteral(R"({"statusCode":304,"data":{}})"));
        QVERIFY(!console.anyContains(QStringLiteral("55: Failed httpApi()")));
        // The connection stays usable for the next request.
        m_central.on(QStringLiteral("NEXT"), Reply::json({{"b", 2}}));
        const auto next = testenv::await(httpApi(QStringLiteral("myphone"), Json{{"action", "NEXT"}}));
        QVERIFY(next);
        QCOMPARE(QString::fromStdString(next->dump()), QStringLiteral(R"({"statusCode":200,"data":{"b":2}})"));
    }

    void httpApiSendsOnePostWithOneContentType()
    {
        const Json body = Json::parse(R"({"action":"LOGOUT","session":{"sessionId":"s","expire":1},"data":{"z":1,"a":2}})");
        const auto result = testenv::await(httpApi(QStringLiteral("account"), body));
        QVERIFY(result);
        QCOMPARE(m_central.count(), 1);
        const doubles::Request r = m_central.received().first();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.path, QStringLiteral("/api/account"));
        QCOMPARE(r.headerCount("Content-Type"), 1);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        // Member order as the caller built it.
        QCOMPARE(r.body, QByteArray(R"({"action":"LOGOUT","session":{"sessionId":"s","expire":1},"data":{"z":1,"a":2}})"));
    }

    void httpApiTimeout()
    {
        m_central.on(QStringLiteral("SLOW"), Reply::json({{"late", true}}).after(11s));
        ConsoleCapture console;
        BusRecorder home(*Globals::app().homeStreamController);
        const QString url = m_central.url().toString() + QStringLiteral("/api/myphone");

        const auto result = testenv::await(httpApi(QStringLiteral("myphone"), Json{{"action", "SLOW"}}), kLongWait);
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->dump()), QStringLiteral(R"({"statusCode":500,"data":{}})"));
        QCOMPARE(console.count(QStringLiteral("❌ common.httpApi error: timeout")), 1);
        QTRY_COMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 1);
        const auto message = home.withAction(QStringLiteral("http_timeout")).first();
        QCOMPARE(message.value(QStringLiteral("address")), url);
        QCOMPARE(message.value(QStringLiteral("func")), QStringLiteral("httpAPi()"));
        // The request was given up: its connection is closed, and the late answer changes nothing.
        QTRY_COMPARE_WITH_TIMEOUT(m_central.openConnections(), 0, 5000);
        testenv::nothingMoreWithin(1500);
        QCOMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 1);
    }

    void httpApiFailuresReachTheCaller_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("connection refused") << "refused";
        QTest::newRow("untrusted certificate") << "untrusted";
        QTest::newRow("not HTTP on the socket") << "garbage";
        QTest::newRow("connection closed without a reply") << "drop";
        QTest::newRow("connection closed half way through the reply") << "cut";
        QTest::newRow("no central address configured") << "unset";
    }

    void httpApiFailuresReachTheCaller()
    {
        QFETCH(QString, kind);
        doubles::CentralDouble untrusted;
        if (kind == QLatin1String("refused")) {
            doubles::CentralDouble::pointAppAt(doubles::CentralDouble::refusingUrl());
        } else if (kind == QLatin1String("untrusted")) {
            QVERIFY(untrusted.start({.untrusted = true}));
        } else if (kind == QLatin1String("garbage")) {
            m_central.on(QString(), Reply::garbage());
        } else if (kind == QLatin1String("drop")) {
            m_central.on(QString(), Reply::dropConnection());
        } else if (kind == QLatin1String("cut")) {
            // A status line that promises more than comes: the 200 is not an answer.
            m_central.on(QString(), Reply::garbage("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                                                   "Content-Length: 100\r\n\r\n{\"statusCode\": 200, "));
        } else {
            doubles::CentralDouble::pointAppAt(QUrl());
        }
        BusRecorder home(*Globals::app().homeStreamController);
        bool threw = false;
        try {
            testenv::await(httpApi(QStringLiteral("account"), Json{{"action", "LOGOUT"}}));
        } catch (const HttpError &e) {
            threw = true;
            QVERIFY(QByteArray(e.what()).size() > 0);
        }
        QVERIFY(threw);
        if (kind == QLatin1String("untrusted")) {
            QCOMPARE(untrusted.count(), 0);
        }
        testenv::nothingMoreWithin(50);
        QVERIFY(home.withAction(QStringLiteral("http_timeout")).isEmpty());
    }

    // A request that carries a password, a session or an encrypted body follows no redirect, whatever kind:
    // the server that the Location names hears nothing (a 307 would have had the POST repeated there, body and
    // all), the first server is asked once, and the caller sees an error, never the redirect's own body.
    void redirectsAreNotFollowed_data()
    {
        QTest::addColumn<QString>("from");   // "central", "node plain" (httpCv), "node encrypted" (doHttp)
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("toItself");  // Location on the first server itself (another path)
        QTest::newRow("central 307 to another host") << "central" << 307 << false;
        QTest::newRow("central 302 to another host") << "central" << 302 << false;
        QTest::newRow("central 301 to another host") << "central" << 301 << false;
        QTest::newRow("central 308 to its own other path") << "central" << 308 << true;
        QTest::newRow("node 302, plain request") << "node plain" << 302 << false;
        QTest::newRow("node 307, encrypted request") << "node encrypted" << 307 << false;
        QTest::newRow("node 303, encrypted request") << "node encrypted" << 303 << false;
    }

    void redirectsAreNotFollowed()
    {
        QFETCH(QString, from);
        QFETCH(int, status);
        QFETCH(bool, toItself);
        doubles::CentralDouble elsewhere;
        QVERIFY(elsewhere.start({.pointAppHere = false}));
        const bool central = from == QLatin1String("central");
        doubles::HttpsDouble &first = central ? static_cast<doubles::HttpsDouble &>(m_central) : m_node;
        const QUrl firstUrl = central ? m_central.url() : QUrl(QStringLiteral("https://%1:8180").arg(m_node.hostname()));
        const QUrl target = (toItself ? firstUrl : elsewhere.url()).resolved(QUrl(QStringLiteral("/moved/api")));
        first.on(QString(), Reply::redirect(status, target));
        first.on(QString(), Reply::json({{"statusCode", 200}, {"moved", "followed"}}), QStringLiteral("/moved/api"));
        elsewhere.setFallback(Reply::json({{"statusCode", 200}, {"moved", "followed"}}));

        if (central) {
            bool threw = false;
            try {
                testenv::await(httpApi(QStringLiteral("account"),
                                       Json{{"action", "authenticate"}, {"data", {{"username", "carol"}, {"password", "Pa55-word"}}}}));
            } catch (const HttpError &e) {
                threw = true;
                QVERIFY2(QByteArray(e.what()).contains(QByteArray::number(status)), e.what());
            }
            QVERIFY(threw);
        } else if (from == QLatin1String("node plain")) {
            bool threw = false;
            try {
                testenv::await(httpCv(m_node.hostname(), Json{{"type", "BLOCK_CALLER"}, {"exten", "101"}}));
            } catch (const HttpError &) {
                threw = true;
            }
            QVERIFY(threw);
        } else {
            auto join = std::make_shared<SipJoinModel>(m_node.hostname(), QStringLiteral("APPROVED"));
            join->kiv_key = m_node.kivKey();
            join->kiv_iv = m_node.kivIv();
            Globals::sip_joins.insert(join->hostname, join);
            const auto result = testenv::await(join->doHttp(Json{{"type", "GET_EXTENSION"}, {"exten", "101"}}));
            QVERIFY(result);
            QVERIFY(!result->has_value()); // no answer, and surely not the redirect's body
        }
        QCOMPARE(first.count(), 1);
        QCOMPARE(elsewhere.connectionsAccepted(), 0);
        QCOMPARE(elsewhere.count(), 0);
    }

    // Only https, or plain http to a loopback address literal, may carry the sign-in: any other central
    // address is refused when the settings are read, named by its setting, and nothing reaches whatever
    // listens there ("localhost" does resolve to the listener here, but a name could resolve anywhere).
    void insecureCentralAddressSendsNothing_data()
    {
        QTest::addColumn<QString>("address"); // "%1": the listener's port
        QTest::addColumn<bool>("allowed");
        QTest::newRow("http to a name") << "http://localhost:%1" << false;
        QTest::newRow("http with a password in the address") << "http://carol:secret@127.0.0.1:%1" << false;
        QTest::newRow("another scheme") << "ftp://127.0.0.1:%1" << false;
        QTest::newRow("http to 127.0.0.1 (this machine)") << "http://127.0.0.1:%1" << true;
    }

    void insecureCentralAddressSendsNothing()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        // A plain listener that answers any request with 200 {}.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        int connections = 0;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    if (socket->readAll().contains("\r\n\r\n"))
                        socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
                });
            }
        });
        doubles::CentralDouble::pointAppAt(QUrl(address.arg(listener.serverPort())));
        const QStringList refused = DeploymentSettings::current().refused;

        bool threw = false;
        std::optional<Json> result;
        try {
            result = testenv::await(httpApi(QStringLiteral("account"),
                                            Json{{"action", "authenticate"}, {"data", {{"username", "carol"}, {"password", "Pa55-word"}}}}));
        } catch (const HttpError &) {
            threw = true;
        }
        if (allowed) {
            QVERIFY(refused.isEmpty());
            QVERIFY(result);
            QCOMPARE(result->at("statusCode").get<int>(), 200);
            QCOMPARE(connections, 1);
            return;
        }
        QVERIFY(threw);
        QVERIFY(DeploymentSettings::current().centralUrl.isEmpty());
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused.first().contains(QLatin1String("central_url")) && refused.first().contains(QLatin1String("CORVANE_CENTRAL_URL")),
                 qPrintable(refused.first()));
        QVERIFY2(!refused.first().contains(QLatin1String("secret")), qPrintable(refused.first()));
        testenv::nothingMoreWithin(200); // nothing may arrive late either
        QCOMPARE(connections, 0);
    }

    void httpCvWithoutNode()
    {
        const auto result = testenv::await(httpCv(QString(), Json{{"type", "BLOCK_CALLER"}}));
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->dump()), QStringLiteral(R"({"statusCode":502})"));
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(), 0);
    }

    void httpCvPlainRequest_data()
    {
        QTest::addColumn<bool>("fromSelectedAccount");
        QTest::newRow("host name given") << false;
        QTest::newRow("empty host name: the selected account's server") << true;
    }

    void httpCvPlainRequest()
    {
        QFETCH(bool, fromSelectedAccount);
        m_node.on(QStringLiteral("BLOCK_CALLER"), Reply::json({{"statusCode", 403}, {"data", "no"}}));
        if (fromSelectedAccount)
            Globals::sipSelected->sip_server = m_node.hostname();
        const QString host = fromSelectedAccount ? QString() : m_node.hostname();
        const auto result = testenv::await(httpCv(host, Json{{"type", "BLOCK_CALLER"}, {"exten", "101"}, {"block", true}}));
        QVERIFY(result);
        // The node's own status travels inside the body; the HTTP status is the outer one.
        QCOMPARE(QString::fromStdString(result->dump()), QStringLiteral(R"({"statusCode":200,"data":{"statusCode":403,"data":"no"}})"));
        QCOMPARE(m_node.count(QStringLiteral("BLOCK_CALLER")), 1);
        const doubles::Request r = m_node.received().first();
        QCOMPARE(r.path, QStringLiteral("/api"));
        QVERIFY(!r.encrypted);
        QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        QCOMPARE(r.body, QByteArray(R"({"type":"BLOCK_CALLER","exten":"101","block":true})"));
    }

    void httpCvTimeout()
    {
        m_node.on(QStringLiteral("BLOCK_CALLER"), Reply::json({{"statusCode", 200}}).after(11s));
        ConsoleCapture console;
        BusRecorder home(*Globals::app().homeStreamController);
        const auto result = testenv::await(httpCv(m_node.hostname(), Json{{"type", "BLOCK_CALLER"}}), kLongWait);
        QVERIFY(result);
        QCOMPARE(QString::fromStdString(result->dump()), QStringLiteral(R"({"statusCode":500,"data":{}})"));
        QTRY_COMPARE(home.withAction(QStringLiteral("http_timeout")).size(), 1);
        const auto message = home.withAction(QStringLiteral("http_timeout")).first();
        QCOMPARE(message.value(QStringLiteral("address")), QStringLiteral("https://%1:8180/api").arg(m_node.hostname()));
        QCOMPARE(message.value(QStringLiteral("func")), QStringLiteral("httpCv()"));
        QVERIFY(!console.anyContains(QStringLiteral("common.httpApi error: timeout")));
    }

    void httpCvPing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");
        QTest::newRow("200") << "200" << true;
        QTest::newRow("200 with a body that is not JSON") << "200-text" << true;
        QTest::newRow("503") << "503" << false;
        QTest::newRow("dropped connection") << "drop" << false;
        QTest::newRow("node down") << "down" << false;
        QTest::newRow("untrusted certificate") << "untrusted" << false;
        QTest::newRow("no answer within 10 s") << "timeout" << false;
    }

    void httpCvPing()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        doubles::NodeDouble other;
        QString host = m_node.hostname();
        if (kind == QLatin1String("200-text"))
            m_node.on(QStringLiteral("PING"), Reply::raw("pong", 200));
        else if (kind == QLatin1String("503"))
            m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 200}}, 503));
        else if (kind == QLatin1String("drop"))
            m_node.on(QStringLiteral("PING"), Reply::dropConnection());
        else if (kind == QLatin1String("timeout"))
            m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 200}}).after(11s));
        else if (kind == QLatin1String("untrusted")) {
            QVERIFY(other.start(true));
            host = other.hostname();
        } else if (kind == QLatin1String("down")) {
            QVERIFY(other.start());
            host = other.hostname();
            other.stop();
        }
        // The join starts with the opposite of the answer, so a missing update shows.
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED"));
        join->pingOK = !expected;
        Globals::sip_joins.insert(host, join);
        BusRecorder home(*Globals::app().homeStreamController);

        const auto result = testenv::await(::httpCvPing(host), kLongWait);
        QVERIFY(result);
        QCOMPARE(*result, expected);
        QCOMPARE(join->pingOK, expected);
        if (kind == QLatin1String("200")) {
            const doubles::Request r = m_node.received(QStringLiteral("PING")).first();
            QCOMPARE(r.path, QStringLiteral("/api"));
            QCOMPARE(r.body, QByteArray(R"({"type":"PING"})"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
        }
        // A ping that runs out of time is no "http_timeout" for the user.
        testenv::nothingMoreWithin(50);
        QVERIFY(home.withAction(QStringLiteral("http_timeout")).isEmpty());
    }

    void httpCvPingSendsNothingOfflineOrWithoutHost_data()
    {
        QTest::addColumn<bool>("offline");
        QTest::newRow("offline") << true;
        QTest::newRow("empty host name") << false;
    }

    void httpCvPingSendsNothingOfflineOrWithoutHost()
    {
        QFETCH(bool, offline);
        const QString host = offline ? m_node.hostname() : QString();
        if (offline)
            Globals::connectivityState = platform::ConnectivityKind::None;
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED"));
        join->pingOK = true;
        Globals::sip_joins.insert(host, join);
        const auto result = testenv::await(::httpCvPing(host));
        QVERIFY(result);
        QCOMPARE(*result, false);
        QCOMPARE(join->pingOK, true);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(), 0);
    }

    // A ping for a host that no join holds answers all the same and adds no join.
    void httpCvPingWithoutJoin()
    {
        const auto result = testenv::await(::httpCvPing(m_node.hostname()));
        QVERIFY(result);
        QCOMPARE(*result, true);
        QVERIFY(Globals::sip_joins.isEmpty());
    }

    void requestsRunSideBySide()
    {
        // The slow request does not hold back the quick one.
        m_central.on(QStringLiteral("SLOW"), Reply::json({{"n", 1}}).after(1500ms));
        m_central.on(QStringLiteral("QUICK"), Reply::json({{"n", 2}}));
        std::optional<Json> slow, quick;
        auto a = storeResult(httpApi(QStringLiteral("myphone"), Json{{"action", "SLOW"}}), &slow);
        auto b = storeResult(httpApi(QStringLiteral("myphone"), Json{{"action", "QUICK"}}), &quick);
        QTRY_VERIFY(quick.has_value());
        QVERIFY(!slow.has_value());
        QTRY_VERIFY_WITH_TIMEOUT(slow.has_value(), 10000);
        QCOMPARE(slow->at("data").at("n").get<int>(), 1);
        QCOMPARE(quick->at("data").at("n").get<int>(), 2);
    }
};

QTEST_GUILESS_MAIN(TestHttpClients)
#include "tst_http_clients.moc"
