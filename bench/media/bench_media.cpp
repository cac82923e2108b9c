// Media benchmark: calls between two sessions in this process over loopback ICE with test sources.
// Prints medians of: time to the first decoded audio at the callee (from createOffer, and from the
// moment the caller applies the answer, i.e. the 200 OK), CPU share of one core for an audio call and a
// video call, added one-way latency (a click at the caller's source found again at the callee's playout),
// and memory per call: the process's first call apart from a call in a warm process.
//
//   bench_media [--calls N] [--seconds S] [--only audio|video|latency|memory] [--video WxH@FPS]

#include "media_bench_support.h"

using namespace mediabench;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 5;
    int seconds = 8;
    QByteArray only;
    // The video call's picture (the engine's default unless given).
    int videoWidth = GstMediaOptions().videoWidth, videoHeight = GstMediaOptions().videoHeight;
    int videoFps = GstMediaOptions().videoFps;
    auto videoOptions = [&](double hz) {
        GstMediaOptions o = options(hz);
        o.videoWidth = videoWidth;
        o.videoHeight = videoHeight;
        o.videoFps = videoFps;
        return o;
    };
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--calls")
            calls = std::max(1, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--seconds")
            seconds = std::max(2, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--only")
            only = argv[++i];
        else if (QByteArray(argv[i]) == "--video")
            std::sscanf(argv[++i], "%dx%d@%d", &videoWidth, &videoHeight, &videoFps);
    }
    // One figure alone (for profiling); all of them by default.
    auto wanted = [&](const char *figure) { return only.isEmpty() || only == figure; };
    std::printf("media benchmark: %d loopback calls per figure, %d s of media each (test sources, echo canceller on)\n",
                calls, seconds);

    // Warm-up: the first GStreamer start scans plug-ins. It is also the process's first call, whose memory
    // is measured apart: what it maps and allocates once (libraries' pages, GStreamer's registry and type
    // system, pools that later calls reuse) stays for the life of the process.
    const MemorySample fresh = memoryNow();
    // GStreamer's own start (its registry, the plug-ins' types) apart from what the first call adds.
    platform::gstmedia::ensureGstInitialized();
    const MemorySample started = memoryNow();
    MemorySample firstUp, firstDown;
    {
        auto a = party(options(440), false), b = party(options(880), false);
        if (!a || !b || !connect(*a, *b)) {
            std::fprintf(stderr, "warm-up call failed\n");
            return 1;
        }
        spin(1000);
        firstUp = memoryNow();
    }
    spin(500);
    firstDown = memoryNow();

    // 1. First audio, and CPU of an audio call.
    std::vector<double> fromOffer, fromAnswer, audioCpu, videoCpu, latency;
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
        auto a = party(videoOptions(440), true), b = party(videoOptions(880), true);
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
    for (int i = 0; i < calls && wanted("latency"); ++i)
        measureLatency(seconds, latency);

    // 4. Memory of a call in a warm process: rounds of up to kAtOnce calls brought up one after the other,
    // memory after each, then all ended. The first call of a round is what one call costs a process that
    // has made calls before; each further one is the marginal call. Both ends are in this process: one side
    // is half of what a call adds.
    constexpr int kAtOnce = 4;
    std::vector<double> warmPss, warmAnon, warmRss, keptPss, keptAnon;
    // A further call beyond the most the process ever had up at once takes its whole live heap from the
    // system; the same call again finds what the earlier ones freed still in the allocator.
    std::vector<double> newPss, newAnon, againPss, againAnon;
    for (int round = 0; round < calls && wanted("memory"); ++round) {
        spin(500);
        const MemorySample idle = memoryNow();
        MemorySample last = idle;
        std::vector<std::unique_ptr<Party>> parties;
        QStringList steps;
        for (int i = 0; i < kAtOnce; ++i) {
            auto a = party(options(440), false), b = party(options(880), false);
            if (!a || !b || !connect(*a, *b)) {
                std::fprintf(stderr, "memory: call %d of round %d failed\n", i + 1, round + 1);
                break;
            }
            parties.push_back(std::move(a));
            parties.push_back(std::move(b));
            spin(1000);
            const MemorySample now = memoryNow();
            const double pss = (now.pssMiB - last.pssMiB) / 2.0, anon = (now.anonMiB - last.anonMiB) / 2.0;
            (i == 0 ? warmPss : round == 0 ? newPss : againPss).push_back(pss);
            (i == 0 ? warmAnon : round == 0 ? newAnon : againAnon).push_back(anon);
            if (i == 0)
                warmRss.push_back((now.rssMiB - last.rssMiB) / 2.0);
            steps << QStringLiteral("%1: %2 (%3)").arg(i + 1).arg(pss, 0, 'f', 2).arg(anon, 0, 'f', 2);
            last = now;
        }
        const int up = int(parties.size() / 2);
        parties.clear();
        spin(500);
        const MemorySample after = memoryNow();
        keptPss.push_back(after.pssMiB - idle.pssMiB);
        keptAnon.push_back(after.anonMiB - idle.anonMiB);
        std::printf("memory round %d: idle %.1f MiB PSS (%.1f anonymous); per side, PSS (anonymous) added by call %s; "
                    "%d calls up; idle after %.1f MiB PSS\n",
                    round + 1, idle.pssMiB, idle.anonMiB, qPrintable(steps.join(QStringLiteral(", "))), up, after.pssMiB);
    }

    const int jb = GstMediaOptions().jitterBufferMs;
    std::printf("\n%-58s %10s %8s\n", "figure", "median", "target");
    std::printf("%-58s %8.0f ms %8s\n", "first decoded audio at callee, from createOffer", median(fromOffer), "");
    std::printf("%-58s %8.0f ms %8s\n", "first decoded audio at callee, from the answer (200 OK)", median(fromAnswer), "< 300");
    std::printf("%-58s %8.1f %% %8s\n", "CPU of one audio call (Opus + echo canceller), per side", median(audioCpu), "<= 4");
    const QByteArray videoLine = QStringLiteral("CPU of one video call (VP8 %1x%2@%3 + Opus), per side")
                                     .arg(videoWidth).arg(videoHeight).arg(videoFps).toUtf8();
    std::printf("%-58s %8.1f %% %8s\n", videoLine.constData(), median(videoCpu), "");
    std::printf("%-58s %8.0f ms %8s\n", "added one-way latency (click at source -> callee playout)", median(latency), "< 80");
    if (wanted("memory")) {
        std::printf("\nmemory per audio call per side, PSS (anonymous in brackets), MiB:\n");
        std::printf("  fresh process %.1f (%.1f); GStreamer's start adds %.2f (%.2f) to the process; then the first call "
                    "of the process adds %.2f (%.2f) per side while up, and keeps %.2f (%.2f) after it ended\n",
                    fresh.pssMiB, fresh.anonMiB, started.pssMiB - fresh.pssMiB, started.anonMiB - fresh.anonMiB,
                    (firstUp.pssMiB - started.pssMiB) / 2.0, (firstUp.anonMiB - started.anonMiB) / 2.0,
                    (firstDown.pssMiB - started.pssMiB) / 2.0, (firstDown.anonMiB - started.anonMiB) / 2.0);
        std::printf("  warm process, one call: anonymous %s (target < 0.5); PSS %s; RSS %s\n",
                    withSpread(warmAnon).c_str(), withSpread(warmPss).c_str(), withSpread(warmRss).c_str());
        std::printf("  a further call at once, more than the process ever had up (its live heap): anonymous %s; PSS %s\n",
                    withSpread(newAnon).c_str(), withSpread(newPss).c_str());
        std::printf("  a further call at once, as many as the process had up before: anonymous %s; PSS %s\n",
                    withSpread(againAnon).c_str(), withSpread(againPss).c_str());
        std::printf("  process kept per round after its calls ended (both sides): anonymous %s; PSS %s\n",
                    withSpread(keptAnon).c_str(), withSpread(keptPss).c_str());
    }
    std::printf("(samples: %zu first-audio, %zu audio-cpu, %zu video-cpu, %zu clicks; jitter buffer starts at %d ms)\n",
                fromAnswer.size(), audioCpu.size(), videoCpu.size(), latency.size(), jb);
    return 0;
}
