// The node link on its own: a fake owner in place of the account, no shared state, the node's WebSocket
// double as the node. What the link does itself (REGISTER and AWAKE_STATUS from what the owner says, PING
// answered, ahead of frames that wait, frames cut short in the log and at most one a second at the default
// level, PING/PONG only at debug level, the frame limit, bad frames dropped aloud) and what it hands to its
// owner.

#include "node_ws_double.h"

#include "capture.h"

#include "core/redact.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "models/user/session_model.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTest>

#include <functional>
#include <stdexcept>
#include <thread>

using testenv::ConsoleCapture;

namespace {

class FakeOwner : public WSClient::Owner {
public:
    struct Seen {
        QString type;
        Json frame;
        std::shared_ptr<SessionModel> session;
    };

    std::shared_ptr<SessionModel> session;
    bool registered = false;
    QList<Seen> seen;
    QList<std::shared_ptr<SessionModel>> announcedFor;
    int channelRequests = 0;
    std::function<void()> onChannelRequest;

    std::shared_ptr<SessionModel> currentSession() const override { return session; }
    WSClient::Announcement announcement(const std::shared_ptr<SessionModel> &s) const override
    {
        const_cast<FakeOwner *>(this)->announcedFor << s;
        return {s ? s->user.username : QStringLiteral("nobody"), QStringLiteral("7001"), QStringLiteral("c-name"),
                QStringLiteral("c-host"), QStringLiteral("wss"), QStringLiteral("macos"), QStringLiteral("tok-7001")};
    }
    std::shared_ptr<CallModel> makeOutgoingCall(const QString &authUser, const QString &callerUsername,
                                                const QString &number) const override
    {
        return CallModel::outgoingFrom(authUser, callerUsername, number);
    }
    bool isRegistered() const override { return registered; }
    void channelListRequested() override
    {
        ++channelRequests;
        if (onChannelRequest)
            onChannelRequest();
    }
    bool frameReceived(WSClient &, const QString &type, const Json &frame, const std::shared_ptr<SessionModel> &s) override
    {
        if (type == QLatin1String("THROWS"))
            throw json::TypeError("THROWS: \"data\" is not a list");
        if (type == QLatin1String("SLOW"))
            // Work that takes long, such as a big list to apply on a loaded machine.
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        else if (type != QLatin1String("KNOWN"))
            return false;
        seen << Seen{type, frame, s};
        return true;
    }
    std::shared_ptr<void> keepAlive() override { return nullptr; }
};

std::shared_ptr<SessionModel> sessionOf(const QString &username)
{
    return std::make_shared<SessionModel>(QStringLiteral("sid-") + username, std::nullopt,
                                          UserModel(QString(), UserProfileModel(), username), nullptr);
}

QString dateless(const Json &frame)
{
    Json copy = frame;
    if (copy.contains("date"))
        copy["date"] = "<date>";
    return QString::fromStdString(copy.dump());
}

// Lines that report a dropped frame or a connection closed for a frame over the limit.
int diagnosticLines(const ConsoleCapture &console)
{
    return console.count(QStringLiteral("475!!! _OnWSStreamListen")) + console.count(QStringLiteral("1711: onDone: the node sent"));
}

} // namespace

class TestNodeLink : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void registerSpeaksForTheOwner();
    void awakeAndChannelRequestAskTheOwner();
    void framesGoToTheOwner();
    void badFramesAreDroppedAloud_data();
    void badFramesAreDroppedAloud();
    void longFramesAreLoggedCutShort();
    void frameLinesAtMostOneASecond();
    void pingPongIsQuietAtTheDefaultLevel();
    void pingIsAnsweredAheadOfWaitingFrames();

private:
    // A link of m_owner, connected, its REGISTER seen; frames start empty.
    bool connectLink(const std::shared_ptr<SessionModel> &startSession = nullptr);
    void pingBarrier();

    doubles::NodeWsDouble m_node;
    std::unique_ptr<FakeOwner> m_owner;
    std::unique_ptr<WSClient> m_link;
};

void TestNodeLink::initTestCase() { QVERIFY(m_node.start()); }

void TestNodeLink::init()
{
    m_node.abortAll();
    m_node.clearFrames();
    m_node.setOutgoingFrameSize(0);
    m_owner = std::make_unique<FakeOwner>();
    m_owner->session = sessionOf(QStringLiteral("alice"));
    m_link = std::make_unique<WSClient>(m_owner.get(), m_node.hostname());
}

void TestNodeLink::cleanup()
{
    m_link.reset();
    m_owner.reset();
    m_node.abortAll();
    QLoggingCategory::setFilterRules(QString());
}

bool TestNodeLink::connectLink(const std::shared_ptr<SessionModel> &startSession)
{
    const int registers = m_node.count(QStringLiteral("REGISTER"));
    m_link->startWSIfNeeded(startSession);
    if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 1))
        return false;
    if (!QTest::qWaitFor([&] { return m_link->state == WSClient::Connected; }, 5000))
        return false;
    m_node.clearFrames();
    return true;
}

void TestNodeLink::pingBarrier()
{
    const int pongs = m_node.count(QStringLiteral("PONG"));
    m_node.ping();
    QVERIFY(m_node.waitForFrames(QStringLiteral("PONG"), pongs + 1, 10000));
    // A PING is answered ahead of frames that wait (when they came faster than they were handled).
    QTRY_COMPARE(m_link->framesWaiting(), 0);
}

void TestNodeLink::registerSpeaksForTheOwner()
{
    // A start without a session takes the owner's session of that moment.
    const std::shared_ptr<SessionModel> alice = m_owner->session;
    m_link->startWSIfNeeded(nullptr);
    QCOMPARE(m_link->state, WSClient::Connecting);
    m_owner->session = sessionOf(QStringLiteral("bob"));
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
    QCOMPARE(m_link->state, WSClient::Connected);
    const doubles::NodeWsDouble::Frame first = m_node.frames().first();
    QCOMPARE(first.type, QStringLiteral("REGISTER"));
    QCOMPARE(dateless(first.json),
             QStringLiteral(R"({"type":"REGISTER","username":"alice","exten":"7001","contact_name":"c-name",)"
                            R"("contact_host":"c-host","contact_transport":"wss","device_type":"macos",)"
                            R"("device_token":"tok-7001","date":"<date>"})"));
    QCOMPARE(m_owner->announcedFor.last(), alice);

    // A REGISTER handed a session speaks for that one.
    const std::shared_ptr<SessionModel> carol = sessionOf(QStringLiteral("carol"));
    m_link->sendWSRegisterIfNeeded(carol);
    QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER"), 2));
    QCOMPARE(json::textForm(m_node.frames(QStringLiteral("REGISTER")).last().json, "username"), QStringLiteral("carol"));

    // The outgoing call record names the owner's current user as the caller.
    const std::shared_ptr<CallModel> record = m_link->createOutgoingCallCommon(QStringLiteral("7001"), QStringLiteral("7002"));
    QVERIFY(record);
    QCOMPARE(m_owner->announcedFor.last(), m_owner->session);
}

void TestNodeLink::awakeAndChannelRequestAskTheOwner()
{
    QVERIFY(connectLink());
    m_link->sendWSAwakeStatus(1, nullptr);
    pingBarrier();
    QCOMPARE(m_node.count(QStringLiteral("AWAKE_STATUS")), 0);

    m_owner->registered = true;
    m_link->sendWSAwakeStatus(0, nullptr);
    QVERIFY(m_node.waitForFrames(QStringLiteral("AWAKE_STATUS")));
    QCOMPARE(m_node.frames(QStringLiteral("AWAKE_STATUS")).first().text,
             QStringLiteral(R"({"type":"AWAKE_STATUS","status":"0","device_token":"tok-7001"})"));

    // The owner hears of the channel request before the frame is written.
    int writtenBefore = -1;
    m_owner->onChannelRequest = [&] { writtenBefore = m_node.count(QStringLiteral("AMI_CORESHOWCHANNELS")); };
    m_link->sendWSAMICoreShowChannels();
    QVERIFY(m_node.waitForFrames(QStringLiteral("AMI_CORESHOWCHANNELS")));
    QCOMPARE(m_owner->channelRequests, 1);
    QCOMPARE(writtenBefore, 0);
}

void TestNodeLink::framesGoToTheOwner()
{
    const std::shared_ptr<SessionModel> start = sessionOf(QStringLiteral("dave"));
    QVERIFY(connectLink(start));
    m_node.send(Json{{"type", "KNOWN"}, {"n", 1}});
    pingBarrier();
    // PING is the link's own business: answered with exactly {"type":"PONG"}, not handed on.
    QCOMPARE(m_owner->seen.size(), 1);
    QCOMPARE(m_owner->seen.first().type, QStringLiteral("KNOWN"));
    QCOMPARE(m_owner->seen.first().frame.at("n").get<int>(), 1);
    QCOMPARE(m_owner->seen.first().session, start);
    QCOMPARE(m_node.frames().last().text, QStringLiteral(R"({"type":"PONG"})"));
    QCOMPARE(m_node.count(), 1);
}

void TestNodeLink::badFramesAreDroppedAloud_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("diagnostic");
    QTest::addColumn<bool>("closes");

    QTest::newRow("one frame over 16 MB") << "big frame" << "1711: onDone: the node sent a frame over 16 MB" << true;
    QTest::newRow("a message over 16 MB in 512 KB frames") << "big message" << "1711: onDone: the node sent a frame over 16 MB" << true;
    QTest::newRow("binary over 16 MB") << "big binary" << "1711: onDone: the node sent a frame over 16 MB" << true;
    QTest::newRow("no type") << R"({"data":{"Aor":"101"}})" << "a frame without a text \"type\" is dropped" << false;
    QTest::newRow("type a number") << R"({"type":7})" << "a frame without a text \"type\" is dropped" << false;
    QTest::newRow("type null") << R"({"type":null})" << "a frame without a text \"type\" is dropped" << false;
    QTest::newRow("type an object") << R"({"type":{"name":"KNOWN"}})" << "a frame without a text \"type\" is dropped" << false;
    QTest::newRow("unknown type") << R"({"type":"UNHEARD_OF"})" << "unknown type \"UNHEARD_OF\"; the frame is dropped" << false;
    QTest::newRow("members of unexpected types") << R"({"type":"THROWS"})" << "THROWS: \"data\" is not a list" << false;
    QTest::newRow("not JSON") << R"({"type":"KNOWN")" << "475!!! _OnWSStreamListen" << false;
    // Text that cannot be decoded cannot be redacted: none of it is printed.
    QTest::newRow("not JSON, a secret inside") << R"({"type":"KNOWN","password":"hunter2\q"})" << "malformed JSON" << false;
    QTest::newRow("a JSON list") << R"([{"type":"KNOWN"}])" << "a frame must be a JSON object" << false;
    QTest::newRow("binary") << "binary" << "a binary frame of" << false;
}

void TestNodeLink::badFramesAreDroppedAloud()
{
    QFETCH(QString, kind);
    QFETCH(QString, diagnostic);
    QFETCH(bool, closes);
    QVERIFY(connectLink());
    const int accepted = m_node.connectionsAccepted();
    const int closed = int(m_node.closeCodes().size());
    ConsoleCapture console;

    const qint64 over = WSClient::kMaxFrameBytes + 1;
    if (kind == QLatin1String("big frame")) {
        m_node.setOutgoingFrameSize(quint64(over) + 64);
        m_node.send(Json{{"type", "KNOWN"}, {"data", std::string(size_t(over), 'x')}});
    } else if (kind == QLatin1String("big message")) {
        m_node.send(Json{{"type", "KNOWN"}, {"data", std::string(size_t(over), 'x')}});
    } else if (kind == QLatin1String("big binary")) {
        m_node.sendBinary(QByteArray(over, 'x'));
    } else if (kind == QLatin1String("binary")) {
        m_node.sendBinary(QByteArrayLiteral(R"({"type":"KNOWN"})"));
    } else {
        m_node.sendText(kind);
    }

    if (closes) {
        // Closed with "too much data", then back three seconds later like after any close.
        QVERIFY(QTest::qWaitFor([&] { return int(m_node.closeCodes().size()) > closed; }, 20000));
        QCOMPARE(m_node.closeCodes().last(), int(QWebSocketProtocol::CloseCodeTooMuchData));
        QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER"), 1, 15000));
        QCOMPARE(m_node.connectionsAccepted(), accepted + 1);
        // Nothing of the frame was logged or handed on.
        for (const QString &line : console.lines())
            QVERIFY2(line.size() < 2 * WSClient::kLoggedFrameChars, qPrintable(line.left(200)));
    }
    pingBarrier();
    for (const QString &line : console.lines())
        QVERIFY2(!line.contains(QLatin1String("hunter2")), qPrintable(line.left(200)));
    QCOMPARE(console.count(diagnostic), 1);
    QCOMPARE(diagnosticLines(console), 1);
    QVERIFY(m_owner->seen.isEmpty());
    QCOMPARE(m_link->state, WSClient::Connected);
    if (!closes)
        QCOMPARE(m_node.connectionsAccepted(), accepted);

    // Still working: the next frame reaches the owner.
    m_node.send(Json{{"type", "KNOWN"}});
    pingBarrier();
    QCOMPARE(m_owner->seen.size(), 1);
}

void TestNodeLink::longFramesAreLoggedCutShort()
{
    QVERIFY(connectLink());
    ConsoleCapture console;
    const std::string pad(20000, 'x');
    // The secret comes first, so a cut made before the redaction would leave it in the printed part.
    m_node.send(Json{{"type", "KNOWN"}, {"password", "hunter2"}, {"pad", pad}});
    m_link->sendWSSIPRing(QStringLiteral("tok"), QStringLiteral("c-1"), QString::fromStdString(pad));
    QVERIFY(m_node.waitForFrames(QStringLiteral("SIP_RING")));
    pingBarrier();

    QCOMPARE(m_owner->seen.size(), 1);
    QCOMPARE(m_owner->seen.first().frame.at("pad").get<std::string>().size(), pad.size());
    QCOMPARE(json::textForm(m_node.frames(QStringLiteral("SIP_RING")).first().json, "state").size(), qsizetype(pad.size()));
    int cut = 0;
    for (const QString &line : console.lines()) {
        QVERIFY2(!line.contains(QLatin1String("hunter2")), qPrintable(line.left(200)));
        QVERIFY2(line.size() <= WSClient::kLoggedFrameChars + 40, qPrintable(line.left(200)));
        if (line.endsWith(QLatin1String(" characters)")))
            ++cut;
    }
    QCOMPARE(cut, 2); // the frame in and the frame out
    // The first 200 characters of the redacted frame, and the redacted frame's length.
    const QString redacted = redact::text(QString::fromUtf8(json::dump(Json{{"type", "KNOWN"}, {"password", "hunter2"}, {"pad", pad}})));
    QCOMPARE(console.count(QStringLiteral("<- %1... (%2 characters)").arg(redacted.left(200), QString::number(redacted.size()))), 1);

    // A cut never splits a character in two: text that ends on half of a pair loses the whole pair.
    const QString emoji = QStringLiteral("😀");
    const QString text = QString(WSClient::kLoggedFrameChars - 1, u'x') + emoji + QStringLiteral("tail");
    QCOMPARE(WSClient::loggedForm(text), QString(WSClient::kLoggedFrameChars - 1, u'x')
                                             + QStringLiteral("... (%1 characters)").arg(text.size()));
    // Place markers in a frame stay text.
    const QString marked = QStringLiteral("%1%2") + QString(300, u'y');
    QCOMPARE(WSClient::loggedForm(marked), marked.left(200) + QStringLiteral("... (304 characters)"));
}

// A node that floods the link gets one line a second at the default level, the rest at debug level; every
// frame still reaches the owner, and the next line shown says how many were not.
void TestNodeLink::frameLinesAtMostOneASecond()
{
    QVERIFY(connectLink());
    const auto frameLines = [](const ConsoleCapture &console) {
        QStringList out;
        for (const QString &line : console.lines())
            if (line.startsWith(QLatin1String("<- ")))
                out << line;
        return out;
    };
    {
        ConsoleCapture console;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 200; ++i)
            m_node.send(Json{{"type", "KNOWN"}, {"n", i}});
        pingBarrier();
        const qint64 took = clock.elapsed();
        QCOMPARE(m_owner->seen.size(), 200);
        const QStringList first = frameLines(console);
        QVERIFY2(first.size() >= 1 && first.size() <= 1 + took / WSClient::kFrameLineIntervalMs, qPrintable(first.join(u'\n')));
        QCOMPARE(first.first(), QStringLiteral(R"(<- {"type":"KNOWN","n":0})"));

        // Frames keep coming until the interval has passed: the next line names the frames not shown.
        int sent = 200;
        QVERIFY(QTest::qWaitFor([&] {
            m_node.send(Json{{"type", "KNOWN"}, {"n", sent++}});
            return frameLines(console).size() > first.size();
        }, 10000));
        pingBarrier();
        QCOMPARE(m_owner->seen.size(), sent);
        const QStringList lines = frameLines(console);
        const QString next = lines.at(first.size());
        QVERIFY2(next.startsWith(QLatin1String("<- (")) && next.contains(QLatin1String(" more since the last shown, at debug level) {")),
                 qPrintable(next));
        // Exactly the frames between the two shown.
        const auto numberIn = [](const QString &line) { return json::parse(line.mid(line.indexOf(u'{')).toUtf8()).at("n").get<int>(); };
        const int notShown = next.mid(4, next.indexOf(u' ', 4) - 4).toInt();
        QCOMPARE(notShown, numberIn(next) - numberIn(first.last()) - 1);
        QVERIFY(notShown > 0);
    }

    // Whoever asks for them gets every frame.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.nodelink.debug=true"));
    ConsoleCapture all;
    for (int i = 0; i < 50; ++i)
        m_node.send(Json{{"type", "KNOWN"}, {"n", i}});
    pingBarrier();
    QCOMPARE(frameLines(all).size(), 50 + 1); // and the PING
}

void TestNodeLink::pingPongIsQuietAtTheDefaultLevel()
{
    QVERIFY(connectLink());
    {
        ConsoleCapture console;
        for (int i = 0; i < 100; ++i)
            pingBarrier();
        QCOMPARE(m_node.count(QStringLiteral("PONG")), 100);
        QCOMPARE(console.lines(), QStringList());
    }
    // They are there for whoever asks for them.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.nodelink.debug=true"));
    ConsoleCapture console;
    pingBarrier();
    QCOMPARE(console.count(QStringLiteral(R"(<- {"type":"PING"})")), 1);
    QCOMPARE(console.count(QStringLiteral(R"(-> {"type":"PONG"})")), 1);
}

// Frames that come faster than they are handled wait their turn; the node's PING does not wait behind them,
// and the frames are then handled in arrival order, none lost.
void TestNodeLink::pingIsAnsweredAheadOfWaitingFrames()
{
    QVERIFY(connectLink());
    constexpr int kSlow = 20; // 30 ms each
    int handledAtPong = -1;
    int waitingAtPong = -1;
    QObject watching; // the watch ends with this test
    connect(&m_node, &doubles::NodeWsDouble::frameReceived, &watching, [&](int index) {
        if (handledAtPong < 0 && m_node.frames().at(index).type == QLatin1String("PONG")) {
            handledAtPong = int(m_owner->seen.size());
            waitingAtPong = m_link->framesWaiting();
        }
    });
    for (int i = 0; i < kSlow; ++i)
        m_node.send(Json{{"type", "SLOW"}, {"n", i}});
    m_node.ping();
    QVERIFY(m_node.waitForFrames(QStringLiteral("PONG"), 1, 10000));
    QVERIFY2(handledAtPong < kSlow / 2, qPrintable(QString::number(handledAtPong)));
    QVERIFY(waitingAtPong > 0);
    QTRY_COMPARE(m_owner->seen.size(), kSlow);
    QCOMPARE(m_link->framesWaiting(), 0);
    for (int i = 0; i < kSlow; ++i)
        QCOMPARE(m_owner->seen.at(i).frame.at("n").get<int>(), i);
    QCOMPARE(m_node.count(QStringLiteral("PONG")), 1);
}

QTEST_GUILESS_MAIN(TestNodeLink)
#include "tst_node_link.moc"
