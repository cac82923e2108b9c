#pragma once
// What the call benchmarks share beyond bench_util.h: two sessions of this process calling each other over
// loopback ICE with test sources, CPU and threads of this process, medians, click onsets.

#include "bench_util.h"
#include "gst_local_stream.h"
#include "gst_media_engine.h"
#include "gst_media_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace mediabench {

using namespace benchutil;

using platform::GstMediaEngine;
using platform::GstMediaOptions;
using platform::MediaConstraints;
using platform::MediaSession;
using platform::MediaStream;
using platform::gstmedia::LocalStream;
using platform::gstmedia::Session;

inline qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

inline double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline GstMediaOptions options(double hz, bool ticks = false)
{
    GstMediaOptions o;
    o.testSources = true;
    o.testToneHz = hz;
    o.testAudioWave = ticks ? QStringLiteral("ticks") : QStringLiteral("sine");
    o.playToDevice = false;
    o.loopbackIceOnly = true;
    return o;
}

struct Party {
    std::unique_ptr<GstMediaEngine> engine;
    std::shared_ptr<MediaStream> stream;
    std::unique_ptr<MediaSession> session;
    Session *gst() const { return static_cast<Session *>(session.get()); }
};

inline std::unique_ptr<Party> party(const GstMediaOptions &o, bool video)
{
    auto p = std::make_unique<Party>();
    p->engine = std::make_unique<GstMediaEngine>(o);
    MediaConstraints c;
    c.video = video;
    auto s = await(p->engine->getUserMedia(c));
    if (!s)
        return nullptr;
    p->stream = *s;
    p->session = p->engine->createSession({}, p->stream);
    return p;
}

struct CallTimes {
    double fromOfferMs = -1;
    double fromAnswerMs = -1;
};

inline std::optional<CallTimes> connect(Party &a, Party &b)
{
    const qint64 t0 = steadyNs();
    auto offer = await(a.session->createOffer());
    if (!offer)
        return std::nullopt;
    auto answer = await(b.session->createAnswer(*offer));
    if (!answer)
        return std::nullopt;
    const qint64 tAnswer = steadyNs();
    if (!await(a.session->setRemoteAnswer(*answer)))
        return std::nullopt;
    if (!spinUntil([&] { return b.gst()->stats().firstAudioSteadyNs != 0; }, 10000))
        return std::nullopt;
    const qint64 first = b.gst()->stats().firstAudioSteadyNs;
    return CallTimes{double(first - t0) / 1e6, double(first - tAnswer) / 1e6};
}

// Finds click onsets: a sample above the threshold after at least quietMs below it.
struct OnsetDetector {
    int threshold = 3000;
    qint64 quietNs = 300 * 1000000LL;
    qint64 lastLoudNs = 0;
    std::mutex mutex;
    std::vector<qint64> onsets;

    void feed(const qint16 *s, int n, int rate, GstClockTime t)
    {
        std::lock_guard lock(mutex);
        for (int i = 0; i < n; ++i) {
            if (std::abs(int(s[i])) < threshold)
                continue;
            const qint64 at = qint64(t) + qint64(i) * 1000000000LL / rate;
            if (at - lastLoudNs > quietNs)
                onsets.push_back(at);
            lastLoudNs = at;
        }
    }
};

// Threads of this process.
inline int threadCount()
{
    int n = 0;
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("Threads:"))
                n = line.mid(8).trimmed().toInt();
    return n;
}

// One call with clicks once a second at the caller's source, found again at the callee's playout; appends
// the added one-way latency of each click (ms). False when the call did not come up.
inline bool measureLatency(int seconds, std::vector<double> &latency)
{
    auto a = party(options(440, true), false), b = party(options(880), false);
    if (!a || !b)
        return false;
    OnsetDetector sent, heard;
    static_cast<LocalStream *>(a->stream.get())->setCaptureTap(
        [&](const qint16 *s, int n, int rate, GstClockTime t) { sent.feed(s, n, rate, t); });
    b->gst()->setPlayoutTap([&](const qint16 *s, int n, int rate, GstClockTime t) { heard.feed(s, n, rate, t); });
    const bool up = connect(*a, *b).has_value();
    if (up)
        spin(seconds * 1000);
    static_cast<LocalStream *>(a->stream.get())->setCaptureTap({});
    b->gst()->setPlayoutTap({});
    std::lock_guard l1(sent.mutex), l2(heard.mutex);
    for (qint64 h : heard.onsets) {
        // The click heard belongs to the latest click sent before it (clicks are 1 s apart).
        qint64 best = -1;
        for (qint64 s : sent.onsets)
            if (s <= h && h - s < 500000000LL)
                best = s;
        if (best >= 0)
            latency.push_back(double(h - best) / 1e6);
    }
    return up;
}

} // namespace mediabench
