// The in-call operations of the call window: hold, resume and mute as manager commands over the account's
// node link (seen by the node's WebSocket double, with the channel rows the double pushes), DTMF from the
// in-call pad, the blind transfer dialog and the managed transfer between two windows. The user agent is
// the double; the account, its node link and the dialling helpers are real. The test plays the hub's part
// of a managed transfer (shrink the held window, dial, link the new call, open its window).

#include "call_screen_test_util.h"
#include "node_ws_double.h"

#include "testenv.h"
#include "models/sip/sip_actions.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace callscreen_test;
using sip::CallStateKind;

namespace {

const QString kOwnChannel = QStringLiteral("PJSIP/1001-00000001");
const QString kPeerChannel = QStringLiteral("PJSIP/1002-00000002");

// Connectedlinenum carries the other party's number, so two rows with the numbers swapped describe
// the two ends of one call. Uniqueid is the same in whatever row is built here, so no check can
// tell rows apart by it.
Json channelRow(const QString &number, const QString &channel, const QString &connectedTo)
{
    return Json{{"Channel", json::s(channel)}, {"Channelstate", "6"}, {"Calleridnum", json::s(number)},
                {"Calleridname", json::s(QStringLiteral("Ext ") + number)}, {"Connectedlinenum", json::s(connectedTo)},
                {"Context", "from-internal"}, {"Application", "Dial"}, {"Uniqueid", "1700000000.1"}};
}

// A frame's JSON as text, member order included.
QString text(const Json &j) { return QString::fromStdString(j.dump()); }

} // namespace

// Most tests build on the same chain: connectedAccount(), then answeredCall(), then pushChannels()
// where a manager command needs a channel to name. Each step relies on the one before it. The
// helpers that return a value can't use QVERIFY, which returns void from the enclosing function,
// so they report failure through a null or partly filled result and the test checks that. One node
// double serves the whole run, while the platform, the agents and the host widget are built anew
// for each test.
class TestCallScreenOps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingDiagnostic();
    void holdAndResume();
    void mute();
    void withoutChannelsNothingChanges();
    void withoutNodeLinkNothingChanges();
    void keypadSendsDtmf();
    void typedKeysSendDtmfWhileThePadIsShown();
    void blindTransfer();
    void managedTransfer();
    void transferEntryGoesWithItsCalls_data();
    void transferEntryGoesWithItsCalls();

private:
    // The window is a child of m_host and is destroyed with it in cleanup(), so nothing here owns
    // it. Both pointers are null when answeredCall() gives up, which is why tests check the window
    // first.
    struct Held {
        sip::FakeCall *call = nullptr;
        CallScreenWidget *window = nullptr;
    };
    // managedTransferTo() fills the members in this order and stops at the first failure. A
    // non-null window therefore means that record and call are set too, while a null window may
    // still come with a record.
    struct Consultation {
        std::shared_ptr<CallModel> record;
        sip::FakeCall *call = nullptr;
        CallScreenWidget *window = nullptr;
    };

    std::shared_ptr<SipModel> connectedAccount();
    // An incoming call from 1002 answered in its window; the node's channel refresh has been written.
    Held answeredCall(const QString &from = QStringLiteral("1002"));
    // The node reports the two channels of the call between 1001 and 1002.
    void pushChannels();
    // Everything the link wrote before has reached the double.
    void barrier();
    // Counts from the last clearFrames(), which init() calls, so the number covers the current
    // test and includes the frames its setup caused.
    int framesOf(const QString &type) const { return m_node.count(type); }
    QList<doubles::NodeWsDouble::Frame> amiFrames() const;
    ui::Route *dialogRoute() const;
    QLineEdit *dialogField() const;
    QPushButton *dialogAction(const QString &name) const;
    // The held window's "transfer" and "Managed Txfer" to target, then the hub's part.
    Consultation managedTransferTo(const Held &held, const QString &target);

    // Started once in initTestCase() and kept for all tests; only its recorded frames are cleared
    // between them.
    doubles::NodeWsDouble m_node;
    std::unique_ptr<Platform> m_platform;
    std::unique_ptr<FakeAgents> m_agents;
    std::shared_ptr<SipModel> m_account;
    std::unique_ptr<QWidget> m_host;
    // Never reset, so a barrier mark is not used twice in a run and a frame from an earlier
    // barrier can't satisfy a later one.
    int m_barriers = 0;
};

void TestCallScreenOps::initTestCase() { QVERIFY(m_node.start()); }

void TestCallScreenOps::init()
{
    m_platform = std::make_unique<Platform>();
    m_agents = std::make_unique<FakeAgents>();
    resetGlobals({}, testenv::NodeSelection::None);
    // Tests read the first frame of a type or expect none at all, so frames left by the preceding
    // test would spoil them.
    m_node.clearFrames();
    m_host = std::make_unique<QWidget>();
    m_host->resize(800, 600);
    // A child widget counts as visible only while its parent is shown, and the call windows are
    // children of this one.
    m_host->show();
}

// Runs after a failed test too, when some members may still be null; resetting those does nothing.
// The windows were given the account and calls of the agent doubles, so the host goes first and
// takes them with it while both still exist. Resetting m_account drops only the test's own
// reference: connectedAccount() also puts the account into the globals.
void TestCallScreenOps::cleanup()
{
    m_host.reset();
    m_account.reset();
    resetGlobals({}, testenv::NodeSelection::None);
    m_agents.reset();
    m_platform.reset();
}

// Returns null if the node doesn't see the expected REGISTER frames; m_account is set only on
// success. Two frames are awaited, one after the account is created and one after its SIP
// registration is reported. Starting from a count of 0, the waits are for 1 and then 2.
std::shared_ptr<SipModel> TestCallScreenOps::connectedAccount()
{
    const int registers = m_node.count(QStringLiteral("REGISTER"));
    std::shared_ptr<SipModel> account = SipModel::fromJson(accountRecord(m_node.hostname()));
    Globals::sips.append(account);
    Globals::sipSelected = account;
    sip::FakeUserAgent *ua = FakeAgents::of(*account);
    if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 1))
        return nullptr;
    // Emitted only after the first REGISTER has arrived; otherwise the second wait could not tell
    // which of the two events a frame belongs to.
    ua->emitRegistration(sip::RegistrationStateKind::REGISTERED);
    if (!m_node.waitForFrames(QStringLiteral("REGISTER"), registers + 2))
        return nullptr;
    m_account = account;
    return account;
}

// Needs m_account, so connectedAccount() must have succeeded before. The call is accepted through
// the window's own button, so the window and the account go through their normal answering steps,
// and the result is handed out only once both have settled.
TestCallScreenOps::Held TestCallScreenOps::answeredCall(const QString &from)
{
    Held held;
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    held.call = ua->addIncomingCall(from, QStringLiteral("Bob"));
    held.call->emitState(CallStateKind::PROGRESS);
    // The account takes up the incoming call asynchronously; the window is created only once the
    // call is listed under its id.
    if (!QTest::qWaitFor([&] { return Globals::sip_incoming_calls.contains(held.call->id()); }, 5000))
        return {};
    held.window = new CallScreenWidget(held.call, held.call->id(), false, m_account, hometest::hubContext(), m_host.get());
    held.window->setGeometry(m_host->rect());
    held.window->show();
    // Counted before the tap, because accepting is what triggers the request. Counting afterwards
    // could include it already, and the wait below would then look for one frame too many.
    const int refreshes = framesOf(QStringLiteral("AMI_CORESHOWCHANNELS"));
    if (!tap(*held.window, QStringLiteral("Accept")))
        return {};
    if (!QTest::qWaitFor([&] { return held.window->state()->storedCallState() == CallStateKind::ACCEPTED; }, 5000))
        return {};
    // ACCEPTED makes the account ask for the channel list, which empties it: the rows come after that.
    if (!m_node.waitForFrames(QStringLiteral("AMI_CORESHOWCHANNELS"), refreshes + 1))
        return {};
    return held;
}

// Call it after answeredCall(), since accepting the call empties the list. The wait ends when both
// rows are in the list, so commands tapped next find their channels. A failed check here leaves
// only this function; the calling test carries on with its next line.
void TestCallScreenOps::pushChannels()
{
    m_node.sendChannel(channelRow(QStringLiteral("1001"), kOwnChannel, QStringLiteral("1002")));
    m_node.sendChannel(channelRow(QStringLiteral("1002"), kPeerChannel, QStringLiteral("1001")));
    m_node.sendChannelsComplete();
    QTRY_COMPARE_WITH_TIMEOUT(Globals::sip_channels.size(), 2, 10000);
}

// Sends a marked SIP_RING frame down the same link and waits until the double has it. A WebSocket
// keeps message order, so whatever was written earlier has arrived by then. This is what gives a
// check for "no such frame" its meaning: without it the frame might merely be late.
void TestCallScreenOps::barrier()
{
    const QString mark = QStringLiteral("barrier-%1").arg(++m_barriers);
    m_account->wsClient()->sendWSSIPRing(QStringLiteral("t"), mark, QStringLiteral("barrier"));
    QVERIFY(QTest::qWaitFor([&] {
        for (const auto &f : m_node.frames(QStringLiteral("SIP_RING")))
            if (json::textForm(f.json, "call_id") == mark)
                return true;
        return false;
    }, 10000));
    // And what was posted meanwhile is delivered.
    testenv::drainEvents();
}

// Leaves out AMI_CORESHOWCHANNELS, which answering a call sends by itself, so an empty list means
// that no hold, resume or mute command went out.
QList<doubles::NodeWsDouble::Frame> TestCallScreenOps::amiFrames() const
{
    QList<doubles::NodeWsDouble::Frame> out;
    for (const auto &f : m_node.frames())
        if (f.type == QLatin1String("AMI_PARK") || f.type == QLatin1String("AMI_REDIRECT")
            || f.type == QLatin1String("AMI_MUTEAUDIO"))
            out << f;
    return out;
}

// The blind and the managed transfer share this one dialog. A route that is already closing counts
// as gone, so waiting for null ends when the close begins and not when the route is destroyed.
ui::Route *TestCallScreenOps::dialogRoute() const
{
    ui::Route *top = ui::Navigator::of(m_host.get())->top();
    return top && top->options().name == QLatin1String("attendedTransferDialog") && !top->isClosing() ? top : nullptr;
}

QLineEdit *TestCallScreenOps::dialogField() const
{
    ui::Route *r = dialogRoute();
    return r ? r->findChild<QLineEdit *>(QStringLiteral("transferTargetField")) : nullptr;
}

// The name is the button's object name. The result is null while no transfer dialog is on top, so
// callers wait for dialogField() before they click.
QPushButton *TestCallScreenOps::dialogAction(const QString &name) const
{
    ui::Route *r = dialogRoute();
    return r ? r->findChild<QPushButton *>(name) : nullptr;
}

void TestCallScreenOps::openingDiagnostic()
{
    QVERIFY(connectedAccount());
    const Held held = answeredCall();
    QVERIFY(held.window);
    // Searched by its state text, because SIP_RING frames also serve other purposes, barrier()
    // among them. An empty optional keeps the retry below going.
    auto opening = [&]() -> std::optional<doubles::NodeWsDouble::Frame> {
        for (const auto &f : m_node.frames(QStringLiteral("SIP_RING")))
            if (json::textForm(f.json, "state") == QLatin1String("165: CallScreenWidget initState()"))
                return f;
        return std::nullopt;
    };
    QTRY_VERIFY_WITH_TIMEOUT(opening(), 10000);
    // The frame must name this window's call and carry the device token, not just exist.
    QCOMPARE(json::textForm(opening()->json, "call_id"), held.call->id());
    QCOMPARE(json::textForm(opening()->json, "device_token"), QStringLiteral("push-token-1"));
}

void TestCallScreenOps::holdAndResume()
{
    QVERIFY(connectedAccount());
    auto peer = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    // With 1009 listed first, the checks on peer hold only if the extension is looked up by its
    // number.
    Globals::more_extensions->items = {std::make_shared<ExtensionModel>(QStringLiteral("1009")), peer};
    const Held held = answeredCall();
    QVERIFY(held.window);
    pushChannels();
    // Created after the setup, so it records only what hold and resume post. It keeps collecting,
    // which is why the later check expects both actions in order.
    BusRecorder main(*Globals::app().mainStreamController);

    // Hold parks the peer's channel, not the own one. The state, the button and the extension's
    // flag change on this side without an answer from the node.
    QVERIFY(tap(*held.window, QStringLiteral("hold")));
    QVERIFY(m_node.waitForFrames(QStringLiteral("AMI_PARK")));
    // Compared as text, so the order of the members has to match as well as their values.
    QCOMPARE(text(m_node.frames(QStringLiteral("AMI_PARK")).first().json),
             text(Json{{"type", "AMI_PARK"}, {"channel", json::s(kPeerChannel)}}));
    QVERIFY(held.window->state()->onHold());
    ActionButton *hold = held.window->button(QStringLiteral("hold"));
    QVERIFY(hold);
    QCOMPARE(hold->title(), QStringLiteral("unhold"));
    QVERIFY(hold->isChecked());
    QVERIFY(peer->onHold);
    QTRY_COMPARE(main.actions(), QStringList{QStringLiteral("HOLD")});
    // A held extension is not dialled.
    QCOMPARE(testenv::await(sipActions::doDial(QStringLiteral("1002"), false)).value_or(nullptr), nullptr);

    // The button is still found as "hold" although its title now reads "unhold": the name stays
    // fixed while the title follows the state.
    QVERIFY(tap(*held.window, QStringLiteral("hold")));
    QVERIFY(m_node.waitForFrames(QStringLiteral("AMI_REDIRECT")));
    // Resume sends the parked peer channel back to the own extension, 1001. The extra_ members are
    // present but empty, as only one channel is moved.
    QCOMPARE(text(m_node.frames(QStringLiteral("AMI_REDIRECT")).first().json),
             text(Json{{"type", "AMI_REDIRECT"}, {"channel", json::s(kPeerChannel)}, {"exten", "1001"},
                       {"context", "from-internal"}, {"extra_channel", ""}, {"extra_exten", ""}, {"extra_context", ""}}));
    QVERIFY(!held.window->state()->onHold());
    QCOMPARE(held.window->button(QStringLiteral("hold"))->title(), QStringLiteral("hold"));
    QVERIFY(!peer->onHold);
    QTRY_COMPARE(main.actions(), (QStringList{QStringLiteral("HOLD"), QStringLiteral("UNHOLD")}));
    // Nothing went through the SIP stack.
    QCOMPARE(held.call->holds + held.call->unholds, 0);
}

// Mute works in two places at once: the node is told to mute the own channel, and the local
// microphone stream is disabled. Both must be undone by the second tap.
void TestCallScreenOps::mute()
{
    QVERIFY(connectedAccount());
    const Held held = answeredCall();
    QVERIFY(held.window);
    pushChannels();
    // Answering the call captured exactly one stream, so the first is the one this call uses.
    QCOMPARE(m_platform->media.captured.size(), 1);
    const std::shared_ptr<platform::MediaStream> microphone = m_platform->media.captured.first();
    QVERIFY(microphone->audioEnabled());

    QVERIFY(tap(*held.window, QStringLiteral("mute")));
    QVERIFY(m_node.waitForFrames(QStringLiteral("AMI_MUTEAUDIO")));
    QCOMPARE(text(m_node.frames(QStringLiteral("AMI_MUTEAUDIO")).last().json),
             text(Json{{"type", "AMI_MUTEAUDIO"}, {"channel", json::s(kOwnChannel)}, {"direction", "all"}, {"state", "on"}}));
    ActionButton *mute = held.window->button(QStringLiteral("mute"));
    QCOMPARE(mute->title(), QStringLiteral("unmute"));
    QVERIFY(mute->isChecked());
    QVERIFY(!microphone->audioEnabled());

    QVERIFY(tap(*held.window, QStringLiteral("mute")));
    // Waits for two frames because the first is the earlier mute; only then is the last frame the
    // one from this tap.
    QVERIFY(m_node.waitForFrames(QStringLiteral("AMI_MUTEAUDIO"), 2));
    QCOMPARE(json::textForm(m_node.frames(QStringLiteral("AMI_MUTEAUDIO")).last().json, "state"), QStringLiteral("off"));
    QCOMPARE(held.window->button(QStringLiteral("mute"))->title(), QStringLiteral("mute"));
    QVERIFY(microphone->audioEnabled());
}

// Hold and mute are tried twice, first with an empty channel list and then with one that holds
// only another call's row. In both cases the tap must leave the buttons, the extension, the
// microphone and the message bus as they were, and send nothing.
void TestCallScreenOps::withoutChannelsNothingChanges()
{
    QVERIFY(connectedAccount());
    Globals::more_extensions->items = {std::make_shared<ExtensionModel>(QStringLiteral("1002"))};
    const Held held = answeredCall();
    QVERIFY(held.window);
    // Lets the traffic from answering settle, so the list is known to be empty before the first
    // taps.
    barrier();
    QVERIFY(Globals::sip_channels.isEmpty());
    BusRecorder main(*Globals::app().mainStreamController);

    QVERIFY(tap(*held.window, QStringLiteral("hold")));
    QVERIFY(tap(*held.window, QStringLiteral("mute")));
    // Rows of other calls only: no row of the own extension.
    m_node.sendChannel(channelRow(QStringLiteral("1005"), QStringLiteral("PJSIP/1005-9"), QStringLiteral("1006")));
    QTRY_COMPARE(Globals::sip_channels.size(), 1);
    QVERIFY(tap(*held.window, QStringLiteral("hold")));
    QVERIFY(tap(*held.window, QStringLiteral("mute")));
    // Any command from the four taps would have been written before this mark, so the empty result
    // below is final.
    barrier();
    QVERIFY(amiFrames().isEmpty());
    // Commas separate the buttons of a row and the bar separates rows. The titles still read
    // "mute" and "hold", so neither button has switched.
    QCOMPARE(rowTitles(*held.window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"));
    QVERIFY(!Globals::more_extensions->items.first()->onHold);
    QVERIFY(m_platform->media.captured.first()->audioEnabled());
    // Bus messages are delivered later, so an immediate check for none would prove nothing.
    testenv::nothingMoreWithin(20);
    QVERIFY(main.messages.isEmpty());
}

void TestCallScreenOps::withoutNodeLinkNothingChanges()
{
    // An account without a node link: the rows are there, but no command can be sent.
    m_account = bareAccount();
    auto peer = std::make_shared<ExtensionModel>(QStringLiteral("1002"));
    Globals::more_extensions->items = {peer};
    sip::FakeCall *call = FakeAgents::of(*m_account)->addIncomingCall(QStringLiteral("1002"));
    // The call is put into its confirmed state directly, since answering through answeredCall()
    // would wait for a channel request that can't be sent here.
    call->emitState(CallStateKind::CONFIRMED);
    auto *w = new CallScreenWidget(call, call->id(), false, m_account, hometest::hubContext(), m_host.get());
    w->show();
    // Written straight into the global list, as there is no link over which the double could push
    // rows. Both channels are known, so a missing channel can't be the reason why nothing happens.
    Globals::sip_channels = {SipChannelModel::fromJson(channelRow(QStringLiteral("1001"), kOwnChannel, QStringLiteral("1002"))),
                             SipChannelModel::fromJson(channelRow(QStringLiteral("1002"), kPeerChannel, QStringLiteral("1001")))};
    BusRecorder main(*Globals::app().mainStreamController);

    QVERIFY(tap(*w, QStringLiteral("hold")));
    QVERIFY(tap(*w, QStringLiteral("mute")));
    QCOMPARE(rowTitles(*w), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"));
    QVERIFY(!peer->onHold);
    testenv::nothingMoreWithin(20);
    QVERIFY(main.messages.isEmpty());
}

void TestCallScreenOps::keypadSendsDtmf()
{
    QVERIFY(connectedAccount());
    const Held held = answeredCall();
    QVERIFY(held.window);
    ConsoleCapture console;
    QVERIFY(tap(*held.window, QStringLiteral("keypad")));
    QVERIFY(held.window->state()->numPadShown());
    QCOMPARE(held.window->button(QStringLiteral("key_5"))->subTitle(), QStringLiteral("jkl"));
    QVERIFY(tap(*held.window, QStringLiteral("key_5")));
    QVERIFY(tap(*held.window, QStringLiteral("key_#")));
    QVERIFY(tap(*held.window, QStringLiteral("key_0")));
    // The double appends each tone to one string, so this checks the order of the taps as well as
    // their values.
    QCOMPARE(held.call->dtmf, QStringLiteral("5#0"));
    QVERIFY(console.anyContains(QStringLiteral("Dtmf tone => 5")));
    QVERIFY(tap(*held.window, QStringLiteral("back")));
    QCOMPARE(rowNames(*held.window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"));
}

void TestCallScreenOps::typedKeysSendDtmfWhileThePadIsShown()
{
    QVERIFY(connectedAccount());
    // Qt gives keyboard focus only within the active window, and the focus checks below depend on
    // it.
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    const Held held = answeredCall();
    QVERIFY(held.window);
    // Keys typed while the pad is hidden are no tones.
    QTest::keyClicks(held.window, QStringLiteral("12"));
    QCOMPARE(held.call->dtmf, QString());

    QVERIFY(tap(*held.window, QStringLiteral("keypad")));
    QVERIFY(held.window->state()->numPadShown());
    // The pad takes the keyboard as it opens (the button that opened it is gone), so the keys typed go to
    // it, whatever had the keyboard before; each sends its tone as the pad's button does.
    QTRY_VERIFY(QApplication::focusWidget()
                && (QApplication::focusWidget() == held.window || held.window->isAncestorOf(QApplication::focusWidget())));
    ConsoleCapture console;
    // The focus widget is looked up again for each key, so the keys go wherever the keyboard is at
    // that moment, as real typing would.
    for (const QString &typed : {QStringLiteral("5"), QStringLiteral("#"), QStringLiteral("a"), QStringLiteral("+"),
                                 QStringLiteral("*"), QStringLiteral("0")})
        QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(held.call->dtmf, QStringLiteral("5#*0")); // letters and "+" are no keys of the pad
    QVERIFY(console.anyContains(QStringLiteral("Dtmf tone => #")));
    // A tap and a typed key send the same.
    QVERIFY(tap(*held.window, QStringLiteral("key_7")));
    // The tap may have moved the focus, so the target is looked up afresh. One 7 comes from the
    // button and one from the key, which turns "5#*0" into "5#*077".
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    QCOMPARE(held.call->dtmf, QStringLiteral("5#*077"));

    QVERIFY(tap(*held.window, QStringLiteral("back")));
    // The tones stay as they were: closing the pad also ends its handling of typed keys.
    QTest::keyClicks(held.window, QStringLiteral("9"));
    QCOMPARE(held.call->dtmf, QStringLiteral("5#*077"));
}

void TestCallScreenOps::blindTransfer()
{
    QVERIFY(connectedAccount());
    const Held held = answeredCall();
    QVERIFY(held.window);
    // A blind transfer refers to a full SIP URI built from the typed number and the account's
    // host. The managed transfer in managedTransfer() passes the bare number instead.
    const QString expected = QStringLiteral("sip:1002@") + m_node.hostname();

    QVERIFY(tap(*held.window, QStringLiteral("transfer")));
    QTRY_VERIFY(dialogField());
    QCOMPARE(dialogRoute()->findChild<QLabel *>()->text(), QStringLiteral("Enter extension#"));
    // The dialog can't be dismissed from outside, so it goes away only through its own actions.
    QVERIFY(!dialogRoute()->options().dismissible);
    // Without a target nothing happens and the dialog stays.
    QTest::mouseClick(dialogAction(QStringLiteral("Txfer Now")), Qt::LeftButton);
    QTest::mouseClick(dialogAction(QStringLiteral("Managed Txfer")), Qt::LeftButton);
    QVERIFY(dialogRoute());
    QVERIFY(held.call->referTargets.isEmpty());
    // Without a target the managed button must not put the call on hold either, or the caller
    // would be left waiting with no transfer begun.
    QCOMPARE(held.call->holds, 0);

    QTest::keyClicks(dialogField(), QStringLiteral("1002"));
    QTest::mouseClick(dialogAction(QStringLiteral("Txfer Now")), Qt::LeftButton);
    QCOMPARE(held.call->referTargets, QStringList{expected});
    QTRY_VERIFY(!dialogRoute());
    // The peer refuses it later (the target is busy): the call stays and a snack bar says so.
    ui::SnackBars::queue().clear();
    // The history is compared as a whole list, so messages from earlier steps have to go first.
    ui::SnackBars::queue().clearHistory();
    // The refusal arrives when the dialog has already closed, so the snack bar is the only place
    // left to report it. The text still names the target, 1002.
    Q_EMIT held.call->referRefused(486);
    QCOMPARE(ui::SnackBars::history(), QStringList{CallScreenState::transferRefusedText(QStringLiteral("1002"))});
    QVERIFY(held.window->isVisible());

    // The field opens empty; the target typed before is used.
    QVERIFY(tap(*held.window, QStringLiteral("transfer")));
    QTRY_VERIFY(dialogField());
    QVERIFY(dialogField()->text().isEmpty());
    QTest::mouseClick(dialogAction(QStringLiteral("Txfer Now")), Qt::LeftButton);
    // The second entry equals the first although nothing was typed: an empty field falls back on
    // the last target.
    QCOMPARE(held.call->referTargets, (QStringList{expected, expected}));
    QTRY_VERIFY(!dialogRoute());

    // A text that is no extension never reaches the REFER: the dialog stays and a snack bar says so.
    ui::SnackBars::queue().clear();
    ui::SnackBars::queue().clearHistory();
    const QString notAnExtension = QStringLiteral("1002>;x=<sip:evil@host");
    QVERIFY(tap(*held.window, QStringLiteral("transfer")));
    QTRY_VERIFY(dialogField());
    QTest::keyClicks(dialogField(), notAnExtension);
    QTest::mouseClick(dialogAction(QStringLiteral("Txfer Now")), Qt::LeftButton);
    QCOMPARE(held.call->referTargets.size(), 2);
    QVERIFY(dialogRoute());
    QCOMPARE(ui::SnackBars::history(), QStringList{CallScreenState::transferRefusedText(notAnExtension)});
    // Hides the bar but keeps the history, so the last comparison expects this message followed by
    // the one for 1003.
    ui::SnackBars::queue().hideCurrent();

    // A REFER the user agent refuses (a transfer already under way) changes nothing either, and says so.
    held.call->refuseRefer = true;
    // The dialog stayed open with the rejected text in it, and keyClicks() would append to that
    // text.
    dialogField()->clear();
    QTest::keyClicks(dialogField(), QStringLiteral("1003"));
    QTest::mouseClick(dialogAction(QStringLiteral("Txfer Now")), Qt::LeftButton);
    // The double records the target even though it refuses it, so the count rises from 2 to 3.
    // That shows the request got as far as the user agent, unlike the text rejected before.
    QCOMPARE(held.call->referTargets.size(), 3);
    QVERIFY(dialogRoute());
    QCOMPARE(ui::SnackBars::history(), (QStringList{CallScreenState::transferRefusedText(notAnExtension),
                                                    CallScreenState::transferRefusedText(QStringLiteral("1003"))}));
    QCOMPARE(held.window->state()->storedCallState(), CallStateKind::ACCEPTED);
    QTest::mouseClick(dialogAction(QStringLiteral("Cancel")), Qt::LeftButton);
    QTRY_VERIFY(!dialogRoute());
    QCOMPARE(held.call->referTargets.size(), 3);
    QVERIFY(held.window->isVisible());
}

// On any failure the window is left null. On success the held window is shrunk, the new call has
// been dialled and linked, and its own window is shown on top of the host.
TestCallScreenOps::Consultation TestCallScreenOps::managedTransferTo(const Held &held, const QString &target)
{
    Consultation c;
    if (!tap(*held.window, QStringLiteral("transfer")) || !QTest::qWaitFor([&] { return dialogField() != nullptr; }, 5000))
        return c;
    QTest::keyClicks(dialogField(), target);
    // Must exist before the click, because the message it waits for is posted as a result of it.
    BusRecorder home(*Globals::app().homeStreamController);
    QTest::mouseClick(dialogAction(QStringLiteral("Managed Txfer")), Qt::LeftButton);
    if (!QTest::qWaitFor([&] { return home.count(QStringLiteral("start_attended_transfer")) == 1 && !dialogRoute(); }, 5000))
        return c;
    // The message carries what the hub needs: the key of the held window and the typed target.
    // Dialling goes on only if both match.
    const auto start = home.withAction(QStringLiteral("start_attended_transfer")).first();
    if (start.value(QStringLiteral("uuid")) != held.window->uuid() || start.value(QStringLiteral("transfer_to")) != target)
        return c;

    // The hub: shrink the held window, dial the target, link the new call to the held one, open its window.
    held.window->setMaximised(false);
    c.record = testenv::await(sipActions::doDialTransfer(target, held.window->uuid())).value_or(nullptr);
    if (!c.record || !c.record->call())
        return c;
    // The cast holds because the agents here are doubles, which create FakeCall objects.
    c.call = static_cast<sip::FakeCall *>(c.record->call().data());
    // The entry is stored under the typed target, so the new call's remote identity must be the
    // same text, "1003" for example. If they differ, the record stays unlinked and has no held
    // call to refer later.
    if (const auto entry = Globals::attendedTransfers.value(c.call->remoteIdentity())) {
        c.record->attendedtransfercalluuid = entry->uuid;
        c.record->transferHeldCall = entry->call;
    }
    // This window's key is the record's uuid, whereas answeredCall() uses the call id. The hangup
    // messages are later told apart by these keys.
    c.window = new CallScreenWidget(c.call, c.record->uuid, true, m_account, hometest::hubContext(), m_host.get());
    c.window->setGeometry(m_host->rect());
    c.window->show();
    return c;
}

void TestCallScreenOps::managedTransfer()
{
    QVERIFY(connectedAccount());
    Globals::more_extensions->items = {std::make_shared<ExtensionModel>(QStringLiteral("1003"))};
    const Held held = answeredCall();
    QVERIFY(held.window);
    // Records from before the transfer starts, so the hangup counts at the end cover the whole
    // test.
    BusRecorder home(*Globals::app().homeStreamController);

    const Consultation c = managedTransferTo(held, QStringLiteral("1003"));
    QVERIFY(c.window);
    // The held call went on SIP hold (no manager command) and is remembered under the typed target.
    QCOMPARE(held.call->holds, 1);
    QVERIFY(held.call->onHold);
    QVERIFY(held.window->state()->onHold());
    QVERIFY(amiFrames().isEmpty());
    const auto entry = Globals::attendedTransfers.value(QStringLiteral("1003"));
    QVERIFY(entry);
    QCOMPARE(entry->call.data(), held.call);
    QCOMPARE(entry->uuid, held.window->uuid());
    // The shrunk window offers nothing but hangup while the consultation runs.
    QCOMPARE(rowNames(*held.window), QStringLiteral("hangup"));
    // The consultation call is a voice call to the target that names the held window.
    QCOMPARE(c.record->attendedtransfercalluuid, held.window->uuid());
    sip::FakeUserAgent *ua = FakeAgents::of(*m_account);
    QCOMPARE(ua->placed.last().target, QStringLiteral("1003"));
    QVERIFY(ua->placed.last().voiceOnly);

    c.call->emitState(CallStateKind::PROGRESS);
    // Completing the transfer is offered only once the target has answered; until then the window
    // has just hangup. After that "complete xfer" stands where an ordinary call has "transfer".
    QCOMPARE(rowNames(*c.window), QStringLiteral("hangup"));
    c.call->emitState(CallStateKind::ACCEPTED);
    QCOMPARE(rowNames(*c.window), QStringLiteral("mute,speaker on,keypad|hold,hangup,complete xfer"));

    QVERIFY(tap(*c.window, QStringLiteral("complete xfer")));
    // Completing sends the REFER on the held call, not on the consultation, which is hung up
    // instead. The entry is removed at once, but the window keeps a reference to the held call.
    QCOMPARE(held.call->referTargets, QStringList{QStringLiteral("1003")});
    QCOMPARE(c.call->hangups.size(), 1);
    QVERIFY(Globals::attendedTransfers.isEmpty());
    QCOMPARE(c.window->state()->referredHeldCall().data(), held.call);
    QCOMPARE(c.window->state()->storedCallState(), CallStateKind::ENDED);

    // The peer took the transfer: the held call ends, and each window tells the hub once, with its own key.
    held.call->emitState(CallStateKind::ENDED);
    QCOMPARE(held.window->state()->storedCallState(), CallStateKind::ENDED);
    // The hangup messages are posted, not delivered directly, so they must be flushed before they
    // are counted.
    testenv::drainEvents();
    QStringList windowHangups;
    for (const auto &m : home.withAction(QStringLiteral("callscreen_hangup")))
        windowHangups << m.value(QStringLiteral("uuid"));
    // The account posts its own for each ENDED call as well.
    QCOMPARE(windowHangups.count(held.window->uuid()), 2);
    QCOMPARE(windowHangups.count(c.window->uuid()), 2);
}

// Either call may end first, and each row covers one of the two.
void TestCallScreenOps::transferEntryGoesWithItsCalls_data()
{
    QTest::addColumn<bool>("heldEnds");
    QTest::newRow("held call ends") << true;
    QTest::newRow("consultation call ends") << false;
}

void TestCallScreenOps::transferEntryGoesWithItsCalls()
{
    QFETCH(bool, heldEnds);
    QVERIFY(connectedAccount());
    Globals::more_extensions->items = {std::make_shared<ExtensionModel>(QStringLiteral("1003")),
                                       std::make_shared<ExtensionModel>(QStringLiteral("1004"))};
    const Held held = answeredCall();
    QVERIFY(held.window);
    const Consultation c = managedTransferTo(held, QStringLiteral("1003"));
    QVERIFY(c.window);
    // An unrelated transfer of another window stays.
    Globals::attendedTransfers.insert(QStringLiteral("1004"), std::make_shared<AttendedTransferModel>(nullptr, QStringLiteral("other")));
    QVERIFY(Globals::attendedTransfers.contains(QStringLiteral("1003")));

    // The consultation is answered before one side ends, so the case covers a running transfer and
    // not a failed dial.
    c.call->emitState(CallStateKind::ACCEPTED);
    (heldEnds ? held.call : c.call)->emitState(CallStateKind::ENDED);
    QVERIFY(!Globals::attendedTransfers.contains(QStringLiteral("1003")));
    QCOMPARE(Globals::attendedTransfers.keys(), QStringList{QStringLiteral("1004")});
}

// Creates the application object and runs the test slots. The moc include after it is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestCallScreenOps)
#include "tst_call_screen_ops.moc"
