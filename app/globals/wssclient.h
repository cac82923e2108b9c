#pragma once
// The JSON WebSocket link of one SIP account to its PBX node ("wss://<sip server>:8180/ws").
//
// The link is the transport only: the socket, the reconnect timing, the send queue and the redacted log. Over
// it the account announces itself (REGISTER), reports that the app is awake (AWAKE_STATUS), sends call
// diagnostics (SIP_RING) and the call screen's manager commands (park, redirect, mute, channel list); it
// answers the node's PING itself and hands every other received frame to its owner (WSClient::Owner), which
// decides what the frame means. The link never reads or writes the app's shared state, so a test can drive it
// with a fake owner.
//
// Timing: a start connects one second later; after a failed connection, an error or a close the link starts
// again two seconds later (so the next attempt comes three seconds after the failure), without limit. A start
// while an attempt is pending or the link is connected does nothing, so there is never a second socket.
// stop() ends the link and its reconnections until someone starts it again.
//
// Every frame in and out is printed with its secrets redacted and cut to kLoggedFrameChars (a received frame
// that is not JSON, which cannot be redacted, only by its length). Received frames take at most one line a
// second at the default level (the next one shown names how many were not); the others, and PING and PONG,
// are printed only at debug level (category "corvane.nodelink"), so a node that floods the link cannot flood
// the log. A received frame over kMaxFrameBytes closes the connection (code 1009) with a diagnostic; the link
// then reconnects as after any close. The server certificate is always verified (the system's CAs plus the
// deployment's extra CA bundle, net::sslConfiguration()).
//
// Received frames are handled in arrival order, each to its end before the next, as they arrive. When they
// come faster than they can be handled (more than kTurnBudgetMs of handling in one turn of the event loop),
// the rest wait in arrival order and are handled kTurnBudgetMs at a time, so the window still paints and the
// socket is still read in between; a PING that arrives while frames wait is answered at once, ahead of them,
// so the node does not take a busy app for a dead one.
//
// Thread: the UI event loop. Ownership: the account owns the link and its owner object, which outlives it.

#include "core/json_util.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QtWebSockets/QWebSocket>
#include <QtWebSockets/QWebSocketProtocol>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

class CallModel;
class SessionModel;
class QWebSocket;

class WSClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kPort = 8180;
    static constexpr int kConnectDelayMs = 1000;
    static constexpr int kRetryDelayMs = 2000;
    // Largest frame (and message) taken from the node; a node has no reason to send more.
    static constexpr qint64 kMaxFrameBytes = 16 * 1024 * 1024;
    // Frames longer than this are printed cut short, with their full length.
    static constexpr int kLoggedFrameChars = 200;
    // Received frames printed at the default level: at most one in this many milliseconds.
    static constexpr int kFrameLineIntervalMs = 1000;
    // Handling of received frames in one turn of the event loop before the rest wait for the next turns.
    static constexpr int kTurnBudgetMs = 8;

    enum State { Idle = 0, Connecting = 1, Connected = 2 };
    Q_ENUM(State)

    // What REGISTER says about the account and the install, read at the moment it is written.
    struct Announcement {
        QString username;          // the session user's user name
        QString exten;             // the account's auth_user
        QString contactName;
        QString contactHost;
        QString contactTransport;
        QString deviceType;        // the session device's type, "macos"
        QString deviceToken;       // the install's token as peers know it
    };

    // The account the link speaks for, as the link sees it.
    class Owner {
    public:
        virtual ~Owner() = default;
        // The session of a start or a send that was handed none (the signed-in session); may be null.
        virtual std::shared_ptr<SessionModel> currentSession() const = 0;
        virtual Announcement announcement(const std::shared_ptr<SessionModel> &session) const = 0;
        // The record of an outgoing call (CallModel::outgoingFrom): records are the call model's to make.
        virtual std::shared_ptr<CallModel> makeOutgoingCall(const QString &authUser, const QString &callerUsername,
                                                            const QString &number) const = 0;
        // AWAKE_STATUS is written only while this is true.
        virtual bool isRegistered() const = 0;
        // Called just before AMI_CORESHOWCHANNELS is written: the node answers with every active channel.
        virtual void channelListRequested() = 0;
        // One received JSON object whose "type" is a text other than "PING", with the session of the start
        // that opened the connection. Gives false for a type it does not know (the link then drops the frame
        // with a diagnostic). An exception ends the frame's handling with "475!!! _OnWSStreamListen <error>";
        // effects already made stay.
        virtual bool frameReceived(WSClient &link, const QString &type, const Json &frame,
                                   const std::shared_ptr<SessionModel> &session) = 0;
        // Held while a frame is handled: the frame's effects may drop the last holder of the owner, and with
        // it of this link.
        virtual std::shared_ptr<void> keepAlive() = 0;
    };

    // The link of owner to "wss://<host>:8180/ws". A host that is neither a host name nor an IP literal gives
    // no URL: such a link never connects. owner must outlive the link.
    WSClient(Owner *owner, const QString &host, QObject *parent = nullptr);
    ~WSClient() override;

    // "wss://<host>:8180/ws", or an empty URL when the host was not usable.
    static QUrl linkUrl(const QString &host);
    // A host name (letters, digits, hyphens, dot-separated labels) or an IPv4/IPv6 literal; nothing else
    // that a peer sends may become part of an address.
    static bool isUsableHost(const QString &host);
    // A frame's text as it is printed: cut to kLoggedFrameChars with its full length named.
    static QString loggedForm(const QString &text);

    State state = Idle;
    const QUrl url;
    Owner *const owner;
    // The node's host name as the link names it (the account's sip_server).
    QString host() const { return m_host; }
    // The socket of the latest connection attempt; null before the first one.
    QWebSocket *channel() const { return m_channel; }
    // Whether a host names this link's node (host names compare without case).
    bool isOwnHost(const QString &host) const;

    // Starts a connection attempt one second from now, unless one is pending or the link is connected.
    void startWSIfNeeded(std::shared_ptr<SessionModel> session);
    // startWSIfNeeded(session) two seconds from now.
    void retryWS(std::shared_ptr<SessionModel> session);
    // Ends the link: closes the channel (code 1001), cancels pending attempts and retries, state Idle. Frames
    // still waiting for the connection are dropped. A later startWSIfNeeded starts it afresh.
    void stop();
    // Closes the current channel with this code; like any close, the link reconnects three seconds later.
    void closeChannel(QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeGoingAway);

    // The sends. None gives a result: without a channel nothing is sent or queued; while the channel is
    // connecting the frame waits for it (in issue order, after the REGISTER of the connection); a frame that
    // cannot be written is lost with a diagnostic.
    void sendWSRegisterIfNeeded(std::shared_ptr<SessionModel> session);
    // status 1 awake, 0 asleep; only while the owner is registered when the frame is written.
    void sendWSAwakeStatus(int status, std::shared_ptr<SessionModel> session);
    void sendWSSIPRing(const QString &deviceToken, const QString &callId, const QString &state);
    // The owner empties its channel rows just before the frame is written; the node answers with fresh rows.
    void sendWSAMICoreShowChannels();
    void sendWSAMIPark(const QString &channel);
    void sendWSAMIRedirec(const QString &channel, const QString &exten, const QString &context);
    // state "on" or "off".
    void sendWSAMIMuteAudio(const QString &channel, const QString &state);

    // Handles one received frame: PING is answered here, every other JSON object with a text "type" goes to
    // the owner. A frame that is not a JSON object, has no text "type" or a type the owner does not know, or
    // whose members have unexpected types is dropped with one "475!!! _OnWSStreamListen ..." line; the link
    // stays up.
    void onWSStreamListen(const QString &message, std::shared_ptr<SessionModel> session);

    // Received frames waiting to be handled (while frames come faster than they are handled).
    int framesWaiting() const { return int(m_inbound.size()); }

    // The record of an outgoing call from extension authUser to number (a new UUID), named for the user of the
    // owner's current session; the owner makes it. Sends nothing.
    std::shared_ptr<CallModel> createOutgoingCallCommon(const QString &authUser, const QString &number) const;

Q_SIGNALS:
    void stateChanged(WSClient::State state);
    // A socket was opened for a connection attempt.
    void connectAttempt();
    // A frame went out on the socket (its JSON text, unredacted).
    void frameWritten(const QString &text);
    // A frame was handled (after its effects; a PING once it was answered).
    void frameHandled(const QString &text);

private:
    using Builder = std::function<std::optional<Json>()>;
    struct Pending {
        Builder build;
        bool isRegister = false;
    };
    // A received frame as decoded: the JSON object and its text "type", or the reason it is dropped.
    struct Received {
        QString text;
        std::optional<Json> frame;
        std::optional<QString> type;
        QString problem;
        std::shared_ptr<SessionModel> session;
    };
    static Received decode(const QString &message, std::shared_ptr<SessionModel> session);
    void handle(const Received &received);
    void logReceived(const Received &received);
    void answerPing(const Received &received);
    void onTextMessage(const QString &message);
    void drainInbound();
    bool turnBudgetSpent() const;
    void startTurn();

    std::shared_ptr<SessionModel> orCurrentSession(const std::shared_ptr<SessionModel> &session) const;
    void setState(State next);
    void openChannel();
    void onConnected(quint64 attempt);
    void onChannelError(quint64 attempt, const QString &error);
    void onChannelClosed(quint64 attempt);
    void endAttempt(quint64 attempt);
    void dropPending(const QString &why);
    void send(const char *name, Builder build, bool isRegister = false);
    void write(const char *name, const std::optional<Json> &frame);
    bool channelOpen() const;
    bool channelConnecting() const;

    QString m_host;
    QPointer<QWebSocket> m_channel;
    quint64 m_attempt = 0;      // id of the latest attempt; events of older sockets are ignored
    bool m_established = false; // the latest attempt's socket has connected
    bool m_attemptOver = true;  // the latest attempt has ended (failed, errored or closed)
    bool m_stopped = false;
    std::shared_ptr<SessionModel> m_startSession;  // handed to the pending start
    std::shared_ptr<SessionModel> m_retrySession;  // handed to the pending retry
    std::shared_ptr<SessionModel> m_linkSession;   // of the start that opened the current connection
    QTimer m_connectTimer;
    QTimer m_retryTimer;
    QList<Pending> m_pending;

    std::deque<Received> m_inbound;     // received, waiting in arrival order
    QTimer m_drainTimer;                // the next turn's share of the waiting frames
    QTimer m_turnEnd;                   // fires once the event loop has turned: a new budget
    QElapsedTimer m_turnClock;          // handling time of this turn
    bool m_turnOpen = false;
    QElapsedTimer m_frameLineClock;     // since the last received frame printed at the default level
    qint64 m_framesNotShown = 0;        // received frames since then printed only at debug level
};
