/*
 * Runs one call's media from setup to teardown. Session is a thin facade that forwards to a
 * SessionCore held by shared pointer; the core owns the webrtcbin pipeline, the playout output and
 * the remote stream. Callbacks on GStreamer's threads work with the shared m_st, while the on...
 * methods here turn reported states into waits completed, stats or a single failure callback. A
 * core has to be owned by a shared_ptr before init() builds and starts the pipeline, and close()
 * ends it for good, however often it is called.
 */
#include "gst_media_session.h"

#include "gst_session_core.h"

#include <QDebug>
#include <QRandomGenerator>

namespace platform::gstmedia {

// ---------------------------------------------------------------------------------------------------------
// Building blocks

GstElement *capsFilter(const char *caps)
{
    GstElement *f = makeElement("capsfilter");
    g_object_set(f, "caps", capsFrom(caps).get(), nullptr);
    return f;
}

// Adds the elements to a new bin and links each to the one before it, so the vector's order is the
// data's order. With a ghost pad asked for, the chain must not be empty, and its first or last
// element needs a static pad named "sink" or "src". A failed link throws, so callers get a fully
// linked bin or none.
GstElement *binOf(const std::vector<GstElement *> &chain, bool ghostSink, bool ghostSrc)
{
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *prev = nullptr;
    for (GstElement *e : chain) {
        gst_bin_add(GST_BIN(bin), e);
        if (prev && !gst_element_link(prev, e)) {
            GstRef<GstElement> discarded = gstRef(bin);
            throw MediaError(std::string("Could not link ") + GST_OBJECT_NAME(prev) + " to " + GST_OBJECT_NAME(e));
        }
        prev = e;
    }
    if (ghostSink) {
        GstRef<GstPad> p{gst_element_get_static_pad(chain.front(), "sink")};
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", p.get()));
    }
    if (ghostSrc) {
        GstRef<GstPad> p{gst_element_get_static_pad(chain.back(), "src")};
        gst_element_add_pad(bin, gst_ghost_pad_new("src", p.get()));
    }
    return bin;
}

// Finds webrtcbin's sink pad for a transceiver by comparing pointers. The result holds its own
// reference and is empty when no pad matches.
GstRef<GstPad> findSinkPad(GstElement *webrtc, GstWebRTCRTPTransceiver *trans)
{
    GstRef<GstPad> found;
    GstIterator *it = gst_element_iterate_sink_pads(webrtc);
    GValue v = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_get_object(&v));
        GstWebRTCRTPTransceiver *t = nullptr;
        g_object_get(pad, "transceiver", &t, nullptr);
        // g_object_get hands out a new reference, which this releases at the end of each round.
        GstRef<GstWebRTCRTPTransceiver> owned{t};
        if (t == trans)
            found = gstRef(pad);
        // Drops the iterator value's reference to the pad before the next round; found survives
        // this because it took its own.
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return found;
}

// ---------------------------------------------------------------------------------------------------------
// The session's life

SessionCore::SessionCore(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config,
                         std::shared_ptr<MediaStream> local)
    : localStream(std::move(local)), m_engine(std::move(engine)), m_config(config),
      m_relay(std::make_shared<MainRelay>()), m_st(std::make_shared<Streaming>())
{
    // Dropping two bits keeps the id below 2^62, so it stays positive when read as a signed 64-bit
    // number.
    m_originId = QRandomGenerator::system()->generate64() >> 2;
    m_st->relay = m_relay;
    m_st->remoteFrames = std::make_shared<FrameRelay>(m_relay);
    m_st->nullSink = !m_engine->options.playToDevice;
    m_st->output = std::make_shared<PlayoutOutput>(m_engine->options.audioOutputDevice,
                                                   m_engine->options.speakerOutputDevice);
    // The speakerphone of the stream this call sends switches the call's output too.
    if (LocalStream *l = this->local()) {
        l->addPlayout(m_st->output);
        // Takes over a speakerphone that was already on before this call was made.
        m_st->output->setSpeakerOn(l->speakerphoneOn());
    }
}

// Separate from the constructor because weak_from_this() is empty until a shared_ptr owns the
// object, and both m_st and the timer need that weak pointer.
void SessionCore::init()
{
    m_st->core = weak_from_this();
    buildPipeline();
}

SessionCore::~SessionCore()
{
    close();
    m_relay->detach();
    remote.reset();
    if (m_pipeline) {
        // Replacing the handler runs its destroy notify, which gives back the hold on m_st taken
        // in buildPipeline.
        GstRef<GstBus> bus{gst_element_get_bus(m_pipeline.get())};
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
}

void SessionCore::buildPipeline()
{
    const GstMediaOptions &o = m_engine->options;
    m_pipeline = gstRef(m_engine->newPipeline(m_engine->uniqueName("call")));
    GstElement *pipeline = m_pipeline.get();
    m_st->pipeline = pipeline;
    {
        GstRef<GstBus> bus{gst_element_get_bus(pipeline)};
        gst_bus_set_sync_handler(bus.get(), onSessionBus, streamingRef(m_st), [](gpointer p) { deleteStreaming(p); });
    }
    // Connected before webrtcbin goes in, so that elements it creates inside itself later are
    // reported too.
    connectStreaming(pipeline, "deep-element-added", onDeepElementAdded, m_st);

    m_webrtc = makeElement("webrtcbin", "webrtc");
    g_object_set(m_webrtc, "bundle-policy",
                 o.offerBundle ? GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE : GST_WEBRTC_BUNDLE_POLICY_NONE, "latency",
                 guint(o.jitterBufferMs), nullptr);
    gst_bin_add(GST_BIN(pipeline), m_webrtc);
    setupIce();
    connectStreaming(m_webrtc, "pad-added", onPadAdded, m_st);
    connectStreaming(m_webrtc, "notify::ice-gathering-state", onGatheringNotify, m_st);
    connectStreaming(m_webrtc, "notify::ice-connection-state", onIceNotify, m_st);
    connectStreaming(m_webrtc, "notify::connection-state", onConnectionNotify, m_st);
    connectStreaming(m_webrtc, "on-ice-candidate", onLocalCandidate, m_st);

    buildPlayout();
    remote = std::make_unique<RemoteStream>(m_st, m_playVolume);

    // Starts only after the signals are connected and playout is built, so no early pad or state
    // change is missed. An asynchronous start is not a failure here; only an outright refusal
    // throws.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw MediaError("The call's media pipeline did not start");

    m_jitterTimer = std::make_unique<QTimer>();
    m_jitterTimer->setInterval(1000);
    // The core owns the timer, so a strong pointer in the lambda would keep the core alive in a
    // circle.
    std::weak_ptr<SessionCore> weak = weak_from_this();
    QObject::connect(m_jitterTimer.get(), &QTimer::timeout, [weak] {
        if (auto c = weak.lock())
            c->adaptJitterBuffers();
    });
    m_jitterTimer->start();
}

void SessionCore::ensureOpen() const
{
    if (m_closed)
        throw MediaError("The call's media session is closed");
}

// Stricter than ensureOpen(), which still lets a failed but unclosed session through.
void SessionCore::checkOpen() const
{
    ensureOpen();
    if (m_failed)
        throw MediaError("The call's media failed");
}

void SessionCore::close()
{
    if (m_closed)
        return;
    // Set first, so that a repeated close() or a failure reported during the teardown returns at
    // once.
    m_closed = true;
    m_dtmfQueue.clear();
    // The event source is out of the pipeline's state changes: it stops on its own.
    setDtmfSourceRunning(false);
    if (m_jitterTimer)
        m_jitterTimer->stop();
    detachSendPath(m_audioSend);
    detachSendPath(m_videoSend);
    // The call's end releases the microphone and the camera, whatever ended it.
    if (localStream)
        localStream->stop();
    if (remote)
        remote->stop();
    // Going to NULL waits for the streaming threads to finish, so close() must not be called from
    // one of them.
    if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    // Coroutines waiting on webrtcbin resume (and fail) on a later turn of the event loop, not inside
    // close(), whose caller may be tearing the session down.
    for (const Wait &wait : std::exchange(m_waits, {}))
        wait.complete(false);
}

void SessionCore::setSpeakerOn(bool on)
{
    m_st->output->setSpeakerOn(on);
}

// ---------------------------------------------------------------------------------------------------------
// Call state reported from the streaming threads

void SessionCore::onGatheringState(GstWebRTCICEGatheringState state)
{
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        return;
    // Set before the wait completes, so a resumed waiter already sees it. The waiter gets false
    // when gathering finished and true when the grace ran out.
    m_gatheringComplete = true;
    m_gatherWait.complete(false);
}

void SessionCore::onHostCandidate()
{
    // The first host candidate starts the clock and later ones do not restart it, so a steady
    // trickle of candidates cannot prolong the wait.
    if (m_sinceHostCandidate.isValid())
        return;
    m_sinceHostCandidate.start();
    // A description waiting on gathering goes out after the grace, complete or not.
    if (!m_gatheringComplete)
        m_gatherWait.completeAfter(kServerReflexiveGraceMs, true);
}

void SessionCore::onIceState(GstWebRTCICEConnectionState state)
{
    // Indexed by the enum's value, so the order must match GStreamer's: 4 gives "failed". A value
    // outside 0 to 6 leaves the last name standing.
    static const char *names[] = {"new", "checking", "connected", "completed", "failed", "disconnected", "closed"};
    if (int(state) >= 0 && int(state) < 7)
        m_iceState = QLatin1String(names[state]);
    // "disconnected" is not treated as a failure, since ICE can recover from it.
    if (state == GST_WEBRTC_ICE_CONNECTION_STATE_FAILED)
        reportFailure(QStringLiteral("ICE failed: no network path to the peer"));
}

void SessionCore::onConnectionState(GstWebRTCPeerConnectionState state)
{
    if (state == GST_WEBRTC_PEER_CONNECTION_STATE_FAILED)
        reportFailure(QStringLiteral("The media connection failed (ICE/DTLS)"));
}

void SessionCore::onPipelineError(const QString &text)
{
    reportFailure(text);
}

// ICE, DTLS and pipeline errors often arrive together for one cause; the first one wins and the
// rest are dropped, so onFailed runs at most once.
void SessionCore::reportFailure(const QString &text)
{
    if (m_closed || m_failed)
        return;
    m_failed = true;
    if (facade && facade->onFailed) {
        // Calls a copy, because the callback may replace onFailed or destroy the facade that holds
        // it while it is running.
        auto cb = facade->onFailed;
        cb(text);
    }
}

void SessionCore::onCertificateChecked(int result)
{
    // -1 is final: no later good result reopens the media. The reverse is possible: after a result
    // of 1, a result of 0 still moves the state from 1 to -1 and fails the call.
    if (m_closed || m_st->certificate == -1)
        return;
    if (result > 0) {
        // exchange returns the old value, so a repeated good result skips the refresh and the
        // valves.
        if (m_st->certificate.exchange(1) == 1)
            return;
        if (remote)
            remote->refresh();
        updateValves();
        return;
    }
    m_st->certificate = -1;
    qWarning() << "media: the peer's DTLS certificate does not match the fingerprint it announced";
    updateValves();
    if (remote)
        remote->refresh();
    reportFailure(QStringLiteral("The peer's DTLS certificate does not match its fingerprint"));
    // Nothing more goes over a connection we cannot trust.
    if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
}

// Reads the values one after another, so they are not a snapshot of one instant while the
// streaming threads run.
Session::Stats SessionCore::stats() const
{
    Session::Stats s;
    s.decodedAudioBuffers = m_st->audioBuffers;
    s.decodedVideoFrames = m_st->videoFrames;
    // Nothing played for a while (the peer stopped sending, e.g. on hold) is silence, whatever the last
    // buffer held.
    s.playoutLevelDb = steadyNowNs() - m_st->lastAudioNs > 150 * 1000000LL ? -200.0 : m_st->levelDb.load();
    s.firstAudioSteadyNs = m_st->firstAudioNs;
    s.receivedDtmfPayloadType = m_st->dtmfPayloadType;
    if (m_neg.audio) {
        s.audioCodec = m_neg.audio->name;
        s.audioPayloadType = m_neg.audio->payloadType;
    }
    // Stays at -1 unless the event was negotiated and a DTMF source exists to send it.
    if (m_neg.telephoneEvent && m_dtmfSrc)
        s.telephoneEventPayloadType = m_neg.telephoneEvent->payloadType;
    // Until the certificate has been verified, nothing counts as sent, whatever was negotiated.
    const bool verified = m_st->certificate == 1 && !m_failed && !m_closed;
    s.sendingAudio = verified && m_audioSend.bin && m_userSending && m_neg.sendAudio;
    s.sendingVideo = verified && m_videoSend.bin && m_userSending && m_neg.sendVideo;
    int jb = 0;
    // Reports the deepest buffer: 60 and 120 ms give 120. With no buffer yet, the configured
    // starting depth stands in, 40 ms by default.
    for (const auto &[e, js] : m_jitter)
        jb = std::max(jb, js.policy.latencyMs());
    s.jitterBufferMs = jb ? jb : m_engine->options.jitterBufferMs;
    s.iceConnectionState = m_iceState;
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Session facade

Session::Session(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config, std::shared_ptr<MediaStream> local)
    : m_core(std::make_shared<SessionCore>(engine, config, std::move(local))), m_engine(engine)
{
    m_core->facade = this;
    m_core->init();
    // Listed only once init() has succeeded, so a throw there leaves no dangling pointer in the
    // engine.
    engine->sessions.push_back(this);
}

Session::~Session()
{
    if (auto engine = m_engine.lock())
        std::erase(engine->sessions, this);
    // Cleared before close(), because the core can outlive this object and reportFailure() must
    // then find no facade to call.
    m_core->facade = nullptr;
    m_core->close();
}

QCoro::Task<QString> Session::createOffer(MediaDirection direction)
{
    // Passes the shared pointer, so that the coroutine can hold the core while it waits, even if
    // this Session is destroyed meanwhile.
    return SessionCore::createOffer(m_core, direction);
}

QCoro::Task<QString> Session::createAnswer(const QString &remoteOfferSdp, bool voiceOnly)
{
    return SessionCore::createAnswer(m_core, remoteOfferSdp, voiceOnly);
}

QCoro::Task<void> Session::setRemoteAnswer(const QString &remoteAnswerSdp)
{
    return SessionCore::setRemoteAnswer(m_core, remoteAnswerSdp);
}

void Session::setSending(bool sending)
{
    m_core->setSending(sending);
}

void Session::sendDtmf(QChar tone, int durationMs, int gapMs)
{
    m_core->sendDtmf(tone, durationMs, gapMs);
}

// A borrowed pointer. close() stops the stream but does not release it, so it is still returned
// afterwards.
MediaStream *Session::localStream() const
{
    return m_core->localStream.get();
}

MediaStream *Session::remoteStream() const
{
    return m_core->announcedRemote();
}

void Session::setSpeakerOn(bool on)
{
    m_core->setSpeakerOn(on);
}

bool Session::speakerOn() const
{
    return m_core->speakerOn();
}

// The core stays in place, so stats() still answers after this, with both sending flags false.
void Session::close()
{
    m_core->close();
}

Session::Stats Session::stats() const
{
    return m_core->stats();
}

GstElement *Session::pipeline() const
{
    return m_core->pipeline();
}

void Session::setPlayoutTap(AudioTap tap)
{
    m_core->setPlayoutTap(std::move(tap));
}

} // namespace platform::gstmedia
