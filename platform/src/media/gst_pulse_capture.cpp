#include "gst_pulse_capture.h"

#include "gst_support.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

GST_DEBUG_CATEGORY_STATIC(corvane_pulse_debug);
#define GST_CAT_DEFAULT corvane_pulse_debug

namespace {

// ---- The process's one main loop and context --------------------------------------------------------------

// Shared by every capture out of NULL; the loop's thread and the server connection go with the last of them.
struct PulseLoop {
    std::mutex mutex;  // guards users, loop and context (not what the loop's own lock guards)
    int users = 0;
    pa_threaded_mainloop *loop = nullptr;
    pa_context *context = nullptr;

    static PulseLoop &instance()
    {
        static PulseLoop shared;
        return shared;
    }

    static void onContextState(pa_context *, void *user)
    {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop *>(user), 0);
    }

    // The client name the server shows, as pulsesrc gives it.
    static const char *clientName()
    {
        if (const char *app = g_get_application_name())
            return app;
        if (const char *prg = g_get_prgname())
            return prg;
        return "GStreamer";
    }

    // Takes a use; on failure sets *error to what the server said and takes none.
    bool acquire(std::string *error)
    {
        std::lock_guard lock(mutex);
        if (!loop) {
            loop = pa_threaded_mainloop_new();
            pa_threaded_mainloop_set_name(loop, "pulse-capture");
            if (pa_threaded_mainloop_start(loop) < 0) {
                pa_threaded_mainloop_free(loop);
                loop = nullptr;
                *error = "Failed to connect: the sound client's loop did not start";
                return false;
            }
        }
        pa_threaded_mainloop_lock(loop);
        // A context the server dropped (it restarted) is made anew.
        if (context && !PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
        }
        bool ok = true;
        if (!context) {
            context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName());
            pa_context_set_state_callback(context, onContextState, loop);
            if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
                ok = false;
            } else {
                for (;;) {
                    const pa_context_state_t st = pa_context_get_state(context);
                    if (st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st))
                        break;
                    pa_threaded_mainloop_wait(loop);
                }
                ok = pa_context_get_state(context) == PA_CONTEXT_READY;
            }
            if (!ok) {
                *error = std::string("Failed to connect: ") + pa_strerror(pa_context_errno(context));
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
                context = nullptr;
            }
        }
        pa_threaded_mainloop_unlock(loop);
        if (ok)
            ++users;
        else if (users == 0)
            stopLocked();
        return ok;
    }

    void release()
    {
        std::lock_guard lock(mutex);
        if (--users == 0)
            stopLocked();
    }

    void stopLocked()
    {
        if (!loop)
            return;
        if (context) {
            pa_threaded_mainloop_lock(loop);
            pa_context_set_state_callback(context, nullptr, nullptr);
            pa_context_disconnect(context);
            pa_context_unref(context);
            context = nullptr;
            pa_threaded_mainloop_unlock(loop);
        }
        pa_threaded_mainloop_stop(loop);
        pa_threaded_mainloop_free(loop);
        loop = nullptr;
    }
};

// ---- The element -----------------------------------------------------------------------------------------

enum { PROP_0, PROP_DEVICE, PROP_RATE, PROP_PERIOD_MS, PROP_STREAM_NAME };
constexpr gint kDefaultRate = 48000;
constexpr gint kDefaultPeriodMs = 20;
// Blocks whose measured capture time strays from the count of samples by more than this start a new run
// of timestamps (the server skipped or the clocks drifted apart); smaller strays are the server's jitter.
constexpr GstClockTimeDiff kResyncAfter = 20 * GST_MSECOND;
// ... for this long on end. On a loaded machine single reads measure their blocks 20 ms and more off; each
// re-stamped, the stream's stamps jumped by that much and back without a sample lost, and the echo
// canceller, which pairs the microphone with what was played by the stamps, saw the echo move as much.
constexpr GstClockTime kStrayFor = 200 * GST_MSECOND;

struct CorvanePulseSrc {
    GstElement parent;
    GstPad *srcpad;
    // Properties, under the object lock; read when the stream is made.
    gchar *device;
    gint rate;
    gint periodMs;
    gchar *streamName;

    // Set while out of NULL: the loop is ours to use.
    bool haveLoop;
    // Under the loop's lock.
    pa_stream *stream;
    // Read in the read callback, set by state changes.
    std::atomic<bool> playing;
    std::atomic<bool> failed;
    // The loop thread's own (only the read callback touches them, after the stream is made).
    std::vector<guint8> block;
    gsize blockBytes;
    GstClockTime blockStart;  // running time of the block's first sample
    GstClockTime nextStart;   // where the next block starts by the count of samples
    GstClockTime straySince;  // the stamp of the first block of a run that strayed, or none
    bool needEvents;
    bool discont;
    bool stopped;  // a fatal flow return: nothing more is pushed
};
struct CorvanePulseSrcClass {
    GstElementClass parent_class;
};

GType corvane_pulse_src_get_type();
#define CORVANE_PULSE_SRC(obj) (reinterpret_cast<CorvanePulseSrc *>(obj))

G_DEFINE_TYPE(CorvanePulseSrc, corvane_pulse_src, GST_TYPE_ELEMENT)

GstStaticPadTemplate srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("audio/x-raw, format=(string)S16LE, rate=(int)[ 8000, 48000 ], channels=(int)1, "
                    "layout=(string)interleaved"));

GstCaps *fixedCaps(CorvanePulseSrc *self)
{
    GST_OBJECT_LOCK(self);
    const gint rate = self->rate;
    GST_OBJECT_UNLOCK(self);
    return gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT, rate, "channels",
                               G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr);
}

// The running time now, or NONE without a clock (not yet playing).
GstClockTime runningNow(CorvanePulseSrc *self)
{
    GstClock *clock = gst_element_get_clock(GST_ELEMENT(self));
    if (!clock)
        return GST_CLOCK_TIME_NONE;
    const GstClockTime now = gst_clock_get_time(clock);
    gst_object_unref(clock);
    const GstClockTime base = gst_element_get_base_time(GST_ELEMENT(self));
    return now > base ? now - base : 0;
}

void pushEvents(CorvanePulseSrc *self)
{
    gchar *id = gst_pad_create_stream_id(self->srcpad, GST_ELEMENT(self), nullptr);
    GstEvent *start = gst_event_new_stream_start(id);
    g_free(id);
    gst_event_set_group_id(start, gst_util_group_id_next());
    gst_pad_push_event(self->srcpad, start);
    GstCaps *caps = fixedCaps(self);
    gst_pad_push_event(self->srcpad, gst_event_new_caps(caps));
    gst_caps_unref(caps);
    GstSegment segment;
    gst_segment_init(&segment, GST_FORMAT_TIME);
    gst_pad_push_event(self->srcpad, gst_event_new_segment(&segment));
}

// Loop thread: one whole block downstream, stamped with its capture time.
void pushBlock(CorvanePulseSrc *self, gint rate)
{
    GstClockTime pts = self->blockStart;
    if (GST_CLOCK_TIME_IS_VALID(self->nextStart) && GST_CLOCK_TIME_IS_VALID(pts)) {
        const GstClockTimeDiff stray = GST_CLOCK_DIFF(self->nextStart, pts);
        const bool strays = stray >= kResyncAfter || stray <= -kResyncAfter;
        if (!strays)
            self->straySince = GST_CLOCK_TIME_NONE;
        else if (!GST_CLOCK_TIME_IS_VALID(self->straySince))
            self->straySince = self->nextStart;
        if (strays && self->nextStart - self->straySince >= kStrayFor) {
            self->discont = true;
            self->straySince = GST_CLOCK_TIME_NONE;
        } else
            pts = self->nextStart;
    }
    const gsize samples = self->blockBytes / sizeof(gint16);
    const GstClockTime duration = gst_util_uint64_scale_int(samples, GST_SECOND, rate);
    GstBuffer *buf = gst_buffer_new_memdup(self->block.data(), self->blockBytes);
    GST_BUFFER_PTS(buf) = pts;
    GST_BUFFER_DURATION(buf) = duration;
    if (self->discont) {
        GST_BUFFER_FLAG_SET(buf, GST_BUFFER_FLAG_DISCONT);
        self->discont = false;
    }
    self->nextStart = GST_CLOCK_TIME_IS_VALID(pts) ? pts + duration : GST_CLOCK_TIME_NONE;

    // Held while pushing, so that deactivating the pad waits for a push under way to return.
    GST_PAD_STREAM_LOCK(self->srcpad);
    if (self->needEvents) {
        pushEvents(self);
        self->needEvents = false;
    }
    const GstFlowReturn ret = gst_pad_push(self->srcpad, buf);
    GST_PAD_STREAM_UNLOCK(self->srcpad);
    if (ret == GST_FLOW_FLUSHING || ret == GST_FLOW_NOT_LINKED || ret == GST_FLOW_OK)
        return;
    if (ret == GST_FLOW_EOS || ret < GST_FLOW_EOS) {
        self->stopped = true;
        if (ret != GST_FLOW_EOS)
            GST_ELEMENT_FLOW_ERROR(self, ret);
    }
}

void onRead(pa_stream *s, size_t, void *user)
{
    auto *self = CORVANE_PULSE_SRC(user);
    GST_OBJECT_LOCK(self);
    const gint rate = self->rate;
    GST_OBJECT_UNLOCK(self);
    for (;;) {
        const void *data = nullptr;
        size_t bytes = 0;
        if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
            return;
        if (!self->playing || self->stopped) {
            // Not playing (or given up): what the microphone picks up goes nowhere, and the next run starts
            // anew.
            pa_stream_drop(s);
            self->block.clear();
            self->discont = true;
            self->nextStart = self->straySince = GST_CLOCK_TIME_NONE;
            continue;
        }
        // The time the first peeked sample was captured: the server's latency covers what it still holds
        // for us, from that sample on.
        GstClockTime first = runningNow(self);
        pa_usec_t usec = 0;
        int negative = 0;
        if (GST_CLOCK_TIME_IS_VALID(first) && pa_stream_get_latency(s, &usec, &negative) == 0) {
            const GstClockTime latency = negative ? 0 : usec * GST_USECOND;
            first = first > latency ? first - latency : 0;
        } else if (GST_CLOCK_TIME_IS_VALID(first)) {
            // No timing from the server yet: the fragment was captured about one period ago.
            const GstClockTime fragment = gst_util_uint64_scale_int(bytes / sizeof(gint16), GST_SECOND, rate);
            first = first > fragment ? first - fragment : 0;
        }
        size_t offset = 0;
        while (offset < bytes) {
            if (self->block.empty()) {
                self->blockStart = GST_CLOCK_TIME_IS_VALID(first)
                    ? first + gst_util_uint64_scale_int(offset / sizeof(gint16), GST_SECOND, rate)
                    : GST_CLOCK_TIME_NONE;
            }
            const size_t take = std::min(bytes - offset, self->blockBytes - self->block.size());
            if (data) {
                const auto *p = static_cast<const guint8 *>(data) + offset;
                self->block.insert(self->block.end(), p, p + take);
            } else {
                // A hole in the server's buffer (it overran): silence of that length.
                self->block.insert(self->block.end(), take, 0);
                self->discont = true;
            }
            offset += take;
            if (self->block.size() == self->blockBytes) {
                pushBlock(self, rate);
                self->block.clear();
            }
        }
        pa_stream_drop(s);
    }
}

void onStreamState(pa_stream *s, void *user)
{
    auto *self = CORVANE_PULSE_SRC(user);
    const pa_stream_state_t st = pa_stream_get_state(s);
    if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && self->playing && !self->failed.exchange(true)) {
        // The server dropped the stream mid-call (its device went away, or the server itself).
        GST_ELEMENT_ERROR(self, RESOURCE, READ,
                          ("The microphone was disconnected: %s",
                           pa_strerror(pa_context_errno(pa_stream_get_context(s)))),
                          (nullptr));
    }
    pa_threaded_mainloop_signal(PulseLoop::instance().loop, 0);
}

void onMoved(pa_stream *s, void *user)
{
    GST_INFO_OBJECT(user, "the server moved the capture to %s", pa_stream_get_device_name(s));
}

void dropStream(CorvanePulseSrc *self)
{
    if (!self->stream)
        return;
    pa_stream_set_read_callback(self->stream, nullptr, nullptr);
    pa_stream_set_state_callback(self->stream, nullptr, nullptr);
    pa_stream_set_moved_callback(self->stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(self->stream)))
        pa_stream_disconnect(self->stream);
    pa_stream_unref(self->stream);
    self->stream = nullptr;
}

// READY -> PAUSED: the stream connects (corked) and must be there, or the device is missing.
bool openStream(CorvanePulseSrc *self)
{
    PulseLoop &pl = PulseLoop::instance();
    GST_OBJECT_LOCK(self);
    const std::string device = self->device ? self->device : "";
    const std::string name = self->streamName ? self->streamName : "Record Stream";
    const gint rate = self->rate;
    const gint periodMs = self->periodMs;
    GST_OBJECT_UNLOCK(self);

    pa_sample_spec format;
    format.format = PA_SAMPLE_S16LE;
    format.rate = guint32(rate);
    format.channels = 1;
    const guint32 periodBytes = guint32(pa_usec_to_bytes(pa_usec_t(periodMs) * 1000, &format));
    pa_buffer_attr attr;
    // As pulsesrc had them with latency-time one period and buffer-time four: the server sends a period at a
    // time and holds at most four for us.
    attr.maxlength = periodBytes * 4;
    attr.fragsize = periodBytes;
    attr.tlength = attr.prebuf = attr.minreq = guint32(-1);

    self->blockBytes = periodBytes;
    self->block.clear();
    self->block.reserve(periodBytes);
    self->blockStart = self->nextStart = self->straySince = GST_CLOCK_TIME_NONE;
    self->needEvents = true;
    self->discont = true;
    self->stopped = false;
    self->failed = false;

    pa_threaded_mainloop_lock(pl.loop);
    self->stream = pa_stream_new(pl.context, name.c_str(), &format, nullptr);
    bool ok = self->stream != nullptr;
    std::string error;
    if (ok) {
        pa_stream_set_state_callback(self->stream, onStreamState, self);
        pa_stream_set_read_callback(self->stream, onRead, self);
        pa_stream_set_moved_callback(self->stream, onMoved, self);
        const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE
                                             | PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_START_CORKED);
        ok = pa_stream_connect_record(self->stream, device.empty() ? nullptr : device.c_str(), &attr, flags) == 0;
        while (ok) {
            const pa_stream_state_t st = pa_stream_get_state(self->stream);
            if (st == PA_STREAM_READY)
                break;
            if (!PA_STREAM_IS_GOOD(st)) {
                ok = false;
                break;
            }
            pa_threaded_mainloop_wait(pl.loop);
        }
    }
    if (!ok) {
        error = std::string("Failed to connect stream: ") + pa_strerror(pa_context_errno(pl.context));
        dropStream(self);
    }
    pa_threaded_mainloop_unlock(pl.loop);
    if (!ok)
        GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
    return ok;
}

void setCorked(CorvanePulseSrc *self, bool corked)
{
    PulseLoop &pl = PulseLoop::instance();
    pa_threaded_mainloop_lock(pl.loop);
    if (self->stream && pa_stream_get_state(self->stream) == PA_STREAM_READY)
        if (pa_operation *op = pa_stream_cork(self->stream, corked ? 1 : 0, nullptr, nullptr))
            pa_operation_unref(op);
    pa_threaded_mainloop_unlock(pl.loop);
}

GstStateChangeReturn changeState(GstElement *element, GstStateChange transition)
{
    auto *self = CORVANE_PULSE_SRC(element);
    PulseLoop &pl = PulseLoop::instance();
    switch (transition) {
    case GST_STATE_CHANGE_NULL_TO_READY: {
        std::string error;
        if (!pl.acquire(&error)) {
            GST_ELEMENT_ERROR(self, RESOURCE, OPEN_READ, ("%s", error.c_str()), (nullptr));
            return GST_STATE_CHANGE_FAILURE;
        }
        self->haveLoop = true;
        break;
    }
    case GST_STATE_CHANGE_READY_TO_PAUSED:
        if (!openStream(self))
            return GST_STATE_CHANGE_FAILURE;
        break;
    case GST_STATE_CHANGE_PAUSED_TO_PLAYING:
        // The flag first: what arrives once uncorked is pushed.
        self->playing = true;
        setCorked(self, false);
        break;
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
        // No cork here: taking the loop's lock could wait for a push that itself waits for this state change
        // (a sink prerolling). The read callback drops what comes while not playing.
        self->playing = false;
        break;
    default:
        break;
    }
    GstStateChangeReturn ret = GST_ELEMENT_CLASS(corvane_pulse_src_parent_class)->change_state(element, transition);
    if (ret == GST_STATE_CHANGE_FAILURE)
        return ret;
    switch (transition) {
    case GST_STATE_CHANGE_READY_TO_PAUSED:
    case GST_STATE_CHANGE_PLAYING_TO_PAUSED:
        // Live: nothing to preroll.
        ret = GST_STATE_CHANGE_NO_PREROLL;
        break;
    case GST_STATE_CHANGE_PAUSED_TO_READY:
        // The pad is inactive now (a push under way has returned, later ones return at once), so the loop's
        // lock is free of any wait on downstream.
        pa_threaded_mainloop_lock(pl.loop);
        dropStream(self);
        pa_threaded_mainloop_unlock(pl.loop);
        break;
    case GST_STATE_CHANGE_READY_TO_NULL:
        if (self->haveLoop) {
            self->haveLoop = false;
            pl.release();
        }
        break;
    default:
        break;
    }
    return ret;
}

gboolean srcQuery(GstPad *pad, GstObject *parent, GstQuery *query)
{
    auto *self = CORVANE_PULSE_SRC(parent);
    switch (GST_QUERY_TYPE(query)) {
    case GST_QUERY_LATENCY: {
        GST_OBJECT_LOCK(self);
        const GstClockTime period = GstClockTime(self->periodMs) * GST_MSECOND;
        GST_OBJECT_UNLOCK(self);
        gst_query_set_latency(query, TRUE, period, period * 4);
        return TRUE;
    }
    case GST_QUERY_CAPS: {
        GstCaps *caps = fixedCaps(self);
        GstCaps *filter = nullptr;
        gst_query_parse_caps(query, &filter);
        if (filter) {
            GstCaps *both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
            gst_caps_unref(caps);
            caps = both;
        }
        gst_query_set_caps_result(query, caps);
        gst_caps_unref(caps);
        return TRUE;
    }
    default:
        return gst_pad_query_default(pad, parent, query);
    }
}

gboolean srcEvent(GstPad *pad, GstObject *parent, GstEvent *event)
{
    // Upstream events (latency, reconfigure, QoS) have nothing to change in a live capture of fixed format.
    if (GST_EVENT_TYPE(event) == GST_EVENT_RECONFIGURE || GST_EVENT_TYPE(event) == GST_EVENT_LATENCY) {
        gst_event_unref(event);
        return TRUE;
    }
    return gst_pad_event_default(pad, parent, event);
}

void setProperty(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    auto *self = CORVANE_PULSE_SRC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE:
        g_free(self->device);
        self->device = g_value_dup_string(value);
        break;
    case PROP_RATE:
        self->rate = g_value_get_int(value);
        break;
    case PROP_PERIOD_MS:
        self->periodMs = g_value_get_int(value);
        break;
    case PROP_STREAM_NAME:
        g_free(self->streamName);
        self->streamName = g_value_dup_string(value);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void getProperty(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    auto *self = CORVANE_PULSE_SRC(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DEVICE:
        g_value_set_string(value, self->device);
        break;
    case PROP_RATE:
        g_value_set_int(value, self->rate);
        break;
    case PROP_PERIOD_MS:
        g_value_set_int(value, self->periodMs);
        break;
    case PROP_STREAM_NAME:
        g_value_set_string(value, self->streamName);
        break;
    default:
        G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
        break;
    }
    GST_OBJECT_UNLOCK(self);
}

void finalize(GObject *object)
{
    auto *self = CORVANE_PULSE_SRC(object);
    g_free(self->device);
    g_free(self->streamName);
    self->block.~vector();
    self->playing.~atomic();
    self->failed.~atomic();
    G_OBJECT_CLASS(corvane_pulse_src_parent_class)->finalize(object);
}

void corvane_pulse_src_class_init(CorvanePulseSrcClass *klass)
{
    auto *gobject = G_OBJECT_CLASS(klass);
    auto *element = GST_ELEMENT_CLASS(klass);
    gobject->set_property = setProperty;
    gobject->get_property = getProperty;
    gobject->finalize = finalize;
    const auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(gobject, PROP_DEVICE,
                                    g_param_spec_string("device", "Device", "The sound server's source; empty: its default",
                                                        nullptr, flags));
    g_object_class_install_property(gobject, PROP_RATE,
                                    g_param_spec_int("rate", "Rate", "Sample rate captured", 8000, 48000, kDefaultRate, flags));
    g_object_class_install_property(gobject, PROP_PERIOD_MS,
                                    g_param_spec_int("period-ms", "Period", "Block pushed and fragment asked for (ms)",
                                                     5, 100, kDefaultPeriodMs, flags));
    g_object_class_install_property(gobject, PROP_STREAM_NAME,
                                    g_param_spec_string("stream-name", "Stream name", "What the sound server lists",
                                                        "Record Stream", flags));
    element->change_state = changeState;
    gst_element_class_add_static_pad_template(element, &srcTemplate);
    gst_element_class_set_static_metadata(element, "Sound server capture", "Source/Audio",
                                          "The microphone through PulseAudio on a main loop shared by all captures",
                                          "corvane");
}

void corvane_pulse_src_init(CorvanePulseSrc *self)
{
    new (&self->block) std::vector<guint8>();
    new (&self->playing) std::atomic<bool>(false);
    new (&self->failed) std::atomic<bool>(false);
    self->device = nullptr;
    self->rate = kDefaultRate;
    self->periodMs = kDefaultPeriodMs;
    self->streamName = g_strdup("Record Stream");
    self->haveLoop = false;
    self->stream = nullptr;
    self->blockBytes = 0;
    self->blockStart = self->nextStart = self->straySince = GST_CLOCK_TIME_NONE;
    self->needEvents = true;
    self->discont = true;
    self->stopped = false;
    self->srcpad = gst_pad_new_from_static_template(&srcTemplate, "src");
    gst_pad_set_query_function(self->srcpad, srcQuery);
    gst_pad_set_event_function(self->srcpad, srcEvent);
    gst_pad_use_fixed_caps(self->srcpad);
    gst_element_add_pad(GST_ELEMENT(self), self->srcpad);
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
}

gboolean registerElement(GstPlugin *plugin)
{
    GST_DEBUG_CATEGORY_INIT(corvane_pulse_debug, "corvanepulse", 0, "the microphone through the sound server");
    return gst_element_register(plugin, platform::gstmedia::kPulseCaptureFactory, GST_RANK_NONE,
                                corvane_pulse_src_get_type());
}

} // namespace

namespace platform::gstmedia {

bool registerPulseCapture()
{
    static const bool registered = [] {
        ensureGstInitialized();
        return gst_plugin_register_static(GST_VERSION_MAJOR, GST_VERSION_MINOR, "corvanepulse",
                                          "The microphone through the sound server", registerElement, "1.0",
                                          "Proprietary", "corvane", "corvane", "corvane")
            == TRUE;
    }();
    return registered;
}

} // namespace platform::gstmedia
