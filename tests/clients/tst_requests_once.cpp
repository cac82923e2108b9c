// A request that changes something is sent once: when the connection drops after the body went and before
// the answer, the caller hears that the request could not be confirmed, and the server saw it once (Qt on its
// own sends such a POST again on a new connection). Read-only requests keep Qt's re-send. Every request ends
// within its time limit.
#include "central_double.h"
#include "client_test_util.h"
#include "node_double.h"
#include "support/app_teardown.h"
#include "support/testenv.h"

#include "models/user/central_requests.h"
#include "globals/common.h"
#include "globals/globals.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_model.h"

#include <QElapsedTimer>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;

class TestRequestsOnce : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;

    // Sends one request of this kind the way the program does: central actions through httpApi, node types
    // through the node client. Gives the error it failed with (empty when it was answered).
    QString send(const QString &peer, const QString &kind)
    {
        Json body = Json::object();
        QString error;
        try {
            if (peer == QLatin1String("central")) {
                body["action"] = kind.toStdString();
                testenv::await(httpApi(QStringLiteral("myphone"), body));
            } else {
                body["type"] = kind.toStdString();
                testenv::await(httpCv(m_node.hostname(), body));
            }
        } catch (const HttpError &e) {
            error = QString::fromUtf8(e.what());
        }
        return error;
    }

    doubles::HttpsDouble &peer(const QString &name)
    {
        return name == QLatin1String("central") ? static_cast<doubles::HttpsDouble &>(m_central) : m_node;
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
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        testenv::closeAccounts();
        doubles::CentralDouble::pointAppAt(m_central.url());
    }

    void droppedConnection_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("changes");
        const struct {
            const char *peer;
            const char *kind;
            bool changes;
        } rows[] = {
            {"central", "REQUEST_TO_JOIN", true},
            {"central", "UPDATE_SIP_JOINS", true},
            {"central", "ADD_BOOKING", true},
            {"central", "CHECKIN", true},
            {"central", "CHECKOUT", true},
            {"central", "POST_UPDATE_MYACCOUNT", true},
            {"central", "IMMEDIATE_ACCOUNT_REMOVAL", true},
            {"central", "UPSERT_CONTACTPHONE", true},
            {"central", "CALLKEEP_ACKED_REJECT", true},
            {"central", "LOGOUT", true},
            {"central", "SIGNUP", true},
            {"central", "PWDRESET_NEW_PASSWORD", true},
            {"central", "an action nobody listed", true},
            {"central", "GET_MYSIP_JOINS", false},
            {"central", "GET_CVSERVER_KEYS", false},
            {"central", "GET_MYBOOKINGS", false},
            {"node", "NEW_MESSAGE", true},
            {"node", "admin_add_user", true},
            {"node", "admin_edit_user", true},
            {"node", "ADMIN_DELETE_USER", true},
            {"node", "BLOCK_USER", true},
            {"node", "ADMIN_EDIT_EXTENSION", true},
            {"node", "ADMIN_DELETE_EXTENSION", true},
            {"node", "DELETE_USER_EXTENSION", true},
            {"node", "CDR_MORE", false},
            {"node", "INBOX_MORE", false},
            {"node", "TYPEAHEAD_EXTENSIONS", false},
        };
        for (const auto &row : rows)
            QTest::addRow("%s %s", row.peer, row.kind) << QString::fromLatin1(row.peer) << QString::fromLatin1(row.kind)
                                                       << row.changes;
    }

    // The double reads the whole request, then closes the connection without a word.
    void droppedConnection()
    {
        QFETCH(QString, peer);
        QFETCH(QString, kind);
        QFETCH(bool, changes);
        this->peer(peer).on(kind, Reply::dropConnection());

        const QString error = send(peer, kind);

        QVERIFY2(!error.isEmpty(), "a dropped connection must be an error, not an answer");
        // Let a re-send, if one were made, arrive.
        testenv::nothingMoreWithin(300);
        if (changes) {
            QCOMPARE(this->peer(peer).count(kind), 1);
            QCOMPARE(error, QString::fromLatin1(http::kNotConfirmed));
        } else {
            QVERIFY(this->peer(peer).count(kind) >= 1);
        }
    }

    // A request sent once never travels on a kept-alive connection that the server may have dropped just
    // then: each goes on a connection of its own, and the next one after it is answered as usual.
    void changingRequestsTakeAConnectionEach()
    {
        m_central.on(QStringLiteral("UPSERT_CONTACTPHONE"), Reply::json({{"ok", true}}));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json::array()));
        QCOMPARE(send(QStringLiteral("central"), QStringLiteral("GET_MYSIP_JOINS")), QString());
        QCOMPARE(send(QStringLiteral("central"), QStringLiteral("UPSERT_CONTACTPHONE")), QString());
        QCOMPARE(send(QStringLiteral("central"), QStringLiteral("UPSERT_CONTACTPHONE")), QString());
        const QList<doubles::Request> got = m_central.received();
        QCOMPARE(got.size(), 3);
        QVERIFY(got[1].connection != got[0].connection);
        QVERIFY(got[2].connection != got[1].connection);
        QCOMPARE(got[1].header("Connection").toLower(), QByteArray("close"));
        QCOMPARE(got[1].body, QByteArray(R"({"action":"UPSERT_CONTACTPHONE"})"));
    }

    void everyRequestEndsWithinItsLimit_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<QString>("kind");
        QTest::newRow("central, changing") << "central" << "POST_UPDATE_MYACCOUNT";
        QTest::newRow("central, read-only") << "central" << "GET_MYSIP_JOINS";
        QTest::newRow("node, changing") << "node" << "NEW_MESSAGE";
        QTest::newRow("node, read-only") << "node" << "CDR_MORE";
    }

    // A server that never answers: the request is given up at its limit and its connection closed.
    void everyRequestEndsWithinItsLimit()
    {
        QFETCH(QString, peer);
        QFETCH(QString, kind);
        this->peer(peer).on(kind, Reply::never());
        const QUrl url = peer == QLatin1String("central") ? net::join(m_central.url(), QStringLiteral("api/myphone"))
                                                          : http::nodeUrl(m_node.hostname(), QStringLiteral("api"));
        Json body = Json::object();
        body[peer == QLatin1String("central") ? "action" : "type"] = kind.toStdString();
        QElapsedTimer clock;
        clock.start();
        const auto reply = testenv::await(http::post(url, json::dump(body), 500ms, {}, http::resendFor(body)), 10000);
        QVERIFY(reply);
        QVERIFY(reply->timedOut);
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QTRY_COMPARE_WITH_TIMEOUT(this->peer(peer).openConnections(), 0, 5000);
    }

    // The read-only list is the one place that allows a re-send; what it does not name is sent once.
    void resendIsAllowedOnlyForReadOnlyRequests_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("central read") << R"({"action":"GET_MYSIP_JOINS"})" << true;
        QTest::newRow("node read") << R"({"type":"MORE_USERS","q":""})" << true;
        QTest::newRow("node ping") << R"({"type":"PING"})" << true;
        QTest::newRow("central change") << R"({"action":"ADD_BOOKING"})" << false;
        QTest::newRow("node change") << R"({"type":"NEW_MESSAGE"})" << false;
        QTest::newRow("unknown") << R"({"action":"SOMETHING_NEW"})" << false;
        QTest::newRow("no name") << R"({"data":{}})" << false;
        QTest::newRow("name not text") << R"({"action":1})" << false;
        QTest::newRow("not an object") << R"([1,2])" << false;
        QTest::newRow("case matters") << R"({"action":"get_mysip_joins"})" << false;
    }

    void resendIsAllowedOnlyForReadOnlyRequests()
    {
        QFETCH(QString, request);
        QFETCH(bool, allowed);
        QCOMPARE(http::resendFor(Json::parse(request.toStdString())) == net::Resend::Allowed, allowed);
    }
};

QTEST_GUILESS_MAIN(TestRequestsOnce)
#include "tst_requests_once.moc"
