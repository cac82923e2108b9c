// The user agent against a scripted server in the test process: registration corner cases the real server
// does not produce (423, a shorter lifetime, a slow registrar), the request dispatcher, bad input, and
// session timers with UPDATE on short intervals (the real server passes them through untouched).

#include "raw_peer.h"
#include "sip_test_util.h"

#include "sip/digest.h"

#include "capture.h"
#include "testenv.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QWebSocketServer>

using namespace siptest;
using sip::CallStateKind;

namespace {

// Plays the registrar and the remote party over a TLS WebSocket on the loopback address, so the
// agent under test uses its real network path. The tests start an agent with settings that point
// here, wait for peer to appear, read what the agent sent and answer by hand with okFor(),
// request() or a PeerDialog. What the agent reports to its listeners is then compared with what
// was seen on the wire. A test has to wait for peer before using it, since it is null until the
// agent has connected.
class DirectServer : public QObject {
public:
    DirectServer(const testenv::TestCa::Leaf &leaf, bool offerSip)
        : server(QStringLiteral("direct"), QWebSocketServer::SecureMode)
    {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificate(leaf.certificate);
        tls.setPrivateKey(leaf.key);
        // Means that the server asks for no client certificate. The agent's check of the server's
        // certificate is not affected.
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        server.setSslConfiguration(tls);
        // Left out for the test in which the agent must turn down a server that does not speak
        // SIP.
        if (offerSip)
            server.setSupportedSubprotocols({QStringLiteral("sip")});
        // Port 0 lets the system choose a free port, which settingsFor() reads back for the URL.
        server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            // Drains the queue, because more than one connection may be waiting when the signal is
            // handled.
            while (QWebSocket *ws = server.nextPendingConnection()) {
                // Lets a test tell a kept connection from a new one, which peer alone would not
                // show.
                ++connections;
                // A new connection replaces the previous peer, and what that one had recorded goes
                // with it.
                peer = std::make_unique<RawPeer>(ws);
            }
        });
    }
    // Declared before peer and so destroyed after it: the sockets from nextPendingConnection() are
    // children of this server.
    QWebSocketServer server;
    std::unique_ptr<RawPeer> peer;
    int connections = 0;
};

// The registrar's 200 to a REGISTER: it repeats the Contact of the request and appends the
// lifetime granted, such as ";expires=2".
QByteArray okFor(const osip_message_t *req, const QByteArray &contactParams)
{
    sip::Message r = sip::makeResponse(req, 200, "reg" + sip::randomToken(2));
    const QByteArray c = sip::contactUri(req);
    // The parameters go behind the closing bracket, where they belong to the Contact header;
    // inside it they would be part of the URI.
    osip_message_set_contact(r.get(), ('<' + c + '>' + contactParams).constData());
    return sip::serialize(r.get());
}

// Reads the Expires header, not the Contact parameter. A request without one gives -1, which keeps
// it apart from 0, the value that removes a registration.
int expiresOf(const osip_message_t *m)
{
    osip_header_t *e = nullptr;
    return osip_message_get_expires(m, 0, &e) >= 0 && e ? QByteArray(e->hvalue).toInt() : -1;
}

// An out-of-dialog request as a proxy would relay it to the agent.
QByteArray request(const QByteArray &method, const QList<QByteArray> &extra = {}, const QByteArray &body = {},
                   const QByteArray &ctype = "application/sdp", const QByteArray &cseqMethod = {})
{
    // Branch, tag and Call-ID are random for each call, so two requests are not taken for a
    // retransmission or for the same dialog. The To carries no tag, which is what puts the request
    // outside a dialog.
    QList<QByteArray> h{"Via: SIP/2.0/WSS proxy.invalid;branch=z9hG4bK" + sip::randomToken(6), "Max-Forwards: 69",
                        "From: \"Bob\" <sip:3001@direct.test>;tag=" + sip::randomToken(3), "To: <sip:2001@direct.test>",
                        "Call-ID: " + sip::randomToken(8), "CSeq: 7 " + (cseqMethod.isEmpty() ? method : cseqMethod),
                        "Contact: <sip:3001@proxy.invalid;transport=ws>"};
    h << extra;
    return buildRequest(method, "sip:2001@agent.invalid;transport=ws", h, body, ctype);
}

// The server's side of a dialog the agent answered: builds the peer's in-dialog requests.
struct PeerDialog {
    // Fixed when the object is made, so one PeerDialog stands for one call; a second call needs a
    // second object.
    QByteArray callId = sip::randomToken(8);
    QByteArray fromTag = sip::randomToken(3);
    QByteArray toTag;          // the agent's tag, from its answer
    QByteArray agentContact;   // the agent's Contact URI
    // The number of the INVITE. next() raises it before use, so the first request after the INVITE
    // carries 8.
    int cseq = 7;
    QByteArray allow = "Allow: INVITE, ACK, CANCEL, BYE, UPDATE, OPTIONS";

    // The list order matters: the To header must stay the fourth entry, because the tag is added
    // to it by index below.
    QList<QByteArray> headers(const QByteArray &method, int number) const
    {
        QList<QByteArray> h{"Via: SIP/2.0/WSS proxy.invalid;branch=z9hG4bK" + sip::randomToken(6), "Max-Forwards: 69",
                            "From: \"Bob\" <sip:3001@direct.test>;tag=" + fromTag, "To: <sip:2001@direct.test>",
                            "Call-ID: " + callId, "CSeq: " + QByteArray::number(number) + ' ' + method,
                            "Contact: <sip:3001@proxy.invalid;transport=ws>"};
        // Empty until the agent has answered, which leaves the first INVITE without a To tag, as
        // it must be.
        if (!toTag.isEmpty())
            h[3] += ";tag=" + toTag;
        if (!allow.isEmpty())
            h << allow;
        return h;
    }
    // Goes to a fixed address, since the agent's Contact is known only from its answer, and uses
    // cseq as it stands.
    QByteArray invite(const QList<QByteArray> &extra, const QByteArray &sdp) const
    {
        return buildRequest("INVITE", "sip:2001@agent.invalid;transport=ws", headers("INVITE", cseq) + extra, sdp);
    }
    // The peer's next request inside the dialog. It needs the tag and Contact from the 2xx, and it
    // raises the CSeq, because a number that does not rise would look old to the agent.
    QByteArray next(const QByteArray &method, const QList<QByteArray> &extra = {}, const QByteArray &sdp = {})
    {
        return buildRequest(method, agentContact, headers(method, ++cseq) + extra, sdp);
    }
    // An ACK repeats the CSeq number of its INVITE, so it has to be sent before next() moves the
    // number on.
    QByteArray ack() const { return buildRequest("ACK", agentContact, headers("ACK", cseq)); }
};

// Trims the blanks around the value so that tests can compare it exactly.
QByteArray headerOf(const osip_message_t *m, const char *name) { return sip::header(m, name).trimmed(); }

} // namespace

// Issuing certificates is done once in initTestCase(), while init() and cleanup() give each test a
// server of its own, with nothing recorded from the test before. The agent is a local of the test
// and so is gone before cleanup() drops the server.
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
    void sessionTimerOfAnIncomingCall_data();
    void sessionTimerOfAnIncomingCall();
    void sessionIntervalTooSmallIsRefused();
    void updateWithAnOfferHoldsAndResumes();
    void outgoingCallAsksForATimerAndHonours422();
    void peerDtmfIsLogged();
    void shutdownWaitsForTheDeRegister_data();
    void shutdownWaitsForTheDeRegister();
    void serverWithoutSipSubprotocolIsRefused();
    void selfSignedServerIsRefused();
    void refusedConnectionNamesTheAddress();
    void unsafeSettingsSendNothing_data();
    void unsafeSettingsSendNothing();
    void challengeIsAnsweredOnOneLineOrNotAtAll_data();
    void challengeIsAnsweredOnOneLineOrNotAtAll();
    void dialledTargetStaysOnOneLine_data();
    void dialledTargetStaysOnOneLine();

private:
    sip::UserAgentSettings settingsFor(const DirectServer &s) const;
    // The last argument is the shortest session interval the agent accepts, in seconds; tests with
    // intervals of 2 s have to lower it.
    bool connectAndRegister(Agent &a, DirectServer &s, int minSessionExpires = 90);
    // The server calls the agent, the agent answers: the 2xx (null on failure).
    sip::Message answeredCall(Agent &a, PeerDialog &d, const QList<QByteArray> &extra);

    // Declared before m_ca, whose path lies under it, so the directory is removed after the CA
    // object is gone.
    QTemporaryDir m_dir;
    std::unique_ptr<testenv::TestCa> m_ca;
    testenv::TestCa::Leaf m_leaf;
    std::unique_ptr<DirectServer> m_server;
};

void TestSipProtocol::initTestCase()
{
    m_ca = std::make_unique<testenv::TestCa>(m_dir.path() + QStringLiteral("/ca"));
    QVERIFY(m_ca->isValid());
    // Issued for the address and not for a host name, because the URL in settingsFor() connects to
    // 127.0.0.1.
    m_leaf = m_ca->issue(QStringLiteral("127.0.0.1"));
    QVERIFY(!m_leaf.certificate.isNull());
}

void TestSipProtocol::init() { m_server = std::make_unique<DirectServer>(m_leaf, true); }
void TestSipProtocol::cleanup() { m_server.reset(); }

// Settings that work with the given server: its port in the URL, and the test CA as the
// certificate to trust.
sip::UserAgentSettings TestSipProtocol::settingsFor(const DirectServer &s) const
{
    sip::UserAgentSettings st;
    st.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(s.server.serverPort()));
    st.caCertificates = {m_ca->caCertificate()};
    st.uri = QStringLiteral("2001@direct.test");
    st.authorizationUser = QStringLiteral("2001");
    st.password = QStringLiteral("pw2001");
    // Short delays, so that an agent which has to connect again does so well within the time the
    // tests wait.
    st.reconnectBaseMs = 100;
    st.reconnectMaxMs = 500;
    return st;
}

// Brings the agent to the registered state without a challenge. Returns false instead of failing,
// so callers wrap it in QVERIFY, which can leave the test from there.
bool TestSipProtocol::connectAndRegister(Agent &a, DirectServer &s, int minSessionExpires)
{
    auto settings = settingsFor(s);
    settings.minSessionExpires = minSessionExpires;
    testenv::await(a.ua->start(settings));
    if (!QTest::qWaitFor([&] { return s.peer != nullptr; }, 10000))
        return false;
    sip::Message reg = s.peer->waitRequest("REGISTER");
    if (!reg)
        return false;
    // An hour of lifetime, so that no refresh falls due in the middle of a test that counts
    // requests.
    s.peer->send(okFor(reg.get(), ";expires=3600"));
    return QTest::qWaitFor([&] { return a.rec.registered(); }, 10000);
}

void TestSipProtocol::shutdownWaitsForTheDeRegister_data()
{
    QTest::addColumn<bool>("answers"); // the registrar answers the de-REGISTER (after a digest challenge)
    QTest::newRow("challenged, then answered") << true;
    QTest::newRow("never answered: closed at the bound") << false;
}

// Leaving takes a REGISTER with Expires 0 and the wait for its answer. One row answers and expects
// an early end; the other stays silent and expects the end at the bound.
void TestSipProtocol::shutdownWaitsForTheDeRegister()
{
    QFETCH(bool, answers);
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    // Taken as a baseline, so that exactly one further report can be expected from the shutdown.
    const int registrations = a.rec.registrations.size();
    constexpr std::chrono::milliseconds bound{1500};

    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    // The lambda captures nothing and takes its data as arguments, because a coroutine copies its
    // parameters into its frame. Captures would live in the lambda object, a temporary that is
    // gone after this statement while the coroutine still runs.
    auto leaving = [](sip::UserAgent *ua, std::chrono::milliseconds b, bool *done) -> QCoro::Task<void> {
        co_await ua->shutdown(b);
        *done = true;
    }(a.ua.get(), bound, &finished);
    // The task runs at once up to its first wait, so the agent already counts as stopped here
    // although the connection is still open.
    QVERIFY(!a.ua->isStarted());
    a.ua->register_(); // ignored while leaving

    sip::Message dereg = m_server->peer->waitRequest("REGISTER");
    QVERIFY(dereg);
    QCOMPARE(expiresOf(dereg.get()), 0);
    QVERIFY(!finished);
    if (answers) {
        // The challenge forces a second REGISTER, which shows that the shutdown waits for the
        // whole exchange and not just for the first response.
        m_server->peer->reply(dereg.get(), 401, "reg1",
                              {"WWW-Authenticate: Digest realm=\"direct.test\", nonce=\"n0nce\", algorithm=MD5, qop=\"auth\""});
        sip::Message authed = m_server->peer->waitRequest("REGISTER");
        QVERIFY(authed);
        // The repeated request must still ask for 0; any other value would register the agent
        // again while it leaves.
        QCOMPARE(expiresOf(authed.get()), 0);
        osip_authorization_t *authorization = nullptr;
        QVERIFY(osip_message_get_authorization(authed.get(), 0, &authorization) >= 0 && authorization);
        QVERIFY2(!finished && m_server->peer->isConnected(), "the connection closed before the registrar answered");
        QVERIFY(a.rec.registrations.size() == registrations); // not reported before the registrar answers
        m_server->peer->send(okFor(authed.get(), ";expires=0"));
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        // Finishing before the 1500 ms are over shows that the answer ended the wait, not the
        // bound.
        QVERIFY2(clock.elapsed() < bound.count(), qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(a.rec.registrations.size(), registrations + 1);
        QCOMPARE(a.rec.registrations.last().statusCode, 200);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(finished, 5000);
        // Allows 50 ms for a timer that fires a little early, so anything from 1450 ms on passes.
        QVERIFY2(clock.elapsed() >= bound.count() - 50, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(a.rec.registrations.size(), registrations + 1);
        // Without an answer there is no status to report, so the reason has to say that the agent
        // was stopped.
        QCOMPARE(a.rec.registrations.last().reason, QStringLiteral("stopped"));
    }
    QCOMPARE(a.rec.registrations.last().kind, sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(a.ua->transportState(), sip::TransportState::DISCONNECTED);
    QVERIFY(!a.ua->isRegistered());
    // Nothing registers again afterwards.
    const int sent = m_server->peer->countRequests("REGISTER");
    // That nothing happens has no event to wait for, so a fixed time has to pass before the count
    // is compared.
    testenv::nothingMoreWithin(300);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), sent);
}

// Starts the agent itself and not through connectAndRegister(), which would answer the first
// REGISTER with a plain 200.
void TestSipProtocol::registrationHonoursMinExpiresAndGrantedLifetime()
{
    Agent a;
    testenv::await(a.ua->start(settingsFor(*m_server)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    sip::Message first = m_server->peer->waitRequest("REGISTER");
    QVERIFY(first);
    QCOMPARE(expiresOf(first.get()), 3600);
    // The registrar finds 3600 s too short and names 4000 as its minimum; the agent has to ask
    // again with that.
    m_server->peer->reply(first.get(), 423, "r1", {"Min-Expires: 4000"});
    sip::Message second = m_server->peer->waitRequest("REGISTER");
    QVERIFY(second);
    QCOMPARE(expiresOf(second.get()), 4000);
    QVERIFY(a.rec.registrations.isEmpty()); // the 423 is handled, not reported
    // The registrar grants far less than asked: the agent refreshes before that runs out.
    m_server->peer->send(okFor(second.get(), ";expires=2"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 5000);
    QCOMPARE(a.rec.registrations.last().expires, 2);
    // Started once the grant has been seen, so the time measured is slightly shorter than the time
    // since the grant.
    QElapsedTimer t;
    t.start();
    sip::Message refresh = m_server->peer->waitRequest("REGISTER", 5000);
    QVERIFY(refresh);
    // The registration lives for 2 s, so a refresh later than that would leave a gap in which the
    // agent cannot be reached.
    QVERIFY2(t.elapsed() < 2000, qPrintable(QString::number(t.elapsed())));
    // The refresh asks for 4000 again: the raised minimum is remembered, and the shorter grant
    // does not change what is asked for.
    QCOMPARE(expiresOf(refresh.get()), 4000);
    QCOMPARE(sip::callId(refresh.get()), sip::callId(first.get())); // one binding, one Call-ID, rising CSeq
    QVERIFY(sip::cseqNumber(refresh.get()) > sip::cseqNumber(second.get()));
    a.ua->stop();
}

// At most one REGISTER may be unanswered. Further wishes have to wait or fold into the one on its
// way, otherwise answers could be taken for the wrong request.
void TestSipProtocol::onlyOneRegisterInFlight()
{
    Agent a;
    testenv::await(a.ua->start(settingsFor(*m_server)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    sip::Message reg = m_server->peer->waitRequest("REGISTER");
    QVERIFY(reg);
    sip::Message pending = sip::cloneMessage(reg.get());
    // A slow registrar; the account layer asks again and again meanwhile.
    for (int i = 0; i < 3; ++i)
        a.ua->register_();
    testenv::nothingMoreWithin(300);
    // The three calls made while the first request was unanswered have put nothing on the wire.
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 1);
    m_server->peer->send(okFor(pending.get(), ";expires=3600"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.registered(), 5000);
    testenv::nothingMoreWithin(200);
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 1); // registered: nothing left to send
    // Unregistering while a REGISTER is out waits for it, then sends Expires 0.
    a.ua->register_();
    // On a registered agent register_() sends a refresh, and that is the open request unregister()
    // has to wait behind.
    sip::Message refresh = m_server->peer->waitRequest("REGISTER");
    QVERIFY(refresh);
    sip::Message held = sip::cloneMessage(refresh.get());
    a.ua->unregister();
    testenv::nothingMoreWithin(200);
    // The first REGISTER and the refresh make 2; the wish to unregister is held back until the
    // refresh is answered.
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 2);
    m_server->peer->send(okFor(held.get(), ";expires=3600"));
    sip::Message bye = m_server->peer->waitRequest("REGISTER");
    QVERIFY(bye);
    // Despite the variable's name this is a REGISTER: with Expires 0 it takes the binding away.
    QCOMPARE(expiresOf(bye.get()), 0);
    m_server->peer->send(okFor(bye.get(), ""));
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
    // The replacement adds a To tag, which turns the request into one for a dialog the agent does
    // not have. The answer stays 403, as without the tag.
    QTest::newRow("REFER in an unknown dialog") << request("REFER", {"Refer-To: <sip:9999@direct.test>"}).replace(
        "To: <sip:2001@direct.test>", "To: <sip:2001@direct.test>;tag=nope") << 403;
    // The tag makes it a BYE within a dialog, and since there is no such dialog the answer is 481.
    QTest::newRow("BYE of no dialog") << request("BYE").replace("To: <sip:2001@direct.test>", "To: <sip:2001@direct.test>;tag=x") << 481;
    QTest::newRow("SUBSCRIBE") << request("SUBSCRIBE", {"Event: presence"}) << 489;
    QTest::newRow("unknown method") << request("FROBNICATE") << 501;
    // The last argument sets a CSeq method that differs from the start line, which the validation
    // rejects before the method is looked at.
    QTest::newRow("CSeq method differs") << request("OPTIONS", {}, {}, {}, "INVITE") << 400;
    // No body means no session description to answer, so the call is refused with 488.
    QTest::newRow("INVITE without an offer") << request("INVITE") << 488;
    QTest::newRow("CANCEL of nothing") << request("CANCEL") << 481;
}

// Sends one request to a registered agent and checks the answer. The agent has had no other
// request before it, so the first response to come is the one wanted.
void TestSipProtocol::dispatcherAnswers()
{
    QFETCH(QByteArray, text);
    QFETCH(int, code);
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    m_server->peer->send(text);
    sip::Message resp = m_server->peer->waitFor([](const osip_message_t *m) { return MSG_IS_RESPONSE(m); });
    QVERIFY(resp);
    QCOMPARE(resp->status_code, code);
    if (code == 200 || code == 405 || code == 501) // these say what the agent handles
        QVERIFY(sip::allowsMethod(resp.get(), "INVITE") && sip::allowsMethod(resp.get(), "UPDATE"));
    // The request is parsed here as well, since the random Call-ID is known only from its text.
    QCOMPARE(sip::callId(resp.get()), sip::callId(sip::parseMessage(text).get()));
    // An answer must carry a To tag even where the request had none, so the agent has to add its
    // own.
    QVERIFY(!sip::toTag(resp.get()).isEmpty());
    QVERIFY(a.rec.events.isEmpty()); // none of these makes a call
    a.ua->stop();
}

void TestSipProtocol::messageReachesListeners()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    m_server->peer->send(request("MESSAGE", {}, "hello there", "text/plain"));
    // The checks after this do not wait, so the listener must have been called by the time the 200
    // reaches the peer.
    QVERIFY(m_server->peer->waitResponse("MESSAGE", 200));
    QCOMPARE(a.rec.messages.size(), 1);
    QCOMPARE(a.rec.messages[0].body, QByteArray("hello there"));
    // User and display name are taken from the From header that request() writes, quotes removed.
    QCOMPARE(a.rec.messages[0].fromUser, QStringLiteral("3001"));
    QCOMPARE(a.rec.messages[0].fromDisplayName, QStringLiteral("Bob"));
    QCOMPARE(a.rec.messages[0].contentType, QStringLiteral("text/plain"));
    a.ua->stop();
}

void TestSipProtocol::brokenInputIsDroppedOrRefused()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    // Damaged in different places: bytes that are not text, mandatory headers left out, 300 bytes
    // announced with 3 sent, a CSeq beyond 32 bits, a wrong protocol version, and a well-formed
    // response that belongs to no request.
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
    // All go down one connection without a pause, so a message that made the agent close it would
    // also cost the OPTIONS that follows.
    for (const QByteArray &g : garbage)
        m_server->peer->send(g);
    // Whatever was answered was refused; the agent is still there and still answers.
    m_server->peer->send(request("OPTIONS"));
    // The OPTIONS was sent last on the same connection, so its answer shows that the agent was
    // still reading after the damaged messages.
    sip::Message ok = m_server->peer->waitFor([](const osip_message_t *m) {
        return MSG_IS_RESPONSE(m) && sip::method(m) == "OPTIONS" && m->status_code == 200;
    });
    QVERIFY(ok);
    // Goes through the raw frames and leaves out OPTIONS and REGISTER traffic; any other response
    // the agent sent has to be a refusal with 400 or 488.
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
    // Gives a connected agent that has not registered, the state in which a call has to be turned
    // away.
    s.registerOnStart = false;
    testenv::await(a.ua->start(s));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    m_server->peer->send(request("INVITE", {}, sipdouble::fakeSdp(true).toUtf8()));
    // The 200 is no exact match, since this wait returns the 480 checked below; the same holds for
    // the 422 and 501 answers in later tests.
    sip::Message resp = m_server->peer->waitResponse("INVITE", 200);
    QVERIFY(resp);
    QCOMPARE(resp->status_code, 480);
    QVERIFY(a.rec.lastCall);
    const QString id = a.rec.lastCall->id();
    // The refused call is still reported, with a beginning and an end, so the application can show
    // it as missed.
    QCOMPARE(a.rec.names(id), (QStringList{QStringLiteral("CALL_INITIATION"), QStringLiteral("FAILED")}));
    QCOMPARE(a.rec.last(id, CallStateKind::FAILED)->statusCode, 480);
    QCOMPARE(a.rec.lastCall->remoteIdentity(), QStringLiteral("3001"));
    // The offer is read although the call is refused, so the report can tell a video call from an
    // audio call.
    QVERIFY(a.rec.lastCall->remoteHasVideo());
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 0);
    a.ua->stop();
}

// Starting an agent that runs already is a change of settings: the new values are taken over,
// while the connection and the ringing call stay as they are.
void TestSipProtocol::secondStartKeepsTheCall()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    const QByteArray invite = request("INVITE", {}, sipdouble::fakeSdp(false).toUtf8());
    m_server->peer->send(invite);
    QVERIFY(m_server->peer->waitResponse("INVITE", 180));
    QCOMPARE(a.ua->calls().size(), 1);
    // Kept as a pointer so that the identity of the call can be compared after the second start,
    // not just the number of calls.
    sip::Call *ringing = a.ua->calls().first();
    auto again = settingsFor(*m_server);
    again.password = QStringLiteral("changed");
    testenv::await(a.ua->start(again));
    // A reconnect would have raised this to 2, and the caller's connection would be lost with the
    // old socket.
    QCOMPARE(m_server->connections, 1);
    QCOMPARE(a.ua->calls().size(), 1);
    QCOMPARE(a.ua->calls().first(), ringing);
    QCOMPARE(ringing->state(), CallStateKind::PROGRESS);
    QCOMPARE(a.ua->settings().password, QStringLiteral("changed"));
    // Answering still works on the same connection.
    testenv::await(ringing->answer(true, nullptr));
    sip::Message ok = m_server->peer->waitResponse("INVITE", 200);
    QVERIFY(ok && ok->status_code == 200);
    // The answer must still carry a session description, which shows that the call kept its media
    // across the second start.
    QCOMPARE(sip::contentType(ok.get()), QByteArray("application/sdp"));
    a.ua->stop();
}

// Takes a call up to the ACK and fills d with what the later requests in the dialog need. Returns
// null when a step fails, so callers check the result before they use d.
sip::Message TestSipProtocol::answeredCall(Agent &a, PeerDialog &d, const QList<QByteArray> &extra)
{
    m_server->peer->send(d.invite(extra, sipdouble::fakeSdp(false).toUtf8()));
    // Exactly one call is required, because the next step takes the first in the list.
    if (!m_server->peer->waitResponse("INVITE", 180) || a.ua->calls().size() != 1)
        return {};
    testenv::await(a.ua->calls().first()->answer(true, nullptr));
    sip::Message ok = m_server->peer->waitResponse("INVITE", 200);
    if (!ok || ok->status_code != 200)
        return {};
    // Tag and Contact have to be stored before d.ack() is built, as the ACK is addressed with
    // both.
    d.toTag = sip::toTag(ok.get());
    d.agentContact = sip::contactUri(ok.get());
    m_server->peer->send(d.ack());
    return ok;
}

// A row gives the caller's headers, whether it accepts UPDATE, and what the agent must then grant
// and do. In a 2xx, uac stands for the caller and uas for the agent.
void TestSipProtocol::sessionTimerOfAnIncomingCall_data()
{
    QTest::addColumn<QList<QByteArray>>("inviteHeaders");
    QTest::addColumn<QByteArray>("peerAllows");
    QTest::addColumn<QByteArray>("granted");     // Session-Expires of the agent's 2xx
    QTest::addColumn<QByteArray>("require");
    QTest::addColumn<QByteArray>("refreshedBy"); // "peer", or the method the agent refreshes with
    using L = QList<QByteArray>;
    // The caller offers to refresh and can do so, so the agent leaves it to the caller and names
    // timer in Require.
    QTest::newRow("the caller refreshes by UPDATE")
        << L{"Supported: timer", "Session-Expires: 2;refresher=uac"} << QByteArray("UPDATE") << QByteArray("2;refresher=uac")
        << QByteArray("timer") << QByteArray("peer");
    // With no refresher named the choice is the agent's, and it picks itself: 2 becomes
    // 2;refresher=uas.
    QTest::newRow("no refresher named: the agent refreshes by UPDATE")
        << L{"Supported: timer", "Session-Expires: 2"} << QByteArray("UPDATE") << QByteArray("2;refresher=uas") << QByteArray()
        << QByteArray("UPDATE");
    // k and x are the short forms of Supported and Session-Expires and must be read like the long
    // ones.
    QTest::newRow("compact headers, a shorter interval raised to our Min-SE")
        << L{"k: timer", "x: 2;refresher=uas", "Min-SE: 1"} << QByteArray("UPDATE") << QByteArray("2;refresher=uas")
        << QByteArray() << QByteArray("UPDATE");
    // An empty second column leaves UPDATE out of the Allow header, so a re-INVITE is the way left
    // to refresh.
    QTest::newRow("a peer without UPDATE is refreshed by re-INVITE")
        << L{"Supported: timer", "Session-Expires: 2;refresher=uas"} << QByteArray() << QByteArray("2;refresher=uas")
        << QByteArray() << QByteArray("INVITE");
    // The caller asks for uac but does not list timer as supported, so it cannot be relied on to
    // refresh and the agent takes the part itself.
    QTest::newRow("a peer without timer support: the agent refreshes")
        << L{"Session-Expires: 2;refresher=uac"} << QByteArray("UPDATE") << QByteArray("2;refresher=uas") << QByteArray()
        << QByteArray("UPDATE");
}

// Three refresh intervals pass with the call up; then refreshes stop and the session ends as RFC 4028 says.
void TestSipProtocol::sessionTimerOfAnIncomingCall()
{
    QFETCH(QList<QByteArray>, inviteHeaders);
    QFETCH(QByteArray, peerAllows);
    QFETCH(QByteArray, granted);
    QFETCH(QByteArray, require);
    QFETCH(QByteArray, refreshedBy);
    Agent a;
    // The minimum is lowered to 2 because the intervals here are 2 s; the default of 90 would have
    // them refused with 422.
    QVERIFY(connectAndRegister(a, *m_server, 2));
    PeerDialog d;
    // The Allow header tells the agent which method it may refresh with, so it has to be set
    // before the INVITE is built.
    d.allow = peerAllows.isEmpty() ? QByteArray("Allow: INVITE, ACK, CANCEL, BYE") : "Allow: INVITE, ACK, BYE, " + peerAllows;
    sip::Message ok = answeredCall(a, d, inviteHeaders);
    QVERIFY(ok);
    QCOMPARE(headerOf(ok.get(), "Session-Expires"), granted);
    // Rows that expect no Require hold an empty value, and that is what is compared here.
    QCOMPARE(headerOf(ok.get(), "Require"), require);
    QVERIFY(sip::allowsMethod(ok.get(), "UPDATE"));
    sip::Call *call = a.ua->calls().first();
    QTRY_VERIFY_WITH_TIMEOUT(call->state() == CallStateKind::CONFIRMED, 5000);

    QElapsedTimer up;
    up.start();
    for (int i = 0; i < 3; ++i) {
        if (refreshedBy == "peer") {
            // The peer refreshes part-way through the session's 2 s, as a real one does: the time is the input.
            QTest::qWait(900);
            // next() raises the CSeq each time round, so the agent sees a new request and not a
            // repeat.
            m_server->peer->send(d.next("UPDATE", {"Supported: timer", "Session-Expires: 2;refresher=uac"}));
            sip::Message refreshed = m_server->peer->waitResponse("UPDATE", 200);
            QVERIFY(refreshed);
            QCOMPARE(refreshed->status_code, 200);
            QCOMPARE(headerOf(refreshed.get(), "Session-Expires"), QByteArray("2;refresher=uac"));
            // The UPDATE brought no offer, so the answer must not contain a description either.
            QVERIFY(sip::body(refreshed.get()).isEmpty());
        } else {
            sip::Message refresh = m_server->peer->waitRequest(refreshedBy, 3000);
            QVERIFY2(refresh, refreshedBy.constData());
            // The roles are named per request: the agent sends this one and is its uac, although
            // it was the uas of the INVITE. The value therefore reads uac where the 2xx to the
            // INVITE said uas.
            QCOMPARE(headerOf(refresh.get(), "Session-Expires"), QByteArray("2;refresher=uac"));
            // A re-INVITE renews the description as well: it carries an offer, needs an answer in
            // the 200 and has to be confirmed by an ACK. An UPDATE that only refreshes has none of
            // these.
            if (refreshedBy == "INVITE") {
                QVERIFY(!sip::body(refresh.get()).isEmpty());
                m_server->peer->reply(refresh.get(), 200, {}, {"Session-Expires: 2;refresher=uac", "Contact: <sip:3001@proxy.invalid;transport=ws>"},
                                      sipdouble::fakeSdp(false).toUtf8());
                QVERIFY(m_server->peer->waitRequest("ACK"));
            } else {
                QVERIFY(sip::body(refresh.get()).isEmpty());
                m_server->peer->reply(refresh.get(), 200, {}, {"Session-Expires: 2;refresher=uac", d.allow});
            }
        }
    }
    // Three waits of 900 ms make 2700 ms in the peer's row. That is more than the 2 s a session
    // lives without a refresh, so the call can be up only because the refreshes counted.
    QVERIFY(up.elapsed() > 2500);
    QVERIFY(call->isEstablished());
    QVERIFY(!a.rec.has(call->id(), CallStateKind::ENDED));
    QVERIFY(!a.rec.has(call->id(), CallStateKind::HOLD)); // a refresh is not a hold
    QCOMPARE(m_server->peer->countRequests("BYE"), 0);

    // The end depends on who refreshes: a silent peer lets the session run out, while an agent
    // that refreshes learns from a 481 that the dialog is gone.
    if (refreshedBy == "peer") {
        // No more refreshes: the agent ends the session when it runs out.
        sip::Message bye = m_server->peer->waitRequest("BYE", 4000);
        QVERIFY(bye);
        m_server->peer->reply(bye.get(), 200);
    } else {
        // The peer has lost the dialog: the agent's next refresh ends the call.
        sip::Message refresh = m_server->peer->waitRequest(refreshedBy, 3000);
        QVERIFY(refresh);
        m_server->peer->reply(refresh.get(), 481);
    }
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(call->id(), CallStateKind::ENDED), 5000);
    // The cause is checked only where the time ran out; in the other rows the call ends because of
    // the 481.
    if (refreshedBy == "peer")
        QCOMPARE(a.rec.last(call->id(), CallStateKind::ENDED)->cause, QStringLiteral("Session Timer Expired"));
    a.ua->stop();
}

// Checks the lower bound of 90 s twice: on a new INVITE, which is refused outright, and on an
// UPDATE within a call, which must leave the call up.
void TestSipProtocol::sessionIntervalTooSmallIsRefused()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server, 90));
    PeerDialog tooShort;
    m_server->peer->send(tooShort.invite({"Supported: timer", "Session-Expires: 30"}, sipdouble::fakeSdp(false).toUtf8()));
    sip::Message refused = m_server->peer->waitResponse("INVITE", 200);
    QVERIFY(refused);
    QCOMPARE(refused->status_code, 422);
    // The refusal names the minimum, so that the caller can try again with a value that will be
    // taken.
    QCOMPARE(headerOf(refused.get(), "Min-SE"), QByteArray("90"));
    QVERIFY(a.rec.events.isEmpty()); // never a call

    // Within a dialog: an UPDATE asking too little is refused and the call goes on.
    PeerDialog d;
    QVERIFY(answeredCall(a, d, {"Supported: timer", "Session-Expires: 120;refresher=uac"}));
    // 45 is below 90 and gets a 422; the 90 that follows is accepted, so the bound itself is
    // allowed.
    m_server->peer->send(d.next("UPDATE", {"Supported: timer", "Session-Expires: 45"}));
    sip::Message update = m_server->peer->waitResponse("UPDATE", 200);
    QVERIFY(update);
    QCOMPARE(update->status_code, 422);
    QCOMPARE(headerOf(update.get(), "Min-SE"), QByteArray("90"));
    m_server->peer->send(d.next("UPDATE", {"Supported: timer", "Session-Expires: 90;refresher=uac"}));
    update = m_server->peer->waitResponse("UPDATE", 200);
    QVERIFY(update);
    QCOMPARE(update->status_code, 200);
    QCOMPARE(headerOf(update.get(), "Session-Expires"), QByteArray("90;refresher=uac"));
    // Still one call: neither the refused UPDATE nor the accepted one ended it or opened another.
    QCOMPARE(a.ua->calls().size(), 1);
    // Unsupported in-dialog methods say what is handled.
    m_server->peer->send(d.next("PRACK"));
    sip::Message prack = m_server->peer->waitResponse("PRACK", 200);
    QVERIFY(prack);
    QCOMPARE(prack->status_code, 501);
    QVERIFY(sip::allowsMethod(prack.get(), "UPDATE") && sip::allowsMethod(prack.get(), "INVITE"));
    a.ua->stop();
}

void TestSipProtocol::updateWithAnOfferHoldsAndResumes()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    PeerDialog d;
    QVERIFY(answeredCall(a, d, {}));
    sip::Call *call = a.ua->calls().first();
    QTRY_VERIFY_WITH_TIMEOUT(call->state() == CallStateKind::CONFIRMED, 5000);
    // Offer, expected answer and expected event. The answer mirrors the offer, so sendonly is met
    // with recvonly. The order matters, since the call has to be on hold before it can be resumed.
    const struct {
        const char *offered;
        const char *answered;
        CallStateKind event;
    } steps[] = {{"sendonly", "recvonly", CallStateKind::HOLD}, {"sendrecv", "sendrecv", CallStateKind::UNHOLD}};
    for (const auto &step : steps) {
        m_server->peer->send(d.next("UPDATE", {}, sipdouble::fakeSdp(false, QLatin1String(step.offered)).toUtf8()));
        sip::Message ok = m_server->peer->waitResponse("UPDATE", 200);
        QVERIFY(ok);
        QCOMPARE(ok->status_code, 200);
        QCOMPARE(sip::contentType(ok.get()), QByteArray("application/sdp"));
        QVERIFY2(sip::body(ok.get()).contains(QByteArray("a=") + step.answered), step.answered);
        QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(call->id(), step.event), 5000);
        // The peer changed the direction, so the event must be attributed to the remote side.
        QCOMPARE(a.rec.last(call->id(), step.event)->originator, QStringLiteral("remote"));
    }
    QVERIFY(call->isEstablished());
    QVERIFY(!call->isOnHold());
    QCOMPARE(a.media.log->calls.count(QStringLiteral("answer")), 3); // the INVITE and both UPDATEs
    QCOMPARE(m_server->peer->countRequests("ACK"), 0);  // the agent sends none for an UPDATE
    a.ua->stop();
}

// Here the agent is the caller. It first gets its interval refused and has to raise it, then does
// the refreshing, and finally gives that part up to the peer.
void TestSipProtocol::outgoingCallAsksForATimerAndHonours422()
{
    Agent a;
    // A minimum of 1 lets the agent accept the 2 s interval that the callee answers with later.
    QVERIFY(connectAndRegister(a, *m_server, 1));
    auto placed = testenv::await(a.ua->call(QStringLiteral("3001"), true, nullptr));
    // Checks both that the wait gave a result and that the result is a call, before it is
    // dereferenced.
    QVERIFY(placed && *placed);
    sip::Call *call = *placed;
    sip::Message first = m_server->peer->waitRequest("INVITE");
    QVERIFY(first);
    QVERIFY(sip::supportsTimer(first.get()));
    QCOMPARE(sip::sessionExpiresOf(first.get()), 1800);
    QCOMPARE(headerOf(first.get(), "Min-SE"), QByteArray("1"));
    // The agent offered 1800 and the callee insists on at least 3600, so the second INVITE has to
    // carry 3600.
    m_server->peer->reply(first.get(), 422, "p1", {"Min-SE: 3600"});
    sip::Message second = m_server->peer->waitRequest("INVITE");
    QVERIFY(second);
    QCOMPARE(sip::sessionExpiresOf(second.get()), 3600);
    // The retry belongs to the same call: the Call-ID stays and the CSeq rises, and the
    // application is not told of the 422.
    QCOMPARE(sip::callId(second.get()), sip::callId(first.get()));
    QVERIFY(sip::cseqNumber(second.get()) > sip::cseqNumber(first.get()));
    QVERIFY(!a.rec.has(call->id(), CallStateKind::FAILED));

    // The callee answers with a short interval and leaves the refreshing to the caller.
    m_server->peer->reply(second.get(), 200, "p2",
                          {"Contact: <sip:3001@proxy.invalid;transport=ws>", "Session-Expires: 2;refresher=uac",
                           "Require: timer", "Allow: INVITE, ACK, BYE, UPDATE"},
                          sipdouble::fakeSdp(false).toUtf8());
    // Has to arrive before the refreshes start, since it completes the INVITE.
    QVERIFY(m_server->peer->waitRequest("ACK"));
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(call->id(), CallStateKind::CONFIRMED), 5000);
    for (int i = 0; i < 3; ++i) {
        sip::Message refresh = m_server->peer->waitRequest("UPDATE", 3000);
        QVERIFY(refresh);
        // The agent sends the UPDATE and is its uac, the same role it had in the INVITE.
        QCOMPARE(headerOf(refresh.get(), "Session-Expires"), QByteArray("2;refresher=uac"));
        QCOMPARE(sip::callId(refresh.get()), sip::callId(second.get()));
        m_server->peer->reply(refresh.get(), 200, {}, {"Session-Expires: 2;refresher=uac"});
    }
    QVERIFY(call->isEstablished());
    // The callee takes the refreshing over, then stops: the caller ends the session.
    sip::Message refresh = m_server->peer->waitRequest("UPDATE", 3000);
    QVERIFY(refresh);
    // In this answer uas means the peer, so from now on the agent waits for refreshes. None comes,
    // and it sends a BYE when the interval runs out.
    m_server->peer->reply(refresh.get(), 200, {}, {"Session-Expires: 2;refresher=uas"});
    sip::Message bye = m_server->peer->waitRequest("BYE", 4000);
    QVERIFY(bye);
    // Three refreshes in the loop and the one that handed the part over make 4; a fifth would mean
    // that the agent went on refreshing.
    QCOMPARE(m_server->peer->countRequests("UPDATE"), 4);
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.has(call->id(), CallStateKind::ENDED), 5000);
    a.ua->stop();
}

// The application does nothing with the peer's tones but the log shows them.
void TestSipProtocol::peerDtmfIsLogged()
{
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    PeerDialog d;
    QVERIFY(answeredCall(a, d, {}));
    // The function is called below, so it has to have been set while the call was answered.
    QVERIFY(a.media.log->peerSendsDtmf);
    // Debug output of this category has to be switched on, or the expected line would never be
    // written.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.sip.debug=true"));
    const QString id = a.ua->calls().first()->id();
    // Has to be set up before the tone is sent. Qt Test then fails the test if no such message
    // appears.
    QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("call \"%1\" received DTMF '7'").arg(id)));
    a.media.log->peerSendsDtmf(QLatin1Char('7'));
    // The rules apply to the whole process, so they are put back for the tests that follow.
    QLoggingCategory::setFilterRules(QString());
    a.ua->stop();
}

void TestSipProtocol::serverWithoutSipSubprotocolIsRefused()
{
    // A second server, which offers no subprotocol; the one made by init() stays idle here.
    DirectServer plain(m_leaf, false);
    Agent a;
    testenv::await(a.ua->start(settingsFor(plain)));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    QCOMPARE(a.rec.registrations.first().kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    // The kind of failure has to be told apart from certificate and network trouble, which the
    // next two tests expect.
    QCOMPARE(a.rec.registrations.first().failure, sip::RegistrationFailure::Protocol);
    QVERIFY(a.ua->transportState() != sip::TransportState::CONNECTED);
    a.ua->stop();
}

void TestSipProtocol::selfSignedServerIsRefused()
{
    // Made for the same address, so the name fits and the issuer is what the agent must object to.
    DirectServer rogue(m_ca->selfSigned(QStringLiteral("127.0.0.1")), true);
    Agent a;
    testenv::await(a.ua->start(settingsFor(rogue)));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    QCOMPARE(a.rec.registrations.first().failure, sip::RegistrationFailure::Certificate);
    // Two outcomes are fine: the connection never got as far as a peer, or the peer received
    // nothing from the agent.
    QVERIFY(!rogue.peer || rogue.peer->rawLog().isEmpty());
    a.ua->stop();
}

void TestSipProtocol::refusedConnectionNamesTheAddress()
{
    // A port where nothing listens: the cause the agent reports must say so and where, not "Unknown error".
    quint16 port = 0;
    {
        // Borrows a free port from the system. The socket closes at the end of this block, so
        // nothing listens there when the agent connects.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Agent a;
    sip::UserAgentSettings st = settingsFor(*m_server);
    st.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port));
    testenv::await(a.ua->start(st));
    QTRY_VERIFY_WITH_TIMEOUT(!a.rec.registrations.isEmpty(), 10000);
    // A copy of the first report, because the agent keeps trying and may add further ones to the
    // list.
    const sip::RegistrationState failed = a.rec.registrations.first();
    QCOMPARE(failed.kind, sip::RegistrationStateKind::REGISTRATION_FAILED);
    QCOMPARE(failed.failure, sip::RegistrationFailure::Transport);
    // The reason has to hold the address and the port tried, which helps when a wrong port was
    // configured.
    QCOMPARE(failed.reason, QStringLiteral("connection refused (127.0.0.1:%1)").arg(port));
    a.ua->stop();
}


void TestSipProtocol::unsafeSettingsSendNothing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("whileRegistered"); // a second start of a registered agent, or the first start

    const QString injection = QStringLiteral("2001\r\nX-Injected: yes");
    // Runs the same three values on a fresh agent and on one that is already registered, since
    // both ways in have to refuse them.
    for (const bool registered : {false, true}) {
        const char *when = registered ? "second start" : "first start";
        QTest::addRow("%s: header in the user name", when) << "user" << injection << registered;
        QTest::addRow("%s: header in the password", when) << "password" << QStringLiteral("pw\r\nX-Injected: yes") << registered;
        QTest::addRow("%s: NUL in the display name", when) << "displayName" << QStringLiteral("Al") + QChar(0) + QStringLiteral("ice")
                                                           << registered;
    }
}

// Settings that would put a header line of their own into our requests are refused before anything is sent;
// a registered agent keeps the settings it had and answers the next challenge with those.
void TestSipProtocol::unsafeSettingsSendNothing()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(bool, whileRegistered);
    Agent a;
    if (whileRegistered)
        QVERIFY(connectAndRegister(a, *m_server));
    // The settings before the attempt: the defaults for a fresh agent, the working ones for a
    // registered agent.
    const sip::UserAgentSettings good = a.ua->settings();
    sip::UserAgentSettings bad = settingsFor(*m_server);
    if (field == QLatin1String("user")) {
        // The name is put into both the address and the authorization user, as it would be when an
        // account is filled in from a single field.
        bad.uri = value + QStringLiteral("@direct.test");
        bad.authorizationUser = value;
    } else if (field == QLatin1String("password")) {
        bad.password = value;
    } else {
        bad.displayName = value;
    }
    bool refused = false;
    try {
        testenv::await(a.ua->start(bad));
    } catch (const sip::SipError &e) {
        // Only the refusal of the settings counts; an error for another reason leaves refused
        // false and fails the test.
        refused = QString::fromUtf8(e.what()).startsWith(QLatin1String("settings refused: "));
    }
    QVERIFY(refused);
    QVERIFY(a.ua->settings() == good);

    if (!whileRegistered) {
        // After a refused start there is nothing to register with, so this call must neither start
        // the agent nor open a connection.
        a.ua->register_();
        QVERIFY(!a.ua->isStarted());
        testenv::nothingMoreWithin(300); // nothing may connect: there is no event to wait for
        QCOMPARE(m_server->connections, 0);
        QVERIFY(a.wire.frames.isEmpty());
        return;
    }
    // Forces a new REGISTER, and the challenge that follows makes the agent use its credentials,
    // which shows whose settings it still holds.
    a.ua->register_();
    sip::Message refresh = m_server->peer->waitRequest("REGISTER");
    QVERIFY(refresh);
    m_server->peer->reply(refresh.get(), 401, "reg1",
                          {"WWW-Authenticate: Digest realm=\"direct.test\", nonce=\"n0nce\", algorithm=MD5, qop=\"auth\""});
    sip::Message authed = m_server->peer->waitRequest("REGISTER");
    QVERIFY(authed);
    osip_authorization_t *authorization = nullptr;
    QVERIFY(osip_message_get_authorization(authed.get(), 0, &authorization) >= 0 && authorization);
    // 2001 comes from the settings accepted first; the refused name would have brought a line
    // break with it.
    QCOMPARE(sip::unquote(authorization->username), QByteArray("2001"));
    for (const QByteArray &raw : m_server->peer->rawLog())
        QVERIFY2(!raw.contains("X-Injected") && !raw.contains('\0'), raw.constData());
    a.ua->stop();
}

// The challenges differ in what the agent would have to echo. Those it can put on one line are
// answered, the others are not.
void TestSipProtocol::challengeIsAnsweredOnOneLineOrNotAtAll_data()
{
    QTest::addColumn<QByteArray>("challenge");
    QTest::addColumn<bool>("answered");
    QTest::newRow("a plain challenge") << QByteArray("Digest realm=\"direct.test\", nonce=\"n0nce\", qop=\"auth\"") << true;
    // 2000 bytes is over the 1024 that the header writer accepts for a nonce.
    QTest::newRow("nonce over-long") << "Digest realm=\"direct.test\", nonce=\"" + QByteArray(2000, 'n') + "\", qop=\"auth\"" << false;
    QTest::newRow("control character in the realm") << QByteArray("Digest realm=\"direct\x01test\", nonce=\"n0nce\"") << false;
    // oSIP reads a folded line as blanks (RFC 3261 section 7.3.1): what is echoed stays on one line.
    QTest::newRow("folded nonce") << QByteArray("Digest realm=\"direct.test\", nonce=\"abc\r\n def\", qop=\"auth\"") << true;
    // The text after the break starts with a blank, so it continues the opaque value and is no
    // header of its own. Joined into one line, it may be echoed.
    QTest::newRow("header folded into the opaque")
        << QByteArray("Digest realm=\"direct.test\", nonce=\"n0nce\", opaque=\"o\r\n X-Injected: yes\"") << true;
}

// The server's realm, nonce and opaque are echoed in the answer: a challenge whose values would not stay in
// one header line is refused as it stands (REGISTRATION_FAILED with the 401), and nothing else is sent.
void TestSipProtocol::challengeIsAnsweredOnOneLineOrNotAtAll()
{
    QFETCH(QByteArray, challenge);
    QFETCH(bool, answered);
    Agent a;
    testenv::await(a.ua->start(settingsFor(*m_server)));
    QTRY_VERIFY_WITH_TIMEOUT(m_server->peer, 10000);
    sip::Message reg = m_server->peer->waitRequest("REGISTER");
    QVERIFY(reg);
    // Written by hand: the peer's own oSIP would tidy the challenge up before it went out.
    testenv::ConsoleCapture console;
    // The 401 is made without a challenge; the one from the row is put into the serialized text
    // below.
    sip::Message r = sip::makeResponse(reg.get(), 401, "reg1");
    QByteArray text = sip::serialize(r.get());
    // Makes sure that the place to insert exists, as replace() would otherwise change nothing and
    // the agent would get a 401 with no challenge.
    QVERIFY(text.contains("Content-Length:"));
    text.replace("Content-Length:", "WWW-Authenticate: " + challenge + "\r\nContent-Length:");
    m_server->peer->send(text);
    if (answered) {
        sip::Message authed = m_server->peer->waitRequest("REGISTER");
        QVERIFY(authed);
        osip_authorization_t *authorization = nullptr;
        QVERIFY(osip_message_get_authorization(authed.get(), 0, &authorization) >= 0 && authorization);
        // The folded text may appear inside the opaque value, but it must not come back as a
        // header.
        QVERIFY(sip::header(authed.get(), "X-Injected").isEmpty());
        QCOMPARE(QByteArray(authorization->nonce).count("\r\n"), 0);
        // oSIP leaves the pointer null when the answer has no opaque, hence the empty string in
        // its place.
        QCOMPARE(QByteArray(authorization->opaque ? authorization->opaque : "").count("\r\n"), 0);
        a.ua->stop();
        return;
    }
    QTRY_VERIFY_WITH_TIMEOUT(a.rec.count(sip::RegistrationStateKind::REGISTRATION_FAILED) == 1, 5000);
    QCOMPARE(a.rec.registrations.last().statusCode, 401);
    QVERIFY(console.anyContains(QStringLiteral("challenge is not answered")));
    // Just the first REGISTER: the refused challenge must not lead to a second one, with or
    // without credentials.
    QCOMPARE(m_server->peer->countRequests("REGISTER"), 1);
    for (const QByteArray &raw : m_server->peer->rawLog())
        QVERIFY2(!raw.contains("X-Injected"), raw.constData());
    a.ua->stop();
}


// The refused rows hold text that would end the To line early, bring angle brackets of its own, or
// be too long.
void TestSipProtocol::dialledTargetStaysOnOneLine_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("placed");
    QTest::newRow("a number") << "3001" << true;
    QTest::newRow("a SIP URI") << "sip:3001@direct.test" << true;
    QTest::newRow("header after the number") << "3001\r\nX-Injected: yes" << false;
    QTest::newRow("LF after the number") << "3001\nX-Injected: yes" << false;
    // Joined from pieces so that the NUL really is inside the string and the X stands behind it.
    QTest::newRow("NUL in the number") << QStringLiteral("3001") + QChar(0) + QStringLiteral("X") << false;
    QTest::newRow("header in a SIP URI") << "sip:3001@direct.test\r\nX-Injected: yes" << false;
    QTest::newRow("a name-addr") << "\"Eve\" <sip:3001@direct.test>" << false;
    QTest::newRow("over-long") << QString(300, QLatin1Char('3')) << false;
}

// A number dialled goes into the request URI and the To header: one that would not stay there as one line
// places no call and sends nothing.
void TestSipProtocol::dialledTargetStaysOnOneLine()
{
    QFETCH(QString, target);
    QFETCH(bool, placed);
    Agent a;
    QVERIFY(connectAndRegister(a, *m_server));
    // Set when call() throws. A target that cannot be used is reported to the caller as an error,
    // not as a failed call.
    bool refused = false;
    try {
        testenv::await(a.ua->call(target, true, nullptr));
    } catch (const sip::SipError &) {
        refused = true;
    }
    QCOMPARE(refused, !placed);
    if (placed) {
        sip::Message invite = m_server->peer->waitRequest("INVITE");
        QVERIFY(invite);
        // A bare number and a full URI have to lead to the same user in the request URI.
        QCOMPARE(sip::userOf(invite->req_uri), QByteArray("3001"));
    } else {
        testenv::nothingMoreWithin(200); // nothing may be sent: there is no event to wait for
        QCOMPARE(m_server->peer->countRequests("INVITE"), 0);
    }
    // Covers accepted and refused targets alike, and the REGISTER sent before them.
    for (const QByteArray &raw : m_server->peer->rawLog())
        QVERIFY2(!raw.contains("X-Injected"), raw.constData());
    a.ua->stop();
}

// A QCoreApplication supplies the event loop that the sockets, the timers and the waits need.
QTEST_GUILESS_MAIN(TestSipProtocol)
#include "tst_sip_protocol.moc"
