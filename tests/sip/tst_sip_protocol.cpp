// The user agent against a scripted server in the test process: registration corner cases the real server
// does not produce (423, a shorter lifetime, a slow registrar), the request dispatcher, and bad input.

#include "raw_peer.h"
#include "sip_test_util.h"

#include "testenv.h"

#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocketServer>

using namespace siptest;
using sip::CallStateKind;

namespace {

class DirectServer : public QObject {
public:
    DirectServer(const testenv::TestCa::Leaf &leaf, bool offerSip)
        : server(QStringLiteral("direct"), QWebSocketServer::SecureMode)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(leaf.certificate);
        tls.setPrivateKey(leaf.key);
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        if (offerSip)
            server.setSupportedSubprotocols({QStringLiteral("sip")});
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket *ws = server.nextPendingConnection()) {
                ++connections;
                peer = std::make_unique<RawPeer>(ws);
            }
        });
    }
    QWebSocketServer server;
    std::unique_ptr<RawPeer> peer;
    int connections = 0;
};

QByteArray okFor(const osip_message_t *req, const QByteArray &contactParams)
{
    sip::Message r = sip::makeResponse(req, 200, "reg" + sip::randomToken(2));
    const QByteArray c = sip::contactUri(req);
    osip_message_set_contact(r.get(), ('<' + c + '>' + contactParams).constData());
    return sip::serialize(r.get());
}

int expiresOf(const osip_message_t *m)
{
    osip_header_t *e = nullptr;
    return osip_message_get_expires(m, 0, &e) >= 0 && e ? QByteArray(e->hvalue).toInt() : -1;
}

// An out-of-dialog request as a proxy would relay it to the agent.
QByteArray request(const QByteArray &method, const QList<QByteArray> &extra = {}, const QByteArray &body = {},
                   const QByteArray &ctype = "application/sdp", const QByteArray &cseqMethod = {})
{
    QList<QByteArray> h{"Via: SIP/2.0/WSS proxy.invalid;branch=z9hG4bK" + sip::randomToken(6), "Max-Forwards: 69",
                        "From: \"Bob\" <sip:3001@direct.test>;tag=" + sip::randomToken(3), "To: <sip:2001@direct.test>",
                        "Call-ID: " + sip::randomToken(8), "CSeq: 7 " + (cseqMethod.isEmpty() ? method : cseqMethod),
                        "Contact: <sip:3001@proxy.invalid;transport=ws>"};
    h << extra;
    return buildRequest(method, "sip:2001@agent.invalid;transport=ws", h, body, ctype);
}

} // namespace

class TestSipProtocol : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void registrationHonoursMinExpiresAndGrantedLifetime();
    void onlyOneRegisterInFlight();
    void dispatcherAnswers_data();
    void dispatcherAnswers();
    void messageReachesListeners();
    void brokenInputIsDroppedOrRefused();
    void inviteWhileNotRegisteredIsRefused();
    void secondStartKeepsTheCall();
    void shutdownWaitsForTheDeRegister_data();
    void shutdownWaitsForTheDeRegister();
    void serverWithoutSipSubprotocolIsRefused();
    void selfSignedServerIsRefused();
    void refusedConnectionNamesTheAddress();

private:
    sip::UserAgentSettings settingsFor(const DirectServer &s) const;
    bool connectAndRegister(Agent &a, DirectServer &s);

    QTemporaryDir m_dir;
    std::unique_ptr<testenv::TestCa> m_ca;
    testenv::TestCa::Leaf m_leaf;
    std::unique_ptr<DirectServer> m_server;
};

void TestSipProtocol::initTestCase()
{
    m_ca = std::make_unique<testenv::TestCa>(m_dir.path() + QStringLiteral("/ca"));
    QVERIFY(m_ca->isValid());
    m_leaf = m_ca->issue(QStringLiteral("127.0.0.1"));
    QVERIFY(!m_leaf.certificate.isNull());
}

void TestSipProtocol::init() { m_server = std::make_unique<DirectServer>(m_leaf, true); }
void TestSipProtocol::cleanup() { m_server.reset(); }

sip::UserAgentSettings TestSipProtocol::settingsFor(const DirectServer &s) const
{
    sip::UserAgentSettings st;
    st.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(s.server.serverPort()));
    st.caCertificates = {m_ca->caCertificate()};
    st.uri = QStringLiteral("2001@direct.test");
    st.authorizationUser = QStringLiteral("2001");
    st.password = QStringLiteral("pw2001");
    st.reconnectBaseMs = 100;
    st.reconnectMaxMs = 500;
    return st;
}

bool TestSipProtocol::connectAndRegister(Agent &a, DirectServer &s)
{
    testenv::await(a.ua->start(settingsFor(s)));
    if (!QTest::qWaitFor([&] { return s.peer != nullptr; }, 10000))
        return false;
    const osip_message_t *reg = s.peer->waitRequest("REGISTER");
    if (!reg)
        return false;
    s.peer->send(okFor(reg, ";expires=3600"));
    return QTest::qWaitFor([&] { return a.rec.registered(); }, 10000);
}

void TestSipProtocol::shutdownWaitsForTheDeRegister_data()
{
    QTest::addColumn<bool>("answers"); // the registrar answers the de-REGISTER (after a digest challenge)
    QTest::newRow("challenged, then answered") << true;
    QTest::newRow("never answered: closed at the bound") << false;
}

void TestSipProtocol::shutdownWaitsForTheDeRegister()
{
    QFETCH(bool, answers);
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    const int registrations = a.rec.registrations.size();
    constexpr std::chrono::milliseconds bound{1500};

    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    auto leaving = [](sip::UserAgent *ua, std::chrono::milliseconds b, bool *done) -> QCoro::Task<void> {
        co_await ua->shutdown(b);
        *done = true;
    }(a.ua.get(), bound, &finished);
    QVERIFY(!a.ua->isStarted());
    a.ua->register_(); // ignored while leaving

    const osip_message_t *dereg = m_server->peer->waitRequest("REGISTER");
    QVERIFY(dereg);
    QCOMPARE(expiresOf(dereg), 0);
    QVERIFY(!finished);
    if (answers) {
        m_server->peer->reply(dereg, 401, "reg1",
                              {"WWW-Authenticate: Digest realm=\"direct.test\", nonce=\"n0nce\", algorithm=MD5, qop=\"auth\""});
        const osip_message_t *authed = m_server->peer->waitRequest("REGISTER");
        QVERIFY(authed);
        QCOMPARE(expiresOf(authed), 0);
        osip_authorization_t *authorization = nullptr;
        QVERIFY(osip_message_get_authorization(authed, 0, &authorization) >= 0 && authorization);
        QVERIFY2(!finished && m_server->peer->isConnected(), "the connection closed before the registrar answered");
        QVERIFY(a.rec.registrations.size() == registrations); // not reported before the registrar answers
        m_server->peer->send(okFor(authed, ";expires=0"));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QVERIFY2(clock.elapsed() < bound.count(), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(a.rec.registrations.size(), registrations + 1);
        QCOMPARE(a.rec.registrations.last().statusCode, 200);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        QVERIFY2(clock.elapsed() >= bound.count() - 50, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(a.rec.registrations.size(), registrations + 1);
        QCOMPARE(a.rec.registrations.last().reason, QStringLiteral("stopped"));
    }
    QCOMPARE(a.rec.registrations.last().kind, sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(a.ua->transportState(), sip::TransportState::DISCONNECTED);
    QVERIFY(!a.ua->isRegistered());
    // Nothing registers again afterwards.
    const int sent = m_server->peer->countRequests("REGISTER");
    QTest::qWait(300);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), sent);
}

void TestSipProtocol::registrationHonoursMinExpiresAndGrantedLifetime()
{
    Agent a;
    testenv::await(a.ua->start(settingsFor(*m_server)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    const osip_message_t *first = m_server->peer->waitRequest("REGISTER");
    QVERIFY(first);
    QCOMPARE(expiresOf(first), 3600);
    m_server->peer->reply(first, 423, "r1", {"Min-Expires: 4000"});
    const osip_message_t *second = m_server->peer->waitRequest("REGISTER");
    QVERIFY(second);
    QCOMPARE(expiresOf(second), 4000);
    QVERIFY(a.rec.registrations.isEmpty()); // the 423 is handled, not reported
    // The registrar grants far less than asked: the agent refreshes before that runs out.
    m_server->peer->send(okFor(second, ";expires=2"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 5000);
    QCOMPARE(a.rec.registrations.last().expires, 2);
    QElapsedTimer t;
    t.start();
    const osip_message_t *refresh = m_server->peer->waitRequest("REGISTER", 5000);
    QVERIFY(refresh);
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(expiresOf(refresh), 4000);
    QCOMPARE(sip::callId(refresh), sip::callId(first)); // one binding, one Call-ID, rising CSeq
    QVERIFY(sip::cseqNumber(refresh) > sip::cseqNumber(second));
    a.ua->stop();
}

void TestSipProtocol::onlyOneRegisterInFlight()
{
    Agent a;
    testenv::await(a.ua->start(settingsFor(*m_server)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    const osip_message_t *reg = m_server->peer->waitRequest("REGISTER");
    QVERIFY(reg);
    sip::Message pending = sip::cloneMessage(reg);
    // A slow registrar; the account layer asks again and again meanwhile.
    for (int i = 0; i < 3; ++i)
        a.ua->register_();
    QTest::qWait(300);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 1);
    m_server->peer->send(okFor(pending.get(), ";expires=3600"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 5000);
    QTest::qWait(200);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 1); // registered: nothing left to send
    // Unregistering while a REGISTER is out waits for it, then sends Expires 0.
    a.ua->register_();
    const osip_message_t *refresh = m_server->peer->waitRequest("REGISTER");
    QVERIFY(refresh);
    sip::Message held = sip::cloneMessage(refresh);
    a.ua->unregister();
    QTest::qWait(200);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 2);
    m_server->peer->send(okFor(held.get(), ";expires=3600"));
    const osip_message_t *bye = m_server->peer->waitRequest("REGISTER");
    QVERIFY(bye);
    QCOMPARE(expiresOf(bye), 0);
    m_server->peer->send(okFor(bye, ""));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registrations.last().kind == sip::RegistrationStateKind::UNREGISTERED, 5000);
    a.ua->stop();
}

void TestSipProtocol::dispatcherAnswers_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("code");
    QTest::newRow("OPTIONS") << request("OPTIONS") << 200;
    QTest::newRow("MESSAGE") << request("MESSAGE", {}, "hi", "text/plain") << 200;
    QTest::newRow("REFER out of dialog") << request("REFER", {"Refer-To: <sip:9999@direct.test>"}) << 403;
    QTest::newRow("REFER in an unknown dialog") << request("REFER", {"Refer-To: <sip:9999@direct.test>"}).replace(
        "To: <sip:2001@direct.test>", "To: <sip:2001@direct.test>;tag=nope") << 403;
    QTest::newRow("BYE of no dialog") << request("BYE").replace("To: <sip:2001@direct.test>", "To: <sip:2001@direct.test>;tag=x") << 481;
    QTest::newRow("SUBSCRIBE") << request("SUBSCRIBE", {"Event: presence"}) << 489;
    QTest::newRow("unknown method") << request("FROBNICATE") << 501;
    QTest::newRow("CSeq method differs") << request("OPTIONS", {}, {}, {}, "INVITE") << 400;
    QTest::newRow("INVITE without an offer") << request("INVITE") << 488;
    QTest::newRow("CANCEL of nothing") << request("CANCEL") << 481;
}

void TestSipProtocol::dispatcherAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    m_server->peer->send(text);
    const osip_message_t *resp = m_server->peer->waitFor([](const osip_message_t *m) { return MSG_IS_RESPONSE(m); });
    QVERIFY(resp);
    QCOMPARE(resp->status_code, code);
    QCOMPARE(sip::callId(resp), sip::callId(sip::parseMessage(text).get()));
    QVERIFY(!sip::toTag(resp).isEmpty());
    QVERIFY(a.rec.events.isEmpty()); // none of these makes a call
    a.ua->stop();
}

void TestSipProtocol::messageReachesListeners()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    m_server->peer->send(request("MESSAGE", {}, "hello there", "text/plain"));
    QVERIFY(m_server->peer->waitResponse("MESSAGE", 200));
    QCOMPARE(a.rec.messages.size(), 1);
    QCOMPARE(a.rec.messages[0].body, QByteArray("hello there"));
    QCOMPARE(a.rec.messages[0].fromUser, QStringLiteral("3001"));
    QCOMPARE(a.rec.messages[0].fromDisplayName, QStringLiteral("Bob"));
    QCOMPARE(a.rec.messages[0].contentType, QStringLiteral("text/plain"));
    a.ua->stop();
}

void TestSipProtocol::brokenInputIsDroppedOrRefused()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    const QList<QByteArray> garbage{
        "complete garbage", QByteArray(300, '\xff'), "\r\n\r\n", "SIP/2.0 200 OK\r\n\r\n",
        "INVITE sip:x SIP/2.0\r\nContent-Length: 5\r\n\r\n",                       // no Via, nothing to answer to
        request("OPTIONS").replace("Call-ID:", "X-Call-ID:"),                        // no Call-ID
        request("MESSAGE", {}, "abc", "text/plain").replace("Content-Length: 3", "Content-Length: 300"),
        request("INVITE", {}, "v=0\r\nthis is not sdp\r\n").replace("CSeq: 7 INVITE", "CSeq: 99999999999 INVITE"),
        request("OPTIONS").replace("SIP/2.0\r\n", "SIP/7.0\r\n"),
        QByteArray("SIP/2.0 180 Ringing\r\nVia: SIP/2.0/WSS nowhere.invalid;branch=z9hG4bKnothing\r\nFrom: <sip:a@b>;tag=1\r\n"
                   "To: <sip:c@d>;tag=2\r\nCall-ID: stray\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n"),
    };
    for (const QByteArray &g : garbage)
        m_server->peer->send(g);
    // Whatever was answered was refused; the agent is still there and still answers.
    m_server->peer->send(request("OPTIONS"));
    const osip_message_t *ok = m_server->peer->waitFor([](const osip_message_t *m) {
        return MSG_IS_RESPONSE(m) && sip::method(m) == "OPTIONS" && m->status_code == 200;
    });
    QVERIFY(ok);
    for (const QByteArray &raw : m_server->peer->rawLog())
        if (raw.startsWith("SIP/2.0 ") && !raw.contains("OPTIONS") && !raw.contains("REGISTER"))
            QVERIFY2(raw.startsWith("SIP/2.0 400") || raw.startsWith("SIP/2.0 488"), raw.left(40).constData());
    QVERIFY(a.rec.events.isEmpty());
    QVERIFY(a.ua->isRegistered());
    a.ua->stop();
}

void TestSipProtocol::inviteWhileNotRegisteredIsRefused()
{
    Agent a;
    auto s = settingsFor(*m_server);
    s.registerOnStart = false;
    testenv::await(a.ua->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    m_server->peer->send(request("INVITE", {}, sipdouble::fakeSdp(true).toUtf8()));
    const osip_message_t *resp = m_server->peer->waitResponse("INVITE", 200);
    QVERIFY(resp);
    QCOMPARE(resp->status_code, 480);
    QVERIFY(a.rec.lastCall);
    const QString id = a.rec.lastCall->id();
    QCOMPARE(a.rec.names(id), (QStringList{QStringLiteral("CALL_INITIATION"), QStringLiteral("FAILED")}));
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->statusCode, 480);
    QCOMPARE(a.rec.lastCall->remoteIdentity(), QStringLiteral("3001"));
    QVERIFY(a.rec.lastCall->remoteHasVideo());
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 0);
    a.ua->stop();
}

void TestSipProtocol::secondStartKeepsTheCall()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    const QByteArray invite = request("INVITE", {}, sipdouble::fakeSdp(false).toUtf8());
    m_server->peer->send(invite);
    QVERIFY(m_server->peer->waitResponse("INVITE", 180));
    QCOMPARE(a.ua->calls().size(), 1);
    sip::Call *ringing = a.ua->calls().first();
    auto again = settingsFor(*m_server);
    again.password = QStringLiteral("changed");
    testenv::await(a.ua->start(again));
    QCOMPARE(m_server->connections, 1);
    QCOMPARE(a.ua->calls().size(), 1);
    QCOMPARE(a.ua->calls().first(), ringing);
    QCOMPARE(ringing->state(), CallStateKind::PROGRESS);
    QCOMPARE(a.ua->settings().password, QStringLiteral("changed"));
    // Answering still works on the same connection.
    testenv::await(ringing->answer(true, nullptr));
    const osip_message_t *ok = m_server->peer->waitResponse("INVITE", 200);
    QVERIFY(ok && ok->status_code == 200);
    QCOMPARE(sip::contentType(ok), QByteArray("application/sdp"));
    a.ua->stop();
}

void TestSipProtocol::serverWithoutSipSubprotocolIsRefused()
{
    DirectServer plain(m_leaf, false);
    Agent a;
    testenv::await(a.ua->start(settingsFor(plain)));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    QCOMPARE(a.rec.registrations.first().kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    QCOMPARE(a.rec.registrations.first().failure, sip::RegistrationFailure::Protocol);
    QVERIFY(a.ua->transportState() != sip::TransportState::CONNECTED);
    a.ua->stop();
}

void TestSipProtocol::selfSignedServerIsRefused()
{
    DirectServer rogue(m_ca->selfSigned(QStringLiteral("127.0.0.1")), true);
    Agent a;
    testenv::await(a.ua->start(settingsFor(rogue)));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    QCOMPARE(a.rec.registrations.first().failure, sip::RegistrationFailure::Certificate);
    QVERIFY(!rogue.peer || rogue.peer->rawLog().isEmpty());
    a.ua->stop();
}

void TestSipProtocol::refusedConnectionNamesTheAddress()
{
    // A port where nothing listens: the cause the agent reports must say so and where, not "Unknown error".
    quint16 port = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Agent a;
    sip::UserAgentSettings st = settingsFor(*m_server);
    st.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port));
    testenv::await(a.ua->start(st));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    const sip::RegistrationState failed = a.rec.registrations.first();
    QCOMPARE(failed.kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    QCOMPARE(failed.failure, sip::RegistrationFailure::Transport);
    QCOMPARE(failed.reason, QStringLiteral("connection refused (127.0.0.1:%1)").arg(port));
    a.ua->stop();
}

QTEST_GUILESS_MAIN(TestSipProtocol)
#include "tst_sip_protocol.moc"
