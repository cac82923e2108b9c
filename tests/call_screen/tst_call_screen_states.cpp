// The call window through the states of its call, driven by the user-agent double: which buttons each
// state shows (maximised and minimised), answering, hanging up, the end of the call told to the hub once,
// the clock, the size control and the video layout. Only the screen listens to the double here.

#include "call_screen_test_util.h"

#include "testenv.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QLabel>
#include <QElapsedTimer>
#include <QTest>

using namespace callscreen_test;
using sip::CallStateKind;

namespace {

// Turns a state's text from the test table into the enum value by comparing it with sip::toText()
// for each value from NONE to CALL_INITIATION. The loop relies on these two being the ends of a
// gapless range, so a state placed outside them would not be found. An unknown name gives nullopt,
// which buttonsByState() turns into a test failure for the opening state and for plain state
// steps.
std::optional<CallStateKind> stateNamed(const QString &name)
{
    for (int k = int(CallStateKind::NONE); k <= int(CallStateKind::CALL_INITIATION); ++k)
        if (sip::toText(CallStateKind(k)) == name)
            return CallStateKind(k);
    return std::nullopt;
}

// A comma parts the buttons of one row and a bar parts the rows. The same text serves as expected
// names and as expected titles, because in the resting state the two agree. They drift apart once
// something is toggled: a muted call keeps the name "mute" but shows the title "unmute".
const QString kVoiceRows = QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer");
const QString kVideoRows = QStringLiteral("mute,camera off,switch camera|hold,hangup,transfer");

} // namespace

class TestCallScreenStates : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void buttonsByState_data();
    void buttonsByState();
    void clockText_data();
    void clockText();
    void clockRuns();
    void mediaFailureShown_data();
    void mediaFailureShown();
    void acceptAnswers_data();
    void acceptAnswers();
    void autoAnswer();
    void acceptFailures_data();
    void acceptFailures();
    void hangupAndCloseRelease_data();
    void hangupAndCloseRelease();
    void sizeControl();
    void speakerAndCamera_data();
    void speakerAndCamera();
    void videoLayout();

private:
    // The result is a raw pointer that the tests never delete. They drive it directly with
    // emitState().
    sip::FakeCall *makeCall(bool incoming, bool video);
    CallScreenWidget *open(sip::FakeCall *call, const QString &uuid, bool autoAnswer);
    int hangupsFor(const QString &uuid) const;

    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<FakeAgents> m_agents;
    std::shared_ptr<SipModel> m_account;
    // Borrowed, not owned. init() fetches it anew for each account and cleanup() leaves the
    // pointer as it is, so it may be used only between the two.
    sip::FakeUserAgent *m_ua = nullptr;
    // Parent of each window that open() creates, so destroying the host also deletes the windows
    // still in it.
    std::unique_ptr<QWidget> m_host;
    std::unique_ptr<BusRecorder> m_home;
};

// Qt Test runs this before each test function and again before each data row, so no row sees the
// calls, messages or counters of the row before.
void TestCallScreenStates::init()
{
    m_platform = std::make_unique<Platform>();
    m_agents = std::make_unique<FakeAgents>();
    resetGlobals({}, testenv::NodeSelection::None);
    m_account = bareAccount();
    m_ua = FakeAgents::of(*m_account);
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 600);
    // The host has to be on show: isVisible() of a child is true only while all its ancestors are
    // visible, and several tests rely on it for labels and renderers.
    m_host->show();
    // Attached after resetGlobals(), so the recorder listens on the controller of the globals this
    // test runs with.
    m_home = std::make_unique<BusRecorder>(*Globals::app().homeStreamController);
}

void TestCallScreenStates::cleanup()
{
    // The host goes first because it takes the windows with it, and these were built with the
    // account and the hub context. The rest follows roughly in the reverse order of init(), with
    // the recorder let go before the globals are reset again.
    m_host.reset();
    m_home.reset();
    m_account.reset();
    resetGlobals({}, testenv::NodeSelection::None);
    m_agents.reset();
    m_platform.reset();
}

// Makes a call with both streams in place but not announced. An incoming call comes from the
// user-agent double with user 1002, an outgoing one is built by hand for 1003 with a fixed id. The
// window hears of the streams only when a test sends a STREAM event, so a test can pick the
// moment, or drop the local stream first to see a fresh one captured.
sip::FakeCall *TestCallScreenStates::makeCall(bool incoming, bool video)
{
    sip::FakeCall *call = nullptr;
    if (incoming) {
        call = m_ua->addIncomingCall(QStringLiteral("1002"), QStringLiteral("Bob"), video);
    } else {
        call = new sip::FakeCall(m_ua, false, QStringLiteral("out-call-1"));
        call->remoteUser = QStringLiteral("1003");
    }
    call->local = fakeStream(true, video);
    call->remote = fakeStream(false, video);
    return call;
}

// Opens the window over the whole host, which owns it as its parent. A call that should already be
// in some state must be given that state before this, since events sent earlier do not reach the
// window.
CallScreenWidget *TestCallScreenStates::open(sip::FakeCall *call, const QString &uuid, bool autoAnswer)
{
    auto *w = new CallScreenWidget(call, uuid, autoAnswer, m_account, hometest::hubContext(), m_host.get());
    w->setGeometry(m_host->rect());
    w->show();
    return w;
}

int TestCallScreenStates::hangupsFor(const QString &uuid) const
{
    int n = 0;
    // The large weight keeps a wrong message from passing as a right one. One correct hang-up plus
    // one for another window gives 1 + 1000 = 1001, which matches neither 0 nor 1, the only counts
    // the tests expect.
    for (const auto &m : m_home->withAction(QStringLiteral("callscreen_hangup")))
        n += m.value(QStringLiteral("uuid")) == uuid ? 1 : 1000; // a hang-up naming another window is wrong
    return n;
}

void TestCallScreenStates::buttonsByState_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("autoAnswer");
    QTest::addColumn<bool>("video");
    QTest::addColumn<QString>("opened");   // the call's state when the window opens
    // Steps run in order. A plain state name emits that state; "STREAM:", "HOLD:", "UNHOLD:",
    // "MUTED:" and "UNMUTED:" emit the event with its detail; "tap:" presses a button by name,
    // "other:" ends up at a second call, "shrink", "grow" and "wait" act on the window or on time.
    // "pre:" steps are carried out before the window opens.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("titles");
    // Number of callscreen_hangup messages the hub must have received for this window after all
    // steps.
    QTest::addColumn<int>("hangups");

    const QString ringing = QStringLiteral("Accept,hangup");
    const QString keypadRows = QStringLiteral("key_1,key_2,key_3|key_4,key_5,key_6|key_7,key_8,key_9|key_*,key_0,key_#|"
                                              "hold,hangup,back");
    const QString keypadTitles = QStringLiteral("1,2,3|4,5,6|7,8,9|*,0,#|hold,hangup,back");
    using L = QStringList;

    QTest::newRow("incoming, opened in NONE") << true << false << false << "NONE" << L{} << ringing << ringing << 0;
    QTest::newRow("incoming, opened ringing") << true << false << false << "PROGRESS" << L{} << ringing << ringing << 0;
    QTest::newRow("incoming, rung again") << true << false << false << "PROGRESS" << L{"PROGRESS"} << ringing << ringing << 0;
    QTest::newRow("incoming, auto-answer: no Accept") << true << true << false << "PROGRESS" << L{} << "hangup" << "hangup" << 0;
    // Minimised, the hang-up button loses its title but keeps its place, hence the trailing comma:
    // "Accept," is the title "Accept" followed by an empty one.
    QTest::newRow("incoming, minimised ringing") << true << false << false << "PROGRESS" << L{"shrink"} << ringing
                                                << "Accept," << 0;
    QTest::newRow("outgoing, initiating: nothing") << false << true << false << "CALL_INITIATION" << L{} << "" << "" << 0;
    QTest::newRow("outgoing, connecting: nothing") << false << true << false << "CONNECTING" << L{} << "" << "" << 0;
    QTest::newRow("outgoing, PROGRESS brings hang-up") << false << true << false << "CONNECTING" << L{"PROGRESS"}
                                                      << "hangup" << "hangup" << 0;
    // The two streams alone bring the buttons of an established call here; no ACCEPTED or
    // CONFIRMED is sent.
    QTest::newRow("outgoing, answered (streams)") << false << true << false << "PROGRESS"
                                                 << L{"STREAM:local", "STREAM:remote"} << kVoiceRows << kVoiceRows << 0;
    QTest::newRow("incoming, accepted, voice only") << true << false << false << "ACCEPTED" << L{} << kVoiceRows
                                                   << kVoiceRows << 0;
    QTest::newRow("confirmed video call") << true << false << true << "CONFIRMED" << L{"STREAM:local", "STREAM:remote"}
                                         << kVideoRows << kVideoRows << 0;
    // "MUTED:video" is sent with audio false and video true, so only the camera title turns over
    // and "mute" stays.
    QTest::newRow("video call, camera muted by the agent")
        << true << false << true << "CONFIRMED" << L{"STREAM:local", "STREAM:remote", "MUTED:video"} << kVideoRows
        << "mute,camera on,switch camera|hold,hangup,transfer" << 0;
    QTest::newRow("held and muted by the agent") << true << false << false << "CONFIRMED" << L{"HOLD:local", "MUTED:audio"}
                                                << kVoiceRows << "unmute,speaker on,keypad|unhold,hangup,transfer" << 0;
    QTest::newRow("held, then resumed") << true << false << false << "CONFIRMED" << L{"HOLD:local", "UNHOLD:local",
                                                                                      "MUTED:audio", "UNMUTED:audio"}
                                       << kVoiceRows << kVoiceRows << 0;
    // The peer's hold is shown as a notice, never as our "unhold".
    QTest::newRow("held by the other party") << true << false << false << "CONFIRMED" << L{"HOLD:remote"} << kVoiceRows
                                            << kVoiceRows << 0;
    // The two holds are kept apart. The peer's UNHOLD removes the notice, while our own hold stays
    // and the button still says "unhold".
    QTest::newRow("held by both, the other party resumes")
        << true << false << false << "CONFIRMED" << L{"HOLD:remote", "HOLD:local", "UNHOLD:remote"} << kVoiceRows
        << "mute,speaker on,keypad|unhold,hangup,transfer" << 0;
    QTest::newRow("held by the other party, we hold and resume")
        << true << false << false << "CONFIRMED" << L{"HOLD:remote", "HOLD:local", "UNHOLD:local"} << kVoiceRows
        << kVoiceRows << 0;
    // An empty title text here means one button without a title, not an empty window; the names
    // column tells the two apart.
    QTest::newRow("established, minimised") << true << false << false << "CONFIRMED" << L{"shrink"} << "hangup" << "" << 0;
    QTest::newRow("established, minimised and enlarged") << true << false << false << "CONFIRMED" << L{"shrink", "grow"}
                                                        << kVoiceRows << kVoiceRows << 0;
    QTest::newRow("keypad shown") << true << false << false << "CONFIRMED" << L{"tap:keypad"} << keypadRows
                                 << keypadTitles << 0;
    QTest::newRow("keypad hidden again") << true << false << false << "CONFIRMED" << L{"tap:keypad", "tap:back"}
                                        << kVoiceRows << kVoiceRows << 0;
    // The record made by the "pre:" step names another call as the one on hold, and the last
    // button then reads "complete xfer" in place of "transfer".
    QTest::newRow("consultation call of a managed transfer")
        << false << true << false << "CONFIRMED" << L{"pre:consultation"} << "mute,speaker on,keypad|hold,hangup,complete xfer"
        << "mute,speaker on,keypad|hold,hangup,complete xfer" << 0;
    QTest::newRow("another call's end changes nothing") << true << false << false << "CONFIRMED" << L{"other:ENDED"}
                                                       << kVoiceRows << kVoiceRows << 0;
    // After the end the button has its own name, "hangupInactive", but still the title "hangup",
    // so only the names column shows the change.
    QTest::newRow("outgoing FAILED") << false << true << false << "PROGRESS" << L{"FAILED"} << "hangupInactive" << "hangup" << 1;
    QTest::newRow("incoming ENDED after answer") << true << false << false << "ACCEPTED" << L{"ENDED"} << "hangupInactive"
                                                << "hangup" << 1;
    // The call was over before the window existed, so no event announces the end. The hub must
    // still be told once.
    QTest::newRow("opened FAILED") << false << true << false << "FAILED" << L{} << "hangupInactive" << "hangup" << 1;
    QTest::newRow("opened ENDED, minimised") << true << false << false << "ENDED" << L{"shrink"} << "hangupInactive" << "" << 1;
    // The first FAILED reports the end to the hub. The later FAILED, the ENDED, the tap, the
    // resizing and the waiting must leave the count at 1 and the buttons as they are.
    QTest::newRow("FAILED, then more events, taps and redraws")
        << false << true << false << "PROGRESS" << L{"FAILED", "FAILED", "ENDED", "tap:hangupInactive", "shrink", "grow", "wait"}
        << "hangupInactive" << "hangup" << 1;
    QTest::newRow("hang-up of an established call") << true << false << false << "CONFIRMED" << L{"tap:hangup", "wait"}
                                                   << "hangupInactive" << "hangup" << 1;
    QTest::newRow("hang-up of a ringing call") << true << false << false << "PROGRESS" << L{"tap:hangup", "wait"}
                                              << "hangupInactive" << "hangup" << 1;
}

void TestCallScreenStates::buttonsByState()
{
    QFETCH(bool, incoming);
    QFETCH(bool, autoAnswer);
    QFETCH(bool, video);
    QFETCH(QString, opened);
    QFETCH(QStringList, steps);
    QFETCH(QString, names);
    QFETCH(QString, titles);
    QFETCH(int, hangups);

    sip::FakeCall *call = makeCall(incoming, video);
    const std::optional<CallStateKind> openedState = stateNamed(opened);
    QVERIFY(openedState);
    // NONE is the state of a call that has had no event yet, so there is nothing to emit for it.
    if (*openedState != CallStateKind::NONE)
        call->emitState(*openedState); // nobody listens yet: only the call's state changes
    // For an outgoing call the window's uuid differs from the call's own id ("out-call-1"), so the
    // check in hangupsFor() also proves that the message carries the window's uuid.
    const QString uuid = incoming ? call->id() : QStringLiteral("outgoing-uuid-1");
    // A first pass for the "pre:" steps alone. The outgoing record has to be stored under the
    // window's uuid before open(), so that the window can find it from the start.
    for (const QString &step : steps) {
        if (step == QLatin1String("pre:consultation")) {
            auto record = CallModel::defaultOutgoing(QStringLiteral("1003"), QStringLiteral("1003"));
            record->uuid = uuid;
            record->attendedtransfercalluuid = QStringLiteral("held-window");
            Globals::outgoingCalls.insert(uuid, record);
        }
    }
    CallScreenWidget *w = open(call, uuid, autoAnswer);
    // The window must take over the state the call already had, although it never received the
    // event.
    QCOMPARE(w->state()->storedCallState(), *openedState);

    for (const QString &step : steps) {
        if (step.startsWith(QLatin1String("pre:")))
            continue;
        if (step == QLatin1String("shrink") || step == QLatin1String("grow")) {
            w->setMaximised(step == QLatin1String("grow"));
        } else if (step == QLatin1String("wait")) {
            // Time passes: a running clock ticks (and redraws) in between, a stopped one stays.
            if (w->state()->clockRunning()) {
                // The tick count is read first and then has to grow, so the wait ends with a real
                // tick however far the clock had already run.
                const int ticks = w->state()->clockTicks();
                QTRY_VERIFY_WITH_TIMEOUT(w->state()->clockTicks() > ticks, 5000);
            } else {
                // A stopped clock cannot be waited for. The test lets more than a second go by
                // instead, long enough for a one-second tick to show itself.
                testenv::nothingMoreWithin(1200);
            }
        } else if (step.startsWith(QLatin1String("tap:"))) {
            QVERIFY2(tap(*w, step.mid(4)), qPrintable(step));
        } else if (step.startsWith(QLatin1String("other:"))) {
            // The second call belongs to the same user agent, so its event travels by way of the
            // agent this window's call uses, and the window has to tell the calls apart.
            sip::FakeCall *other = m_ua->addIncomingCall(QStringLiteral("1009"));
            other->emitState(*stateNamed(step.mid(6)));
        } else if (step.startsWith(QLatin1String("STREAM:"))) {
            // The event carries a plain pointer; the stream itself stays owned by the call.
            const bool local = step.endsWith(QLatin1String("local"));
            call->emitState(CallStateKind::STREAM, local ? QStringLiteral("local") : QStringLiteral("remote"), {}, false,
                            false, local ? call->local.get() : call->remote.get());
        } else if (step.startsWith(QLatin1String("HOLD:")) || step.startsWith(QLatin1String("UNHOLD:"))) {
            // The part after the colon is the originator, so "HOLD:local" gives "local". Testing
            // for "HOLD" at the start is enough to choose the kind, since "UNHOLD" starts
            // differently.
            call->emitState(step.startsWith(QLatin1String("HOLD")) ? CallStateKind::HOLD : CallStateKind::UNHOLD,
                            step.section(QLatin1Char(':'), 1));
        } else if (step.startsWith(QLatin1String("MUTED:")) || step.startsWith(QLatin1String("UNMUTED:"))) {
            // The last two arguments say which media the event concerns, audio and video. Exactly
            // one is set: "MUTED:audio" sends true, false and "MUTED:video" sends false, true.
            const bool audio = step.endsWith(QLatin1String("audio"));
            call->emitState(step.startsWith(QLatin1String("MUTED")) ? CallStateKind::MUTED : CallStateKind::UNMUTED,
                            QStringLiteral("local"), {}, audio, !audio);
        } else {
            const std::optional<CallStateKind> kind = stateNamed(step);
            QVERIFY2(kind, qPrintable(step));
            call->emitState(*kind);
        }
    }
    testenv::drainEvents(); // bus messages arrive on a later turn

    QCOMPARE(rowNames(*w), names);
    QCOMPARE(rowTitles(*w), titles);
    QCOMPARE(hangupsFor(uuid), hangups);
    // The notice of the peer's hold follows the peer's last HOLD / UNHOLD.
    const qsizetype remoteHold = steps.lastIndexOf(QStringLiteral("HOLD:remote"));
    // lastIndexOf() gives -1 when a step is absent. With HOLD:remote, HOLD:local, UNHOLD:local it
    // compares 0 with -1 and the notice is due; with HOLD:remote, HOLD:local, UNHOLD:remote it
    // compares 0 with 2 and it is not.
    const bool heldByRemote = remoteHold >= 0 && remoteHold > steps.lastIndexOf(QStringLiteral("UNHOLD:remote"));
    auto *notice = w->findChild<QLabel *>(QStringLiteral("remoteHoldLabel"));
    QVERIFY(notice);
    QCOMPARE(w->state()->heldByRemote(), heldByRemote);
    QCOMPARE(notice->isVisible(), heldByRemote);
    QCOMPARE(notice->text(), QStringLiteral("on hold by the other party"));
    // This one row also saves a picture of the window below the test binary's directory. The
    // folder is created first because save() does not create it.
    if (QByteArray(QTest::currentDataTag()) == "held by the other party") {
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/call_screen_remote_hold.png");
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(w->grab().save(path));
    }
    // The meaningful fills: green Accept, red hang-up, grey inactive hang-up.
    if (ActionButton *accept = w->button(QStringLiteral("Accept")))
        QCOMPARE(accept->effectiveFill(), QColor(0x43, 0xA0, 0x47));
    if (ActionButton *hangup = w->button(QStringLiteral("hangup")))
        QCOMPARE(hangup->effectiveFill(), QColor(0xE5, 0x39, 0x35));
    // Clicks the inner button directly to show that the grey hang-up does nothing. The short wait
    // gives a message that arrives on a later turn the chance to be counted before the total is
    // compared again.
    if (ActionButton *inactive = w->button(QStringLiteral("hangupInactive"))) {
        QCOMPARE(inactive->effectiveFill(), ActionButton::midGrey());
        QTest::mouseClick(inactive->button(), Qt::LeftButton);
        testenv::nothingMoreWithin(20);
        QCOMPARE(hangupsFor(uuid), hangups);
    }
}

// One tick is one second. Minutes and seconds have two digits each; the hour appears only from
// 3600 on and is not padded. 75 gives 1 minute 15 as "01:15", and 3661 gives 1 hour, 1 minute and
// 1 second as "1:01:01".
void TestCallScreenStates::clockText_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QString>("text");
    QTest::newRow("opening") << 0 << "00:00";
    QTest::newRow("seconds") << 9 << "00:09";
    QTest::newRow("75 s") << 75 << "01:15";
    QTest::newRow("last before an hour") << 3599 << "59:59";
    QTest::newRow("one hour") << 3600 << "1:00:00";
    QTest::newRow("hours, minutes and seconds") << 3600 + 61 << "1:01:01";
    QTest::newRow("ten hours") << 36000 << "10:00:00";
}

void TestCallScreenStates::clockText()
{
    QFETCH(int, ticks);
    QFETCH(QString, text);
    QCOMPARE(CallScreenState::clockText(ticks), text);
}

// The call is only ringing here, so the clock counts from the opening of the window and does not
// wait for an answer.
void TestCallScreenStates::clockRuns()
{
    sip::FakeCall *call = makeCall(true, false);
    call->emitState(CallStateKind::PROGRESS);
    CallScreenWidget *w = open(call, call->id(), false);
    QCOMPARE(w->timeLabel()->text(), QStringLiteral("00:00"));
    // The title is the remote user, not the display name "Bob" that makeCall() also sets.
    QCOMPARE(w->titleLabel()->text(), QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(w->timeLabel()->text(), QStringLiteral("00:01"), 20000);
    QVERIFY(w->state()->clockRunning());
    // The end of the call stops it.
    call->emitState(CallStateKind::FAILED);
    QVERIFY(!w->state()->clockRunning());
}

void TestCallScreenStates::mediaFailureShown_data()
{
    QTest::addColumn<bool>("beforeOpen");
    QTest::newRow("fails while the window is open") << false;
    QTest::newRow("failed before the window opened") << true;
}

void TestCallScreenStates::mediaFailureShown()
{
    // ICE or DTLS gave up after the answer: the call is up, its media is not. The window says so, keeps
    // the call (and its hang-up) for the user, and the log says why.
    QFETCH(bool, beforeOpen);
    const QString why = QStringLiteral("ICE failed: no network path to the peer");
    sip::FakeCall *call = makeCall(true, false);
    call->emitState(CallStateKind::PROGRESS);
    call->emitState(CallStateKind::ACCEPTED);
    call->emitState(CallStateKind::CONFIRMED);
    // Capturing starts before either path can fail the media, so the single log line expected
    // below is counted whether the failure comes before or after the opening.
    ConsoleCapture console;
    if (beforeOpen)
        call->failMedia(why);
    CallScreenWidget *w = open(call, call->id(), false);
    auto *label = w->findChild<QLabel *>(QStringLiteral("mediaStatusLabel"));
    QVERIFY(label);
    // Taken as the reference for the end of the test. In the "before" case the media has already
    // failed at this point.
    const CallButtonRows rows = w->state()->buttonRows();
    if (!beforeOpen) {
        QCOMPARE(w->state()->mediaStatus(), QString());
        // isHidden() looks at the label's own flag, whatever its parents do, unlike isVisible().
        QVERIFY(label->isHidden());
        QSignalSpy changed(w->state(), &CallScreenState::changed);
        call->failMedia(why);
        QCOMPARE(changed.count(), 1);
    }
    QCOMPARE(w->state()->mediaStatus(), QStringLiteral("No audio connection"));
    QCOMPARE(label->text(), QStringLiteral("No audio connection"));
    QVERIFY(!label->isHidden());
    QCOMPARE(console.count(why), 1);
    // Nothing else changes: no hang-up of our own, the same buttons, the clock goes on.
    QCOMPARE(w->state()->buttonRows(), rows);
    QVERIFY(w->state()->clockRunning());
    QCOMPARE(call->hangups.size(), 0);
    QCOMPARE(hangupsFor(call->id()), 0);
}

void TestCallScreenStates::acceptAnswers_data()
{
    QTest::addColumn<bool>("video");
    QTest::newRow("voice offer") << false;
    QTest::newRow("video offer") << true;
}

void TestCallScreenStates::acceptAnswers()
{
    QFETCH(bool, video);
    sip::FakeCall *call = makeCall(true, video);
    // Without a local stream the answer has to capture one, which is how the test can later
    // compare the call's stream with the captured one.
    call->local.reset();
    call->emitState(CallStateKind::PROGRESS);
    // Set by hand, as no ring tone is started by this test. Accepting must turn it off again.
    m_platform->ringTone->playing = true;
    CallScreenWidget *w = open(call, call->id(), false);
    ConsoleCapture console;

    QVERIFY(tap(*w, QStringLiteral("Accept")));
    // Capturing and answering finish on a later turn of the event loop, so the count is polled and
    // not read at once.
    QTRY_COMPARE(call->answers, 1);
    QCOMPARE(call->answeredVoiceOnly, !video);
    QCOMPARE(m_platform->media.asked.size(), 1);
    QCOMPARE(m_platform->media.asked.first().audio, true);
    // The capture follows the offer: a voice offer asks for the microphone alone, a video offer
    // for the camera as well, and only the voice answer is marked voice-only.
    QCOMPARE(m_platform->media.asked.first().video, video);
    QCOMPARE(call->local, m_platform->media.captured.first());
    QCOMPARE(m_platform->window.shows, 1);
    QCOMPARE(m_platform->window.focuses, 1);
    QTRY_VERIFY(console.anyContains(QStringLiteral("✅ Answer sent successfully.")));
    QVERIFY(!m_platform->ringTone->playing);
    QCOMPARE(w->state()->storedCallState(), CallStateKind::ACCEPTED);
    QCOMPARE(rowNames(*w), video ? kVideoRows : kVoiceRows);
}

void TestCallScreenStates::autoAnswer()
{
    sip::FakeCall *call = makeCall(true, false);
    call->emitState(CallStateKind::PROGRESS);
    QElapsedTimer sinceOpen;
    sinceOpen.start();
    CallScreenWidget *w = open(call, call->id(), true);
    QCOMPARE(rowNames(*w), QStringLiteral("hangup"));
    QCOMPARE(call->answers, 0);
    // Answered after its delay (timed from before the screen opened; a coarse timer may fire 5 % early).
    QTRY_COMPARE_WITH_TIMEOUT(call->answers, 1, 20000);
    // The multiplication comes before the integer division; a delay of 1000 ms would need at least
    // 950 ms.
    QVERIFY(sinceOpen.elapsed() >= CallScreenState::kAutoAnswerDelayMs * 95 / 100);
    QCOMPARE(w->state()->storedCallState(), CallStateKind::ACCEPTED);
}

void TestCallScreenStates::acceptFailures_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QString>("line");
    QTest::newRow("outgoing call") << "outgoing" << "❌ Not an incoming call; refusing to answer().";
    QTest::newRow("answer refused") << "answer" << "❌ Error answering call: scripted answer failure";
    QTest::newRow("no microphone") << "capture" << "❌ Error capturing media: no microphone here";
}

void TestCallScreenStates::acceptFailures()
{
    QFETCH(QString, failure);
    QFETCH(QString, line);
    sip::FakeCall *call = makeCall(failure != QLatin1String("outgoing"), false);
    call->emitState(CallStateKind::PROGRESS);
    // At most one of these two failures is armed per row. The "outgoing" row arms neither, since
    // the direction of the call alone must stop the answer.
    call->failAnswer = failure == QLatin1String("answer");
    m_platform->media.failCapture = failure == QLatin1String("capture");
    CallScreenWidget *w = open(call, QStringLiteral("uuid-accept"), false);
    const QString before = rowNames(*w);
    ConsoleCapture console;

    // Called directly because an outgoing call has no Accept button to tap. The returned task is
    // awaited, so everything below sees the finished attempt.
    auto accept = w->state()->_handleAccept();
    QVERIFY(testenv::await(std::move(accept)));
    QVERIFY2(console.anyContains(line), qPrintable(console.lines().join(QLatin1Char('\n'))));
    QCOMPARE(w->state()->storedCallState(), CallStateKind::PROGRESS);
    QCOMPARE(rowNames(*w), before);
    // The double counts attempts: a refused answer still counts as 1, while the other two rows
    // never get as far as answering.
    QCOMPARE(call->answers, failure == QLatin1String("answer") ? 1 : 0);
    // A stream opened for an answer that did not happen is released at once.
    for (const auto &stream : m_platform->media.captured)
        QVERIFY(stream->isStopped());
    QCOMPARE(hangupsFor(QStringLiteral("uuid-accept")), 0);
}

void TestCallScreenStates::hangupAndCloseRelease_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("red hang-up button") << "hangup";
    QTest::newRow("close icon") << "close";
    QTest::newRow("window closed by the hub, the call going on") << "destroy";
    QTest::newRow("peer hangs up") << "remote";
}

void TestCallScreenStates::hangupAndCloseRelease()
{
    QFETCH(QString, how);
    sip::FakeCall *call = makeCall(true, false);
    // Dropped so that accepting captures a new microphone stream, whose release is what this test
    // follows.
    call->local.reset();
    call->emitState(CallStateKind::PROGRESS);
    // A QPointer becomes null when the window is deleted, which the "destroy" row does itself.
    QPointer<CallScreenWidget> w = open(call, call->id(), false);
    QVERIFY(tap(*w, QStringLiteral("Accept")));
    QTRY_COMPARE(w->state()->storedCallState(), CallStateKind::ACCEPTED);
    QCOMPARE(m_platform->media.captured.size(), 1);
    const std::shared_ptr<platform::MediaStream> microphone = m_platform->media.captured.first();
    QVERIFY(!microphone->isStopped());
    ConsoleCapture console;

    if (how == QLatin1String("hangup"))
        QVERIFY(tap(*w, QStringLiteral("hangup")));
    else if (how == QLatin1String("close"))
        QTest::mouseClick(w->closeButton(), Qt::LeftButton);
    else if (how == QLatin1String("destroy"))
        delete w.data();
    else
        call->emitState(CallStateKind::ENDED);
    // This row is checked apart and returns early, because the window is gone and the checks
    // further down read its state.
    if (how == QLatin1String("destroy")) {
        // The window went while its call goes on: the call keeps its microphone until it ends.
        QVERIFY(!microphone->isStopped());
        // The screen no longer listens: the call's end reaches nobody, and the microphone is let go of.
        call->emitState(CallStateKind::ENDED);
        QVERIFY(microphone->isStopped());
        testenv::nothingMoreWithin(20);
        QCOMPARE(hangupsFor(call->id()), 0);
        return;
    }
    QVERIFY(microphone->isStopped());
    // Ending it from our side hangs up the call exactly once. When the peer has ended it there is
    // nothing left to hang up, so the call must see no request.
    QCOMPARE(call->hangups.size(), how == QLatin1String("remote") ? 0 : 1);
    QCOMPARE(w->state()->storedCallState(), CallStateKind::ENDED);
    QVERIFY(!w->state()->clockRunning());
    // A late second end of the same call runs the end-of-call steps no more.
    call->emitState(CallStateKind::ENDED);
    // The log line serves as a counter for the end-of-call steps. Two ends have been sent or
    // caused by now, and it must have been written once.
    QCOMPARE(console.count(QStringLiteral("++++++ 231: _backToDialPad SKIPPED")), 1);
    testenv::nothingMoreWithin(20);
    QCOMPARE(hangupsFor(call->id()), 1);
}

void TestCallScreenStates::sizeControl()
{
    sip::FakeCall *call = makeCall(true, false);
    call->emitState(CallStateKind::CONFIRMED);
    CallScreenWidget *w = open(call, call->id(), false);
    QVERIFY(w->isMaximised());
    QTest::mouseClick(w->sizeButton(), Qt::LeftButton);
    QVERIFY(!w->isMaximised());
    QCOMPARE(rowNames(*w), QStringLiteral("hangup"));
    QTest::mouseClick(w->sizeButton(), Qt::LeftButton);
    QVERIFY(w->isMaximised());
    // Polled because the messages reach the recorder on a later turn. Each click sends one, in the
    // order of the clicks.
    QTRY_COMPARE(m_home->actions(), (QStringList{QStringLiteral("callscreen_minimize"), QStringLiteral("callscreen_maximize")}));
    for (const auto &m : m_home->withAction(QStringLiteral("callscreen_minimize")))
        QCOMPARE(m.value(QStringLiteral("uuid")), call->id());
    // The hub shrinking the window itself tells nobody.
    w->setMaximised(false);
    testenv::nothingMoreWithin(20);
    // Still the two messages from the clicks, so setMaximised() on its own sent none.
    QCOMPARE(m_home->messages.size(), 2);
    QCOMPARE(rowNames(*w), QStringLiteral("hangup"));
}

void TestCallScreenStates::speakerAndCamera_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("withStream");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("titlesAfter");
    QTest::addColumn<QStringList>("muteLog");
    QTest::newRow("speaker on") << false << true << "speaker on" << "mute,speaker off,keypad|hold,hangup,transfer"
                                << QStringList{};
    // With no local stream there is no speakerphone to switch, so the tap goes through but the
    // titles stay as they were.
    QTest::newRow("speaker without a local stream") << false << false << "speaker on" << kVoiceRows << QStringList{};
    QTest::newRow("camera off") << true << true << "camera off" << "mute,camera on,switch camera|hold,hangup,transfer"
                                << QStringList{"mute:video"};
    QTest::newRow("camera switch") << true << true << "switch camera" << kVideoRows << QStringList{};
}

void TestCallScreenStates::speakerAndCamera()
{
    QFETCH(bool, video);
    QFETCH(bool, withStream);
    QFETCH(QString, button);
    QFETCH(QString, titlesAfter);
    QFETCH(QStringList, muteLog);
    sip::FakeCall *call = makeCall(true, video);
    call->emitState(CallStateKind::CONFIRMED);
    CallScreenWidget *w = open(call, call->id(), false);
    if (withStream) {
        call->emitState(CallStateKind::STREAM, QStringLiteral("local"), {}, false, false, call->local.get());
        call->emitState(CallStateKind::STREAM, QStringLiteral("remote"), {}, false, false, call->remote.get());
    } else {
        call->local.reset();
    }
    QVERIFY(tap(*w, button));
    QCOMPARE(rowTitles(*w), titlesAfter);
    QCOMPARE(call->muteLog, muteLog);
    // Only the speaker button may touch the speakerphone; in the camera rows it must remain off.
    if (call->local)
        QCOMPARE(call->local->speakerphoneOn(), button == QLatin1String("speaker on"));
    // The button is found by its name, which stays "speaker on" while its title reads "speaker
    // off". The second tap therefore uses the same name and switches back.
    if (button == QLatin1String("speaker on") && withStream) {
        QVERIFY(w->button(QStringLiteral("speaker on"))->isChecked());
        QVERIFY(tap(*w, button));
        QCOMPARE(rowTitles(*w), kVoiceRows);
        QVERIFY(!call->local->speakerphoneOn());
    }
    if (button == QLatin1String("camera off")) {
        // The agent's UNMUTED brings the title back.
        QVERIFY(tap(*w, button));
        QCOMPARE(call->muteLog, (QStringList{QStringLiteral("mute:video"), QStringLiteral("unmute:video")}));
        QCOMPARE(rowTitles(*w), kVideoRows);
    }
}

void TestCallScreenStates::videoLayout()
{
    sip::FakeCall *call = makeCall(true, true);
    call->emitState(CallStateKind::CONFIRMED);
    CallScreenWidget *w = open(call, call->id(), false);
    QVERIFY(!w->localRenderer()->isVisible());
    QVERIFY(!w->remoteRenderer()->isVisible());

    // The own preview alone takes the whole picture.
    call->emitState(CallStateKind::STREAM, QStringLiteral("local"), {}, false, false, call->local.get());
    // Renderer geometry is relative to this parent, so the expected rectangles are worked out from
    // its size and not from the window's.
    const QWidget *body = w->localRenderer()->parentWidget();
    QVERIFY(w->localRenderer()->isVisible());
    QCOMPARE(w->localRenderer()->stream(), call->local.get());
    QTRY_COMPARE(w->localRenderer()->geometry(), body->rect());

    // With the peer's picture it moves to the top-right corner, a quarter of the size.
    call->emitState(CallStateKind::STREAM, QStringLiteral("remote"), {}, false, false, call->remote.get());
    QVERIFY(w->remoteRenderer()->isVisible());
    QCOMPARE(w->remoteRenderer()->stream(), call->remote.get());
    QCOMPARE(w->remoteRenderer()->geometry(), body->rect());
    // For a body of 800 by 600 the preview is 200 by 150 and starts at x = 800 - 200 - 15 = 585, y
    // = 15, which leaves 15 pixels at the top and at the right.
    const QSize quarter(body->width() / 4, body->height() / 4);
    const QRect corner(body->width() - quarter.width() - 15, 15, quarter.width(), quarter.height());
    QTRY_COMPARE(w->localRenderer()->geometry(), corner);

    // A larger window moves it along.
    m_host->resize(1000, 800);
    w->setGeometry(m_host->rect());
    // The expected rectangle is written out inside the macro so that each poll reads the body's
    // size afresh while the layout settles. A body of 1000 by 800 gives 250 by 200 at x = 735.
    QTRY_COMPARE(w->localRenderer()->geometry(),
                 QRect(body->width() - body->width() / 4 - 15, 15, body->width() / 4, body->height() / 4));

    // The end of the call takes the pictures away with the streams.
    call->emitState(CallStateKind::ENDED);
    QVERIFY(!w->remoteRenderer()->stream());
    QVERIFY(!w->localRenderer()->stream());
}

// Supplies main() with the application object that widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCallScreenStates)
#include "tst_call_screen_states.moc"
