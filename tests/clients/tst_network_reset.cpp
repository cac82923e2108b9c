// The network manager of kept-alive connections (the read-only requests ride on it) when the TLS trust is
// re-read while requests are still running: those requests get their answers, later ones never ride on a
// connection opened with the old trust, and the manager they ran on goes once they are done.
#include "central_double.h"
#include "client_test_util.h"
#include "support/testenv.h"

#include "globals/common.h"
#include "core/net.h"

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;

namespace {

struct Outcome {
    std::optional<http::RawReply> reply;
    QString error;
    bool done() const { return reply || !error.isEmpty(); }
};

QCoro::Task<void> postInto(QUrl url, QByteArray body, std::chrono::milliseconds timeout, std::shared_ptr<Outcome> out)
{
    try {
        out->reply = co_await http::post(url, body, timeout, {}, net::Resend::Allowed);
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
}

} // namespace

class TestNetworkReset : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;

    QUrl apiUrl() const { return net::join(m_central.url(), QStringLiteral("api/myphone")); }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init()
    {
        m_central.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
    }

    void requestInFlightOutlivesTheReset_data()
    {
        QTest::addColumn<int>("timeoutMs"); // the request's own limit; -1: the network layer's default
        QTest::newRow("with the 10 s limit") << int(http::kTimeout.count());
        QTest::newRow("the default limit") << -1;
    }

    void requestInFlightOutlivesTheReset()
    {
        QFETCH(int, timeoutMs);
        m_central.on(QStringLiteral("WARM"), Reply::json({{"n", 0}}));
        m_central.on(QStringLiteral("SLOW"), Reply::json({{"n", 1}}).after(1500ms));
        m_central.on(QStringLiteral("AFTER"), Reply::json({{"n", 2}}));

        // A kept-alive connection from before the reset.
        const auto warm = testenv::await(http::post(apiUrl(), R"({"action":"WARM"})", http::kTimeout, {}, net::Resend::Allowed));
        QVERIFY(warm);
        QCOMPARE(warm->status, 200);

        const QPointer<QNetworkAccessManager> before = net::manager();
        auto slow = std::make_shared<Outcome>();
        auto running = postInto(apiUrl(), R"({"action":"SLOW"})", std::chrono::milliseconds(timeoutMs), slow);
        QVERIFY(m_central.waitForRequests(QStringLiteral("SLOW")));
        const int connectionsBefore = m_central.connectionsAccepted();
        doubles::CentralDouble::pointAppAt(m_central.url());

        // New requests start on connections of their own.
        const auto after = testenv::await(http::post(apiUrl(), R"({"action":"AFTER"})", http::kTimeout, {}, net::Resend::Allowed));
        QVERIFY(after);
        QCOMPARE(after->status, 200);
        QVERIFY(m_central.received(QStringLiteral("AFTER")).first().connection > connectionsBefore);

        // Well before any limit: the running request was not cut off from its answer.
        QTRY_VERIFY_WITH_TIMEOUT(slow->done(), 6000);
        QCOMPARE(slow->error, QString());
        QVERIFY(!slow->reply->timedOut);
        QCOMPARE(slow->reply->status, 200);
        QCOMPARE(slow->reply->body, QByteArray(R"({"n":1})"));
        // The manager it ran on is not kept once its replies are gone.
        QTRY_VERIFY(before.isNull());
        QVERIFY(net::manager());
    }

    void resetWithNothingInFlight()
    {
        m_central.on(QStringLiteral("QUICK"), Reply::json({{"n", 3}}));
        const auto first = testenv::await(http::post(apiUrl(), R"({"action":"QUICK"})", http::kTimeout, {}, net::Resend::Allowed));
        QVERIFY(first);
        QNetworkAccessManager *manager = net::manager();
        const int connectionsBefore = m_central.connectionsAccepted();
        doubles::CentralDouble::pointAppAt(m_central.url());
        // The same manager, without the connections of the old trust.
        QCOMPARE(net::manager(), manager);
        const auto second = testenv::await(http::post(apiUrl(), R"({"action":"QUICK"})", http::kTimeout, {}, net::Resend::Allowed));
        QVERIFY(second);
        QCOMPARE(second->status, 200);
        QVERIFY(m_central.received(QStringLiteral("QUICK")).last().connection > connectionsBefore);
    }
};

QTEST_GUILESS_MAIN(TestNetworkReset)
#include "tst_network_reset.moc"
