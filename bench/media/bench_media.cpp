// Media benchmark: calls between two sessions in this process over loopback ICE with test sources.
// Prints medians of: time to the first decoded audio at the callee (from createOffer, and from the
// moment the caller applies the answer, i.e. the 200 OK), CPU share of one core for an audio call and a
// video call, added one-way latency (a click at the caller's source found again at the callee's playout),
// and resident memory per call.
//
//   bench_media [--calls N] [--seconds S] [--only audio|video|latency|memory]

#include "gst_local_stream.h"
#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "bench_util.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <unistd.h>

using platform::GstMediaEngine;
using platform::GstMediaOptions;
using platform::MediaConstraints;
using platform::MediaSession;
using platform::MediaStream;
using platform::gstmedia::LocalStream;
using platform::gstmedia::Session;
using namespace benchutil;

namespace {

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

GstMediaOptions options(double hz, bool ticks = false)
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

std::unique_ptr<Party> party(const GstMediaOptions &o, bool video)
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

std::optional<CallTimes> connect(Party &a, Party &b)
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 5;
    int seconds = 8;
    QByteArray only;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--calls")
            calls = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--seconds")
            seconds = std::max(2, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--only")
            only = argv[++i];
    }
    // One figure alone (for profiling); all of them by default.
    auto wanted = [&](const char *figure) { return only.isEmpty() || only == figure; };
    std::printf("media benchmark: %d loopback calls per figure, %d s of media each (test sources, echo canceller on)\n",
                calls, seconds);

    // Warm-up: the first GStreamer start scans plug-ins.
    {
        auto a = party(options(440), false), b = party(options(880), false);
        if (!a || !b || !connect(*a, *b)) {
            std::fprintf(stderr, "warm-up call failed\n");
            return 1;
        }
    }

    // 1. First audio, and CPU of an audio call.
    std::vector<double> fromOffer, fromAnswer, audioCpu, videoCpu, latency, memPerCall;
    for (int i = 0; i < calls && wanted("audio"); ++i) {
        auto a = party(options(440), false), b = party(options(880), false);
        auto t = a && b ? connect(*a, *b) : std::nullopt;
        if (!t) {
            std::fprintf(stderr, "audio call %d failed\n", i);
            continue;
        }
        fromOffer.push_back(t->fromOfferMs);
        fromAnswer.push_back(t->fromAnswerMs);
        spin(1000);
        const double c0 = cpuSeconds();
        const qint64 w0 = steadyNs();
        spin(seconds * 1000);
        // Both ends run in this process: one call's share per side is half of it.
        audioCpu.push_back((cpuSeconds() - c0) / (double(steadyNs() - w0) / 1e9) * 100.0 / 2.0);
    }

    // 2. CPU of a video call (VP8, 640x480 test picture at up to 30 fps).
    for (int i = 0; i < std::max(1, calls / 2) && wanted("video"); ++i) {
        auto a = party(options(440), true), b = party(options(880), true);
        if (!a || !b || !connect(*a, *b)) {
            std::fprintf(stderr, "video call %d failed\n", i);
            continue;
        }
        spinUntil([&] { return b->gst()->stats().decodedVideoFrames > 10; }, 10000);
        spin(1000);
        const double c0 = cpuSeconds();
        const qint64 w0 = steadyNs();
        spin(seconds * 1000);
        videoCpu.push_back((cpuSeconds() - c0) / (double(steadyNs() - w0) / 1e9) * 100.0 / 2.0);
    }

    // 3. Added one-way latency: clicks once a second at the caller's source, found at the callee's playout.
    for (int i = 0; i < calls && wanted("latency"); ++i) {
        auto a = party(options(440, true), false), b = party(options(880), false);
        if (!a || !b)
            continue;
        OnsetDetector sent, heard;
        static_cast<LocalStream *>(a->stream.get())->setCaptureTap(
            [&](const qint16 *s, int n, int rate, GstClockTime t) { sent.feed(s, n, rate, t); });
        b->gst()->setPlayoutTap([&](const qint16 *s, int n, int rate, GstClockTime t) { heard.feed(s, n, rate, t); });
        if (!connect(*a, *b))
            continue;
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
    }

    // 4. Memory: resident size before and with several calls up.
    if (wanted("memory")) {
        const int n = 4;
        spin(500);
        const double before = rssMiB();
        std::vector<std::unique_ptr<Party>> parties;
        for (int i = 0; i < n; ++i) {
            auto a = party(options(440), false), b = party(options(880), false);
            if (a && b && connect(*a, *b)) {
                parties.push_back(std::move(a));
                parties.push_back(std::move(b));
            }
        }
        spin(2000);
        const double after = rssMiB();
        if (!parties.empty())
            memPerCall.push_back((after - before) / (double(parties.size()) / 2.0));
    }

    const int jb = GstMediaOptions().jitterBufferMs;
    std::printf("\n%-58s %10s %8s\n", "figure", "median", "target");
    std::printf("%-58s %8.0f ms %8s\n", "first decoded audio at callee, from createOffer", median(fromOffer), "");
    std::printf("%-58s %8.0f ms %8s\n", "first decoded audio at callee, from the answer (200 OK)", median(fromAnswer), "< 300");
    std::printf("%-58s %8.1f %% %8s\n", "CPU of one audio call (Opus + echo canceller), per side", median(audioCpu), "<= 4");
    std::printf("%-58s %8.1f %% %8s\n", "CPU of one video call (VP8 640x480 + Opus), per side", median(videoCpu), "");
    std::printf("%-58s %8.0f ms %8s\n", "added one-way latency (click at source -> callee playout)", median(latency), "< 80");
    std::printf("%-58s %8.1f MiB %6s\n", "resident memory per audio call (both ends)", median(memPerCall), "");
    std::printf("(samples: %zu first-audio, %zu audio-cpu, %zu video-cpu, %zu clicks; jitter buffer starts at %d ms)\n",
                fromAnswer.size(), audioCpu.size(), videoCpu.size(), latency.size(), jb);
    return 0;
}
