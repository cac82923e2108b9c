// The receive path: playout, decoding what the peer sends, the remote stream, the jitter buffers.

#include "gst_opus_codec.h"
#include "gst_session_core.h"

#include <gst/app/gstappsink.h>

#include <QDebug>

#include <cstring>

namespace platform::gstmedia {

namespace {

QChar dtmfTone(int event)
{
    static const char tones[] = "0123456789*#ABCD";
    return event >= 0 && event < 16 ? QChar(QLatin1Char(tones[event])) : QChar();
}

GstFlowReturn onRemoteVideoSample(GstAppSink *sink, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    if (st->remoteFrames->wanted())
        st->remoteFrames->offer(imageFromSample(sample));
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstElement *audioDecoder(const QString &enc)
{
    if (enc == QLatin1String("OPUS")) {
        // Our own decoder, not opusdec: see gst_opus_codec.h. It never uses in-band FEC, which would hold a
        // packet back (opusdec reports 120 ms of latency for it): too much for conversation. Loss
        // concealment covers the gaps instead.
        GstElement *dec = makeElement(kOpusDecoderFactory);
        g_object_set(dec, "plc", TRUE, nullptr);
        // The decoder itself delivers what playout takes (48 kHz mono): no converter in between.
        return binOf({makeElement("rtpopusdepay"), dec, capsFilter(kPlayoutCaps)}, true, true);
    }
    if (enc == QLatin1String("PCMU"))
        return binOf({makeElement("rtppcmudepay"), makeElement("mulawdec"), makeElement("audioconvert"),
                      makeElement("audioresample"), capsFilter(kPlayoutCaps)},
                     true, true);
    if (enc == QLatin1String("PCMA"))
        return binOf({makeElement("rtppcmadepay"), makeElement("alawdec"), makeElement("audioconvert"),
                      makeElement("audioresample"), capsFilter(kPlayoutCaps)},
                     true, true);
    return nullptr;
}

GstElement *discardingBin(std::vector<GstElement *> chain)
{
    GstElement *sink = makeElement("fakesink");
    g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
    chain.push_back(sink);
    return binOf(chain, true, false);
}

GstElement *videoDecoder(Streaming *st, gpointer user)
{
    GstElement *dec = makeElement("vp8dec");
    GstElement *valve = makeElement("valve");
    GstElement *sink = makeElement("appsink");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    GstAppSinkCallbacks cbs;
    memset(&cbs, 0, sizeof cbs);
    cbs.new_sample = onRemoteVideoSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, streamingRef(*static_cast<StreamingPtr *>(user)),
                               [](gpointer p) { deleteStreaming(p); });
    GstElement *depay = makeElement("rtpvp8depay");
    // A lost packet asks the sender for a keyframe (PLI) instead of decoding garbage until the next.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
        g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
    GstElement *bin = binOf({depay, dec, valve, makeElement("videoconvert"), capsFilter("video/x-raw,format=BGRx"), sink},
                            true, false);
    GstRef<GstPad> decSrc{gst_element_get_static_pad(dec, "src")};
    gst_pad_add_probe(decSrc.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffers, &st->videoFrames, nullptr);
    st->addVideoValve(valve);
    return bin;
}

// webrtcbin asks the receive side which formats it takes each time it builds a description, through the pad
// it exposed for each line. Under BUNDLE with no SSRCs declared it exposes the first stream to arrive on the
// first line's pad, whatever its kind (on a slow machine the picture may come before the sound), so the sound
// line's question can reach a video decoder, which takes no sound, and the offer or answer fails ("Caps
// negotiation on pad src_0 failed": no hold, no re-INVITE). A decoder here is chosen for whatever arrives,
// so the receive side has no preference of its own: it takes what it is asked about. Whether a format really
// fits is still the decoder's to say when the stream's caps arrive.
GstPadProbeReturn takeWhatIsAsked(GstPad *, GstPadProbeInfo *info, gpointer)
{
    GstQuery *query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_CAPS)
        return GST_PAD_PROBE_OK;
    GstCaps *filter = nullptr;
    gst_query_parse_caps(query, &filter);
    GstRef<GstCaps> result{filter ? gst_caps_ref(filter) : gst_caps_new_any()};
    gst_query_set_caps_result(query, result.get());
    return GST_PAD_PROBE_HANDLED;
}

} // namespace

void onPadAdded(GstElement *, GstPad *pad, gpointer user)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    Streaming *st = streamingFrom(user);
    GstRef<GstCaps> caps{gst_pad_get_current_caps(pad)};
    if (!caps)
        caps.reset(gst_pad_query_caps(pad, nullptr));
    const GstStructure *s = caps && !gst_caps_is_empty(caps.get()) ? gst_caps_get_structure(caps.get(), 0) : nullptr;
    const QString enc = QString::fromUtf8(s ? gst_structure_get_string(s, "encoding-name") : "").toUpper();
    int pt = -1;
    if (s)
        gst_structure_get_int(s, "payload", &pt);
    caps.reset();

    MediaKind kind = MediaKind::Other;
    GstElement *bin = nullptr;
    try {
        if ((bin = audioDecoder(enc))) {
            kind = MediaKind::Audio;
            GstRef<GstPad> src{gst_element_get_static_pad(bin, "src")};
            gst_pad_add_probe(src.get(), GST_PAD_PROBE_TYPE_BUFFER, countBuffers, &st->audioBuffers, nullptr);
        } else if (enc == QLatin1String("TELEPHONE-EVENT")) {
            bin = discardingBin({makeElement("rtpdtmfdepay")});
            st->dtmfPayloadType = pt;
        } else if (enc == QLatin1String("VP8")) {
            kind = MediaKind::Video;
            bin = videoDecoder(st, user);
        } else {
            bin = discardingBin({});
        }
    } catch (const MediaError &e) {
        qWarning() << "media: cannot decode" << enc << ":" << e.what();
        return;
    }

    gst_bin_add(GST_BIN(st->pipeline), bin);
    {
        GstRef<GstPad> binSink{gst_element_get_static_pad(bin, "sink")};
        gst_pad_add_probe(binSink.get(), GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, takeWhatIsAsked, nullptr, nullptr);
        if (gst_pad_link(pad, binSink.get()) != GST_PAD_LINK_OK)
            qWarning() << "media: could not link the incoming" << enc << "stream";
    }
    if (kind == MediaKind::Audio) {
        GstRef<GstPad> mixPad{gst_element_request_pad_simple(st->mixer, "sink_%u")};
        GstRef<GstPad> binSrc{gst_element_get_static_pad(bin, "src")};
        if (gst_pad_link(binSrc.get(), mixPad.get()) != GST_PAD_LINK_OK)
            qWarning() << "media: could not link decoded audio to playout";
    }
    gst_element_sync_state_with_parent(bin);
    postToCore(st, [kind](SessionCore &c) { c.onRemoteMedia(kind); });
}

RemoteStream::RemoteStream(StreamingPtr st, GstElement *volume)
    : m_st(std::move(st)), m_volume(gstRef(volume)), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

RemoteStream::~RemoteStream()
{
    m_st->remoteFrames->setCallback({});
}

void RemoteStream::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_st->remoteFrames->setCallback({});
    refresh();
}

void RemoteStream::setFrameCallback(std::function<void(const QImage &)> onFrame)
{
    if (m_stopped && onFrame)
        return;
    m_st->remoteFrames->setCallback(std::move(onFrame));
    updateVideo();
}

void RemoteStream::refresh()
{
    g_object_set(m_volume.get(), "mute", (m_audio && !m_stopped && m_st->certificate == 1) ? FALSE : TRUE, nullptr);
    updateVideo();
}

void SessionCore::buildPlayout()
{
    const GstMediaOptions &o = m_engine->options;
    // Playout exists from the start: the echo canceller on the send side looks its probe up by name when
    // it starts, which may be before the peer's first packet.
    // A funnel rather than a mixer: the peer sends one audio stream at a time (a new SSRC replaces the old
    // one), and a funnel adds neither a thread nor a block of delay.
    m_st->mixer = makeElement("funnel", "playout_in");
    m_playVolume = makeElement("volume", "playout_volume");
    g_object_set(m_playVolume, "mute", TRUE, nullptr);  // until the peer's certificate is verified
    // Every decoder ends in the playout format, so what leaves the funnel needs no conversion.
    std::vector<GstElement *> chain{m_st->mixer, capsFilter(kPlayoutCaps), m_playVolume};
    std::vector<GstElement *> sideBranch;
    if (o.echoCancel && hasElement("webrtcechoprobe") && hasElement("webrtcdsp")) {
        m_probeName = m_engine->uniqueName("aec_probe");
        GstElement *probe = makeElement("webrtcechoprobe", m_probeName.toUtf8().constData());
        m_echoAlignment = std::make_shared<EchoAlignment>(kCancellerRate);
        m_echoAlignment->watchPlayout(probe);
        // The probe takes what is played at the canceller's rate; the loudspeaker keeps 48 kHz. The branch
        // runs on the playout's thread (no queue) and renders nothing.
        GstElement *tee = makeElement("tee");
        chain.push_back(tee);
        GstElement *sink = makeElement("fakesink");
        g_object_set(sink, "sync", FALSE, "async", FALSE, "enable-last-sample", FALSE, nullptr);
        sideBranch = {tee, makeElement("audioresample"), capsFilter(kCancellerCaps), probe, sink};
    }
    GstElement *sink = nullptr;
    if (m_st->nullSink) {
        sink = makeElement("fakesink", "playout_sink");
        // Renders on time like a sound card with 10 ms periods would.
        g_object_set(sink, "sync", TRUE, "async", FALSE, "signal-handoffs", TRUE, "processing-deadline",
                     guint64(10 * GST_MSECOND), nullptr);
        connectStreaming(sink, "handoff", onPlayoutHandoff, m_st);
    } else if (!o.audioOutputDevice.isEmpty() && hasElement("pulsesink")) {
        sink = makeElement("pulsesink", "playout_sink");
        g_object_set(sink, "device", o.audioOutputDevice.toUtf8().constData(), nullptr);
        setPlayoutSinkBuffers(sink);
        m_st->output->adoptSink(sink);
    } else {
        sink = makeElement("autoaudiosink", "playout_sink");
        g_object_set(sink, "async-handling", TRUE, nullptr);
    }
    m_st->playSink = sink;
    chain.push_back(sink);
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(m_pipeline.get()), e);
    for (size_t i = 1; i < sideBranch.size(); ++i)
        gst_bin_add(GST_BIN(m_pipeline.get()), sideBranch[i]);
    // The canceller's branch is linked first, so the tee hands each buffer to the probe before the
    // loudspeaker: the sound server's sink blocks until its buffer has room, and behind it the probe got
    // what is played only when the loudspeaker took it. In some calls that was too late for the
    // microphone's blocks it is paired with, so the canceller was handed silence in the first seconds,
    // and a canceller started so took nothing off for the rest of the call.
    for (const auto *c : {&sideBranch, &chain})
        for (size_t i = 0; i + 1 < c->size(); ++i)
            if (!gst_element_link((*c)[i], (*c)[i + 1]))
                throw MediaError("Could not build the playout path");
    if (!m_st->nullSink) {
        GstRef<GstPad> pad{gst_element_get_static_pad(sink, "sink")};
        gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onPlayoutBuffer, streamingRef(m_st),
                          [](gpointer p) { deleteStreaming(p); });
    }
}

void SessionCore::adaptJitterBuffers()
{
    const GstMediaOptions &o = m_engine->options;
    std::vector<GstRef<GstElement>> jbs;
    {
        std::lock_guard lock(m_st->mutex);
        for (const GstRef<GstElement> &e : m_st->jitterBuffers)
            jbs.push_back(gstRef(e.get()));
    }
    for (const GstRef<GstElement> &ref : jbs) {
        GstElement *jb = ref.get();
        auto it = m_jitter.find(jb);
        if (it == m_jitter.end())
            it = m_jitter.emplace(jb, JitterState{JitterPolicy(o.jitterBufferMs, o.jitterBufferMaxMs), 0}).first;
        JitterState &js = it->second;
        GstStructure *stats = nullptr;
        g_object_get(jb, "stats", &stats, nullptr);
        guint64 late = 0, jitterNs = 0;
        if (stats) {
            gst_structure_get_uint64(stats, "num-late", &late);
            gst_structure_get_uint64(stats, "avg-jitter", &jitterNs);
            gst_structure_free(stats);
        }
        const quint64 newLate = late > js.late ? late - js.late : 0;
        js.late = late;
        const int before = js.policy.latencyMs();
        const int target = js.policy.next(newLate, int(jitterNs / GST_MSECOND));
        if (target != before)
            g_object_set(jb, "latency", guint(target), nullptr);
    }
}

void SessionCore::onRemoteMedia(MediaKind kind)
{
    if (m_closed || !remote)
        return;
    if (kind == MediaKind::Audio || kind == MediaKind::Video)
        remote->setTracks(remote->hasAudio() || kind == MediaKind::Audio, remote->hasVideo() || kind == MediaKind::Video);
    if (m_announcedRemote || kind == MediaKind::Other)
        return;
    m_announcedRemote = true;
    if (facade && facade->onRemoteStream) {
        auto cb = facade->onRemoteStream;
        cb(remote.get());
    }
}

void SessionCore::onDtmfEvent(int event)
{
    const QChar tone = dtmfTone(event);
    if (m_closed || tone.isNull())
        return;
    if (facade && facade->onDtmfReceived) {
        auto cb = facade->onDtmfReceived;
        cb(tone);
    }
}

} // namespace platform::gstmedia
