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
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <map>
#include <optional>
#include <tuple>
#include <string>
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

// Memory of a process from /proc/PID/smaps_rollup. PSS splits each shared page among the processes that
// map it, so it moves when another process maps the same library; the anonymous part (heap, arenas, thread
// stacks, pools) is what a call allocates, whichever libraries it touches.
struct MemorySample {
    double pssMiB = 0, rssMiB = 0, anonMiB = 0;
};

inline MemorySample memoryOf(qint64 pid)
{
    MemorySample m;
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return m;
    auto kib = [](const QByteArray &l) { return l.mid(l.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0; };
    for (const QByteArray &l : f.readAll().split('\n')) {
        if (l.startsWith("Pss:"))
            m.pssMiB = kib(l);
        else if (l.startsWith("Rss:"))
            m.rssMiB = kib(l);
        else if (l.startsWith("Anonymous:"))
            m.anonMiB = kib(l);
    }
    return m;
}

inline MemorySample memoryNow()
{
    return memoryOf(getpid());
}

// The same per mapping from /proc/PID/smaps, summed by what is mapped (a library's path, [heap], [anon],
// memfd:pulseaudio for the sound server's shared pools): which of them a call grows.
inline std::map<QString, MemorySample> memoryByMapping(qint64 pid)
{
    std::map<QString, MemorySample> out;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    MemorySample *cur = nullptr;
    auto kib = [](const QByteArray &l) { return l.mid(l.indexOf(':') + 1).trimmed().split(' ').value(0).toDouble() / 1024.0; };
    for (const QByteArray &l : f.readAll().split('\n')) {
        const int colon = l.indexOf(':');
        const int space = l.indexOf(' ');
        if (space > 0 && (colon < 0 || colon > space)) {
            // address perms offset dev inode [path]
            const QList<QByteArray> fields = l.simplified().split(' ');
            cur = &out[fields.size() > 5 ? QString::fromUtf8(fields.mid(5).join(' ')) : QStringLiteral("[anon]")];
        } else if (cur && l.startsWith("Pss:")) {
            cur->pssMiB += kib(l);
        } else if (cur && l.startsWith("Rss:")) {
            cur->rssMiB += kib(l);
        } else if (cur && l.startsWith("Anonymous:")) {
            cur->anonMiB += kib(l);
        }
    }
    return out;
}

// "[heap] +0.41 RSS +0.41 PSS, ...": the mappings whose resident size changed most between two samples.
inline QString mappingsChanged(const std::map<QString, MemorySample> &before, const std::map<QString, MemorySample> &after,
                               int most = 6)
{
    std::vector<std::tuple<double, double, QString>> changed;
    for (const auto &[name, m] : after) {
        const auto b = before.find(name);
        const double rss = m.rssMiB - (b == before.end() ? 0 : b->second.rssMiB);
        const double pss = m.pssMiB - (b == before.end() ? 0 : b->second.pssMiB);
        if (std::abs(rss) >= 0.01 || std::abs(pss) >= 0.05)
            changed.emplace_back(rss, pss, name.section(QLatin1Char('/'), -1));
    }
    for (const auto &[name, m] : before)
        if (!after.count(name) && m.rssMiB >= 0.01)
            changed.emplace_back(-m.rssMiB, -m.pssMiB, name.section(QLatin1Char('/'), -1) + QStringLiteral(" (unmapped)"));
    std::sort(changed.begin(), changed.end(),
              [](const auto &a, const auto &b) { return std::abs(std::get<0>(a)) > std::abs(std::get<0>(b)); });
    QStringList out;
    for (size_t i = 0; i < changed.size() && int(i) < most; ++i)
        out << QStringLiteral("%1 %2 RSS %3 PSS")
                   .arg(std::get<2>(changed[i]))
                   .arg(std::get<0>(changed[i]), 0, 'f', 2)
                   .arg(std::get<1>(changed[i]), 0, 'f', 2);
    return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral(", "));
}

// "median 0.42 (0.31-0.55, 5 samples)": a figure with its spread, so one can tell a change from noise.
inline std::string withSpread(const std::vector<double> &v, const char *unit = "MiB")
{
    if (v.empty())
        return "no samples";
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char out[128];
    std::snprintf(out, sizeof out, "median %.2f %s (%.2f to %.2f, %zu samples)", median(v), unit, *lo, *hi, v.size());
    return out;
}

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
