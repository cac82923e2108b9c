#include "gst_session_streaming.h"

#include "gst_session_core.h"

#include <QCryptographicHash>
#include <QDebug>

#include <chrono>
#include <cmath>
#include <cstring>
#include <optional>

namespace platform::gstmedia {

qint64 steadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int matchCertificates(const QList<QByteArray> &certificatesDer, const QList<QPair<QString, QByteArray>> &fingerprints)
{
    if (certificatesDer.isEmpty() || fingerprints.isEmpty())
        return 0;
    for (const QByteArray &der : certificatesDer) {
        bool matched = false;
        for (const auto &[algo, digest] : fingerprints) {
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

QByteArray certificateFromPem(const QByteArray &pem)
{
    static const QByteArray begin("-----BEGIN CERTIFICATE-----");
    const int from = pem.indexOf(begin);
    const int end = pem.indexOf("-----END CERTIFICATE-----", from);
    if (from < 0 || end <= from)
        return {};
    const int body = from + int(begin.size());
    return QByteArray::fromBase64(pem.mid(body, end - body).simplified().replace(' ', ""));
}

// The state is read under the lock on both sides: a valve made on the streaming thread while the picture
// was just wanted, or the certificate just verified, either sees the new state or is in the list that the
// change walks. Read before the lock, it could miss both and stay shut for the rest of the call.
void Streaming::setRemoteVideoWanted(bool wanted)
{
    remoteVideoWanted = wanted;
    std::lock_guard lock(mutex);
    const bool pass = remoteVideoWanted && certificate == 1;
    for (const GstRef<GstElement> &v : videoValves)
        g_object_set(v.get(), "drop", pass ? FALSE : TRUE, nullptr);
}

void Streaming::addVideoValve(GstElement *valve)
{
    std::lock_guard lock(mutex);
    g_object_set(valve, "drop", (remoteVideoWanted && certificate == 1) ? FALSE : TRUE, nullptr);
    videoValves.push_back(gstRef(valve));
}

Streaming *streamingFrom(gpointer user)
{
    return static_cast<StreamingPtr *>(user)->get();
}

void deleteStreaming(gpointer user, GClosure *)
{
    delete static_cast<StreamingPtr *>(user);
}

void postToCore(Streaming *st, std::function<void(SessionCore &)> fn)
{
    std::weak_ptr<SessionCore> weak = st->core;
    st->relay->post([weak, fn = std::move(fn)] {
        if (auto core = weak.lock())
            fn(*core);
    });
}

void setPlayoutSinkBuffers(GstElement *pulsesink)
{
    g_object_set(pulsesink, "buffer-time", gint64(60000), "latency-time", gint64(20000), "async", FALSE, nullptr);
}

GstPadProbeReturn countBuffers(GstPad *, GstPadProbeInfo *, gpointer counter)
{
    ++*static_cast<std::atomic<quint64> *>(counter);
    return GST_PAD_PROBE_OK;
}

namespace {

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

// Called by dtlsdec (on its DTLS thread) when the peer presents its certificate.
void onPeerCertificate(GObject *dtlsdec, GParamSpec *, gpointer user)
{
    Streaming *st = streamingFrom(user);
    gchar *pem = nullptr;
    g_object_get(dtlsdec, "peer-pem", &pem, nullptr);
    const QByteArray der = certificateFromPem(QByteArray(pem ? pem : ""));
    g_free(pem);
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

// webrtcbin 1.22 receives each transport through nicesrc -> capsfilter -> queue -> dtlssrtpdec. The queue
// is there for the time the transport is held back (before ICE connects, or while it is lost): the bin then
// blocks the queue's output and makes the queue drop its oldest packets, so nicesrc's thread, which also
// answers the peer's connectivity checks, never waits. Once the transport passes, the queue only hands each
// packet to one more thread: a wake-up per packet, and a lock the two threads contend for. So while it
// passes, packets skip the queue and go on on nicesrc's thread.
//
// The bin says which state it is in through the queue's "leaky" property, which it sets before it puts its
// block on the queue's output and after it takes it away: not leaky means passing. Packets skip the queue
// only while it holds none, so nothing that waited there is overtaken, and only once dtlssrtpdec has seen
// the stream's events (they stay on the queue's path, in order ahead of the first packet).
struct ReceiveShortcut {
    GstRef<GstElement> queue;
    GstRef<GstPad> target;  // dtlssrtpdec's sink, the queue's peer
    std::atomic<bool> passing{false};
    std::atomic<bool> started{false};
};

void onReceiveQueueLeaky(GObject *queue, GParamSpec *, gpointer user)
{
    gint leaky = 0;
    g_object_get(queue, "leaky", &leaky, nullptr);
    static_cast<ReceiveShortcut *>(user)->passing = leaky == 0;
}

GstPadProbeReturn skipReceiveQueue(GstPad *, GstPadProbeInfo *info, gpointer user)
{
    auto *s = static_cast<ReceiveShortcut *>(user);
    if (!s->passing.load(std::memory_order_acquire))
        return GST_PAD_PROBE_OK;
    if (!s->started.load(std::memory_order_relaxed)) {
        GstEvent *segment = gst_pad_get_sticky_event(s->target.get(), GST_EVENT_SEGMENT, 0);
        if (!segment)
            return GST_PAD_PROBE_OK;
        gst_event_unref(segment);
        s->started = true;
    }
    guint queued = 0;
    g_object_get(s->queue.get(), "current-level-buffers", &queued, nullptr);
    if (queued)
        return GST_PAD_PROBE_OK;
    GstFlowReturn ret;
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER_LIST)
        ret = gst_pad_chain_list(s->target.get(), GST_PAD_PROBE_INFO_BUFFER_LIST(info));
    else
        ret = gst_pad_chain(s->target.get(), GST_PAD_PROBE_INFO_BUFFER(info));
    info->data = nullptr;
    // What the queue would have passed back to nicesrc on its next packet, now at once.
    GST_PAD_PROBE_INFO_FLOW_RETURN(info) = ret;
    return GST_PAD_PROBE_HANDLED;
}

void shortcutReceiveQueue(GstElement *queue)
{
    GstRef<GstPad> sink{gst_element_get_static_pad(queue, "sink")};
    GstRef<GstPad> src{gst_element_get_static_pad(queue, "src")};
    GstRef<GstPad> from{sink ? gst_pad_get_peer(sink.get()) : nullptr};
    GstRef<GstPad> to{src ? gst_pad_get_peer(src.get()) : nullptr};
    if (!from || !to)
        return;  // not the layout described above: leave the bin as it is
    auto *s = new ReceiveShortcut;
    s->queue = gstRef(queue);
    s->target = std::move(to);
    g_signal_connect(queue, "notify::leaky", G_CALLBACK(onReceiveQueueLeaky), s);
    onReceiveQueueLeaky(G_OBJECT(queue), nullptr, s);
    // The probe owns the state; the queue holds nothing back, so the bin's parts still go when it goes.
    gst_pad_add_probe(from.get(), GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      skipReceiveQueue, s, [](gpointer p) {
                          auto *s = static_cast<ReceiveShortcut *>(p);
                          g_signal_handlers_disconnect_by_data(s->queue.get(), s);
                          delete s;
                      });
}

} // namespace

// The null sink calls this when the buffer is due, i.e. when it would be heard.
void onPlayoutHandoff(GstElement *, GstBuffer *buf, GstPad *, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstClockTime now = GST_CLOCK_TIME_NONE;
    if (GstRef<GstClock> clock{gst_element_get_clock(st->playSink)})
        now = gst_clock_get_time(clock.get());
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

void onLocalCandidate(GstElement *, guint, gchar *candidate, gpointer user)
{
    // "candidate:<foundation> <component> <transport> <priority> <address> <port> typ <type> ..."
    if (candidate && strstr(candidate, " typ host"))
        postToCore(streamingFrom(user), [](SessionCore &c) { c.onHostCandidate(); });
}

void onDeepElementAdded(GstBin *, GstBin *, GstElement *element, gpointer user)
{
    Streaming *st = streamingFrom(user);
    GstElementFactory *f = gst_element_get_factory(element);
    const char *name = f ? GST_OBJECT_NAME(f) : "";
    if (g_str_equal(name, "dtlsdec")) {
        connectStreaming(element, "notify::peer-pem", onPeerCertificate, *static_cast<StreamingPtr *>(user));
    } else if (g_str_equal(name, "clocksync")) {
        // webrtcbin paces what enters each sink pad against the clock (for sources that are not live).
        // Ours are live and stamped at capture; holding them again only adds delay.
        g_object_set(element, "sync", FALSE, nullptr);
    } else if (g_str_equal(name, "rtpsession")) {
        // With a new source on probation (two packets in sequence before it counts), rtpsource 1.22
        // ends up with one packet more received than expected, so every receiver report said -1 lost on
        // a clean stream. Probation guards against stray packets; SRTP and ICE already do that here.
        g_object_set(element, "probation", 0u, nullptr);
    } else if (g_str_equal(name, "queue") && GST_OBJECT_PARENT(element)
               && g_str_equal(G_OBJECT_TYPE_NAME(GST_OBJECT_PARENT(element)), "TransportReceiveBin")) {
        shortcutReceiveQueue(element);
    } else if (g_str_equal(name, "rtpjitterbuffer")) {
        std::lock_guard lock(st->mutex);
        st->jitterBuffers.push_back(gstRef(element));
    } else if (g_str_equal(name, "pulsesink") && !st->nullSink) {
        setPlayoutSinkBuffers(element);  // the sound server's sink inside autoaudiosink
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
        // The reference goes with the task: dropped unrun (the session closed first), it is released too.
        std::shared_ptr<GstElement> pipeline = sharedGstRef(st->pipeline);
        st->relay->post([pipeline] { gst_bin_recalculate_latency(GST_BIN(pipeline.get())); });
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
        } else if (s && GST_MESSAGE_SRC(msg) && g_str_has_prefix(G_OBJECT_TYPE_NAME(GST_MESSAGE_SRC(msg)), "GstRTPDTMFSrc")
                   && (gst_structure_has_name(s, "dtmf-event-processed")
                       || gst_structure_has_name(s, "dtmf-event-dropped"))) {
            // rtpdtmfsrc reports taking each tone's end (or dropping it); the end packets follow at once.
            gboolean start = TRUE;
            if (gst_structure_get_boolean(s, "start", &start) && !start)
                postToCore(st, [](SessionCore &c) { c.onDtmfToneDone(); });
        }
        break;
    }
    default:
        break;
    }
    // A sync handler that drops a message owns it. Each message holds its source, so one left behind
    // keeps the whole pipeline (and webrtcbin's ICE threads and sockets) alive after the call.
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

} // namespace platform::gstmedia
