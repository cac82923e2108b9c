#pragma once
// The SIP user agent: SIP over a secure WebSocket (RFC 7118) with WebRTC media behind platform::MediaEngine.
//
// What the account layer uses, and all it needs:
//   auto ua = sip::createUserAgent(mediaEngine);
//   ua->addListener(this);                 // events arrive on the main event loop, in order
//   co_await ua->start(settings);          // connects; registers by itself when settings.registerOnStart
//   ua->register_(); ua->unregister(); ua->isRegistered();
//   co_await ua->shutdown(2000ms);         // leaving: the de-REGISTER is answered (or the bound passed), then closed
//   sip::Call *call = co_await ua->call("1002", /*voiceOnly*/ true, localStream);
//   ua->contact();                         // "sip:<user>@<host>;transport=ws", fixed for the agent's life
// Calls are owned by the agent. A call stays valid for at least a minute after its final event
// (FAILED or ENDED); hold it in a QPointer<sip::Call> all the same.

#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace platform {
class MediaEngine;
class MediaStream;
} // namespace platform

namespace sip {

// Raised by operations that cannot run in the call's current state (answering a call that is not ringing...).
class SipError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class DtmfMode { Rfc2833 };

struct UserAgentSettings {
    QUrl webSocketUrl;                      // wss://host:port/path
    QMap<QString, QString> extraHeaders;    // handshake headers: "Origin", "Host" (see transport.h)
    QList<QSslCertificate> caCertificates;  // trusted in addition to the system's; verification is always on
    QString uri;                            // "<user>@<domain>" (a leading "sip:" is accepted)
    QString authorizationUser;
    QString password;
    QString displayName;
    QString userAgent = QStringLiteral("Corvane 1.0.0+6");
    DtmfMode dtmfMode = DtmfMode::Rfc2833;
    bool registerOnStart = true;
    int registerExpires = 3600;             // seconds asked for; the registrar may grant less
    QStringList iceServers;                 // "stun:host:port" URLs for the media sessions
    // Session timers (RFC 4028): the interval our INVITEs ask for, and the shortest we accept (Min-SE; a
    // shorter one is refused with 422). The RFC's floor is 90 s; tests shorten it.
    int sessionExpires = 1800;
    int minSessionExpires = 90;

    // Transport tuning. The defaults suit a desktop; tests shorten them.
    int keepAliveIntervalMs = 25000;        // WebSocket ping while idle
    int keepAliveTimeoutMs = 10000;         // no pong in time: the connection is considered dead
    int reconnectBaseMs = 1000;             // RFC 5626 style back-off: random in [w/2, w], w = min(max, base*2^n)
    int reconnectMaxMs = 30000;

    bool operator==(const UserAgentSettings &) const = default;
};

// Why these settings cannot go into the requests of an agent, naming the setting ("the user name contains a
// line break"), or empty when they can: the user part of `uri` must be a SIP user (sip_message.h), its domain
// a plain host, and no text (authorisation user, password, display name, User-Agent, handshake headers) may
// hold a line break, a NUL or another control character, or be over-long. start() refuses such settings.
QString unusableSetting(const UserAgentSettings &settings);

enum class CallStateKind {
    NONE,
    STREAM,
    UNMUTED,
    MUTED,
    CONNECTING,
    PROGRESS,
    FAILED,
    ENDED,
    ACCEPTED,
    CONFIRMED,
    REFER,
    HOLD,
    UNHOLD,
    CALL_INITIATION,
};
QString toText(CallStateKind kind);

// One call-state event.
struct CallState {
    CallStateKind kind = CallStateKind::NONE;
    QString originator;                      // "local" or "remote"
    bool audio = false;                      // MUTED / UNMUTED: whether audio is concerned
    bool video = false;                      // MUTED / UNMUTED: whether video is concerned
    platform::MediaStream *stream = nullptr; // STREAM: the local or remote stream (see originator)
    QString cause;                           // FAILED / ENDED: why ("Canceled", "Busy Here", "Connection Error"...)
    int statusCode = 0;                      // FAILED: the SIP status when a response caused it
};

enum class RegistrationStateKind { UNREGISTERED, REGISTERED, REGISTRATION_FAILED };
QString toText(RegistrationStateKind kind);

enum class RegistrationFailure {
    None,
    Rejected,        // the registrar answered with an error (wrong password, forbidden...)
    Certificate,     // the server's TLS certificate was not trusted
    Transport,       // no connection, or it broke
    Timeout,         // no answer from the registrar
    Protocol,        // the server did not accept the "sip" WebSocket sub-protocol
};

struct RegistrationState {
    RegistrationStateKind kind = RegistrationStateKind::UNREGISTERED;
    RegistrationFailure failure = RegistrationFailure::None;
    int statusCode = 0;
    QString reason;
    int expires = 0; // REGISTERED: seconds granted
};

enum class TransportState { NONE, CONNECTING, CONNECTED, DISCONNECTED };
QString toText(TransportState state);

// An out-of-dialog MESSAGE that reached us (it is answered 200 before listeners see it).
struct IncomingMessage {
    QString fromUri;
    QString fromUser;
    QString fromDisplayName;
    QString contentType;
    QByteArray body;
};

class Call;

// Receives the agent's events on the main event loop. Every method has an empty default.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void callStateChanged(Call *call, const CallState &state) {}
    virtual void registrationStateChanged(const RegistrationState &state) {}
    virtual void transportStateChanged(TransportState state) {}
    virtual void onNewMessage(const IncomingMessage &message) {}
};

enum class RejectCode { BusyHere = 486, Decline = 603 };

class Call : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Call() override = default;

    virtual QString id() const = 0;                 // the Call-ID
    virtual QString direction() const = 0;          // "INCOMING" or "OUTGOING"
    virtual CallStateKind state() const = 0;        // the last state event of this call (NONE before any)
    virtual QString remoteIdentity() const = 0;     // user part of the peer's address
    virtual QString remoteDisplayName() const = 0;
    virtual QString localIdentity() const = 0;
    virtual bool remoteHasVideo() const = 0;        // the peer's offer (or answer) has a video m-line
    virtual bool isEstablished() const = 0;         // answered and not ended
    virtual bool isOnHold() const = 0;              // held by us
    virtual bool isRemoteHold() const = 0;          // held by the peer

    // Incoming ringing calls only; throws SipError otherwise and platform::MediaError when the media layer
    // cannot answer the offer (the call is then refused with 488).
    virtual QCoro::Task<void> answer(bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) = 0;
    // Ends the call in any state: CANCEL (outgoing, not answered), 486/603 (incoming, ringing), BYE.
    virtual void hangup(RejectCode rejectWith = RejectCode::BusyHere) = 0;
    // SIP hold/unhold by re-INVITE (sendonly / sendrecv). False when the call is not in a state for it.
    virtual bool hold() = 0;
    virtual bool unhold() = 0;
    // A telephone event (RFC 2833/4733) through the media session. False when there is no media.
    virtual bool sendDtmf(QChar tone) = 0;
    // Local track switches; each reports MUTED / UNMUTED {audio, video}.
    virtual void mute(bool audio = true, bool video = false) = 0;
    virtual void unmute(bool audio = true, bool video = false) = 0;
    void muteVideo() { mute(false, true); }
    void unmuteVideo() { unmute(false, true); }
    // Blind transfer: REFER to a bare user part (completed in the account's domain) or a full SIP URI.
    // False when the call is not established, a transfer is already under way or the target is not a usable
    // address. A 2xx NOTIFY of the transfer ends this call by itself; a refused REFER leaves it as it was and
    // raises referRefused.
    virtual bool refer(const QString &target) = 0;

    virtual platform::MediaStream *localStream() const = 0;
    virtual platform::MediaStream *remoteStream() const = 0;
    // Why the call's media does not flow (ICE or DTLS failed, the media pipeline broke), empty while it
    // does. The call stays up: only the user or the peer ends it.
    virtual QString mediaFailure() const { return {}; }

Q_SIGNALS:
    // Once per call, when mediaFailure() becomes set.
    void mediaFailed(const QString &why);
    // A REFER that refer() sent came to nothing: the peer answered it with an error (or not at all), or
    // the transfer target failed (a NOTIFY carrying a status of 300 or above). statusCode is that status, 0
    // when there was no answer.
    void referRefused(int statusCode);
};

class UserAgent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~UserAgent() override = default;

    // Connects (and registers when settings.registerOnStart). Completes once the first connection attempt
    // has settled, connected or not. A second start of a started agent keeps its connection and calls;
    // changed credentials apply from the next REGISTER. Throws SipError, sending nothing and keeping what
    // was set before, when unusableSetting() names a problem with the settings.
    virtual QCoro::Task<void> start(UserAgentSettings settings) = 0;
    // Ends calls and closes the connection at once. The de-REGISTER it sends when registered is not waited
    // for: a registrar that challenges it keeps the binding (use shutdown() to leave for real).
    virtual void stop() = 0;
    // Ends calls, unregisters when registered and closes the connection once the registrar has answered the
    // de-REGISTER ("Expires: 0", a digest challenge included) or `bound` has passed, whichever comes first;
    // completes when the connection is closed. UNREGISTERED is reported when the registrar confirms, or at the
    // close past the bound. From the call on isStarted() is false and register_() is ignored; a start() waits
    // for the shutdown to end first. Destroying the agent meanwhile closes at once.
    virtual QCoro::Task<void> shutdown(std::chrono::milliseconds bound) = 0;
    virtual bool isStarted() const = 0;

    // Registration; only one REGISTER is ever in flight. The outcome arrives as registration events.
    virtual void register_() = 0;
    virtual void unregister() = 0;
    virtual bool isRegistered() const = 0;

    virtual void addListener(Listener *listener) = 0;
    virtual void removeListener(Listener *listener) = 0;

    // Places a call to a bare number (in the account's domain) or a SIP URI. Completes once the INVITE has
    // been sent; the call's events (CALL_INITIATION first) reach listeners meanwhile. Throws SipError when the
    // agent is not started or the target is unusable, platform::MediaError when there is no offer.
    virtual QCoro::Task<Call *> call(QString target, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) = 0;

    virtual QString contact() const = 0;
    virtual TransportState transportState() const = 0;
    virtual UserAgentSettings settings() const = 0;
    virtual QList<Call *> calls() const = 0; // calls not yet ended
};

// The real agent over WSS + oSIP2. media may be null (calls then fail with MediaError).
std::unique_ptr<UserAgent> createUserAgent(platform::MediaEngine *media, QObject *parent = nullptr);

} // namespace sip
