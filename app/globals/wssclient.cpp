/*
 * Keeps one secure WebSocket to a node open and carries JSON frames both ways. startWSIfNeeded()
 * starts a delay, openChannel() then opens a socket under a new attempt number, and onConnected()
 * sends REGISTER and whatever was queued meanwhile. A failed or closed connection passes through
 * endAttempt(), which schedules the next start until stop() is called. Outgoing frames are
 * builders that run only when the frame is written. Incoming frames are handled at once while the
 * time budget of the event loop turn lasts; after that they wait in m_inbound for drainInbound(),
 * and only a PING overtakes them.
 */
#include "globals/wssclient.h"

#include "core/console.h"
#include "core/net.h"
#include "core/redact.h"

#include <QDateTime>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QWebSocket>

// PING and PONG come every few seconds for as long as the link is up: printed only when asked for.
Q_LOGGING_CATEGORY(lcNodeLink, "corvane.nodelink", QtInfoMsg)

namespace {

// Local time as ISO 8601 with fractional seconds and no zone designator, as the node reads "date".
QString isoNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

const QString kPing = QStringLiteral("PING");

// The longest "type" text named in a diagnostic.
constexpr int kLoggedTypeChars = 80;

QString namedType(const QString &type)
{
    // The type comes from the node and can be of any length: one of 81 characters is printed as
    // its first 80 and "...".
    return type.size() > kLoggedTypeChars ? type.left(kLoggedTypeChars) + QStringLiteral("...") : type;
}

// A decoding error without the piece of the frame that the parser quotes ("last read: '...'"): text that
// could not be decoded cannot be redacted either, so none of it is printed.
QString withoutQuotedInput(const QString &error)
{
    const QString quoted = QStringLiteral("; last read: '");
    const qsizetype from = error.indexOf(quoted);
    if (from < 0)
        return error;
    const QString expected = QStringLiteral("'; expected ");
    // The last match, because the quoted input may itself contain this text. "invalid literal;
    // last read: 'abc'; expected '}'" becomes "invalid literal; expected '}'": the +1 skips only
    // the closing quote. Without an "expected" part, everything from "; last read" on is dropped.
    const qsizetype to = error.lastIndexOf(expected);
    return error.left(from) + (to > from ? error.mid(to + 1) : QString());
}

} // namespace

// Opens nothing yet: it fixes the address and wires the timers. An unusable host leaves url empty,
// which startWSIfNeeded() and openChannel() both check.
WSClient::WSClient(Owner *owner, const QString &host, QObject *parent)
    : QObject(parent), url(linkUrl(host)), owner(owner), m_host(host)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, &WSClient::openChannel);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        // Taken out of the member first, so that the link does not hold on to the session after
        // the retry has used it.
        std::shared_ptr<SessionModel> session = std::exchange(m_retrySession, nullptr);
        startWSIfNeeded(session);
    });
    m_drainTimer.setSingleShot(true);
    m_drainTimer.setInterval(0);
    connect(&m_drainTimer, &QTimer::timeout, this, &WSClient::drainInbound);
    m_turnEnd.setSingleShot(true);
    m_turnEnd.setInterval(0);
    // Fires when control is back in the event loop. Until then, all frames delivered in the same
    // turn share one clock and one budget.
    connect(&m_turnEnd, &QTimer::timeout, this, [this] { m_turnOpen = false; });
}

WSClient::~WSClient()
{
    m_stopped = true;
    if (m_channel) {
        QWebSocket *channel = m_channel;
        // The close below may emit signals, and none of them may reach a link that is being
        // destroyed.
        disconnect(channel, nullptr, this, nullptr);
        // The link may go while its socket is still inside one of its own signals (a frame whose effects
        // dropped the last holder of the account): let the socket finish that first.
        channel->setParent(nullptr);
        if (channel->state() != QAbstractSocket::UnconnectedState)
            channel->close(QWebSocketProtocol::CloseCodeGoingAway);
        channel->deleteLater();
    }
}

// Accepts an IP address or a host name made of dot-separated labels. Each label has 1 to 63
// characters (one, up to 61 in the middle, one) and neither starts nor ends with a hyphen.
// "node-1.example" passes; "-a.example", "a..b" and "node:8443" do not, so the text cannot bring a
// port or a path of its own into the address.
bool WSClient::isUsableHost(const QString &host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    QHostAddress address;
    if (address.setAddress(host))
        return true;
    static const QRegularExpression name(QStringLiteral(
        "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$"));
    return name.match(host).hasMatch();
}

// Gives an empty QUrl for a host that cannot be used; callers test for that instead of an error.
QUrl WSClient::linkUrl(const QString &host)
{
    if (!isUsableHost(host))
        return QUrl();
    QUrl u;
    u.setScheme(QStringLiteral("wss"));
    u.setHost(host);
    u.setPort(kPort);
    u.setPath(QStringLiteral("/ws"));
    return u.isValid() ? u : QUrl();
}

QString WSClient::loggedForm(const QString &text)
{
    if (text.size() <= kLoggedFrameChars)
        return text;
    // Never half of a surrogate pair: the cut stays valid text.
    const qsizetype cut = text.at(kLoggedFrameChars - 1).isHighSurrogate() ? kLoggedFrameChars - 1 : kLoggedFrameChars;
    // One arg() with both: a "%1" inside the frame must not take the length's place.
    return QStringLiteral("%1... (%2 characters)").arg(text.left(cut), QString::number(text.size()));
}

// A null session means whichever is current at the moment of this call. Builders call it when the
// frame is written, so a frame that waited is filled from the session current by then.
std::shared_ptr<SessionModel> WSClient::orCurrentSession(const std::shared_ptr<SessionModel> &session) const
{
    return session ? session : owner->currentSession();
}

void WSClient::setState(State next)
{
    if (state == next)
        return;
    // Stored before the signal, so a slot that reads the state or calls back into the link sees
    // the new one.
    state = next;
    Q_EMIT stateChanged(state);
}

// Compares the texts only: the name and the IP address of the same node count as different hosts.
bool WSClient::isOwnHost(const QString &host) const { return host.compare(m_host, Qt::CaseInsensitive) == 0; }

void WSClient::startWSIfNeeded(std::shared_ptr<SessionModel> session)
{
    if (url.isEmpty()) {
        consoleLog(QStringLiteral("1700: startWSIfNeeded() not a usable node address: %1").arg(m_host));
        return;
    }
    // The state is already Connecting during the delay before the socket exists, so repeated
    // calls, or a retry that fires late, do not start a second attempt.
    if (state == Connecting || state == Connected)
        return;
    // Only a start that really goes ahead lifts an earlier stop(); until then retryWS() and
    // openChannel() do nothing.
    m_stopped = false;
    m_startSession = orCurrentSession(session);
    setState(Connecting);
    m_connectTimer.start(kConnectDelayMs);
}

void WSClient::retryWS(std::shared_ptr<SessionModel> session)
{
    if (m_stopped)
        return;
    // One timer serves all retries: a second call before it fires replaces the session and starts
    // the delay again, so failures close together lead to one new start.
    m_retrySession = orCurrentSession(session);
    m_retryTimer.start(kRetryDelayMs);
}

void WSClient::stop()
{
    m_stopped = true;
    m_connectTimer.stop();
    m_retryTimer.stop();
    // Set before the pending frames are dropped, so that a late signal of this attempt is ignored
    // and send() no longer queues anything.
    m_attemptOver = true;
    m_established = false;
    dropPending(QStringLiteral("the link was stopped"));
    if (!m_inbound.empty()) {
        // The app ended the link (the node left): what the node said before that no longer applies.
        consoleLog(QStringLiteral("1621: %1 received frames not handled: the link was stopped").arg(m_inbound.size()));
        m_inbound.clear();
    }
    m_drainTimer.stop();
    if (m_channel) {
        // Without this the close would come back through onChannelClosed() as a lost connection.
        // The socket object itself stays until openChannel() replaces it or the link is destroyed.
        disconnect(m_channel, nullptr, this, nullptr);
        if (m_channel->state() != QAbstractSocket::UnconnectedState)
            m_channel->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    // Last, once timers, queues and socket are settled: a slot may start the link again from here.
    setState(Idle);
}

// Unlike stop(), this leaves the signals connected and m_stopped as it is, so the end of the
// socket reaches onChannelClosed() and a running link connects again after the retry delay.
void WSClient::closeChannel(QWebSocketProtocol::CloseCode code)
{
    if (m_channel && m_channel->state() != QAbstractSocket::UnconnectedState)
        m_channel->close(code);
}

void WSClient::openChannel()
{
    if (m_stopped || url.isEmpty())
        return;
    // Each socket's handlers capture this number, so a signal that belongs to an earlier attempt
    // can be told apart and ignored.
    const quint64 attempt = ++m_attempt;
    // Fixed for the whole connection: REGISTER, the received frames and the retry all use it, even
    // if another start has set m_startSession since.
    m_linkSession = m_startSession;
    if (m_channel) {
        QWebSocket *old = m_channel;
        // Disconnected before abort(), which may emit signals at once: the end of the old socket
        // must not be taken for the end of the new attempt. deleteLater() leaves a socket that is
        // still inside one of its own signals time to finish.
        disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }
    auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    ws->setSslConfiguration(net::sslConfiguration());
    ws->setMaxAllowedIncomingFrameSize(quint64(kMaxFrameBytes));
    // A message may be split over several frames, so the limit on a single frame would not bound
    // the assembled text.
    ws->setMaxAllowedIncomingMessageSize(quint64(kMaxFrameBytes));
    m_channel = ws;
    m_established = false;
    m_attemptOver = false;
    connect(ws, &QWebSocket::connected, this, [this, attempt] { onConnected(attempt); });
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, attempt, ws](QAbstractSocket::SocketError) {
        onChannelError(attempt, ws->errorString());
    });
    connect(ws, &QWebSocket::disconnected, this, [this, attempt] { onChannelClosed(attempt); });
    // Only reported. As ignoreSslErrors() is not called, Qt gives up the handshake, and the
    // attempt then ends through the handlers above.
    connect(ws, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            consoleLog(QStringLiteral("1716: node link certificate not trusted: %1").arg(e.errorString()));
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, attempt](const QString &message) {
        if (attempt == m_attempt && !m_attemptOver)
            onTextMessage(message);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &data) {
        consoleLog(QStringLiteral("475!!! _OnWSStreamListen a binary frame of %1 bytes is not a JSON text").arg(data.size()));
    });
    // The flags and m_channel are already set, so a frame sent from a slot of this signal is
    // queued for the new connection.
    Q_EMIT connectAttempt();
    ws->open(url);
}

void WSClient::onConnected(quint64 attempt)
{
    if (attempt != m_attempt || m_attemptOver)
        return;
    m_established = true;
    setState(Connected);
    // REGISTER is the first frame of every connection; frames issued while connecting follow in issue order.
    sendWSRegisterIfNeeded(m_linkSession);
    // Moved out before the loop, so nothing a builder or a slot does can change the list being
    // walked. The builders run now: a frame queued three seconds ago carries the present time as
    // its "date".
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        // Asked again for each frame, since writing the one before may have shown the link to be
        // down or led to a stop().
        if (!channelOpen()) {
            if (p.isRegister)
                consoleLog(QStringLiteral("1615: sendWSRegisterIfNeeded() Not ready. Reconnect..."));
            else
                consoleLog(QStringLiteral("1620: a frame was lost: the node link went down"));
            continue;
        }
        write(p.isRegister ? "REGISTER" : "frame", p.build());
    }
}

void WSClient::onChannelError(quint64 attempt, const QString &error)
{
    // One failure can raise both an error and a disconnect. Whichever comes first ends the
    // attempt, and the other returns here, so the failure is logged and retried once.
    if (attempt != m_attempt || m_attemptOver)
        return;
    if (m_established)
        consoleLog(QStringLiteral("1707: onError: %1").arg(error));
    else
        consoleLog(QStringLiteral("1715: WebsocketChannel was unable to establishconnection (%1)").arg(error));
    endAttempt(attempt);
}

void WSClient::onChannelClosed(quint64 attempt)
{
    if (attempt != m_attempt || m_attemptOver)
        return;
    if (m_established && m_channel && m_channel->closeCode() == QWebSocketProtocol::CloseCodeTooMuchData)
        consoleLog(QStringLiteral("1711: onDone: the node sent a frame over %1 MB; the link closed the connection")
                       .arg(kMaxFrameBytes / (1024 * 1024)));
    else if (m_established)
        consoleLog(QStringLiteral("1711: onDone:"));
    else
        consoleLog(QStringLiteral("1715: WebsocketChannel was unable to establishconnection"));
    endAttempt(attempt);
}

// Both callers have checked that the attempt is the current one and not yet over. The flags change
// before setState(), so a frame sent from a stateChanged slot is reported as lost and not added to
// a list about to be dropped. If such a slot calls stop(), retryWS() sees m_stopped and schedules
// nothing.
void WSClient::endAttempt(quint64 attempt)
{
    Q_UNUSED(attempt);
    m_attemptOver = true;
    m_established = false;
    setState(Idle);
    dropPending(QStringLiteral("the connection was not established"));
    retryWS(m_linkSession);
}

void WSClient::dropPending(const QString &why)
{
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
        // Not counted as a lost frame: every new connection begins with a REGISTER of its own.
        if (p.isRegister)
            consoleLog(QStringLiteral("1615: sendWSRegisterIfNeeded() Not ready. Reconnect..."));
        else
            consoleLog(QStringLiteral("1620: a frame was lost: %1").arg(why));
    }
}

bool WSClient::channelOpen() const
{
    // The socket's own state is needed too: after closeChannel() it is already closing while
    // m_established stays true until the disconnect arrives.
    return m_channel && m_established && !m_attemptOver && m_channel->state() == QAbstractSocket::ConnectedState;
}

// True from openChannel() until the connection is up or has failed, but not during the delay
// before openChannel(), although the state is Connecting then too.
bool WSClient::channelConnecting() const { return m_channel && !m_established && !m_attemptOver; }

// Writes at once on an open link, queues while the socket is connecting, and otherwise drops the
// frame. The builder does not run for a dropped frame, so its side effects do not happen either. A
// REGISTER that finds the link down asks for a retry, because a new connection sends it anyway;
// without any channel it is only logged.
void WSClient::send(const char *name, Builder build, bool isRegister)
{
    if (!m_channel) {
        consoleLog(QStringLiteral("%1: the node link has no channel yet; nothing sent").arg(QLatin1String(name)));
        return;
    }
    if (channelOpen()) {
        write(name, build());
        return;
    }
    if (channelConnecting()) {
        m_pending.append(Pending{std::move(build), isRegister});
        return;
    }
    if (isRegister) {
        consoleLog(QStringLiteral("1615: sendWSRegisterIfNeeded() Not ready. Reconnect..."));
        retryWS(m_linkSession);
    } else {
        consoleLog(QStringLiteral("%1: the node link is down; the frame is lost").arg(QLatin1String(name)));
    }
}

void WSClient::write(const char *name, const std::optional<Json> &frame)
{
    // The builder decided at the last moment that there is nothing to send, and has logged why.
    if (!frame)
        return;
    const QString text = QString::fromUtf8(json::dump(*frame));
    if (frame->value("type", std::string()) == "PONG")
        qCDebug(lcNodeLink).noquote() << oneLogLine(QStringLiteral("-> %1").arg(text));
    else
        consoleLog(QStringLiteral("-> %1").arg(loggedForm(redact::text(text))));
    const qint64 written = m_channel->sendTextMessage(text);
    // sendTextMessage() gives the number of bytes it took; a frame is never empty, so zero means
    // failure as well. frameWritten is emitted only past this point.
    if (written <= 0) {
        if (frame->value("type", std::string()) == "REGISTER") {
            consoleLog(QStringLiteral("1615: sendWSRegisterIfNeeded() Not ready. Reconnect..."));
            retryWS(m_linkSession);
        } else {
            consoleLog(QStringLiteral("%1: the frame could not be written").arg(QLatin1String(name)));
        }
        return;
    }
    Q_EMIT frameWritten(text);
}

void WSClient::sendWSRegisterIfNeeded(std::shared_ptr<SessionModel> session)
{
    QPointer<WSClient> self(this);
    // The builder may run long after this call, so it holds the link through a QPointer and
    // collects the announcement only when it is written.
    send("REGISTER", [self, session]() -> std::optional<Json> {
        if (!self) {
            consoleLog(QStringLiteral("1616: REGISTER without an account; nothing sent"));
            return std::nullopt;
        }
        const Announcement a = self->owner->announcement(self->orCurrentSession(session));
        Json j;
        j["type"] = "REGISTER";
        j["username"] = json::s(a.username);
        j["exten"] = json::s(a.exten);
        j["contact_name"] = json::s(a.contactName);
        j["contact_host"] = json::s(a.contactHost);
        j["contact_transport"] = json::s(a.contactTransport);
        j["device_type"] = json::s(a.deviceType);
        j["device_token"] = json::s(a.deviceToken);
        j["date"] = json::s(isoNow());
        return j;
    }, true);
}

void WSClient::sendWSAwakeStatus(int status, std::shared_ptr<SessionModel> session)
{
    QPointer<WSClient> self(this);
    send("AWAKE_STATUS", [self, status, session]() -> std::optional<Json> {
        // Checked when the frame is written, not when it is issued: an account that registers
        // while the link is connecting still gets its queued status out.
        if (!self || !self->owner->isRegistered()) {
            consoleLog(QStringLiteral("AWAKE_STATUS not sent: the account is not registered"));
            return std::nullopt;
        }
        Json j;
        j["type"] = "AWAKE_STATUS";
        // Sent as text, so a status of 1 goes out as "1".
        j["status"] = json::s(QString::number(status));
        j["device_token"] = json::s(self->owner->announcement(self->orCurrentSession(session)).deviceToken);
        return j;
    });
}

void WSClient::sendWSSIPRing(const QString &deviceToken, const QString &callId, const QString &state)
{
    // Everything but the date comes from the arguments, so this builder needs no link and no
    // account to be alive.
    send("SIP_RING", [deviceToken, callId, state]() -> std::optional<Json> {
        Json j;
        j["type"] = "SIP_RING";
        j["call_id"] = json::s(callId);
        j["device_token"] = json::s(deviceToken);
        j["state"] = json::s(state);
        j["date"] = json::s(isoNow());
        return j;
    });
}

void WSClient::sendWSAMICoreShowChannels()
{
    QPointer<WSClient> self(this);
    // As clearing the rows is part of the builder, a request dropped on a dead link leaves the old
    // rows in place.
    send("AMI_CORESHOWCHANNELS", [self]() -> std::optional<Json> {
        // The node answers with every active channel, so the old rows go just before the request.
        if (self)
            self->owner->channelListRequested();
        return Json{{"type", "AMI_CORESHOWCHANNELS"}};
    });
}

void WSClient::sendWSAMIPark(const QString &channel)
{
    send("AMI_PARK", [channel]() -> std::optional<Json> {
        Json j;
        j["type"] = "AMI_PARK";
        j["channel"] = json::s(channel);
        return j;
    });
}

void WSClient::sendWSAMIRedirec(const QString &channel, const QString &exten, const QString &context)
{
    send("AMI_REDIRECT", [channel, exten, context]() -> std::optional<Json> {
        Json j;
        j["type"] = "AMI_REDIRECT";
        j["channel"] = json::s(channel);
        j["exten"] = json::s(exten);
        j["context"] = json::s(context);
        // The three extra members are always present, as empty texts.
        j["extra_channel"] = "";
        j["extra_exten"] = "";
        j["extra_context"] = "";
        return j;
    });
}

void WSClient::sendWSAMIMuteAudio(const QString &channel, const QString &state)
{
    send("AMI_MUTEAUDIO", [channel, state]() -> std::optional<Json> {
        Json j;
        j["type"] = "AMI_MUTEAUDIO";
        j["channel"] = json::s(channel);
        j["direction"] = "all";
        j["state"] = json::s(state);
        return j;
    });
}

// Sends nothing: it only has the owner make the call object, with the current session's announced
// username next to authUser.
std::shared_ptr<CallModel> WSClient::createOutgoingCallCommon(const QString &authUser, const QString &number) const
{
    return owner->makeOutgoingCall(authUser, owner->announcement(owner->currentSession()).username, number);
}

// ---- Receiving ---------------------------------------------------------------------------------------------

void WSClient::startTurn()
{
    // Later frames of the same turn keep the clock of the first one; restarting it for each would
    // let a burst run without limit.
    if (m_turnOpen)
        return;
    m_turnOpen = true;
    m_turnClock.start();
    m_turnEnd.start();
}

// Counts only inside an open turn; between turns the old clock reading means nothing.
bool WSClient::turnBudgetSpent() const { return m_turnOpen && m_turnClock.elapsed() >= kTurnBudgetMs; }

void WSClient::onTextMessage(const QString &message)
{
    // Handling at once is allowed only when nothing waits, or this frame would overtake earlier
    // ones.
    if (m_inbound.empty() && !turnBudgetSpent()) {
        startTurn();
        onWSStreamListen(message, m_linkSession);
        return;
    }
    // Decoded on arrival, not when its turn comes: the type must be known to pick out a PING, and
    // the frame keeps the session of the connection that brought it. A frame without a type never
    // equals kPing and so takes its place in the queue.
    Received received = decode(message, m_linkSession);
    if (received.type == kPing) {
        // The node takes a link that does not answer its PING in time for a dead one: the answer does not
        // wait behind the frames that wait.
        answerPing(received);
        return;
    }
    m_inbound.push_back(std::move(received));
    if (!m_drainTimer.isActive())
        m_drainTimer.start();
}

void WSClient::drainInbound()
{
    // A frame's effects may drop the last holder of the account, and with it of this link.
    const std::shared_ptr<void> keep = owner->keepAlive();
    QPointer<WSClient> self(this);
    // A turn of its own: whatever ran before it in this turn of the event loop was not the link's.
    m_turnOpen = false;
    startTurn();
    // A frame may destroy this link or stop() it. The first is caught by self, the second has
    // emptied the queue.
    while (self && !m_inbound.empty()) {
        if (turnBudgetSpent()) {
            // The rest waits for another turn of the event loop, which lets other events, such as
            // input and painting, run in between.
            m_drainTimer.start();
            return;
        }
        // Moved out and removed before it is handled: its effects may call stop(), which clears
        // the queue, and a reference into it would then dangle.
        const Received received = std::move(m_inbound.front());
        m_inbound.pop_front();
        handle(received);
    }
}

// Reports a bad frame in problem instead of throwing. Text that does not parse leaves frame empty;
// [1] parses but is no object; {"type":5} is an object without a text type. handle() reads type
// and frame only when problem is empty.
WSClient::Received WSClient::decode(const QString &message, std::shared_ptr<SessionModel> session)
{
    Received r;
    r.text = message;
    r.session = std::move(session);
    try {
        r.frame = json::parse(message.toUtf8());
    } catch (const std::exception &e) {
        r.problem = withoutQuotedInput(QString::fromUtf8(e.what()));
    }
    if (r.frame && !r.frame->is_object()) {
        r.problem = QStringLiteral("a frame must be a JSON object");
    } else if (r.frame) {
        const auto member = r.frame->find("type");
        if (member != r.frame->end() && member->is_string())
            r.type = json::q(member->get<std::string>());
        else
            r.problem = QStringLiteral("a frame without a text \"type\" is dropped");
    }
    return r;
}

void WSClient::answerPing(const Received &received)
{
    qCDebug(lcNodeLink).noquote() << oneLogLine(QStringLiteral("<- %1").arg(received.text));
    send("PONG", []() -> std::optional<Json> { return Json{{"type", "PONG"}}; });
    Q_EMIT frameHandled(received.text);
}

void WSClient::logReceived(const Received &received)
{
    // The first frame is always shown, as the clock has not started yet. Of five frames within one
    // interval, the first is printed and four are counted; the next one after the interval is
    // printed with "4 more".
    const bool shown = !m_frameLineClock.isValid() || m_frameLineClock.elapsed() >= kFrameLineIntervalMs;
    if (!shown) {
        ++m_framesNotShown;
        if (!lcNodeLink().isDebugEnabled())
            return;
    }
    // Only a frame that is printed is redacted and cut: under a flood that is one a second.
    const QString body = received.frame
        ? loggedForm(redact::text(received.text))
        : QStringLiteral("a frame of %1 characters that is not JSON").arg(received.text.size());
    if (!shown) {
        qCDebug(lcNodeLink).noquote() << oneLogLine(redact::line(QStringLiteral("<- ") + body));
        return;
    }
    QString line = QStringLiteral("<- ");
    if (m_framesNotShown > 0)
        line += QStringLiteral("(%1 more since the last shown, at debug level) ").arg(m_framesNotShown);
    consoleLog(line + body);
    m_framesNotShown = 0;
    m_frameLineClock.start();
}

void WSClient::handle(const Received &received)
{
    // A frame handled on arrival does not pass through drainInbound(), so the account is held here
    // too, until frameHandled has been emitted.
    const std::shared_ptr<void> keep = owner->keepAlive();
    Q_UNUSED(keep);
    if (received.type == kPing) {
        answerPing(received);
        return;
    }
    logReceived(received);
    try {
        if (!received.problem.isEmpty())
            consoleLog(QStringLiteral("475!!! _OnWSStreamListen %1").arg(loggedForm(received.problem)));
        else if (!owner->frameReceived(*this, *received.type, *received.frame, orCurrentSession(received.session)))
            consoleLog(QStringLiteral("475!!! _OnWSStreamListen unknown type \"%1\"; the frame is dropped").arg(namedType(*received.type)));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("475!!! _OnWSStreamListen %1").arg(loggedForm(withoutQuotedInput(QString::fromUtf8(e.what())))));
    }
    // Emitted for dropped and failed frames as well; a PING emits it in answerPing().
    Q_EMIT frameHandled(received.text);
}

void WSClient::onWSStreamListen(const QString &message, std::shared_ptr<SessionModel> session)
{
    handle(decode(message, std::move(session)));
}
