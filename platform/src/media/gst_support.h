#pragma once
// Plumbing shared by the capture streams and the sessions: GStreamer start-up, the one clock and base time
// every pipeline of an engine runs on, handing work from streaming threads to the Qt main thread, a
// one-shot wait with its time limit, and newest-frame-wins delivery of video frames.

#include "gst_media_engine.h"

#include <platform/one_shot.h>

#include <gst/gst.h>

#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace platform::gstmedia {

class Session;

void ensureGstInitialized();
bool hasElement(const char *factory);
// Throws MediaError naming the missing plug-in.
GstElement *makeElement(const char *factory, const char *name = nullptr);

// Owns one reference: GStreamer objects (elements, pads, buses, transceivers) and caps.
struct GstUnref {
    void operator()(GstCaps *caps) const { if (caps) gst_caps_unref(caps); }
    template<class T>
    void operator()(T *p) const { if (p) gst_object_unref(p); }
};
template<class T>
using GstRef = std::unique_ptr<T, GstUnref>;

// A new reference to an object someone else holds (a floating one is sunk).
template<class T>
GstRef<T> gstRef(T *object)
{
    return GstRef<T>(object ? static_cast<T *>(gst_object_ref_sink(object)) : nullptr);
}
// For a reference that travels in a copyable function (a queued task): released when the last copy goes,
// whether the task ran or was dropped.
template<class T>
std::shared_ptr<T> sharedGstRef(T *object)
{
    return std::shared_ptr<T>(object ? static_cast<T *>(gst_object_ref(object)) : nullptr, GstUnref());
}
GstRef<GstCaps> capsFrom(const char *text);

// Runs functions on the Qt main thread, posted from any thread, until detach().
class MainRelay {
public:
    MainRelay();
    ~MainRelay();
    void post(std::function<void()> fn);
    // Main thread: nothing posted afterwards runs. Queued work that has not run yet is dropped.
    void detach();

private:
    std::mutex m_mutex;
    QObject *m_anchor = nullptr;
};

// Something the main thread waits for once (a webrtcbin reply, gathering, the capture's start): its value
// is true when a time limit ended the wait (completeAfter(ms, true)), false when the thing itself happened.
using Wait = platform::OneShot<bool>;

// Hands decoded frames to one callback on the main thread; when frames come faster than the main thread
// takes them, the newest replaces the pending one.
class FrameRelay : public std::enable_shared_from_this<FrameRelay> {
public:
    explicit FrameRelay(std::shared_ptr<MainRelay> relay) : m_relay(std::move(relay)) {}
    // Main thread.
    void setCallback(std::function<void(const QImage &)> cb);
    // Any thread: whether a frame would be used (saves converting frames nobody draws).
    bool wanted() const { return m_wanted.load(); }
    void offer(QImage frame);
    quint64 delivered() const { return m_delivered.load(); }

private:
    std::shared_ptr<MainRelay> m_relay;
    std::function<void(const QImage &)> m_callback;  // main thread only
    std::atomic<bool> m_wanted{false};
    std::atomic<quint64> m_delivered{0};
    std::mutex m_mutex;
    QImage m_pending;
    bool m_posted = false;
};

// A BGRx video sample as a QImage (deep copy).
QImage imageFromSample(GstSample *sample);

// The jitter buffer's depth, adapted once a second from what it saw: packets that came after their
// playout time push it up at once; measured jitter sets a floor of about three times itself; a calm
// network brings it back down, slowly, to the clean-network depth.
class JitterPolicy {
public:
    JitterPolicy(int baseMs, int maxMs) : m_base(baseMs), m_max(std::max(baseMs, maxMs)), m_latency(baseMs) {}
    // late: packets late since the last call; jitterMs: the buffer's current jitter estimate.
    int next(quint64 late, int jitterMs);
    int latencyMs() const { return m_latency; }
    void setLatencyMs(int ms) { m_latency = ms; }

private:
    int m_base;
    int m_max;
    int m_latency;
    int m_calm = 0;
    quint64 m_lateTotal = 0;
};

// The sound-server sink a call plays to, and the speaker switch over it: the flag is always kept; the sink
// moves to the speaker output (and back to the normal one) only when a speaker output is configured. Calls
// switch it directly, and so does the local stream they send (the speakerphone of its audio track).
class PlayoutOutput {
public:
    PlayoutOutput(QString normalDevice, QString speakerDevice)
        : m_normal(std::move(normalDevice)), m_speaker(std::move(speakerDevice)) {}
    ~PlayoutOutput();
    PlayoutOutput(const PlayoutOutput &) = delete;
    PlayoutOutput &operator=(const PlayoutOutput &) = delete;

    // Any thread. The first sound-server sink of the call (referenced); it follows the current flag at once.
    void adoptSink(GstElement *pulseSink);
    void setSpeakerOn(bool on);
    bool speakerOn() const { return m_on.load(); }

private:
    void applyLocked();

    const QString m_normal;
    const QString m_speaker;
    std::atomic<bool> m_on{false};
    std::mutex m_mutex;
    GstElement *m_sink = nullptr;
};

// What every pipeline of one engine shares. All pipelines run on one monotonic clock with one fixed base
// time, so running times are comparable across pipelines: a captured buffer keeps its timestamp when it
// crosses from the capture pipeline into a call's pipeline, and the echo canceller can match microphone
// and playout by time.
class EngineCore {
public:
    explicit EngineCore(const GstMediaOptions &options);
    ~EngineCore();

    const GstMediaOptions options;

    GstElement *newPipeline(const QString &name) const;
    GstClockTime runningTimeNow() const;
    GstClock *clock() const { return m_clock; }
    QString uniqueName(const char *prefix);

    // Capture pipelines, for the "nothing holds a device" check.
    void registerCapture(GstElement *pipeline);
    void unregisterCapture(GstElement *pipeline);
    int runningCaptureCount() const;

    // Main thread: the engine's sessions not yet destroyed, oldest first (observation).
    std::vector<Session *> sessions;

private:
    GstClock *m_clock = nullptr;
    GstClockTime m_epoch = 0;
    mutable std::mutex m_mutex;
    std::vector<GstElement *> m_captures;  // referenced
};

} // namespace platform::gstmedia
