#pragma once
// One SIP account (extension) that a PBX node assigned to the signed-in user: its settings, its SIP user
// agent (SIP over a secure WebSocket with WebRTC media) and its link to the node (WSClient).
//
// The account is the listener of its own user agent: call-state, registration, transport and message events
// become call records in Globals (outgoingCalls, sip_incoming_calls), diagnostics and channel refreshes over
// the node link, and messages on the home bus ("outgoing", "callscreen_nocallkeep", "callscreen_hangup",
// "registerstate").
//
// Accounts are shared (Globals::sips, the selection, call windows) through std::shared_ptr. Everything runs
// on the UI event loop.

#include "core/json_util.h"
#include "sip/user_agent.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>

class CallModel;
class ExtensionModel;
class NodeFrameHandler;
class WSClient;

class SipModel : public QObject, public sip::Listener, public std::enable_shared_from_this<SipModel> {
    Q_OBJECT
public:
    // The fixed port named in the SIP WebSocket's "Host" header, whatever sip_portnum says.
    static constexpr int kHostHeaderPort = 8089;
    static constexpr int kRegisterExpires = 3600;
    static constexpr int kStunPort = 19302;
    // How long leaving waits for the registrar to answer the de-REGISTER before the connection closes anyway.
    static constexpr std::chrono::milliseconds kUnregisterBound{2000};

    // The empty account (no account selected): empty texts, no node link. Its user agent object is made when
    // first asked for and is never started.
    explicit SipModel(QObject *parent = nullptr);
    ~SipModel() override;

    QString sip_server;     // host of the SIP server, also the node's host
    QString sip_portnum;    // port of the SIP WebSocket with its leading colon, ":8089"
    QString auth_user;      // the extension number, also the SIP authorisation user
    QString uri;            // "<auth_user>@<sip_server>"
    QString wsUri;          // "wss://<sip_server><sip_portnum>/ws"; empty when the address is not usable
    QString display_name;
    QString auth_password;
    QString contact_name;   // the user agent's contact URI, read at every REGISTERED
    QString contact_host;
    QString contact_transport;
    // This account's outgoing calls by SIP call id, from their first PROGRESS or CALL_INITIATION to their end.
    QMap<QString, QPointer<sip::Call>> calls;
    sip::RegistrationStateKind registrationState = sip::RegistrationStateKind::UNREGISTERED;
    // Extra headers of the SIP WebSocket handshake.
    QMap<QString, QString> headers{{QStringLiteral("Origin"), QString()}, {QStringLiteral("Host"), QString()}};
    sip::UserAgentSettings agentSettings;
    // The extension of the last fresh (non-redial) dial.
    std::shared_ptr<ExtensionModel> lastExtension;

    // True when sip_server is a host name or an IP literal and sip_portnum is ":<port>". An account whose
    // address is not usable is kept but never connects.
    bool hasUsableAddress() const { return m_usableAddress; }

    // Builds an account from a node's account record ("sip_server", "sip_portnum", "auth_user",
    // "auth_password", "display_name", each in its text form), starts its user agent and asks it to register,
    // and makes and starts its node link. The caller adds it to Globals::sips. Gives null, with a console
    // line saying why, for a record that refusalReason() refuses: nothing of it is started or sent.
    static std::shared_ptr<SipModel> fromJson(const Json &record);
    // Why a node's account record cannot become an account, or empty when it can: an "auth_user" that is not
    // a SIP user name (a line break, NUL, blank or other character that would end a header line or bend a
    // URI, or over-long), an "auth_password" or "display_name" with a control character or over-long.
    static QString refusalReason(const Json &record);
    // {"sip_server", "sip_portnum", "auth_user", "auth_password", "display_name"}.
    Json toJson() const;

    // Makes the account the listener of its own user agent.
    void bindEventListeners();
    // True when registered. Otherwise starts the user agent when it is not started (callers arriving while a
    // start is under way wait for that same start), asks for registration unless one is already pending,
    // and gives false; REGISTERED arrives later as an event. A started agent and its calls are never torn down.
    QCoro::Task<bool> registerIfNeeded();
    // Asks the user agent to unregister when it reports itself registered. Nothing waits for it.
    void unRegisterIfNeeded();
    // Stops the user agent (ending its calls) and the node link at once; a de-REGISTER is sent but not waited
    // for. Leaving uses shutdown().
    void stop();
    // Leaves for real: the node link stops at once; the user agent ends its calls, unregisters and closes once
    // the registrar has answered (challenge included) or kUnregisterBound has passed. Completes when the agent
    // has closed; the account is kept alive until then. Used at logout, at quit and when a node is left.
    QCoro::Task<void> shutdown();

    // Places an outgoing call to ext->number: a new record in Globals::outgoingCalls (with hasVideo and the
    // attended-transfer link; a fresh dial also becomes lastExtension with its redialCount reset), a local
    // stream {"audio": true, "video": hasVideo}, and a voice-only call unless hasVideo. The record is bound
    // to its call as the call is placed; the call window opens at its first PROGRESS or CALL_INITIATION.
    // Gives null when nothing was dialled: an empty number; an account that is not registered (then
    // "action=dialout_failed" on the home bus and a registration is started); no node link. A failing media
    // capture or call placement throws to the caller and removes the record it had stored. While a call from
    // this account to ext->number is being set up (from the dial until the call is answered, fails or ends),
    // another dial of that number gives null and places nothing: every way of dialling (tiles, rows, the
    // keypad, contacts, redial, transfer) comes through here, so a double press is one call.
    QCoro::Task<std::shared_ptr<CallModel>> startDialout(std::shared_ptr<ExtensionModel> ext, bool hasVideo,
                                                        QString attendedtransfercalluuid = QString(),
                                                        bool isredial = false);

    // A dial of this number from this account is under way and its call not yet answered, failed or ended.
    bool isSettingUpCallTo(const QString &number) const;

    // The first account of Globals::sips with this auth_user on this server, or null.
    static std::shared_ptr<SipModel> findOne(QString authUser, QString server);
    // Writes preference "sips": one JSON text per account of Globals::sips, without "auth_password".
    static void saveToPreferences();

    sip::UserAgent *agent();
    WSClient *wsClient() const { return m_wsClient.get(); }
    // What the node's frames on this account's link do (the link's owner); null without a link.
    NodeFrameHandler *nodeFrames() const { return m_nodeFrames.get(); }

    // The key in Globals::outgoingCalls (resp. Globals::sip_incoming_calls) of the record of a SIP call: the
    // first record bound to that call id, else the first record not bound to any call, else empty.
    static QString findOugoingCallByCallId(const QString &callId);
    static QString findIncomingCallByCallId(const QString &callId);

    // sip::Listener
    void callStateChanged(sip::Call *call, const sip::CallState &state) override;
    void registrationStateChanged(const sip::RegistrationState &state) override;
    void transportStateChanged(sip::TransportState state) override;
    void onNewMessage(const sip::IncomingMessage &message) override;

    // The SIP_RING diagnostic of a state change.
    void handleLogCallState(sip::Call *call, const sip::CallState &state);

    // Tests replace the user agent; an empty function restores sip::createUserAgent with the media engine of
    // the platform services.
    static void setUserAgentFactory(std::function<std::unique_ptr<sip::UserAgent>()> factory);

    // This install's device token as peers know it (the VoIP token on "ios", the push token otherwise).
    static QString installDeviceToken();

Q_SIGNALS:
    // The registration follow-up (contact read, REGISTER sent, "registerstate" posted) has run.
    void registered();

private:
    void handleIncomingCallStart(sip::Call *call);
    void registeredBranch(sip::Call *call, const QString &identity, const QString &displayName, bool hasVideo);
    void unregisteredBranch(sip::Call *call, const QString &identity);
    void channelRefresh();
    void onRegistered();
    QCoro::Task<void> startAgentOnce();
    bool registrationPending() const;
    void markRegistrationPending();

    std::unique_ptr<sip::UserAgent> m_agent;
    // Declared before the link, which it outlives.
    std::unique_ptr<NodeFrameHandler> m_nodeFrames;
    std::unique_ptr<WSClient> m_wsClient;
    bool m_usableAddress = false;
    // A start of the user agent is under way; its waiters share it.
    struct StartState;
    std::shared_ptr<StartState> m_start;
    qint64 m_registrationAskedAt = -1; // ms since epoch of the pending registration request, -1 when none
    // Dials under way by number: before their record is made (beforeRecord), then through their record.
    struct DialInFlight {
        bool beforeRecord = true;
        std::weak_ptr<CallModel> record;
    };
    QHash<QString, DialInFlight> m_settingUp;
    // The record whose call is being placed right now: the call's first events bind to it.
    std::shared_ptr<CallModel> m_placing;
};
