/*
 * Captures microphone and camera in one GStreamer pipeline and hands their buffers to the app
 * sources of attached calls. The callbacks run on streaming threads and work on Shared, whose
 * mutex guards the consumer list, the tap and the camera bin; whatever concerns LocalStream itself
 * is posted through the relay to the main thread. start() builds the pipeline and waits until each
 * requested kind has delivered a buffer, and stop() is final. A call can instead take its own
 * microphone bin from makeCallAudioSource() and register it with attachAudioSource(), which lets
 * the stream's own microphone rest.
 */
#include "gst_local_stream.h"

#include "gst_pulse_capture.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/video/video.h>

#include <QDebug>
#include <QUuid>

#include <algorithm>
#include <cstring>

namespace platform::gstmedia {

namespace {
constexpr int kAudioRate = 48000;

GstRef<GstCaps> audioCaps(int rate)
{
    return GstRef<GstCaps>(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, rate,
                                               "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved",
                                               nullptr));
}
} // namespace

// State shared by the main thread and the streaming threads. Each callback owns a shared_ptr to
// it, so it stays valid for as long as a callback is installed. The atomics are read without the
// lock; the consumers, the tap, the black frame and image, firstError and cameraBin are used under
// the mutex.
struct LocalStream::Shared {
    LocalStream *owner = nullptr;  // only dereferenced in closures run through relay (main thread)
    std::shared_ptr<MainRelay> relay;
    std::shared_ptr<FrameRelay> frames;
    std::atomic<bool> audioEnabled{true};
    std::atomic<bool> videoEnabled{true};
    std::atomic<bool> gotAudio{false};
    std::atomic<bool> gotVideo{false};

    std::mutex mutex;
    // Holds its elements and the caps last set on them; dropping it releases them.
    struct Consumer {
        int id = 0;
        GstRef<GstElement> audio;
        GstRef<GstElement> video;
        GstRef<GstElement> source;  // a call's own microphone bin
        GstRef<GstCaps> audioCaps;
        GstRef<GstCaps> videoCaps;
    };
    std::vector<Consumer> consumers;
    // Starts at 1, because attach() and attachAudioSource() return 0 when they refuse.
    int nextId = 1;
    AudioTap tap;
    GstBuffer *black = nullptr;
    QImage blackImage;
    QString firstError;
    GstElement *cameraBin = nullptr;  // for telling camera errors from microphone errors

    ~Shared()
    {
        if (black)
            gst_buffer_unref(black);
    }

    static void push(const GstRef<GstElement> &appsrc, GstRef<GstCaps> &last, GstCaps *caps, GstBuffer *buf)
    {
        if (!appsrc)
            return;
        // Caps go to the app source only when they differ from the last ones, so the usual buffer
        // costs one comparison. The callers hold the mutex, which protects last.
        if (caps && (!last || !gst_caps_is_equal(last.get(), caps))) {
            gst_app_src_set_caps(GST_APP_SRC(appsrc.get()), caps);
            last.reset(gst_caps_ref(caps));
        }
        // The push takes over the reference it is given, so each consumer gets one of its own and
        // the same buffer can serve them all.
        gst_app_src_push_buffer(GST_APP_SRC(appsrc.get()), gst_buffer_ref(buf));
    }

    // Returns a new reference that the caller releases, or null when the caps do not describe raw
    // video. The frame is kept and rebuilt only when the byte size changes: 640 by 480 in I420
    // takes 460800 bytes, 307200 for luma and 76800 for each chroma plane. The mutex must be held.
    GstBuffer *blackFrame(GstCaps *caps)
    {
        GstVideoInfo info;
        if (!gst_video_info_from_caps(&info, caps))
            return nullptr;
        if (black && gst_buffer_get_size(black) == info.size)
            return gst_buffer_ref(black);
        if (black)
            gst_buffer_unref(black);
        black = gst_buffer_new_allocate(nullptr, info.size, nullptr);
        GstVideoFrame frame;
        if (gst_video_frame_map(&frame, &info, black, GST_MAP_WRITE)) {
            // I420 black: luma 16, chroma 128.
            for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(&frame); ++p) {
                auto *d = static_cast<guint8 *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, p));
                const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, p);
                const int rows = GST_VIDEO_FRAME_COMP_HEIGHT(&frame, p);
                memset(d, p == 0 ? 16 : 128, size_t(stride) * size_t(rows));
            }
            gst_video_frame_unmap(&frame);
        }
        return gst_buffer_ref(black);
    }
};

namespace {

using SharedPtr = std::shared_ptr<LocalStream::Shared>;

// A reference of our own to an element someone else holds (a call's app source stays as it is, floating
// or not).
GstRef<GstElement> holdOn(GstElement *element)
{
    return GstRef<GstElement>(element ? GST_ELEMENT(gst_object_ref(element)) : nullptr);
}

// The user pointer of a callback is a heap-allocated shared_ptr, not Shared itself. GStreamer
// calls deleteShared() when it lets go of the callback, and that gives up this share.
LocalStream::Shared *sharedFrom(gpointer user)
{
    return static_cast<SharedPtr *>(user)->get();
}

void deleteShared(gpointer user)
{
    delete static_cast<SharedPtr *>(user);
}

// Converts the timestamp to running time, which no longer depends on the capture's segment and so
// suits another pipeline's app source. A timestamp of 5 s in a plain segment that starts at 3 s
// gives 2 s. Without a time segment the timestamp is used as it is.
GstClockTime runningTime(GstSample *sample, GstBuffer *buffer)
{
    const GstSegment *seg = gst_sample_get_segment(sample);
    if (!seg || seg->format != GST_FORMAT_TIME)
        return GST_BUFFER_PTS(buffer);
    return gst_segment_to_running_time(seg, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer));
}

// Runs on a streaming thread for each buffer of the stream's own microphone: takes a copy or makes
// silence, stamps it with running time, pushes it to the app sources and then shows it to the tap.
GstFlowReturn onAudioSample(GstAppSink *sink, gpointer user)
{
    LocalStream::Shared *sh = sharedFrom(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer *in = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    const GstClockTime rt = runningTime(sample, in);
    GstBuffer *out = nullptr;
    if (sh->audioEnabled) {
        // The copy has its own header, so the timestamps can be changed below without touching the
        // sample's buffer.
        out = gst_buffer_copy(in);
    } else {
        // A muted microphone sends silence: nothing it picks up leaves the machine.
        const gsize size = gst_buffer_get_size(in);
        out = gst_buffer_new_allocate(nullptr, size, nullptr);
        gst_buffer_memset(out, 0, 0, size);
        // Only flags and timing come over, not the samples, so the silence lasts as long as the
        // sound it replaces.
        gst_buffer_copy_into(out, in, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, gsize(-1));
    }
    GST_BUFFER_PTS(out) = rt;
    // A decoding timestamp would still count in the old segment, so it is cleared.
    GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;

    LocalStream::AudioTap tap;
    {
        // The tap is copied under the lock and called after it, so a slow tap does not hold up
        // others that need the mutex. For the same reason an old tap may still finish a call just
        // after setCaptureTap() has replaced it.
        std::lock_guard lock(sh->mutex);
        tap = sh->tap;
        for (auto &c : sh->consumers)
            LocalStream::Shared::push(c.audio, c.audioCaps, caps, out);
    }
    if (tap) {
        GstMapInfo map;
        if (gst_buffer_map(out, &map, GST_MAP_READ)) {
            // The format is 16-bit mono: 960 bytes are 480 samples, or 10 ms at 48000 Hz. Running
            // time plus base time gives the tap an absolute time on the pipeline's clock.
            tap(reinterpret_cast<const qint16 *>(map.data), int(map.size / 2), kAudioRate,
                rt + gst_element_get_base_time(GST_ELEMENT(sink)));
            gst_buffer_unmap(out, &map);
        }
    }
    // exchange() lets only the first buffer post, so the main thread is not woken for each one.
    // The owner pointer is merely copied here and followed on the main thread.
    if (!sh->gotAudio.exchange(true)) {
        auto owner = sh->owner;
        sh->relay->post([owner] { owner->checkStarted(); });
    }
    gst_buffer_unref(out);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// A call's own microphone, on the call's streaming thread: what onAudioSample does for the relayed
// capture, in place.
using FeedPtr = std::shared_ptr<TestAudioFeed>;

void deleteFeed(gpointer user) { delete static_cast<FeedPtr *>(user); }

// The tone's buffer keeps its timing and carries the feed's samples instead.
GstPadProbeReturn onTestFeedBuffer(GstPad *, GstPadProbeInfo *info, gpointer user)
{
    TestAudioFeed &feed = **static_cast<FeedPtr *>(user);
    // Making the buffer writable uses up the old reference and may return a different buffer, so
    // the result has to be stored back into the probe info even when mapping fails.
    GstBuffer *buffer = gst_buffer_make_writable(GST_PAD_PROBE_INFO_BUFFER(info));
    GstMapInfo map;
    if (gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        auto *samples = reinterpret_cast<qint16 *>(map.data);
        const int count = int(map.size / sizeof(qint16));
        const int filled = feed.take(samples, count);
        // If the feed gives 300 of 480 samples, the other 180 become silence; otherwise the tone
        // would be heard there.
        std::fill(samples + filled, samples + count, qint16(0));
        gst_buffer_unmap(buffer, &map);
    }
    GST_PAD_PROBE_INFO_DATA(info) = buffer;
    return GST_PAD_PROBE_OK;
}

// A call's microphone runs at the rate its send path asked for.
struct CallMicrophone {
    SharedPtr shared;
    int rate = kAudioRate;
};

void deleteCallMicrophone(gpointer user) { delete static_cast<CallMicrophone *>(user); }

// Sits on the outgoing pad of a call's microphone. Unlike onAudioSample() it pushes nothing and
// leaves the timestamps alone: the buffer flows on by itself, silenced when muted, and the tap
// gets to read it.
GstPadProbeReturn onCallMicrophoneBuffer(GstPad *pad, GstPadProbeInfo *info, gpointer user)
{
    const CallMicrophone &mic = *static_cast<CallMicrophone *>(user);
    LocalStream::Shared *sh = mic.shared.get();
    GstBuffer *buf = GST_PAD_PROBE_INFO_BUFFER(info);
    if (!buf)
        return GST_PAD_PROBE_OK;
    if (!sh->audioEnabled) {
        // A muted microphone sends silence: nothing it picks up leaves the machine.
        buf = gst_buffer_make_writable(buf);
        gst_buffer_memset(buf, 0, 0, gst_buffer_get_size(buf));
        // The pad continues with the pointer stored here; the earlier one may no longer be valid
        // after the buffer was made writable.
        GST_PAD_PROBE_INFO_DATA(info) = buf;
    }
    LocalStream::AudioTap tap;
    {
        std::lock_guard lock(sh->mutex);
        tap = sh->tap;
    }
    if (tap) {
        GstClockTime rt = GST_BUFFER_PTS(buf);
        // A probe has no sample to ask for the segment, so it is read from the last segment event
        // kept on the pad. That event comes with a reference, released below.
        if (GstEvent *ev = gst_pad_get_sticky_event(pad, GST_EVENT_SEGMENT, 0)) {
            const GstSegment *seg = nullptr;
            gst_event_parse_segment(ev, &seg);
            if (seg->format == GST_FORMAT_TIME)
                rt = gst_segment_to_running_time(seg, GST_FORMAT_TIME, rt);
            gst_event_unref(ev);
        }
        GstMapInfo map;
        // The base time comes from the element that owns the pad. If the pad no longer has a
        // parent, the tap is skipped and the buffer still passes.
        if (const GstRef<GstElement> parent{gst_pad_get_parent_element(pad)}) {
            if (gst_buffer_map(buf, &map, GST_MAP_READ)) {
                tap(reinterpret_cast<const qint16 *>(map.data), int(map.size / 2), mic.rate,
                    rt + gst_element_get_base_time(parent.get()));
                gst_buffer_unmap(buf, &map);
            }
        }
    }
    return GST_PAD_PROBE_OK;
}

GstFlowReturn onVideoSample(GstAppSink *sink, gpointer user)
{
    LocalStream::Shared *sh = sharedFrom(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstBuffer *in = gst_sample_get_buffer(sample);
    GstCaps *caps = gst_sample_get_caps(sample);
    const GstClockTime rt = runningTime(sample, in);
    GstBuffer *out = nullptr;
    {
        // The lock is taken earlier than in onAudioSample(), because blackFrame() works on the
        // frame kept in Shared.
        std::lock_guard lock(sh->mutex);
        if (sh->videoEnabled) {
            out = gst_buffer_copy(in);
        } else if (GstBuffer *b = sh->blackFrame(caps)) {
            // Camera off: black frames keep the encoder and the peer's decoder running.
            out = gst_buffer_copy(b);
            gst_buffer_unref(b);
            gst_buffer_copy_into(out, in, GstBufferCopyFlags(GST_BUFFER_COPY_FLAGS | GST_BUFFER_COPY_TIMESTAMPS), 0, gsize(-1));
        }
        // Without a usable black frame nothing is pushed, yet the sample still counts below as
        // proof that the camera delivers.
        if (out) {
            GST_BUFFER_PTS(out) = rt;
            GST_BUFFER_DTS(out) = GST_CLOCK_TIME_NONE;
            for (auto &c : sh->consumers)
                LocalStream::Shared::push(c.video, c.videoCaps, caps, out);
        }
    }
    if (!sh->gotVideo.exchange(true)) {
        auto owner = sh->owner;
        sh->relay->post([owner] { owner->checkStarted(); });
    }
    if (out)
        gst_buffer_unref(out);
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn onPreviewSample(GstAppSink *sink, gpointer user)
{
    LocalStream::Shared *sh = sharedFrom(user);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    // Converting a sample to a QImage is costly, so it is skipped while nobody wants frames.
    if (sh->frames->wanted()) {
        QImage img = imageFromSample(sample);
        // With the camera off the preview shows black too. The image is kept while the size stays
        // the same, and QImage shares its pixels, so handing it out again is cheap.
        if (!sh->videoEnabled && !img.isNull()) {
            std::lock_guard lock(sh->mutex);
            if (sh->blackImage.size() != img.size()) {
                sh->blackImage = QImage(img.size(), QImage::Format_RGB32);
                sh->blackImage.fill(Qt::black);
            }
            img = sh->blackImage;
        }
        sh->frames->offer(std::move(img));
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void setAppSinkCallback(GstElement *appsink, GstFlowReturn (*fn)(GstAppSink *, gpointer), const SharedPtr &shared)
{
    GstAppSinkCallbacks cbs;
    // Zeroed, so that the callbacks not set here are null and GStreamer does not call them.
    memset(&cbs, 0, sizeof cbs);
    cbs.new_sample = fn;
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &cbs, new SharedPtr(shared), deleteShared);
}

// Runs on whichever thread posts the message. Each message is dropped here, so none is queued on
// the bus; an error is first logged, kept if it is the first, and passed to the main thread as
// text.
GstBusSyncReply onCaptureBus(GstBus *, GstMessage *msg, gpointer user)
{
    LocalStream::Shared *sh = sharedFrom(user);
    if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_ERROR) {
        GError *err = nullptr;
        gchar *dbg = nullptr;
        gst_message_parse_error(msg, &err, &dbg);
        bool camera = false;
        QString text;
        {
            std::lock_guard lock(sh->mutex);
            // The message names the element that failed, which may lie deep inside the camera bin,
            // so its ancestors are searched. What is not below that bin is reported as the
            // microphone.
            camera = sh->cameraBin && GST_MESSAGE_SRC(msg) && GST_IS_OBJECT(GST_MESSAGE_SRC(msg))
                && gst_object_has_as_ancestor(GST_MESSAGE_SRC(msg), GST_OBJECT(sh->cameraBin));
            text = QStringLiteral("%1 unavailable: %2")
                       .arg(camera ? QStringLiteral("Camera") : QStringLiteral("Microphone"),
                            QString::fromUtf8(err ? err->message : "unknown error"));
            // Later errors often follow from the first, so only the first is kept.
            if (sh->firstError.isEmpty())
                sh->firstError = text;
        }
        qWarning().noquote() << "media: capture error:" << text << (dbg ? dbg : "");
        g_clear_error(&err);
        g_free(dbg);
        auto owner = sh->owner;
        sh->relay->post([owner, text] { owner->onCaptureError(text); });
    }
    // Dropped, so ours to release (it holds its source, and with it the capture pipeline).
    gst_message_unref(msg);
    return GST_BUS_DROP;
}

void linkOrThrow(GstElement *a, GstElement *b, const char *what)
{
    if (!gst_element_link(a, b))
        throw MediaError(std::string("Could not build the ") + what + " capture");
}

} // namespace

LocalStream::LocalStream(std::shared_ptr<EngineCore> core, MediaConstraints constraints)
    : m_core(std::move(core)), m_constraints(constraints), m_id(QUuid::createUuid().toString(QUuid::WithoutBraces)),
      m_relay(std::make_shared<MainRelay>()), m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
    m_shared->relay = m_relay;
    m_shared->frames = std::make_shared<FrameRelay>(m_relay);
}

LocalStream::~LocalStream()
{
    // The order matters: stop() ends the streaming threads, then the bus handler goes and with it
    // its share of Shared, then the relay is detached, and only after that is the pipeline
    // unregistered and released.
    stop();
    if (m_pipeline) {
        const GstRef<GstBus> bus{gst_element_get_bus(m_pipeline.get())};
        gst_bus_set_sync_handler(bus.get(), nullptr, nullptr, nullptr);
    }
    m_relay->detach();
    if (m_pipeline) {
        m_core->unregisterCapture(m_pipeline.get());
        m_pipeline.reset();
    }
    m_cameras.clear();
}

// Returns the elements unlinked and in no bin yet, source first and capsfilter last; the caller
// adds and links them. The source is the first that applies of the test tone, the program's own
// sound server capture, pulsesrc and autoaudiosrc.
std::vector<GstElement *> LocalStream::makeMicrophoneChain(bool forCall, int rate)
{
    const GstMediaOptions &o = m_core->options;
    // The microphone delivers one Opus packet's worth at a time: the encoder would wait for that much
    // anyway, so longer periods add no delay, and every buffer less is a wake-up less on each thread it
    // crosses (capture, echo canceller, encoder). 10 ms packets keep 10 ms periods.
    const int periodMs = std::clamp(o.opusFrameMs, 10, 20);
    // The test tone and the sound server deliver the capture format themselves (the server converts from
    // the device's), so no converter or resampler runs per buffer; other sources get both.
    std::vector<GstElement *> chain;
    const char *name = forCall ? nullptr : "mic";
    if (o.testSources) {
        GstElement *src = makeElement("audiotestsrc", name);
        // At 48000 Hz and 20 ms a buffer holds 48 * 20 = 960 samples. Being live, the tone comes
        // at clock speed, as a microphone would, and not as fast as possible.
        g_object_set(src, "is-live", TRUE, "freq", o.testToneHz, "volume", 0.3, "samplesperbuffer",
                     rate / 1000 * periodMs, nullptr);
        gst_util_set_object_arg(G_OBJECT(src), "wave", o.testAudioWave.toUtf8().constData());
        if (o.testAudioFeed) {
            const GstRef<GstPad> pad{gst_element_get_static_pad(src, "src")};
            gst_pad_add_probe(pad.get(), GST_PAD_PROBE_TYPE_BUFFER, onTestFeedBuffer, new FeedPtr(o.testAudioFeed), deleteFeed);
        }
        chain.push_back(src);
    } else if (registerPulseCapture()) {
        // Our own capture on the sound server, not pulsesrc: see gst_pulse_capture.h.
        GstElement *src = makeElement(kPulseCaptureFactory, name);
        g_object_set(src, "rate", rate, "period-ms", periodMs, nullptr);
        if (!o.audioInputDevice.isEmpty())
            g_object_set(src, "device", o.audioInputDevice.toUtf8().constData(), nullptr);
        chain.push_back(src);
    } else if (hasElement("pulsesrc")) {
        GstElement *src = makeElement("pulsesrc", name);
        // Both properties count in microseconds: a 10 ms period gives 10000 and a buffer of four
        // periods, 40000. They are 64-bit, and the variable argument list does not convert, hence
        // the casts.
        g_object_set(src, "latency-time", gint64(periodMs * 1000), "buffer-time", gint64(periodMs * 4000), nullptr);
        if (!o.audioInputDevice.isEmpty())
            g_object_set(src, "device", o.audioInputDevice.toUtf8().constData(), nullptr);
        chain.push_back(src);
    } else {
        chain = {makeElement("autoaudiosrc", name), makeElement("audioconvert"), makeElement("audioresample")};
    }
    GstElement *filter = makeElement("capsfilter");
    // Pins the format that the callbacks rely on when they read the bytes as 16-bit mono samples
    // at this rate.
    g_object_set(filter, "caps", audioCaps(rate).get(), nullptr);
    chain.push_back(filter);
    return chain;
}

void LocalStream::buildAudio()
{
    m_micChain = makeMicrophoneChain(false, kAudioRate);
    GstElement *sink = makeElement("appsink", "audio_out");
    // Without sync the sink passes buffers on as they arrive instead of waiting for their clock
    // time. Without async the pipeline's state change does not wait for a first buffer here, which
    // matters because a resting microphone delivers none.
    g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    setAppSinkCallback(sink, onAudioSample, m_shared);
    // The sink belongs to the chain, so it rests and wakes with the source. The list holds plain
    // pointers; the pipeline owns the elements.
    m_micChain.push_back(sink);
    for (GstElement *e : m_micChain)
        gst_bin_add(GST_BIN(m_pipeline.get()), e);
    for (size_t i = 0; i + 1 < m_micChain.size(); ++i)
        linkOrThrow(m_micChain[i], m_micChain[i + 1], "microphone");
}

// Builds a separate microphone bin that runs inside a call's pipeline at the call's rate. Null
// means that the stream captures no audio, is stopped, or the elements could not be made or
// linked. The bin is returned floating, for the pipeline it is added to. It has to be registered
// with attachAudioSource(), or stop() will not know it.
GstElement *LocalStream::makeCallAudioSource(int rate)
{
    if (!m_constraints.audio || m_stopped)
        return nullptr;
    std::vector<GstElement *> chain;
    try {
        chain = makeMicrophoneChain(true, rate);
    } catch (const MediaError &e) {
        qWarning() << "media:" << e.what();
        return nullptr;
    }
    GstElement *bin = gst_bin_new(nullptr);
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        if (!gst_element_link(chain[i], chain[i + 1])) {
            // Takes over the floating reference and drops it, which frees the bin together with
            // the elements added to it.
            gst_object_unref(gst_object_ref_sink(bin));
            return nullptr;
        }
    }
    const GstRef<GstPad> out{gst_element_get_static_pad(chain.back(), "src")};
    // The probe sits on the last pad inside the bin, behind the capsfilter, so muting happens in
    // the final format and before a buffer can leave the bin.
    gst_pad_add_probe(out.get(), GST_PAD_PROBE_TYPE_BUFFER, onCallMicrophoneBuffer, new CallMicrophone{m_shared, rate},
                      deleteCallMicrophone);
    gst_element_add_pad(bin, gst_ghost_pad_new("src", out.get()));
    return bin;
}

int LocalStream::attachAudioSource(GstElement *source)
{
    int id = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_stopped || !source)
            return 0;
        Shared::Consumer c;
        c.id = id = m_shared->nextId++;
        c.source = holdOn(source);
        m_shared->consumers.push_back(std::move(c));
    }
    // Called after the lock is released, because it takes the same mutex, which is not recursive.
    updateOwnMicrophone();
    return id;
}

// The stream's own microphone serves the start-up check, the capture tap and app-source consumers. Once
// a call captures on its own, it would be a second capture of the same sound: it rests (locked in NULL)
// until an app source or the tap needs it again; it does not wake for nothing when the last call ends.
void LocalStream::updateOwnMicrophone()
{
    bool sources = false, relayed = false, tap = false;
    {
        std::lock_guard lock(m_shared->mutex);
        for (const auto &c : m_shared->consumers) {
            sources = sources || c.source;
            relayed = relayed || c.audio;
        }
        tap = bool(m_shared->tap);
    }
    // An app source wakes the microphone in any case. A tap alone does too, but not beside a
    // call's own microphone, whose probe already feeds it. With no consumer and no tap neither
    // branch applies, so the present state stays.
    if (relayed || (tap && !sources))
        setOwnMicrophoneResting(false);
    else if (sources)
        setOwnMicrophoneResting(true);
}

void LocalStream::setOwnMicrophoneResting(bool resting)
{
    if (resting == m_micResting || m_micChain.empty() || m_stopped)
        return;
    m_micResting = resting;
    if (resting) {
        for (GstElement *e : m_micChain) {
            // Locked first, so that a state change of the whole pipeline does not start the
            // element again.
            gst_element_set_locked_state(e, TRUE);
            gst_element_set_state(e, GST_STATE_NULL);
        }
    } else {
        // Waking runs from the sink back to the source, so each element is ready before data can
        // reach it.
        for (auto it = m_micChain.rbegin(); it != m_micChain.rend(); ++it) {
            gst_element_set_locked_state(*it, FALSE);
            gst_element_sync_state_with_parent(*it);
        }
    }
}

// Fills the camera list from the first origin that applies: test patterns, configured device
// paths, or else the devices the system reports. Whether an entry carries a pattern, a device or a
// path decides how makeCameraBin() opens it.
void LocalStream::discoverCameras()
{
    const GstMediaOptions &o = m_core->options;
    if (o.testSources) {
        m_cameras.push_back({QStringLiteral("Test pattern"), {}, {}, QStringLiteral("smpte")});
        m_cameras.push_back({QStringLiteral("Test ball"), {}, {}, QStringLiteral("ball")});
        return;
    }
    for (const QString &path : o.videoDevices)
        m_cameras.push_back({path, path, {}, {}});
    if (!m_cameras.empty())
        return;
    const GstRef<GstDeviceMonitor> monitor{gst_device_monitor_new()};
    gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
    GList *devices = gst_device_monitor_get_devices(monitor.get());
    for (GList *l = devices; l; l = l->next) {
        // The entry takes its own reference to the device, because the list and the references it
        // holds are released after the loop.
        auto *dev = GST_DEVICE(l->data);
        gchar *name = gst_device_get_display_name(dev);
        m_cameras.push_back({QString::fromUtf8(name), {}, GstRef<GstDevice>(GST_DEVICE(gst_object_ref(dev))), {}});
        g_free(name);
    }
    g_list_free_full(devices, gst_object_unref);
}

// Wraps one camera in a bin with a single outgoing pad that gives I420 at the configured size with
// square pixels. As each camera ends in the same format, switchCamera() can exchange the bin
// without touching what follows the tee.
GstRef<GstElement> LocalStream::makeCameraBin(const Camera &camera)
{
    const GstMediaOptions &o = m_core->options;
    GstRef<GstElement> bin = gstRef(gst_bin_new(nullptr));
    GstElement *src = nullptr;
    std::vector<GstElement *> chain;
    try {
        if (!camera.testPattern.isEmpty()) {
            src = makeElement("videotestsrc", "camsrc");
            g_object_set(src, "is-live", TRUE, nullptr);
            gst_util_set_object_arg(G_OBJECT(src), "pattern", camera.testPattern.toUtf8().constData());
            GstElement *rate = makeElement("capsfilter");
            // Size and frame rate are fixed right at the test source, so this chain needs neither
            // a scaler nor a rate limiter.
            const GstRef<GstCaps> c{gst_caps_new_simple("video/x-raw", "width", G_TYPE_INT, o.videoWidth, "height",
                                                        G_TYPE_INT, o.videoHeight, "framerate", GST_TYPE_FRACTION,
                                                        o.videoFps, 1, nullptr)};
            g_object_set(rate, "caps", c.get(), nullptr);
            chain = {src, rate, makeElement("videoconvert")};
        } else {
            if (camera.device) {
                src = gst_device_create_element(camera.device.get(), "camsrc");
                if (!src)
                    throw MediaError("Camera unavailable: " + camera.label.toStdString());
            } else {
                src = makeElement("v4l2src", "camsrc");
                g_object_set(src, "device", camera.path.toUtf8().constData(), nullptr);
            }
            GstElement *videorate = makeElement("videorate");
            // This only drops frames above the limit: with a limit of 30 a camera at 60 frames per
            // second is halved, while one at 15 passes unchanged and no frame is duplicated.
            g_object_set(videorate, "drop-only", TRUE, "max-rate", o.videoFps, nullptr);
            chain = {src, makeElement("decodebin", "camdec"), makeElement("videoconvert"), makeElement("videoscale"), videorate};
        }
        GstElement *filter = makeElement("capsfilter");
        const GstRef<GstCaps> c{gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "I420", "width",
                                                    G_TYPE_INT, o.videoWidth, "height", G_TYPE_INT, o.videoHeight,
                                                    "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr)};
        g_object_set(filter, "caps", c.get(), nullptr);
        chain.push_back(filter);
    } catch (...) {
        for (GstElement *e : chain)
            gst_object_unref(gst_object_ref_sink(e));
        throw;
    }
    for (GstElement *e : chain)
        gst_bin_add(GST_BIN(bin.get()), e);
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        GstElement *a = chain[i], *b = chain[i + 1];
        if (g_str_has_prefix(GST_OBJECT_NAME(a), "camdec")) {
            // decodebin's pad appears once it knows the camera's format.
            g_signal_connect(a, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer next) {
                                 const GstRef<GstPad> sinkpad{gst_element_get_static_pad(GST_ELEMENT(next), "sink")};
                                 // Only the first pad is linked; a further one finds the sink pad
                                 // taken and is left alone.
                                 if (!gst_pad_is_linked(sinkpad.get()))
                                     gst_pad_link(pad, sinkpad.get());
                             }),
                             b);
            continue;
        }
        if (!gst_element_link(a, b))
            throw MediaError("Could not build the camera capture");
    }
    const GstRef<GstPad> out{gst_element_get_static_pad(chain.back(), "src")};
    gst_element_add_pad(bin.get(), gst_ghost_pad_new("src", out.get()));
    return bin;
}

// The tee splits the camera into a branch for calls, ending in onVideoSample(), and a branch for
// the preview, ending in onPreviewSample(). Each starts with a queue and so runs on its own
// thread, which keeps a slow preview from delaying the calls.
void LocalStream::buildVideo()
{
    if (m_cameras.empty())
        throw MediaError("Camera unavailable: no video capture device found");
    GstRef<GstElement> camera = makeCameraBin(m_cameras[m_cameraIndex]);
    m_videoTee = makeElement("tee", "camtee");
    GstElement *q1 = makeElement("queue");
    // Zero switches off the limits by bytes and time, so only the count applies. When three frames
    // are waiting, the leaky queue drops the oldest, so delay cannot build up behind a slow
    // consumer.
    g_object_set(q1, "max-size-buffers", 3, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(q1), "leaky", "downstream");
    GstElement *sink = makeElement("appsink", "video_out");
    g_object_set(sink, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, nullptr);
    setAppSinkCallback(sink, onVideoSample, m_shared);

    GstElement *q2 = makeElement("queue");
    g_object_set(q2, "max-size-buffers", 1, "max-size-bytes", 0, "max-size-time", guint64(0), nullptr);
    gst_util_set_object_arg(G_OBJECT(q2), "leaky", "downstream");
    m_previewValve = makeElement("valve", "preview_valve");
    // Closed until setFrameCallback() opens it, so the conversion to BGRx does no work while
    // nobody watches.
    g_object_set(m_previewValve, "drop", TRUE, nullptr);
    GstElement *conv = makeElement("videoconvert");
    GstElement *filter = makeElement("capsfilter");
    g_object_set(filter, "caps", capsFrom("video/x-raw,format=BGRx").get(), nullptr);
    GstElement *preview = makeElement("appsink", "preview_out");
    // Holds one frame and replaces it when a newer one comes, so the preview shows the latest
    // picture.
    g_object_set(preview, "sync", FALSE, "async", FALSE, "emit-signals", FALSE, "max-buffers", 1, "drop", TRUE, nullptr);
    setAppSinkCallback(preview, onPreviewSample, m_shared);

    // The pipeline takes its own reference to the camera bin; ours goes at the end of this function.
    gst_bin_add_many(GST_BIN(m_pipeline.get()), camera.get(), m_videoTee, q1, sink, q2, m_previewValve, conv, filter,
                     preview, nullptr);
    m_cameraBin = camera.get();
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->cameraBin = m_cameraBin;
    }
    if (!gst_element_link(m_cameraBin, m_videoTee) || !gst_element_link_many(m_videoTee, q1, sink, nullptr)
        || !gst_element_link_many(m_videoTee, q2, m_previewValve, conv, filter, preview, nullptr))
        throw MediaError("Could not build the camera capture");
}

QCoro::Task<void> LocalStream::start()
{
    // A stream starts once: a second call returns at once, even while the first is still waiting
    // or after it has failed.
    if (m_started)
        co_return;
    m_started = true;
    m_pipeline = gstRef(m_core->newPipeline(m_core->uniqueName("capture")));
    {
        const GstRef<GstBus> bus{gst_element_get_bus(m_pipeline.get())};
        // Installed before the first state change, so that errors from opening a device are caught
        // as well.
        gst_bus_set_sync_handler(bus.get(), onCaptureBus, new SharedPtr(m_shared), deleteShared);
    }
    m_core->registerCapture(m_pipeline.get());
    try {
        if (!m_constraints.audio && !m_constraints.video)
            throw MediaError("Nothing to capture: neither audio nor video was asked for");
        if (m_constraints.audio)
            buildAudio();
        if (m_constraints.video) {
            discoverCameras();
            buildVideo();
        }
    } catch (...) {
        stop();
        throw;
    }
    // Stored before the pipeline runs, so that checkStarted() and onCaptureError() find a wait to
    // complete as soon as their posted calls arrive.
    const Wait started;
    m_startWait = started;
    if (gst_element_set_state(m_pipeline.get(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        QString error;
        {
            // The error text posted by the bus handler has not reached onCaptureError() yet, since
            // this code still occupies the main thread, so it is read from Shared directly.
            std::lock_guard lock(m_shared->mutex);
            error = m_shared->firstError;
        }
        stop();
        throw MediaError((error.isEmpty() ? QStringLiteral("Capture could not start") : error).toStdString());
    }
    // The wait ends with true only on timeout. It ends with false when capture is ready, but also
    // on an error or a stop, and those are told apart by m_startError.
    started.completeAfter(m_core->options.captureTimeoutMs, true);
    const bool timedOut = co_await started;
    if (!m_startError.isEmpty() || timedOut) {
        QString error = m_startError;
        if (error.isEmpty()) {
            // If both were asked for and neither delivered, the microphone is the one named.
            error = QStringLiteral("%1 delivered nothing within %2 ms")
                        .arg(m_constraints.audio && !m_shared->gotAudio ? QStringLiteral("The microphone")
                                                                        : QStringLiteral("The camera"))
                        .arg(m_core->options.captureTimeoutMs);
        }
        stop();
        throw MediaError(error.toStdString());
    }
    // Asked once buffers are flowing, when live sources can tell their latency. The minimum is
    // kept for captureLatency(); a failed query leaves the value as it was.
    GstQuery *q = gst_query_new_latency();
    if (gst_element_query(m_pipeline.get(), q)) {
        gboolean live = FALSE;
        GstClockTime min = 0, max = 0;
        gst_query_parse_latency(q, &live, &min, &max);
        m_latency = min;
    }
    gst_query_unref(q);
}

void LocalStream::checkStarted()
{
    // Posted for the first audio and the first video buffer. With both requested, the call that
    // finds the other kind still missing leaves the wait open for the later one.
    if (!m_startWait || m_startWait->isDone())
        return;
    const bool audioReady = !m_constraints.audio || m_shared->gotAudio;
    const bool videoReady = !m_constraints.video || m_shared->gotVideo;
    if (audioReady && videoReady)
        m_startWait->complete(false);
}

void LocalStream::onCaptureError(const QString &text)
{
    // Matters only during start(). A later error has been logged by the bus handler and does not
    // stop the stream.
    if (m_startWait && !m_startWait->isDone()) {
        m_startError = text;
        m_startWait->complete(false);
    }
}

void LocalStream::setAudioEnabled(bool enabled)
{
    // Capture goes on while muted. The callbacks read the flag for each buffer, so the change
    // applies from the next one and needs no lock.
    m_shared->audioEnabled = enabled;
}

bool LocalStream::audioEnabled() const
{
    return m_shared->audioEnabled;
}

void LocalStream::setVideoEnabled(bool enabled)
{
    m_shared->videoEnabled = enabled;
}

bool LocalStream::videoEnabled() const
{
    return m_shared->videoEnabled;
}

QString LocalStream::currentCamera() const
{
    return m_cameras.empty() ? QString() : m_cameras[m_cameraIndex].label;
}

bool LocalStream::switchCamera()
{
    if (!m_constraints.video || m_stopped || !m_pipeline || m_cameras.size() < 2 || !m_cameraBin)
        return false;
    // Goes round the list: with three cameras, index 2 is followed by 0.
    const size_t next = (m_cameraIndex + 1) % m_cameras.size();
    GstRef<GstElement> fresh;
    try {
        // Built before the old camera is touched, so if this fails the present one simply keeps
        // running.
        fresh = makeCameraBin(m_cameras[next]);
    } catch (const MediaError &e) {
        qWarning() << "media: camera switch failed:" << e.what();
        return false;
    }
    // The old camera stops (and releases its device) before the next one opens: many cameras cannot be
    // opened twice.
    GstElement *old = m_cameraBin;
    gst_element_set_state(old, GST_STATE_NULL);
    gst_element_unlink(old, m_videoTee);
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->cameraBin = fresh.get();
    }
    // Removing the bin gives up the pipeline's reference and may free it. The pointer in Shared
    // was changed beforehand, so onCaptureBus() does not compare against a freed bin.
    gst_bin_remove(GST_BIN(m_pipeline.get()), old);
    gst_bin_add(GST_BIN(m_pipeline.get()), fresh.get());
    m_cameraBin = fresh.get();
    m_cameraIndex = next;
    if (!gst_element_link(m_cameraBin, m_videoTee) || !gst_element_sync_state_with_parent(m_cameraBin)) {
        qWarning() << "media: camera switch failed: the next camera did not start";
        return false;
    }
    return true;
}

void LocalStream::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    m_shared->frames->setCallback({});
    // Going to NULL waits for the streaming threads, which may be inside a callback that wants the
    // mutex. Holding it here would deadlock.
    if (m_pipeline)
        gst_element_set_state(m_pipeline.get(), GST_STATE_NULL);
    // The calls' microphones are moved out under the lock and stopped after it, since their probe
    // takes the same mutex on its own thread.
    std::vector<GstRef<GstElement>> sources;
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto &c : m_shared->consumers)
            if (c.source)
                sources.push_back(std::move(c.source));
        m_shared->consumers.clear();
        m_shared->tap = {};
    }
    // The calls' own microphones are this stream's capture too: stopping it releases them.
    for (const GstRef<GstElement> &src : sources) {
        // Locked, so that the call's pipeline, which may still contain the bin, does not start it
        // again with a state change of its own.
        gst_element_set_locked_state(src.get(), TRUE);
        gst_element_set_state(src.get(), GST_STATE_NULL);
    }
    if (m_startWait && !m_startWait->isDone()) {
        // A start() that is still waiting is woken and throws with this text, unless an error has
        // been recorded already.
        if (m_startError.isEmpty())
            m_startError = QStringLiteral("Capture was stopped");
        m_startWait->complete(false);
    }
}

void LocalStream::setFrameCallback(std::function<void(const QImage &)> onFrame)
{
    // After stop() a callback can only be cleared, not set.
    if (m_stopped && onFrame)
        return;
    m_shared->frames->setCallback(std::move(onFrame));
    // The valve follows the relay, so preview frames flow only while a callback wants them.
    if (m_previewValve)
        g_object_set(m_previewValve, "drop", m_shared->frames->wanted() ? FALSE : TRUE, nullptr);
}

int LocalStream::attach(GstElement *audioAppSrc, GstElement *videoAppSrc)
{
    int id = 0;
    bool audio = false;
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_stopped)
            return 0;
        Shared::Consumer c;
        c.id = id = m_shared->nextId++;
        // A source for a kind the stream does not capture is left out. The consumer is registered
        // and gets an id even if neither is kept; 0 is returned only after stop().
        if (audioAppSrc && m_constraints.audio)
            c.audio = holdOn(audioAppSrc);
        if (videoAppSrc && m_constraints.video)
            c.video = holdOn(videoAppSrc);
        audio = bool(c.audio);
        m_shared->consumers.push_back(std::move(c));
    }
    // A consumer with video alone has no bearing on whether the microphone may rest.
    if (audio)
        updateOwnMicrophone();
    return id;
}

// Releases the references held for that consumer; an unknown id, 0 included, removes nothing. If a
// call's own microphone goes and a tap remains, the stream's microphone wakes to feed it.
void LocalStream::detach(int handle)
{
    {
        std::lock_guard lock(m_shared->mutex);
        for (auto it = m_shared->consumers.begin(); it != m_shared->consumers.end(); ++it) {
            if (it->id == handle) {
                m_shared->consumers.erase(it);
                break;
            }
        }
    }
    updateOwnMicrophone();
}

void LocalStream::addPlayout(std::weak_ptr<PlayoutOutput> output)
{
    // Held weakly, so the stream does not keep a call's output alive; outputs that are gone are
    // swept out at each addition.
    std::erase_if(m_playouts, [](const std::weak_ptr<PlayoutOutput> &w) { return w.expired(); });
    m_playouts.push_back(std::move(output));
}

void LocalStream::setSpeakerphoneOn(bool on)
{
    MediaStream::setSpeakerphoneOn(on);
    std::erase_if(m_playouts, [](const std::weak_ptr<PlayoutOutput> &w) { return w.expired(); });
    // lock() keeps the output alive during the call and gives null if it has gone since the sweep.
    for (const auto &w : m_playouts)
        if (auto output = w.lock())
            output->setSpeakerOn(on);
}

GstClockTime LocalStream::captureLatency() const
{
    return m_latency;
}

void LocalStream::setCaptureTap(AudioTap tap)
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->tap = std::move(tap);
    }
    // A new tap may have to wake a resting microphone, when no call's own microphone is there to
    // feed it. Clearing the tap does not put the microphone to rest by itself.
    updateOwnMicrophone();
}

} // namespace platform::gstmedia
