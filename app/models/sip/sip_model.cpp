/*
 * Turns a node's account record into a live SIP account and carries its calls. fromJson() vets the
 * record, prepares the agent's settings, starts and registers the user agent and opens the node
 * link. Events from the agent come back through the listener methods, which keep the call maps in
 * Globals and post bus actions for the screens. startDialout() works the other way and needs an
 * account that is registered already. Several methods suspend or put work off to a later event
 * loop turn, so they check a QPointer before touching the account again.
 */
#include "models/sip/sip_model.h"

#include "core/async.h"
#include "core/bus.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "core/settings.h"
#include "globals/wssclient.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_frame_handler.h"
#include "models/user/session_model.h"
#include "sip/sip_message.h"

#include <platform/media.h>
#include <platform/one_shot.h>

#include <QDateTime>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace {

using AgentFactory = std::function<std::unique_ptr<sip::UserAgent>()>;

// The replacement factory lives in a function-local static, built on first use, so it does not
// depend on the order in which static objects are set up. While it is empty, agent() makes the
// standard user agent. A factory set later does not affect accounts that already have an agent.
AgentFactory &agentFactory()
{
    static AgentFactory factory;
    return factory;
}

// A registration asked for and not answered by any registration event within this time is asked for again.
constexpr qint64 kRegistrationPendingMs = 30000;

const QString kOutgoing = QStringLiteral("OUTGOING");
const QString kIncoming = QStringLiteral("INCOMING");

// ":<port>" with a port in 1..65535.
std::optional<int> portOf(const Json &record)
{
    // The value must be a string with its colon: ":5061" gives 5061, while "5061", ":0" and
    // ":70000" give nothing. With five digits at most, toInt() sees 99999 at worst and cannot
    // overflow.
    if (!record.is_object() || !record.contains("sip_portnum") || !record.at("sip_portnum").is_string())
        return std::nullopt;
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(":([0-9]{1,5})")));
    const QRegularExpressionMatch m = pattern.match(json::q(record.at("sip_portnum").get<std::string>()));
    if (!m.hasMatch())
        return std::nullopt;
    const int port = m.captured(1).toInt();
    if (port < 1 || port > 65535)
        return std::nullopt;
    return port;
}

bool hostOf(const Json &record)
{
    return record.is_object() && record.contains("sip_server") && record.at("sip_server").is_string()
        && WSClient::isUsableHost(json::q(record.at("sip_server").get<std::string>()));
}

// A host as it appears before ":<port>" in an authority: IPv6 literals in brackets.
QString authorityHost(const QString &host)
{
    // "::1" becomes "[::1]", while a name or an IPv4 address stays as it is. Without the brackets
    // the colons of the address would run into the one before the port. This is for text put
    // together by hand; QUrl adds the brackets itself.
    QHostAddress address;
    if (address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol)
        return QLatin1Char('[') + host + QLatin1Char(']');
    return host;
}

} // namespace

// Shared between the start that is running and those waiting for it, so it can outlive the
// account.
struct SipModel::StartState {
    platform::OneShot<> done;
};

SipModel::SipModel(QObject *parent) : QObject(parent) {}

SipModel::~SipModel()
{
    // The link goes first, while the frame handler whose raw pointer it was given still exists.
    m_wsClient.reset();
    if (m_agent) {
        // Needed because deleteLater() leaves the agent alive until the event loop gets to it;
        // until then it would still hold this object as a listener.
        m_agent->removeListener(this);
        // The agent may be inside one of its own signals (an event whose effects dropped the last holder of
        // this account); it goes once that has returned.
        m_agent.release()->deleteLater();
    }
}

void SipModel::setUserAgentFactory(AgentFactory factory) { agentFactory() = std::move(factory); }

// Creates the agent at the first call and keeps ownership of it. Methods that must not bring one
// into being, such as stop() and shutdown(), test m_agent instead.
sip::UserAgent *SipModel::agent()
{
    if (!m_agent) {
        if (agentFactory())
            m_agent = agentFactory()();
        else
            m_agent = sip::createUserAgent(services::get<platform::MediaEngine>());
    }
    return m_agent.get();
}

QString SipModel::installDeviceToken()
{
    if (Globals::session && Globals::session->device)
        return Globals::session->device->deviceToken();
    return Globals::device ? Globals::device->deviceToken() : QString();
}

// Returns why a record is refused, or an empty string when it is acceptable. The checks work on
// UTF-8 because the limit counts bytes: a name of 10 characters can need more than 10. Values
// quoted in the message are cut to 64 characters and passed through printable(), since the text
// goes to the log.
QString SipModel::refusalReason(const Json &record)
{
    const QByteArray user = json::textForm(record, "auth_user").toUtf8();
    // The user name has to satisfy isSipUser() on top of being writable; when unwritableReason()
    // finds nothing to say, the general wording is used.
    if (!sip::isSipUser(user)) {
        const QString why = sip::unwritableReason(user, sip::kMaxAccountValueBytes);
        return QStringLiteral("its auth_user \"%1\" %2")
            .arg(sip::printable(json::textForm(record, "auth_user").left(64)),
                 why.isEmpty() ? QStringLiteral("is not a SIP user name") : why);
    }
    if (const QString why = sip::unwritableReason(json::textForm(record, "auth_password").toUtf8(), sip::kMaxAccountValueBytes);
        !why.isEmpty())
        return QStringLiteral("its auth_password ") + why; // the password itself is never logged
    const QString name = json::textForm(record, "display_name");
    if (const QString why = sip::unwritableReason(name.toUtf8(), sip::kMaxAccountValueBytes); !why.isEmpty())
        return QStringLiteral("its display_name \"%1\" %2").arg(sip::printable(name.left(64)), why);
    return {};
}

// Null means refused. A record that passes yields an account even when its address is unusable:
// that one gets no agent start and no registration, but its node link is still set up.
std::shared_ptr<SipModel> SipModel::fromJson(const Json &record)
{
    // What the node sends goes into SIP headers and URIs as it stands: a record that could end a header line
    // there (or bend a URI) is not made into an account at all.
    if (const QString why = refusalReason(record); !why.isEmpty()) {
        consoleLog(QStringLiteral("1404: SIP account of %1 refused: %2")
                       .arg(sip::printable(json::textForm(record, "sip_server").left(253)), why));
        return nullptr;
    }
    // Held in a shared_ptr from the start, as shutdown() uses weak_from_this() to keep the account
    // alive.
    auto account = std::make_shared<SipModel>();
    account->sip_server = json::textForm(record, "sip_server");
    account->sip_portnum = json::textForm(record, "sip_portnum");
    account->auth_user = json::textForm(record, "auth_user");
    account->auth_password = json::textForm(record, "auth_password");
    account->display_name = json::textForm(record, "display_name");
    account->uri = account->auth_user + QLatin1Char('@') + account->sip_server;

    // The address comes from a peer: it only becomes a URL when it is a plain host and port.
    const std::optional<int> port = portOf(record);
    // Host and port must both pass. Below, QUrl's own validity narrows the flag once more, and
    // from then on it decides whether the agent is started here and whether registerIfNeeded() may
    // ask.
    account->m_usableAddress = hostOf(record) && port.has_value();
    QUrl ws;
    QUrl origin;
    if (account->m_usableAddress) {
        // With the port text ":8443" this gives scheme wss, the record's host, port 8443 and path
        // /ws. The origin takes the same host under https, without a port.
        ws.setScheme(QStringLiteral("wss"));
        ws.setHost(account->sip_server);
        ws.setPort(*port);
        ws.setPath(QStringLiteral("/ws"));
        origin.setScheme(QStringLiteral("https"));
        origin.setHost(account->sip_server);
        account->m_usableAddress = ws.isValid() && origin.isValid();
    }
    if (account->m_usableAddress) {
        account->wsUri = ws.toString();
        // The Host header carries kHostHeaderPort, not the port from the record.
        account->headers = {{QStringLiteral("Origin"), origin.toString()},
                            {QStringLiteral("Host"), authorityHost(account->sip_server) + QLatin1Char(':')
                                                         + QString::number(kHostHeaderPort)}};
    } else {
        consoleLog(QStringLiteral("1401: SIP account %1: not a usable address (%2 %3); it will not connect")
                       .arg(account->auth_user, account->sip_server, account->sip_portnum));
    }

    // A reference into the account, not a local copy: startAgentOnce() reads agentSettings again
    // when the agent has to be restarted.
    sip::UserAgentSettings &s = account->agentSettings;
    s.webSocketUrl = QUrl(account->wsUri);
    s.extraHeaders = account->headers;
    s.caCertificates = DeploymentSettings::current().extraCaCertificates();
    s.uri = account->uri;
    s.authorizationUser = account->auth_user;
    s.password = account->auth_password;
    s.displayName = account->display_name;
    s.userAgent = QStringLiteral("Corvane 1.0.0+6");
    s.dtmfMode = sip::DtmfMode::Rfc2833;
    s.registerOnStart = true;
    s.registerExpires = kRegisterExpires;
    const QString stunHost = DeploymentSettings::current().stunHost;
    // Clearing first drops any defaults, so without a usable STUN host the list is empty.
    s.iceServers.clear();
    if (WSClient::isUsableHost(stunHost))
        s.iceServers << QStringLiteral("stun:%1:%2").arg(authorityHost(stunHost)).arg(kStunPort);

    // Listening begins before the agent is started, or its first events could be missed.
    account->bindEventListeners();
    if (account->m_usableAddress) {
        // The task runs at once up to its first suspension, so the start is under way when
        // register_() is called. Marking the registration as pending keeps a registerIfNeeded()
        // that follows soon after from sending a second one.
        async::detached(account->startAgentOnce(), QStringLiteral("1402: start of %1").arg(account->uri));
        account->agent()->register_();
        account->markRegistrationPending();
    }

    // The handler must exist before the link, which receives its raw pointer.
    account->m_nodeFrames = std::make_unique<NodeFrameHandler>(*account);
    account->m_wsClient = std::make_unique<WSClient>(account->m_nodeFrames.get(), account->sip_server);
    account->m_wsClient->startWSIfNeeded(Globals::session);
    return account;
}

// Includes auth_password, which saveToPreferences() removes before storing the rest.
Json SipModel::toJson() const
{
    Json j;
    j["sip_server"] = json::s(sip_server);
    j["sip_portnum"] = json::s(sip_portnum);
    j["auth_user"] = json::s(auth_user);
    j["auth_password"] = json::s(auth_password);
    j["display_name"] = json::s(display_name);
    return j;
}

void SipModel::bindEventListeners()
{
    agent()->addListener(this);
}

// -1 means that nothing is outstanding. Otherwise the request counts as pending for 30000 ms:
// asked at 1000000, it is pending at 1029999 and no longer at 1030000.
bool SipModel::registrationPending() const
{
    return m_registrationAskedAt >= 0 && QDateTime::currentMSecsSinceEpoch() - m_registrationAskedAt < kRegistrationPendingMs;
}

void SipModel::markRegistrationPending() { m_registrationAskedAt = QDateTime::currentMSecsSinceEpoch(); }

// Lets one start run at a time; a caller arriving meanwhile waits for that one. A start that fails
// with a std::exception is logged and this still returns normally, so a return does not prove that
// the agent is running.
QCoro::Task<void> SipModel::startAgentOnce()
{
    if (m_start) {
        // Copied out of the state, because m_start may be reset while this caller waits.
        platform::OneShot<> running = m_start->done;
        co_await running;
        co_return;
    }
    auto state = std::make_shared<StartState>();
    m_start = state;
    QPointer<SipModel> self(this);
    try {
        co_await agent()->start(agentSettings);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("1402: the SIP user agent did not start: %1").arg(QString::fromUtf8(e.what())));
    }
    // The comparison leaves a newer start alone. m_start is cleared before complete(), so a waiter
    // that resumes and starts the agent again begins a new start instead of joining the finished
    // one.
    if (self && m_start == state)
        m_start.reset();
    // Completed even when the start failed or the account is gone, or the waiters would hang.
    state->done.complete();
}

// True means registered at the moment of the call. False also covers a registration just asked
// for: the answer arrives later in registrationStateChanged(). So a startDialout() on an
// unregistered account can trigger the registration, yet it places no call.
QCoro::Task<bool> SipModel::registerIfNeeded()
{
    if (registrationState == sip::RegistrationStateKind::REGISTERED)
        co_return true;
    if (!m_usableAddress) {
        consoleLog(QStringLiteral("1403: registerIfNeeded() %1: no usable SIP address").arg(uri));
        co_return false;
    }
    QPointer<SipModel> self(this);
    if (!agent()->isStarted()) {
        co_await startAgentOnce();
        if (!self)
            co_return false;
    }
    // One registration at a time: callers that find one pending share it.
    if (!agent()->isRegistered() && !registrationPending()) {
        agent()->register_();
        markRegistrationPending();
    }
    co_return false;
}

void SipModel::unRegisterIfNeeded()
{
    if (m_agent && m_agent->isRegistered())
        m_agent->unregister();
}

void SipModel::stop()
{
    if (m_agent && m_agent->isStarted())
        m_agent->stop();
    // Forgetting the pending request lets the next registerIfNeeded() ask at once instead of
    // sitting out the 30 seconds.
    m_registrationAskedAt = -1;
    if (m_wsClient)
        m_wsClient->stop();
}

// Unlike stop(), this waits for the agent to finish, with kUnregisterBound as the limit it passes
// on. keep holds the account during that wait when a shared_ptr owns it, and is null otherwise.
QCoro::Task<void> SipModel::shutdown()
{
    const std::shared_ptr<SipModel> keep = weak_from_this().lock();
    m_registrationAskedAt = -1;
    if (m_wsClient)
        m_wsClient->stop();
    if (!m_agent || !m_agent->isStarted())
        co_return;
    // Destroying the account meanwhile (it was not shared) closes the agent at once; the agent's shutdown
    // copes with that, and nothing of the account is touched after it.
    co_await m_agent->shutdown(kUnregisterBound);
}

// Places one call. The result is null when nothing was dialled and the call's record otherwise; a
// failure while placing is thrown on to the caller after the record has been taken back.
QCoro::Task<std::shared_ptr<CallModel>> SipModel::startDialout(std::shared_ptr<ExtensionModel> ext, bool hasVideo,
                                                               QString attendedtransfercalluuid, bool isredial)
{
    if (!ext || ext->number.isEmpty())
        co_return std::shared_ptr<CallModel>();
    QPointer<SipModel> self(this);

    // A double click, or a tile and the keypad pressed in a row: one call per target while it is being set up.
    const QString target = ext->number;
    if (isSettingUpCallTo(target)) {
        consoleLog(QStringLiteral("1411: a call from %1 to %2 is being set up already; this dial does nothing").arg(uri, sip::printable(target)));
        co_return std::shared_ptr<CallModel>();
    }
    // Entered before the first wait, so a second dial to the same number during registration is
    // caught by the check above.
    m_settingUp.insert(target, DialInFlight{});
    // Until the record is made the entry stands for this dial itself: any way out before then clears it.
    struct ClearUnlessRecorded {
        QPointer<SipModel> owner;
        QString target;
        ~ClearUnlessRecorded()
        {
            // Runs on the way out of the method, however it ends. Once the entry has been replaced
            // by one that carries the record, beforeRecord is false and the entry stays for
            // isSettingUpCallTo() to judge.
            if (owner && owner->m_settingUp.contains(target) && owner->m_settingUp.value(target).beforeRecord)
                owner->m_settingUp.remove(target);
        }
    } clearUnlessRecorded{self, target};

    const bool registered = co_await registerIfNeeded();
    if (!self)
        co_return std::shared_ptr<CallModel>();
    if (!registered) {
        bus::post(Globals::app().homeStreamController, bus::actions::kDialoutFailed);
        co_return std::shared_ptr<CallModel>();
    }
    if (!m_wsClient) {
        consoleLog(QStringLiteral("1410: startDialout() %1 has no node link; nothing dialled").arg(uri));
        co_return std::shared_ptr<CallModel>();
    }

    std::shared_ptr<CallModel> record = m_wsClient->createOutgoingCallCommon(auth_user, ext->number);
    record->hasVideo = hasVideo;
    if (!attendedtransfercalluuid.isEmpty())
        record->attendedtransfercalluuid = attendedtransfercalluuid;
    // A redial keeps the remembered extension and its count; a fresh dial replaces the extension
    // and starts the count at 0.
    if (!isredial) {
        lastExtension = ext;
        ext->redialCount = 0;
    }
    // Listed before the media is captured, so that events and isSettingUpCallTo() find the record
    // while the call is still being placed.
    Globals::outgoingCalls.putIfAbsent(record->uuid, record);
    // From here the record tells: the target is free again once it has left outgoingCalls (FAILED, ENDED, a
    // failed placement) or its call has been answered.
    m_settingUp.insert(target, DialInFlight{false, record});

    try {
        std::shared_ptr<platform::MediaStream> stream = co_await services::captureUserMedia(hasVideo);
        // Thrown rather than returned, so that the handler below takes the record out of
        // outgoingCalls.
        if (!self)
            throw sip::SipError("the account went away while the call was being placed");
        const bool voiceOnly = !hasVideo;
        // Shadows the outer target: the record's number is what gets dialled.
        QString target = record->to;
        // The call's first events arrive while it is being placed: they belong to this record.
        m_placing = record;
        // call() runs up to its first suspension before handing back the task. Events raised in
        // that stretch reach callStateChanged() with m_placing set. It is cleared before the wait,
        // during which events of other calls may come in.
        auto placing = agent()->call(target, voiceOnly, stream);
        m_placing.reset();
        sip::Call *call = co_await std::move(placing);
        if (!self)
            co_return record;
        // Binds the call here if no event has done so yet.
        if (call && !record->hasCallHandle())
            record->setCall(call, call->id());
    } catch (...) {
        if (self)
            m_placing.reset();
        // putIfAbsent() may have left an earlier record under this uuid, and that one must stay.
        if (Globals::outgoingCalls.value(record->uuid) == record)
            Globals::outgoingCalls.remove(record->uuid);
        throw;
    }
    co_return record;
}

// Works out from the entry what has become of the dial, so entries need no clean-up when a call
// ends: a stale one just reads as free.
bool SipModel::isSettingUpCallTo(const QString &number) const
{
    const auto it = m_settingUp.constFind(number);
    if (it == m_settingUp.cend())
        return false;
    if (it->beforeRecord)
        return true;
    // The entry does not own the record. A record that is gone, or no longer in outgoingCalls,
    // means that this dial is over.
    const std::shared_ptr<CallModel> record = it->record.lock();
    if (!record || Globals::outgoingCalls.value(record->uuid) != record)
        return false;
    const QPointer<sip::Call> call = record->call();
    if (!call)
        return !record->hasCallHandle(); // no call yet: still being placed; a call object gone: it has ended
    const sip::CallStateKind state = call->state();
    // An answered call frees the number, so a second call to it can be started while the first
    // goes on.
    return !call->isEstablished() && state != sip::CallStateKind::FAILED && state != sip::CallStateKind::ENDED;
}

std::shared_ptr<SipModel> SipModel::findOne(QString authUser, QString server)
{
    for (const std::shared_ptr<SipModel> &account : Globals::sips)
        if (account && account->auth_user == authUser && account->sip_server == server)
            return account;
    return nullptr;
}

// Writes the whole list anew, so accounts taken out of Globals::sips vanish from the store as
// well. Without prefs it does nothing. The write is detached, so it may finish after this returns.
void SipModel::saveToPreferences()
{
    if (!Globals::prefs)
        return;
    QStringList list;
    for (const std::shared_ptr<SipModel> &account : Globals::sips) {
        if (!account)
            continue;
        Json j = account->toJson();
        j.erase("auth_password");
        list << QString::fromUtf8(json::dump(j));
    }
    const QString key = QStringLiteral("sips");
    async::detached(Globals::prefs->setStringList(key, list), QStringLiteral("saveToPreferences sips"));
}

namespace {

// Works in two passes. A record bound to this call id wins; failing that, the first one without a
// call handle is taken, so a new call can be matched to a record made beforehand. With u1 bound to
// "a" and u2 unbound, "a" gives u1 and "b" gives u2; with both bound to other calls the result is
// empty. An entry whose record is null may be returned, so a caller that needs the record checks
// it.
QString findByCallId(const CallMap &map, const QString &callId)
{
    for (const auto &entry : map)
        if (entry.second && entry.second->hasCallHandle() && entry.second->callHandleId() == callId)
            return entry.first;
    for (const auto &entry : map)
        if (!entry.second || !entry.second->hasCallHandle())
            return entry.first;
    return QString();
}

// The exact pass alone, for cases where a record not yet bound could belong to another call.
QString findBoundCallId(const CallMap &map, const QString &callId)
{
    for (const auto &entry : map)
        if (entry.second && entry.second->hasCallHandle() && entry.second->callHandleId() == callId)
            return entry.first;
    return QString();
}

} // namespace

QString SipModel::findOugoingCallByCallId(const QString &callId) { return findByCallId(Globals::outgoingCalls, callId); }
QString SipModel::findIncomingCallByCallId(const QString &callId) { return findByCallId(Globals::sip_incoming_calls, callId); }

void SipModel::handleLogCallState(sip::Call *call, const sip::CallState &state)
{
    if (!m_wsClient || !call)
        return;
    m_wsClient->sendWSSIPRing(installDeviceToken(), call->id(),
                              QStringLiteral("810: _handleLogCallState callState=") + sip::toText(state.kind));
}

void SipModel::channelRefresh()
{
    if (m_wsClient)
        m_wsClient->sendWSAMICoreShowChannels();
}

// Takes the agent's call events. Progress binds calls to records and announces them, FAILED and
// ENDED remove the records, STREAM is logged, and the remaining states ask for the node's channels
// again.
void SipModel::callStateChanged(sip::Call *call, const sip::CallState &state)
{
    if (!call)
        return;
    // Reported ahead of the switch because its branches return on their own.
    handleLogCallState(call, state);
    const QString callId = call->id();
    const QString direction = call->direction();

    switch (state.kind) {
    case sip::CallStateKind::STREAM:
        consoleLog(QStringLiteral("811: call %1 stream (%2)").arg(callId, state.originator));
        return;

    case sip::CallStateKind::PROGRESS:
    case sip::CallStateKind::CALL_INITIATION:
        if (direction == kOutgoing) {
            calls.insert(callId, call);
            // Binding the record being placed lets the lookup below find it by call id; otherwise
            // its second pass could pick another unbound record.
            if (m_placing && !m_placing->hasCallHandle())
                m_placing->setCall(call, callId);
            const QString uuid = findOugoingCallByCallId(callId);
            if (uuid.isEmpty())
                return;
            const std::shared_ptr<CallModel> record = Globals::outgoingCalls.value(uuid);
            if (!record)
                return;
            record->setCall(call, callId);
            // PROGRESS and CALL_INITIATION share this branch and may both come for one call; the
            // flag keeps kOutgoing to a single post per record.
            if (!record->outgoingPosted) {
                record->outgoingPosted = true;
                bus::post(Globals::app().homeStreamController, bus::actions::kOutgoing, {{QStringLiteral("callid"), callId},
                                                      {QStringLiteral("uuid"), uuid},
                                                      {QStringLiteral("sip_server"), sip_server},
                                                      {QStringLiteral("sip_authuser"), auth_user}});
            }
        } else if (direction == kIncoming) {
            const QString uuid = findIncomingCallByCallId(callId);
            if (!uuid.isEmpty()) {
                if (const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(uuid))
                    record->setCall(call, callId);
            }
            QPointer<SipModel> self(this);
            QPointer<sip::Call> guard(call);
            // Left to a later turn of the event loop, so the agent's signal has returned first.
            // The call or the account can be gone by then, hence the two guards.
            QTimer::singleShot(0, this, [self, guard] {
                if (self && guard)
                    self->handleIncomingCallStart(guard);
            });
        }
        return;

    case sip::CallStateKind::FAILED: {
        if (direction == kOutgoing) {
            const QString uuid = findOugoingCallByCallId(callId);
            if (!uuid.isEmpty())
                Globals::outgoingCalls.remove(uuid);
        } else if (direction == kIncoming) {
            // Only the record that this very call was bound to: a failed call must not take another's.
            const QString uuid = findBoundCallId(Globals::sip_incoming_calls, callId);
            if (!uuid.isEmpty()) {
                Globals::sip_incoming_calls.remove(uuid);
                Globals::ck_incoming_calls.remove(uuid);
            }
        }
        calls.remove(callId);
        bus::post(Globals::app().homeStreamController, bus::actions::kCallScreenHangup);
        channelRefresh();
        return;
    }

    case sip::CallStateKind::ENDED: {
        // Kept for the hangup post below; it stays empty when no record was found.
        QString uuid;
        if (direction == kOutgoing) {
            uuid = findOugoingCallByCallId(callId);
            if (!uuid.isEmpty())
                Globals::outgoingCalls.remove(uuid);
        } else if (direction == kIncoming) {
            uuid = findIncomingCallByCallId(callId);
            if (!uuid.isEmpty()) {
                Globals::sip_incoming_calls.remove(uuid);
                Globals::ck_incoming_calls.remove(uuid);
            }
        }
        calls.remove(callId);
        bus::post(Globals::app().homeStreamController, bus::actions::kCallScreenHangup, {{QStringLiteral("uuid"), uuid}});
        // Sees the map as it is after the removal above.
        CallModel::onEndedFailedCallState(direction, callId, Globals::sip_incoming_calls);
        channelRefresh();
        return;
    }

    // There is no default label, so a compiler that checks switches over enums can point out a
    // state added later. These states change no record here.
    case sip::CallStateKind::NONE:
    case sip::CallStateKind::UNMUTED:
    case sip::CallStateKind::MUTED:
    case sip::CallStateKind::CONNECTING:
    case sip::CallStateKind::ACCEPTED:
    case sip::CallStateKind::CONFIRMED:
    case sip::CallStateKind::REFER:
    case sip::CallStateKind::HOLD:
    case sip::CallStateKind::UNHOLD:
        channelRefresh();
        return;
    }
}

void SipModel::handleIncomingCallStart(sip::Call *call)
{
    if (m_wsClient)
        m_wsClient->sendWSSIPRing(installDeviceToken(), call->id(), QStringLiteral("1529"));
    const QString identity = call->remoteIdentity();
    const QString displayName = call->remoteDisplayName();
    const bool hasVideo = call->remoteHasVideo();
    // A registered account gets a call record and the call screen; for an unregistered one the
    // call is reported to the node and logged, nothing more.
    if (registrationState == sip::RegistrationStateKind::REGISTERED)
        registeredBranch(call, identity, displayName, hasVideo);
    else
        unregisteredBranch(call, identity);
}

void SipModel::registeredBranch(sip::Call *call, const QString &identity, const QString &displayName, bool hasVideo)
{
    const QString callId = call->id();
    const QString toToken = Globals::device ? Globals::device->deviceToken() : QString();
    auto record = std::make_shared<CallModel>(auth_user, auth_user, sip_server, display_name, toToken, QString(),
                                              identity, identity, displayName, callId, hasVideo);
    // Keyed by the SIP call id, which therefore also serves as the uuid in the post. The record is
    // in the map before the post, so a listener can look it up.
    Globals::sip_incoming_calls.insert(callId, record);
    record->setCall(call, callId);
    bus::post(Globals::app().homeStreamController, bus::actions::kCallScreenNoCallKeep, {{QStringLiteral("uuid"), callId}});
}

void SipModel::unregisteredBranch(sip::Call *call, const QString &identity)
{
    if (m_wsClient)
        m_wsClient->sendWSSIPRing(installDeviceToken(), call->id(), QStringLiteral("1529"));
    // The display entry found here affects just the log text; no record is made and nothing is
    // posted for the screens.
    const std::shared_ptr<CKIncomingCall> display =
        CKIncomingCall::findOneByAnswerStateAnsFromNumber(identity, Globals::ck_incoming_calls);
    consoleLog(QStringLiteral("1530: incoming call %1 from %2 to the unregistered account %3: not announced%4")
                   .arg(call->id(), identity, uri, display ? QStringLiteral(" (answered on the display)") : QString()));
}

// Any event, good or bad, ends the pending wait, so after a failure registerIfNeeded() may ask
// again straight away.
void SipModel::registrationStateChanged(const sip::RegistrationState &state)
{
    registrationState = state.kind;
    m_registrationAskedAt = -1;
    if (state.kind != sip::RegistrationStateKind::REGISTERED) {
        consoleLog(QStringLiteral("registrationStateChanged %1: %2 %3 %4")
                       .arg(uri, sip::toText(state.kind), QString::number(state.statusCode), state.reason));
        return;
    }
    // onRegistered() runs on a later turn, outside the agent's signal; the QPointer covers an
    // account destroyed in between.
    QPointer<SipModel> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->onRegistered();
    });
}

// Splits the contact and passes the news on: "sip:k7@h;transport=ws" gives k7, h and ws. The
// pattern must cover the whole text with transport as the first parameter, and whatever follows it
// ends up in contact_transport too. A contact that does not fit stops here, with no message to the
// node, no bus post and no registered() signal.
void SipModel::onRegistered()
{
    const QString contact = m_agent ? m_agent->contact() : QString();
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("sip:([^@]+)@([^;]+);transport=(.*)")));
    const QRegularExpressionMatch m = pattern.match(contact);
    if (contact.isEmpty() || !m.hasMatch()) {
        consoleLog(QStringLiteral("registrationStateChanged %1: REGISTERED, but the contact \"%2\" is not usable")
                       .arg(uri, contact));
        return;
    }
    contact_name = m.captured(1);
    contact_host = m.captured(2);
    contact_transport = m.captured(3);
    if (m_wsClient)
        m_wsClient->sendWSRegisterIfNeeded(Globals::session);
    consoleLog(QStringLiteral("contact_name=%1").arg(contact_name));
    consoleLog(QStringLiteral("contact_host=%1").arg(contact_host));
    consoleLog(QStringLiteral("contact_transport=%1").arg(contact_transport));
    bus::post(Globals::app().homeStreamController, bus::actions::kRegisterState);
    Q_EMIT registered();
}

void SipModel::transportStateChanged(sip::TransportState state)
{
    consoleLog(QStringLiteral("transportStateChanged %1: %2").arg(uri, sip::toText(state)));
}

// Messages are logged and go no further. left(200) counts bytes of the UTF-8 body, so the last
// character shown may be cut.
void SipModel::onNewMessage(const sip::IncomingMessage &message)
{
    consoleLog(QStringLiteral("onNewMessage %1 from %2 (%3): %4")
                   .arg(uri, message.fromUri, message.contentType, QString::fromUtf8(message.body.left(200))));
}
