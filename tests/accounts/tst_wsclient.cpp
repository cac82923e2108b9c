// The node link against the node's WebSocket double: connection timing and retries, one socket at a time,
// REGISTER first, the frames it writes, what each received type does, and bad frames that must not break it.

#include "accounts_test_util.h"
#include "central_double.h"
#include "node_ws_double.h"

#include "testenv.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>

using namespace accounts_test;

namespace {

// Accepts TCP connections and drops them at once: a node whose link cannot be established.
class DroppingServer : public QTcpServer {
public:
    // Milliseconds from construction to each connection taken, one entry per connection, so the
    // size is the number of attempts that got as far as TCP.
    QList<qint64> accepted;
    QElapsedTimer clock;
    DroppingServer() { clock.start(); }

protected:
    // Overrides the step in which QTcpServer would wrap the descriptor in a socket and queue it as
    // pending. The connection is ended right here instead, so the client's TLS handshake never
    // gets an answer.
    void incomingConnection(qintptr handle) override
    {
        accepted << clock.elapsed();
        QTcpSocket s;
        // The local socket takes ownership of the descriptor. Without this the descriptor would
        // stay open and the client would wait on a silent connection instead of seeing it drop.
        s.setSocketDescriptor(handle);
        s.abort();
    }
};

// Gives the frame as compact JSON text with the value of "date" replaced by a fixed placeholder,
// so that a frame stamped with the current time can be compared with a constant. The placeholder
// keeps the member's position, so the comparison still covers member order.
QString dateless(const Json &frame)
{
    Json copy = frame;
    // The check matters: assigning through the index operator would add a "date" to frames that
    // have none, and a plain {"type":"PONG"} would no longer match its expected text.
    if (copy.contains("date"))
        copy["date"] = "<date>";
    return QString::fromStdString(copy.dump());
}

const QRegularExpression kIsoLocal(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));

} // namespace

// Qt Test runs init(), one test and cleanup() for each data row, while a single node double serves
// the whole class. Its connection counter therefore runs on from test to test, and tests that
// check it take the value first and compare the difference. Most tests get a ready link from
// connected(), make the node or the link send something, and use pingBarrier() before they look at
// the result.
class TestWsClient : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void connectsAfterOneSecondRegisterFirst();
    void retriesWhileUnavailable_data();
    void retriesWhileUnavailable();
    void oneSocketAtATime();
    void framesWaitForTheConnection();
    void reconnectsAfterClose_data();
    void reconnectsAfterClose();
    void stopEndsReconnection();

    void outgoingFrames_data();
    void outgoingFrames();
    void awakeOnlyWhileRegistered();

    void incomingTypes_data();
    void incomingTypes();
    void moreExtensions();
    void contactStatus_data();
    void contactStatus();
    void channelRows();
    void ckHangup_data();
    void ckHangup();
    void malformedFramesKeepTheLink_data();
    void malformedFramesKeepTheLink();
    void join200_data();
    void join200();
    void disjoined_data();
    void disjoined();

private:
    std::shared_ptr<SipModel> linkedAccount(const QString &host, const QString &authUser = QStringLiteral("1001"));
    // An account of m_node with its link up and its REGISTER seen; frames and buses start empty.
    std::shared_ptr<SipModel> connected();
    // A PING answered and no frame left waiting: every frame sent before it has been handled and its bus
    // messages delivered.
    void pingBarrier();

    // Started once in initTestCase() and kept for the whole run; init() only clears what an
    // earlier test left in it. The platform and the agents below are made anew for each test.
    doubles::NodeWsDouble m_node;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<FakeAgents> m_agents;
};

// When this check fails Qt Test runs none of the test functions, so they may all rely on a
// listening node.
void TestWsClient::initTestCase() { QVERIFY(m_node.start()); }

// Brings back the same starting point for each test and each data row. Tests rely on the account
// list being empty here: malformedFramesKeepTheLink(), for one, expects exactly one account after
// adding its own.
void TestWsClient::init()
{
    m_platform = std::make_unique<Platform>();
    m_agents = std::make_unique<FakeAgents>();
    resetGlobals(kVoipToken);
    // The "handshake rejected" row of retriesWhileUnavailable() leaves rejection switched on, and
    // without this line no later test could connect.
    m_node.setRejectHandshakes(false);
    // Connections go before the frames are cleared; the other way round, a connection still open
    // could add a frame after the clearing.
    m_node.abortAll();
    m_node.clearFrames();
}

void TestWsClient::cleanup()
{
    // The globals let go of their accounts while the agents and the platform still exist; those
    // two then go in the reverse of the order in which init() made them.
    resetGlobals(kVoipToken);
    m_node.abortAll();
    m_agents.reset();
    m_platform.reset();
}

// Makes an account whose link is already on its way: nothing here starts it, yet its state is
// Connecting as soon as this returns. The account is also held by Globals::sips, so it outlives
// the caller's pointer, and pingBarrier() finds its link there.
std::shared_ptr<SipModel> TestWsClient::linkedAccount(const QString &host, const QString &authUser)
{
    std::shared_ptr<SipModel> account = SipModel::fromJson(accountRecord(host, authUser));
    Globals::sips.append(account);
    return account;
}

// Returns null when the link does not come up in time. The QVERIFY macro cannot be used in a
// function that returns a value, so each caller has to check the pointer itself.
std::shared_ptr<SipModel> TestWsClient::connected()
{
    // Counted before the account exists, so that the wait below can only be satisfied by a
    // REGISTER that arrives from now on.
    const int registers = m_node.count(QStringLiteral("REGISTER"));
    std::shared_ptr<SipModel> account = linkedAccount(m_node.hostname());
    if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 1))
        return nullptr;
    // The node having the REGISTER does not by itself show what state the link reports, so that is
    // waited for separately.
    if (!QTest::qWaitFor([&] { return account->wsClient()->state == WSClient::Connected; }, 5000))
        return nullptr;
    // Callers count from zero after this. In reconnectsAfterClose(), for example, the first
    // REGISTER found must belong to the new connection, not to this one.
    m_node.clearFrames();
    return account;
}

// Leaves its own PONG among the node's frames, which callers have to count in: one barrier gives
// one PONG, two give two. A failed check in here returns only from this function; the test is
// marked as failed but its caller carries on.
void TestWsClient::pingBarrier()
{
    // Counting from the present number lets a test use the barrier more than once; a fixed target
    // of 1 would be met at once by the first call's PONG.
    const int pongs = m_node.count(QStringLiteral("PONG"));
    m_node.ping();
    QVERIFY(m_node.waitForFrames(QStringLiteral("PONG"), pongs + 1, 10000));
    // A PING is answered ahead of frames that wait (when they came faster than they were handled).
    QTRY_VERIFY(std::all_of(Globals::sips.begin(), Globals::sips.end(), [](const std::shared_ptr<SipModel> &a) {
        // Empty entries and accounts without a link have nothing to wait for and count as done,
        // and so does an empty account list.
        return !a || !a->wsClient() || a->wsClient()->framesWaiting() == 0;
    }));
    // And what handling them posted is delivered.
    testenv::drainEvents();
}

// Covers the start of a link from creation to first frame: the pause before the socket opens, the
// single connection it makes, the path it asks for and the exact REGISTER it sends.
void TestWsClient::connectsAfterOneSecondRegisterFirst()
{
    const int accepted = m_node.connectionsAccepted();
    const qint64 t0 = m_node.clock();
    std::shared_ptr<SipModel> account = linkedAccount(m_node.hostname());
    WSClient *link = account->wsClient();
    // The link reports Connecting during the initial pause too, before any socket has been opened.
    QCOMPARE(link->state, WSClient::Connecting);
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));

    // Both times come from the node's clock. The lower limit allows 100 ms of timer slack on the
    // one second: 1040 ms passes, while 300 ms would mean that the link did not pause.
    const qint64 waited = m_node.handshakeTimes().last() - t0;
    QVERIFY2(waited >= 900 && waited < 3000, qPrintable(QStringLiteral("first attempt after %1 ms").arg(waited)));
    QCOMPARE(m_node.connectionsAccepted(), accepted + 1);
    QCOMPARE(m_node.paths().last(), QStringLiteral("/ws"));
    QCOMPARE(link->state, WSClient::Connected);

    // The first frame of the connection is REGISTER, its members in order.
    const doubles::NodeWsDouble::Frame first = m_node.frames().first();
    QCOMPARE(first.type, QStringLiteral("REGISTER"));
    QCOMPARE(keysOf(first.json), (QStringList{"type", "username", "exten", "contact_name", "contact_host",
                                              "contact_transport", "device_type", "device_token", "date"}));
    // The whole text is compared, so a missing, extra or differently typed member fails as well;
    // empty contact fields are expected to be sent as empty texts, not left out.
    QCOMPARE(dateless(first.json),
             QStringLiteral(R"({"type":"REGISTER","username":"alice","exten":"1001","contact_name":"",)"
                            R"("contact_host":"","contact_transport":"","device_type":"macos",)"
                            R"("device_token":"push-token-1","date":"<date>"})"));
    QVERIFY2(kIsoLocal.match(json::textForm(first.json, "date")).hasMatch(), first.text.toUtf8());

    // On "ios" the VoIP token speaks for the install.
    Globals::session->device->type = QStringLiteral("ios");
    // Without clearing, frames().first() below would still be the REGISTER sent as "macos", which
    // carries the push token.
    m_node.clearFrames();
    link->sendWSRegisterIfNeeded(Globals::session);
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
    QCOMPARE(json::textForm(m_node.frames().first().json, "device_token"), QStringLiteral("voip-token-1"));
}

// Each row makes the connection fail at a different stage: no listener, a TCP connection that is
// cut, a refused WebSocket handshake, and a certificate that the link does not accept. The timing
// expected is the same for all four.
void TestWsClient::retriesWhileUnavailable_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("refused") << "refused";
    QTest::newRow("dropped before TLS") << "dropped";
    QTest::newRow("handshake rejected") << "rejected";
    QTest::newRow("certificate not trusted") << "untrusted";
}

// Sets up a host that fails in the row's way, then records attempts and state changes until the
// third attempt. The link must pause about one second before the first attempt and about three
// before each further one, and must not report a connection in between.
void TestWsClient::retriesWhileUnavailable()
{
    QFETCH(QString, kind);
    ConsoleCapture console;
    // Declared outside the branches because it has to go on listening for the whole test; only the
    // "dropped" row makes it listen.
    DroppingServer dropping;
    doubles::NodeWsDouble untrusted;
    QString host;
    if (kind == QLatin1String("refused")) {
        // An address where nothing listens on the node's port.
        for (int n = 254; n > 200 && host.isEmpty(); --n) {
            // Being able to listen shows that no other server holds this address and port. The
            // probe is destroyed at the end of each pass, which closes the port again, so
            // connections to the chosen host are refused.
            QTcpServer probe;
            if (probe.listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), 8180))
                host = QStringLiteral("127.0.0.%1").arg(n);
        }
    } else if (kind == QLatin1String("dropped")) {
        for (int n = 254; n > 200 && host.isEmpty(); --n)
            if (dropping.listen(QHostAddress(QStringLiteral("127.0.0.%1").arg(n)), 8180))
                host = QStringLiteral("127.0.0.%1").arg(n);
    } else if (kind == QLatin1String("rejected")) {
        m_node.setRejectHandshakes(true);
        host = m_node.hostname();
    } else {
        // Uses a node double of its own, so the shared node's settings stay as they are. In the
        // other rows it is never started, and the check for zero connections on it holds
        // trivially.
        QVERIFY(untrusted.start(QString(), true));
        host = untrusted.hostname();
    }
    QVERIFY(!host.isEmpty());
    const int accepted = m_node.connectionsAccepted();

    QElapsedTimer clock;
    clock.start();
    std::shared_ptr<SipModel> account = linkedAccount(host);
    WSClient *link = account->wsClient();
    QList<qint64> attempts;
    QList<WSClient::State> states;
    // Connecting the handlers only after the account was made loses nothing, because the first
    // attempt comes about a second later.
    connect(link, &WSClient::connectAttempt, this, [&] { attempts << clock.elapsed(); });
    connect(link, &WSClient::stateChanged, this, [&](WSClient::State s) { states << s; });
    // Three attempts are expected at roughly 1, 4 and 7 seconds, so the limit of 15 seconds leaves
    // ample room.
    QVERIFY(QTest::qWaitFor([&] { return attempts.size() >= 3; }, 15000));

    QVERIFY2(attempts[0] >= 900 && attempts[0] < 2500, qPrintable(QString::number(attempts[0])));
    for (int i = 1; i < attempts.size(); ++i) {
        // Attempts at 1010, 4030 and 7060 ms give gaps of 3020 and 3030 ms, both within the
        // limits. A pause that doubled each time would exceed the upper limit by the second gap.
        const qint64 gap = attempts[i] - attempts[i - 1];
        QVERIFY2(gap >= 2900 && gap < 4500, qPrintable(QStringLiteral("gap %1: %2 ms").arg(i).arg(gap)));
    }
    // The recorded list is checked rather than the present state, since it would also show a
    // Connected that lasted only a moment.
    QVERIFY(!states.contains(WSClient::Connected));
    // Two are asked for, not three: the wait above ends when the third attempt starts, and its
    // failure may not have been logged yet. The text has to match the link's message exactly,
    // including the joined words.
    QVERIFY(console.count(QStringLiteral("1715: WebsocketChannel was unable to establishconnection")) >= 2);
    QCOMPARE(m_node.connectionsAccepted(), accepted);
    QCOMPARE(untrusted.connectionsAccepted(), 0);
    // A rejected handshake gets a time here but is not expected in connectionsAccepted(). The node
    // may take it in after the link has signalled its attempt, hence the repeated check.
    if (kind == QLatin1String("rejected"))
        QTRY_VERIFY(m_node.handshakeTimes().size() >= 3);
    if (kind == QLatin1String("dropped"))
        QTRY_VERIFY(dropping.accepted.size() >= 3);
    if (kind == QLatin1String("untrusted"))
        QVERIFY(console.count(QStringLiteral("1716: node link certificate not trusted")) >= 1);
    // Globals::sips keeps the account alive after this function returns, while the handlers above
    // write to its local lists. Stopping the link now keeps a further attempt from reaching them
    // once they are gone.
    account->stop();
}

// Calls the start twice while the link is still pausing and twice when it is connected. None of
// the four may lead to a second attempt, a second connection or another REGISTER.
void TestWsClient::oneSocketAtATime()
{
    const int accepted = m_node.connectionsAccepted();
    std::shared_ptr<SipModel> account = linkedAccount(m_node.hostname());
    WSClient *link = account->wsClient();
    QSignalSpy attempts(link, &WSClient::connectAttempt);
    // A join starts the link of an account it just made, and the re-registration starts every link again.
    link->startWSIfNeeded(Globals::session);
    link->startWSIfNeeded(Globals::session);
    QVERIFY(QTest::qWaitFor([&] { return link->state == WSClient::Connected; }, 10000));
    link->startWSIfNeeded(Globals::session);
    link->startWSIfNeeded(Globals::session);
    QCOMPARE(link->state, WSClient::Connected);
    // Longer than the one second pause before a first attempt, so a second socket scheduled by one
    // of the extra starts would show up in the counts below.
    testenv::nothingMoreWithin(2500);
    QCOMPARE(attempts.count(), 1);
    QCOMPARE(m_node.connectionsAccepted(), accepted + 1);
    QCOMPARE(m_node.count(QStringLiteral("REGISTER")), 1);
}

// Distinguishes two moments before the connection is up: during the initial pause a frame is
// discarded, and once the attempt has begun it is queued.
void TestWsClient::framesWaitForTheConnection()
{
    std::shared_ptr<SipModel> account = linkedAccount(m_node.hostname());
    WSClient *link = account->wsClient();
    // No channel yet: nothing is sent, nothing is kept.
    link->sendWSAMIPark(QStringLiteral("too-early"));
    // Once the socket is opening, frames wait for it and follow the connection's REGISTER in issue order.
    connect(link, &WSClient::connectAttempt, this, [link] {
        link->sendWSSIPRing(QStringLiteral("tok"), QStringLiteral("call-1"), QStringLiteral("state-1"));
        link->sendWSAMIPark(QStringLiteral("PJSIP/1001-1"));
        link->sendWSRegisterIfNeeded(Globals::session);
    });
    // The four are the connection's own REGISTER, the ring, the park and the REGISTER asked for in
    // the handler.
    QVERIFY(m_node.waitForFrames(QString(), 4));
    pingBarrier();
    QStringList types;
    for (const auto &f : m_node.frames())
        types << f.type;
    // The last PONG comes from pingBarrier(). Had the "too-early" park been kept, the list would
    // hold a second AMI_PARK; the check of the channel below also shows that the one present is
    // the later one.
    QCOMPARE(types, (QStringList{"REGISTER", "SIP_RING", "AMI_PARK", "REGISTER", "PONG"}));
    QCOMPARE(json::textForm(m_node.frames().at(2).json, "channel"), QStringLiteral("PJSIP/1001-1"));
}

// The rows differ in who ends the connection and how: the first two close it with a WebSocket
// close code, the third cuts it without a closing handshake.
void TestWsClient::reconnectsAfterClose_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("closed by the app (1001)") << "client";
    QTest::newRow("closed by the node") << "node";
    QTest::newRow("connection dropped") << "abort";
}

// However the connection ended, the link must go through Idle and come back by itself on exactly
// one new connection, again starting with REGISTER.
void TestWsClient::reconnectsAfterClose()
{
    QFETCH(QString, how);
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    WSClient *link = account->wsClient();
    const int accepted = m_node.connectionsAccepted();

    QElapsedTimer clock;
    clock.start();
    if (how == QLatin1String("client"))
        link->closeChannel(QWebSocketProtocol::CloseCodeGoingAway);
    else if (how == QLatin1String("node"))
        m_node.closeAll(1000);
    else
        m_node.abortAll();
    QVERIFY(QTest::qWaitFor([&] { return link->state == WSClient::Idle; }, 5000));
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER"), 1, 15000));
    const qint64 gap = clock.elapsed();
    // The retry pause of about three seconds, with room below for timer slack and above for
    // closing and connecting. A return after 3150 ms passes; one after only the first attempt's
    // one second pause fails.
    QVERIFY2(gap >= 2800 && gap < 6000, qPrintable(QStringLiteral("reconnected after %1 ms").arg(gap)));
    QCOMPARE(m_node.connectionsAccepted(), accepted + 1);
    // The node numbers its connections from 1 in the order of acceptance: with 7 accepted before
    // the close, the first frame afterwards must carry number 8.
    QCOMPARE(m_node.frames().first().connection, accepted + 1);
    // Either message may report the end, depending on how the connection was lost, so their counts
    // are added up.
    QVERIFY(console.count(QStringLiteral("1711: onDone:")) + console.count(QStringLiteral("1707: onError:")) >= 1);
}

// A stopped link does not come back by itself, as it does after a close in reconnectsAfterClose(),
// but it can still be started again.
void TestWsClient::stopEndsReconnection()
{
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    WSClient *link = account->wsClient();
    QSignalSpy attempts(link, &WSClient::connectAttempt);
    link->stop();
    // Compared without letting events run first, so stop() has to set the state before it returns.
    QCOMPARE(link->state, WSClient::Idle);
    QVERIFY(QTest::qWaitFor([&] { return m_node.openConnections() == 0; }, 5000));
    // Sends after the stop go nowhere.
    link->sendWSAMIPark(QStringLiteral("after-stop"));
    // Outlasts the three second retry pause and the one second start pause even if they followed
    // one another, so a reconnection still scheduled would be seen.
    testenv::nothingMoreWithin(4500);
    QCOMPARE(attempts.count(), 0);
    // Counts frames of all types, so it also shows that the park sent after the stop did not reach
    // the node.
    QCOMPARE(m_node.count(), 0);

    // An explicit start brings it back.
    link->startWSIfNeeded(Globals::session);
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
}

// The first column picks the call made in outgoingFrames(); the second is the complete frame as
// compact JSON, in which member order counts. Only SIP_RING has a "date" among these.
void TestWsClient::outgoingFrames_data()
{
    QTest::addColumn<QString>("send");
    QTest::addColumn<QString>("expected");

    QTest::newRow("SIP_RING") << "ring"
                              << R"({"type":"SIP_RING","call_id":"c-1","device_token":"tok","state":"s","date":"<date>"})";
    QTest::newRow("AMI_CORESHOWCHANNELS") << "channels" << R"({"type":"AMI_CORESHOWCHANNELS"})";
    QTest::newRow("AMI_PARK") << "park" << R"({"type":"AMI_PARK","channel":"PJSIP/1001-0001"})";
    // The call passes just the channel, the extension and the context; the three extra members are
    // still sent, as empty texts.
    QTest::newRow("AMI_REDIRECT") << "redirect"
                                  << R"({"type":"AMI_REDIRECT","channel":"PJSIP/1001-0001","exten":"1002",)"
                                     R"("context":"from-internal","extra_channel":"","extra_exten":"","extra_context":""})";
    // The call gives only the channel and the state; "direction" with the value "all" is added by
    // the link.
    QTest::newRow("AMI_MUTEAUDIO") << "mute"
                                   << R"({"type":"AMI_MUTEAUDIO","channel":"PJSIP/1001-0001","direction":"all","state":"on"})";
    // The call passes the number 1, but the frame carries the status as a text.
    QTest::newRow("AWAKE_STATUS") << "awake" << R"({"type":"AWAKE_STATUS","status":"1","device_token":"push-token-1"})";
    QTest::newRow("PONG") << "pong" << R"({"type":"PONG"})";
}

void TestWsClient::outgoingFrames()
{
    QFETCH(QString, send);
    QFETCH(QString, expected);
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    WSClient *link = account->wsClient();
    // The link sends AWAKE_STATUS only for a registered account. Becoming registered also makes it
    // send another REGISTER, which is awaited and cleared so that the first frame seen afterwards
    // is the one under test.
    FakeAgents::of(*account)->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
    m_node.clearFrames();
    // One row to lose: asking for the channels must empty the list, so that the answer fills it
    // afresh, and no other frame may touch it. The last check of this test looks at both.
    Globals::sip_channels.append(SipChannelModel::fromJson(Json{{"Calleridnum", "1002"}}));

    if (send == QLatin1String("ring"))
        link->sendWSSIPRing(QStringLiteral("tok"), QStringLiteral("c-1"), QStringLiteral("s"));
    else if (send == QLatin1String("channels"))
        link->sendWSAMICoreShowChannels();
    else if (send == QLatin1String("park"))
        link->sendWSAMIPark(QStringLiteral("PJSIP/1001-0001"));
    else if (send == QLatin1String("redirect"))
        link->sendWSAMIRedirec(QStringLiteral("PJSIP/1001-0001"), QStringLiteral("1002"), QStringLiteral("from-internal"));
    else if (send == QLatin1String("mute"))
        link->sendWSAMIMuteAudio(QStringLiteral("PJSIP/1001-0001"), QStringLiteral("on"));
    else if (send == QLatin1String("awake"))
        link->sendWSAwakeStatus(1, Globals::session);
    else
        m_node.ping();
    QVERIFY(m_node.waitForFrames());
    const doubles::NodeWsDouble::Frame frame = m_node.frames().first();
    // The other comparison works on parsed JSON written out again, which would hide a difference
    // in spacing; this one uses the text as received.
    if (send == QLatin1String("pong"))
        QCOMPARE(frame.text, expected); // exactly, byte for byte
    QCOMPARE(dateless(frame.json), expected);
    if (frame.json.contains("date"))
        QVERIFY(kIsoLocal.match(json::textForm(frame.json, "date")).hasMatch());
    QCOMPARE(Globals::sip_channels.isEmpty(), send == QLatin1String("channels"));
}

void TestWsClient::awakeOnlyWhileRegistered()
{
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    account->wsClient()->sendWSAwakeStatus(1, Globals::session);
    account->wsClient()->sendWSAwakeStatus(0, Globals::session);
    // The link would have written any AWAKE_STATUS before its PONG, so once the PONG is here a
    // count of zero is final and needs no waiting time.
    pingBarrier();
    QCOMPARE(m_node.count(QStringLiteral("AWAKE_STATUS")), 0);

    FakeAgents::of(*account)->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    account->wsClient()->sendWSAwakeStatus(0, Globals::session);
    // Waits for this type by name, because the registration just before also produces a REGISTER
    // that may arrive first.
    QVERIFY(m_node.waitForFrames(QStringLiteral("AWAKE_STATUS")));
    QCOMPARE(json::textForm(m_node.frames(QStringLiteral("AWAKE_STATUS")).first().json, "status"), QStringLiteral("0"));
}

// For each frame type, the actions expected on the main and on the home bus, in order. An action
// may differ from the frame's type, and a frame that is understood but posts nothing has two empty
// lists and no diagnostic.
void TestWsClient::incomingTypes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QStringList>("main");
    QTest::addColumn<QStringList>("home");
    QTest::addColumn<int>("diagnostics"); // "475!!!" lines: a frame that means nothing is dropped aloud

    const QStringList none;
    QTest::newRow("CK_ANSWER 200") << QByteArray(R"({"type":"CK_ANSWER 200"})") << QStringList{"reload"} << none << 0;
    // The one row in which the two buses get different actions for the same frame.
    QTest::newRow("NEW_MESSAGE_AVAILABLE") << QByteArray(R"({"type":"NEW_MESSAGE_AVAILABLE","from":"bob"})")
                                           << QStringList{"NEW_MESSAGE_READ"} << QStringList{"NEW_MESSAGE_AVAILABLE"} << 0;
    QTest::newRow("ON_AMI_CORESHOWCHANNELSCOMPLETE") << QByteArray(R"({"type":"ON_AMI_CORESHOWCHANNELSCOMPLETE"})")
                                                     << QStringList{"ON_AMI_CORESHOWCHANNELSCOMPLETE"}
                                                     << QStringList{"ON_AMI_CORESHOWCHANNELSCOMPLETE"} << 0;
    QTest::newRow("AMI_AOR_LIST_COMPLETE") << QByteArray(R"({"type":"AMI_AOR_LIST_COMPLETE"})")
                                           << QStringList{"AMI_AOR_LIST_COMPLETE"} << QStringList{"AMI_AOR_LIST_COMPLETE"} << 0;
    // The payload is a JSON text inside the JSON frame, hence the escaped quotes; moreExtensions()
    // shows that a plain object in its place is refused.
    QTest::newRow("MORE_EXTENSIONS 200") << QByteArray(R"({"type":"MORE_EXTENSIONS 200","data":"{\"items\":[]}"})")
                                         << QStringList{"MORE_EXTENSIONS 200"} << none << 0;
    QTest::newRow("INVITE") << QByteArray(R"({"type":"INVITE","from":"1002"})") << none << none << 0;
    QTest::newRow("GET_EXTENSION 200") << QByteArray(R"({"type":"GET_EXTENSION 200","data":{}})") << none << none << 0;
    // An empty list is a valid answer that adds nothing, unlike a JOIN 200 without "data", which
    // malformedFramesKeepTheLink() expects to be reported.
    QTest::newRow("JOIN 200, empty list") << QByteArray(R"({"type":"JOIN 200","data":[]})") << none << none << 0;
    QTest::newRow("unknown type") << QByteArray(R"({"type":"SOMETHING_NEW"})") << none << none << 1;
    // Types are compared case by case: this frame gets no PONG and is reported as unknown.
    QTest::newRow("type of another case") << QByteArray(R"({"type":"ping"})") << none << none << 1;
    QTest::newRow("no type") << QByteArray(R"({"data":"x"})") << none << none << 1;
    QTest::newRow("type not a text") << QByteArray(R"({"type":7})") << none << none << 1;
}

void TestWsClient::incomingTypes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QStringList, main);
    QFETCH(QStringList, home);
    QFETCH(int, diagnostics);
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    // The recorders are made only after the link is up, so actions posted while connecting do not
    // end up in the compared lists.
    BusRecorder mainBus(*Globals::app().mainStreamController);
    BusRecorder homeBus(*Globals::app().homeStreamController);
    const int sipsBefore = int(Globals::sips.size());

    m_node.sendText(QString::fromUtf8(frame));
    pingBarrier();
    QCOMPARE(mainBus.actions(), main);
    QCOMPARE(homeBus.actions(), home);
    QCOMPARE(int(Globals::sips.size()), sipsBefore);
    // Only the PING's answer went back.
    QCOMPARE(m_node.count(), 1);
    QCOMPARE(console.count(QStringLiteral("475!!! _OnWSStreamListen")), diagnostics);
}

void TestWsClient::moreExtensions()
{
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    BusRecorder mainBus(*Globals::app().mainStreamController);
    // The second item has no name and is expected to show its number, "102", instead.
    const Json list{{"total", 2}, {"page_num", 0},
                    {"items", Json::array({{{"number", "101"}, {"name", "Reception"}}, {{"number", "102"}}})}};
    m_node.sendMoreExtensions(list);
    pingBarrier();
    const std::shared_ptr<MoreExtensionsModel> model = Globals::more_extensions;
    QCOMPARE(model->items.size(), 2);
    QCOMPARE(model->items.at(0)->name, QStringLiteral("Reception"));
    QCOMPARE(model->items.at(1)->name, QStringLiteral("102"));
    QCOMPARE(mainBus.actions(), QStringList{"MORE_EXTENSIONS 200"});

    // "data" must be a JSON text; an object is dropped and nothing changes.
    m_node.send(Json{{"type", "MORE_EXTENSIONS 200"}, {"data", list}});
    pingBarrier();
    QCOMPARE(console.count(QStringLiteral("475!!! _OnWSStreamListen")), 1);
    // The pointers are compared, not just the contents: a refused frame must leave the very same
    // model in place rather than swap in an equal or empty one.
    QCOMPARE(Globals::more_extensions, model);
    QCOMPARE(model->items.size(), 2);
    QCOMPARE(mainBus.actions(), QStringList{"MORE_EXTENSIONS 200"});
}

// The statuses expected afterwards stand in the same order as the numbers; an empty text means the
// extension was left alone. Posting depends on there being any extensions, not on one of them
// matching.
void TestWsClient::contactStatus_data()
{
    QTest::addColumn<QStringList>("numbers");
    QTest::addColumn<QString>("aor");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<bool>("posted");

    QTest::newRow("match") << QStringList{"101", "102"} << "102" << QStringList{"", "Reachable"} << true;
    QTest::newRow("first of two with the number") << QStringList{"101", "101"} << "101" << QStringList{"Reachable", ""} << true;
    QTest::newRow("no match still posts") << QStringList{"101"} << "999" << QStringList{""} << true;
    QTest::newRow("no extensions: nothing") << QStringList{} << "101" << QStringList{} << false;
}

void TestWsClient::contactStatus()
{
    QFETCH(QStringList, numbers);
    QFETCH(QString, aor);
    QFETCH(QStringList, statuses);
    QFETCH(bool, posted);
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    for (const QString &n : numbers)
        Globals::more_extensions->items << std::make_shared<ExtensionModel>(n);
    BusRecorder mainBus(*Globals::app().mainStreamController);

    m_node.sendContactStatus(aor, QStringLiteral("Reachable"));
    pingBarrier();
    QStringList now;
    for (const auto &e : Globals::more_extensions->items)
        now << e->status;
    QCOMPARE(now, statuses);
    QCOMPARE(mainBus.actions(), posted ? QStringList{"CONTACT_STATUS"} : QStringList{});
}

// The list holds one row per caller number. A new row for a number already listed replaces the old
// one and goes to the end.
void TestWsClient::channelRows()
{
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    m_node.sendChannel(Json{{"Calleridnum", "1001"}, {"Channel", "PJSIP/1001-1"}, {"Uniqueid", "u1"}});
    m_node.sendChannel(Json{{"Calleridnum", "1002"}, {"Channel", "PJSIP/1002-1"}});
    // Same number as the first row. The list goes from 1001-1, 1002-1 to 1002-1, 1001-2, which is
    // why 1002 is expected at index 0 below.
    m_node.sendChannel(Json{{"Calleridnum", "1001"}, {"Channel", "PJSIP/1001-2"}, {"Context", "from-internal"}});
    m_node.send(Json{{"type", "ON_AMI_CORESHOWCHANNEL"}, {"data", "not a row"}});
    pingBarrier();
    QCOMPARE(Globals::sip_channels.size(), 2);
    QCOMPARE(Globals::sip_channels.at(0).channel, QStringLiteral("PJSIP/1002-1"));
    QCOMPARE(Globals::sip_channels.at(1).channel, QStringLiteral("PJSIP/1001-2"));
    QCOMPARE(Globals::sip_channels.at(1).context, QStringLiteral("from-internal"));
    QCOMPARE(console.count(QStringLiteral("475!!! _OnWSStreamListen")), 1);
}

// A hangup takes effect only if the frame carries this install's device token, its uuid names a
// recorded incoming call, and that record has a call attached. Each row after the first breaks one
// of the three.
void TestWsClient::ckHangup_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<bool>("withCall");
    QTest::addColumn<bool>("hungUp");

    QTest::newRow("this install") << "push-token-1" << "call-1" << true << true;
    QTest::newRow("another install") << "someone-else" << "call-1" << true << false;
    QTest::newRow("unknown call") << "push-token-1" << "call-2" << true << false;
    QTest::newRow("record without call") << "push-token-1" << "call-1" << false << false;
}

void TestWsClient::ckHangup()
{
    QFETCH(QString, token);
    QFETCH(QString, uuid);
    QFETCH(bool, withCall);
    QFETCH(bool, hungUp);
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    sip::FakeCall *call = ua->addIncomingCall(QStringLiteral("2002"), QString(), false, QStringLiteral("call-1"));
    call->autoEvents = false;
    auto record = std::make_shared<CallModel>(QStringLiteral("1001"), QString(), QString(), QString(), QString(),
                                              QString(), QStringLiteral("2002"), QString(), QString(),
                                              QStringLiteral("call-1"), false);
    // Without this the call still exists at the agent but its record does not point to it; the
    // frame must then leave the call alone and not break on the missing call.
    if (withCall)
        record->setCall(call, call->id());
    Globals::sip_incoming_calls.insert(QStringLiteral("call-1"), record);

    m_node.send(Json{{"type", "CK_HANGUP"}, {"device_token", json::s(token)}, {"uuid", json::s(uuid)}});
    pingBarrier();
    QCOMPARE(call->hangups.size(), hungUp ? 1 : 0);
}

// Frames that are no JSON object, are binary, lack a usable type or carry data of the wrong shape.
// Each is to be dropped whole, and the last column says whether that is reported in the log.
void TestWsClient::malformedFramesKeepTheLink_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("binary");
    QTest::addColumn<int>("diagnostics");

    QTest::newRow("not JSON") << QByteArray("{\"type\":\"PING\"") << false << 1;
    QTest::newRow("text") << QByteArray("hello node") << false << 1;
    QTest::newRow("empty") << QByteArray("") << false << 1;
    QTest::newRow("JSON list") << QByteArray(R"([{"type":"PING"}])") << false << 1;
    QTest::newRow("JSON text") << QByteArray(R"("PING")") << false << 1;
    // The content alone would be a valid PING. Sent as a binary frame it must not be answered,
    // which the PONG count at the end of the test shows.
    QTest::newRow("binary frame") << QByteArray(R"({"type":"PING"})") << true << 1;
    QTest::newRow("JOIN 200 data an object") << QByteArray(R"({"type":"JOIN 200","data":{"sip_server":"x"}})") << false << 1;
    QTest::newRow("JOIN 200 list of numbers") << QByteArray(R"({"type":"JOIN 200","data":[1,2]})") << false << 1;
    QTest::newRow("JOIN 200 without data") << QByteArray(R"({"type":"JOIN 200"})") << false << 1;
    QTest::newRow("MORE_EXTENSIONS 200 not JSON inside") << QByteArray(R"({"type":"MORE_EXTENSIONS 200","data":"{"})") << false << 1;
    // The number is a JSON number instead of a text. The bad item rejects the whole list, so the
    // extensions already held remain.
    QTest::newRow("MORE_EXTENSIONS 200 bad item") << QByteArray(R"({"type":"MORE_EXTENSIONS 200","data":"{\"items\":[{\"number\":5}]}"})")
                                                  << false << 1;
    QTest::newRow("channel row missing") << QByteArray(R"({"type":"ON_AMI_CORESHOWCHANNEL"})") << false << 1;
    // The only row without a diagnostic: presence data that is not an object is ignored silently,
    // while an object with an unusable "Aor" in the rows below is reported.
    QTest::newRow("presence data wrong") << QByteArray(R"({"type":"CONTACT_STATUS","data":[1]})") << false << 0;
    // The text form of 101 would name extension 101.
    QTest::newRow("presence Aor a number") << QByteArray(R"({"type":"CONTACT_STATUS","data":{"Aor":101,"Contactstatus":"Reachable"}})")
                                           << false << 1;
    QTest::newRow("presence without Aor") << QByteArray(R"({"type":"CONTACT_STATUS","data":{"Contactstatus":"Reachable"}})")
                                          << false << 1;
    QTest::newRow("no type") << QByteArray(R"({"data":{"Aor":"101","Contactstatus":"Reachable"}})") << false << 1;
    QTest::newRow("type not a text") << QByteArray(R"({"type":["CONTACT_STATUS"],"data":{"Aor":"101"}})") << false << 1;
    QTest::newRow("unknown type") << QByteArray(R"({"type":"CONTACT_STATUS_V2","data":{"Aor":"101","Contactstatus":"Reachable"}})")
                                  << false << 1;
}

void TestWsClient::malformedFramesKeepTheLink()
{
    QFETCH(QByteArray, frame);
    QFETCH(bool, binary);
    QFETCH(int, diagnostics);
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    // Several rows name extension 101. With it present, a frame handled by mistake would set its
    // status and fail the check for an empty one.
    Globals::more_extensions->items << std::make_shared<ExtensionModel>(QStringLiteral("101"));
    const std::shared_ptr<MoreExtensionsModel> extensions = Globals::more_extensions;
    const int accepted = m_node.connectionsAccepted();

    if (binary)
        m_node.sendBinary(frame);
    else
        m_node.sendText(QString::fromUtf8(frame));
    pingBarrier();
    QCOMPARE(console.count(QStringLiteral("475!!! _OnWSStreamListen")), diagnostics);
    // Nothing of the frame stays behind, and the link is the same connection.
    QCOMPARE(Globals::more_extensions, extensions);
    QCOMPARE(extensions->items.size(), 1);
    QCOMPARE(extensions->items.first()->status, QString());
    QCOMPARE(Globals::sips.size(), 1);
    QCOMPARE(account->wsClient()->state, WSClient::Connected);
    QCOMPARE(m_node.connectionsAccepted(), accepted);
    pingBarrier();
    // One PONG for each of the two barriers. A third would mean that a malformed frame containing
    // PING had been answered, and the second shows that the link still works.
    QCOMPARE(m_node.count(QStringLiteral("PONG")), 2);
}

// The connected account 1001 exists before each row and is not among the added ones. The last
// account added becomes the selected one; if none is added the selection stays empty.
void TestWsClient::join200_data()
{
    QTest::addColumn<QByteArray>("records"); // "%1" is the node's host
    QTest::addColumn<QStringList>("added");  // auth users of the new accounts, in order
    QTest::addColumn<QString>("selected");   // auth user of the selected account afterwards ("" none)

    QTest::newRow("two accounts") << QByteArray(R"([{"sip_server":"%1","sip_portnum":":8089","auth_user":"2001","auth_password":"pw-2001","display_name":"A","roleid":"default"},)"
                                                R"({"sip_server":"%1","sip_portnum":":8089","auth_user":"2002","auth_password":"pw-2002","display_name":"B"}])")
                                  << QStringList{"2001", "2002"} << "2002";
    // Only records whose server is the node that sent them are accepted. The foreign one is
    // skipped and the rest of the list is still worked through.
    QTest::newRow("an account of another node is dropped")
        << QByteArray(R"([{"sip_server":"pbx.elsewhere.example","sip_portnum":":8089","auth_user":"2001","auth_password":"pw-2001"},)"
                      R"({"sip_server":"%1","sip_portnum":":8089","auth_user":"2003","auth_password":"pw-2003"}])")
        << QStringList{"2003"} << "2003";
    // The account already exists, so the record changes nothing: the password stays pw-1001 rather
    // than becoming pw-new, and the account is not selected either.
    QTest::newRow("known account is kept as it is")
        << QByteArray(R"([{"sip_server":"%1","sip_portnum":":8089","auth_user":"1001","auth_password":"pw-new"}])")
        << QStringList{} << "";
    // Records are taken one by one and not undone: 2004 is added, the 7 stops the work, and the
    // valid 2005 after it is not reached.
    QTest::newRow("a bad record ends the list") << QByteArray(R"([{"sip_server":"%1","sip_portnum":":8089","auth_user":"2004","auth_password":"pw-2004"},7,)"
                                                              R"({"sip_server":"%1","sip_portnum":":8089","auth_user":"2005","auth_password":"pw-2005"}])")
                                                << QStringList{"2004"} << "2004";
    // The backslash sequences are JSON escapes inside a raw string, so parsing turns them into a
    // real line break in the user name. Only that record is refused; unlike a record that is no
    // object, it does not end the list.
    QTest::newRow("an account with a header in its name is refused")
        << QByteArray(R"([{"sip_server":"%1","sip_portnum":":8089","auth_user":"2006\r\nX-Injected: yes","auth_password":"pw-2006"},)"
                      R"({"sip_server":"%1","sip_portnum":":8089","auth_user":"2007","auth_password":"pw-2007"}])")
        << QStringList{"2007"} << "2007";
}

void TestWsClient::join200()
{
    QFETCH(QByteArray, records);
    QFETCH(QStringList, added);
    QFETCH(QString, selected);
    ConsoleCapture console;
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    const int agentsBefore = int(m_agents->agents().size());

    // One arg() call replaces every %1 in the text, so records with the placeholder several times
    // all get this node's host.
    const QString text = QString::fromUtf8(records).arg(m_node.hostname());
    m_node.send(Json{{"type", "JOIN 200"}, {"data", json::parse(text.toUtf8())}});
    pingBarrier();

    QStringList now;
    for (const auto &a : Globals::sips)
        now << a->auth_user;
    QCOMPARE(now, QStringList{"1001"} + added);
    QCOMPARE(account->auth_password, QStringLiteral("pw-1001"));
    QCOMPARE(Globals::sipSelected->auth_user, selected);
    // Each new account was started and asked to register, and has its own link to the node.
    QCOMPARE(int(m_agents->agents().size()), agentsBefore + int(added.size()));
    // Starts at 1 because index 0 is the account that received the frame. It was already there and
    // is not expected to be started by the join.
    for (int i = 1; i < Globals::sips.size(); ++i) {
        const std::shared_ptr<SipModel> a = Globals::sips.at(i);
        QCOMPARE(FakeAgents::of(*a)->startedWith.size(), 1);
        QVERIFY(FakeAgents::of(*a)->registerCount >= 1);
        QVERIFY(a->wsClient() && a->wsClient() != account->wsClient());
        QCOMPARE(a->wsClient()->url, account->wsClient()->url);
    }
    // The frame was printed without its passwords.
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(QLatin1String("pw-")), qPrintable(line));
    // Makes sure that received frames were printed at all; with an empty log the password check
    // above would pass without showing anything.
    QVERIFY(console.count(QStringLiteral("<- ")) >= 1);
}

void TestWsClient::disjoined_data()
{
    QTest::addColumn<bool>("ownNode");
    QTest::newRow("this node") << true;
    QTest::newRow("another node") << false;
}

// The frame counts only when it names the node at the other end of the link. For another node
// nothing may change, even though a join with that very name exists.
void TestWsClient::disjoined()
{
    QFETCH(bool, ownNode);
    // Leaving a join is also reported to the central server, so a double of it has to be running;
    // the own-node row expects exactly one UPDATE_SIP_JOINS there.
    doubles::CentralDouble central;
    QVERIFY(central.start());
    std::shared_ptr<SipModel> account = connected();
    QVERIFY(account);
    Globals::sipSelected = account;
    const QString host = m_node.hostname();
    Globals::sip_joins.insert(host, std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED")));
    Globals::sip_joins.insert(QStringLiteral("pbx.elsewhere.example"),
                              std::make_shared<SipJoinModel>(QStringLiteral("pbx.elsewhere.example"), QStringLiteral("APPROVED")));
    BusRecorder mainBus(*Globals::app().mainStreamController);
    // The link goes away together with its account, and a plain pointer would then dangle; this
    // one becomes null.
    QPointer<WSClient> link = account->wsClient();
    QSignalSpy attempts(link.data(), &WSClient::connectAttempt);
    // Drops the test's own reference. Otherwise it would keep the account and its link alive after
    // the lists had let go of them, and the link's end would not be seen.
    account.reset();

    m_node.sendDisjoined(ownNode ? host : QStringLiteral("pbx.elsewhere.example"));
    if (!ownNode) {
        pingBarrier();
        QCOMPARE(Globals::sip_joins.size(), 2);
        QCOMPARE(Globals::sips.size(), 1);
        QVERIFY(mainBus.messages.isEmpty());
        QCOMPARE(link->state, WSClient::Connected);
        return;
    }
    // The join leaves the node: its accounts go and their links end for good.
    QTRY_COMPARE_WITH_TIMEOUT(mainBus.count(QStringLiteral("disjoined")), 1, 15000);
    QCOMPARE(Globals::sip_joins.keys(), QStringList{QStringLiteral("pbx.elsewhere.example")});
    QVERIFY(Globals::sips.isEmpty());
    // The selection is not set to null but to an account with empty fields, so it can still be
    // read.
    QVERIFY(Globals::sipSelected->sip_server.isEmpty());
    QCOMPARE(central.count(QStringLiteral("UPDATE_SIP_JOINS")), 1);
    QVERIFY(QTest::qWaitFor([&] { return m_node.openConnections() == 0; }, 5000));
    // Longer than the three second retry pause, so a reconnection left scheduled by the closing
    // would show up in the two counts below.
    testenv::nothingMoreWithin(3500);
    QCOMPARE(attempts.count(), 0);
    QCOMPARE(m_node.count(QStringLiteral("REGISTER")), 0);
}

// Supplies main() with the application object and event loop that the sockets and timers need. The
// moc file is included after it because a class with Q_OBJECT that is defined in a source file
// needs its generated code in the same unit.
QTEST_MAIN(TestWsClient)
#include "tst_wsclient.moc"
