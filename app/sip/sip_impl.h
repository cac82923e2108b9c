#pragma once
// The real user agent and call (internal; users see only user_agent.h).

#include "sip/sdp_util.h"
#include "sip/sip_message.h"
#include "sip/transactions.h"
#include "sip/transport.h"
#include "sip/user_agent.h"

#include <platform/media.h>
#include <platform/one_shot.h>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace sip {

class SipUserAgent;

// A client request that answers 401/407 challenges by itself (digest MD5, qop=auth) and resends.
struct OutgoingRequest {
    Message lastSent;                         // the request as last sent (CANCEL and ACK are built from it)
    int transaction = 0;
    int authAttempts = 0;
    std::function<int()> nextCseq;            // CSeq for a resend; defaults to the last one plus one
    std::function<bool()> stillWanted;        // false: a challenge goes to the handler instead of a resend
    std::function<void(TransactionLayer::ClientEvent, const osip_message_t *)> handler;
};

struct Dialog {
    QByteArray callId;
    QByteArray localTag;
    QByteArray remoteTag;
    QByteArray localUri;     // name-addr without tag (our From in requests we send)
    QByteArray remoteUri;    // name-addr without tag
    QByteArray remoteTarget; // URI of the peer's Contact
    QList<QByteArray> routeSet;
    int localCseq = 0;
    int remoteCseq = -1;
};

// The session timer of a dialog (RFC 4028), as last agreed: no timer while expires is 0.
struct SessionTimer {
    int expires = 0;
    bool weRefresh = false;
};

// Session-timer headers of a message: Session-Expires (0 when absent) with its refresher parameter,
// Min-SE (0 when absent), whether "timer" is among the Supported options, whether Allow lists a method.
int sessionExpiresOf(const osip_message_t *m, QByteArray *refresher = nullptr);
int minSessionExpiresOf(const osip_message_t *m);
bool supportsTimer(const osip_message_t *m);
bool allowsMethod(const osip_message_t *m, const QByteArray &method);

class SipCall : public Call {
    Q_OBJECT
public:
    enum class Phase { Preparing, Calling, Ringing, Answering, Accepted, Confirmed, Terminated };

    SipCall(SipUserAgent *ua, bool incoming, const QByteArray &callId);
    ~SipCall() override;

    // Call
    QString id() const override { return QString::fromUtf8(m_dialog.callId); }
    QString direction() const override { return m_incoming ? QStringLiteral("INCOMING") : QStringLiteral("OUTGOING"); }
    CallStateKind state() const override { return m_state; }
    QString remoteIdentity() const override { return m_remoteIdentity; }
    QString remoteDisplayName() const override { return m_remoteDisplayName; }
    QString localIdentity() const override { return m_localIdentity; }
    bool remoteHasVideo() const override { return m_remoteHasVideo; }
    bool isEstablished() const override { return m_phase == Phase::Accepted || m_phase == Phase::Confirmed; }
    bool isOnHold() const override { return m_localHold; }
    bool isRemoteHold() const override { return m_remoteHold; }
    QString mediaFailure() const override { return m_mediaFailure; }
    QCoro::Task<void> answer(bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) override;
    void hangup(RejectCode rejectWith = RejectCode::BusyHere) override;
    bool hold() override;
    bool unhold() override;
    bool sendDtmf(QChar tone) override;
    void mute(bool audio, bool video) override;
    void unmute(bool audio, bool video) override;
    bool refer(const QString &target) override;
    platform::MediaStream *localStream() const override;
    platform::MediaStream *remoteStream() const override;

    // Driven by the agent
    Phase phase() const { return m_phase; }
    const Dialog &dialog() const { return m_dialog; }
    QByteArray inviteBranch() const { return m_inviteBranch; }
    QCoro::Task<void> startOutgoing(QByteArray targetUri, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream);
    void startIncoming(int tx, const osip_message_t *invite);
    void rejectUnavailable(int tx, const osip_message_t *invite);
    void onCancel(int tx, const osip_message_t *cancel);
    void onInDialogRequest(int tx, const osip_message_t *req);
    const SessionTimer &sessionTimer() const { return m_timer; }
    void onAck(const osip_message_t *ack);
    void onStray2xx(const osip_message_t *resp);
    void onServerTransactionGone(int tx);
    void onTransportLost();
    bool matchesDialog(const osip_message_t *m) const;

private:
    void emitState(CallStateKind kind, const QString &originator, const QString &cause = {}, int code = 0);
    void emitStreams();
    void terminate();
    void readRemoteParty(const osip_message_t *m, bool fromHeader);
    void onInviteResponse(TransactionLayer::ClientEvent ev, const osip_message_t *resp);
    void sendCancel();
    void sendAck(int cseq, const QByteArray &body = {});
    void sendBye();
    Message buildInDialog(const char *method);
    Message buildAnswer(const osip_message_t *req, int code, const QByteArray &sdp);
    void establishAsUac(const osip_message_t *resp);
    QCoro::Task<void> applyAnswer(QByteArray sdp);
    QCoro::Task<void> reinvite(platform::MediaDirection direction, bool refreshOnly = false);
    QCoro::Task<void> answerReinvite(int tx, Message req);
    QCoro::Task<void> answerUpdate(int tx, Message req);
    QCoro::Task<void> applyReinviteAnswer(QByteArray sdp, bool holding, bool refreshOnly);
    void sendInvite();
    // Session timers: what our requests ask for, what our 2xx grants, (re)arming and firing the timer.
    void addTimerRequestHeaders(osip_message_t *req, int expires, bool weRefresh) const;
    SessionTimer addTimerResponseHeaders(const osip_message_t *req, osip_message_t *resp) const;
    static SessionTimer timerFromAnswer(const osip_message_t *resp);
    void startSessionTimer(SessionTimer timer);
    void onSessionTimer();
    void refreshSession();
    void sendRefreshUpdate();
    void endByRemoteFailure(const osip_message_t *resp, TransactionLayer::ClientEvent ev);
    void onNotify(int tx, const osip_message_t *req);
    std::unique_ptr<platform::MediaSession> makeSession(std::shared_ptr<platform::MediaStream> stream);

    SipUserAgent *m_ua;
    bool m_incoming;
    Phase m_phase = Phase::Preparing;
    CallStateKind m_state = CallStateKind::NONE;
    Dialog m_dialog;
    QString m_remoteIdentity;
    QString m_remoteDisplayName;
    QString m_localIdentity;
    bool m_remoteHasVideo = false;
    bool m_voiceOnly = true;
    bool m_localHold = false;
    bool m_remoteHold = false;
    QString m_mediaFailure;
    bool m_gotProvisional = false;
    bool m_cancelPending = false;
    bool m_cancelSent = false;
    bool m_byePending = false;
    bool m_reinviteInFlight = false;
    bool m_referInFlight = false;
    bool m_streamsEmitted = false;
    bool m_remoteStreamEmitted = false;
    bool m_awaitingAckAnswer = false;
    bool m_istAnswered = false;          // a final response went out on m_ist
    int m_inviteCseq = 0;
    int m_lastReinviteCseq = 0;
    QByteArray m_inviteBranch;           // top Via branch of the INVITE that created the call
    QByteArray m_remoteOffer;
    QByteArray m_offer;                  // our initial offer (kept for an INVITE sent again after a 422)
    int m_inviteSessionExpires = 0;      // Session-Expires of our initial INVITE
    bool m_peerAllowsUpdate = false;     // the peer's Allow lists UPDATE: refreshes go by UPDATE
    bool m_refreshInFlight = false;
    SessionTimer m_timer;
    QTimer m_sessionTimer;
    int m_ist = 0;                       // server transaction of the incoming INVITE
    Message m_invite;                    // incoming INVITE (for the answer)
    std::shared_ptr<OutgoingRequest> m_outInvite;
    std::shared_ptr<platform::MediaStream> m_localStream;
    std::unique_ptr<platform::MediaSession> m_session;
    QTimer m_ackTimer;
    std::unordered_map<int, Message> m_acks; // ACKs sent, by CSeq, for 2xx retransmissions
};

class SipUserAgent : public UserAgent {
    Q_OBJECT
public:
    explicit SipUserAgent(platform::MediaEngine *media, QObject *parent = nullptr);
    ~SipUserAgent() override;

    // UserAgent
    QCoro::Task<void> start(UserAgentSettings settings) override;
    void stop() override;
    QCoro::Task<void> shutdown(std::chrono::milliseconds bound) override;
    bool isStarted() const override { return m_started && !m_shutdown; }
    void register_() override;
    void unregister() override;
    bool isRegistered() const override { return m_registered; }
    void addListener(Listener *listener) override;
    void removeListener(Listener *listener) override;
    QCoro::Task<Call *> call(QString target, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream) override;
    QString contact() const override { return QString::fromUtf8(m_contact); }
    TransportState transportState() const override { return m_transportState; }
    UserAgentSettings settings() const override { return m_settings; }
    QList<Call *> calls() const override;

    // For calls
    platform::MediaEngine *media() const { return m_media; }
    TransactionLayer &transactions() { return *m_tx; }
    QByteArray aor() const { return m_aor; }
    QByteArray domain() const { return m_domain; }
    QByteArray localNameAddr() const;
    QByteArray contactHeader() const { return '<' + m_contact + '>'; }
    QByteArray viaValue() const;
    QByteArray completeTarget(const QString &target) const; // bare user part, user@host or SIP URI -> URI; empty when unusable
    void addCommonHeaders(osip_message_t *m, bool withContact) const;
    Message buildRequest(const char *method, const QByteArray &ruri, const QByteArray &to, const QByteArray &from,
                         const QByteArray &callId, int cseq, const QList<QByteArray> &routes = {});
    std::shared_ptr<OutgoingRequest> sendAuthed(Message request, std::function<void(TransactionLayer::ClientEvent, const osip_message_t *)> handler,
                                                std::function<int()> nextCseq = {});
    void respond(int tx, const osip_message_t *req, int code, const char *reason = nullptr);
    void sendStateless(const osip_message_t *m) { m_tx->sendStateless(m); }
    void emitCallState(SipCall *call, const CallState &state);
    void callFinished(SipCall *call);

    // Test seams: every frame sent (outgoing = true) or received, before anything is done with it.
    std::function<void(const QByteArray &text, bool outgoing)> wireTap;
    bool wireTapSwallows = false; // with a tap: frames count as sent even without a connection
    int registerRequestsSent() const { return m_registerSent; }
    // Feeds a frame as if it came from the server (fuzzing the dispatcher without a socket).
    void injectReceived(const QByteArray &text) { onText(text); }
    // Pretends a registration (so that the dispatcher takes calls) without a registrar.
    void setRegisteredForTest(bool registered) { m_registered = registered; }
    // Drops every call and transaction at once.
    void resetForTest();

private:
    void onTransportConnected();
    void onTransportDisconnected(WssTransport::Failure failure, const QString &reason);
    void onText(const QByteArray &text);
    void onRequest(int tx, const osip_message_t *req);
    void onStray(const osip_message_t *m);
    void onServerGone(int tx);
    void setTransportState(TransportState s);
    void emitRegistration(const RegistrationState &s);
    void sendRegister(int expires);
    void onRegisterResponse(TransactionLayer::ClientEvent ev, const osip_message_t *resp, int expiresAsked);
    void scheduleRefresh(int grantedSeconds);
    void scheduleReconnect();
    bool sendWire(const QByteArray &text);
    SipCall *findCall(const QByteArray &callId) const;
    void applySettings(const UserAgentSettings &s);
    void connectNow();
    void hangupAll();
    void closeNow();
    void settleUnregisterIfIdle();

signals:
    void attemptSettled();

private:

    platform::MediaEngine *m_media;
    UserAgentSettings m_settings;
    std::unique_ptr<WssTransport> m_transport;
    std::unique_ptr<TransactionLayer> m_tx;
    QList<Listener *> m_listeners;
    QList<QPointer<SipCall>> m_calls;

    bool m_started = false;
    bool m_stopping = false;
    // A shutdown is under way: completes when it has closed.
    std::optional<platform::OneShot<>> m_shutdown;
    // The shutdown waits on this: completes when no REGISTER is in flight any more (or the agent closed).
    std::optional<platform::OneShot<>> m_unregisterSettled;
    bool m_firstAttemptSettled = false;
    TransportState m_transportState = TransportState::NONE;
    WssTransport::Failure m_lastFailure = WssTransport::Failure::None;
    int m_reconnectAttempts = 0;
    QTimer m_reconnectTimer;

    QByteArray m_aor, m_domain, m_user;
    QByteArray m_contact, m_viaHost, m_instanceId;
    QByteArray m_regCallId, m_regFromTag;
    int m_regCseq = 0;
    bool m_wantRegistered = false;
    bool m_registered = false;
    bool m_registerInFlight = false;
    bool m_registerAgain = false;
    int m_registerSent = 0;
    int m_minExpires = 0;
    int m_grantedExpires = 0;
    QTimer m_refreshTimer;
};

} // namespace sip
