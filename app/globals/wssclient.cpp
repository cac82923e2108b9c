#include "globals/wssclient.h"

#include "globals/bus.h"
#include "globals/console.h"
#include "globals/bus_actions.h"
#include "globals/globals.h"
#include "globals/net.h"
#include "globals/redact.h"
#include "models/callkeep/call_model.h"
#include "models/callkeep/sip_channel_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "sip/user_agent.h"

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QWebSocket>

namespace {

// Local time as ISO 8601 with fractional seconds and no zone designator, as the node reads "date".
QString isoNow()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss.zzz"));
}

std::shared_ptr<SessionModel> orGlobalSession(const std::shared_ptr<SessionModel> &session)
{
    return session ? session : Globals::session;
}

QString deviceTokenOf(const std::shared_ptr<SessionModel> &session)
{
    if (session && session->device)
        return session->device->deviceToken();
    return Globals::device ? Globals::device->deviceToken() : QString();
}


// The node ended the membership: the join record unregisters and stops that node's accounts and tells the
// central service. The link's only call into the join record.
void runDisjoined(const std::shared_ptr<SipJoinModel> &join)
{
    auto leaving = join->disjoined();
    Q_UNUSED(leaving);
}

} // namespace

WSClient::WSClient(SipModel *owner, const QString &host, QObject *parent)
    : QObject(parent), url(linkUrl(host)), owner(owner), m_host(host)
{
    m_connectTimer.setSingleShot(true);
    m_connectTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_connectTimer, &QTimer::timeout, this, &WSClient::openChannel);
    m_retryTimer.setSingleShot(true);
    m_retryTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] {
        std::shared_ptr<SessionModel> session = std::exchange(m_retrySession, nullptr);
        startWSIfNeeded(session);
    });
}

WSClient::~WSClient()
{
    m_stopped = true;
    if (m_channel) {
        QWebSocket *channel = m_channel;
        disconnect(channel, nullptr, this, nullptr);
        // The link may go while its socket is still inside one of its own signals (a frame whose effects
        // dropped the last holder of the account): let the socket finish that first.
        channel->setParent(nullptr);
        if (channel->state() != QAbstractSocket::UnconnectedState)
            channel->close(QWebSocketProtocol::CloseCodeGoingAway);
        channel->deleteLater();
    }
}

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

void WSClient::setState(int next)
{
    if (state == next)
        return;
    state = next;
    Q_EMIT stateChanged(state);
}

bool WSClient::isOwnHost(const QString &host) const { return host.compare(m_host, Qt::CaseInsensitive) == 0; }

void WSClient::startWSIfNeeded(std::shared_ptr<SessionModel> session)
{
    if (url.isEmpty()) {
        consoleLog(QStringLiteral("1700: startWSIfNeeded() not a usable node address: %1").arg(m_host));
        return;
    }
    if (state == Connecting || state == Connected)
        return;
    m_stopped = false;
    m_startSession = orGlobalSession(session);
    setState(Connecting);
    m_connectTimer.start(kConnectDelayMs);
}

void WSClient::retryWS(std::shared_ptr<SessionModel> session)
{
    if (m_stopped)
        return;
    m_retrySession = orGlobalSession(session);
    m_retryTimer.start(kRetryDelayMs);
}

void WSClient::stop()
{
    m_stopped = true;
    m_connectTimer.stop();
    m_retryTimer.stop();
    m_attemptOver = true;
    m_established = false;
    dropPending(QStringLiteral("the link was stopped"));
    if (m_channel) {
        disconnect(m_channel, nullptr, this, nullptr);
        if (m_channel->state() != QAbstractSocket::UnconnectedState)
            m_channel->close(QWebSocketProtocol::CloseCodeGoingAway);
    }
    setState(Idle);
}

void WSClient::closeChannel(QWebSocketProtocol::CloseCode code)
{
    if (m_channel && m_channel->state() != QAbstractSocket::UnconnectedState)
        m_channel->close(code);
}

void WSClient::openChannel()
{
    if (m_stopped || url.isEmpty())
        return;
    const quint64 attempt = ++m_attempt;
    m_linkSession = m_startSession;
    if (m_channel) {
        QWebSocket *old = m_channel;
        disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }
    auto *ws = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    ws->setSslConfiguration(net::sslConfiguration());
    m_channel = ws;
    m_established = false;
    m_attemptOver = false;
    connect(ws, &QWebSocket::connected, this, [this, attempt] { onConnected(attempt); });
    connect(ws, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this, attempt, ws](QAbstractSocket::SocketError) {
        onChannelError(attempt, ws->errorString());
    });
    connect(ws, &QWebSocket::disconnected, this, [this, attempt] { onChannelClosed(attempt); });
    connect(ws, &QWebSocket::sslErrors, this, [](const QList<QSslError> &errors) {
        for (const QSslError &e : errors)
            consoleLog(QStringLiteral("1716: node link certificate not trusted: %1").arg(e.errorString()));
    });
    connect(ws, &QWebSocket::textMessageReceived, this, [this, attempt](const QString &message) {
        if (attempt == m_attempt && !m_attemptOver)
            onWSStreamListen(message, m_linkSession);
    });
    connect(ws, &QWebSocket::binaryMessageReceived, this, [](const QByteArray &data) {
        consoleLog(QStringLiteral("475!!! _OnWSStreamListen a binary frame of %1 bytes is not a JSON text").arg(data.size()));
    });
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
    const QList<Pending> pending = std::exchange(m_pending, {});
    for (const Pending &p : pending) {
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
    if (m_established)
        consoleLog(QStringLiteral("1711: onDone:"));
    else
        consoleLog(QStringLiteral("1715: WebsocketChannel was unable to establishconnection"));
    endAttempt(attempt);
}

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
        if (p.isRegister)
            consoleLog(QStringLiteral("1615: sendWSRegisterIfNeeded() Not ready. Reconnect..."));
        else
            consoleLog(QStringLiteral("1620: a frame was lost: %1").arg(why));
    }
}

bool WSClient::channelOpen() const
{
    return m_channel && m_established && !m_attemptOver && m_channel->state() == QAbstractSocket::ConnectedState;
}

bool WSClient::channelConnecting() const { return m_channel && !m_established && !m_attemptOver; }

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
    if (!frame)
        return;
    const QString text = QString::fromUtf8(json::dump(*frame));
    consoleLog(QStringLiteral("-> %1").arg(redact::text(text)));
    const qint64 written = m_channel->sendTextMessage(text);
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
    send("REGISTER", [self, session]() -> std::optional<Json> {
        if (!self || !self->owner) {
            consoleLog(QStringLiteral("1616: REGISTER without an account; nothing sent"));
            return std::nullopt;
        }
        const std::shared_ptr<SessionModel> s = orGlobalSession(session);
        const SipModel *account = self->owner;
        Json j;
        j["type"] = "REGISTER";
        j["username"] = json::s(s ? s->user.username : QString());
        j["exten"] = json::s(account->auth_user);
        j["contact_name"] = json::s(account->contact_name);
        j["contact_host"] = json::s(account->contact_host);
        j["contact_transport"] = json::s(account->contact_transport);
        j["device_type"] = json::s(s && s->device ? s->device->type : QString());
        j["device_token"] = json::s(deviceTokenOf(s));
        j["date"] = json::s(isoNow());
        return j;
    }, true);
}

void WSClient::sendWSAwakeStatus(int status, std::shared_ptr<SessionModel> session)
{
    QPointer<WSClient> self(this);
    send("AWAKE_STATUS", [self, status, session]() -> std::optional<Json> {
        if (!self || !self->owner || self->owner->registrationState != sip::RegistrationStateKind::REGISTERED) {
            consoleLog(QStringLiteral("AWAKE_STATUS not sent: the account is not registered"));
            return std::nullopt;
        }
        Json j;
        j["type"] = "AWAKE_STATUS";
        j["status"] = json::s(QString::number(status));
        j["device_token"] = json::s(deviceTokenOf(orGlobalSession(session)));
        return j;
    });
}

void WSClient::sendWSSIPRing(const QString &deviceToken, const QString &callId, const QString &state)
{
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
    send("AMI_CORESHOWCHANNELS", []() -> std::optional<Json> {
        // The node answers with every active channel, so the old rows go just before the request.
        Globals::sip_channels.clear();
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

std::shared_ptr<CallModel> WSClient::createOutgoingCallCommon(const QString &authUser, const QString &number) const
{
    const Json callee{{"username", json::s(number)}, {"call_number", json::s(number)}};
    const Json caller{{"username", json::s(Globals::session ? Globals::session->user.username : QString())},
                      {"call_number", json::s(authUser)}};
    std::shared_ptr<CallModel> record =
        CallModel::defaultOutgoing(json::q(callee["call_number"]), json::q(callee["username"]));
    record->from = json::q(caller["call_number"]);
    record->fromUsername = json::q(caller["username"]);
    return record;
}

void WSClient::onWSStreamListen(const QString &message, std::shared_ptr<SessionModel> session)
{
    // The frame's effects may drop the last holder of this link's account (a new selection); the account,
    // and with it this link, stays alive until the frame is handled.
    std::shared_ptr<SipModel> keep = owner ? owner->weak_from_this().lock() : nullptr;
    Q_UNUSED(keep);
    consoleLog(QStringLiteral("<- %1").arg(redact::text(message)));
    try {
        const Json frame = json::parse(message.toUtf8());
        if (!frame.is_object())
            throw json::TypeError("a frame must be a JSON object");
        const auto type = frame.find("type");
        if (type != frame.end() && type->is_string())
            handleFrame(json::q(type->get<std::string>()), frame, orGlobalSession(session));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("475!!! _OnWSStreamListen %1").arg(QString::fromUtf8(e.what())));
    }
    Q_EMIT frameHandled(message);
}

void WSClient::handleFrame(const QString &type, const Json &frame, const std::shared_ptr<SessionModel> &session)
{
    if (type == QLatin1String("PING")) {
        if (m_channel)
            send("PONG", []() -> std::optional<Json> { return Json{{"type", "PONG"}}; });
    } else if (type == QLatin1String("INVITE") || type == QLatin1String("GET_EXTENSION 200")) {
        // Nothing to do: calls arrive over SIP, extensions are asked for over HTTPS.
    } else if (type == QLatin1String("CK_ANSWER 200")) {
        bus::post(Globals::app().mainStreamController, bus::actions::kReload);
    } else if (type == QLatin1String("CK_HANGUP")) {
        if (json::textForm(frame, "device_token") != deviceTokenOf(session))
            return;
        const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(json::textForm(frame, "uuid"));
        if (record && record->call())
            record->call()->hangup();
    } else if (type == QLatin1String("NEW_MESSAGE_AVAILABLE")) {
        bus::post(Globals::app().homeStreamController, bus::actions::kNewMessageAvailable);
        bus::post(Globals::app().mainStreamController, bus::actions::kNewMessageRead);
    } else if (type == QLatin1String("MORE_EXTENSIONS 200")) {
        const Json &data = frame.at("data");
        if (!data.is_string())
            throw json::TypeError("MORE_EXTENSIONS 200: \"data\" is not a JSON text");
        const Json list = json::parse(QByteArray::fromStdString(data.get<std::string>()));
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>(MoreExtensionsModel::fromJson(list));
        bus::post(Globals::app().mainStreamController, bus::actions::kMoreExtensions200);
    } else if (type == QLatin1String("CONTACT_STATUS")) {
        if (!Globals::more_extensions || Globals::more_extensions->items.isEmpty())
            return;
        const auto data = frame.find("data");
        Globals::more_extensions->updateStatus(data != frame.end() ? *data : Json());
        bus::post(Globals::app().mainStreamController, bus::actions::kContactStatus);
    } else if (type == QLatin1String("ON_AMI_CORESHOWCHANNEL")) {
        const SipChannelModel row = SipChannelModel::fromJson(frame.at("data"));
        Globals::sip_channels.removeIf([&](const SipChannelModel &r) { return r.calleridnum == row.calleridnum; });
        Globals::sip_channels.append(row);
    } else if (type == QLatin1String("ON_AMI_CORESHOWCHANNELSCOMPLETE") || type == QLatin1String("AMI_AOR_LIST_COMPLETE")) {
        bus::post(Globals::app().homeStreamController, type);
        bus::post(Globals::app().mainStreamController, type);
    } else if (type == QLatin1String("JOIN 200")) {
        handleJoin200(frame);
    } else if (type == QLatin1String("DISJOINED")) {
        handleDisjoined(frame);
    }
}

void WSClient::handleJoin200(const Json &frame)
{
    const Json &data = frame.at("data");
    if (!data.is_array())
        throw json::TypeError("JOIN 200: \"data\" is not a list");
    for (const Json &record : data) {
        if (!record.is_object())
            throw json::TypeError("JOIN 200: an account record is not an object");
        const QString server = json::textForm(record, "sip_server");
        const QString authUser = json::textForm(record, "auth_user");
        // A node only hands out its own accounts; anything else would point this install at another server.
        if (!isOwnHost(server)) {
            consoleLog(QStringLiteral("JOIN 200: an account of %1 from the node %2 is dropped").arg(server, m_host));
            continue;
        }
        if (SipModel::findOne(authUser, server)) {
            consoleLog(QStringLiteral("JOIN 200: %1@%2 is known already").arg(authUser, server));
            continue;
        }
        std::shared_ptr<SipModel> account = SipModel::fromJson(record);
        Globals::sips.append(account);
        auto registering = account->registerIfNeeded();
        Q_UNUSED(registering);
        Globals::sipSelected = account;
    }
}

void WSClient::handleDisjoined(const Json &frame)
{
    const QString hostname = json::textForm(frame, "hostname");
    if (!isOwnHost(hostname)) {
        consoleLog(QStringLiteral("DISJOINED: %1 is not the node of this link (%2); ignored").arg(hostname, m_host));
        return;
    }
    std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(hostname);
    if (!join) {
        for (const auto &entry : Globals::sip_joins)
            if (isOwnHost(entry.first))
                join = entry.second;
    }
    if (!join)
        return;
    // After this frame: leaving the node stops this very link.
    QTimer::singleShot(0, [weak = std::weak_ptr<SipJoinModel>(join)] {
        if (std::shared_ptr<SipJoinModel> j = weak.lock())
            runDisjoined(j);
    });
}
