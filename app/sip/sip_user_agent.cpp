/*
 * Runs one SIP account over a WebSocket transport: keeps it connected and registered, and creates
 * and routes calls. Incoming frames pass from onText to the transaction layer and return through
 * onRequest, onStray or the handler given to sendAuthed; outgoing ones leave through sendWire.
 * m_wantRegistered holds what the user asked for, m_registered what the registrar last granted,
 * and the connect and response handlers bring the two together. start has to come before call;
 * stop closes at once, shutdown first waits for the registrar. Listeners may delete objects while
 * being told of a change, hence the QPointer guards.
 */
#include "sip/digest.h"
#include "sip/sip_impl.h"

#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUuid>
#include <qcoro/qcorosignal.h>

#include <chrono>

Q_LOGGING_CATEGORY(lcSip, "corvane.sip", QtInfoMsg)

namespace sip {

QString toText(CallStateKind k)
{
    switch (k) {
    case CallStateKind::NONE: return QStringLiteral("NONE");
    case CallStateKind::STREAM: return QStringLiteral("STREAM");
    case CallStateKind::UNMUTED: return QStringLiteral("UNMUTED");
    case CallStateKind::MUTED: return QStringLiteral("MUTED");
    case CallStateKind::CONNECTING: return QStringLiteral("CONNECTING");
    case CallStateKind::PROGRESS: return QStringLiteral("PROGRESS");
    case CallStateKind::FAILED: return QStringLiteral("FAILED");
    case CallStateKind::ENDED: return QStringLiteral("ENDED");
    case CallStateKind::ACCEPTED: return QStringLiteral("ACCEPTED");
    case CallStateKind::CONFIRMED: return QStringLiteral("CONFIRMED");
    case CallStateKind::REFER: return QStringLiteral("REFER");
    case CallStateKind::HOLD: return QStringLiteral("HOLD");
    case CallStateKind::UNHOLD: return QStringLiteral("UNHOLD");
    case CallStateKind::CALL_INITIATION: return QStringLiteral("CALL_INITIATION");
    }
    return QStringLiteral("NONE");
}

QString toText(RegistrationStateKind k)
{
    switch (k) {
    case RegistrationStateKind::REGISTERED: return QStringLiteral("REGISTERED");
    case RegistrationStateKind::UNREGISTERED: return QStringLiteral("UNREGISTERED");
    case RegistrationStateKind::REGISTRATION_FAILED: return QStringLiteral("REGISTRATION_FAILED");
    }
    return {};
}

QString toText(TransportState s)
{
    switch (s) {
    case TransportState::NONE: return QStringLiteral("NONE");
    case TransportState::CONNECTING: return QStringLiteral("CONNECTING");
    case TransportState::CONNECTED: return QStringLiteral("CONNECTED");
    case TransportState::DISCONNECTED: return QStringLiteral("DISCONNECTED");
    }
    return {};
}

// Returns a reason naming the field at fault, or an empty string. The address is split just as
// applySettings does it, so what is checked here is what later goes into requests: without an '@'
// the whole text is the user and the WebSocket host is the domain.
QString unusableSetting(const UserAgentSettings &s)
{
    QString uri = s.uri.trimmed();
    if (uri.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        uri = uri.mid(4);
    const qsizetype at = uri.indexOf(QLatin1Char('@'));
    const QByteArray user = (at >= 0 ? uri.left(at) : uri).toUtf8();
    const QByteArray domain = (at >= 0 ? uri.mid(at + 1) : s.webSocketUrl.host()).toUtf8();
    if (!isSipUser(user)) {
        // A name can be writable and still not be a SIP user, for example one with a space, so the
        // general reason is tried first and the fixed text covers the rest.
        const QString why = unwritableReason(user, kMaxAccountValueBytes);
        return QStringLiteral("the user name ") + (why.isEmpty() ? QStringLiteral("is not a SIP user name") : why);
    }
    // A host name, an IPv4 literal or a bracketed IPv6 literal: nothing that could end a name-addr or a URI.
    static const QRegularExpression host(QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9.\\-]+|\\[[0-9A-Fa-f:.]+\\]")));
    if (domain.size() > 253 || !host.match(QString::fromLatin1(domain)).hasMatch())
        return QStringLiteral("the domain is not a host name");
    const struct {
        const char *what;
        QString value;
    } texts[] = {
        {"the authorization user", s.authorizationUser},
        {"the password", s.password},
        {"the display name", s.displayName},
        {"the User-Agent text", s.userAgent},
    };
    for (const auto &t : texts)
        if (const QString why = unwritableReason(t.value.toUtf8(), kMaxAccountValueBytes); !why.isEmpty())
            return QString::fromLatin1(t.what) + QLatin1Char(' ') + why;
    // Key and value are checked as one text, so the size limit applies to both together.
    for (auto it = s.extraHeaders.cbegin(); it != s.extraHeaders.cend(); ++it) {
        const QString why = unwritableReason((it.key() + it.value()).toUtf8(), kMaxAccountValueBytes);
        if (!why.isEmpty())
            return QStringLiteral("the handshake header ") + printable(it.key()) + QLatin1Char(' ') + why;
    }
    return {};
}

std::unique_ptr<UserAgent> createUserAgent(platform::MediaEngine *media, QObject *parent)
{
    return std::make_unique<SipUserAgent>(media, parent);
}

// The methods we handle (REFER is ours to send only: one received is refused).
static const char kAllow[] = "INVITE, ACK, CANCEL, BYE, UPDATE, OPTIONS, MESSAGE, NOTIFY, INFO";

// Identities made here last as long as the object: Contact, instance id, and the Call-ID and From
// tag of registrations. They therefore stay the same across reconnects, and a new registration
// replaces the old one instead of adding a second.
SipUserAgent::SipUserAgent(platform::MediaEngine *media, QObject *parent)
    : UserAgent(parent)
    , m_media(media)
    , m_transport(std::make_unique<WssTransport>())
    , m_tx(std::make_unique<TransactionLayer>([this](const QByteArray &t) { return sendWire(t); }))
{
    ensureOsipParser();
    // A WebSocket client has no address a server could connect to, so a random name under the
    // reserved .invalid domain stands in for the host in Via and Contact.
    m_viaHost = randomToken(6) + ".invalid";
    m_contact = "sip:" + randomToken(4) + '@' + m_viaHost + ";transport=ws";
    m_instanceId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    m_regCallId = randomToken(12);
    m_regFromTag = randomToken(5);
    m_reconnectTimer.setSingleShot(true);
    m_refreshTimer.setSingleShot(true);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &SipUserAgent::connectNow);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] {
        // The wish is checked when the timer fires. qMax keeps to the larger interval a registrar
        // has demanded with a 423.
        if (m_wantRegistered)
            sendRegister(qMax(m_settings.registerExpires, m_minExpires));
    });
    connect(m_transport.get(), &WssTransport::connected, this, &SipUserAgent::onTransportConnected);
    connect(m_transport.get(), &WssTransport::disconnected, this, &SipUserAgent::onTransportDisconnected);
    connect(m_transport.get(), &WssTransport::textReceived, this, &SipUserAgent::onText);
    m_tx->onRequest = [this](int tx, const osip_message_t *req) { onRequest(tx, req); };
    m_tx->onStray = [this](const osip_message_t *m) { onStray(m); };
    m_tx->onServerGone = [this](int tx) { onServerGone(tx); };
}

SipUserAgent::~SipUserAgent()
{
    // A shutdown waiting for the registrar ends here: it touches nothing of the agent once resumed.
    if (m_unregisterSettled)
        m_unregisterSettled->complete();
    if (m_shutdown)
        m_shutdown->complete();
    // Listeners and transport signals are cut off first, so closing and deleting the calls cannot
    // call back into a half-destroyed agent. The transaction layer goes last because calls reach
    // it through transactions().
    m_listeners.clear();
    m_transport->disconnect(this);
    m_transport->close();
    for (const QPointer<SipCall> &c : std::as_const(m_calls))
        delete c.data();
    m_calls.clear();
    m_tx.reset();
}

void SipUserAgent::applySettings(const UserAgentSettings &s)
{
    m_settings = s;
    QString uri = s.uri.trimmed();
    if (uri.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive))
        uri = uri.mid(4);
    const int at = uri.indexOf(QLatin1Char('@'));
    m_user = (at >= 0 ? uri.left(at) : uri).toUtf8();
    m_domain = (at >= 0 ? uri.mid(at + 1) : s.webSocketUrl.host()).toUtf8();
    m_aor = "sip:" + m_user + '@' + m_domain;
    // Long before the first call: the engine looks the STUN server's name up now rather than in an answer.
    if (m_media)
        m_media->prepareIceServers(s.iceServers);
}

// Returns once the first connection attempt has ended either way, or after 20 seconds; only
// refused settings throw. Failure to connect shows in transportState and in the listener
// callbacks, while reconnecting goes on in the background.
QCoro::Task<void> SipUserAgent::start(UserAgentSettings settings)
{
    if (const QString why = unusableSetting(settings); !why.isEmpty()) {
        qCWarning(lcSip) << "settings refused:" << why;
        throw SipError("settings refused: " + why.toStdString());
    }
    if (m_shutdown) {
        QPointer<SipUserAgent> self(this);
        // A copy is awaited because shutdown empties m_shutdown before it completes the wait.
        platform::OneShot<> closing = *m_shutdown;
        co_await closing;
        if (!self)
            co_return;
    }
    if (m_started) {
        if (!(settings == m_settings)) {
            // Keeps the connection and the dialogs: new credentials go with the next REGISTER, a new
            // address with the next connection.
            applySettings(settings);
        }
        co_return;
    }
    applySettings(settings);
    m_started = true;
    m_stopping = false;
    // A register_() made before start is remembered, so either that or registerOnStart leads to a
    // REGISTER once connected.
    m_wantRegistered = m_wantRegistered || settings.registerOnStart;
    m_firstAttemptSettled = false;
    m_reconnectAttempts = 0;
    connectNow();
    // The attempt may have ended inside connectNow already. Its signal would then be gone, and
    // waiting for it would take the full 20 seconds.
    if (m_firstAttemptSettled)
        co_return;
    co_await qCoro(this, &SipUserAgent::attemptSettled, std::chrono::milliseconds(20000));
}

// Serves the first attempt and the reconnect timer alike. After a stop it does nothing, so a late
// timeout cannot open the connection again.
void SipUserAgent::connectNow()
{
    if (!m_started)
        return;
    m_reconnectTimer.stop();
    setTransportState(TransportState::CONNECTING);
    m_transport->open(m_settings);
}

void SipUserAgent::hangupAll()
{
    // A copy is walked because hanging up tells listeners, who may change the list of calls.
    const auto calls = m_calls;
    for (const QPointer<SipCall> &c : calls)
        if (c && c->phase() != SipCall::Phase::Terminated)
            c->hangup();
}

// Does not wait for any answer: BYEs, CANCELs and the de-REGISTER are handed to the transport and
// the connection is closed right after. Use shutdown to give the registrar time to reply.
void SipUserAgent::stop()
{
    if (!m_started)
        return;
    m_stopping = true;
    m_wantRegistered = false;
    hangupAll();
    if (m_registered && m_transport->isConnected() && !m_registerInFlight)
        sendRegister(0);
    closeNow();
}

void SipUserAgent::closeNow()
{
    // Read before close(), because the disconnect handler clears m_registered.
    const bool wasRegistered = m_registered;
    // Set while the transport closes, so that a disconnect reported during close() does not
    // schedule a reconnect. It is cleared again below, once m_started is false.
    m_stopping = true;
    m_reconnectTimer.stop();
    m_refreshTimer.stop();
    m_transport->close();
    m_tx->abortAll();
    m_started = false;
    m_registered = false;
    m_registerInFlight = false;
    m_registerAgain = false;
    m_stopping = false;
    if (wasRegistered)
        emitRegistration({RegistrationStateKind::UNREGISTERED, RegistrationFailure::None, 0, QStringLiteral("stopped")});
    setTransportState(TransportState::DISCONNECTED);
    // A start still waiting for its first attempt learns that there will be none.
    if (!m_firstAttemptSettled) {
        m_firstAttemptSettled = true;
        emit attemptSettled();
    }
    if (m_unregisterSettled)
        std::exchange(m_unregisterSettled, std::nullopt)->complete();
}

// Hangs up, removes the registration and closes, waiting at most the given time for the registrar.
// A second caller joins the one under way, and its own bound is not used.
QCoro::Task<void> SipUserAgent::shutdown(std::chrono::milliseconds bound)
{
    if (m_shutdown) {
        platform::OneShot<> running = *m_shutdown;
        co_await running;
        co_return;
    }
    if (!m_started)
        co_return;
    platform::OneShot<> done;
    m_shutdown = done;
    QPointer<SipUserAgent> self(this);
    m_stopping = true; // a connection lost now is not reconnected
    m_wantRegistered = false;
    m_reconnectTimer.stop();
    m_refreshTimer.stop();
    hangupAll();
    if (self && m_started && m_transport->isConnected() && (m_registered || m_registerInFlight)) {
        // An in-flight REGISTER is followed by the de-REGISTER once answered (m_wantRegistered is false now).
        platform::OneShot<> settled;
        m_unregisterSettled = settled;
        if (!m_registerInFlight)
            sendRegister(0);
        // If sendRegister could not build or send a request, nothing is in flight and the wait
        // ends at once instead of running to the bound.
        settleUnregisterIfIdle();
        settled.completeAfter(int(bound.count()));
        co_await settled;
        // The destructor also completes this wait. From here on only locals may be touched when
        // the agent is gone.
        if (!self) {
            done.complete();
            co_return;
        }
        if (m_registered || m_registerInFlight)
            qCInfo(lcSip) << "shutdown: the registrar did not answer the de-REGISTER within" << bound.count() << "ms";
    }
    m_unregisterSettled.reset();
    // stop() may have closed the agent during the wait.
    if (m_started)
        closeNow();
    m_stopping = false;
    // Emptied before completing, so that a start() resumed by it finds no shutdown in progress.
    m_shutdown.reset();
    done.complete();
}

void SipUserAgent::settleUnregisterIfIdle()
{
    if (m_unregisterSettled && !m_registerInFlight)
        std::exchange(m_unregisterSettled, std::nullopt)->complete();
}

void SipUserAgent::register_()
{
    if (m_shutdown)
        return; // leaving: nothing registers again
    m_wantRegistered = true;
    if (!m_started || !m_transport->isConnected())
        return; // registers once connected
    // One REGISTER is out at a time. The wish recorded above is enough: when a de-REGISTER is the
    // one in flight, its 2xx finds m_wantRegistered true and registers again.
    if (m_registerInFlight) {
        m_registerAgain = true;
        return;
    }
    sendRegister(qMax(m_settings.registerExpires, m_minExpires));
}

void SipUserAgent::unregister()
{
    m_wantRegistered = false;
    m_refreshTimer.stop();
    // Only the wish changes while a REGISTER is on its way; its 2xx then finds m_wantRegistered
    // false and sends the de-REGISTER.
    if (m_registerInFlight) {
        m_registerAgain = true;
        return;
    }
    if (m_registered && m_transport->isConnected())
        sendRegister(0);
}

void SipUserAgent::addListener(Listener *listener)
{
    if (listener && !m_listeners.contains(listener))
        m_listeners.append(listener);
}

void SipUserAgent::removeListener(Listener *listener) { m_listeners.removeAll(listener); }

QList<Call *> SipUserAgent::calls() const
{
    QList<Call *> out;
    // Ended calls remain in m_calls for a minute (see callFinished) and are filtered out here.
    for (const QPointer<SipCall> &c : m_calls)
        if (c && c->phase() != SipCall::Phase::Terminated)
            out << c.data();
    return out;
}

QByteArray SipUserAgent::completeTarget(const QString &target) const
{
    const QString t = target.trimmed();
    // Nothing that could end a header or a name-addr may pass into a request.
    static const QRegularExpression unsafe(QStringLiteral("[\\s<>\"\\\\\\x00-\\x1f\\x7f]"));
    if (t.isEmpty() || t.size() > kMaxTargetBytes || t.contains(unsafe))
        return {};
    QString uri;
    // A full URI stays as typed, user@host gets the scheme, and a bare number gets scheme and own
    // domain: 1001 becomes sip:1001@ followed by m_domain.
    if (t.startsWith(QLatin1String("sip:"), Qt::CaseInsensitive) || t.startsWith(QLatin1String("sips:"), Qt::CaseInsensitive))
        uri = t;
    else if (t.contains(QLatin1Char('@')))
        uri = QStringLiteral("sip:") + t;
    else
        uri = QStringLiteral("sip:") + t + QLatin1Char('@') + QString::fromUtf8(m_domain);
    osip_uri_t *u = nullptr;
    osip_uri_init(&u);
    const QByteArray bytes = uri.toUtf8();
    // Parsing serves only as a test, and what is returned is the text as put together above. A
    // target without a host, such as bob@, is refused.
    const bool ok = osip_uri_parse(u, bytes.constData()) == OSIP_SUCCESS && u->host && *u->host;
    osip_uri_free(u);
    return ok ? bytes : QByteArray();
}

QByteArray SipUserAgent::localNameAddr() const
{
    QByteArray name = m_settings.displayName.toUtf8();
    // Backslashes are doubled first; the other way round, the backslash put before a quote would
    // be doubled as well and the quote would end the name early.
    name.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    if (name.isEmpty())
        return '<' + m_aor + '>';
    return '"' + name + "\" <" + m_aor + '>';
}

// Each call gives a new branch, so it must be called once per transaction. The z9hG4bK prefix
// marks the branch as unique in the sense of RFC 3261.
QByteArray SipUserAgent::viaValue() const { return "SIP/2.0/WSS " + m_viaHost + ";branch=z9hG4bK" + randomToken(8); }

void SipUserAgent::addCommonHeaders(osip_message_t *m, bool withContact) const
{
    if (withContact)
        osip_message_set_contact(m, contactHeader().constData());
    setHeader(m, "Allow", kAllow);
}

// Gives null when a part does not parse, and callers must check for that. The URIs and name-addrs
// go to oSIP as they stand, so they have to be screened beforehand, as completeTarget and
// unusableSetting do.
Message SipUserAgent::buildRequest(const char *method, const QByteArray &ruri, const QByteArray &to, const QByteArray &from,
                                   const QByteArray &callId, int cseq, const QList<QByteArray> &routes)
{
    osip_message_t *m = nullptr;
    if (osip_message_init(&m) != OSIP_SUCCESS)
        return {};
    Message owned(m);
    osip_message_set_method(m, osip_strdup(method));
    osip_uri_t *u = nullptr;
    osip_uri_init(&u);
    if (osip_uri_parse(u, ruri.constData()) != OSIP_SUCCESS) {
        osip_uri_free(u);
        return {};
    }
    // The message owns the URI from here on, so the failure paths below no longer free it.
    osip_message_set_uri(m, u);
    osip_message_set_version(m, osip_strdup("SIP/2.0"));
    bool ok = osip_message_set_via(m, viaValue().constData()) == OSIP_SUCCESS;
    for (const QByteArray &r : routes)
        ok = ok && osip_message_set_route(m, r.constData()) == OSIP_SUCCESS;
    ok = ok && osip_message_set_max_forwards(m, "70") == OSIP_SUCCESS;
    ok = ok && osip_message_set_to(m, to.constData()) == OSIP_SUCCESS;
    ok = ok && osip_message_set_from(m, from.constData()) == OSIP_SUCCESS;
    ok = ok && osip_message_set_call_id(m, callId.constData()) == OSIP_SUCCESS;
    ok = ok && osip_message_set_cseq(m, (QByteArray::number(cseq) + ' ' + method).constData()) == OSIP_SUCCESS;
    if (!ok)
        return {};
    setHeader(m, "User-Agent", m_settings.userAgent.toUtf8());
    return owned;
}

// Copies the first challenge into ch without its quotes: Proxy-Authenticate for a 407,
// WWW-Authenticate otherwise. False when realm or nonce is missing, as no digest can be computed
// without them; the response then goes to the handler as a plain refusal.
static bool readChallenge(const osip_message_t *resp, DigestChallenge *ch)
{
    const bool proxy = statusCode(resp) == 407;
    osip_www_authenticate_t *w = nullptr;
    if (proxy) {
        osip_proxy_authenticate_t *p = nullptr;
        if (osip_message_get_proxy_authenticate(resp, 0, &p) < 0 || !p)
            return false;
        // Both headers share one oSIP structure, so the rest of the function can read either.
        w = p;
    } else if (osip_message_get_www_authenticate(resp, 0, &w) < 0 || !w) {
        return false;
    }
    if (!w->nonce || !w->realm)
        return false;
    ch->proxy = proxy;
    ch->realm = unquote(w->realm);
    ch->nonce = unquote(w->nonce);
    ch->opaque = w->opaque ? unquote(w->opaque) : QByteArray();
    ch->algorithm = w->algorithm ? unquote(w->algorithm) : QByteArray();
    ch->qop = w->qop_options ? unquote(w->qop_options) : QByteArray();
    ch->stale = w->stale && unquote(w->stale).toLower() == "true";
    return true;
}

std::shared_ptr<OutgoingRequest> SipUserAgent::sendAuthed(Message request,
                                                          std::function<void(TransactionLayer::ClientEvent, const osip_message_t *)> handler,
                                                          std::function<int()> nextCseq)
{
    auto out = std::make_shared<OutgoingRequest>();
    out->handler = std::move(handler);
    out->nextCseq = std::move(nextCseq);
    if (!request) {
        // Deferred to the event loop so that the caller holds the returned OutgoingRequest before
        // its handler runs, as it would with a real transaction.
        QTimer::singleShot(0, this, [out] {
            if (out->handler)
                out->handler(TransactionLayer::ClientEvent::TransportError, nullptr);
        });
        return out;
    }
    auto transmit = std::make_shared<std::function<void(Message)>>();
    // The function refers to itself only weakly, since a strong pointer would keep it alive for
    // good. The response callback holds the strong one, so it lives as long as a transaction may
    // still need a resend.
    std::weak_ptr<std::function<void(Message)>> weakTransmit = transmit;
    QPointer<SipUserAgent> self(this);
    *transmit = [this, self, out, weakTransmit](Message req) {
        // sendRequest takes the message over, so a copy is kept for a resend and for a CANCEL or
        // ACK.
        out->lastSent = cloneMessage(req.get());
        auto keep = weakTransmit.lock();
        out->transaction = m_tx->sendRequest(std::move(req), [this, self, out, keep](TransactionLayer::ClientEvent ev, const osip_message_t *resp) {
            if (!self)
                return;
            const int code = statusCode(resp);
            DigestChallenge ch;
            // The first challenge is answered; a later one only when marked stale, meaning the
            // nonce was too old. A second 401 without that mark means the credentials were
            // refused, and repeating them would not help. With the limit of 3, one request is
            // resent three times at most.
            if (ev == TransactionLayer::ClientEvent::Final && (code == 401 || code == 407) && out->authAttempts < 3 &&
                (!out->stillWanted || out->stillWanted()) &&
                readChallenge(resp, &ch) && ch.supported() && (out->authAttempts == 0 || ch.stale) && keep) {
                // Read when the challenge arrives, so credentials changed through start() on a
                // running agent already count for requests sent before the change.
                const QByteArray user = (m_settings.authorizationUser.isEmpty() ? QString::fromUtf8(m_user) : m_settings.authorizationUser).toUtf8();
                const QByteArray password = m_settings.password.toUtf8();
                const QByteArray cnonce = randomToken(8);
                const QByteArray uri = requestUri(out->lastSent.get());
                // What the server sent is echoed in the answer: a challenge that would not fit in one header
                // line goes unanswered, as a refusal.
                const QString problem = authorizationProblem(ch, user, password, uri, cnonce);
                if (!problem.isEmpty())
                    qCWarning(lcSip) << "a" << code << "challenge is not answered:" << problem;
                Message again = problem.isEmpty() ? cloneMessage(out->lastSent.get()) : Message();
                if (again) {
                    // The resend is a new transaction: it needs its own branch and a higher CSeq,
                    // while Call-ID, tags and body stay. Without nextCseq, CSeq 7 is followed by
                    // 8; calls and registrations can pass their own counter to keep it in step.
                    osip_list_special_free(&again->vias, reinterpret_cast<void (*)(void *)>(&osip_via_free));
                    osip_message_set_via(again.get(), viaValue().constData());
                    const int n = out->nextCseq ? out->nextCseq() : cseqNumber(again.get()) + 1;
                    osip_free(again->cseq->number);
                    again->cseq->number = osip_strdup(QByteArray::number(n).constData());
                    // Credentials computed for an earlier nonce are removed, or they would travel
                    // next to the new ones.
                    osip_list_special_free(&again->authorizations, reinterpret_cast<void (*)(void *)>(&osip_authorization_free));
                    osip_list_special_free(&again->proxy_authorizations,
                                           reinterpret_cast<void (*)(void *)>(&osip_proxy_authorization_free));
                    const QByteArray value = authorizationValue(ch, user, password, method(again.get()), uri, cnonce, 1);
                    if (ch.proxy)
                        osip_message_set_proxy_authorization(again.get(), value.constData());
                    else
                        osip_message_set_authorization(again.get(), value.constData());
                    ++out->authAttempts;
                    (*keep)(std::move(again));
                    // The handler hears nothing of an answered challenge and sees only the outcome
                    // of the resend.
                    return;
                }
            }
            if (out->handler)
                out->handler(ev, resp);
        });
        // Without a transaction no event would follow, so the failure is reported here, again from
        // the event loop.
        if (out->transaction == 0)
            QTimer::singleShot(0, this, [out] {
                if (out->handler)
                    out->handler(TransactionLayer::ClientEvent::TransportError, nullptr);
            });
    };
    (*transmit)(std::move(request));
    return out;
}

void SipUserAgent::respond(int tx, const osip_message_t *req, int code, const char *reason)
{
    // A 100 carries no To tag as it creates no dialog. Other codes get a random one, which
    // makeResponse uses only if the request had none; code that must keep one tag over several
    // responses has to build them itself.
    Message resp = makeResponse(req, code, code > 100 ? randomToken(4) : QByteArray(), reason);
    if (!resp)
        return;
    setHeader(resp.get(), "User-Agent", m_settings.userAgent.toUtf8());
    if (code == 405 || code == 501 || code == 200)
        setHeader(resp.get(), "Allow", kAllow);
    m_tx->respond(tx, std::move(resp));
}

bool SipUserAgent::sendWire(const QByteArray &text)
{
    // The tap sees the text unredacted and before the connection is tested. When it swallows, true
    // is returned so that transactions carry on as if the frame had left.
    if (wireTap) {
        wireTap(text, true);
        if (wireTapSwallows && !m_transport->isConnected())
            return true;
    }
    if (lcSip().isDebugEnabled())
        qCDebug(lcSip).noquote() << "send >>>\n" << redactForLog(text);
    return m_transport->sendText(text);
}

void SipUserAgent::setTransportState(TransportState s)
{
    if (m_transportState == s)
        return;
    m_transportState = s;
    // The loop runs over a copy, and each listener is looked up again before its call: one that
    // removes itself or another from within a callback neither upsets the loop nor is called after
    // removal.
    const auto listeners = m_listeners;
    for (Listener *l : listeners)
        if (m_listeners.contains(l))
            l->transportStateChanged(s);
}

void SipUserAgent::emitRegistration(const RegistrationState &s)
{
    qCInfo(lcSip) << "registration" << toText(s.kind) << s.statusCode << s.reason;
    const auto listeners = m_listeners;
    for (Listener *l : listeners)
        if (m_listeners.contains(l))
            l->registrationStateChanged(s);
}

void SipUserAgent::emitCallState(SipCall *call, const CallState &state)
{
    qCInfo(lcSip) << "call" << call->id() << toText(state.kind) << state.originator << state.cause;
    QPointer<SipCall> guard(call);
    const auto listeners = m_listeners;
    for (Listener *l : listeners) {
        // A listener may delete the call, and the remaining ones must not be handed a dangling
        // pointer.
        if (!guard)
            return;
        if (m_listeners.contains(l))
            l->callStateChanged(call, state);
    }
}

void SipUserAgent::callFinished(SipCall *call)
{
    QPointer<SipCall> guard(call);
    // Kept for a while so that late requests of the dialog (ACK, a retransmitted BYE) still find it and
    // listeners that look at the call one turn later still see it.
    QTimer::singleShot(60000, this, [this, guard] {
        if (!guard)
            return;
        m_calls.removeAll(guard);
        guard->deleteLater();
    });
}

void SipUserAgent::onTransportConnected()
{
    qCInfo(lcSip) << "transport connected";
    m_lastFailure = WssTransport::Failure::None;
    setTransportState(TransportState::CONNECTED);
    if (!m_firstAttemptSettled) {
        m_firstAttemptSettled = true;
        emit attemptSettled();
    }
    // Runs after each connect, so a registration lost with the connection is renewed without the
    // user asking again.
    if (m_wantRegistered)
        sendRegister(qMax(m_settings.registerExpires, m_minExpires));
}

void SipUserAgent::onTransportDisconnected(WssTransport::Failure failure, const QString &reason)
{
    qCInfo(lcSip) << "transport lost:" << reason;
    const bool wasRegistered = m_registered;
    m_registered = false;
    // Cleared before the transactions are aborted and the calls told, as no answer can arrive any
    // more and a leftover flag would block the next REGISTER.
    m_registerInFlight = false;
    m_registerAgain = false;
    m_refreshTimer.stop();
    m_lastFailure = failure;
    m_tx->abortAll();
    // A shutdown waiting for the registrar has nothing left to wait for.
    if (m_unregisterSettled)
        std::exchange(m_unregisterSettled, std::nullopt)->complete();
    const auto calls = m_calls;
    for (const QPointer<SipCall> &c : calls)
        if (c)
            c->onTransportLost();
    setTransportState(TransportState::DISCONNECTED);
    // An agent that neither was registered nor wants to be has no registration to report on.
    // Otherwise certificate and protocol errors count as failures even if it was registered, while
    // a plain loss counts as UNREGISTERED in that case.
    if (m_wantRegistered || wasRegistered) {
        RegistrationState s;
        s.reason = reason;
        if (failure == WssTransport::Failure::Certificate) {
            s.kind = RegistrationStateKind::REGISTRATION_FAILED;
            s.failure = RegistrationFailure::Certificate;
        } else if (failure == WssTransport::Failure::Protocol) {
            s.kind = RegistrationStateKind::REGISTRATION_FAILED;
            s.failure = RegistrationFailure::Protocol;
        } else {
            s.kind = wasRegistered ? RegistrationStateKind::UNREGISTERED : RegistrationStateKind::REGISTRATION_FAILED;
            s.failure = RegistrationFailure::Transport;
        }
        emitRegistration(s);
    }
    if (!m_firstAttemptSettled) {
        m_firstAttemptSettled = true;
        emit attemptSettled();
    }
    if (m_started && !m_stopping)
        scheduleReconnect();
}

void SipUserAgent::scheduleReconnect()
{
    const int base = qMax(10, m_settings.reconnectBaseMs);
    const int cap = qMax(base, m_settings.reconnectMaxMs);
    // The window doubles with each attempt up to the cap: with base 1000 and cap 30000, attempt 3
    // gives 8000 and attempt 5 gives 30000 instead of 32000. The shift stops at 20 so that it
    // stays within 64 bits.
    const qint64 w = qMin<qint64>(cap, qint64(base) << qMin(m_reconnectAttempts, 20));
    // Half the window is fixed and half random, so 8000 waits between 4000 and 8000 ms, and many
    // clients cut off together do not return together. The count is reset by start and by a
    // granted registration, not by a mere connection.
    const int delay = int(w / 2 + QRandomGenerator::global()->bounded(int(w / 2) + 1));
    ++m_reconnectAttempts;
    qCInfo(lcSip) << "reconnecting in" << delay << "ms";
    m_reconnectTimer.start(delay);
}

void SipUserAgent::onText(const QByteArray &text)
{
    if (wireTap)
        wireTap(text, false);
    if (lcSip().isDebugEnabled())
        qCDebug(lcSip).noquote() << "recv <<<\n" << redactForLog(text);
    m_tx->receive(text);
}

// Compares the Call-ID only; requests inside a dialog are also put to matchesDialog. Ended calls
// are still found until they are removed.
SipCall *SipUserAgent::findCall(const QByteArray &callId) const
{
    for (const QPointer<SipCall> &c : m_calls)
        if (c && c->dialog().callId == callId)
            return c.data();
    return nullptr;
}

// Decides who answers a new request. The order counts: REFER is refused whatever it belongs to,
// CANCEL comes before the dialog test, and only requests without a To tag can start something new.
void SipUserAgent::onRequest(int tx, const osip_message_t *req)
{
    const QByteArray m = method(req);
    const QByteArray cid = callId(req);
    const bool inDialog = !toTag(req).isEmpty();
    SipCall *call = findCall(cid);

    if (m == "REFER") {
        // Transfers are ours to start; a peer never makes this phone place a call.
        respond(tx, req, 403, "Forbidden");
        return;
    }
    // A CANCEL repeats the To of the INVITE it stops, usually without a tag, so it is matched by
    // Call-ID before the dialog test.
    if (m == "CANCEL") {
        if (call)
            call->onCancel(tx, req);
        else
            respond(tx, req, 481);
        return;
    }
    if (inDialog) {
        if (call && call->matchesDialog(req)) {
            call->onInDialogRequest(tx, req);
        } else if (m == "OPTIONS" || m == "MESSAGE") {
            respond(tx, req, 200);
        } else {
            respond(tx, req, 481);
        }
        return;
    }
    if (m == "INVITE") {
        if (call) {
            respond(tx, req, 482); // the same INVITE again over another path
            return;
        }
        // A call needs the caller's offer at once; an INVITE that leaves the offer to us is
        // refused.
        if (!contentType(req).startsWith("application/sdp") || body(req).trimmed().isEmpty()) {
            respond(tx, req, 488, "Not Acceptable Here");
            return;
        }
        // An absent header reads as 0 and passes. With a minimum of 90, a request for 60 gets a
        // 422 naming 90 in Min-SE, and the caller can try again with that.
        if (const int asked = sessionExpiresOf(req); asked > 0 && asked < m_settings.minSessionExpires) {
            Message tooSmall = makeResponse(req, 422, randomToken(4), "Session Interval Too Small");
            if (tooSmall) {
                setHeader(tooSmall.get(), "Min-SE", QByteArray::number(m_settings.minSessionExpires));
                setHeader(tooSmall.get(), "User-Agent", m_settings.userAgent.toUtf8());
                m_tx->respond(tx, std::move(tooSmall));
            }
            return;
        }
        auto *c = new SipCall(this, true, cid);
        // Listed before it starts, so that whatever the start sets off already finds the call by
        // its Call-ID.
        m_calls.append(c);
        if (!m_registered)
            c->rejectUnavailable(tx, req);
        else
            c->startIncoming(tx, req);
        return;
    }
    if (m == "OPTIONS") {
        Message resp = makeResponse(req, 200, randomToken(4));
        setHeader(resp.get(), "Allow", kAllow);
        setHeader(resp.get(), "Accept", "application/sdp");
        setHeader(resp.get(), "User-Agent", m_settings.userAgent.toUtf8());
        m_tx->respond(tx, std::move(resp));
        return;
    }
    if (m == "MESSAGE") {
        // Answered before the listeners run, so the sender does not wait for them or learn of
        // their outcome.
        respond(tx, req, 200);
        IncomingMessage msg;
        msg.fromUri = QString::fromUtf8(uriToString(req->from->url));
        msg.fromUser = QString::fromUtf8(userOf(req->from->url));
        msg.fromDisplayName = displayNameOf(req->from);
        msg.contentType = QString::fromUtf8(contentType(req));
        msg.body = body(req);
        const auto listeners = m_listeners;
        for (Listener *l : listeners)
            if (m_listeners.contains(l))
                l->onNewMessage(msg);
        return;
    }
    if (m == "NOTIFY") {
        respond(tx, req, 200); // unsolicited (message waiting...): nothing to keep
        return;
    }
    if (m == "SUBSCRIBE") {
        respond(tx, req, 489, "Bad Event");
        return;
    }
    if (m == "BYE" || m == "INFO" || m == "PRACK" || m == "UPDATE") {
        // These make sense only within a dialog, and without a To tag there is none.
        respond(tx, req, 481);
        return;
    }
    if (m == "REGISTER" || m == "PUBLISH") {
        respond(tx, req, 405);
        return;
    }
    respond(tx, req, 501);
}

// Takes messages that belong to no transaction. The ACK for a 2xx is one by design, and so is a
// 2xx sent again because our ACK was lost; both are matter for the call.
void SipUserAgent::onStray(const osip_message_t *m)
{
    SipCall *call = findCall(callId(m));
    if (!call)
        return;
    if (MSG_IS_REQUEST(m) && MSG_IS_ACK(m))
        call->onAck(m);
    else if (MSG_IS_RESPONSE(m) && method(m) == "INVITE" && statusCode(m) / 100 == 2)
        call->onStray2xx(m);
}

void SipUserAgent::onServerGone(int tx)
{
    // The agent does not record which call owns a transaction, so each one is told and has to
    // compare the number itself.
    const auto calls = m_calls;
    for (const QPointer<SipCall> &c : calls)
        if (c)
            c->onServerTransactionGone(tx);
}

QCoro::Task<Call *> SipUserAgent::call(QString target, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream)
{
    if (!m_started || m_shutdown)
        throw SipError("the user agent is not started");
    const QByteArray uri = completeTarget(target);
    if (uri.isEmpty())
        throw SipError("not a usable call target");
    // Held weakly because the call may be deleted while its start is awaited; the caller then gets
    // null.
    QPointer<SipCall> c = new SipCall(this, false, randomToken(12));
    m_calls.append(c);
    co_await c->startOutgoing(uri, voiceOnly, std::move(stream));
    co_return c.data();
}

void SipUserAgent::resetForTest()
{
    m_tx->abortAll();
    for (const QPointer<SipCall> &c : std::as_const(m_calls))
        delete c.data();
    m_calls.clear();
}

// --- registration -----------------------------------------------------------------------------------

void SipUserAgent::sendRegister(int expires)
{
    // Nothing is queued: onTransportConnected registers by itself when the wish still stands.
    if (!m_transport->isConnected())
        return;
    if (m_registerInFlight) {
        m_registerAgain = true;
        return;
    }
    // A registration is addressed to the domain, not to the user. Call-ID and From tag stay fixed
    // and CSeq only rises, which lets the registrar order our requests.
    Message req = buildRequest("REGISTER", "sip:" + m_domain, '<' + m_aor + '>', localNameAddr() + ";tag=" + m_regFromTag,
                               m_regCallId, ++m_regCseq);
    if (!req) {
        emitRegistration({RegistrationStateKind::REGISTRATION_FAILED, RegistrationFailure::Rejected, 0,
                          QStringLiteral("the SIP address of the account is not usable")});
        return;
    }
    const QByteArray contact = contactHeader() + ";+sip.instance=\"<urn:uuid:" + m_instanceId + ">\";reg-id=1";
    osip_message_set_contact(req.get(), contact.constData());
    osip_message_set_expires(req.get(), QByteArray::number(expires).constData());
    setHeader(req.get(), "Allow", kAllow);
    m_registerInFlight = true;
    ++m_registerSent;
    m_refreshTimer.stop();
    // Resends after a challenge draw from the same counter: REGISTER 1 is challenged, goes again
    // as 2, and the next refresh is 3. Left to the default, the refresh would repeat number 2.
    sendAuthed(std::move(req), [this, expires](TransactionLayer::ClientEvent ev, const osip_message_t *resp) {
        // onRegisterResponse tells listeners, who may delete the agent.
        QPointer<SipUserAgent> self(this);
        onRegisterResponse(ev, resp, expires);
        if (self)
            settleUnregisterIfIdle();
    }, [this] { return ++m_regCseq; });
}

// A registrar lists all contacts of the account, other devices included, so only the entry with
// our user and host counts. Its own expires parameter comes first, then the Expires header, then
// the fallback.
static int grantedExpires(const osip_message_t *resp, const QByteArray &ourContact, int fallback)
{
    for (int i = 0;; ++i) {
        osip_contact_t *c = nullptr;
        if (osip_message_get_contact(resp, i, &c) < 0 || !c)
            break;
        if (!c->url || !ourContact.contains('@' + QByteArray(c->url->host ? c->url->host : "")))
            continue;
        const QByteArray user = c->url->username ? QByteArray(c->url->username) : QByteArray();
        if (!ourContact.startsWith("sip:" + user + '@'))
            continue;
        osip_generic_param_t *p = nullptr;
        if (osip_contact_param_get_byname(c, const_cast<char *>("expires"), &p) == OSIP_SUCCESS && p && p->gvalue)
            return QByteArray(p->gvalue).toInt();
    }
    osip_header_t *e = nullptr;
    if (osip_message_get_expires(resp, 0, &e) >= 0 && e && e->hvalue)
        return QByteArray(e->hvalue).toInt();
    return fallback;
}

void SipUserAgent::onRegisterResponse(TransactionLayer::ClientEvent ev, const osip_message_t *resp, int expiresAsked)
{
    using CE = TransactionLayer::ClientEvent;
    if (ev == CE::Provisional || ev == CE::Retransmitted2xx)
        return;
    // Cleared before any branch below, since several of them call sendRegister, which would
    // otherwise hold back the new request.
    m_registerInFlight = false;
    if (ev == CE::TransportError)
        return; // the disconnect handler reports it
    const bool again = m_registerAgain;
    m_registerAgain = false;
    if (ev == CE::Timeout) {
        m_registered = false;
        emitRegistration({RegistrationStateKind::REGISTRATION_FAILED, RegistrationFailure::Timeout, 408,
                          QStringLiteral("Request Timeout")});
        return;
    }
    const int code = statusCode(resp);
    if (code / 100 == 2) {
        if (expiresAsked == 0) {
            const bool was = m_registered;
            m_registered = false;
            // A de-REGISTER answered after the user changed their mind is reported only if we were
            // registered until then.
            if (was || !m_wantRegistered)
                emitRegistration({RegistrationStateKind::UNREGISTERED, RegistrationFailure::None, code,
                                  QString::fromUtf8(reasonPhrase(resp))});
            if (m_wantRegistered)
                sendRegister(qMax(m_settings.registerExpires, m_minExpires));
            return;
        }
        int granted = grantedExpires(resp, m_contact, expiresAsked);
        // A zero or an unreadable number in a 2xx would make the refresh timer fire at once, so
        // the interval asked for is used.
        if (granted <= 0)
            granted = expiresAsked;
        m_grantedExpires = granted;
        m_registered = true;
        m_reconnectAttempts = 0;
        RegistrationState s{RegistrationStateKind::REGISTERED, RegistrationFailure::None, code, QString::fromUtf8(reasonPhrase(resp)), granted};
        if (!m_wantRegistered) {
            sendRegister(0); // unregister() came while this REGISTER was on its way
            return;
        }
        scheduleRefresh(granted);
        emitRegistration(s);
        (void)again;
        return;
    }
    if (code == 423 && expiresAsked > 0) {
        const int minExpires = header(resp, "Min-Expires").trimmed().toInt();
        osip_header_t *h = nullptr;
        int min = minExpires;
        if (min <= 0 && osip_message_header_get_byname(resp, "min-expires", 0, &h) >= 0 && h && h->hvalue)
            min = QByteArray(h->hvalue).toInt();
        // Accepted only if it is more than we asked for, at most 86400, and not the value already
        // tried, so a registrar repeating itself cannot cause an endless exchange. Asking 60 and
        // told 120, we resend with 120 and keep it for later registrations.
        if (min > expiresAsked && min <= 86400 && m_minExpires != min) {
            m_minExpires = min;
            sendRegister(min);
            return;
        }
    }
    m_registered = false;
    emitRegistration({RegistrationStateKind::REGISTRATION_FAILED, RegistrationFailure::Rejected, code,
                      QString::fromUtf8(reasonPhrase(resp))});
}

void SipUserAgent::scheduleRefresh(int granted)
{
    const qint64 total = qint64(granted) * 1000;
    // Refreshes a tenth of the lifetime early, but between 0.5 and 30 seconds: 60 seconds granted
    // gives a refresh after 54, and 600 gives 570. A grant of 1 second is refreshed after 500 ms,
    // which is also the shortest wait.
    const qint64 margin = qBound(qint64(500), total / 10, qint64(30000));
    m_refreshTimer.start(int(qMax<qint64>(500, total - margin)));
}

} // namespace sip
