// What an account does with its user agent's events: SIP_RING diagnostics and channel refreshes over the
// node link (seen by the node double), the call tables, and the home-bus messages that open and close call
// windows. The user agent is the double; the node link is real.

#include "accounts_test_util.h"
#include "node_ws_double.h"

#include "testenv.h"

#include <platform/one_shot.h>

#include <QTest>

using namespace accounts_test;
using sip::CallStateKind;

namespace {

// Capture that waits for the test to open its gate when video is asked for: lets one dial overtake another.
class GatedMedia : public platform::MediaEngine {
public:
    // Shared by all video requests of one engine. The wait below runs on a copy, so completing
    // this member has to release the copies as well; the test relies on that when it calls
    // complete() on it.
    platform::OneShot<> gate;
    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints c) override
    {
        // A voice request skips the gate and gets its stream without waiting, which is what lets a
        // later voice dial finish before an earlier video dial.
        if (c.video) {
            platform::OneShot<> g = gate;
            co_await g;
        }
        co_return std::make_shared<sipdouble::FakeStream>(true, c.audio, c.video);
    }
    std::unique_ptr<platform::MediaSession> createSession(const platform::MediaSessionConfig &,
                                                          std::shared_ptr<platform::MediaStream>) override
    {
        // The test that uses this engine needs only the capture stream, so no session is ever
        // handed out.
        return nullptr;
    }
};

// Builds the full text expected in the "state" field of a SIP_RING frame. It is compared verbatim,
// so a change to the wording on the account's side has to be repeated here.
QString ringState(CallStateKind kind) { return QStringLiteral("810: _handleLogCallState callState=") + sip::toText(kind); }

} // namespace

// Most tests follow one pattern: get an account from connectedAccount, attach a BusRecorder to the
// home bus, emit states on the fake agent or call, run barrier, then compare the recorded messages
// and the frames before the marker. Attaching the recorder late keeps setup messages out of the
// comparison.
class TestSipEvents : public QObject {
    Q_OBJECT
private slots:
    // The node double is started once and serves every test. Its frame list therefore carries over
    // unless it is cleared, which init does before each test or data row.
    void initTestCase();
    void init();
    void cleanup();

    void stateTable_data();
    void stateTable();
    void outgoingPostedOnce();
    void twoOutgoingCalls();
    void recordBoundWhenPlaced();
    void callEndings_data();
    void callEndings();
    void incomingRegistered();
    void incomingUnregistered();
    void withoutNodeLink();
    void registration_data();
    void registration();

private:
    // An account of the node double, registered or not, whose link is connected and whose REGISTER is seen.
    std::shared_ptr<SipModel> connectedAccount(bool registered = true);
    // Writes a marker frame on the link of account (the test's own when none) and waits for it: everything
    // the link wrote before has arrived, and the bus messages posted before have been delivered.
    void barrier(SipModel *account = nullptr);
    // Returns the frames recorded since the last clearFrames, up to the first marker. After two
    // barriers with no clear between them, it still stops at the first, so later frames are not in
    // the result.
    QList<doubles::NodeWsDouble::Frame> framesBeforeBarrier() const;

    doubles::NodeWsDouble m_node;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<FakeAgents> m_agents;
    std::shared_ptr<SipModel> m_account;
    // Not reset between tests, because the node double outlives them: each marker text is unique
    // for the whole run, and a marker from an earlier barrier can't satisfy a later wait.
    int m_barriers = 0;
};

void TestSipEvents::initTestCase() { QVERIFY(m_node.start()); }

// Runs before each data row too. The platform and agent doubles must exist before a test creates
// an account, since the account's user agent is looked up through FakeAgents.
void TestSipEvents::init()
{
    m_platform = std::make_unique<Platform>();
    m_agents = std::make_unique<FakeAgents>();
    resetGlobals(kVoipToken);
    m_node.clearFrames();
}

// Takes things down in the reverse order of init: the test's reference to the account, then the
// globals, and only then the agents and the platform that an account may still use while it is
// being destroyed.
void TestSipEvents::cleanup()
{
    m_account.reset();
    resetGlobals(kVoipToken);
    m_agents.reset();
    m_platform.reset();
}

// Returns null on a timeout instead of using QVERIFY, because that macro expands to a plain return
// and can't be used in a function with a result. Callers must verify the pointer before they use
// it.
std::shared_ptr<SipModel> TestSipEvents::connectedAccount(bool registered)
{
    // The waits below count from this baseline, not from zero. With 3 REGISTER frames already
    // recorded, the connection is seen at 4 and the registration follow-up at 5.
    const int registers = m_node.count(QStringLiteral("REGISTER"));
    std::shared_ptr<SipModel> account = SipModel::fromJson(accountRecord(m_node.hostname()));
    Globals::sips.append(account);
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    // With this off, placing a call emits no states of its own, so a test sees only those it emits
    // itself. Tests about the placing sequence turn it back on after this call.
    ua->emitCallInitiation = false;
    if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 1))
        return nullptr;
    if (registered) {
        ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
        // The registration follow-up sends one more REGISTER.
        if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 2))
            return nullptr;
    }
    // What the registration sent after its REGISTERs is in before the frames are cleared.
    barrier(account.get());
    // This also removes the marker just written. Left in place, it would make framesBeforeBarrier
    // stop there and hide everything the test does next.
    m_node.clearFrames();
    return account;
}

// Needs an account with a connected link, either the argument or m_account; connectedAccount
// passes its own because m_account is not assigned yet. It relies on the link keeping the order of
// frames. A timeout fails the test, but the return leaves only this function, so the caller runs
// on.
void TestSipEvents::barrier(SipModel *account)
{
    // Work queued for the next turns writes its frames ahead of the marker.
    testenv::drainEvents();
    const QString mark = QStringLiteral("barrier-%1").arg(++m_barriers);
    (account ? account : m_account.get())->wsClient()->sendWSAMIPark(mark);
    // qWaitFor keeps the event loop running between checks, so the marker can be sent and received
    // while this waits, for 10 seconds at the most. Comparing the full marker text keeps older
    // markers from ending the wait early.
    QVERIFY(QTest::qWaitFor([&] {
        for (const auto &f : m_node.frames(QStringLiteral("AMI_PARK")))
            if (json::textForm(f.json, "channel") == mark)
                return true;
        return false;
    }, 10000));
    // And what was posted meanwhile is delivered.
    testenv::drainEvents();
}

QList<doubles::NodeWsDouble::Frame> TestSipEvents::framesBeforeBarrier() const
{
    QList<doubles::NodeWsDouble::Frame> out;
    for (const auto &f : m_node.frames()) {
        // Both type and prefix are checked, so an AMI_PARK frame for an ordinary channel would
        // still be returned to the test and show up as unexpected.
        if (f.type == QLatin1String("AMI_PARK") && json::textForm(f.json, "channel").startsWith(QLatin1String("barrier-")))
            break;
        out << f;
    }
    return out;
}

// Each row gives a call state and direction, whether the state makes the account ask the node for
// fresh channels, and the home-bus actions it should post. The state is stored as an int and cast
// back by the test.
void TestSipEvents::stateTable_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("refresh");
    QTest::addColumn<QStringList>("homeActions");

    const QStringList none;
    // These nine states behave alike for an outgoing call: a diagnostic and a channel refresh,
    // with nothing posted on the home bus.
    for (CallStateKind k : {CallStateKind::NONE, CallStateKind::UNMUTED, CallStateKind::MUTED, CallStateKind::CONNECTING,
                            CallStateKind::ACCEPTED, CallStateKind::CONFIRMED, CallStateKind::REFER,
                            CallStateKind::HOLD, CallStateKind::UNHOLD})
        QTest::newRow(qPrintable(sip::toText(k))) << int(k) << false << true << none;
    // STREAM causes the diagnostic alone, with neither a refresh nor a message.
    QTest::newRow("STREAM") << int(CallStateKind::STREAM) << false << false << none;
    // For PROGRESS and CALL_INITIATION the direction picks the message: an outgoing call announces
    // itself with "outgoing", an incoming one opens the call screen. Neither state refreshes the
    // channels.
    QTest::newRow("PROGRESS outgoing") << int(CallStateKind::PROGRESS) << false << false << QStringList{"outgoing"};
    QTest::newRow("CALL_INITIATION outgoing") << int(CallStateKind::CALL_INITIATION) << false << false
                                              << QStringList{"outgoing"};
    QTest::newRow("PROGRESS incoming") << int(CallStateKind::PROGRESS) << true << false
                                       << QStringList{"callscreen_nocallkeep"};
    QTest::newRow("CALL_INITIATION incoming") << int(CallStateKind::CALL_INITIATION) << true << false
                                              << QStringList{"callscreen_nocallkeep"};
    // The ending states do both: they refresh the channels and close the call window, in either
    // direction for ENDED.
    QTest::newRow("FAILED outgoing") << int(CallStateKind::FAILED) << false << true << QStringList{"callscreen_hangup"};
    QTest::newRow("ENDED outgoing") << int(CallStateKind::ENDED) << false << true << QStringList{"callscreen_hangup"};
    QTest::newRow("ENDED incoming") << int(CallStateKind::ENDED) << true << true << QStringList{"callscreen_hangup"};
    QTest::newRow("HOLD incoming") << int(CallStateKind::HOLD) << true << true << none;
}

// Emits one state on a fresh call and checks the exact sequence of frames, the fate of the stored
// channel rows and the home-bus actions.
void TestSipEvents::stateTable()
{
    QFETCH(int, state);
    QFETCH(bool, incoming);
    QFETCH(bool, refresh);
    QFETCH(QStringList, homeActions);
    const auto kind = CallStateKind(state);

    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    sip::Call *call = nullptr;
    if (incoming) {
        call = ua->addIncomingCall(QStringLiteral("2002"), QStringLiteral("Bob"));
    } else {
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("2002"));
        // value_or turns an await that gave no result into null, so a dial that did not finish and
        // a dial that returned no record both fail here.
        QVERIFY(testenv::await(m_account->startDialout(ext, false)).value_or(nullptr));
        call = ua->placed.first().call;
    }
    QVERIFY(call);
    // Flushes and drops whatever placing or adding the call wrote, so the first frame examined
    // below comes from the emitted state.
    barrier();
    m_node.clearFrames();
    // Plants one channel row. Without it the list would be empty in any case, and the check at the
    // end could not tell a refresh from no refresh.
    Globals::sip_channels.append(SipChannelModel::fromJson(Json{{"Calleridnum", "2002"}}));

    BusRecorder home(*Globals::app().homeStreamController);
    static_cast<sip::FakeCall *>(call)->emitState(kind);
    testenv::drainEvents(); // the incoming-call start runs one turn later
    barrier();

    const QList<doubles::NodeWsDouble::Frame> frames = framesBeforeBarrier();
    // Guards the calls to first() that follow, which must not be made on an empty list.
    QVERIFY(!frames.isEmpty());
    // The diagnostic comes first, for every state.
    QCOMPARE(frames.first().type, QStringLiteral("SIP_RING"));
    QCOMPARE(json::textForm(frames.first().json, "state"), ringState(kind));
    QCOMPARE(json::textForm(frames.first().json, "call_id"), call->id());
    QCOMPARE(json::textForm(frames.first().json, "device_token"), QStringLiteral("push-token-1"));

    QStringList types;
    for (const auto &f : frames)
        types << f.type;
    // The complete type list is compared, so an extra or reordered frame fails. For example, ENDED
    // gives SIP_RING then AMI_CORESHOWCHANNELS, incoming PROGRESS gives SIP_RING twice, and STREAM
    // gives a single SIP_RING.
    QStringList expected{QStringLiteral("SIP_RING")};
    if (refresh)
        expected << QStringLiteral("AMI_CORESHOWCHANNELS");
    if (incoming && (kind == CallStateKind::PROGRESS || kind == CallStateKind::CALL_INITIATION))
        expected << QStringLiteral("SIP_RING"); // the incoming-call start's "1529"
    QCOMPARE(types, expected);
    // The refresh drops the old channel rows just before asking for new ones.
    QCOMPARE(Globals::sip_channels.isEmpty(), refresh);
    QCOMPARE(home.actions(), homeActions);
}

// The call passes through CALL_INITIATION while it is placed and PROGRESS twice afterwards. Those
// are three occasions to announce it, of which only one may reach the home bus.
void TestSipEvents::outgoingPostedOnce()
{
    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    ua->emitCallInitiation = true; // CALL_INITIATION and CONNECTING while the call is placed, as the real agent
    BusRecorder home(*Globals::app().homeStreamController);

    auto ext = std::make_shared<ExtensionModel>(QStringLiteral("2002"));
    const std::shared_ptr<CallModel> record = testenv::await(m_account->startDialout(ext, false)).value_or(nullptr);
    QVERIFY(record);
    sip::FakeCall *call = ua->placed.first().call;
    call->emitState(CallStateKind::PROGRESS);
    call->emitState(CallStateKind::PROGRESS);
    barrier();

    QCOMPARE(home.count(QStringLiteral("outgoing")), 1);
    // The message is compared as a whole string, parameter order included. Here "callid" is the id
    // of the SIP call while "uuid" belongs to the call record; for outgoing calls the two are
    // separate values.
    QCOMPARE(home.messages.first(), bus::message(QStringLiteral("outgoing"),
                                                 {{QStringLiteral("callid"), call->id()},
                                                  {QStringLiteral("uuid"), record->uuid},
                                                  {QStringLiteral("sip_server"), m_node.hostname()},
                                                  {QStringLiteral("sip_authuser"), QStringLiteral("1001")}}));
    QVERIFY(record->outgoingPosted);
    QCOMPARE(m_account->calls.value(call->id()).data(), static_cast<sip::Call *>(call));
}

// Two calls on one account must each be announced with their own record and call id, and ending
// one must leave the other's entries alone.
void TestSipEvents::twoOutgoingCalls()
{
    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    ua->emitCallInitiation = true;
    BusRecorder home(*Globals::app().homeStreamController);

    auto first = testenv::await(m_account->startDialout(std::make_shared<ExtensionModel>(QStringLiteral("2002")), false))
                     .value_or(nullptr);
    auto second = testenv::await(m_account->startDialout(std::make_shared<ExtensionModel>(QStringLiteral("2003")), false))
                      .value_or(nullptr);
    QVERIFY(first && second);
    sip::FakeCall *c1 = ua->placed.at(0).call;
    sip::FakeCall *c2 = ua->placed.at(1).call;
    c1->emitState(CallStateKind::PROGRESS);
    c2->emitState(CallStateKind::PROGRESS);
    barrier();

    const auto posted = home.withAction(QStringLiteral("outgoing"));
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted.at(0).value(QStringLiteral("uuid")), first->uuid);
    QCOMPARE(posted.at(0).value(QStringLiteral("callid")), c1->id());
    QCOMPARE(posted.at(1).value(QStringLiteral("uuid")), second->uuid);
    QCOMPARE(posted.at(1).value(QStringLiteral("callid")), c2->id());
    QCOMPARE(first->callHandleId(), c1->id());
    QCOMPARE(second->callHandleId(), c2->id());

    // Ending the second call takes its record out of outgoingCalls and its handle out of the
    // account's calls, while both entries of the first stay. Ending the newer call shows that the
    // match is not simply the oldest record.
    c2->emitState(CallStateKind::ENDED);
    barrier();
    QCOMPARE(Globals::outgoingCalls.keys(), QStringList{first->uuid});
    // value(0) yields an empty message when nothing was posted, so a missing hangup fails the
    // comparison instead of indexing past the end of the list.
    QCOMPARE(home.withAction(QStringLiteral("callscreen_hangup")).value(0).value(QStringLiteral("uuid")), second->uuid);
    QVERIFY(m_account->calls.contains(c1->id()));
    QVERIFY(!m_account->calls.contains(c2->id()));
}

// A call must be bound to the record of the dial that placed it, even when an earlier dial already
// has a record but no call.
void TestSipEvents::recordBoundWhenPlaced()
{
    GatedMedia media;
    // The registry is emptied first so that the gated engine is the only media engine a dial can
    // find.
    m_platform->services.registry = platform::ServiceRegistry();
    m_platform->services.registry.add(&media);
    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    ua->emitCallInitiation = true;
    BusRecorder home(*Globals::app().homeStreamController);

    // The video dial stores its record and waits for its camera; the voice dial overtakes it.
    std::shared_ptr<CallModel> videoRecord, voiceRecord;
    // The coroutine takes its arguments by value and captures nothing, so they live in its own
    // frame across the suspension. Only the result goes out through a pointer, to a local that
    // outlives the wait.
    auto dial = [](std::shared_ptr<SipModel> a, QString number, bool video, std::shared_ptr<CallModel> *out) -> QCoro::Task<void> {
        auto ext = std::make_shared<ExtensionModel>(number);
        *out = co_await a->startDialout(ext, video);
    };
    auto t1 = dial(m_account, QStringLiteral("2002"), true, &videoRecord);
    // The task starts running at once and is now suspended at the gate. The record already being
    // stored at this point is what creates the ambiguity under test.
    QCOMPARE(Globals::outgoingCalls.size(), 1);
    auto t2 = dial(m_account, QStringLiteral("2003"), false, &voiceRecord);
    QTRY_VERIFY(voiceRecord);
    barrier();
    // Its call went to its own record, not to the older one that has no call yet.
    QCOMPARE(home.count(QStringLiteral("outgoing")), 1);
    QCOMPARE(home.withAction(QStringLiteral("outgoing")).first().value(QStringLiteral("uuid")), voiceRecord->uuid);
    // The first call the agent placed is the voice call, although it was dialled second: the video
    // dial has not got as far as placing one.
    QCOMPARE(voiceRecord->callHandleId(), ua->placed.first().call->id());

    // Releases the video dial. Its call is placed second, so it is found at index 1 and its
    // announcement is the second one posted.
    media.gate.complete();
    QTRY_VERIFY(videoRecord);
    barrier();
    const auto posted = home.withAction(QStringLiteral("outgoing"));
    QCOMPARE(posted.size(), 2);
    QCOMPARE(posted.at(1).value(QStringLiteral("uuid")), videoRecord->uuid);
    QCOMPARE(videoRecord->callHandleId(), ua->placed.at(1).call->id());
    QCOMPARE(videoRecord->hasVideo, true);
}

void TestSipEvents::callEndings_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<QString>("record");  // "own": the call's record; "none"; "push": an unclaimed push record
    QTest::addColumn<QString>("message"); // "%1" stands for the record's uuid
    QTest::addColumn<bool>("recordRemains");

    // The two endings differ in their message: FAILED posts the hangup without a uuid, while ENDED
    // adds the uuid of the record.
    QTest::newRow("FAILED outgoing") << int(CallStateKind::FAILED) << false << "own" << "action=callscreen_hangup" << false;
    QTest::newRow("ENDED outgoing") << int(CallStateKind::ENDED) << false << "own" << "action=callscreen_hangup&uuid=%1"
                                    << false;
    QTest::newRow("ENDED incoming") << int(CallStateKind::ENDED) << true << "own" << "action=callscreen_hangup&uuid=%1"
                                    << false;
    // With no record to take a uuid from, the parameter is still present but empty.
    QTest::newRow("ENDED without record") << int(CallStateKind::ENDED) << true << "none"
                                          << "action=callscreen_hangup&uuid=" << false;
    QTest::newRow("FAILED incoming") << int(CallStateKind::FAILED) << true << "own" << "action=callscreen_hangup" << false;
    // A failed call takes only its own record: a push record that no call has claimed yet stays.
    QTest::newRow("FAILED incoming, other record") << int(CallStateKind::FAILED) << true << "push"
                                                   << "action=callscreen_hangup" << true;
}

// Brings a call to the point where it has the record the row asks for, emits the ending state, and
// checks the message, the call tables and the channel refresh.
void TestSipEvents::callEndings()
{
    QFETCH(int, state);
    QFETCH(bool, incoming);
    QFETCH(QString, record);
    QFETCH(QString, message);
    QFETCH(bool, recordRemains);

    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    sip::FakeCall *call = nullptr;
    QString uuid;
    if (incoming) {
        call = ua->addIncomingCall(QStringLiteral("2002"), QStringLiteral("Bob"));
        if (record == QLatin1String("own")) {
            // PROGRESS is what makes the account store a record for an incoming call. The start
            // runs a turn later, hence the wait for the table entry. Such a record has the call id
            // as its uuid, unlike an outgoing one.
            call->emitState(CallStateKind::PROGRESS);
            QTRY_VERIFY(Globals::sip_incoming_calls.contains(call->id()));
            uuid = call->id();
        } else if (record == QLatin1String("push")) {
            // A record of the push service that no SIP call is bound to.
            Globals::sip_incoming_calls.insert(QStringLiteral("push-1"), std::make_shared<CallModel>(
                QStringLiteral("1001"), QString(), QString(), QString(), QString(), QString(), QStringLiteral("2009"),
                QString(), QString(), QStringLiteral("push-1"), false));
        }
    } else {
        auto placed = testenv::await(m_account->startDialout(std::make_shared<ExtensionModel>(QStringLiteral("2002")), false))
                          .value_or(nullptr);
        QVERIFY(placed);
        call = ua->placed.first().call;
        call->emitState(CallStateKind::PROGRESS);
        uuid = placed->uuid;
    }
    barrier();
    m_node.clearFrames();

    BusRecorder home(*Globals::app().homeStreamController);
    call->emitState(CallStateKind(state));
    barrier();
    // arg is called only when the placeholder is present, because QString warns about an argument
    // it can't place. Comparing the whole list also proves that the hangup is posted once.
    QCOMPARE(home.messages, QStringList{message.contains(QLatin1String("%1")) ? message.arg(uuid) : message});
    QCOMPARE(Globals::outgoingCalls.size(), 0);
    // The one record that may remain is "push-1". The call's own record is gone in all the other
    // rows.
    QCOMPARE(Globals::sip_incoming_calls.size(), recordRemains ? 1 : 0);
    QVERIFY(!m_account->calls.contains(call->id()));
    // An ending asks for the channels exactly once, whichever direction the call had and whether
    // or not it had a record.
    QCOMPARE(m_node.count(QStringLiteral("AMI_CORESHOWCHANNELS")), 1);
}

void TestSipEvents::incomingRegistered()
{
    m_account = connectedAccount();
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    // A record that the push service made before the SIP call arrived is bound to it.
    auto pushRecord = std::make_shared<CallModel>(QStringLiteral("1001"), QString(), QString(), QString(), QString(),
                                                  QString(), QStringLiteral("2002"), QString(), QString(),
                                                  QStringLiteral("push-1"), false);
    // The push record is stored under its own uuid and carries the same two numbers as the call
    // that follows, 1001 and 2002.
    Globals::sip_incoming_calls.insert(QStringLiteral("push-1"), pushRecord);
    BusRecorder home(*Globals::app().homeStreamController);

    sip::FakeCall *call = ua->addIncomingCall(QStringLiteral("2002"), QStringLiteral("Bob Builder"), true);
    call->emitState(CallStateKind::CALL_INITIATION);
    call->emitState(CallStateKind::PROGRESS);
    // Each of the two states starts the incoming call one turn later, so the test waits for both
    // messages before it looks at the tables.
    QTRY_COMPARE(home.count(QStringLiteral("callscreen_nocallkeep")), 2);
    barrier();

    // The push record gets the handle but keeps its own key. The call is stored again under its
    // id, so the table ends up with two entries for one call.
    QCOMPARE(pushRecord->callHandleId(), call->id());
    QCOMPARE(home.messages.first(), bus::message(QStringLiteral("callscreen_nocallkeep"), {{QStringLiteral("uuid"), call->id()}}));
    // Both starts store the call, the second record replacing the first under the same key.
    QCOMPARE(Globals::sip_incoming_calls.keys(), (QStringList{QStringLiteral("push-1"), call->id()}));
    const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(call->id());
    QCOMPARE(record->to, QStringLiteral("1001"));
    QCOMPARE(record->toUsername, QStringLiteral("1001"));
    QCOMPARE(record->toHostname, m_node.hostname());
    QCOMPARE(record->toName, QStringLiteral("Ext 1001"));
    QCOMPARE(record->toToken, QStringLiteral("push-token-1"));
    QCOMPARE(record->fromToken, QString());
    QCOMPARE(record->from, QStringLiteral("2002"));
    QCOMPARE(record->fromUsername, QStringLiteral("2002"));
    QCOMPARE(record->fromName, QStringLiteral("Bob Builder"));
    QCOMPARE(record->uuid, call->id());
    QCOMPARE(record->hasVideo, true);
    QCOMPARE(record->isIncoming, false);
    QCOMPARE(record->call().data(), static_cast<sip::Call *>(call));

    QStringList rings;
    for (const auto &f : framesBeforeBarrier())
        if (f.type == QLatin1String("SIP_RING"))
            rings << json::textForm(f.json, "state");
    // Both diagnostics come before both "1529" frames: the diagnostic is written as each state is
    // emitted, while the two starts wait for a later turn.
    QCOMPARE(rings, (QStringList{ringState(CallStateKind::CALL_INITIATION), ringState(CallStateKind::PROGRESS),
                                 QStringLiteral("1529"), QStringLiteral("1529")}));
}

// An account that is not registered reports an incoming call to the node but opens no call screen,
// stores no record and does not answer.
void TestSipEvents::incomingUnregistered()
{
    m_account = connectedAccount(false);
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    BusRecorder home(*Globals::app().homeStreamController);

    sip::FakeCall *call = ua->addIncomingCall(QStringLiteral("2002"), QStringLiteral("Bob"));
    call->emitState(CallStateKind::PROGRESS);
    // Gives the deferred start time to run. Without this, the checks for absence below could pass
    // just because nothing had happened yet.
    testenv::nothingMoreWithin(20);
    barrier();

    QVERIFY(home.messages.isEmpty());
    QVERIFY(Globals::sip_incoming_calls.isEmpty());
    QCOMPARE(call->answers, 0);
    QStringList rings;
    for (const auto &f : framesBeforeBarrier())
        rings << f.type + QLatin1Char(' ') + json::textForm(f.json, "state");
    // One PROGRESS yields two "1529" frames here, where a registered account writes one for each
    // start. The type is part of each entry, so a frame of another kind would fail the comparison
    // too.
    QCOMPARE(rings, (QStringList{QStringLiteral("SIP_RING ") + ringState(CallStateKind::PROGRESS),
                                 QStringLiteral("SIP_RING 1529"), QStringLiteral("SIP_RING 1529")}));
}

void TestSipEvents::withoutNodeLink()
{
    // An account without a link still stores and announces; it only has nothing to tell the node.
    SipModel bare;
    bare.sip_server = QStringLiteral("pbx.example.com");
    bare.auth_user = QStringLiteral("1001");
    // This account is not created from a record, so its listeners are bound by hand before the
    // agent emits anything. With no link there can be no barrier either, which is why each step
    // waits for its bus message.
    bare.bindEventListeners();
    sip::FakeUserAgent *ua = FakeAgents::of(bare);
    ua->contactUri = QStringLiteral("sip:xyz@abc.invalid;transport=ws");
    BusRecorder home(*Globals::app().homeStreamController);
    // The registration has to come before the call, since an unregistered account would neither
    // store nor announce it.
    ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    QTRY_COMPARE(home.count(QStringLiteral("registerstate")), 1);
    QCOMPARE(bare.contact_name, QStringLiteral("xyz"));

    sip::FakeCall *call = ua->addIncomingCall(QStringLiteral("2002"));
    call->emitState(CallStateKind::PROGRESS);
    QTRY_COMPARE(home.count(QStringLiteral("callscreen_nocallkeep")), 1);
    call->emitState(CallStateKind::ENDED);
    QTRY_COMPARE(home.count(QStringLiteral("callscreen_hangup")), 1);
    QVERIFY(Globals::sip_incoming_calls.isEmpty());
}

// A contact matches only in the form "sip:", user, "@", host, ";transport=" and the remaining
// text. The rows that don't match leave the expected parts empty, as the test never compares them.
void TestSipEvents::registration_data()
{
    QTest::addColumn<QString>("contact");
    QTest::addColumn<bool>("matches");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("transport");

    QTest::newRow("ws") << "sip:k3j2h1@df7jal23ls0d.invalid;transport=ws" << true << "k3j2h1" << "df7jal23ls0d.invalid"
                        << "ws";
    QTest::newRow("rest of the text is the transport") << "sip:a@b;transport=wss;ob" << true << "a" << "b" << "wss;ob";
    // The transport has to follow the host directly; ";ob" in between rejects the whole contact,
    // although the same text after the transport is accepted as part of it.
    QTest::newRow("parameter before transport") << "sip:a@b;ob;transport=ws" << false << "" << "" << "";
    QTest::newRow("sips scheme") << "sips:a@b;transport=ws" << false << "" << "" << "";
    QTest::newRow("upper-case scheme") << "SIP:a@b;transport=ws" << false << "" << "" << "";
    QTest::newRow("no user") << "sip:b;transport=ws" << false << "" << "" << "";
    // A line break anywhere in the transport rejects the contact, even as the very last character.
    QTest::newRow("line break in the transport") << "sip:a@b;transport=ws\nx" << false << "" << "" << "";
    QTest::newRow("trailing line break") << "sip:a@b;transport=ws\n" << false << "" << "" << "";
    QTest::newRow("empty") << "" << false << "" << "" << "";
}

void TestSipEvents::registration()
{
    QFETCH(QString, contact);
    QFETCH(bool, matches);
    QFETCH(QString, name);
    QFETCH(QString, host);
    QFETCH(QString, transport);

    m_account = connectedAccount(false);
    QVERIFY(m_account);
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    // Recognisable old values show that a contact that doesn't match leaves the three fields as
    // they were, instead of clearing them.
    m_account->contact_name = QStringLiteral("old-name");
    m_account->contact_host = QStringLiteral("old-host");
    m_account->contact_transport = QStringLiteral("old-transport");
    ua->contactUri = contact;
    BusRecorder home(*Globals::app().homeStreamController);

    ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    // The state is stored as soon as it is emitted and does not depend on the contact, so this
    // holds for every row.
    QCOMPARE(m_account->registrationState, sip::RegistrationStateKind::REGISTERED);
    // A matching contact has a frame to wait for. Without a match nothing should arrive, so the
    // test can only allow some time for an unwanted message or frame to appear.
    if (matches)
        QVERIFY(m_node.waitForFrames(QStringLiteral("REGISTER")));
    else
        testenv::nothingMoreWithin(20);
    barrier();

    const QList<doubles::NodeWsDouble::Frame> frames = framesBeforeBarrier();
    if (!matches) {
        QVERIFY(home.messages.isEmpty());
        QVERIFY(frames.isEmpty());
        QCOMPARE(m_account->contact_name, QStringLiteral("old-name"));
        QCOMPARE(m_account->contact_host, QStringLiteral("old-host"));
        QCOMPARE(m_account->contact_transport, QStringLiteral("old-transport"));
        return;
    }
    QCOMPARE(m_account->contact_name, name);
    QCOMPARE(m_account->contact_host, host);
    QCOMPARE(m_account->contact_transport, transport);
    QCOMPARE(home.messages, QStringList{QStringLiteral("action=registerstate")});
    // This single REGISTER is the follow-up that connectedAccount waits for when it is asked for a
    // registered account.
    QCOMPARE(frames.size(), 1);
    const Json &reg = frames.first().json;
    // The keys are compared in order. "date" is checked for presence only, as its value changes
    // from run to run.
    QCOMPARE(keysOf(reg), (QStringList{"type", "username", "exten", "contact_name", "contact_host", "contact_transport",
                                       "device_type", "device_token", "date"}));
    QCOMPARE(json::textForm(reg, "username"), QStringLiteral("alice"));
    QCOMPARE(json::textForm(reg, "exten"), QStringLiteral("1001"));
    QCOMPARE(json::textForm(reg, "contact_name"), name);
    QCOMPARE(json::textForm(reg, "contact_host"), host);
    QCOMPARE(json::textForm(reg, "contact_transport"), transport);
    QCOMPARE(json::textForm(reg, "device_type"), QStringLiteral("macos"));
    QCOMPARE(json::textForm(reg, "device_token"), QStringLiteral("push-token-1"));

    // Every other state is only stored.
    home.messages.clear();
    // Also discards the previous marker, so that the next framesBeforeBarrier covers what
    // UNREGISTERED causes.
    m_node.clearFrames();
    ua->emitRegistration(sip::RegistrationStateKind::UNREGISTERED);
    QCOMPARE(m_account->registrationState, sip::RegistrationStateKind::UNREGISTERED);
    barrier();
    QVERIFY(framesBeforeBarrier().isEmpty());
    QVERIFY(home.messages.isEmpty());
}

// The moc output is included below because the Q_OBJECT class is defined in this source file and
// not in a header; it has to come after the class definition.
QTEST_MAIN(TestSipEvents)
#include "tst_sip_events.moc"
