// Negotiation: offers and answers through webrtcbin, the directions and codecs they agree, ICE set-up.

#include "gst_session_core.h"
#include "stun_addresses.h"

#include <nice/nice.h>

#include <QDebug>

namespace platform::gstmedia {

namespace {

// What we can do limits what we ask for: without a track to send, "send" is dropped.
MediaDirection limitToCapability(MediaDirection wanted, bool canSend)
{
    if (canSend)
        return wanted;
    if (wanted == MediaDirection::SendRecv)
        return MediaDirection::RecvOnly;
    if (wanted == MediaDirection::SendOnly)
        return MediaDirection::Inactive;
    return wanted;
}

// The answer's direction: we send what we want to send and the offerer takes, and the other way round.
MediaDirection answerDirection(MediaDirection wish, MediaDirection offered)
{
    const bool send = directionSends(wish) && directionReceives(offered);
    const bool recv = directionReceives(wish) && directionSends(offered);
    if (send && recv)
        return MediaDirection::SendRecv;
    if (send)
        return MediaDirection::SendOnly;
    if (recv)
        return MediaDirection::RecvOnly;
    return MediaDirection::Inactive;
}

// webrtcbin 1.22 refuses any change of a negotiated direction other than to inactive, and never comes back
// from inactive. So it always sees sendrecv, and the direction that goes on the wire is ours: written into
// what we hand out, read from what we receive, and enforced by the valves of the send paths.
void showSendRecvToWebrtc(Sdp &sdp)
{
    for (const SdpMediaInfo &m : sdp.media())
        if (!m.rejected())
            sdp.setDirection(m.index, MediaDirection::SendRecv);
}

QString errorText(const GstStructure *reply)
{
    if (!reply || !gst_structure_has_field(reply, "error"))
        return {};
    GError *err = nullptr;
    gst_structure_get(reply, "error", G_TYPE_ERROR, &err, nullptr);
    QString text = QString::fromUtf8(err ? err->message : "unknown error");
    g_clear_error(&err);
    return text;
}

// A webrtcbin operation's promise, answered on the main thread.
struct PendingReply {
    Wait done;
    std::shared_ptr<GstStructure> reply;
};

GstPromise *promiseFor(const std::shared_ptr<PendingReply> &pending, const std::shared_ptr<MainRelay> &relay)
{
    struct Ctx {
        std::shared_ptr<PendingReply> pending;
        std::shared_ptr<MainRelay> relay;
    };
    return gst_promise_new_with_change_func(
        [](GstPromise *promise, gpointer user) {
            auto *ctx = static_cast<Ctx *>(user);
            std::shared_ptr<GstStructure> copy;
            if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED)
                if (const GstStructure *r = gst_promise_get_reply(promise))
                    copy.reset(gst_structure_copy(r), gst_structure_free);
            auto pending = ctx->pending;
            ctx->relay->post([pending, copy] {
                if (pending->done.isDone())
                    return;
                pending->reply = copy;
                pending->done.complete(false);
            });
        },
        new Ctx{pending, relay}, [](gpointer user) { delete static_cast<Ctx *>(user); });
}

void setCodecPreferences(GstWebRTCRTPTransceiver *trans, MediaKind kind, const QList<RtpCodec> &codecs)
{
    GstRef<GstCaps> caps{codecPreferenceCaps(kind, codecs)};
    g_object_set(trans, "codec-preferences", caps.get(), nullptr);
}

// The description webrtcbin holds as ours (a copy).
std::optional<Sdp> webrtcLocalDescription(GstElement *webrtc)
{
    GstWebRTCSessionDescription *desc = nullptr;
    g_object_get(webrtc, "local-description", &desc, nullptr);
    if (!desc)
        return std::nullopt;
    GstSDPMessage *copy = nullptr;
    gst_sdp_message_copy(desc->sdp, &copy);
    gst_webrtc_session_description_free(desc);
    return Sdp::adopt(copy);
}

// Takes the session description out of a "create-offer"/"create-answer" reply.
Sdp descriptionFromReply(const std::shared_ptr<GstStructure> &reply, const char *field)
{
    GstWebRTCSessionDescription *desc = nullptr;
    if (reply)
        gst_structure_get(reply.get(), field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
    if (!desc)
        throw MediaError(std::string("webrtcbin made no ") + field);
    GstSDPMessage *copy = nullptr;
    gst_sdp_message_copy(desc->sdp, &copy);
    gst_webrtc_session_description_free(desc);
    return Sdp::adopt(copy);
}

} // namespace

SessionCore::Busy::Busy(SessionCore *core) : c(core)
{
    if (c->m_busy)
        throw MediaError("Another offer or answer is being made for this call");
    c->m_busy = true;
}

SessionCore::Busy::~Busy()
{
    c->m_busy = false;
}

void SessionCore::setupIce()
{
    GObject *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // TCP host candidates help no SIP peer and slow gathering; UDP (with STUN) it is.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        NiceAgent *agent = nullptr;
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent"))
            g_object_get(ice, "agent", &agent, nullptr);
        if (agent) {
            // No UPnP port mappings: the agent would run a thread of its own per call for them and ask
            // the local network's router for a mapping no SIP peer needs (STUN finds the public address).
            g_object_set(agent, "upnp", FALSE, nullptr);
            if (m_engine->options.loopbackIceOnly) {
                NiceAddress addr;
                nice_address_init(&addr);
                nice_address_set_from_string(&addr, "127.0.0.1");
                nice_agent_add_local_address(agent, &addr);
            }
            g_object_unref(agent);
        }
        g_object_unref(ice);
    }
    for (const QString &url : m_config.iceServers) {
        const QString u = url.trimmed();
        if (u.startsWith(QLatin1String("stun:"), Qt::CaseInsensitive)) {
            QString rest = u.mid(5);
            while (rest.startsWith(QLatin1Char('/')))
                rest.remove(0, 1);
            if (rest.isEmpty())
                continue;
            // The address looked up ahead of the call; none while the name has none.
            if (const std::optional<QString> server = StunAddresses::shared().serverFor(rest))
                g_object_set(m_webrtc, "stun-server", server->toUtf8().constData(), nullptr);
            break;  // webrtcbin takes one STUN server
        }
        qWarning() << "media: ignoring ICE server" << u << "(only STUN URLs are used)";
    }
}

QCoro::Task<std::shared_ptr<GstStructure>> SessionCore::call(std::shared_ptr<SessionCore> self, const char *signal,
                                                             gpointer arg)
{
    auto pending = std::make_shared<PendingReply>();
    self->track(pending->done);
    GstPromise *promise = promiseFor(pending, self->m_relay);
    g_signal_emit_by_name(self->m_webrtc, signal, arg, promise);
    gst_promise_unref(promise);
    co_await pending->done;
    self->ensureOpen();
    const QString err = errorText(pending->reply.get());
    if (!err.isEmpty())
        throw MediaError(std::string("webrtcbin ") + signal + ": " + err.toStdString());
    co_return pending->reply;
}

QCoro::Task<void> SessionCore::setDescription(std::shared_ptr<SessionCore> self, const char *signal,
                                              GstWebRTCSessionDescription *desc)
{
    // webrtcbin copies what it keeps; ours lives until it has answered.
    std::unique_ptr<GstWebRTCSessionDescription, void (*)(GstWebRTCSessionDescription *)> owned(
        desc, gst_webrtc_session_description_free);
    co_await call(self, signal, desc);
}

void SessionCore::track(const Wait &wait)
{
    // close() wakes everything still waiting; forget the waits that are over.
    std::erase_if(m_waits, [](const Wait &w) { return w.isDone(); });
    m_waits.push_back(wait);
}

void SessionCore::addTransceivers(bool audio, bool video, const QList<RtpCodec> &audioCodecs)
{
    if (audio && !m_audioTrans) {
        GstRef<GstCaps> caps{codecPreferenceCaps(MediaKind::Audio, audioCodecs)};
        GstWebRTCRTPTransceiver *trans = nullptr;
        g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps.get(),
                              &trans);
        m_audioTrans.reset(trans);
    }
    if (video && !m_videoTrans) {
        GstRef<GstCaps> caps{codecPreferenceCaps(MediaKind::Video, offerVideoCodecs())};
        GstWebRTCRTPTransceiver *trans = nullptr;
        g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps.get(),
                              &trans);
        m_videoTrans.reset(trans);
        if (trans && g_object_class_find_property(G_OBJECT_GET_CLASS(trans), "do-nack"))
            g_object_set(trans, "do-nack", TRUE, nullptr);
    }
}

void SessionCore::restartGatheringWait()
{
    m_gatherWait = Wait();
    track(m_gatherWait);
    GstWebRTCICEGatheringState state;
    g_object_get(m_webrtc, "ice-gathering-state", &state, nullptr);
    m_gatheringComplete = m_gatheringComplete && state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
}

QCoro::Task<QString> SessionCore::finishLocalDescription(std::shared_ptr<SessionCore> self)
{
    // Non-trickle: the description goes out once gathering is complete; or, with the host candidates
    // there, after a short grace for server-reflexive ones (a STUN server that does not answer would
    // otherwise hold every offer and answer for libnice's whole STUN timeout); and at the cap in any case.
    if (!self->m_gatheringComplete) {
        const Wait gathered = self->m_gatherWait;
        QElapsedTimer waited;
        waited.start();
        gathered.completeAfter(std::max(0, self->m_config.iceGatheringTimeoutMs), true);
        if (self->m_sinceHostCandidate.isValid())
            gathered.completeAfter(int(std::max<qint64>(0, kServerReflexiveGraceMs - self->m_sinceHostCandidate.elapsed())), true);
        const bool timedOut = co_await gathered;
        self->ensureOpen();
        if (timedOut && !self->m_gatheringComplete) {
            if (self->m_sinceHostCandidate.isValid())
                qInfo().noquote() << "media: sending the" << (self->m_outIsOffer ? "offer" : "answer") << "after"
                                  << waited.elapsed() << "ms with the candidates found so far: host candidates ready,"
                                  << "server-reflexive gathering (STUN) not finished" << kServerReflexiveGraceMs
                                  << "ms after them";
            else
                qWarning() << "media: ICE gathering not complete after" << self->m_config.iceGatheringTimeoutMs
                           << "ms; sending the candidates found so far";
        }
    }
    std::optional<Sdp> local = webrtcLocalDescription(self->m_webrtc);
    if (!local)
        throw MediaError("webrtcbin has no local description");
    Sdp &sdp = *local;
    if (!self->m_lastLocal.isEmpty()) {
        try {
            sdp.copyMissingCandidates(Sdp::parse(self->m_lastLocal));
        } catch (const MediaError &) {
        }
    }
    for (int index : self->m_outRejected)
        sdp.rejectMedia(index);
    if (self->m_outIsOffer) {
        // webrtcbin re-offers only the codec it negotiated: keep offering the telephone events.
        for (const SdpMediaInfo &m : sdp.media()) {
            if (m.kind != MediaKind::Audio || m.rejected())
                continue;
            for (const RtpCodec &te : self->m_offeredTelephoneEvents)
                if (std::none_of(m.codecs.begin(), m.codecs.end(), [&](const RtpCodec &c) { return c.payloadType == te.payloadType; }))
                    sdp.addCodec(m.index, te);
            break;
        }
    }
    for (const SdpMediaInfo &m : sdp.media())
        if (!m.rejected() && m.index < self->m_outDirections.size())
            sdp.setDirection(m.index, self->m_outDirections[m.index]);
    sdp.fillTelephoneEventFmtp();
    sdp.setDefaultCandidates();
    sdp.makeNonTrickle();
    // webrtcbin declares SSRCs (and an "FID 0 <n>" group in answers) that are not the ones its payloaders
    // send with; a peer that believes them drops or misroutes our packets. None declared is honest: peers
    // learn our SSRCs from the packets.
    sdp.removeSsrcs();
    // An answer of webrtcbin copies the offerer's origin; ours is our own, its version raised each time.
    sdp.setOrigin(self->m_originId, ++self->m_originVersion);
    const QString text = sdp.toText();
    self->m_lastLocal = text;
    co_return text;
}

QCoro::Task<QString> SessionCore::createOffer(std::shared_ptr<SessionCore> self, MediaDirection direction)
{
    self->checkOpen();
    Busy busy(self.get());

    self->m_wishAudio = limitToCapability(direction, self->canSendAudio());
    self->m_wishVideo = limitToCapability(direction, self->canSendVideo());
    if (!self->m_audioTrans) {
        const QList<RtpCodec> codecs = offerAudioCodecs(self->m_engine->options.audioCodecs);
        self->m_offeredTelephoneEvents.clear();
        for (const RtpCodec &c : codecs)
            if (c.isTelephoneEvent())
                self->m_offeredTelephoneEvents.append(c);
        // A voice-only call has no video m-line at all: video only when the local stream has it.
        self->addTransceivers(true, self->canSendVideo(), codecs);
    } else {
        self->m_offeredTelephoneEvents.clear();
        if (self->m_neg.telephoneEvent)
            self->m_offeredTelephoneEvents.append(*self->m_neg.telephoneEvent);
    }
    if (!self->m_audioTrans)
        throw MediaError("webrtcbin refused the audio transceiver");

    Sdp offer = descriptionFromReply(co_await call(self, "create-offer", nullptr), "offer");
    self->restartGatheringWait();
    co_await setDescription(self, "set-local-description",
                            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, offer.take()));
    self->m_outDirections.clear();
    self->m_outRejected.clear();
    self->m_outIsOffer = true;
    if (std::optional<Sdp> local = webrtcLocalDescription(self->m_webrtc))
        for (const SdpMediaInfo &m : local->media())
            self->m_outDirections.append(m.kind == MediaKind::Video ? self->m_wishVideo : self->m_wishAudio);
    QString text = co_await finishLocalDescription(self);
    self->m_offerPending = true;
    co_return text;
}

QCoro::Task<QString> SessionCore::createAnswer(std::shared_ptr<SessionCore> self, QString offerText, bool voiceOnly)
{
    self->checkOpen();
    Busy busy(self.get());

    Sdp offer = Sdp::parse(offerText);
    offer.requireIceAndDtls();
    QList<SdpMediaInfo> media = offer.media();
    int audioIndex = -1, videoIndex = -1;
    for (const SdpMediaInfo &m : media) {
        if (m.kind == MediaKind::Audio && audioIndex < 0 && !m.rejected())
            audioIndex = m.index;
        else if (m.kind == MediaKind::Video && videoIndex < 0 && !m.rejected())
            videoIndex = m.index;
    }
    if (audioIndex < 0)
        throw MediaError("The offer has no audio");
    if (!self->m_layout.isEmpty()) {
        // A re-offer keeps the m-lines of the call; webrtcbin cannot take them away or reorder them.
        bool same = media.size() == self->m_layout.size();
        for (int i = 0; same && i < media.size(); ++i)
            same = media[i].kind == self->m_layout[i];
        if (!same)
            throw MediaError("The re-offer changes the media lines of the call, which is not supported");
    }
    const std::optional<RtpCodec> codec = pickAudioCodec(media[audioIndex]);
    if (!codec)
        throw MediaError("The offer has no audio codec in common with us (Opus, PCMU, PCMA)");
    const std::optional<RtpCodec> te = pickTelephoneEvent(media[audioIndex], codec->clockRate);
    std::optional<RtpCodec> video = videoIndex >= 0 ? pickVideoCodec(media[videoIndex]) : std::nullopt;
    Sdp forWebrtc = offer.copy();
    QList<int> rejected;
    for (const SdpMediaInfo &m : media)
        if (m.rejected() || (m.kind != MediaKind::Audio && m.kind != MediaKind::Video))
            rejected.append(m.index);
    // Video we will not take is rejected in what webrtcbin sees too.
    if (videoIndex >= 0 && (voiceOnly || !video)) {
        rejected.append(videoIndex);
        forWebrtc.rejectMedia(videoIndex);
        offer.rejectMedia(videoIndex);
        videoIndex = -1;
        video.reset();
    }
    // webrtcbin refuses a BUNDLE group whose m-lines carry different transports; the offerer moves onto
    // the tagged one once we accept the group, so that is the one both copies describe.
    if (forWebrtc.shareTaggedTransport() > 0) {
        offer.shareTaggedTransport();
        qInfo() << "media: the offer's bundled m-lines have transports of their own; answering on the tagged one";
    }
    QList<MediaDirection> answerDirs;
    for (const SdpMediaInfo &m : offer.media()) {
        const MediaDirection wish = m.kind == MediaKind::Video
            ? limitToCapability(self->m_wishVideo, self->canSendVideo())
            : limitToCapability(self->m_wishAudio, self->canSendAudio());
        answerDirs.append(answerDirection(wish, m.direction));
    }
    showSendRecvToWebrtc(forWebrtc);

    QList<RtpCodec> audioPrefs{*codec};
    if (te)
        audioPrefs.append(*te);
    self->addTransceivers(true, videoIndex >= 0, audioPrefs);
    // webrtcbin answers with the first codec it shares with the offer: narrow our preferences to the
    // offerer's first usable codec (and its payload numbers).
    setCodecPreferences(self->m_audioTrans.get(), MediaKind::Audio, audioPrefs);
    if (video && self->m_videoTrans)
        setCodecPreferences(self->m_videoTrans.get(), MediaKind::Video, {*video});

    const QString realOffer = offer.toText();
    self->expectFingerprints(offer);
    co_await setDescription(self, "set-remote-description",
                            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, forWebrtc.take()));

    Sdp answerSdp = descriptionFromReply(co_await call(self, "create-answer", nullptr), "answer");
    for (int index : rejected)
        answerSdp.rejectMedia(index);
    // webrtcbin keeps only the first codec of an m-line in its answers: put telephone-event back.
    if (te) {
        for (const SdpMediaInfo &m : answerSdp.media())
            if (m.kind == MediaKind::Audio && !m.rejected() && !pickTelephoneEvent(m, te->clockRate))
                answerSdp.addCodec(m.index, *te);
    }
    self->restartGatheringWait();
    co_await setDescription(self, "set-local-description",
                            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, answerSdp.take()));
    self->m_outDirections = answerDirs;
    self->m_outRejected = rejected;
    self->m_outIsOffer = false;
    QString text = co_await finishLocalDescription(self);
    self->m_offerPending = false;
    self->applyNegotiation(Sdp::parse(text), Sdp::parse(realOffer), false);
    co_return text;
}

QCoro::Task<void> SessionCore::setRemoteAnswer(std::shared_ptr<SessionCore> self, QString answerText)
{
    self->checkOpen();
    if (!self->m_offerPending)
        throw MediaError("There is no offer awaiting an answer");
    Busy busy(self.get());

    Sdp answer = Sdp::parse(answerText);
    answer.requireIceAndDtls();
    {
        const QList<SdpMediaInfo> ours = Sdp::parse(self->m_lastLocal).media(), theirs = answer.media();
        bool same = ours.size() == theirs.size();
        for (int i = 0; same && i < ours.size(); ++i)
            same = ours[i].kind == theirs[i].kind;
        if (!same)
            throw MediaError("The answer's media lines do not match our offer");
    }
    for (const SdpMediaInfo &m : answer.media()) {
        if (m.kind != MediaKind::Audio || m.rejected())
            continue;
        const std::optional<RtpCodec> codec = pickAudioCodec(m);
        if (!codec)
            throw MediaError("The answer has no audio codec in common with us (Opus, PCMU, PCMA)");
        // An answer without telephone-event (some stacks drop it) still gets the events we offered.
        if (!pickTelephoneEvent(m, codec->clockRate)) {
            for (const RtpCodec &te : self->m_offeredTelephoneEvents) {
                if (te.clockRate == codec->clockRate) {
                    answer.addCodec(m.index, te);
                    break;
                }
            }
        }
        break;
    }
    const QString completed = answer.toText();
    self->expectFingerprints(answer);
    if (self->m_failed)
        throw MediaError("The peer's DTLS certificate does not match its fingerprint");
    showSendRecvToWebrtc(answer);
    co_await setDescription(self, "set-remote-description",
                            gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, answer.take()));
    self->m_offerPending = false;
    self->applyNegotiation(Sdp::parse(self->m_lastLocal), Sdp::parse(completed), true);
}

void SessionCore::applyNegotiation(const Sdp &localSdp, const Sdp &remoteSdp, bool weOffered)
{
    const QList<SdpMediaInfo> li = localSdp.media(), ri = remoteSdp.media();
    const QList<SdpMediaInfo> &answerInfo = weOffered ? ri : li;
    Negotiated n;
    for (int i = 0; i < li.size() && i < ri.size(); ++i) {
        const SdpMediaInfo &l = li[i], &r = ri[i], &a = answerInfo[i];
        const bool used = !l.rejected() && !r.rejected();
        const bool send = used && directionSends(l.direction) && directionReceives(r.direction);
        const bool recv = used && directionReceives(l.direction) && directionSends(r.direction);
        if (a.kind == MediaKind::Audio && !n.audio) {
            n.audio = pickAudioCodec(a);
            if (n.audio) {
                // The peer's description says which payload numbers it wants to receive.
                n.telephoneEvent = pickTelephoneEvent(r, n.audio->clockRate);
                if (!n.telephoneEvent)
                    n.telephoneEvent = pickTelephoneEvent(a, n.audio->clockRate);
                for (const RtpCodec &c : r.codecs)
                    if (c.name == n.audio->name && c.clockRate == n.audio->clockRate)
                        n.audio->payloadType = c.payloadType;
            }
            n.sendAudio = send && n.audio;
            n.recvAudio = recv && n.audio;
        } else if (a.kind == MediaKind::Video && !n.video) {
            n.video = pickVideoCodec(a);
            if (n.video)
                for (const RtpCodec &c : r.codecs)
                    if (c.name == n.video->name)
                        n.video->payloadType = c.payloadType;
            n.sendVideo = send && n.video;
            n.recvVideo = recv && n.video;
        }
    }
    m_neg = n;
    m_layout.clear();
    for (const SdpMediaInfo &m : li)
        m_layout.append(m.kind);
    // Later offers of this session carry only what was agreed, with the peer's payload numbers.
    if (m_audioTrans && n.audio) {
        QList<RtpCodec> prefs{*n.audio};
        if (n.telephoneEvent)
            prefs.append(*n.telephoneEvent);
        setCodecPreferences(m_audioTrans.get(), MediaKind::Audio, prefs);
    }
    if (m_videoTrans && n.video)
        setCodecPreferences(m_videoTrans.get(), MediaKind::Video, {*n.video});
    if (n.sendAudio && canSendAudio())
        linkAudioSend();
    if (n.sendVideo && canSendVideo())
        linkVideoSend();
    updateValves();
    if (remote)
        remote->setTracks(n.recvAudio, n.recvVideo);
}

void SessionCore::expectFingerprints(const Sdp &remote)
{
    int result = 0;
    {
        std::lock_guard lock(m_st->mutex);
        for (const auto &fp : remote.fingerprints())
            if (!m_st->expectedFingerprints.contains(fp))
                m_st->expectedFingerprints.append(fp);
        result = m_st->checkCertificatesLocked();
    }
    if (result != 0)
        onCertificateChecked(result);
}

} // namespace platform::gstmedia
