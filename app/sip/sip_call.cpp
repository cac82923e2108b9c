/*
 * Runs one SIP call, outgoing or incoming, from its INVITE to its end. An outgoing call goes
 * through startOutgoing(), sendInvite(), onInviteResponse() and applyAnswer(); an incoming one
 * through startIncoming(), answer() and onAck(). Both then share the in-dialog work: holding,
 * session refresh, transfer and hang-up. m_phase decides what is allowed at each moment, and
 * m_reinviteInFlight keeps two offers from overlapping. Reporting a state or awaiting the media
 * layer can let other code end or delete the call, so a QPointer and the phase are checked again
 * afterwards.
 */
#include "sip/sip_impl.h"

#include <QLoggingCategory>
#include <QRandomGenerator>

Q_DECLARE_LOGGING_CATEGORY(lcSip)

namespace sip {

using CE = TransactionLayer::ClientEvent;

static const char kLocal[] = "local";
static const char kRemote[] = "remote";

// Record-Route / Route values of a message, in header order.
static QList<QByteArray> recordRoutes(const osip_message_t *m)
{
    // The order is kept as received because the two sides use it differently: startIncoming()
    // takes it as it is, establishAsUac() reverses it.
    QList<QByteArray> out;
    for (int i = 0;; ++i) {
        osip_record_route_t *rr = nullptr;
        if (osip_message_get_record_route(m, i, &rr) < 0 || !rr)
            break;
        char *s = nullptr;
        if (osip_record_route_to_str(rr, &s) == OSIP_SUCCESS && s) {
            out << QByteArray(s);
            // oSIP allocates the text, so it is copied into the list and then given back with its
            // own free function.
            osip_free(s);
        }
    }
    return out;
}

static QByteArray nameAddrWithoutTag(const osip_from_t *f)
{
    if (!f)
        return {};
    // Works on a clone so that the received message keeps its tag, which other code still reads
    // from it. A failed clone gives an empty result, as a null header does.
    osip_from_t *copy = nullptr;
    if (osip_from_clone(f, &copy) != OSIP_SUCCESS || !copy)
        return {};
    // Drop the tag parameter; the dialog adds the current one.
    for (int i = osip_list_size(&copy->gen_params) - 1; i >= 0; --i) {
        // Walking from the back keeps the indexes still to be visited valid after a removal.
        // Removing only unlinks the parameter, so it is freed separately.
        auto *p = static_cast<osip_generic_param_t *>(osip_list_get(&copy->gen_params, i));
        if (p && p->gname && osip_strcasecmp(p->gname, "tag") == 0) {
            osip_list_remove(&copy->gen_params, i);
            osip_generic_param_free(p);
        }
    }
    char *s = nullptr;
    QByteArray out;
    if (osip_from_to_str(copy, &s) == OSIP_SUCCESS && s) {
        out = QByteArray(s);
        osip_free(s);
    }
    osip_from_free(copy);
    return out;
}

// Every value of a header that may come several times, in long or compact form, split at commas.
static QList<QByteArray> headerValues(const osip_message_t *m, const char *name, const char *compact)
{
    QList<QByteArray> out;
    // Values under the long name come before those under the compact one, whatever their order in
    // the message; callers that want a single value take the first.
    for (const char *n : {name, compact}) {
        if (!n)
            continue;
        for (int pos = 0;;) {
            osip_header_t *h = nullptr;
            const int at = osip_message_header_get_byname(m, n, pos, &h);
            if (at < 0 || !h)
                break;
            if (h->hvalue)
                for (const QByteArray &v : QByteArray(h->hvalue).split(','))
                    out << v.trimmed();
            // The search goes on behind the header just found; without the step it would find the
            // same one for ever.
            pos = at + 1;
        }
    }
    return out;
}

int sessionExpiresOf(const osip_message_t *m, QByteArray *refresher)
{
    // For "1800;refresher=uac" the result is 1800 and the refresher "uac". A missing header, a
    // value that is no number and one below 1 all give 0, which callers read as no timer. Without
    // the header the refresher output is left untouched.
    const QList<QByteArray> values = headerValues(m, "Session-Expires", "x");
    if (values.isEmpty())
        return 0;
    const QList<QByteArray> parts = values.first().split(';');
    bool ok = false;
    const int seconds = parts.first().trimmed().toInt(&ok);
    if (refresher) {
        refresher->clear();
        for (const QByteArray &p : parts.mid(1)) {
            const QByteArray param = p.trimmed().toLower();
            if (param.startsWith("refresher="))
                *refresher = param.mid(10).trimmed();
        }
    }
    return ok && seconds > 0 ? seconds : 0;
}

int minSessionExpiresOf(const osip_message_t *m)
{
    // A missing or unreadable value gives 0. Callers ask again only with a minimum above their
    // present interval, so 0 leads to no retry.
    const QList<QByteArray> values = headerValues(m, "Min-SE", nullptr);
    return values.isEmpty() ? 0 : qMax(0, values.first().split(';').first().trimmed().toInt());
}

bool supportsTimer(const osip_message_t *m)
{
    for (const QByteArray &option : headerValues(m, "Supported", "k"))
        if (option.toLower() == "timer")
            return true;
    return false;
}

bool allowsMethod(const osip_message_t *m, const QByteArray &method)
{
    // The method name must be passed in capitals, since only the values from the message are
    // converted. Both oSIP's own Allow list and the generic headers are searched, and each value
    // is split at commas, so "INVITE, UPDATE" contains UPDATE.
    for (int i = 0;; ++i) {
        osip_allow_t *a = nullptr;
        if (osip_message_get_allow(m, i, &a) < 0 || !a)
            break;
        for (const QByteArray &v : QByteArray(a->value ? a->value : "").split(','))
            if (v.trimmed().toUpper() == method)
                return true;
    }
    for (const QByteArray &v : headerValues(m, "Allow", nullptr))
        if (v.toUpper() == method)
            return true;
    return false;
}

SipCall::SipCall(SipUserAgent *ua, bool incoming, const QByteArray &callId)
    : Call(ua)
    , m_ua(ua)
    , m_incoming(incoming)
{
    // The local tag is made once and stays for the life of the call: it goes into our requests and
    // responses, and matchesDialog() expects it back as the To tag.
    m_dialog.callId = callId;
    m_dialog.localTag = randomToken(5);
    m_sessionTimer.setSingleShot(true);
    connect(&m_sessionTimer, &QTimer::timeout, this, &SipCall::onSessionTimer);
    m_ackTimer.setSingleShot(true);
    connect(&m_ackTimer, &QTimer::timeout, this, [this] {
        // 64*T1 without the ACK for our 2xx: the peer is gone.
        if (m_phase == Phase::Accepted || (m_phase == Phase::Terminated && m_byePending)) {
            // Tells a call hung up before the ACK, whose end was reported at that time, from one
            // still up. Only the latter is terminated and reported here, so ENDED is not sent
            // twice.
            const bool ended = m_phase == Phase::Terminated;
            m_byePending = false;
            sendBye();
            if (!ended) {
                terminate();
                emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("No ACK"));
            }
        }
    });
}

SipCall::~SipCall()
{
    // Covers a call that is deleted without having gone through terminate().
    if (m_session)
        m_session->close();
}

platform::MediaStream *SipCall::localStream() const
{
    // A stream handed in by the caller takes precedence over the session's own. The result is null
    // when neither exists, for instance before an incoming call is answered.
    if (m_localStream)
        return m_localStream.get();
    return m_session ? m_session->localStream() : nullptr;
}

platform::MediaStream *SipCall::remoteStream() const { return m_session ? m_session->remoteStream() : nullptr; }

void SipCall::emitState(CallStateKind kind, const QString &originator, const QString &cause, int code)
{
    // The state is stored before the report goes out, so a listener that asks the call sees the
    // new one. Side events come and go during an established call and must not replace it.
    switch (kind) {
    case CallStateKind::STREAM:
    case CallStateKind::MUTED:
    case CallStateKind::UNMUTED:
    case CallStateKind::HOLD:
    case CallStateKind::UNHOLD:
    case CallStateKind::REFER:
        break; // side events: the call's state stays what it was
    default:
        m_state = kind;
    }
    CallState s;
    s.kind = kind;
    s.originator = originator;
    s.cause = cause;
    s.statusCode = code;
    m_ua->emitCallState(this, s);
}

void SipCall::emitStreams()
{
    if (m_phase == Phase::Terminated || m_streamsEmitted)
        return;
    // The flag is set before anything is reported, so streams are announced once per call, and it
    // also opens the way for the session's onRemoteStream handler to report a remote stream that
    // arrives later.
    m_streamsEmitted = true;
    QPointer<SipCall> self(this);
    if (platform::MediaStream *local = localStream()) {
        CallState s;
        s.kind = CallStateKind::STREAM;
        s.originator = QString::fromLatin1(kLocal);
        s.stream = local;
        m_ua->emitCallState(this, s);
        // The listener may have deleted the call while handling the local stream; members must not
        // be touched then.
        if (!self)
            return;
    }
    // The remote stream has a flag of its own because it can be reported from here or from the
    // session's handler, whichever sees it first.
    if (m_session && m_session->remoteStream() && !m_remoteStreamEmitted) {
        m_remoteStreamEmitted = true;
        CallState s;
        s.kind = CallStateKind::STREAM;
        s.originator = QString::fromLatin1(kRemote);
        s.stream = m_session->remoteStream();
        m_ua->emitCallState(this, s);
    }
}

std::unique_ptr<platform::MediaSession> SipCall::makeSession(std::shared_ptr<platform::MediaStream> stream)
{
    // Failures leave as MediaError, the same type the offer and answer steps throw, so a caller's
    // single catch block handles them together.
    if (!m_ua->media())
        throw platform::MediaError("no media engine");
    platform::MediaSessionConfig config;
    config.iceServers = m_ua->settings().iceServers;
    auto session = m_ua->media()->createSession(config, stream);
    if (!session)
        throw platform::MediaError("the media engine made no session");
    // The handlers are stored in the session and run later, so they hold a guarded pointer instead
    // of this.
    QPointer<SipCall> self(this);
    session->onRemoteStream = [self](platform::MediaStream *s) {
        if (!self || !s || !self->m_streamsEmitted || self->m_remoteStreamEmitted || self->m_phase == Phase::Terminated)
            return; // before the answer it is reported with the local one
        self->m_remoteStreamEmitted = true;
        CallState st;
        st.kind = CallStateKind::STREAM;
        st.originator = QString::fromLatin1(kRemote);
        st.stream = s;
        self->m_ua->emitCallState(self, st);
    };
    // The application does nothing with the peer's keypad tones; the log shows that they arrived.
    session->onDtmfReceived = [self](QChar tone) {
        if (self)
            qCDebug(lcSip) << "call" << self->id() << "received DTMF" << tone;
    };
    session->onFailed = [self](const QString &why) {
        // Only the first failure is kept and signalled; m_mediaFailure doubles as the mark for it,
        // which is why an empty reason is replaced by a text.
        if (!self || !self->m_mediaFailure.isEmpty())
            return;
        qCWarning(lcSip) << "media of call" << self->id() << "failed:" << why;
        self->m_mediaFailure = why.isEmpty() ? QStringLiteral("media failed") : why;
        Q_EMIT self->mediaFailed(self->m_mediaFailure);
    };
    return session;
}

void SipCall::terminate()
{
    // May be called repeatedly; only the first call has an effect. It reports nothing itself:
    // callers emit FAILED or ENDED afterwards, so listeners already find the phase Terminated and
    // a hangup() from one of them returns at once.
    if (m_phase == Phase::Terminated)
        return;
    m_phase = Phase::Terminated;
    m_sessionTimer.stop();
    // With a BYE pending the timer must go on running: it sends that BYE if the ACK never comes.
    if (!m_byePending)
        m_ackTimer.stop();
    if (m_session)
        m_session->close();
    m_ua->callFinished(this);
}

void SipCall::readRemoteParty(const osip_message_t *m, bool fromHeader)
{
    // The peer stands in From in requests it sent and in To in responses to ours; fromHeader
    // selects which. An empty display name does not erase one learnt earlier.
    const osip_from_t *party = fromHeader ? m->from : m->to;
    const osip_from_t *self = fromHeader ? m->to : m->from;
    if (party) {
        m_remoteIdentity = QString::fromUtf8(userOf(party->url));
        const QString dn = displayNameOf(party);
        if (!dn.isEmpty())
            m_remoteDisplayName = dn;
    }
    if (self)
        m_localIdentity = QString::fromUtf8(userOf(self->url));
}

bool SipCall::matchesDialog(const osip_message_t *m) const
{
    // Seen from a request of the peer: its To tag is ours and its From tag the peer's. As long as
    // the remote tag is unknown, any From tag is accepted.
    return callId(m) == m_dialog.callId && toTag(m) == m_dialog.localTag &&
           (m_dialog.remoteTag.isEmpty() || fromTag(m) == m_dialog.remoteTag);
}

// --- outgoing ---------------------------------------------------------------------------------------

QCoro::Task<void> SipCall::startOutgoing(QByteArray targetUri, bool voiceOnly, std::shared_ptr<platform::MediaStream> stream)
{
    // The coroutine reports CALL_INITIATION, awaits the local offer, reports CONNECTING and sends
    // the INVITE. After each step that can run other code it checks whether the call still exists
    // and has not been hung up.
    QPointer<SipCall> self(this);
    m_voiceOnly = voiceOnly;
    m_localStream = stream;
    m_dialog.localUri = m_ua->localNameAddr();
    m_dialog.remoteUri = '<' + targetUri + '>';
    m_dialog.remoteTarget = targetUri;
    m_localIdentity = QString::fromUtf8(m_ua->aor().mid(4, m_ua->aor().indexOf('@') - 4));
    {
        // Parsed only to get the user part for display; if the target cannot be parsed, the remote
        // identity stays as it was and the call goes on.
        osip_uri_t *u = nullptr;
        osip_uri_init(&u);
        if (osip_uri_parse(u, targetUri.constData()) == OSIP_SUCCESS)
            m_remoteIdentity = QString::fromUtf8(userOf(u));
        osip_uri_free(u);
    }
    emitState(CallStateKind::CALL_INITIATION, QString::fromLatin1(kLocal));
    if (!self || m_phase == Phase::Terminated)
        co_return;

    QString offer;
    try {
        m_session = makeSession(stream);
        offer = co_await m_session->createOffer(platform::MediaDirection::SendRecv);
    } catch (const platform::MediaError &e) {
        // A call hung up while the media layer was working has had its FAILED already, so nothing
        // is reported a second time. The exception still goes on to whoever awaits this task.
        if (self && m_phase != Phase::Terminated) {
            terminate();
            emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("User Denied Media Access"));
        }
        throw;
    }
    if (!self || m_phase == Phase::Terminated)
        co_return; // hung up while the offer was being made

    emitState(CallStateKind::CONNECTING, QString::fromLatin1(kLocal));
    if (!self || m_phase == Phase::Terminated)
        co_return;

    // The offer is kept as a member because sendInvite() uses it again, without asking the media
    // layer, when a 422 makes it repeat the INVITE.
    m_offer = offer.toUtf8();
    // The interval asked for must not lie below the Min-SE sent in the same request: a setting of
    // 60 with a minimum of 90 gives 90.
    m_inviteSessionExpires = qMax(m_ua->settings().sessionExpires, m_ua->settings().minSessionExpires);
    // The phase changes before the INVITE is sent, as the response handler and stillWanted act
    // only while it is Calling.
    m_phase = Phase::Calling;
    sendInvite();
    // sendInvite() has no return value; a request that could not be built shows in the phase, and
    // FAILED has been reported by then.
    if (m_phase == Phase::Terminated)
        throw SipError("the INVITE could not be built");
}

void SipCall::sendInvite()
{
    QPointer<SipCall> self(this);
    // Each INVITE takes a new CSeq, also the repeat after a 422, while Call-ID and local tag stay
    // the same. The number is remembered for the ACK or CANCEL that belongs to it.
    m_inviteCseq = ++m_dialog.localCseq;
    Message invite = m_ua->buildRequest("INVITE", m_dialog.remoteTarget, m_dialog.remoteUri,
                                        m_dialog.localUri + ";tag=" + m_dialog.localTag, m_dialog.callId, m_inviteCseq);
    if (!invite) {
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Bad Media Description"));
        return;
    }
    m_ua->addCommonHeaders(invite.get(), true);
    setHeader(invite.get(), "Supported", "replaces, timer");
    // No refresher named: the callee chooses (RFC 4028 lets either side refresh).
    setHeader(invite.get(), "Session-Expires", QByteArray::number(m_inviteSessionExpires));
    setHeader(invite.get(), "Min-SE", QByteArray::number(m_ua->settings().minSessionExpires));
    setBody(invite.get(), m_offer, "application/sdp");
    m_inviteBranch = topViaBranch(invite.get());
    // The second function hands out the number for a further attempt. It moves the dialog counter
    // and m_inviteCseq together, so that later in-dialog requests continue above it.
    m_outInvite = m_ua->sendAuthed(std::move(invite), [self](CE ev, const osip_message_t *resp) {
        if (self)
            self->onInviteResponse(ev, resp);
    }, [self]() -> int { return self ? (self->m_inviteCseq = ++self->m_dialog.localCseq) : 0; });
    // Turns false once the call has been hung up, answered or failed, when another INVITE would
    // ring a callee nobody waits for.
    m_outInvite->stillWanted = [self] { return self && self->m_phase == Phase::Calling; };
}

void SipCall::onInviteResponse(CE ev, const osip_message_t *resp)
{
    QPointer<SipCall> self(this);
    // The request last sent may be a repeat with another branch than the first, so the branch is
    // read again from it.
    if (m_outInvite && m_outInvite->lastSent)
        m_inviteBranch = topViaBranch(m_outInvite->lastSent.get());
    const int code = statusCode(resp);
    if (ev == CE::Retransmitted2xx) {
        onStray2xx(resp);
        return;
    }
    if (ev == CE::Provisional) {
        m_gotProvisional = true;
        // hangup() left the CANCEL waiting for this provisional response. The call was terminated
        // then, so nothing more is reported.
        if (m_cancelPending) {
            sendCancel();
            return;
        }
        // A 100 comes from the next hop and says nothing about the callee, so it makes no
        // PROGRESS.
        if (m_phase != Phase::Calling || code == 100)
            return;
        readRemoteParty(resp, false);
        emitState(CallStateKind::PROGRESS, QString::fromLatin1(kRemote), QString::fromUtf8(reasonPhrase(resp)), code);
        return;
    }
    if (ev == CE::Timeout || ev == CE::TransportError) {
        // After a hang-up the phase is no longer Calling and the time-out passes silently, since
        // FAILED was reported then.
        if (m_phase == Phase::Calling) {
            terminate();
            emitState(CallStateKind::FAILED, QString::fromLatin1(kRemote),
                      ev == CE::Timeout ? QStringLiteral("Request Timeout") : QStringLiteral("Connection Error"),
                      ev == CE::Timeout ? 408 : 0);
        }
        return;
    }
    // Final
    if (code / 100 == 2) {
        // Comes before any ACK or BYE: both need the remote tag, the contact and the route set
        // that are read from this response.
        establishAsUac(resp);
        if (m_phase == Phase::Terminated) {
            // Cancelled or hung up, but the callee answered first: confirm and end it at once.
            sendAck(cseqNumber(resp));
            sendBye();
            return;
        }
        if (m_phase != Phase::Calling) {
            sendAck(cseqNumber(resp)); // a second 2xx (forked): confirm the dialog we keep
            return;
        }
        readRemoteParty(resp, false);
        const QByteArray answerSdp = body(resp);
        m_remoteHasVideo = summarizeSdp(answerSdp).hasVideo;
        m_peerAllowsUpdate = allowsMethod(resp, "UPDATE");
        const SessionTimer timer = timerFromAnswer(resp);
        // The phase changes before ACCEPTED is reported, so a listener that hangs up at this point
        // ends the call with a BYE and not with a CANCEL.
        m_phase = Phase::Confirmed;
        emitState(CallStateKind::ACCEPTED, QString::fromLatin1(kRemote));
        if (!self || m_phase == Phase::Terminated)
            return;
        sendAck(cseqNumber(resp));
        startSessionTimer(timer);
        emitState(CallStateKind::CONFIRMED, QString::fromLatin1(kLocal));
        if (!self || m_phase == Phase::Terminated)
            return;
        // Streams are reported only after the media layer has taken the answer, which is why this
        // step follows CONFIRMED and runs on its own.
        applyAnswer(answerSdp);
        return;
    }
    if (m_phase == Phase::Terminated)
        return; // our CANCEL's 487; FAILED went out at the hang-up
    if (code == 422 && m_phase == Phase::Calling) {
        // Session interval too small for the callee (or a proxy): ask again with the least it takes.
        const int min = minSessionExpiresOf(resp);
        // The minimum must exceed what was asked, or the same request would be refused again
        // without end, and may be at most 86400 seconds, one day. After asking for 1800, a Min-SE
        // of 3600 leads to a new INVITE with 3600; a Min-SE of 1800 ends the call as failed.
        if (min > m_inviteSessionExpires && min <= 86400) {
            qCInfo(lcSip) << "call" << id() << "asks again with Session-Expires" << min << "after 422";
            m_inviteSessionExpires = min;
            // The new INVITE is a transaction of its own, so a CANCEL has to wait for a
            // provisional response to this one.
            m_gotProvisional = false;
            sendInvite();
            return;
        }
    }
    terminate();
    emitState(CallStateKind::FAILED, QString::fromLatin1(kRemote), QString::fromUtf8(reasonPhrase(resp)), code);
}

QCoro::Task<void> SipCall::applyAnswer(QByteArray sdp)
{
    // The SDP is taken by value because the coroutine goes on after its caller has returned and
    // the response it came from may be gone.
    QPointer<SipCall> self(this);
    try {
        co_await m_session->setRemoteAnswer(QString::fromUtf8(sdp));
    } catch (const platform::MediaError &e) {
        if (!self || m_phase == Phase::Terminated)
            co_return;
        qCWarning(lcSip) << "the answer of call" << id() << "was refused:" << e.what();
        // The 2xx has been acknowledged by now, so the call exists at both ends and a BYE must end
        // it. It is sent before terminate() and the report.
        sendBye();
        terminate();
        emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("Bad Media Description"));
        co_return;
    }
    if (self)
        emitStreams();
}

void SipCall::establishAsUac(const osip_message_t *resp)
{
    // Once a dialog is confirmed, a further 2xx must not overwrite its tag and target. In the
    // Terminated phase the data is still taken, because the ACK and BYE that end a call answered
    // too late need it.
    if (!m_dialog.remoteTag.isEmpty() && m_phase != Phase::Calling && m_phase != Phase::Terminated)
        return;
    m_dialog.remoteTag = toTag(resp);
    const QByteArray target = contactUri(resp);
    // Without a Contact the earlier target stays, which for a new call is the URI that was
    // dialled.
    if (!target.isEmpty())
        m_dialog.remoteTarget = target;
    QList<QByteArray> routes = recordRoutes(resp);
    // The caller uses the recorded routes in reverse: a response listing A, B, C gives the route
    // set C, B, A.
    std::reverse(routes.begin(), routes.end());
    m_dialog.routeSet = routes;
    if (resp->to) {
        const QByteArray remote = nameAddrWithoutTag(resp->to);
        // The To header of the response replaces the address as dialled, with its tag removed,
        // because buildInDialog() appends the tag itself.
        if (!remote.isEmpty())
            m_dialog.remoteUri = remote;
    }
}

Message SipCall::buildInDialog(const char *methodName)
{
    // Builds a request from the dialog state alone: target, routes, tags and CSeq. The result is
    // null when it cannot be built, and the CSeq taken for it stays used up, which does no harm
    // because numbers only have to rise.
    QByteArray ruri = m_dialog.remoteTarget;
    QList<QByteArray> routes = m_dialog.routeSet;
    // The parameter lr marks a loose router. Without it, routes P1, P2 and target T become
    // Request-URI P1 with the routes P2, T.
    if (!routes.isEmpty() && !routes.first().contains(";lr")) {
        // Strict router: it takes the Request-URI, the remote target goes last in the route set.
        ruri = nameAddrUri(routes.takeFirst());
        routes << '<' + m_dialog.remoteTarget + '>';
    }
    // An ACK carries the number of the INVITE it confirms, and a CANCEL that of the one it
    // cancels; other methods take the next number.
    const bool ack = qstrcmp(methodName, "ACK") == 0 || qstrcmp(methodName, "CANCEL") == 0;
    const int cseq = ack ? m_inviteCseq : ++m_dialog.localCseq;
    QByteArray to = m_dialog.remoteUri;
    if (!m_dialog.remoteTag.isEmpty())
        to += ";tag=" + m_dialog.remoteTag;
    Message m = m_ua->buildRequest(methodName, ruri, to, m_dialog.localUri + ";tag=" + m_dialog.localTag, m_dialog.callId,
                                   cseq, routes);
    return m;
}

void SipCall::sendAck(int cseq, const QByteArray &sdp)
{
    // A repeated 2xx is answered with the very ACK sent before, kept under its CSeq, including any
    // SDP it carried.
    if (auto it = m_acks.find(cseq); it != m_acks.end() && it->second) {
        m_ua->sendStateless(it->second.get());
        return;
    }
    // buildInDialog() takes the number of an ACK from m_inviteCseq, so the wanted one is lent to
    // it for this call. The old value must come back, because onAck() and later requests rely on
    // it.
    const int saved = m_inviteCseq;
    m_inviteCseq = cseq;
    Message ack = buildInDialog("ACK");
    m_inviteCseq = saved;
    if (!ack)
        return;
    if (!sdp.isEmpty())
        setBody(ack.get(), sdp, "application/sdp");
    m_ua->sendStateless(ack.get());
    // Stored only after it was built; a failed attempt leaves no entry, so the next repeat of the
    // 2xx tries again.
    m_acks[cseq] = std::move(ack);
}

void SipCall::onStray2xx(const osip_message_t *resp)
{
    if (toTag(resp) != m_dialog.remoteTag && !m_dialog.remoteTag.isEmpty()) {
        // 2xx from another fork: confirm and release it.
        return;
    }
    // The peer repeats its 2xx while it has no ACK; sendAck() finds the stored one under this
    // number and sends it again.
    sendAck(cseqNumber(resp));
}

void SipCall::sendCancel()
{
    m_cancelPending = false;
    // At most one CANCEL goes out per call, and none before an INVITE has been sent that it could
    // refer to.
    if (m_cancelSent || !m_outInvite || !m_outInvite->lastSent)
        return;
    m_cancelSent = true;
    // The CANCEL is copied from the INVITE last sent and not built from the dialog: Request-URI,
    // Call-ID, From, To and CSeq number have to be the same for the server to match it.
    const osip_message_t *inv = m_outInvite->lastSent.get();
    osip_message_t *c = nullptr;
    if (osip_message_init(&c) != OSIP_SUCCESS)
        return;
    Message cancel(c);
    osip_message_set_method(c, osip_strdup("CANCEL"));
    osip_uri_t *u = nullptr;
    osip_uri_clone(inv->req_uri, &u);
    osip_message_set_uri(c, u);
    osip_message_set_version(c, osip_strdup("SIP/2.0"));
    osip_via_t *via = nullptr;
    // Only the topmost Via is copied; its branch is what ties the CANCEL to the INVITE
    // transaction, as onCancel() shows for the other direction.
    if (osip_message_get_via(inv, 0, &via) >= 0 && via) {
        osip_via_t *copy = nullptr;
        osip_via_clone(via, &copy);
        osip_list_add(&c->vias, copy, -1);
    }
    osip_list_clone(&inv->routes, &c->routes, reinterpret_cast<int (*)(void *, void **)>(&osip_route_clone));
    osip_from_clone(inv->from, &c->from);
    osip_to_clone(inv->to, &c->to);
    osip_call_id_clone(inv->call_id, &c->call_id);
    // The number stays and only the method changes: an INVITE with "7 INVITE" gets "7 CANCEL".
    osip_message_set_cseq(c, (QByteArray(inv->cseq->number) + " CANCEL").constData());
    osip_message_set_max_forwards(c, "70");
    setHeader(c, "User-Agent", m_ua->settings().userAgent.toUtf8());
    // The response to the CANCEL itself is of no interest. The INVITE still gets its own final
    // response, which arrives in onInviteResponse().
    m_ua->transactions().sendRequest(std::move(cancel), [](CE, const osip_message_t *) {});
}

void SipCall::sendBye()
{
    // Sends the request and ignores its outcome; phase and reports are left to the caller, who
    // follows with terminate(). If the request cannot be built, the call ends locally all the
    // same.
    Message bye = buildInDialog("BYE");
    if (!bye)
        return;
    m_ua->sendAuthed(std::move(bye), [](CE, const osip_message_t *) {}, [this] { return ++m_dialog.localCseq; });
}

// --- incoming ---------------------------------------------------------------------------------------

void SipCall::startIncoming(int tx, const osip_message_t *invite)
{
    QPointer<SipCall> self(this);
    m_ist = tx;
    // The INVITE is cloned because answer(), hangup(), onCancel() and an early BYE all build its
    // final response later.
    m_invite = cloneMessage(invite);
    m_inviteBranch = topViaBranch(invite);
    m_inviteCseq = cseqNumber(invite);
    m_dialog.remoteTag = fromTag(invite);
    m_dialog.remoteCseq = cseqNumber(invite);
    m_dialog.remoteTarget = contactUri(invite);
    // The called side uses the recorded routes in the order of the header, unlike
    // establishAsUac().
    m_dialog.routeSet = recordRoutes(invite);
    // In an incoming INVITE we are the To party. The tag is taken off because our own is appended
    // when requests are built.
    m_dialog.localUri = nameAddrWithoutTag(invite->to);
    m_dialog.remoteUri = nameAddrWithoutTag(invite->from);
    readRemoteParty(invite, true);
    // The offer waits here until answer() hands it to the media layer; no media session exists
    // while the call rings.
    m_remoteOffer = body(invite);
    m_peerAllowsUpdate = allowsMethod(invite, "UPDATE");
    const SdpSummary offer = summarizeSdp(m_remoteOffer);
    m_remoteHasVideo = offer.hasVideo;
    m_phase = Phase::Ringing;

    m_ua->respond(tx, invite, 100);
    emitState(CallStateKind::CALL_INITIATION, QString::fromLatin1(kRemote));
    // A listener may have rejected the call by now; the INVITE then has its final response and no
    // 180 may follow it.
    if (!self || m_phase != Phase::Ringing)
        return;
    // The 180 carries our tag, contact and the recorded routes, so that the caller can form an
    // early dialog from it.
    Message ringing = makeResponse(m_invite.get(), 180, m_dialog.localTag);
    osip_message_set_contact(ringing.get(), m_ua->contactHeader().constData());
    osip_list_clone(&m_invite->record_routes, &ringing->record_routes,
                    reinterpret_cast<int (*)(void *, void **)>(&osip_record_route_clone));
    setHeader(ringing.get(), "User-Agent", m_ua->settings().userAgent.toUtf8());
    m_ua->transactions().respond(m_ist, std::move(ringing));
    emitState(CallStateKind::PROGRESS, QString::fromLatin1(kLocal), QStringLiteral("Ringing"), 180);
}

void SipCall::rejectUnavailable(int tx, const osip_message_t *invite)
{
    QPointer<SipCall> self(this);
    m_ist = tx;
    m_inviteBranch = topViaBranch(invite);
    m_dialog.remoteTag = fromTag(invite);
    readRemoteParty(invite, true);
    m_remoteHasVideo = summarizeSdp(body(invite)).hasVideo;
    // The call passes through Ringing like any other, so listeners see it begin and fail, although
    // it is refused at once with 480 and cannot be answered: m_invite stays empty, which answer()
    // checks.
    m_phase = Phase::Ringing;
    emitState(CallStateKind::CALL_INITIATION, QString::fromLatin1(kRemote));
    if (!self)
        return;
    if (m_phase == Phase::Ringing) {
        // Set before the response goes out: the transaction may end while it is being sent, and
        // onServerTransactionGone() would otherwise report a connection error.
        m_istAnswered = true;
        m_ua->respond(tx, invite, 480, "Temporarily Unavailable");
    }
    if (m_phase == Phase::Terminated)
        return;
    terminate();
    emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Temporarily Unavailable"), 480);
}

Message SipCall::buildAnswer(const osip_message_t *req, int code, const QByteArray &sdp)
{
    // Shared by the first answer and those to re-INVITE and UPDATE. The caller passes the request
    // being answered, and adds session timer headers afterwards if needed. A null result means
    // that the response could not be made.
    Message resp = makeResponse(req, code, m_dialog.localTag);
    if (!resp)
        return {};
    osip_message_set_contact(resp.get(), m_ua->contactHeader().constData());
    // The caller of a dialog learns its route set from the response, so the recorded routes must
    // be copied back unchanged.
    osip_list_clone(&req->record_routes, &resp->record_routes,
                    reinterpret_cast<int (*)(void *, void **)>(&osip_record_route_clone));
    m_ua->addCommonHeaders(resp.get(), false);
    setHeader(resp.get(), "User-Agent", m_ua->settings().userAgent.toUtf8());
    setBody(resp.get(), sdp, "application/sdp");
    return resp;
}

QCoro::Task<void> SipCall::answer(bool voiceOnly, std::shared_ptr<platform::MediaStream> stream)
{
    // Throws when the call is outgoing, already being answered, over, or was refused by
    // rejectUnavailable().
    if (!m_incoming || m_phase != Phase::Ringing || !m_invite)
        throw SipError("the call is not ringing");
    QPointer<SipCall> self(this);
    // Leaving Ringing at once keeps a second answer() out while the media layer works; a CANCEL or
    // hang-up is still possible in this phase.
    m_phase = Phase::Answering;
    m_voiceOnly = voiceOnly;
    m_localStream = stream;
    QString answerSdp;
    try {
        m_session = makeSession(stream);
        answerSdp = co_await m_session->createAnswer(QString::fromUtf8(m_remoteOffer), voiceOnly);
    } catch (const platform::MediaError &e) {
        // If the call was cancelled during the wait, the INVITE has had its final response and no
        // 488 may follow. The exception is passed on in either case.
        if (self && m_phase == Phase::Answering) {
            m_istAnswered = true;
            m_ua->respond(m_ist, m_invite.get(), 488, "Not Acceptable Here");
            terminate();
            emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Not Acceptable Here"), 488);
        }
        throw;
    }
    if (!self || m_phase != Phase::Answering)
        co_return; // cancelled or hung up meanwhile
    m_dialog.localCseq = 0;
    Message ok = buildAnswer(m_invite.get(), 200, answerSdp.toUtf8());
    // The timer headers have to be in the response before it is moved into the transaction, but
    // the timer itself starts only after the 200 has been sent.
    const SessionTimer timer = ok ? addTimerResponseHeaders(m_invite.get(), ok.get()) : SessionTimer{};
    // Accepted before the 2xx leaves: oSIP ends the server transaction while sending it.
    m_phase = Phase::Accepted;
    m_istAnswered = true;
    if (!ok || !m_ua->transactions().respond(m_ist, std::move(ok))) {
        m_phase = Phase::Answering;
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Connection Error"));
        throw SipError("the call could not be answered");
    }
    // 32000 ms is 64 times T1 at its usual 500 ms. The timer stops when the ACK arrives, and
    // otherwise ends the call with a BYE.
    m_ackTimer.start(32000);
    startSessionTimer(timer);
    emitState(CallStateKind::ACCEPTED, QString::fromLatin1(kLocal));
    if (!self || m_phase == Phase::Terminated)
        co_return;
    emitStreams();
}

void SipCall::onAck(const osip_message_t *ack)
{
    // An ACK gets no response, so one that belongs to another dialog is simply dropped.
    if (!matchesDialog(ack))
        return;
    // The number must be that of the first INVITE; this is the step from Accepted to Confirmed,
    // after which hold, transfer and an immediate BYE are possible.
    if (m_phase == Phase::Accepted && cseqNumber(ack) == m_inviteCseq) {
        m_ackTimer.stop();
        m_phase = Phase::Confirmed;
        emitState(CallStateKind::CONFIRMED, QString::fromLatin1(kRemote));
        return;
    }
    // The call was hung up, or its session expired, before this ACK. The BYE held back then may go
    // out now, and ENDED has already been reported.
    if (m_phase == Phase::Terminated && m_byePending) {
        m_byePending = false;
        m_ackTimer.stop();
        sendBye();
        return;
    }
    // Our 2xx to a re-INVITE without an offer carried the offer, so this ACK brings the answer.
    // Its number must match the re-INVITE, or a late ACK for an older one would be taken for it.
    if (m_awaitingAckAnswer && cseqNumber(ack) == m_dialog.remoteCseq) {
        m_awaitingAckAnswer = false;
        const QByteArray sdp = body(ack);
        if (!sdp.isEmpty() && m_session)
            m_session->setRemoteAnswer(QString::fromUtf8(sdp));
    }
}

void SipCall::onCancel(int tx, const osip_message_t *cancel)
{
    // The Via branch tells which INVITE is meant; with no match there is nothing to cancel and the
    // peer gets 481.
    if (!m_incoming || topViaBranch(cancel) != m_inviteBranch) {
        m_ua->respond(tx, cancel, 481);
        return;
    }
    m_ua->respond(tx, cancel, 200);
    // The CANCEL gets its 200 in any case, but it has no further effect once the call has been
    // answered or has ended.
    if (m_phase != Phase::Ringing && m_phase != Phase::Answering)
        return;
    m_istAnswered = true;
    // The INVITE needs a final response of its own, apart from the 200 for the CANCEL.
    if (m_invite)
        m_ua->respond(m_ist, m_invite.get(), 487, "Request Terminated");
    terminate();
    emitState(CallStateKind::FAILED, QString::fromLatin1(kRemote), QStringLiteral("Canceled"), 487);
}

void SipCall::onServerTransactionGone(int tx)
{
    // A transaction ends normally after its final response, which m_istAnswered records. Without
    // one its end means that the caller cannot be answered any more.
    if (tx != m_ist || m_istAnswered)
        return;
    m_ist = 0;
    if (m_phase == Phase::Ringing || m_phase == Phase::Answering) {
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kRemote), QStringLiteral("Connection Error"));
    }
}

void SipCall::onTransportLost()
{
    // An answered call keeps its media; its in-dialog requests go out over the next connection.
    if (m_phase == Phase::Preparing || m_phase == Phase::Calling || m_phase == Phase::Ringing || m_phase == Phase::Answering) {
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kRemote), QStringLiteral("Connection Error"));
    }
}

void SipCall::onInDialogRequest(int tx, const osip_message_t *req)
{
    // The common entrance for requests inside the dialog. The checks run in order: sequence number
    // first, then BYE, then the session interval, then offers that would collide; only requests
    // that pass move the remote CSeq and target.
    const QByteArray m = method(req);
    const int cseq = cseqNumber(req);
    // A number below the last one is a late or misordered request; an equal one passes. A negative
    // stored value means that none has been seen yet.
    if (m != "ACK" && m_dialog.remoteCseq >= 0 && cseq < m_dialog.remoteCseq && m != "CANCEL") {
        m_ua->respond(tx, req, 500, "Server Internal Error");
        return;
    }
    if (m == "BYE") {
        m_dialog.remoteCseq = qMax(m_dialog.remoteCseq, cseq);
        m_ua->respond(tx, req, 200);
        if (m_phase == Phase::Terminated)
            return;
        // A BYE before our answer leaves the INVITE open, and its transaction still needs a final
        // response.
        if ((m_phase == Phase::Ringing || m_phase == Phase::Answering) && m_invite) {
            m_istAnswered = true;
            m_ua->respond(m_ist, m_invite.get(), 487, "Request Terminated");
        }
        // Must be read before terminate() changes the phase. A call that was never answered is
        // reported as FAILED, an answered one as ENDED.
        const bool early = m_phase != Phase::Accepted && m_phase != Phase::Confirmed;
        terminate();
        emitState(early ? CallStateKind::FAILED : CallStateKind::ENDED, QString::fromLatin1(kRemote), QStringLiteral("Bye"));
        return;
    }
    if (m == "INVITE" || m == "UPDATE") {
        const int asked = sessionExpiresOf(req);
        const int min = m_ua->settings().minSessionExpires;
        // An interval below our minimum is refused with 422 and the minimum in Min-SE: asked 60
        // with a minimum of 90, the peer learns 90 and can repeat. A request without an interval
        // yields 0 and passes.
        if (asked > 0 && asked < min) {
            m_dialog.remoteCseq = qMax(m_dialog.remoteCseq, cseq);
            Message tooSmall = makeResponse(req, 422, m_dialog.localTag, "Session Interval Too Small");
            if (tooSmall) {
                setHeader(tooSmall.get(), "Min-SE", QByteArray::number(min));
                m_ua->transactions().respond(tx, std::move(tooSmall));
            }
            return;
        }
    }
    if (m == "UPDATE") {
        if (m_phase == Phase::Terminated) {
            m_ua->respond(tx, req, 481);
            return;
        }
        // An UPDATE without a body is a plain refresh and is accepted in any phase but Terminated;
        // the two tests that follow concern only one that carries an offer.
        const bool offer = !body(req).trimmed().isEmpty();
        if (offer && (m_phase != Phase::Confirmed && m_phase != Phase::Accepted)) {
            m_ua->respond(tx, req, 491, "Request Pending"); // no offer of ours to change before the answer
            return;
        }
        // Both sides changed the session at once. The 491 tells the peer to try later, and our own
        // exchange goes on.
        if (offer && m_reinviteInFlight) {
            m_ua->respond(tx, req, 491, "Request Pending");
            return;
        }
        m_dialog.remoteCseq = qMax(m_dialog.remoteCseq, cseq);
        const QByteArray target = contactUri(req);
        if (!target.isEmpty())
            m_dialog.remoteTarget = target;
        // The request is cloned because the coroutine answers it after this function, and with it
        // the caller's message, may be gone.
        answerUpdate(tx, cloneMessage(req));
        return;
    }
    if (m == "INVITE") {
        // In the Accepted phase our 2xx has no ACK yet, so the first exchange is unfinished and
        // the peer is told to wait with 491.
        if (m_phase != Phase::Confirmed) {
            m_ua->respond(tx, req, m_phase == Phase::Terminated ? 481 : 491);
            return;
        }
        if (m_reinviteInFlight) {
            m_ua->respond(tx, req, 491, "Request Pending");
            return;
        }
        m_dialog.remoteCseq = cseq;
        const QByteArray target = contactUri(req);
        if (!target.isEmpty())
            m_dialog.remoteTarget = target;
        answerReinvite(tx, cloneMessage(req));
        return;
    }
    // Requests from here on do not touch the session, so the number can be recorded before their
    // kinds are told apart.
    m_dialog.remoteCseq = qMax(m_dialog.remoteCseq, cseq);
    if (m == "NOTIFY") {
        onNotify(tx, req);
        return;
    }
    if (m == "INFO" || m == "OPTIONS" || m == "MESSAGE") {
        m_ua->respond(tx, req, 200);
        return;
    }
    if (m == "PRACK") {
        m_ua->respond(tx, req, 501);
        return;
    }
    m_ua->respond(tx, req, 405);
}

QCoro::Task<void> SipCall::answerReinvite(int tx, Message req)
{
    QPointer<SipCall> self(this);
    if (!m_session) {
        m_ua->respond(tx, req.get(), 488, "Not Acceptable Here");
        co_return;
    }
    // While set, hold(), unhold() and refreshSession() start no offer, and offers of the peer get
    // 491. Each way out that finds the call alive must clear it, or the session could not be
    // changed again.
    m_reinviteInFlight = true;
    const QByteArray offer = body(req.get());
    QString sdp;
    SdpSummary summary;
    try {
        if (offer.trimmed().isEmpty()) {
            // No offer: we offer in the 2xx and the ACK carries the answer.
            sdp = co_await m_session->createOffer(m_localHold ? platform::MediaDirection::SendOnly : platform::MediaDirection::SendRecv);
        } else {
            summary = summarizeSdp(offer);
            sdp = co_await m_session->createAnswer(QString::fromUtf8(offer), m_voiceOnly);
        }
    } catch (const platform::MediaError &e) {
        if (self) {
            m_reinviteInFlight = false;
            m_ua->respond(tx, req.get(), 488, "Not Acceptable Here");
        }
        co_return;
    }
    if (!self)
        co_return;
    m_reinviteInFlight = false;
    // The call may have ended during the wait; the request still needs a response, and 481 says
    // that the dialog is gone.
    if (m_phase != Phase::Confirmed) {
        m_ua->respond(tx, req.get(), 481);
        co_return;
    }
    Message ok = buildAnswer(req.get(), 200, sdp.toUtf8());
    const SessionTimer timer = ok ? addTimerResponseHeaders(req.get(), ok.get()) : SessionTimer{};
    if (allowsMethod(req.get(), "UPDATE"))
        m_peerAllowsUpdate = true;
    m_ua->transactions().respond(tx, std::move(ok));
    startSessionTimer(timer);
    // With no offer from the peer there is nothing to tell its hold state from; onAck() passes the
    // answer to the session when it arrives.
    if (offer.trimmed().isEmpty()) {
        m_awaitingAckAnswer = true;
        co_return;
    }
    // Reported only on a change: a first send-only offer gives HOLD, the same offer again gives
    // nothing, and a sendrecv offer then gives UNHOLD. An SDP that could not be parsed leaves the
    // state alone.
    if (summary.valid && summary.isHold() != m_remoteHold) {
        m_remoteHold = summary.isHold();
        emitState(m_remoteHold ? CallStateKind::HOLD : CallStateKind::UNHOLD, QString::fromLatin1(kRemote));
    }
}

// UPDATE (RFC 3311): a session refresh without a body, or a new offer answered in the 2xx (no ACK follows).
QCoro::Task<void> SipCall::answerUpdate(int tx, Message req)
{
    QPointer<SipCall> self(this);
    // A body of blanks counts as none, so the request is then handled as a plain refresh and
    // answered without SDP.
    const QByteArray offer = body(req.get()).trimmed().isEmpty() ? QByteArray() : body(req.get());
    QString sdp;
    SdpSummary summary;
    if (!offer.isEmpty()) {
        if (!m_session) {
            m_ua->respond(tx, req.get(), 488, "Not Acceptable Here");
            co_return;
        }
        // The flag is needed only with an offer; a bare refresh does not involve the media layer
        // and is answered without waiting.
        m_reinviteInFlight = true;
        try {
            summary = summarizeSdp(offer);
            sdp = co_await m_session->createAnswer(QString::fromUtf8(offer), m_voiceOnly);
        } catch (const platform::MediaError &e) {
            if (self) {
                m_reinviteInFlight = false;
                m_ua->respond(tx, req.get(), 488, "Not Acceptable Here");
            }
            co_return;
        }
        if (!self)
            co_return;
        m_reinviteInFlight = false;
        // Unlike a re-INVITE, an UPDATE may be answered before the ACK of our 2xx, so only an
        // ended call is turned away.
        if (m_phase == Phase::Terminated) {
            m_ua->respond(tx, req.get(), 481);
            co_return;
        }
    }
    Message ok = buildAnswer(req.get(), 200, sdp.toUtf8());
    if (!ok)
        co_return;
    const SessionTimer timer = addTimerResponseHeaders(req.get(), ok.get());
    if (allowsMethod(req.get(), "UPDATE"))
        m_peerAllowsUpdate = true;
    m_ua->transactions().respond(tx, std::move(ok));
    // During ringing the session has not begun, so a refresh then starts no timer; answer() does
    // that.
    if (m_phase == Phase::Accepted || m_phase == Phase::Confirmed)
        startSessionTimer(timer);
    if (!offer.isEmpty() && summary.valid && summary.isHold() != m_remoteHold) {
        m_remoteHold = summary.isHold();
        emitState(m_remoteHold ? CallStateKind::HOLD : CallStateKind::UNHOLD, QString::fromLatin1(kRemote));
    }
}

// --- session timers (RFC 4028) ----------------------------------------------------------------------

void SipCall::addTimerRequestHeaders(osip_message_t *req, int expires, bool weRefresh) const
{
    // Support is announced even when no interval is set. In a request we are the client side, so
    // "uac" names us as the refresher and "uas" the peer.
    setHeader(req, "Supported", "timer");
    if (expires <= 0)
        return;
    setHeader(req, "Session-Expires", QByteArray::number(expires) + (weRefresh ? ";refresher=uac" : ";refresher=uas"));
    setHeader(req, "Min-SE", QByteArray::number(m_ua->settings().minSessionExpires));
}

SessionTimer SipCall::addTimerResponseHeaders(const osip_message_t *req, osip_message_t *resp) const
{
    setHeader(resp, "Supported", "timer");
    QByteArray refresher;
    const int asked = sessionExpiresOf(req, &refresher);
    if (asked <= 0)
        return {}; // the peer asked for no timer: there is none for this dialog until a request asks again
    const int expires = qMax(asked, m_ua->settings().minSessionExpires);
    // The peer's own choice of refresher counts only if it lists the extension; in every other
    // case we, the server side of this request, take over the refreshing.
    const bool peerSupports = supportsTimer(req);
    // A peer without the extension cannot refresh; one that named no refresher leaves it to us.
    if (!peerSupports || (refresher != "uac" && refresher != "uas"))
        refresher = "uas";
    setHeader(resp, "Session-Expires", QByteArray::number(expires) + ";refresher=" + refresher);
    // Require obliges the peer to run the timer, so it is added only when the peer supports it and
    // is the one to refresh.
    if (peerSupports && refresher == "uac")
        setHeader(resp, "Require", "timer");
    return SessionTimer{expires, refresher == "uas"};
}

SessionTimer SipCall::timerFromAnswer(const osip_message_t *resp)
{
    QByteArray refresher;
    // Here we sent the request, so "uas" names the peer. With no refresher named we do the
    // refreshing, which keeps the session alive in either case; no interval at all means no timer.
    const int expires = sessionExpiresOf(resp, &refresher);
    if (expires <= 0)
        return {};
    return SessionTimer{expires, refresher != "uas"};
}

void SipCall::startSessionTimer(SessionTimer timer)
{
    // The new values replace the old ones entirely, and each successful refresh comes back here,
    // which restarts the interval. An interval of 0 switches the timer off.
    m_timer = timer;
    m_sessionTimer.stop();
    if (timer.expires <= 0 || m_phase == Phase::Terminated)
        return;
    // The refresher refreshes half-way; the other side ends the session shortly before it runs out.
    const qint64 seconds = timer.weRefresh ? qint64(timer.expires) * 500 : qint64(timer.expires - qMin(32, timer.expires / 3)) * 1000;
    qCDebug(lcSip) << "call" << id() << "session timer" << timer.expires << "s," << (timer.weRefresh ? "we refresh" : "the peer refreshes");
    // The variable holds milliseconds. For 1800 s we refresh after 900000, or give up on the peer
    // after (1800 - 32) * 1000 = 1768000; for 90 s the margin is a third, 30 s, giving 60000.
    // Nothing runs shorter than 500.
    m_sessionTimer.start(int(qMax<qint64>(500, seconds)));
}

void SipCall::onSessionTimer()
{
    if (m_phase != Phase::Accepted && m_phase != Phase::Confirmed)
        return;
    // One timer serves both roles: for the refresher it says when to refresh, for the other side
    // that the refresh did not come in time.
    if (m_timer.weRefresh) {
        refreshSession();
        return;
    }
    qCWarning(lcSip) << "call" << id() << "ends: the peer did not refresh its session within" << m_timer.expires << "s";
    // Without the ACK for our 2xx the BYE has to wait; terminate() then leaves the ACK timer
    // running, and either the ACK or that timer sends it.
    if (m_phase == Phase::Accepted)
        m_byePending = true;
    else
        sendBye();
    terminate();
    emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("Session Timer Expired"));
}

void SipCall::refreshSession()
{
    if (m_phase != Phase::Confirmed || m_reinviteInFlight || m_refreshInFlight) {
        // A re-INVITE on its way refreshes the session too; otherwise try again shortly.
        m_sessionTimer.start(1000);
        return;
    }
    // UPDATE is preferred since it refreshes without a new offer, so the media layer is not
    // involved.
    if (m_peerAllowsUpdate) {
        sendRefreshUpdate();
        return;
    }
    if (!m_session) {
        m_sessionTimer.start(1000);
        return;
    }
    // The re-offer repeats the present hold direction, so that a refresh does not take the call
    // off hold.
    reinvite(m_localHold ? platform::MediaDirection::SendOnly : platform::MediaDirection::SendRecv, true);
}

void SipCall::sendRefreshUpdate()
{
    Message update = buildInDialog("UPDATE");
    if (!update)
        return;
    m_ua->addCommonHeaders(update.get(), true);
    // This side is named as the refresher, because the request is sent only when refreshing is our
    // task.
    addTimerRequestHeaders(update.get(), m_timer.expires, true);
    m_refreshInFlight = true;
    QPointer<SipCall> self(this);
    // The interval asked for is captured for the response handler: a 422 must name a larger one,
    // and a refusal is retried after an eighth of it, so 1800 s gives 225 s, with 1 s as the
    // least.
    const int expires = m_timer.expires;
    m_ua->sendAuthed(std::move(update), [self, expires](CE ev, const osip_message_t *resp) {
        if (!self || ev == CE::Provisional || ev == CE::Retransmitted2xx)
            return;
        // Cleared on any final outcome and before the phase test; left set, it would make
        // refreshSession() postpone itself again and again.
        self->m_refreshInFlight = false;
        if (self->m_phase != Phase::Confirmed)
            return;
        const int code = statusCode(resp);
        if (ev == CE::Final && code / 100 == 2) {
            self->startSessionTimer(timerFromAnswer(resp));
            return;
        }
        if (ev == CE::Final && (code == 405 || code == 501)) {
            self->m_peerAllowsUpdate = false; // refresh by re-INVITE from now on
            self->refreshSession();
            return;
        }
        if (ev == CE::Final && code == 422) {
            const int min = minSessionExpiresOf(resp);
            // Only a larger interval is taken, so the repeated request differs from the refused
            // one and the two sides cannot go round in circles.
            if (min > expires && min <= 86400) {
                self->m_timer.expires = min;
                self->refreshSession();
                return;
            }
        }
        if (ev == CE::Timeout || code == 481 || code == 408) {
            self->endByRemoteFailure(resp, ev);
            return;
        }
        // Refused for now (491, 500, transport): try again while the interval lasts.
        self->m_sessionTimer.start(qMax(1000, expires * 1000 / 8));
    }, [self] { return self ? ++self->m_dialog.localCseq : 0; });
}

void SipCall::endByRemoteFailure(const osip_message_t *resp, CE ev)
{
    // The dialog is gone at the far end.
    sendBye();
    // The BYE is sent first in case the far end still knows the dialog; its result does not
    // matter, as the call ends here in any case.
    terminate();
    emitState(CallStateKind::ENDED, QString::fromLatin1(kRemote),
              resp ? QString::fromUtf8(reasonPhrase(resp)) : (ev == CE::Timeout ? QStringLiteral("Request Timeout") : QString()));
}

// --- in-call operations -----------------------------------------------------------------------------

void SipCall::hangup(RejectCode rejectWith)
{
    QPointer<SipCall> self(this);
    // What ends a call depends on how far the signalling has gone: nothing was sent in Preparing,
    // an outgoing INVITE needs a CANCEL, an incoming one a final response, and an answered call a
    // BYE.
    switch (m_phase) {
    case Phase::Terminated:
        return;
    case Phase::Preparing:
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Canceled"));
        return;
    case Phase::Calling:
        if (m_gotProvisional)
            sendCancel();
        else
            m_cancelPending = true; // a CANCEL may only follow a provisional response
        // The call ends for the application now, without waiting for the peer. Responses that
        // arrive later meet the phase Terminated in onInviteResponse(), which sends the delayed
        // CANCEL or ends a call that was answered after all.
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Canceled"));
        return;
    case Phase::Ringing:
    case Phase::Answering: {
        // The value of the reject code is sent as the SIP status: 603 goes out with "Decline", any
        // other with "Busy Here".
        const int code = int(rejectWith);
        m_istAnswered = true;
        if (m_invite)
            m_ua->respond(m_ist, m_invite.get(), code, code == 603 ? "Decline" : "Busy Here");
        terminate();
        emitState(CallStateKind::FAILED, QString::fromLatin1(kLocal), QStringLiteral("Rejected"), code);
        return;
    }
    case Phase::Accepted:
        // The BYE waits for the ACK of our 2xx (or its time-out).
        m_byePending = true;
        terminate();
        emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("Bye"));
        return;
    case Phase::Confirmed:
        // The BYE goes before terminate() so that it leaves while the call is still registered as
        // running.
        sendBye();
        terminate();
        emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("Bye"));
        return;
    }
}

bool SipCall::hold()
{
    // True means that a re-INVITE was started, not that the call is on hold: m_localHold and the
    // HOLD report follow in applyReinviteAnswer(), and a refusal leaves both as they were. Refused
    // while another offer is under way.
    if (m_phase != Phase::Confirmed || m_localHold || m_reinviteInFlight || !m_session)
        return false;
    reinvite(platform::MediaDirection::SendOnly);
    return true;
}

bool SipCall::unhold()
{
    // The mirror of hold(): possible only when the hold was ours. A hold set by the peer is
    // tracked in m_remoteHold and cannot be lifted from here.
    if (m_phase != Phase::Confirmed || !m_localHold || m_reinviteInFlight || !m_session)
        return false;
    reinvite(platform::MediaDirection::SendRecv);
    return true;
}

QCoro::Task<void> SipCall::reinvite(platform::MediaDirection direction, bool refreshOnly)
{
    QPointer<SipCall> self(this);
    // Set before the first wait, so that a second hold() or an offer of the peer is turned away
    // from this moment. On success it stays set until applyReinviteAnswer() has finished.
    m_reinviteInFlight = true;
    const bool holding = direction != platform::MediaDirection::SendRecv;
    QString offer;
    try {
        offer = co_await m_session->createOffer(direction);
    } catch (const platform::MediaError &e) {
        if (self) {
            qCWarning(lcSip) << "call" << id() << "made no re-offer:" << e.what();
            m_reinviteInFlight = false;
        }
        co_return;
    }
    if (!self)
        co_return;
    // The call may have ended while the offer was made; a re-INVITE must not follow the BYE.
    if (m_phase != Phase::Confirmed) {
        m_reinviteInFlight = false;
        co_return;
    }
    // Sending stops before the peer has agreed to the hold, and the response handler turns it on
    // again if the hold is refused. A refresh leaves sending alone, since it changes nothing.
    if (holding && !refreshOnly)
        m_session->setSending(false);
    Message inv = buildInDialog("INVITE");
    if (!inv) {
        m_reinviteInFlight = false;
        co_return;
    }
    m_ua->addCommonHeaders(inv.get(), true);
    // The interval now in force is asked for again. With 0 only the support is announced, and no
    // timer is requested.
    addTimerRequestHeaders(inv.get(), m_timer.expires, refreshOnly || m_timer.weRefresh);
    setBody(inv.get(), offer.toUtf8(), "application/sdp");
    m_lastReinviteCseq = cseqNumber(inv.get());
    const int expires = m_timer.expires;
    m_ua->sendAuthed(std::move(inv), [self, holding, refreshOnly, expires](CE ev, const osip_message_t *resp) {
        if (!self || ev == CE::Provisional)
            return;
        if (ev == CE::Retransmitted2xx) {
            self->sendAck(cseqNumber(resp));
            return;
        }
        const int code = statusCode(resp);
        if (ev == CE::Final && code / 100 == 2) {
            self->m_lastReinviteCseq = cseqNumber(resp);
            const QByteArray target = contactUri(resp);
            if (!target.isEmpty())
                self->m_dialog.remoteTarget = target;
            // A 2xx to an INVITE has to be acknowledged even if the call ended meanwhile, or the
            // peer would go on repeating it; that is why this comes before the phase test.
            self->sendAck(cseqNumber(resp));
            if (self->m_phase != Phase::Confirmed) {
                self->m_reinviteInFlight = false;
                return;
            }
            if (allowsMethod(resp, "UPDATE"))
                self->m_peerAllowsUpdate = true;
            self->startSessionTimer(timerFromAnswer(resp));
            // The in-flight flag is not cleared on this path: the media layer still has to take
            // the answer.
            self->applyReinviteAnswer(body(resp), holding, refreshOnly);
            return;
        }
        self->m_reinviteInFlight = false;
        if (self->m_phase != Phase::Confirmed)
            return;
        if (code == 481 || code == 408) {
            // The dialog is gone at the far end.
            self->terminate();
            self->emitState(CallStateKind::ENDED, QString::fromLatin1(kRemote), QString::fromUtf8(reasonPhrase(resp)));
            return;
        }
        if (refreshOnly) {
            // A refresh refused as too short raises the interval for the next attempt, which comes
            // after an eighth of the old one. The call itself goes on.
            if (ev == CE::Final && code == 422 && minSessionExpiresOf(resp) > expires && minSessionExpiresOf(resp) <= 86400)
                self->m_timer.expires = minSessionExpiresOf(resp);
            self->m_sessionTimer.start(qMax(1000, expires * 1000 / 8));
            return;
        }
        if (holding)
            self->m_session->setSending(true); // hold refused: the call goes on as it was
    }, [self] { return self ? ++self->m_dialog.localCseq : 0; });
}

// The next offer waits until the media layer has taken this answer: it refuses one while another is made.
QCoro::Task<void> SipCall::applyReinviteAnswer(QByteArray sdp, bool holding, bool refreshOnly)
{
    QPointer<SipCall> self(this);
    if (!sdp.isEmpty() && m_session) {
        try {
            co_await m_session->setRemoteAnswer(QString::fromUtf8(sdp));
        } catch (const platform::MediaError &e) {
            // A refused answer is only logged. The peer has accepted the offer, so the hold state
            // below changes all the same.
            if (self)
                qCWarning(lcSip) << "the re-INVITE answer of call" << id() << "was refused:" << e.what();
        }
    }
    if (!self)
        co_return;
    m_reinviteInFlight = false;
    // A refresh ends here: it repeated the present direction, so there is no hold change to store
    // or report.
    if (m_phase != Phase::Confirmed || refreshOnly)
        co_return;
    // Sending is resumed only after the peer has accepted the unhold, the reverse of hold, where
    // it stops beforehand.
    if (!holding)
        m_session->setSending(true);
    m_localHold = holding;
    emitState(holding ? CallStateKind::HOLD : CallStateKind::UNHOLD, QString::fromLatin1(kLocal));
}

bool SipCall::sendDtmf(QChar tone)
{
    static const QString allowed = QStringLiteral("0123456789*#ABCDabcd");
    // Tones need an established call with a session. The sixteen keypad signs are accepted, with
    // small letters sent as capitals: "a" goes out as "A".
    if (!m_session || !isEstablished() || !allowed.contains(tone))
        return false;
    m_session->sendDtmf(tone.toUpper());
    return true;
}

void SipCall::mute(bool audio, bool video)
{
    // Muting is local: it switches the tracks of our stream and sends nothing to the peer. The
    // event goes out even without a stream and carries the two flags as asked.
    if (platform::MediaStream *s = localStream()) {
        if (audio)
            s->setAudioEnabled(false);
        if (video)
            s->setVideoEnabled(false);
    }
    CallState st;
    st.kind = CallStateKind::MUTED;
    st.originator = QString::fromLatin1(kLocal);
    st.audio = audio;
    st.video = video;
    m_ua->emitCallState(this, st);
}

void SipCall::unmute(bool audio, bool video)
{
    // Touches only the tracks whose flag is set, so sound can be restored while the video stays
    // muted.
    if (platform::MediaStream *s = localStream()) {
        if (audio)
            s->setAudioEnabled(true);
        if (video)
            s->setVideoEnabled(true);
    }
    CallState st;
    st.kind = CallStateKind::UNMUTED;
    st.originator = QString::fromLatin1(kLocal);
    st.audio = audio;
    st.video = video;
    m_ua->emitCallState(this, st);
}

bool SipCall::refer(const QString &target)
{
    // One transfer at a time: the flag stays set after the 2xx, which only means that the peer
    // will try, until onNotify() learns the outcome.
    if (m_phase != Phase::Confirmed || m_referInFlight)
        return false;
    const QByteArray uri = m_ua->completeTarget(target);
    if (uri.isEmpty())
        return false;
    Message req = buildInDialog("REFER");
    if (!req)
        return false;
    m_ua->addCommonHeaders(req.get(), true);
    setHeader(req.get(), "Refer-To", '<' + uri + '>');
    setHeader(req.get(), "Referred-By", '<' + m_ua->aor() + '>');
    m_referInFlight = true;
    QPointer<SipCall> self(this);
    m_ua->sendAuthed(std::move(req), [self](CE ev, const osip_message_t *resp) {
        if (!self || ev == CE::Provisional || ev == CE::Retransmitted2xx)
            return;
        // Acceptance is reported as a side event and the call stays up; it ends when a NOTIFY says
        // that the target has answered.
        if (ev == CE::Final && statusCode(resp) / 100 == 2) {
            if (self->m_phase == Phase::Confirmed)
                self->emitState(CallStateKind::REFER, QString::fromLatin1(kLocal));
            return;
        }
        // Refused, or no answer: the call stays as it is.
        self->m_referInFlight = false;
        // The signal carries the SIP status, or 0 when there was no answer at all.
        if (self->m_phase == Phase::Confirmed)
            Q_EMIT self->referRefused(ev == CE::Final ? statusCode(resp) : 0);
    }, [self] { return self ? ++self->m_dialog.localCseq : 0; });
    return true;
}

void SipCall::onNotify(int tx, const osip_message_t *req)
{
    const QByteArray event = header(req, "Event").trimmed().toLower();
    if (!event.startsWith("refer")) {
        m_ua->respond(tx, req, 489, "Bad Event");
        return;
    }
    m_ua->respond(tx, req, 200);
    const QByteArray frag = body(req).trimmed();
    int code = 0;
    // The body quotes the status line of the transfer attempt: in "SIP/2.0 200 OK" the three
    // characters from index 8 give 200. Anything unreadable becomes 0, which counts as no result.
    if (frag.startsWith("SIP/2.0 ")) {
        bool ok = false;
        code = frag.mid(8, 3).toInt(&ok);
        if (!ok)
            code = 0;
    }
    // A code below 200, such as 100 or 180, is mere progress and leaves the transfer in flight.
    if (code >= 200 && code < 300) {
        m_referInFlight = false;
        if (m_phase == Phase::Confirmed) {
            // The transfer target answered: this leg has done its job.
            sendBye();
            terminate();
            emitState(CallStateKind::ENDED, QString::fromLatin1(kLocal), QStringLiteral("Transferred"));
        }
    } else if (code >= 300) {
        // The target did not take the call (busy, unknown, declined): ours stays up.
        const bool wasInFlight = m_referInFlight;
        // The flag is cleared before the signal, so a listener can start another transfer at once,
        // and wasInFlight keeps a repeated NOTIFY from reporting the same refusal twice.
        m_referInFlight = false;
        if (wasInFlight && m_phase == Phase::Confirmed)
            Q_EMIT referRefused(code);
    } else if (header(req, "Subscription-State").toLower().startsWith("terminated")) {
        // The peer ended its reports without a final result. A new transfer becomes possible, and
        // the call goes on without a signal.
        m_referInFlight = false;
    }
}

} // namespace sip
