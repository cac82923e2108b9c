/*
 * Drives one call window: user-agent events and button presses change the stored state and a few
 * flags, and the button rows, streams and texts are derived from those. A press goes through
 * press() to a handler that acts on the call, on the streams or, for hold and mute, on the node
 * link through rows found in Globals::sip_channels. Events come back through callStateChanged(),
 * and views are told by changed(). An end can arrive from a local hangup, from the own call or
 * from a held call being transferred, so the closing steps are guarded by one-shot flags.
 * Transfers are shared with the other call windows through Globals::attendedTransfers and
 * Globals::outgoingCalls.
 */
#include "widgets/myPhone/call_screen_state.h"

#include "kit/theme/kit_fonts.h"

#include "core/async.h"
#include "core/bus.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "globals/services.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "records/sip_channel_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_model.h"
#include "ui/snack_bar.h"
#include "models/callkeep/attended_transfer_model.h"

#include <platform/media.h>
#include <platform/window_control.h>

#include <QRegularExpression>

using sip::CallStateKind;

namespace {

// Glyphs of the Material icon font, by icon name.
QString icon(const char *name) { return kit::materialRef(name); }

bool isEndState(CallStateKind s) { return s == CallStateKind::ENDED || s == CallStateKind::FAILED; }

// The result points into Globals::sip_channels itself, so it is good only until that list changes:
// use it at once or copy the strings out. With several matching rows the first one wins; null
// means no match.
const SipChannelModel *firstChannel(const std::function<bool(const SipChannelModel &)> &match)
{
    for (const SipChannelModel &row : Globals::sip_channels)
        if (match(row))
            return &row;
    return nullptr;
}


// What may stand before "@<server>" in the REFER target: the characters of a SIP user part, so a typed
// text can never reach the URI's or the header's syntax.
bool isUsableTransferTarget(const QString &target)
{
    static const QRegularExpression userPart(QStringLiteral("^[A-Za-z0-9\\-_.!~*'()&=+$,;?/]+$"));
    return userPart.match(target).hasMatch();
}

} // namespace

// A fixed name for each kind that does not follow the state: the mute button is "mute" even while
// its title reads "unmute". Only the digit keys use the title, for example "key_5".
QString CallButton::name() const
{
    switch (kind) {
    case Kind::Accept: return QStringLiteral("Accept");
    case Kind::Hangup: return QStringLiteral("hangup");
    case Kind::HangupInactive: return QStringLiteral("hangupInactive");
    case Kind::Mute: return QStringLiteral("mute");
    case Kind::Speaker: return QStringLiteral("speaker on");
    case Kind::Camera: return QStringLiteral("camera off");
    case Kind::Keypad: return QStringLiteral("keypad");
    case Kind::SwitchCamera: return QStringLiteral("switch camera");
    case Kind::Hold: return QStringLiteral("hold");
    case Kind::Back: return QStringLiteral("back");
    case Kind::CompleteTransfer: return QStringLiteral("complete xfer");
    case Kind::Transfer: return QStringLiteral("transfer");
    case Kind::Digit: return QStringLiteral("key_") + title;
    }
    return QString();
}

// In each pair the first text is both the key's title and the tone sent on a press, the second the
// letters shown with it. The table is built on the first call and handed out by reference; row
// order here is row order on the pad.
const QList<QList<CallScreenState::DialKey>> &CallScreenState::dialKeys()
{
    static const QList<QList<DialKey>> keys{
        {{QStringLiteral("1"), QString()}, {QStringLiteral("2"), QStringLiteral("abc")}, {QStringLiteral("3"), QStringLiteral("def")}},
        {{QStringLiteral("4"), QStringLiteral("ghi")}, {QStringLiteral("5"), QStringLiteral("jkl")}, {QStringLiteral("6"), QStringLiteral("mno")}},
        {{QStringLiteral("7"), QStringLiteral("pqrs")}, {QStringLiteral("8"), QStringLiteral("tuv")}, {QStringLiteral("9"), QStringLiteral("wxyz")}},
        {{QStringLiteral("*"), QString()}, {QStringLiteral("0"), QStringLiteral("+")}, {QStringLiteral("#"), QString()}},
    };
    return keys;
}

// Null when the list is absent or holds no such number, and null entries are passed over. The
// result is the listed object itself, so a change to its onHold is seen wherever the list is used.
std::shared_ptr<ExtensionModel> CallScreenState::extensionNumbered(const QString &number) const
{
    const std::shared_ptr<MoreExtensionsModel> listed = m_context.extensions.userList();
    if (!listed)
        return nullptr;
    for (const std::shared_ptr<ExtensionModel> &ext : listed->items)
        if (ext && ext->number == number)
            return ext;
    return nullptr;
}

// A missing channel drops the message, which spares the callers a check of their own.
void CallScreenState::post(const std::shared_ptr<BroadcastChannel> &channel, const QString &action, const bus::Params &params)
{
    if (channel)
        bus::post(channel, action, params);
}

CallScreenState::CallScreenState(QPointer<sip::Call> call, QString uuid, bool autoAnswer, std::shared_ptr<SipModel> sip,
                                 HomePageContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context)), m_call(std::move(call)), m_uuid(std::move(uuid)), m_autoAnswer(autoAnswer), m_sip(std::move(sip))
{
    if (m_sip)
        m_agent = m_sip->agent();
    // From here on callStateChanged() can be reached; the destructor takes the listener off again.
    if (m_agent)
        m_agent->addListener(this);
    if (m_call) {
        // The call may have moved on before this object existed, so its present state is taken
        // over. If it is already an end state, the hangup message is posted from here.
        setStoredState(m_call->state());
        connect(m_call.data(), &sip::Call::mediaFailed, this, &CallScreenState::onMediaFailed);
        connect(m_call.data(), &sip::Call::referRefused, this, &CallScreenState::onReferRefused);
        // A failure from before the connect above would never arrive as a signal, so it is picked
        // up here. onMediaFailed() ignores a repeat.
        if (!m_call->mediaFailure().isEmpty())
            onMediaFailed(m_call->mediaFailure());
    }
    rememberTransferLink();

    // Starts while the call may still be ringing, so the ticks are not the time since the answer.
    m_clock.setInterval(kClockMs);
    connect(&m_clock, &QTimer::timeout, this, &CallScreenState::onTick);
    m_clock.start();

    // The timer has this object as its context, so closing the window within the delay cancels the
    // automatic answer. An answer already under way is stopped by the m_accepting check in
    // _handleAccept().
    if (direction() == QLatin1String("INCOMING") && m_autoAnswer) {
        QTimer::singleShot(kAutoAnswerDelayMs, this, [this] {
            async::detached(_handleAccept(), QStringLiteral("call_screen_state: auto-answer"));
        });
    }

    // Runs once control is back in the event loop, after construction. The call can be gone by
    // then, which is why it is tested inside the lambda.
    QTimer::singleShot(0, this, [this] {
        if (m_sip && m_sip->wsClient() && m_call)
            m_sip->wsClient()->sendWSSIPRing(SipModel::installDeviceToken(), m_call->id(),
                                             QStringLiteral("165: CallScreenWidget initState()"));
    });
}

namespace {

// Stops a call's local streams once the call ends, for a window that closed while its call went on.
// Deletes itself then, or when the call or its user agent goes.
class ReleaseAtCallEnd : public QObject, public sip::Listener {
public:
    // Has no parent and nobody keeps a pointer to it. Its share in the captured stream keeps that
    // stream alive after the window has gone, and finish() ends both.
    ReleaseAtCallEnd(QPointer<sip::Call> call, QPointer<sip::UserAgent> agent, std::shared_ptr<platform::MediaStream> captured)
        : m_call(std::move(call)), m_agent(std::move(agent)), m_captured(std::move(captured))
    {
        if (!m_call || !m_agent) {
            deleteLater();
            return;
        }
        m_agent->addListener(this);
        // Covers a call or user agent that is destroyed without an end state having been reported.
        // QPointers to the object are already null when destroyed() arrives, so finish() does not
        // call into an agent that is going away.
        connect(m_call, &QObject::destroyed, this, &ReleaseAtCallEnd::finish);
        connect(m_agent, &QObject::destroyed, this, &ReleaseAtCallEnd::finish);
    }
    // Does nothing after finish(), which has cleared m_agent; it matters when the object is
    // deleted some other way.
    ~ReleaseAtCallEnd() override
    {
        if (m_agent)
            m_agent->removeListener(this);
    }

    void callStateChanged(sip::Call *call, const sip::CallState &state) override
    {
        if (call != m_call || (state.kind != CallStateKind::ENDED && state.kind != CallStateKind::FAILED))
            return;
        // The call may use a stream other than the captured one. That one is stopped here and the
        // captured one in finish(), so neither is stopped twice.
        if (platform::MediaStream *local = m_call->localStream(); local && local != m_captured.get())
            local->stop();
        finish();
    }

private:
    // Can run twice, for instance when the call ends and is then destroyed before the deferred
    // deletion. The second run finds both members cleared and only repeats deleteLater(), which is
    // harmless.
    void finish()
    {
        if (m_captured)
            m_captured->stop();
        m_captured.reset();
        if (m_agent)
            m_agent->removeListener(this);
        m_agent.clear();
        deleteLater();
    }

    QPointer<sip::Call> m_call;
    QPointer<sip::UserAgent> m_agent;
    std::shared_ptr<platform::MediaStream> m_captured;
};

} // namespace

// The listener goes first, so no event reaches an object that is being torn down. The watcher has
// to be created here, while m_captured still holds the stream it is to take over.
CallScreenState::~CallScreenState()
{
    consoleLog(QStringLiteral("CallScreenWidget deactivate() uuid=%1").arg(m_uuid));
    if (m_agent)
        m_agent->removeListener(this);
    m_clock.stop();
    // The microphone and the camera go with the call, not with its window: a window closed while its call
    // goes on must not silence the call; they are let go of when that call ends.
    if (callIsEnding())
        cleanUp();
    else
        new ReleaseAtCallEnd(m_call, m_agent, m_captured);
}

// Several signs are asked because they do not change together: after _handleHangup() the stored
// state is ENDED while the call itself may still report an earlier one. A missing call counts as
// over.
bool CallScreenState::callIsEnding() const
{
    const auto over = [](CallStateKind state) { return state == CallStateKind::ENDED || state == CallStateKind::FAILED; };
    return m_endOfCallDone || !m_call || over(m_storedState) || over(m_call->state());
}

// ---- Derived values ------------------------------------------------------------------------------------

QString CallScreenState::mediaStatus() const
{
    return m_mediaFailed ? QStringLiteral("No audio connection") : QString();
}

// Only the first failure is logged and signalled. It can come from the signal or straight from the
// constructor.
void CallScreenState::onMediaFailed(const QString &why)
{
    if (m_mediaFailed)
        return;
    m_mediaFailed = true;
    consoleLog(QStringLiteral("CallScreenWidget uuid=%1: no audio connection: %2").arg(m_uuid, why));
    Q_EMIT changed();
}

// In upper case so that callers can compare with "INCOMING". Without a call it is empty, which
// counts as not incoming.
QString CallScreenState::direction() const { return m_call ? m_call->direction().toUpper() : QString(); }

QString CallScreenState::remote_identity() const { return m_call ? m_call->remoteIdentity() : QString(); }

platform::MediaStream *CallScreenState::localStream() const
{
    // The raw m_localStream is handed out only while something stands behind it: m_captured
    // holding that very stream, or m_localOwner, the call that reported it. Otherwise the captured
    // stream is used, which may be null.
    if (m_localStream && ((m_captured && m_captured.get() == m_localStream) || m_localOwner))
        return m_localStream;
    // The stream captured to answer is the call's local stream before the user agent reports it.
    return m_captured.get();
}

// As with the local stream, the raw pointer counts only while the call that reported it is still
// set in m_remoteOwner.
platform::MediaStream *CallScreenState::remoteStream() const { return m_remoteOwner ? m_remoteStream : nullptr; }

// A missing stream counts as one without video, so a call with no streams yet is a voice call.
// Video on either side is enough to bring the camera buttons.
bool CallScreenState::voiceonly() const
{
    const platform::MediaStream *local = localStream();
    const platform::MediaStream *remote = remoteStream();
    return !(local && local->hasVideo()) && !(remote && remote->hasVideo());
}

// Null when no record is stored under this window's uuid; callers must test for it.
std::shared_ptr<CallModel> CallScreenState::outgoing() const { return Globals::outgoingCalls.value(m_uuid); }

// Built afresh from the flags on each call, so a view has to ask again after changed(). Titles of
// the switching buttons name what a press would do: with m_audioMuted set the button reads
// "unmute".
CallButtonRows CallScreenState::buttonRows() const
{
    using Kind = CallButton::Kind;
    using Fill = CallButton::Fill;
    const QString hangupTitle = m_maximised ? QStringLiteral("hangup") : QString();
    const CallButton hangup{Kind::Hangup, hangupTitle, {}, icon("call_end"), Fill::Red, false};

    switch (m_storedState) {
    case CallStateKind::NONE:
    case CallStateKind::PROGRESS: {
        QList<CallButton> lower;
        // With automatic answering the timer started in the constructor accepts the call, so no
        // Accept button is offered.
        if (direction() == QLatin1String("INCOMING") && !m_autoAnswer)
            lower << CallButton{Kind::Accept, QStringLiteral("Accept"), {}, icon("call"), Fill::Green, false};
        lower << hangup;
        return {lower};
    }
    case CallStateKind::ACCEPTED:
    case CallStateKind::CONFIRMED: {
        if (!m_maximised)
            return {{hangup}};
        CallButtonRows rows;
        // The pad takes the place of the upper row only: four digit rows plus the lower row make
        // five, against two without the pad. Hold and hangup stay within reach either way.
        if (m_numPadShown) {
            for (const QList<DialKey> &keyRow : dialKeys()) {
                QList<CallButton> row;
                for (const DialKey &key : keyRow)
                    row << CallButton{Kind::Digit, key.digit, key.letters, {}, Fill::None, false};
                rows << row;
            }
        } else {
            const bool voice = voiceonly();
            QList<CallButton> upper;
            upper << CallButton{Kind::Mute, m_audioMuted ? QStringLiteral("unmute") : QStringLiteral("mute"), {},
                                icon(m_audioMuted ? "mic_off" : "mic"), Fill::None, m_audioMuted};
            if (voice)
                upper << CallButton{Kind::Speaker, m_speakerOn ? QStringLiteral("speaker off") : QStringLiteral("speaker on"),
                                    {}, icon("volume_up"), Fill::None, m_speakerOn};
            else
                upper << CallButton{Kind::Camera, m_videoMuted ? QStringLiteral("camera on") : QStringLiteral("camera off"),
                                    {}, icon(m_videoMuted ? "videocam_off" : "videocam"), Fill::None, m_videoMuted};
            if (voice)
                upper << CallButton{Kind::Keypad, QStringLiteral("keypad"), {}, icon("dialpad"), Fill::None, false};
            else
                upper << CallButton{Kind::SwitchCamera, QStringLiteral("switch camera"), {}, icon("switch_camera"),
                                    Fill::None, false};
            rows << upper;
        }
        QList<CallButton> lower;
        lower << CallButton{Kind::Hold, m_onHold ? QStringLiteral("unhold") : QStringLiteral("hold"), {},
                            icon(m_onHold ? "play_arrow" : "pause"), Fill::None, m_onHold};
        lower << hangup;
        const std::shared_ptr<CallModel> record = outgoing();
        // The third place holds one button, chosen in this order. Back wins while the pad is open,
        // even with a transfer pending; a record linked to another call offers to complete the
        // transfer; otherwise a new one can be started.
        if (m_numPadShown)
            lower << CallButton{Kind::Back, QStringLiteral("back"), {}, icon("keyboard_arrow_down"), Fill::None, false};
        else if (record && !record->attendedtransfercalluuid.isEmpty())
            lower << CallButton{Kind::CompleteTransfer, QStringLiteral("complete xfer"), {}, icon("phone_forwarded"),
                                Fill::None, false};
        else
            lower << CallButton{Kind::Transfer, QStringLiteral("transfer"), {}, icon("phone_forwarded"), Fill::None, false};
        rows << lower;
        return rows;
    }
    case CallStateKind::FAILED:
    case CallStateKind::ENDED:
        return {{CallButton{Kind::HangupInactive, hangupTitle, {}, icon("call_end"), Fill::Grey, false}}};
    default:
        return {};
    }
}

// Before the first stream is attached the size is only remembered, and attachStream() then works
// with the latest one.
void CallScreenState::setWindowSize(const QSize &size)
{
    if (size == m_windowSize)
        return;
    m_windowSize = size;
    if (m_localVideoPlaced)
        resizeLocalVideo();
}

// ---- Presses -------------------------------------------------------------------------------------------

void CallScreenState::press(const CallButton &button)
{
    using Kind = CallButton::Kind;
    // Keypad and Back share one toggle, since only one of them is shown at a time. Transfer leaves
    // the call alone and just asks for the dialog by signal.
    switch (button.kind) {
    case Kind::Accept: {
        async::detached(_handleAccept(), QStringLiteral("call_screen_state: CallScreenState::press"));
        break;
    }
    case Kind::Hangup: _handleHangup(); break;
    case Kind::HangupInactive: break;
    case Kind::Mute: _muteAudio(); break;
    case Kind::Speaker: _toggleSpeaker(); break;
    case Kind::Camera: _muteVideo(); break;
    case Kind::Keypad:
    case Kind::Back: _handleKeyPad(); break;
    case Kind::SwitchCamera: _switchCamera(); break;
    case Kind::Hold: _handleHold(); break;
    case Kind::CompleteTransfer: _completeAttendedTransfer(); break;
    case Kind::Transfer: Q_EMIT transferDialogRequested(); break;
    case Kind::Digit: _handleDtmf(button.title); break;
    }
}

// Opens the devices, then answers with the captured stream. The window or the call can go during
// either co_await, so members are touched afterwards only once self has been checked. Each failing
// path clears m_accepting while the window still exists, or Accept would stay dead.
QCoro::Task<void> CallScreenState::_handleAccept()
{
    if (direction().compare(QLatin1String("incoming"), Qt::CaseInsensitive) != 0) {
        consoleLog(QStringLiteral("❌ Not an incoming call; refusing to answer()."));
        co_return;
    }
    // A second press while the first answer is on its way would only be refused by the user agent.
    if (m_accepting || !m_call)
        co_return;
    m_accepting = true;
    QPointer<CallScreenState> self(this);
    QPointer<sip::Call> call = m_call;
    // One value decides both steps: a caller with video has the camera opened as well, and the
    // answer is then not voice only.
    const bool video = call->remoteHasVideo();

    std::shared_ptr<platform::MediaStream> stream;
    try {
        stream = co_await services::captureUserMedia(video);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("❌ Error capturing media: %1").arg(QString::fromUtf8(e.what())));
        if (self)
            self->m_accepting = false;
        co_return;
    }
    if (!self || !call || !stream) {
        // The window closed (or the call went) while the devices were opened: let go of them again.
        if (stream)
            stream->stop();
        if (self)
            self->m_accepting = false;
        co_return;
    }
    // Stored before answering, so that a hangup while the answer is on its way finds the stream in
    // cleanUp() and stops it.
    m_captured = stream;

    if (platform::WindowControl *window = services::get<platform::WindowControl>()) {
        window->show();
        window->focus();
    }

    try {
        co_await call->answer(!video, stream);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("❌ Error answering call: %1").arg(QString::fromUtf8(e.what())));
        // Nothing was answered: the devices opened for it are released.
        stream->stop();
        if (self) {
            if (self->m_captured == stream)
                self->m_captured.reset();
            self->m_accepting = false;
        }
        co_return;
    }
    // The window closed while the answer was on its way. Its destructor has already stopped the
    // stream or handed it to ReleaseAtCallEnd, so there is nothing to release here.
    if (!self)
        co_return;
    m_accepting = false;
    consoleLog(QStringLiteral("✅ Answer sent successfully."));
    Globals::stopRingtoneIfNeeded();
    // Set without waiting for the user agent's event, so the in-call buttons replace Accept at
    // once.
    setStoredState(CallStateKind::ACCEPTED);
    Q_EMIT changed();
}

// Finishes locally without waiting for the user agent, and an exception from hangup() does not
// stop the rest. m_endOfCallDone is left unset on purpose of order: a later ENDED event still runs
// backToDialPad(), which clears the transfers, while postHangupOnce() keeps the message from going
// out twice.
void CallScreenState::_handleHangup()
{
    m_clock.stop();
    if (m_call) {
        try {
            m_call->hangup();
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("_handleHangup: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    // The microphone and the camera go with the call, also when the user agent reports nothing.
    cleanUp();
    setStoredState(CallStateKind::ENDED);
    Q_EMIT changed();
}

// Hold and audio mute test this before they change a flag; otherwise a button would show a state
// that was never requested.
bool CallScreenState::nodeLinkReady() const
{
    return m_sip && m_sip->wsClient() && m_sip->wsClient()->state == WSClient::Connected;
}

// Hold parks the other party's channel on the node instead of using the SIP call. With own number
// 101, the row with caller 101 names the peer, say 102, and the row with caller 102 gives the
// channel to park. Resuming looks for the row connected to 101 and redirects its channel back to
// 101. If a row or the link is missing, nothing changes and the press can be repeated.
void CallScreenState::_handleHold()
{
    const QString own = m_sip ? m_sip->auth_user : QString();
    if (own.isEmpty())
        return;
    if (!m_onHold) {
        const SipChannelModel *ownRow = firstChannel([&](const SipChannelModel &r) { return r.calleridnum == own; });
        if (!ownRow || ownRow->connectedlinenum.isEmpty())
            return;
        const QString peerNumber = ownRow->connectedlinenum;
        const SipChannelModel *peer = firstChannel([&](const SipChannelModel &r) { return r.calleridnum == peerNumber; });
        if (!peer || peer->channel.isEmpty() || !nodeLinkReady())
            return;
        // Copied before the send, so that nothing is read from the row afterwards.
        const QString peerCaller = peer->calleridnum;
        m_sip->wsClient()->sendWSAMIPark(peer->channel);
        m_onHold = true;
        // A peer who is not in the extension list only goes without the mark and the bus message;
        // the hold itself stands.
        if (const std::shared_ptr<ExtensionModel> ext = extensionNumbered(peerCaller)) {
            ext->onHold = true;
            post(m_context.live.mainBus, bus::actions::kHold);
        }
    } else {
        const SipChannelModel *parked = firstChannel([&](const SipChannelModel &r) { return r.connectedlinenum == own; });
        if (!parked || parked->connectedlinenum.isEmpty() || parked->channel.isEmpty() || !nodeLinkReady())
            return;
        const QString parkedCaller = parked->calleridnum;
        m_sip->wsClient()->sendWSAMIRedirec(parked->channel, own, parked->context);
        m_onHold = false;
        if (const std::shared_ptr<ExtensionModel> ext = extensionNumbered(parkedCaller)) {
            ext->onHold = false;
            post(m_context.live.mainBus, bus::actions::kUnhold);
        }
    }
    Q_EMIT changed();
}

// Unlike hold, this acts on the channel of the own number. Without that row or the link it returns
// before touching the flag or the track, so the button, the node and the microphone change
// together.
void CallScreenState::_muteAudio()
{
    const QString own = m_sip ? m_sip->auth_user : QString();
    if (own.isEmpty())
        return;
    const SipChannelModel *ownRow = firstChannel([&](const SipChannelModel &r) { return r.calleridnum == own; });
    if (!ownRow || ownRow->channel.isEmpty() || !nodeLinkReady())
        return;
    const bool mute = !m_audioMuted;
    m_sip->wsClient()->sendWSAMIMuteAudio(ownRow->channel, mute ? QStringLiteral("on") : QStringLiteral("off"));
    m_audioMuted = mute;
    // The node mutes the channel; the microphone track stops as well, so nothing leaves this machine.
    platform::MediaStream *microphone = localStream();
    // With no captured stream and none reported by an event, the call's own stream is the one to
    // switch.
    if (!microphone && m_call)
        microphone = m_call->localStream();
    if (microphone)
        microphone->setAudioEnabled(!mute);
    Q_EMIT changed();
}

// Sends no changed() itself; callStateChanged() does so when it sets the flag.
void CallScreenState::_muteVideo()
{
    if (!m_call)
        return;
    // The flag follows the MUTED / UNMUTED event the user agent reports.
    if (m_videoMuted)
        m_call->unmuteVideo();
    else
        m_call->muteVideo();
}

// No event confirms the speaker, so the flag is switched here, and only when there is an audio
// stream to apply it to.
void CallScreenState::_toggleSpeaker()
{
    platform::MediaStream *local = localStream();
    if (!local || !local->hasAudio())
        return;
    m_speakerOn = !m_speakerOn;
    local->setSpeakerphoneOn(m_speakerOn);
    Q_EMIT changed();
}

void CallScreenState::_switchCamera()
{
    platform::MediaStream *local = localStream();
    if (!local || !local->hasVideo())
        return;
    local->switchCamera();
}

void CallScreenState::_handleKeyPad()
{
    m_numPadShown = !m_numPadShown;
    Q_EMIT changed();
}

// Typing goes through the buttons on offer, not the pad flag alone: with the window minimised or
// the call not established, buttonRows() has no digits and the key is left to others. "5" presses
// that key and returns true; "a" returns false, because letters are not titles.
bool CallScreenState::typeOnPad(const QString &text)
{
    if (!m_numPadShown || text.size() != 1)
        return false;
    for (const QList<CallButton> &row : buttonRows())
        for (const CallButton &button : row)
            if (button.kind == CallButton::Kind::Digit && button.title == text) {
                press(button);
                return true;
            }
    return false;
}

// Sends the first character only; the pad's titles are one character long.
void CallScreenState::_handleDtmf(QString digit)
{
    consoleLog(QStringLiteral("Dtmf tone => %1").arg(digit));
    if (m_call && !digit.isEmpty())
        m_call->sendDtmf(digit.at(0));
}

void CallScreenState::toggleMaximised()
{
    // Worked out before the post, because a receiver may call setMaximised() meanwhile. The call
    // below then finds the value already set and does nothing.
    const bool next = !m_maximised;
    post(m_context.live.homeBus, next ? bus::actions::kCallScreenMaximize : bus::actions::kCallScreenMinimize,
         {{QStringLiteral("uuid"), m_uuid}});
    setMaximised(next);
}

// Does not post to the bus, so a bus receiver can call it without starting another round of
// messages.
void CallScreenState::setMaximised(bool maximised)
{
    if (maximised == m_maximised)
        return;
    m_maximised = maximised;
    Q_EMIT changed();
}

// ---- Transfers -----------------------------------------------------------------------------------------

void CallScreenState::setTransferTarget(const QString &target) { m_transferTarget = target; }

// True means only that the request went out; a refusal by the other side comes later through
// onReferRefused(). An empty target is turned down silently, the other refusals with a message.
// Target 102 becomes "sip:102@" followed by the server.
bool CallScreenState::blindTransfer()
{
    if (m_transferTarget.isEmpty())
        return false;
    // A refused target leaves the call and the dialog as they are, and says so: the dialog alone would look
    // as if the button did nothing.
    if (!isUsableTransferTarget(m_transferTarget)) {
        consoleLog(QStringLiteral("Txfer Now: not an extension: %1").arg(m_transferTarget));
        ui::SnackBars::show(transferRefusedText(m_transferTarget));
        return false;
    }
    const QString server = m_sip ? m_sip->sip_server : QString();
    if (!m_call || !m_call->refer(QStringLiteral("sip:%1@%2").arg(m_transferTarget, server))) {
        consoleLog(QStringLiteral("Txfer Now: the call cannot be transferred to %1").arg(m_transferTarget));
        ui::SnackBars::show(transferRefusedText(m_transferTarget));
        return false;
    }
    // Kept apart from m_transferTarget, which may hold a newer choice by the time a refusal
    // arrives and has to name this one.
    m_referTarget = m_transferTarget;
    return true;
}

void CallScreenState::onReferRefused(int statusCode)
{
    // The dialog is long closed: the call simply stays, and the user learns why nothing happened.
    consoleLog(QStringLiteral("Txfer Now: the transfer to %1 was refused (%2)").arg(m_referTarget).arg(statusCode));
    ui::SnackBars::show(transferRefusedText(m_referTarget));
}

QString CallScreenState::transferRefusedText(const QString &target)
{
    return QStringLiteral("Cannot transfer the call to %1").arg(target);
}

// Holds this call and files it under the target's number, replacing an earlier entry for that
// number. The entry is in place before the post, so whoever handles the message can already find
// it.
bool CallScreenState::_startAttendedTransfer()
{
    if (m_transferTarget.isEmpty())
        return false;
    const QString target = m_transferTarget;
    // A refused hold (not established, already held) does not stop the transfer.
    if (m_call)
        m_call->hold();
    Globals::attendedTransfers.insert(target, std::make_shared<AttendedTransferModel>(m_call, m_uuid));
    post(m_context.live.homeBus, bus::actions::kStartAttendedTransfer, {{QStringLiteral("uuid"), m_uuid}, {QStringLiteral("transfer_to"), target}});
    return true;
}

void CallScreenState::_completeAttendedTransfer()
{
    const std::shared_ptr<CallModel> record = outgoing();
    if (!record || !record->transferHeldCall)
        return;
    // Set before refer(), because takes() lets the held call's events into this window only
    // through this member.
    m_referredHeldCall = record->transferHeldCall;
    // Read before the hangup, since it is needed both as the transfer's destination and as the key
    // to remove.
    const QString identity = remote_identity();
    m_referredHeldCall->refer(identity);
    if (m_call)
        m_call->hangup();
    Globals::attendedTransfers.remove(identity);
}

// Run again on each accepted event, since the record may gain its link after the window opened. A
// missing record or an empty link leaves the remembered one alone, so forgetTransfers() can still
// use it at the end.
void CallScreenState::rememberTransferLink()
{
    if (const std::shared_ptr<CallModel> record = outgoing(); record && !record->attendedtransfercalluuid.isEmpty())
        m_transferOf = record->attendedtransfercalluuid;
}

// Clears entries from both sides of a transfer. If call A was held to consult 102, the entry "102"
// goes when A's window ends, and also when the window talking to 102 ends, provided its remembered
// link is A's uuid. An entry for 102 made by some other call stays.
void CallScreenState::forgetTransfers()
{
    const QString identity = remote_identity();
    for (auto it = Globals::attendedTransfers.begin(); it != Globals::attendedTransfers.end();) {
        const std::shared_ptr<AttendedTransferModel> &entry = it.value();
        const bool heldCallEnded = entry && (entry->call == m_call || entry->uuid == m_uuid);
        const bool consultationEnded = entry && !m_transferOf.isEmpty() && it.key() == identity
                                       && entry->uuid == m_transferOf;
        // erase() already returns the next position, so only the other branch may step forward.
        if (!entry || heldCallEnded || consultationEnded)
            it = Globals::attendedTransfers.erase(it);
        else
            ++it;
    }
}

// ---- Call-state events ---------------------------------------------------------------------------------

bool CallScreenState::takes(sip::Call *call) const
{
    // Besides its own call, the window follows the held call from the moment its transfer is being
    // completed. Events of other calls are dropped.
    return call && ((m_call && call == m_call.data()) || (m_referredHeldCall && call == m_referredHeldCall.data()));
}

void CallScreenState::callStateChanged(sip::Call *call, const sip::CallState &state)
{
    if (!takes(call))
        return;
    rememberTransferLink();
    // Hold and mute only change flags and return here. They never reach m_storedState, so the
    // in-call button rows stay up.
    switch (state.kind) {
    case CallStateKind::HOLD:
    case CallStateKind::UNHOLD:
        // A hold by the peer is not ours to resume: the button would read "unhold" and its resume would
        // find no parked channel.
        if (state.originator == QLatin1String("remote"))
            m_heldByRemote = state.kind == CallStateKind::HOLD;
        else
            m_onHold = state.kind == CallStateKind::HOLD;
        Q_EMIT changed();
        return;
    case CallStateKind::MUTED:
    case CallStateKind::UNMUTED: {
        const bool muted = state.kind == CallStateKind::MUTED;
        if (state.audio)
            m_audioMuted = muted;
        if (state.video)
            m_videoMuted = muted;
        Q_EMIT changed();
        return;
    }
    default:
        break;
    }

    // The steps below can post the hangup message, and a receiver may delete this window in
    // response; the closing signal is sent only if it still exists.
    QPointer<CallScreenState> self(this);
    const bool fromHeldCall = m_referredHeldCall && call == m_referredHeldCall.data() && call != m_call.data();
    // The held call's progress becomes this window's state. PROGRESS and STREAM are left to the
    // switch below, which has its own rules for storing them.
    if (fromHeldCall && state.kind != CallStateKind::PROGRESS && state.kind != CallStateKind::STREAM)
        setStoredState(state.kind);

    switch (state.kind) {
    case CallStateKind::PROGRESS:
        if (call->direction().toUpper() == QLatin1String("INCOMING")) {
            // A late PROGRESS after the answer must not bring back the Accept button or the
            // ringtone.
            if (m_storedState != CallStateKind::ACCEPTED && m_storedState != CallStateKind::CONFIRMED) {
                // Still ringing: the window keeps offering Accept.
                setStoredState(CallStateKind::PROGRESS);
                Globals::playRingToneIfNeeded();
            }
        } else {
            setStoredState(CallStateKind::PROGRESS);
        }
        break;
    case CallStateKind::STREAM:
        attachStream(call, state);
        // Stored as ACCEPTED because buttonRows() has no rows for STREAM; ACCEPTED and CONFIRMED
        // show the same buttons.
        setStoredState(CallStateKind::ACCEPTED);
        Globals::stopRingtoneIfNeeded();
        break;
    case CallStateKind::ACCEPTED:
    case CallStateKind::CONFIRMED:
        setStoredState(state.kind);
        Globals::stopRingtoneIfNeeded();
        break;
    case CallStateKind::ENDED:
    case CallStateKind::FAILED:
        Globals::stopRingtoneIfNeeded();
        // For the held call the state was already stored above. Its end closes this window's call
        // handling just as the own call's does.
        if (call == m_call.data())
            setStoredState(state.kind);
        backToDialPad();
        break;
    case CallStateKind::CONNECTING:
        Globals::stopRingtoneIfNeeded();
        break;
    default:
        break;
    }
    if (self)
        Q_EMIT changed();
}

void CallScreenState::onNewMessage(const sip::IncomingMessage &message)
{
    consoleLog(QStringLiteral("CallScreenWidget onNewMessage from %1").arg(message.fromUser));
}

// End states skip the comparison with the old value, so the hangup message goes out even if the
// state was already final; postHangupOnce() limits it to one. changed() is left to the caller.
void CallScreenState::setStoredState(CallStateKind state)
{
    const bool changedState = state != m_storedState;
    m_storedState = state;
    if (isEndState(state)) {
        Globals::stopRingtoneIfNeeded();
        postHangupOnce();
        return;
    }
    if (!changedState)
        return;
    switch (state) {
    case CallStateKind::STREAM:
    case CallStateKind::UNMUTED:
    case CallStateKind::MUTED:
    case CallStateKind::REFER:
    case CallStateKind::HOLD:
    case CallStateKind::UNHOLD:
    case CallStateKind::CALL_INITIATION:
        consoleLog(QStringLiteral("++++++++ 475: Other state => %1").arg(sip::toText(state)));
        break;
    default:
        break;
    }
}

// The reporting call is stored beside the raw pointer because localStream() and remoteStream()
// hand a stream out only while its owner is set. An originator other than "local" counts as
// remote, and a null stream leaves the earlier one in place.
void CallScreenState::attachStream(sip::Call *call, const sip::CallState &state)
{
    if (!state.stream) {
        consoleLog(QStringLiteral("Warning: Stream is null for originator: %1").arg(state.originator));
        return;
    }
    if (state.originator == QLatin1String("local")) {
        m_localStream = state.stream;
        m_localOwner = call;
    } else {
        m_remoteStream = state.stream;
        m_remoteOwner = call;
    }
    m_localVideoPlaced = true;
    resizeLocalVideo();
}

// Without a remote stream the local picture fills the window; with one it shrinks to a quarter of
// each side. A window of 800 by 600 gives 200 by 150 plus the margin.
void CallScreenState::resizeLocalVideo()
{
    LocalVideoGeometry next;
    if (remoteStream()) {
        next.margin = kLocalVideoMargin;
        next.size = QSize(m_windowSize.width() / 4, m_windowSize.height() / 4);
    } else {
        next.size = m_windowSize;
    }
    if (next == m_localVideo)
        return;
    m_localVideo = next;
    Q_EMIT changed();
}

void CallScreenState::backToDialPad()
{
    if (m_endOfCallDone) {
        consoleLog(QStringLiteral("++++++ 231: _backToDialPad SKIPPED"));
        return;
    }
    // Set before the steps below, so a further end event, from the other followed call or raised
    // by the post, is skipped. callIsEnding() reads it too.
    m_endOfCallDone = true;
    m_clock.stop();
    cleanUp();
    forgetTransfers();
    postHangupOnce();
}

// The reported, the call's own and the captured stream are often one and the same, so duplicates
// are left out. Each stop has its own try, so one failure does not leave the others running. The
// members are not reset, and a hangup followed by the ENDED event stops the same streams again.
void CallScreenState::cleanUp()
{
    QList<platform::MediaStream *> streams;
    if (platform::MediaStream *s = localStream())
        streams << s;
    if (m_call && m_call->localStream() && !streams.contains(m_call->localStream()))
        streams << m_call->localStream();
    if (m_captured && !streams.contains(m_captured.get()))
        streams << m_captured.get();
    for (platform::MediaStream *s : streams) {
        try {
            s->stop();
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("_cleanUp: %1").arg(QString::fromUtf8(e.what())));
        }
    }
}

void CallScreenState::postHangupOnce()
{
    if (m_hangupPosted)
        return;
    // Set before posting, so a receiver that leads back here finds the message already sent.
    m_hangupPosted = true;
    post(m_context.live.homeBus, bus::actions::kCallScreenHangup, {{QStringLiteral("uuid"), m_uuid}});
}

// The label counts ticks and clockText() reads each as a second, so kClockMs has to stay in step
// with that.
void CallScreenState::onTick()
{
    ++m_ticks;
    m_timeLabel = clockText(m_ticks);
    Q_EMIT clockTicked(m_timeLabel);
}

// 65 ticks give "01:05"; 3725 give 1 hour, 62 % 60 = 2 minutes and 5 seconds, so "1:02:05". Hours
// appear only from 3600 on, without a leading zero.
QString CallScreenState::clockText(int ticks)
{
    const int hours = ticks / 3600;
    const int minutes = (ticks / 60) % 60;
    const int seconds = ticks % 60;
    const QString mmss = QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(seconds, 2, 10, QLatin1Char('0'));
    return hours > 0 ? QStringLiteral("%1:%2").arg(hours).arg(mmss) : mmss;
}
