/*
 * Ties GStreamer's threads to the Qt main thread and runs the pipelines of one engine on one
 * clock. Streaming threads hand in work through the relay; decoded frames go the same way, with at
 * most one delivery queued while newer frames overwrite the waiting one. A playout output
 * remembers its speaker flag before a sink exists and applies it once one is adopted. The frame
 * callback belongs to the main thread, so streaming threads see just a flag that says whether one
 * is set.
 */
#include "gst_support.h"

#include <gst/video/video.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <mutex>

namespace platform::gstmedia {

// call_once makes concurrent first callers wait until start-up is done; the inner test leaves
// GStreamer alone when something else in the process has already started it.
void ensureGstInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (!gst_is_initialized())
            gst_init(nullptr, nullptr);
    });
}

bool hasElement(const char *factory)
{
    ensureGstInitialized();
    GstElementFactory *f = gst_element_factory_find(factory);
    if (!f)
        return false;
    gst_object_unref(f);
    return true;
}

// The element comes back with a floating reference: adding it to a bin takes that over, while a
// caller that keeps it elsewhere must sink it.
GstElement *makeElement(const char *factory, const char *name)
{
    ensureGstInitialized();
    GstElement *e = gst_element_factory_make(factory, name);
    if (!e)
        throw MediaError(std::string("GStreamer element \"") + factory + "\" is not installed");
    return e;
}

GstRef<GstCaps> capsFrom(const char *text)
{
    return GstRef<GstCaps>(gst_caps_from_string(text));
}

MainRelay::MainRelay()
{
    m_anchor = new QObject;
    // Queued calls run in the anchor's thread, so an anchor made on a worker thread has to move to
    // the application's. Without an application it stays where it was made.
    if (QCoreApplication *app = QCoreApplication::instance(); app && m_anchor->thread() != app->thread())
        m_anchor->moveToThread(app->thread());
}

MainRelay::~MainRelay()
{
    detach();
}

void MainRelay::post(std::function<void()> fn)
{
    // Held across invokeMethod, so that a detach() on another thread cannot delete the anchor
    // between the test and the queuing.
    std::lock_guard lock(m_mutex);
    if (!m_anchor)
        return;
    QMetaObject::invokeMethod(m_anchor, std::move(fn), Qt::QueuedConnection);
}

void MainRelay::detach()
{
    QObject *anchor = nullptr;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the pointer under the lock turns later posts into no-ops. The deletion waits
        // until the lock is released, so the destructor of a dropped function may itself call
        // post() without deadlocking.
        anchor = std::exchange(m_anchor, nullptr);
    }
    // Deleting the anchor discards the calls still queued for it.
    if (anchor) {
        if (QThread::currentThread() == anchor->thread())
            delete anchor;
        else
            anchor->deleteLater();
    }
}

void FrameRelay::setCallback(std::function<void(const QImage &)> cb)
{
    m_callback = std::move(cb);
    m_wanted = bool(m_callback);
    if (!m_callback) {
        std::lock_guard lock(m_mutex);
        m_pending = QImage();
    }
}

void FrameRelay::offer(QImage frame)
{
    if (!m_wanted || frame.isNull())
        return;
    std::lock_guard lock(m_mutex);
    m_pending = std::move(frame);
    // Three frames offered before the main thread gets round to them cause one post, and the third
    // is the one delivered.
    if (m_posted)
        return;
    m_posted = true;
    std::weak_ptr<FrameRelay> weak = weak_from_this();
    m_relay->post([weak] {
        auto self = weak.lock();
        if (!self)
            return;
        QImage img;
        {
            std::lock_guard lock(self->m_mutex);
            img = std::exchange(self->m_pending, QImage());
            self->m_posted = false;
        }
        if (!img.isNull() && self->m_callback) {
            ++self->m_delivered;
            // A copy: the callback may rebind (and so destroy) itself while running.
            auto cb = self->m_callback;
            cb(img);
        }
    });
}

QImage imageFromSample(GstSample *sample)
{
    GstCaps *caps = gst_sample_get_caps(sample);
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstVideoInfo info;
    if (!caps || !buffer || !gst_video_info_from_caps(&info, caps))
        return {};
    if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRx && GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_BGRA)
        return {};
    GstVideoFrame frame;
    if (!gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ))
        return {};
    const int w = GST_VIDEO_FRAME_WIDTH(&frame), h = GST_VIDEO_FRAME_HEIGHT(&frame);
    const int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
    const auto *data = static_cast<const uchar *>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
    // BGRx in memory is 0xffRRGGBB as a little-endian word: QImage::Format_RGB32.
    QImage img(w, h, QImage::Format_RGB32);
    // Copied row by row at the source's stride, which may be larger than width times 4.
    for (int y = 0; y < h; ++y)
        memcpy(img.scanLine(y), data + qsizetype(y) * stride, size_t(w) * 4);
    gst_video_frame_unmap(&frame);
    return img;
}

PlayoutOutput::~PlayoutOutput()
{
    if (m_sink)
        gst_object_unref(m_sink);
}

void PlayoutOutput::adoptSink(GstElement *pulseSink)
{
    std::lock_guard lock(m_mutex);
    if (m_sink || !pulseSink)
        return;
    m_sink = GST_ELEMENT(gst_object_ref(pulseSink));
    // A sink that appears while the speaker is on starts on the speaker; otherwise it keeps the output it
    // was made with.
    if (m_on)
        applyLocked();
}

void PlayoutOutput::setSpeakerOn(bool on)
{
    std::lock_guard lock(m_mutex);
    // The flag is stored even while there is no sink; adoptSink() reads it later.
    if (m_on.exchange(on) == on)
        return;
    applyLocked();
}

void PlayoutOutput::applyLocked()
{
    if (m_speaker.isEmpty() || !m_sink)
        return;
    const QByteArray dev = (m_on ? m_speaker : m_normal).toUtf8();
    g_object_set(m_sink, "device", dev.isEmpty() ? nullptr : dev.constData(), nullptr);
}

// With base 60 and maximum 200, a jitter of 30 wants 3 * 30 + 20 = 110, so a depth of 60 jumps to
// 110. A late packet then makes it 130, and ten calm calls bring it to 120.
int JitterPolicy::next(quint64 late, int jitterMs)
{
    const int wanted = std::clamp(3 * std::max(0, jitterMs) + 20, m_base, m_max);
    if (late > 0) {
        m_calm = 0;
        m_latency = std::min(m_max, std::max(m_latency + 20, wanted));
    } else if (wanted > m_latency) {
        m_calm = 0;
        m_latency = wanted;
    } else if (++m_calm >= 10 && m_latency > wanted) {
        m_calm = 0;
        m_latency = std::max(wanted, m_latency - 10);
    }
    return m_latency;
}

EngineCore::EngineCore(const GstMediaOptions &opts) : options(opts)
{
    ensureGstInitialized();
    m_clock = gst_system_clock_obtain();
    g_object_set(m_clock, "clock-type", GST_CLOCK_TYPE_MONOTONIC, nullptr);
    // Read after the clock type is set, since clock types count from different origins. It is
    // running time zero for the pipelines made here.
    m_epoch = gst_clock_get_time(m_clock);
}

EngineCore::~EngineCore()
{
    std::lock_guard lock(m_mutex);
    for (GstElement *p : m_captures)
        gst_object_unref(p);
    m_captures.clear();
    gst_object_unref(m_clock);
}

GstElement *EngineCore::newPipeline(const QString &name) const
{
    GstElement *p = gst_pipeline_new(name.toUtf8().constData());
    gst_pipeline_use_clock(GST_PIPELINE(p), m_clock);
    // A fixed base time instead of one taken at PLAYING: see the class comment.
    gst_element_set_start_time(p, GST_CLOCK_TIME_NONE);
    gst_element_set_base_time(p, m_epoch);
    return p;
}

GstClockTime EngineCore::runningTimeNow() const
{
    return gst_clock_get_time(m_clock) - m_epoch;
}

QString EngineCore::uniqueName(const char *prefix)
{
    // Unique in the process, not only in this engine: the echo canceller finds its probe by name among all
    // of the process's probes, and two engines (two parties of a test, a benchmark) would otherwise name
    // theirs alike and cancel against each other's playout.
    static std::atomic<int> counter{0};
    return QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(++counter);
}

void EngineCore::registerCapture(GstElement *pipeline)
{
    std::lock_guard lock(m_mutex);
    m_captures.push_back(GST_ELEMENT(gst_object_ref(pipeline)));
}

void EngineCore::unregisterCapture(GstElement *pipeline)
{
    std::lock_guard lock(m_mutex);
    auto it = std::find(m_captures.begin(), m_captures.end(), pipeline);
    if (it != m_captures.end()) {
        gst_object_unref(*it);
        m_captures.erase(it);
    }
}

int EngineCore::runningCaptureCount() const
{
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (GstElement *p : m_captures) {
        GstState current = GST_STATE_NULL, pending = GST_STATE_VOID_PENDING;
        // A zero timeout reports the states as they stand instead of waiting for a change to
        // finish. A pipeline on its way out of NULL counts already, and one shutting down counts
        // until it is back in NULL.
        gst_element_get_state(p, &current, &pending, 0);
        if (current != GST_STATE_NULL || (pending != GST_STATE_VOID_PENDING && pending != GST_STATE_NULL))
            ++n;
    }
    return n;
}

} // namespace platform::gstmedia
