#pragma once
// The logic of one call window, without a window: the stored call state and the flags, the clock, what the
// button rows hold in each state, answering, hanging up, the end of the call, and the in-call operations
// (hold and mute through the node's manager interface, video mute, speaker, camera switch, DTMF, blind and
// managed transfers). CallScreenWidget draws it and forwards presses; tests drive it directly.
//
// The state listens to the account's user agent, which reports the events of every call of the account; it
// takes those of its own call and, once it completed a managed transfer, those of the referred held call.
// It tells the hub on the home bus: "callscreen_hangup" (once per window), "callscreen_minimize",
// "callscreen_maximize" and "start_attended_transfer".

#include "sip/user_agent.h"
#include "core/bus.h"
#include "widgets/hub_pages.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>
#include <qcoro/qcorotask.h>

#include <memory>

class CallModel;
class SipModel;

namespace platform {
class MediaStream;
}

// One button of the call window's rows, as the state wants it drawn.
struct CallButton {
    enum class Kind {
        Accept,
        Hangup,         // red: hangs up
        HangupInactive, // grey: does nothing
        Mute,
        Speaker,
        Camera,
        Keypad,
        SwitchCamera,
        Hold,
        Back,
        CompleteTransfer,
        Transfer,
        Digit,
    };
    enum class Fill { None, Red, Green, Grey };

    Kind kind = Kind::Hangup;
    QString title;    // shown under the icon, or the digit of a key; may be empty
    QString subTitle; // the letters of a dial key
    QString icon;     // icon reference: "material:<name>" (kit::iconPixmap)
    Fill fill = Fill::None;
    bool checked = false;

    // Stable name of the button (its objectName): the title it has while its flag is off, "hangupInactive"
    // for the grey hang-up, "key_<digit>" for the pad's keys.
    QString name() const;
    bool operator==(const CallButton &) const = default;
};
using CallButtonRows = QList<QList<CallButton>>;

class ExtensionModel;

class CallScreenState : public QObject, public sip::Listener {
    Q_OBJECT
public:
    static constexpr int kClockMs = 1000;
    static constexpr int kAutoAnswerDelayMs = 1000;
    static constexpr int kLocalVideoMargin = 15;

    // The dial keys of the in-call pad (and the keypad page): digit and letters, four rows of three.
    struct DialKey {
        QString digit;
        QString letters;
    };
    static const QList<QList<DialKey>> &dialKeys();

    // The opening steps run here: listener, stored state, clock, auto-answer, ring diagnostic. context: the
    // buses the window tells and the extensions listed (their hold marks), from the hub that opens it.
    CallScreenState(QPointer<sip::Call> call, QString uuid, bool autoAnswer, std::shared_ptr<SipModel> sip,
                    HomePageContext context, QObject *parent = nullptr);
    // Leaving the display: unregisters, stops the clock and releases the microphone and camera.
    ~CallScreenState() override;

    // ---- What is shown ----
    QString uuid() const { return m_uuid; }
    QPointer<sip::Call> call() const { return m_call; }
    std::shared_ptr<SipModel> sip() const { return m_sip; }
    bool autoAnswer() const { return m_autoAnswer; }
    sip::CallStateKind storedCallState() const { return m_storedState; }
    bool isMaximised() const { return m_maximised; }
    bool audioMuted() const { return m_audioMuted; }
    bool videoMuted() const { return m_videoMuted; }
    bool speakerOn() const { return m_speakerOn; }
    // Held by the local user: what the hold button shows and toggles.
    bool onHold() const { return m_onHold; }
    // Held by the other party (its re-INVITE or UPDATE): shown as a notice; the hold button is left alone.
    bool heldByRemote() const { return m_heldByRemote; }
    static QString remoteHoldText() { return QStringLiteral("on hold by the other party"); }
    bool numPadShown() const { return m_numPadShown; }
    bool endOfCallDone() const { return m_endOfCallDone; }
    // The call is over or going (its end handled, hung up here, ended or failed, or gone).
    bool callIsEnding() const;
    QString transferTarget() const { return m_transferTarget; }
    QPointer<sip::Call> referredHeldCall() const { return m_referredHeldCall; }
    QString timeLabel() const { return m_timeLabel; }
    int clockTicks() const { return m_ticks; }
    bool clockRunning() const { return m_clock.isActive(); }
    // "No audio connection" once the call's media failed to connect or broke (the call stays up so the
    // user can hang up), empty otherwise.
    QString mediaStatus() const;

    // The call's direction upper-cased ("INCOMING", "OUTGOING"), empty when unknown.
    QString direction() const;
    // The user part of the peer's address, empty when unknown.
    QString remote_identity() const;
    // Neither stream holds video (a missing stream holds none).
    bool voiceonly() const;
    // The record under uuid in Globals::outgoingCalls, or null.
    std::shared_ptr<CallModel> outgoing() const;
    // The streams this window shows (null when none is known or its call is gone).
    platform::MediaStream *localStream() const;
    platform::MediaStream *remoteStream() const;

    // The button rows for the stored state, top row first (an empty row list shows none).
    CallButtonRows buttonRows() const;

    // The local video's place: a quarter of the window at the top right (margin 15) once a remote stream is
    // known, else the whole window; 0 x 0 until the first stream.
    struct LocalVideoGeometry {
        QSize size;
        int margin = 0;
        bool operator==(const LocalVideoGeometry &) const = default;
    };
    LocalVideoGeometry localVideoGeometry() const { return m_localVideo; }
    void setWindowSize(const QSize &size);

    // ---- Controls ----
    // Runs what the button does.
    void press(const CallButton &button);
    QCoro::Task<void> _handleAccept();
    void _handleHangup();
    void _handleHold();
    void _muteAudio();
    void _muteVideo();
    void _toggleSpeaker();
    void _switchCamera();
    void _handleKeyPad();
    void _handleDtmf(QString digit);
    // A key typed on the keyboard while the in-call pad is shown: a dial key's digit presses that key (its
    // tone goes out as the pad's button sends it). False when the text is no key of the pad or the pad is
    // hidden.
    bool typeOnPad(const QString &text);
    // The title bar's size control: posts "callscreen_minimize" / "callscreen_maximize" and flips the flag.
    void toggleMaximised();
    // The hub shrinks or enlarges the window itself (nothing is posted).
    void setMaximised(bool maximised);

    // The transfer dialog's field and actions. Both transfers do nothing (false) without a target. A blind
    // transfer to a target that is no extension, or that the user agent refuses (the call is not established,
    // a transfer is already under way), sends nothing, gives false and shows transferRefusedText in a snack bar;
    // so does a REFER that the peer or the target refuses later (the call stays).
    void setTransferTarget(const QString &target);
    bool blindTransfer();
    static QString transferRefusedText(const QString &target);
    bool _startAttendedTransfer();
    void _completeAttendedTransfer();

    // sip::Listener
    void callStateChanged(sip::Call *call, const sip::CallState &state) override;
    void onNewMessage(const sip::IncomingMessage &message) override;

    // "mm:ss" below an hour, "h:mm:ss" from then on.
    static QString clockText(int ticks);

Q_SIGNALS:
    // Something shown changed (flags, state, streams, maximised): redraw.
    void changed();
    void clockTicked(const QString &label);
    // The user pressed "transfer": the window opens its dialog.
    void transferDialogRequested();

private:
    bool takes(sip::Call *call) const;
    // The extension listed under number, or null.
    std::shared_ptr<ExtensionModel> extensionNumbered(const QString &number) const;
    static void post(const std::shared_ptr<BroadcastChannel> &bus, const QString &action, const bus::Params &params = {});
    void setStoredState(sip::CallStateKind state);
    void attachStream(sip::Call *call, const sip::CallState &state);
    void resizeLocalVideo();
    void backToDialPad();
    void cleanUp();
    void postHangupOnce();
    // The consultation call's link to the held call's window, read while the call's record exists.
    void rememberTransferLink();
    // Drops the managed transfers this window's call belongs to (held call or consultation call).
    void forgetTransfers();
    void onTick();
    void onMediaFailed(const QString &why);
    void onReferRefused(int statusCode);
    // The node link is connected, so a manager command is really written.
    bool nodeLinkReady() const;

    HomePageContext m_context;
    QPointer<sip::Call> m_call;
    QString m_uuid;
    bool m_autoAnswer = false;
    std::shared_ptr<SipModel> m_sip;
    QPointer<sip::UserAgent> m_agent;

    // The streams come as raw pointers with the STREAM events; each belongs to its call (the local one may
    // also be the one this window captured to answer), so each is only used while its owner lives.
    platform::MediaStream *m_localStream = nullptr;
    QPointer<sip::Call> m_localOwner;
    std::shared_ptr<platform::MediaStream> m_captured;
    platform::MediaStream *m_remoteStream = nullptr;
    QPointer<sip::Call> m_remoteOwner;

    QSize m_windowSize;
    LocalVideoGeometry m_localVideo;
    bool m_localVideoPlaced = false; // a STREAM event came
    bool m_numPadShown = false;
    QString m_timeLabel = QStringLiteral("00:00");
    QTimer m_clock;
    int m_ticks = 0;
    bool m_audioMuted = false;
    bool m_videoMuted = false;
    bool m_speakerOn = false;
    bool m_onHold = false;
    bool m_mediaFailed = false;
    bool m_heldByRemote = false;
    sip::CallStateKind m_storedState = sip::CallStateKind::NONE;
    QPointer<sip::Call> m_referredHeldCall;
    bool m_maximised = true;
    bool m_endOfCallDone = false;
    bool m_hangupPosted = false;
    bool m_accepting = false;
    QString m_transferTarget;
    QString m_referTarget; // the target of the last REFER sent
    QString m_transferOf; // consultation call of a managed transfer: the held call's window key
};
