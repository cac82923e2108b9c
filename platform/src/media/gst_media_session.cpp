#include "gst_media_session.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/webrtc/webrtc.h>
#include <nice/nice.h>

#include <QCryptographicHash>
#include <QDebug>
#include <QPointer>
#include <QQueue>
#include <QTimer>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <cstring>

namespace platform::gstmedia {

namespace {

constexpr const char *kPlayoutCaps = "audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved";

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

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

QChar dtmfTone(int event)
{
    static const char tones[] = "0123456789*#ABCD";
    return event >= 0 && event < 16 ? QChar(QLatin1Char(tones[event])) : QChar();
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
    LatchPtr latch = std::make_shared<Latch>();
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
                if (pending->latch->isOpen())
                    return;
                pending->reply = copy;
                pending->latch->open();
            });
        },
        new Ctx{pending, relay}, [](gpointer user) { delete static_cast<Ctx *>(user); });
}

GstPad *findSinkPad(GstElement *webrtc, GstWebRTCRTPTransceiver *trans)
{
    GstPad *found = nullptr;
    GstIterator *it = gst_element_iterate_sink_pads(webrtc);
    GValue v = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &v) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_get_object(&v));
        GstWebRTCRTPTransceiver *t = nullptr;
        g_object_get(pad, "transceiver", &t, nullptr);
        if (t == trans)
            found = GST_PAD(gst_object_ref(pad));
        if (t)
            gst_object_unref(t);
        g_value_reset(&v);
    }
    g_value_unset(&v);
    gst_iterator_free(it);
    return found;
}

GstElement *binOf(std::initializer_list<GstElement *> chain, bool ghostSink, bool ghostSrc)
{
    GstElement *bin = gst_bin_new(nullptr);
    GstElement *prev = nullptr;
    for (GstElement *e : chain) {
        gst_bin_add(GST_BIN(bin), e);
        if (prev && !gst_element_link(prev, e)) {
            gst_object_unref(gst_object_ref_sink(bin));
            throw MediaError(std::string("Could not link ") + GST_OBJECT_NAME(prev) + " to " + GST_OBJECT_NAME(e));
        }
        prev = e;
    }
    if (ghostSink) {
        GstPad *p = gst_element_get_static_pad(*chain.begin(), "sink");
        gst_element_add_pad(bin, gst_ghost_pad_new("sink", p));
        gst_object_unref(p);
    }
    if (ghostSrc) {
        GstPad *p = gst_element_get_static_pad(*(chain.end() - 1), "src");
        gst_element_add_pad(bin, gst_ghost_pad_new("src", p));
        gst_object_unref(p);
    }
    return bin;
}

GstElement *capsFilter(const char *caps)
{
    GstElement *f = makeElement("capsfilter");
    GstCaps *c = gst_caps_from_string(caps);
    g_object_set(f, "caps", c, nullptr);
    gst_caps_unref(c);
    return f;
}

} // namespace

// State the streaming threads touch. Shared (by reference count) with the signal handlers, so it outlives
// whichever of session and pipeline goes first.
struct Streaming {
    std::shared_ptr<MainRelay> relay;
    std::weak_ptr<SessionCore> core;  // locked only on the main thread
    GstElement *pipeline = nullptr;   // the rest are borrowed from the pipeline, which outlives the threads
    GstElement *mixer = nullptr;
    GstElement *playSink = nullptr;
    bool nullSink = true;
    std::shared_ptr<FrameRelay> remoteFrames;

    std::atomic<quint64> audioBuffers{0};
    std::atomic<quint64> videoFrames{0};
    std::atomic<double> levelDb{-200.0};
    std::atomic<qint64> firstAudioNs{0};
    std::atomic<qint64> lastAudioNs{0};
    std::atomic<int> dtmfPayloadType{-1};
    std::atomic<bool> remoteVideoWanted{false};

    // webrtcbin 1.22 accepts whatever certificate the peer shows in the DTLS handshake; the check against
    // the fingerprint of the peer's description is ours. Until it passes, nothing is played, shown or
    // sent. 0: not known yet, 1: matches, -1: does not.
    std::atomic<int> certificate{0};
    QList<QPair<QString, QByteArray>> expectedFingerprints;  // mutex
    QList<QByteArray> peerCertificates;                      // DER; mutex

    std::mutex mutex;
    LocalStream::AudioTap playoutTap;
    std::vector<GstElement *> videoValves;     // referenced
    std::vector<GstElement *> jitterBuffers;   // referenced
    std::shared_ptr<PlayoutOutput> output;     // speaker switching
    double levelAcc = 0;
    int levelCount = 0;

    ~Streaming()
    {
        for (GstElement *e : videoValves)
            gst_object_unref(e);
        for (GstElement *e : jitterBuffers)
            gst_object_unref(e);
    }

    void setRemoteVideoWanted(bool wanted)
    {
        remoteVideoWanted = wanted;
        const bool pass = wanted && certificate == 1;
        std::lock_guard lock(mutex);
        for (GstElement *v : videoValves)
            g_object_set(v, "drop", pass ? FALSE : TRUE, nullptr);
    }

    // With mutex held: -1 when a certificate seen matches no announced fingerprint, 1 when all match,
    // 0 while either side is still missing.
    int checkCertificatesLocked() const
    {
        if (peerCertificates.isEmpty() || expectedFingerprints.isEmpty())
            return 0;
        for (const QByteArray &der : peerCertificates) {
            bool matched = false;
            for (const auto &[algo, digest] : expectedFingerprints) {
                std::optional<QCryptographicHash::Algorithm> a;
                if (algo == QLatin1String("sha-1"))
                    a = QCryptographicHash::Sha1;
                else if (algo == QLatin1String("sha-224"))
                    a = QCryptographicHash::Sha224;
                else if (algo == QLatin1String("sha-256"))
                    a = QCryptographicHash::Sha256;
                else if (algo == QLatin1String("sha-384"))
                    a = QCryptographicHash::Sha384;
                else if (algo == QLatin1String("sha-512"))
                    a = QCryptographicHash::Sha512;
                if (a && QCryptographicHash::hash(der, *a) == digest) {
                    matched = true;
                    break;
                }
            }
            if (!matched)
                return -1;
        }
        return 1;
    }
};
using StreamingPtr = std::shared_ptr<Streaming>;

namespace {
Streaming *streamingFrom(gpointer user)
{
    return static_cast<StreamingPtr *>(user)->get();
}
void deleteStreaming(gpointer user, GClosure * = nullptr)
{
    delete static_cast<StreamingPtr *>(user);
}
} // namespace

class RemoteStream : public MediaStream {
public:
    RemoteStream(StreamingPtr st, GstElement *volume)
        : m_st(std::move(st)), m_volume(GST_ELEMENT(gst_object_ref(volume))),
          m_id(QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
    }
    ~RemoteStream() override
    {
        m_st->remoteFrames->setCallback({});
        gst_object_unref(m_volume);
    }
    QString id() const override { return m_id; }
    bool isLocal() const override { return false; }
    bool hasAudio() const override { return m_hasAudio; }
    bool hasVideo() const override { return m_hasVideo; }
    void setAudioEnabled(bool enabled) override
    {
        m_audio = enabled;
        refresh();
    }
    bool audioEnabled() const override { return m_audio; }
    void setVideoEnabled(bool enabled) override
    {
        m_video = enabled;
        updateVideo();
    }
    bool videoEnabled() const override { return m_video; }
    bool switchCamera() override { return false; }
    void stop() override
    {
        if (m_stopped)
            return;
        m_stopped = true;
        m_st->remoteFrames->setCallback({});
        refresh();
    }
    bool isStopped() const override { return m_stopped; }
    void setFrameCallback(std::function<void(const QImage &)> onFrame) override
    {
        if (m_stopped && onFrame)
            return;
        m_st->remoteFrames->setCallback(std::move(onFrame));
        updateVideo();
    }

    void setTracks(bool audio, bool video)
    {
        m_hasAudio = audio;
        m_hasVideo = video;
    }

    // Plays and shows only what an enabled, running, verified stream delivers.
    void refresh()
    {
        g_object_set(m_volume, "mute", (m_audio && !m_stopped && m_st->certificate == 1) ? FALSE : TRUE, nullptr);
        updateVideo();
    }

private:
    void updateVideo() { m_st->setRemoteVideoWanted(m_video && !m_stopped && m_st->remoteFrames->wanted()); }

    StreamingPtr m_st;
    GstElement *m_volume;
    QString m_id;
    bool m_hasAudio = false;
    bool m_hasVideo = false;
    bool m_audio = true;
    bool m_video = true;
    bool m_stopped = false;
};

class SessionCore : public std::enable_shared_from_this<SessionCore> {
public:
    SessionCore(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config, std::shared_ptr<MediaStream> local);
    ~SessionCore();
    void init();

    static QCoro::Task<QString> createOffer(std::shared_ptr<SessionCore> self, MediaDirection direction);
    static QCoro::Task<QString> createAnswer(std::shared_ptr<SessionCore> self, QString offerText, bool voiceOnly);
    static QCoro::Task<void> setRemoteAnswer(std::shared_ptr<SessionCore> self, QString answerText);

    void setSending(bool sending);
    void sendDtmf(QChar tone, int durationMs, int gapMs);
    void setSpeakerOn(bool on);
    void close();
    Session::Stats stats() const;
    void setPlayoutTap(LocalStream::AudioTap tap)
    {
        std::lock_guard lock(m_st->mutex);
        m_st->playoutTap = std::move(tap);
    }
    RemoteStream *announcedRemote() const { return m_announcedRemote ? remote.get() : nullptr; }

    Session *facade = nullptr;
    std::shared_ptr<MediaStream> localStream;
    std::unique_ptr<RemoteStream> remote;
    bool speakerOn() const { return m_st->output->speakerOn(); }
    GstElement *pipeline = nullptr;

    // Main-thread handlers of what the streaming threads report.
    void onGatheringState(GstWebRTCICEGatheringState state);
    void onIceState(GstWebRTCICEConnectionState state);
    void onConnectionState(GstWebRTCPeerConnectionState state);
    void onRemoteMedia(MediaKind kind);
    void onDtmfEvent(int event);
    void onPipelineError(const QString &text);
    void onCertificateChecked(int result);

private:
    struct Negotiated {
        std::optional<RtpCodec> audio;
        std::optional<RtpCodec> telephoneEvent;
        std::optional<RtpCodec> video;
        bool sendAudio = false, recvAudio = false, sendVideo = false, recvVideo = false;
    };
    struct Dtmf {
        int event;
        int durationMs;
        int gapMs;
    };

    void ensureOpen() const;
    void checkOpen() const;
    void buildPipeline();
    void setupIce();
    void addTransceivers(bool audio, bool video, const QList<RtpCodec> &audioCodecs);
    static QCoro::Task<std::shared_ptr<GstStructure>> call(std::shared_ptr<SessionCore> self, const char *signal,
                                                           gpointer arg);
    // Our local description once gathering is complete (or capped), with our directions, rejections and
    // telephone events written in (m_out*).
    static QCoro::Task<QString> finishLocalDescription(std::shared_ptr<SessionCore> self);
    void track(const LatchPtr &latch);
    void applyNegotiation(const Sdp &localSdp, const Sdp &remoteSdp, bool weOffered);
    void linkAudioSend();
    void linkVideoSend();
    void unlinkSendBin(GstElement *&bin);
    void updateValves();
    void nextDtmf();
    void adaptJitterBuffers();
    void reportFailure(const QString &text);
    void expectFingerprints(const Sdp &remote);
    LocalStream *local() const { return dynamic_cast<LocalStream *>(localStream.get()); }
    bool canSendAudio() const { return local() && local()->hasAudio() && !local()->isStopped(); }
    bool canSendVideo() const { return local() && local()->hasVideo() && !local()->isStopped(); }

    std::shared_ptr<EngineCore> m_engine;
    MediaSessionConfig m_config;
    std::shared_ptr<MainRelay> m_relay;
    StreamingPtr m_st;
    GstElement *m_webrtc = nullptr;
    GstElement *m_playVolume = nullptr;
    QString m_probeName;
    GstWebRTCRTPTransceiver *m_audioTrans = nullptr;
    GstWebRTCRTPTransceiver *m_videoTrans = nullptr;
    bool m_closed = false;
    bool m_busy = false;
    bool m_failed = false;
    bool m_offerPending = false;
    QString m_lastLocal;
    QList<RtpCodec> m_offeredTelephoneEvents;
    Negotiated m_neg;
    bool m_userSending = true;
    MediaDirection m_wishAudio = MediaDirection::SendRecv;  // what our last offer asked for
    MediaDirection m_wishVideo = MediaDirection::SendRecv;
    QList<MediaDirection> m_outDirections;  // for finishLocalDescription
    QList<int> m_outRejected;               // m-lines we refuse (finishLocalDescription)
    bool m_outIsOffer = false;
    QList<MediaKind> m_layout;              // the m-lines of the negotiated session, in order
    GstElement *m_audioSendBin = nullptr, *m_audioValve = nullptr, *m_dtmfSrc = nullptr;
    GstElement *m_videoSendBin = nullptr, *m_videoValve = nullptr;
    std::optional<RtpCodec> m_linkedAudio, m_linkedVideo;
    int m_audioAttach = 0, m_videoAttach = 0;
    LatchPtr m_gatherLatch;
    bool m_gatheringComplete = false;
    std::vector<std::weak_ptr<Latch>> m_waits;
    QQueue<Dtmf> m_dtmfQueue;
    bool m_dtmfBusy = false;
    QTimer *m_jitterTimer = nullptr;
    struct JitterState {
        JitterPolicy policy;
        quint64 late = 0;
    };
    std::map<GstElement *, JitterState> m_jitter;
    QString m_iceState = QStringLiteral("new");
    bool m_announcedRemote = false;
};

// ---------------------------------------------------------------------------------------------------------
// Streaming-thread callbacks

namespace {

void postToCore(Streaming *st, std::function<void(SessionCore &)> fn)
{
    std::weak_ptr<SessionCore> weak = st->core;
    st->relay->post([weak, fn = std::move(fn)] {
        if (auto core = weak.lock())
            fn(*core);
    });
}

GstPadProbeReturn countBuffers(GstPad *, GstPadProbeInfo *, gpointer counter)
{
    ++*static_cast<std::atomic<quint64> *>(counter);
    return GST_PAD_PROBE_OK;
}

void measurePlayout(Streaming *st, GstBuffer *buf, GstClockTime renderTime)
{
    const qint64 now = steadyNowNs();
    if (st->firstAudioNs == 0)
        st->firstAudioNs = now;
    st->lastAudioNs = now;
    GstMapInfo map;
    if (!gst_buffer_map(buf, &map, GST_MAP_READ))
        return;
    const auto *s = reinterpret_cast<const qint16 *>(map.data);
    const int n = int(map.size / 2);
    LocalStream::AudioTap tap;
    {
        std::lock_guard lock(st->mutex);
        for (int i = 0; i < n; ++i)
            st->levelAcc += double(s[i]) * double(s[i]);
        st->levelCount += n;
        if (st->levelCount >= 2400) {  // 50 ms at 48 kHz
            const double rms = std::sqrt(st->levelAcc / st->levelCount) / 32768.0;
            st->levelDb = rms > 0 ? 20.0 * std::log10(rms) : -200.0;
            st->levelAcc = 0;
            st->levelCount = 0;
        }
        tap = st->playoutTap;
    }
    if (tap)
        tap(s, n, 48000, renderTime);
    gst_buffer_unmap(buf, &map);
}

// The null sink calls this when the buffer is due, i.e. when it would be heard.
void onPlayoutHandoff(GstElement *, GstBuffer *buf, GstPad *, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstClock *clock = gst_element_get_clock(st->playSink);
    GstClockTime now = GST_CLOCK_TIME_NONE;
    if (clock) {
        now = gst_clock_get_time(clock);
        gst_object_unref(clock);
    }
    measurePlayout(st, buf, now);
}

// Device sinks: the render time is the running time plus the pipeline latency.
GstPadProbeReturn onPlayoutBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    GstClockTime rt = GST_BUFFER_PTS(buf);
    if (GstEvent *seg = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
        const GstSegment *segment = nullptr;
        gst_event_parse_segment(seg, &segment);
        rt = gst_segment_to_running_time(segment, GST_FORMAT_TIME, rt);
        gst_event_unref(seg);
    }
    if (GST_CLOCK_TIME_IS_VALID(rt))
        rt += gst_pipeline_get_latency(GST_PIPELINE(st->pipeline)) + gst_element_get_base_time(st->playSink);
    measurePlayout(st, buf, rt);
    return GST_PAD_PROBE_OK;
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
        GstElement *dec = makeElement("opusdec");
        // In-band FEC makes the decoder hold a packet back (it reports 120 ms of latency for it): too
        // much for conversation. Loss concealment covers the gaps instead.
        g_object_set(dec, "plc", TRUE, "use-inband-fec", FALSE, nullptr);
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

void onPadAdded(GstElement *, GstPad *pad, gpointer user)
{
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    Streaming *st = streamingFrom(user);
    GstCaps *caps = gst_pad_get_current_caps(pad);
    if (!caps)
        caps = gst_pad_query_caps(pad, nullptr);
    const GstStructure *s = caps && !gst_caps_is_empty(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
    const QString enc = QString::fromUtf8(s ? gst_structure_get_string(s, "encoding-name") : "").toUpper();
    int pt = -1;
    if (s)
        gst_structure_get_int(s, "payload", &pt);
    if (caps)
        gst_caps_unref(caps);

    MediaKind kind = MediaKind::Other;
    GstElement *bin = nullptr;
    try {
        if ((bin = audioDecoder(enc))) {
            kind = MediaKind::Audio;
            GstPad *src = gst_element_get_static_pad(bin, "src");
            gst_pad_add_probe(src, GST_PAD_PROBE_TYPE_BUFFER, countBuffers, &st->audioBuffers, nullptr);
            gst_object_unref(src);
        } else if (enc == QLatin1String("TELEPHONE-EVENT")) {
            GstElement *sink = makeElement("fakesink");
            g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
            bin = binOf({makeElement("rtpdtmfdepay"), sink}, true, false);
            st->dtmfPayloadType = pt;
        } else if (enc == QLatin1String("VP8")) {
            kind = MediaKind::Video;
            GstElement *dec = makeElement("vp8dec");
            GstElement *valve = makeElement("valve");
            g_object_set(valve, "drop", (st->remoteVideoWanted && st->certificate == 1) ? FALSE : TRUE, nullptr);
            GstElement *sink = makeElement("appsink");
            g_object_set(sink, "sync", FALSE, "async", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
            GstAppSinkCallbacks cbs;
            memset(&cbs, 0, sizeof cbs);
            cbs.new_sample = onRemoteVideoSample;
            gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cbs, new StreamingPtr(*static_cast<StreamingPtr *>(user)),
                                       [](gpointer p) { delete static_cast<StreamingPtr *>(p); });
            GstElement *depay = makeElement("rtpvp8depay");
            // A lost packet asks the sender for a keyframe (PLI) instead of decoding garbage until the next.
            if (g_object_class_find_property(G_OBJECT_GET_CLASS(depay), "request-keyframe"))
                g_object_set(depay, "request-keyframe", TRUE, "wait-for-keyframe", TRUE, nullptr);
            bin = binOf({depay, dec, valve, makeElement("videoconvert"),
                         capsFilter("video/x-raw,format=BGRx"), sink},
                        true, false);
            GstPad *decSrc = gst_element_get_static_pad(dec, "src");
            gst_pad_add_probe(decSrc, GST_PAD_PROBE_TYPE_BUFFER, countBuffers, &st->videoFrames, nullptr);
            gst_object_unref(decSrc);
            std::lock_guard lock(st->mutex);
            st->videoValves.push_back(GST_ELEMENT(gst_object_ref(valve)));
        } else {
            GstElement *sink = makeElement("fakesink");
            g_object_set(sink, "async", FALSE, "sync", FALSE, nullptr);
            bin = binOf({sink}, true, false);
        }
    } catch (const MediaError &e) {
        qWarning() << "media: cannot decode" << enc << ":" << e.what();
        return;
    }

    gst_bin_add(GST_BIN(st->pipeline), bin);
    GstPad *binSink = gst_element_get_static_pad(bin, "sink");
    if (gst_pad_link(pad, binSink) != GST_PAD_LINK_OK)
        qWarning() << "media: could not link the incoming" << enc << "stream";
    gst_object_unref(binSink);
    if (kind == MediaKind::Audio) {
        GstPad *mixPad = gst_element_request_pad_simple(st->mixer, "sink_%u");
        GstPad *binSrc = gst_element_get_static_pad(bin, "src");
        if (gst_pad_link(binSrc, mixPad) != GST_PAD_LINK_OK)
            qWarning() << "media: could not link decoded audio to playout";
        gst_object_unref(binSrc);
        gst_object_unref(mixPad);
    }
    gst_element_sync_state_with_parent(bin);
    postToCore(st, [kind](SessionCore &c) { c.onRemoteMedia(kind); });
}

void onGatheringNotify(GObject *webrtc, GParamSpec *, gpointer user)
{
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    postToCore(streamingFrom(user), [state](SessionCore &c) { c.onGatheringState(state); });
}

void onIceNotify(GObject *webrtc, GParamSpec *, gpointer user)
{
    GstWebRTCICEConnectionState state;
    g_object_get(webrtc, "ice-connection-state", &state, nullptr);
    postToCore(streamingFrom(user), [state](SessionCore &c) { c.onIceState(state); });
}

void onConnectionNotify(GObject *webrtc, GParamSpec *, gpointer user)
{
    GstWebRTCPeerConnectionState state;
    g_object_get(webrtc, "connection-state", &state, nullptr);
    postToCore(streamingFrom(user), [state](SessionCore &c) { c.onConnectionState(state); });
}

// Called by dtlsdec (on its DTLS thread) when the peer presents its certificate.
void onPeerCertificate(GObject *dtlsdec, GParamSpec *, gpointer user)
{
    Streaming *st = streamingFrom(user);
    gchar *pem = nullptr;
    g_object_get(dtlsdec, "peer-pem", &pem, nullptr);
    const QByteArray text(pem ? pem : "");
    g_free(pem);
    const int begin = text.indexOf("-----BEGIN CERTIFICATE-----");
    const int end = text.indexOf("-----END CERTIFICATE-----", begin);
    QByteArray der;
    if (begin >= 0 && end > begin) {
        const int body = begin + int(strlen("-----BEGIN CERTIFICATE-----"));
        der = QByteArray::fromBase64(text.mid(body, end - body).simplified().replace(' ', ""));
    }
    int result = 0;
    {
        std::lock_guard lock(st->mutex);
        // An unreadable certificate never matches.
        st->peerCertificates.append(der.isEmpty() ? QByteArray("unreadable") : der);
        result = st->checkCertificatesLocked();
    }
    if (result != 0)
        postToCore(st, [result](SessionCore &c) { c.onCertificateChecked(result); });
}

void onDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstElementFactory *f = gst_element_get_factory(element);
    const char *name = f ? GST_OBJECT_NAME(f) : "";
    if (g_str_equal(name, "dtlsdec")) {
        g_signal_connect_data(element, "notify::peer-pem", G_CALLBACK(onPeerCertificate),
                              new StreamingPtr(*static_cast<StreamingPtr *>(user)), deleteStreaming, GConnectFlags(0));
    } else if (g_str_equal(name, "clocksync")) {
        // webrtcbin paces what enters each sink pad against the clock (for sources that are not live).
        // Ours are live and stamped at capture; holding them again only adds delay.
        g_object_set(element, "sync", FALSE, nullptr);
    } else if (g_str_equal(name, "rtpjitterbuffer")) {
        std::lock_guard lock(st->mutex);
        st->jitterBuffers.push_back(GST_ELEMENT(gst_object_ref(element)));
    } else if (g_str_equal(name, "pulsesink") && !st->nullSink) {
        // The sound server's sink inside autoaudiosink: short buffers for conversation, no preroll wait.
        g_object_set(element, "buffer-time", gint64(60000), "latency-time", gint64(10000), "async", FALSE, nullptr);
        st->output->adoptSink(element);
    }
}

GstBusSyncReply onSessionBus(GstBus *, GstMessage *msg, gpointer user)
{
    Streaming *st = streamingFrom(user);
    switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ERROR: {
        GError *err = nullptr;
        gchar *dbg = nullptr;
        gst_message_parse_error(msg, &err, &dbg);
        const QString text = QString::fromUtf8(err ? err->message : "media pipeline error");
        qWarning().noquote() << "media: pipeline error from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << ":" << text
                             << (dbg ? dbg : "");
        g_clear_error(&err);
        g_free(dbg);
        postToCore(st, [text](SessionCore &c) { c.onPipelineError(text); });
        break;
    }
    case GST_MESSAGE_WARNING: {
        GError *err = nullptr;
        gst_message_parse_warning(msg, &err, nullptr);
        qWarning().noquote() << "media: warning from" << GST_OBJECT_NAME(GST_MESSAGE_SRC(msg)) << ":"
                             << (err ? err->message : "");
        g_clear_error(&err);
        break;
    }
    case GST_MESSAGE_LATENCY: {
        GstElement *pipeline = GST_ELEMENT(gst_object_ref(st->pipeline));
        st->relay->post([pipeline] {
            gst_bin_recalculate_latency(GST_BIN(pipeline));
            gst_object_unref(pipeline);
        });
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        const GstStructure *s = gst_message_get_structure(msg);
        // rtpdtmfdepay reports each received event once, at its start.
        if (s && gst_structure_has_name(s, "dtmf-event") && GST_MESSAGE_SRC(msg)
            && g_str_has_prefix(G_OBJECT_TYPE_NAME(GST_MESSAGE_SRC(msg)), "GstRtpDTMFDepay")) {
            int number = -1;
            gst_structure_get_int(s, "number", &number);
            postToCore(st, [number](SessionCore &c) { c.onDtmfEvent(number); });
        }
        break;
    }
    default:
        break;
    }
    return GST_BUS_DROP;
}

template<class Fn>
void connectStreaming(gpointer instance, const char *signal, Fn fn, const StreamingPtr &st)
{
    g_signal_connect_data(instance, signal, G_CALLBACK(fn), new StreamingPtr(st), deleteStreaming, GConnectFlags(0));
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// SessionCore

SessionCore::SessionCore(std::shared_ptr<EngineCore> engine, const MediaSessionConfig &config,
                         std::shared_ptr<MediaStream> local)
    : localStream(std::move(local)), m_engine(std::move(engine)), m_config(config),
      m_relay(std::make_shared<MainRelay>()), m_st(std::make_shared<Streaming>())
{
    m_st->relay = m_relay;
    m_st->remoteFrames = std::make_shared<FrameRelay>(m_relay);
    m_st->nullSink = !m_engine->options.playToDevice;
    m_st->output = std::make_shared<PlayoutOutput>(m_engine->options.audioOutputDevice,
                                                   m_engine->options.speakerOutputDevice);
    // The speakerphone of the stream this call sends switches the call's output too.
    if (LocalStream *l = this->local()) {
        l->addPlayout(m_st->output);
        m_st->output->setSpeakerOn(l->speakerphoneOn());
    }
}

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
    if (pipeline) {
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
        gst_object_unref(pipeline);
    }
    if (m_audioTrans)
        gst_object_unref(m_audioTrans);
    if (m_videoTrans)
        gst_object_unref(m_videoTrans);
    delete m_jitterTimer;
}

void SessionCore::buildPipeline()
{
    const GstMediaOptions &o = m_engine->options;
    pipeline = m_engine->newPipeline(m_engine->uniqueName("call"));
    gst_object_ref_sink(pipeline);
    m_st->pipeline = pipeline;
    {
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, onSessionBus, new StreamingPtr(m_st), [](gpointer p) { deleteStreaming(p); });
        gst_object_unref(bus);
    }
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

    // Playout exists from the start: the echo canceller on the send side looks its probe up by name when
    // it starts, which may be before the peer's first packet.
    // A funnel rather than a mixer: the peer sends one audio stream at a time (a new SSRC replaces the old
    // one), and a funnel adds neither a thread nor a block of delay.
    m_st->mixer = makeElement("funnel", "playout_in");
    m_playVolume = makeElement("volume", "playout_volume");
    g_object_set(m_playVolume, "mute", TRUE, nullptr);  // until the peer's certificate is verified
    // Every decoder ends in the playout format, so what leaves the funnel needs no conversion.
    std::vector<GstElement *> chain{m_st->mixer, capsFilter(kPlayoutCaps), m_playVolume};
    if (o.echoCancel && hasElement("webrtcechoprobe") && hasElement("webrtcdsp")) {
        m_probeName = m_engine->uniqueName("aec_probe");
        chain.push_back(makeElement("webrtcechoprobe", m_probeName.toUtf8().constData()));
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
        g_object_set(sink, "device", o.audioOutputDevice.toUtf8().constData(), "buffer-time", gint64(60000),
                     "latency-time", gint64(10000), "async", FALSE, nullptr);
        m_st->output->adoptSink(sink);
    } else {
        sink = makeElement("autoaudiosink", "playout_sink");
        g_object_set(sink, "async-handling", TRUE, nullptr);
    }
    m_st->playSink = sink;
    chain.push_back(sink);
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(pipeline), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i)
        if (!gst_element_link(chain[i], chain[i + 1]))
            throw MediaError("Could not build the playout path");
    if (!m_st->nullSink) {
        GstPad *pad = gst_element_get_static_pad(sink, "sink");
        gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, onPlayoutBuffer, new StreamingPtr(m_st),
                          [](gpointer p) { deleteStreaming(p); });
        gst_object_unref(pad);
    }

    remote = std::make_unique<RemoteStream>(m_st, m_playVolume);

    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        throw MediaError("The call's media pipeline did not start");

    m_jitterTimer = new QTimer;
    m_jitterTimer->setInterval(1000);
    std::weak_ptr<SessionCore> weak = weak_from_this();
    QObject::connect(m_jitterTimer, &QTimer::timeout, [weak] {
        if (auto c = weak.lock())
            c->adaptJitterBuffers();
    });
    m_jitterTimer->start();
}

void SessionCore::setupIce()
{
    GObject *ice = nullptr;
    g_object_get(m_webrtc, "ice-agent", &ice, nullptr);
    if (ice) {
        // TCP host candidates help no SIP peer and slow gathering; UDP (with STUN) it is.
        if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "ice-tcp"))
            g_object_set(ice, "ice-tcp", FALSE, nullptr);
        if (m_engine->options.loopbackIceOnly && g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
            NiceAgent *agent = nullptr;
            g_object_get(ice, "agent", &agent, nullptr);
            if (agent) {
                NiceAddress addr;
                nice_address_init(&addr);
                nice_address_set_from_string(&addr, "127.0.0.1");
                nice_agent_add_local_address(agent, &addr);
                g_object_unref(agent);
            }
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
            g_object_set(m_webrtc, "stun-server", ("stun://" + rest).toUtf8().constData(), nullptr);
            break;  // webrtcbin takes one STUN server
        }
        qWarning() << "media: ignoring ICE server" << u << "(only STUN URLs are used)";
    }
}

void SessionCore::ensureOpen() const
{
    if (m_closed)
        throw MediaError("The call's media session is closed");
}

void SessionCore::checkOpen() const
{
    ensureOpen();
    if (m_failed)
        throw MediaError("The call's media failed");
}

QCoro::Task<std::shared_ptr<GstStructure>> SessionCore::call(std::shared_ptr<SessionCore> self, const char *signal,
                                                             gpointer arg)
{
    auto pending = std::make_shared<PendingReply>();
    self->track(pending->latch);
    GstPromise *promise = promiseFor(pending, self->m_relay);
    g_signal_emit_by_name(self->m_webrtc, signal, arg, promise);
    gst_promise_unref(promise);
    co_await waitFor(pending->latch);
    self->ensureOpen();
    const QString err = errorText(pending->reply.get());
    if (!err.isEmpty())
        throw MediaError(std::string("webrtcbin ") + signal + ": " + err.toStdString());
    co_return pending->reply;
}

void SessionCore::track(const LatchPtr &latch)
{
    // close() wakes everything still waiting; forget the waits that are over.
    m_waits.erase(std::remove_if(m_waits.begin(), m_waits.end(), [](const std::weak_ptr<Latch> &w) { return w.expired(); }),
                  m_waits.end());
    m_waits.push_back(latch);
}

void SessionCore::addTransceivers(bool audio, bool video, const QList<RtpCodec> &audioCodecs)
{
    if (audio && !m_audioTrans) {
        GstCaps *caps = codecPreferenceCaps(MediaKind::Audio, audioCodecs);
        g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps,
                              &m_audioTrans);
        gst_caps_unref(caps);
    }
    if (video && !m_videoTrans) {
        GstCaps *caps = codecPreferenceCaps(MediaKind::Video, offerVideoCodecs());
        g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV, caps,
                              &m_videoTrans);
        gst_caps_unref(caps);
        if (m_videoTrans && g_object_class_find_property(G_OBJECT_GET_CLASS(m_videoTrans), "do-nack"))
            g_object_set(m_videoTrans, "do-nack", TRUE, nullptr);
    }
}

QCoro::Task<QString> SessionCore::finishLocalDescription(std::shared_ptr<SessionCore> self)
{
    // Non-trickle: the description goes out once gathering is complete, or when the cap says so.
    if (!self->m_gatheringComplete) {
        auto latch = self->m_gatherLatch;
        latch->armTimeout(latch, std::max(0, self->m_config.iceGatheringTimeoutMs));
        co_await waitFor(latch);
        self->ensureOpen();
        if (latch->timedOut())
            qWarning() << "media: ICE gathering not complete after" << self->m_config.iceGatheringTimeoutMs
                       << "ms; sending the candidates found so far";
    }
    GstWebRTCSessionDescription *desc = nullptr;
    g_object_get(self->m_webrtc, "local-description", &desc, nullptr);
    if (!desc)
        throw MediaError("webrtcbin has no local description");
    GstSDPMessage *copy = nullptr;
    gst_sdp_message_copy(desc->sdp, &copy);
    gst_webrtc_session_description_free(desc);
    Sdp sdp = Sdp::adopt(copy);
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
    const QString text = sdp.toText();
    self->m_lastLocal = text;
    co_return text;
}

QCoro::Task<QString> SessionCore::createOffer(std::shared_ptr<SessionCore> self, MediaDirection direction)
{
    self->checkOpen();
    if (self->m_busy)
        throw MediaError("Another offer or answer is being made for this call");
    self->m_busy = true;
    struct Busy {
        SessionCore *c;
        ~Busy() { c->m_busy = false; }
    } busy{self.get()};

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

    auto reply = co_await call(self, "create-offer", nullptr);
    GstWebRTCSessionDescription *offer = nullptr;
    if (reply)
        gst_structure_get(reply.get(), "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
    if (!offer)
        throw MediaError("webrtcbin made no offer");
    self->m_gatherLatch = std::make_shared<Latch>();
    self->track(self->m_gatherLatch);
    {
        GstWebRTCICEGatheringState state;
        g_object_get(self->m_webrtc, "ice-gathering-state", &state, nullptr);
        self->m_gatheringComplete = self->m_gatheringComplete && state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    }
    auto setLocal = call(self, "set-local-description", offer);
    try {
        co_await std::move(setLocal);
    } catch (...) {
        gst_webrtc_session_description_free(offer);
        throw;
    }
    gst_webrtc_session_description_free(offer);
    self->m_outDirections.clear();
    self->m_outRejected.clear();
    self->m_outIsOffer = true;
    {
        GstWebRTCSessionDescription *desc = nullptr;
        g_object_get(self->m_webrtc, "local-description", &desc, nullptr);
        if (desc) {
            for (guint i = 0; i < gst_sdp_message_medias_len(desc->sdp); ++i) {
                const bool video = g_strcmp0(gst_sdp_media_get_media(gst_sdp_message_get_media(desc->sdp, i)), "video") == 0;
                self->m_outDirections.append(video ? self->m_wishVideo : self->m_wishAudio);
            }
            gst_webrtc_session_description_free(desc);
        }
    }
    QString text = co_await finishLocalDescription(self);
    self->m_offerPending = true;
    co_return text;
}

QCoro::Task<QString> SessionCore::createAnswer(std::shared_ptr<SessionCore> self, QString offerText, bool voiceOnly)
{
    self->checkOpen();
    if (self->m_busy)
        throw MediaError("Another offer or answer is being made for this call");
    self->m_busy = true;
    struct Busy {
        SessionCore *c;
        ~Busy() { c->m_busy = false; }
    } busy{self.get()};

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
    {
        GstCaps *caps = codecPreferenceCaps(MediaKind::Audio, audioPrefs);
        g_object_set(self->m_audioTrans, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (video && self->m_videoTrans) {
        GstCaps *caps = codecPreferenceCaps(MediaKind::Video, {*video});
        g_object_set(self->m_videoTrans, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }

    const QString realOffer = offer.toText();
    self->expectFingerprints(offer);
    GstWebRTCSessionDescription *remoteDesc =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_OFFER, forWebrtc.take());
    auto setRemote = call(self, "set-remote-description", remoteDesc);
    try {
        co_await std::move(setRemote);
    } catch (...) {
        gst_webrtc_session_description_free(remoteDesc);
        throw;
    }
    gst_webrtc_session_description_free(remoteDesc);

    auto reply = co_await call(self, "create-answer", nullptr);
    GstWebRTCSessionDescription *answer = nullptr;
    if (reply)
        gst_structure_get(reply.get(), "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
    if (!answer)
        throw MediaError("webrtcbin made no answer");
    GstSDPMessage *answerCopy = nullptr;
    gst_sdp_message_copy(answer->sdp, &answerCopy);
    gst_webrtc_session_description_free(answer);
    Sdp answerSdp = Sdp::adopt(answerCopy);
    for (int index : rejected)
        answerSdp.rejectMedia(index);
    // webrtcbin keeps only the first codec of an m-line in its answers: put telephone-event back.
    if (te) {
        for (const SdpMediaInfo &m : answerSdp.media())
            if (m.kind == MediaKind::Audio && !m.rejected() && !pickTelephoneEvent(m, te->clockRate))
                answerSdp.addCodec(m.index, *te);
    }
    self->m_gatherLatch = std::make_shared<Latch>();
    self->track(self->m_gatherLatch);
    {
        GstWebRTCICEGatheringState state;
        g_object_get(self->m_webrtc, "ice-gathering-state", &state, nullptr);
        self->m_gatheringComplete = self->m_gatheringComplete && state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE;
    }
    GstWebRTCSessionDescription *localDesc =
        gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, answerSdp.take());
    auto setLocal = call(self, "set-local-description", localDesc);
    try {
        co_await std::move(setLocal);
    } catch (...) {
        gst_webrtc_session_description_free(localDesc);
        throw;
    }
    gst_webrtc_session_description_free(localDesc);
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
    if (self->m_busy)
        throw MediaError("Another offer or answer is being made for this call");
    self->m_busy = true;
    struct Busy {
        SessionCore *c;
        ~Busy() { c->m_busy = false; }
    } busy{self.get()};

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
    GstWebRTCSessionDescription *desc = gst_webrtc_session_description_new(GST_WEBRTC_SDP_TYPE_ANSWER, answer.take());
    auto setRemote = call(self, "set-remote-description", desc);
    try {
        co_await std::move(setRemote);
    } catch (...) {
        gst_webrtc_session_description_free(desc);
        throw;
    }
    gst_webrtc_session_description_free(desc);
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
        GstCaps *caps = codecPreferenceCaps(MediaKind::Audio, prefs);
        g_object_set(m_audioTrans, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (m_videoTrans && n.video) {
        GstCaps *caps = codecPreferenceCaps(MediaKind::Video, {*n.video});
        g_object_set(m_videoTrans, "codec-preferences", caps, nullptr);
        gst_caps_unref(caps);
    }
    if (n.sendAudio && canSendAudio())
        linkAudioSend();
    if (n.sendVideo && canSendVideo())
        linkVideoSend();
    updateValves();
    if (remote)
        remote->setTracks(n.recvAudio, n.recvVideo);
}

void SessionCore::unlinkSendBin(GstElement *&bin)
{
    if (!bin)
        return;
    gst_element_set_state(bin, GST_STATE_NULL);
    GstPad *src = gst_element_get_static_pad(bin, "src");
    if (GstPad *peer = gst_pad_get_peer(src)) {
        gst_pad_unlink(src, peer);
        gst_object_unref(peer);
    }
    gst_object_unref(src);
    gst_bin_remove(GST_BIN(pipeline), bin);
    bin = nullptr;
}

void SessionCore::linkAudioSend()
{
    const RtpCodec codec = *m_neg.audio;
    if (m_audioSendBin && m_linkedAudio && m_linkedAudio->name == codec.name
        && m_linkedAudio->payloadType == codec.payloadType
        && (m_dtmfSrc != nullptr) == m_neg.telephoneEvent.has_value())
        return;
    GstPad *sinkPad = findSinkPad(m_webrtc, m_audioTrans);
    if (!sinkPad) {
        qWarning() << "media: webrtcbin has no sink pad for the audio transceiver; not sending audio";
        return;
    }
    if (m_audioAttach) {
        local()->detach(m_audioAttach);
        m_audioAttach = 0;
    }
    unlinkSendBin(m_audioSendBin);
    m_audioValve = m_dtmfSrc = nullptr;

    GstElement *bin = nullptr;
    GstElement *appsrc = nullptr;
    try {
        bin = gst_bin_new(m_engine->uniqueName("audio_send").toUtf8().constData());
        appsrc = makeElement("appsrc", "capture_in");
        GstCaps *caps = gst_caps_from_string(kPlayoutCaps);
        g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "caps", caps,
                     "max-buffers", guint64(25), "min-latency", gint64(local()->captureLatency()), nullptr);
        gst_caps_unref(caps);
        gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
        std::vector<GstElement *> chain{appsrc};
        if (!m_probeName.isEmpty()) {
            GstElement *dsp = makeElement("webrtcdsp");
            g_object_set(dsp, "probe", m_probeName.toUtf8().constData(), "delay-agnostic", TRUE, nullptr);
            chain.push_back(dsp);
        }
        m_audioValve = makeElement("valve");
        chain.push_back(m_audioValve);
        GstElement *pay = nullptr;
        if (codec.name == QLatin1String("OPUS")) {
            // Capture is already 48 kHz mono, Opus's own rate: no converter or resampler on the way.
            chain.push_back(capsFilter("audio/x-raw,rate=48000,channels=1"));
            GstElement *enc = makeElement("opusenc");
            const int frameMs = m_engine->options.opusFrameMs;
            g_object_set(enc, "bitrate", 32000, "frame-size", (frameMs == 20 || frameMs == 40 || frameMs == 5) ? frameMs : 10,
                         "complexity", 5, nullptr);
            gst_util_set_object_arg(G_OBJECT(enc), "audio-type", "voice");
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
        if (m_neg.telephoneEvent) {
            // Telephone events share the audio's SSRC and sequence numbers through the mux; while an event
            // lasts, it replaces the audio packets.
            mux = makeElement("rtpdtmfmux");
            chain.push_back(mux);
            m_dtmfSrc = makeElement("rtpdtmfsrc");
            g_object_set(m_dtmfSrc, "pt", guint(m_neg.telephoneEvent->payloadType), "clock-rate",
                         guint(m_neg.telephoneEvent->clockRate), nullptr);
        }
        for (GstElement *e : chain)
            gst_bin_add(GST_BIN(bin), e);
        for (size_t i = 0; i + 1 < chain.size(); ++i)
            if (!gst_element_link(chain[i], chain[i + 1]))
                throw MediaError("Could not build the audio send path");
        if (m_dtmfSrc) {
            gst_bin_add(GST_BIN(bin), m_dtmfSrc);
            GstPad *prio = gst_element_request_pad_simple(mux, "priority_sink_%u");
            GstPad *dsrc = gst_element_get_static_pad(m_dtmfSrc, "src");
            const bool ok = gst_pad_link(dsrc, prio) == GST_PAD_LINK_OK;
            gst_object_unref(dsrc);
            gst_object_unref(prio);
            if (!ok)
                throw MediaError("Could not link the DTMF source");
        }
        GstPad *out = gst_element_get_static_pad(chain.back(), "src");
        gst_element_add_pad(bin, gst_ghost_pad_new("src", out));
        gst_object_unref(out);
    } catch (const MediaError &e) {
        qWarning() << "media:" << e.what();
        if (bin)
            gst_object_unref(gst_object_ref_sink(bin));
        m_audioValve = m_dtmfSrc = nullptr;
        gst_object_unref(sinkPad);
        return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    GstPad *binSrc = gst_element_get_static_pad(bin, "src");
    const GstPadLinkReturn lr = gst_pad_link(binSrc, sinkPad);
    gst_object_unref(binSrc);
    gst_object_unref(sinkPad);
    if (lr != GST_PAD_LINK_OK) {
        qWarning() << "media: could not link audio to webrtcbin:" << lr;
        gst_bin_remove(GST_BIN(pipeline), bin);
        m_audioValve = m_dtmfSrc = nullptr;
        return;
    }
    m_audioSendBin = bin;
    m_linkedAudio = codec;
    updateValves();
    gst_element_sync_state_with_parent(bin);
    m_audioAttach = local()->attach(appsrc, nullptr);
}

void SessionCore::linkVideoSend()
{
    const RtpCodec codec = *m_neg.video;
    if (m_videoSendBin && m_linkedVideo && m_linkedVideo->payloadType == codec.payloadType)
        return;
    GstPad *sinkPad = findSinkPad(m_webrtc, m_videoTrans);
    if (!sinkPad) {
        qWarning() << "media: webrtcbin has no sink pad for the video transceiver; not sending video";
        return;
    }
    if (m_videoAttach) {
        local()->detach(m_videoAttach);
        m_videoAttach = 0;
    }
    unlinkSendBin(m_videoSendBin);
    m_videoValve = nullptr;
    GstElement *bin = nullptr;
    GstElement *appsrc = nullptr;
    try {
        appsrc = makeElement("appsrc", "camera_in");
        g_object_set(appsrc, "is-live", TRUE, "format", GST_FORMAT_TIME, "do-timestamp", FALSE, "max-buffers",
                     guint64(3), nullptr);
        gst_util_set_object_arg(G_OBJECT(appsrc), "leaky-type", "downstream");
        m_videoValve = makeElement("valve");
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
        bin = binOf({appsrc, m_videoValve, q, enc, pay}, false, true);
    } catch (const MediaError &e) {
        qWarning() << "media:" << e.what();
        m_videoValve = nullptr;
        gst_object_unref(sinkPad);
        return;
    }
    gst_bin_add(GST_BIN(pipeline), bin);
    GstPad *binSrc = gst_element_get_static_pad(bin, "src");
    const GstPadLinkReturn lr = gst_pad_link(binSrc, sinkPad);
    gst_object_unref(binSrc);
    gst_object_unref(sinkPad);
    if (lr != GST_PAD_LINK_OK) {
        qWarning() << "media: could not link video to webrtcbin:" << lr;
        gst_bin_remove(GST_BIN(pipeline), bin);
        m_videoValve = nullptr;
        return;
    }
    m_videoSendBin = bin;
    m_linkedVideo = codec;
    updateValves();
    gst_element_sync_state_with_parent(bin);
    m_videoAttach = local()->attach(nullptr, appsrc);
}

void SessionCore::updateValves()
{
    const bool verified = m_st->certificate == 1 && !m_failed;
    if (m_audioValve)
        g_object_set(m_audioValve, "drop", (verified && m_userSending && m_neg.sendAudio) ? FALSE : TRUE, nullptr);
    if (m_videoValve)
        g_object_set(m_videoValve, "drop", (verified && m_userSending && m_neg.sendVideo) ? FALSE : TRUE, nullptr);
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

void SessionCore::onCertificateChecked(int result)
{
    if (m_closed || m_st->certificate == -1)
        return;
    if (result > 0) {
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
    if (pipeline)
        gst_element_set_state(pipeline, GST_STATE_NULL);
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

void SessionCore::nextDtmf()
{
    if (m_closed || m_dtmfQueue.isEmpty()) {
        m_dtmfBusy = false;
        return;
    }
    if (!m_dtmfSrc) {
        qWarning() << "media: no telephone-event negotiated; dropping" << m_dtmfQueue.size() << "DTMF tone(s)";
        m_dtmfQueue.clear();
        m_dtmfBusy = false;
        return;
    }
    m_dtmfBusy = true;
    const Dtmf d = m_dtmfQueue.dequeue();
    // rtpdtmfsrc takes its events upstream on its source pad, not on the element.
    GstPad *pad = gst_element_get_static_pad(m_dtmfSrc, "src");
    GstStructure *start = gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "number", G_TYPE_INT, d.event,
                                            "volume", G_TYPE_INT, 10, "start", G_TYPE_BOOLEAN, TRUE, nullptr);
    gst_pad_send_event(pad, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, start));
    gst_object_unref(pad);
    GstElement *src = GST_ELEMENT(gst_object_ref(m_dtmfSrc));
    std::weak_ptr<SessionCore> weak = weak_from_this();
    QTimer::singleShot(d.durationMs, [weak, src, gap = d.gapMs] {
        GstPad *p = gst_element_get_static_pad(src, "src");
        GstStructure *stop = gst_structure_new("dtmf-event", "type", G_TYPE_INT, 1, "start", G_TYPE_BOOLEAN, FALSE, nullptr);
        gst_pad_send_event(p, gst_event_new_custom(GST_EVENT_CUSTOM_UPSTREAM, stop));
        gst_object_unref(p);
        gst_object_unref(src);
        QTimer::singleShot(gap, [weak] {
            if (auto c = weak.lock())
                c->nextDtmf();
        });
    });
}

void SessionCore::setSpeakerOn(bool on)
{
    m_st->output->setSpeakerOn(on);
}

void SessionCore::adaptJitterBuffers()
{
    const GstMediaOptions &o = m_engine->options;
    std::vector<GstElement *> jbs;
    {
        std::lock_guard lock(m_st->mutex);
        for (GstElement *e : m_st->jitterBuffers)
            jbs.push_back(GST_ELEMENT(gst_object_ref(e)));
    }
    for (GstElement *jb : jbs) {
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
        gst_object_unref(jb);
    }
}

void SessionCore::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_dtmfQueue.clear();
    if (m_jitterTimer)
        m_jitterTimer->stop();
    if (LocalStream *l = local()) {
        if (m_audioAttach)
            l->detach(m_audioAttach);
        if (m_videoAttach)
            l->detach(m_videoAttach);
    }
    m_audioAttach = m_videoAttach = 0;
    // The call's end releases the microphone and the camera, whatever ended it.
    if (localStream)
        localStream->stop();
    if (remote)
        remote->stop();
    if (pipeline)
        gst_element_set_state(pipeline, GST_STATE_NULL);
    // Coroutines waiting on webrtcbin resume (and fail) on a later turn of the event loop, not inside
    // close(), whose caller may be tearing the session down.
    std::vector<LatchPtr> waits;
    for (auto &w : m_waits)
        if (auto l = w.lock())
            waits.push_back(l);
    m_waits.clear();
    if (!waits.empty())
        QTimer::singleShot(0, [waits] {
            for (const LatchPtr &l : waits)
                l->open();
        });
}

void SessionCore::onGatheringState(GstWebRTCICEGatheringState state)
{
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        return;
    m_gatheringComplete = true;
    if (m_gatherLatch)
        m_gatherLatch->open();
}

void SessionCore::onIceState(GstWebRTCICEConnectionState state)
{
    static const char *names[] = {"new", "checking", "connected", "completed", "failed", "disconnected", "closed"};
    if (int(state) >= 0 && int(state) < 7)
        m_iceState = QLatin1String(names[state]);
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

void SessionCore::reportFailure(const QString &text)
{
    if (m_closed || m_failed)
        return;
    m_failed = true;
    if (facade && facade->onFailed) {
        auto cb = facade->onFailed;
        cb(text);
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
    if (m_neg.telephoneEvent && m_dtmfSrc)
        s.telephoneEventPayloadType = m_neg.telephoneEvent->payloadType;
    const bool verified = m_st->certificate == 1 && !m_failed && !m_closed;
    s.sendingAudio = verified && m_audioSendBin && m_userSending && m_neg.sendAudio;
    s.sendingVideo = verified && m_videoSendBin && m_userSending && m_neg.sendVideo;
    int jb = 0;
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
    engine->sessions.push_back(this);
}

Session::~Session()
{
    if (auto engine = m_engine.lock())
        std::erase(engine->sessions, this);
    m_core->facade = nullptr;
    m_core->close();
}

QCoro::Task<QString> Session::createOffer(MediaDirection direction)
{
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
    return m_core->pipeline;
}

void Session::setPlayoutTap(AudioTap tap)
{
    m_core->setPlayoutTap(std::move(tap));
}

} // namespace platform::gstmedia
