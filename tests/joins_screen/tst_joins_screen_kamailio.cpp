// Leaving a node from the joins page with the real SIP server (Kamailio over WSS on loopback, the "kamailio"
// fixture): a row tap joins the node (its API is the node double on 127.0.0.1:8180, the SIP server's host,
// named "localhost" as its accounts name it), which hands out users 1003 and 1004; both register for real.
// Disconnect from the row menu then unregisters them: afterwards the server holds no binding of either.
#include "joins_screen_util.h"

#include "fake_media.h"
#include "kamailio_records.h"
#include "test_pki.h"

#include "core/net.h"

#include <platform/media.h>

#include <QFile>
#include <QTest>

using doubles::Reply;

class TestJoinsScreenKamailio : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    sipdouble::FakeMediaEngine m_media;

private Q_SLOTS:
    void initTestCase()
    {
        const QString sipCa = testenv::kamailioRunDir() + QStringLiteral("/tls/ca.pem");
        QVERIFY2(QFile::exists(sipCa), "the kamailio fixture is not running");
        QVERIFY(m_central.start());
        QVERIFY(doubles::TestPki::instance().trustAlso(sipCa));
        const testenv::TestCa::Leaf leaf =
            doubles::TestPki::instance().issue(QStringLiteral("localhost"), {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
        QVERIFY2(m_node.listen(QHostAddress(QStringLiteral("127.0.0.1")), doubles::NodeDouble::kPort, leaf.certificate, leaf.key),
                 "127.0.0.1:8180 is taken");
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"ok", true}}));
        m_node.setFallback(Reply::json({{"statusCode", 200}}));
        m_app.reset();
        m_app.platform->registry.add(static_cast<platform::MediaEngine *>(&m_media));
    }

    void cleanupTestCase()
    {
        m_app.close();
        net::resetSslConfiguration();
    }

    void disconnectLeavesNoBinding()
    {
        auto record = std::make_shared<SipJoinModel>(QStringLiteral("localhost"), QStringLiteral("APPROVED"));
        record->kiv_key = m_node.kivKey();
        record->kiv_iv = m_node.kivIv();
        Globals::sip_joins.insert(record->hostname, record);
        m_node.on(QStringLiteral("join"),
                  Reply::json(Json{{"statusCode", 200}, {"roleid", "default"},
                                   {"data", Json::array({testenv::kamailioRecord(1003), testenv::kamailioRecord(1004)})}}));
        MySIPJoinsPageState state(hometest::hubContext());

        QVERIFY(testenv::await(state._onTapShowExtensions(record), 30000));
        QCOMPARE(Globals::sipjoinSelected, record);
        QCOMPARE(Globals::sips.size(), 2);
        QMap<int, QString> contacts;
        for (const std::shared_ptr<SipModel> &account : Globals::sips) {
            QTRY_COMPARE_WITH_TIMEOUT(account->registrationState, sip::RegistrationStateKind::REGISTERED, 20000);
            contacts.insert(account->auth_user.toInt(), account->agent()->contact());
        }
        // Other runs may have left bindings of these users: the page's own contacts are the ones to follow.
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it)
            QTRY_VERIFY_WITH_TIMEOUT(testenv::kamailioBindings(it.key()).value_or(QStringList()).contains(it.value()), 10000);

        QVERIFY(testenv::await(state.disconnectNode(record), 30000));
        QCOMPARE(record->status, QStringLiteral("DISCONNECTED"));
        QVERIFY(Globals::sips.isEmpty());
        for (auto it = contacts.cbegin(); it != contacts.cend(); ++it) {
            QTRY_VERIFY_WITH_TIMEOUT(!testenv::kamailioBindings(it.key()).value_or(QStringList{it.value()}).contains(it.value()), 10000);
        }
    }
};

QTEST_MAIN(TestJoinsScreenKamailio)
#include "tst_joins_screen_kamailio.moc"
