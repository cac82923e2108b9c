// The send path: one bin per kind between the local stream's app source and webrtcbin's sink pad, the
// valves that hold what may not leave yet, and DTMF.

#include "gst_opus_codec.h"
#include "gst_session_core.h"

#include <QDebug>

namespace platform::gstmedia {

namespace {

constexpr int kOpusBitrate = 32000;
// Time for the DTMF source's end packets to leave after it took a tone's end.
constexpr int kDtmfSourceLingerMs = 200;

int dtmfEventNumber(QChar tone)
{
    const char c = char(tone.toUpper().toLatin1());
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c == '*')
        return 10;
    if (c == '#')
        return 11;
    if (c >= 'A' && c <= 'D')
        return 12 + (c - 'A');
    return -1;
}

// webrtcbin takes the last caps its sink pad saw for the codec of the stream and builds every later offer
// (hold, unhold, a session refresh) from them, checked against the decoder of what the peer sends. The mux
// passes the event source's caps on whenever that source negotiates, and sets the audio's back only when an
// audio packet follows an event packet: left with telephone-event, the next re-offer fails ("Caps
// negotiation on pad src_0 failed"). The event packets carry their payload type themselves; their caps
// stay inside the bin.
GstPadProbeReturn dropTelephoneEventCaps(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure *s = caps && gst_caps_get_size(caps) > 0 ? gst_caps_get_structure(caps, 0) : nullptr;
    const char *name = s ? gst_structure_get_string(s, "encoding-name") : nullptr;
    return name && g_ascii_strcasecmp(name, "TELEPHONE-EVENT") == 0 ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// A resampler before the canceller (the relayed capture's, or the fallback device's) keeps back its
// filter's few samples at every start, so each capture buffer after it would end a little short of the
// canceller's 10 ms blocks, and every block (then every encoder frame) would wait for the next buffer: a
// frame of added delay. Silence put before the first buffer of each run (the canceller starts its blocks
// anew on a discontinuity) makes the buffers end on block boundaries again. The test tone and the sound
// server deliver whole 20 ms buffers at the canceller's rate: for them this finds nothing to add.
GstPadProbeReturn alignToCancellerBlocks(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!GST_BUFFER_FLAG_IS_SET(buf, GST_BUFFER_FLAG_DISCONT))
        return GST_PAD_PROBE_OK;
    constexpr gsize block = kCancellerRate / 100;
    const gsize size = gst_buffer_get_size(buf);
    const gsize lack = (block - (size / sizeof(qint16)) % block) % block;
    if (lack == 0)
        return GST_PAD_PROBE_OK;
    GstBuffer *out = gst_buffer_new_allocate(nullptr, size + lack * sizeof(qint16), nullptr);
    gst_buffer_copy_into(out, buf, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, 0);
    gst_buffer_memset(out, 0, 0, lack * sizeof(qint16));
    GstMapInfo in;
    if (gst_buffer_map(buf, &in, GST_MAP_READ)) {
        gst_buffer_fill(out, lack * sizeof(qint16), in.data, in.size);
        gst_buffer_unmap(buf, &in);
    }
    const GstClockTime ahead = gst_util_uint64_scale_int(lack, GST_SECOND, kCancellerRate);
    if (GST_BUFFER_PTS_IS_VALID(out))
        GST_BUFFER_PTS(out) = GST_BUFFER_PTS(out) > ahead ? GST_BUFFER_PTS(out) - ahead : 0;
    if (GST_BUFFER_DURATION_IS_VALID(out))
        GST_BUFFER_DURATION(out) += ahead;
    gst_buffer_unref(buf);
    GST_PAD_PROBE_INFO_DATA(info) = out;
    return GST_PAD_PROBE_OK;
}

void sendDtmfEvent(GstElement *dtmfSrc, GstStructure *event)
{
    // rtpdtmfsrc takes its events upstream on its source pad, not on the element.
    GstRef<GstPad> pad{gst_element_get_static_pad(dtmfSrc, "src")};
    gst_pad_send_event(pad.get(), gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, event));
}

} // namespace

void SessionCore::detachSendPath(SendPath &path)
{
    if (path.attach)
        if (LocalStream *l = local())
            l->detach(path.attach);
    path.attach = 0;
}

GstElement *SessionCore::replaceSendBin(SendPath &path, GstWebRTCRTPTransceiver *trans, const char *what,
                                        const SendBinBuilder &build)
{
    GstRef<GstPad> sinkPad = findSinkPad(m_webrtc, trans);
    if (!sinkPad) {
        qWarning() << "media: webrtcbin has no sink pad for the" << what << "transceiver; not sending" << what;
        return nullptr;
    }
    detachSendPath(path);
    if (path.bin) {
        gst_element_set_state(path.bin, GST_STATE_NULL);
        GstRef<GstPad> src{gst_element_get_static_pad(path.bin, "src")};
        if (GstRef<GstPad> peer{gst_pad_get_peer(src.get())})
            gst_pad_unlink(src.get(), peer.get());
        gst_bin_remove(GST_BIN(m_pipeline.get()), path.bin);
    }
    path.bin = path.valve = nullptr;
    path.linked.reset();

    GstElement *appsrc = nullptr, *valve = nullptr;
    GstRef<GstElement> bin;
    try {
        bin = build(appsrc, valve);
    } catch (const MediaError &e) {
        qWarning() << "media:" << e.what();
        return nullptr;
    }
    gst_bin_add(GST_BIN(m_pipeline.get()), bin.get());
    GstRef<GstPad> binSrc{gst_element_get_static_pad(bin.get(), "src")};
    const GstPadLinkReturn lr = gst_pad_link(binSrc.get(), sinkPad.get());
    if (lr != GST_PAD_LINK_OK) {
        qWarning() << "media: could not link" << what << "to webrtcbin:" << lr;
        gst_bin_remove(GST_BIN(m_pipeline.get()), bin.get());
        return nullptr;
    }
    path.bin = bin.get();
    path.valve = valve;
    updateValves();
    gst_element_sync_state_with_parent(path.bin);
    return appsrc;
}

GstRef<GstElement> SessionCore::buildAudioSendBin(const RtpCodec &codec, GstElement *&source, bool &ownSource,
                                                  GstElement *&valve)
{
    // The microphone captures inside this pipeline, on the send path's own thread: a relay from the
    // stream's capture pipeline would cost a thread hop and three elements per packet. The relay stays for
    // a stream that cannot make a microphone of its own (stopped).
    // With the canceller on, the microphone captures at the canceller's rate: the test tone makes fewer
    // samples and the sound server converts, so no resampler runs on this thread per buffer.
    const bool cancel = !m_probeName.isEmpty();
    GstElement *head = local()->makeCallAudioSource(cancel ? kCancellerRate : kPlayoutRate);
    if (head) {
        ownSource = true;
    } else {
        head = makeElement("appsrc", "capture_in");
        g_object_set(head, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "caps",
                     capsFrom(kPlayoutCaps).get(), "max-buffers", guint64(25), "min-latency",
                     gint64(local()->captureLatency()), nullptr);
        gst_util_set_object_arg(G_OBJECT(head), "leaky-type", "downstream");
    }
    source = head;
    // The valve comes before the canceller: while the call is on hold or not yet verified, neither the
    // canceller nor the encoder runs for sound that would not leave.
    valve = makeElement("valve");
    std::vector<GstElement *> chain{head, valve};
    if (cancel) {
        if (!ownSource) {
            chain.push_back(makeElement("audioresample"));
            chain.push_back(capsFilter(kCancellerCaps));
        }
        GstElement *dsp = makeElement("webrtcdsp");
        // Before the canceller's own probes, so that they see the buffers it blocks.
        GstRef<GstPad> dspSink{gst_element_get_static_pad(dsp, "sink")};
        gst_pad_add_probe(dspSink.get(), GST_PAD_PROBE_TYPE_BUFFER, alignToCancellerBlocks, nullptr, nullptr);
        // Echo cancelling only: the noise suppression and high-pass stages cost about a fifth of the call's
        // CPU on every 10 ms block, and the gain control lifts what the canceller leaves of the echo back up
        // (measured 4-6 dB more echo heard back than with no canceller at all); the microphone's level is the
        // sound server's to set.
        // Not delay-agnostic: the canceller's own delay search starts only after some 15 s of call; the
        // engine finds the echo early and moves the canceller's reference onto it (EchoAlignment).
        g_object_set(dsp, "probe", m_probeName.toUtf8().constData(), "delay-agnostic", FALSE, "gain-control", FALSE,
                     "noise-suppression", FALSE, "high-pass-filter", FALSE, nullptr);
        // The suppressor at its strongest: what the aligned filter leaves of the echo (measured 19-28 dB
        // below no canceller with the moderate level, 30-36 dB with this one) is taken off while the far
        // end speaks, at the cost of the near end's voice being damped when both speak at once.
        gst_util_set_object_arg(G_OBJECT(dsp), "echo-suppression-level", "high");
        if (m_echoAlignment)
            m_echoAlignment->watchCanceller(dsp);
        chain.push_back(dsp);
    }
    GstElement *pay = nullptr;
    if (codec.name == QLatin1String("OPUS")) {
        // Opus takes the canceller's rate as it is (or the capture's 48 kHz when there is no canceller).
        // Our own encoder, not opusenc: see gst_opus_codec.h. It always codes in the general audio mode: at
        // 32 kbit/s mono that is CELT alone, full band (20 kHz), in about a third of the encoder time of the
        // voice mode (SILK + CELT hybrid) at the same delay.
        GstElement *enc = makeElement(kOpusEncoderFactory);
        const int frameMs = m_engine->options.opusFrameMs;
        g_object_set(enc, "bitrate", kOpusBitrate, "frame-size",
                     (frameMs == 20 || frameMs == 40 || frameMs == 5) ? frameMs : 10, "complexity", 5, nullptr);
        chain.push_back(enc);
        pay = makeElement("rtpopuspay");
    } else {
        chain.push_back(makeElement("audioresample"));
        chain.push_back(capsFilter("audio/x-raw,rate=8000,channels=1"));
        const bool ulaw = codec.name == QLatin1String("PCMU");
        chain.push_back(makeElement(ulaw ? "mulawenc" : "alawenc"));
        pay = makeElement(ulaw ? "rtppcmupay" : "rtppcmapay");
        g_object_set(pay, "min-ptime", gint64(20 * GST_MSECOND), "max-ptime", gint64(20 * GST_MSECOND), nullptr);
    }
    g_object_set(pay, "pt", guint(codec.payloadType), nullptr);
    chain.push_back(pay);
    GstElement *mux = nullptr;
    GstElement *dtmfSrc = nullptr;
    if (m_neg.telephoneEvent) {
        // Telephone events share the audio's SSRC and sequence numbers through the mux; while an event
        // lasts, it replaces the audio packets.
        mux = makeElement("rtpdtmfmux");
        chain.push_back(mux);
        dtmfSrc = makeElement("rtpdtmfsrc");
        g_object_set(dtmfSrc, "pt", guint(m_neg.telephoneEvent->payloadType), "clock-rate",
                     guint(m_neg.telephoneEvent->clockRate), nullptr);
    }
    GstRef<GstElement> bin = gstRef(binOf(chain, false, true));
    gst_element_set_name(bin.get(), m_engine->uniqueName("audio_send").toUtf8().constData());
    if (dtmfSrc) {
        gst_bin_add(GST_BIN(bin.get()), dtmfSrc);
        // The event source is a live source with a streaming thread of its own that would wait for events
        // all call long; it stays stopped, out of the bin's state changes, and runs only while tones are sent.
        gst_element_set_locked_state(dtmfSrc, TRUE);
        GstRef<GstPad> prio{gst_element_request_pad_simple(mux, "priority_sink_%u")};
        GstRef<GstPad> dsrc{gst_element_get_static_pad(dtmfSrc, "src")};
        if (gst_pad_link(dsrc.get(), prio.get()) != GST_PAD_LINK_OK)
            throw MediaError("Could not link the DTMF source");
        GstRef<GstPad> muxSrc{gst_element_get_static_pad(mux, "src")};
        gst_pad_add_probe(muxSrc.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, dropTelephoneEventCaps, nullptr, nullptr);
    }
    m_dtmfSrc = dtmfSrc;
    return bin;
}

GstRef<GstElement> SessionCore::buildVideoSendBin(const RtpCodec &codec, GstElement *&appsrc, GstElement *&valve)
{
    appsrc = makeElement("appsrc", "camera_in");
    g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "max-buffers", guint64(3),
                 nullptr);
    gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
    valve = makeElement("valve");
    GstElement *enc = makeElement("vp8enc");
    // Real-time settings: fastest speed, no lookahead, bounded keyframe distance. One thread: libvpx's
    // VP8 threads busy-wait on each other, which tripled the CPU of a call and still dropped frames.
    g_object_set(enc, "deadline", gint64(1), "cpu-used", 16, "target-bitrate", 800000, "lag-in-frames", 0,
                 "keyframe-max-dist", 90, "threads", 1, nullptr);
    gst_util_set_object_arg(G_OBJECT(enc), "end-usage", "cbr");
    gst_util_set_object_arg(G_OBJECT(enc), "error-resilient", "default");
    GstElement *pay = makeElement("rtpvp8pay");
    g_object_set(pay, "pt", guint(codec.payloadType), nullptr);
    gst_util_set_object_arg(G_OBJECT(pay), "picture-id-mode", "15-bit");
    GstElement *q = makeElement("queue");
    g_object_set(q, "max-size-buffers", 2, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(q), "leaky", "downstream");
    return gstRef(binOf({appsrc, valve, q, enc, pay}, false, true));
}

void SessionCore::linkAudioSend()
{
    const RtpCodec codec = *m_neg.audio;
    const std::optional<RtpCodec> &linked = m_audioSend.linked;
    if (m_audioSend.bin && linked && linked->name == codec.name && linked->payloadType == codec.payloadType
        && (m_dtmfSrc != nullptr) == m_neg.telephoneEvent.has_value())
        return;
    setDtmfSourceRunning(false);
    m_dtmfSrc = nullptr;
    bool ownSource = false;
    GstElement *source = replaceSendBin(m_audioSend, m_audioTrans.get(), "audio",
                                        [&](GstElement *&src, GstElement *&valve) {
                                            return buildAudioSendBin(codec, src, ownSource, valve);
                                        });
    if (!source) {
        m_dtmfSrc = nullptr;
        return;
    }
    m_audioSend.linked = codec;
    m_audioSend.attach = ownSource ? local()->attachAudioSource(source) : local()->attach(source, nullptr);
}

void SessionCore::linkVideoSend()
{
    const RtpCodec codec = *m_neg.video;
    if (m_videoSend.bin && m_videoSend.linked && m_videoSend.linked->payloadType == codec.payloadType)
        return;
    GstElement *appsrc = replaceSendBin(m_videoSend, m_videoTrans.get(), "video",
                                        [&](GstElement *&src, GstElement *&valve) {
                                            return buildVideoSendBin(codec, src, valve);
                                        });
    if (!appsrc)
        return;
    m_videoSend.linked = codec;
    m_videoSend.attach = local()->attach(nullptr, appsrc);
}

void SessionCore::updateValves()
{
    const bool verified = m_st->certificate == 1 && !m_failed;
    if (m_audioSend.valve)
        g_object_set(m_audioSend.valve, "drop", (verified && m_userSending && m_neg.sendAudio) ? FALSE : TRUE, nullptr);
    if (m_videoSend.valve)
        g_object_set(m_videoSend.valve, "drop", (verified && m_userSending && m_neg.sendVideo) ? FALSE : TRUE, nullptr);
}

void SessionCore::setSending(bool sending)
{
    m_userSending = sending;
    updateValves();
}

void SessionCore::sendDtmf(QChar tone, int durationMs, int gapMs)
{
    if (m_closed)
        return;
    const int event = dtmfEventNumber(tone);
    if (event < 0) {
        qWarning() << "media: not a DTMF tone:" << tone;
        return;
    }
    m_dtmfQueue.enqueue({event, std::clamp(durationMs, 40, 5000), std::clamp(gapMs, 40, 5000)});
    if (!m_dtmfBusy)
        nextDtmf();
}

bool SessionCore::setDtmfSourceRunning(bool run)
{
    if (!m_dtmfSrc)
        return false;
    GstState state = GST_STATE_NULL;
    gst_element_get_state(m_dtmfSrc, &state, nullptr, 0);
    if (!run) {
        // Stopping drops whatever tones the source still held.
        m_dtmfInSource = 0;
        if (state != GST_STATE_NULL)
            gst_element_set_state(m_dtmfSrc, GST_STATE_NULL);
        return true;
    }
    if (state == GST_STATE_PLAYING)
        return true;
    // Kept out of the bin's state changes, the source has not been given the pipeline's clock and base
    // time: without them its events would be stamped with the clock's absolute time, far ahead of the
    // audio, and the mux would hold the audio back until then.
    GstElement *parent = GST_ELEMENT(gst_element_get_parent(m_dtmfSrc));
    if (!parent)
        return false;
    GstClock *clock = gst_element_get_clock(parent);
    if (clock) {
        gst_element_set_clock(m_dtmfSrc, clock);
        gst_object_unref(clock);
    }
    gst_element_set_base_time(m_dtmfSrc, gst_element_get_base_time(parent));
    gst_element_set_start_time(m_dtmfSrc, GST_CLOCK_TIME_NONE);
    gst_object_unref(parent);
    // The source takes a tone only once it is playing; a live source gets there without waiting for data.
    if (gst_element_set_state(m_dtmfSrc, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE
        || gst_element_get_state(m_dtmfSrc, &state, nullptr, GST_SECOND) == GST_STATE_CHANGE_FAILURE
        || state != GST_STATE_PLAYING) {
        qWarning() << "media: the DTMF source did not start";
        gst_element_set_state(m_dtmfSrc, GST_STATE_NULL);
        return false;
    }
    return true;
}

void SessionCore::onDtmfToneDone()
{
    if (m_dtmfInSource > 0)
        --m_dtmfInSource;
    stopDtmfSourceWhenIdle();
}

void SessionCore::stopDtmfSourceWhenIdle()
{
    // The source sends each tone for at least a quarter second, however short the tone asked for, so it
    // may still hold tones after the queue here ran empty: it stops once it has taken the end of the last
    // one, and a moment later, when that tone's end packets are out, unless a new tone came meanwhile.
    if (m_closed || m_dtmfBusy || m_dtmfInSource > 0 || !m_dtmfQueue.isEmpty())
        return;
    const quint64 idle = ++m_dtmfIdle;
    std::weak_ptr<SessionCore> weak = weak_from_this();
    QTimer::singleShot(kDtmfSourceLingerMs, [weak, idle] {
        if (auto c = weak.lock(); c && !c->m_closed && !c->m_dtmfBusy && c->m_dtmfInSource == 0 && c->m_dtmfIdle == idle)
            c->setDtmfSourceRunning(false);
    });
}

void SessionCore::nextDtmf()
{
    if (m_closed || m_dtmfQueue.isEmpty()) {
        m_dtmfBusy = false;
        stopDtmfSourceWhenIdle();
        return;
    }
    if (!m_dtmfSrc) {
        qWarning() << "media: no telephone-event negotiated; dropping" << m_dtmfQueue.size() << "DTMF tone(s)";
        m_dtmfQueue.clear();
        m_dtmfBusy = false;
        return;
    }
    if (!setDtmfSourceRunning(true)) {
        qWarning() << "media: dropping" << m_dtmfQueue.size() << "DTMF tone(s)";
        m_dtmfQueue.clear();
        m_dtmfBusy = false;
        return;
    }
    m_dtmfBusy = true;
    ++m_dtmfInSource;
    const Dtmf d = m_dtmfQueue.dequeue();
    sendDtmfEvent(m_dtmfSrc, gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT, d.event,
                                               "volume", G_TYPE_INT, 10, "start", G_TYPE_BOOLEAN, TRUE, nullptr));
    std::shared_ptr<GstElement> src = sharedGstRef(m_dtmfSrc);
    std::weak_ptr<SessionCore> weak = weak_from_this();
    QTimer::singleShot(d.durationMs, [weak, src, gap = d.gapMs] {
        sendDtmfEvent(src.get(), gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "start", G_TYPE_BOOLEAN, FALSE,
                                                   nullptr));
        QTimer::singleShot(gap, [weak] {
            if (auto c = weak.lock())
                c->nextDtmf();
        });
    });
}

} // namespace platform::gstmedia
