// Media benchmark: calls between two sessions in this process over loopback ICE with test sources.
// Prints medians of: time to the first decoded audio at the callee (from createOffer, and from the
// moment the caller applies the answer, i.e. the 200 OK), CPU share of one core for an audio call and a
// video call, added one-way latency (a click at the caller's source found again at the callee's playout),
// and resident memory per call.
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
    const QByteArray videoLine = QStringLiteral("CPU of one video call (VP8 %1x%2@%3 + Opus), per side")
                                     .arg(videoWidth).arg(videoHeight).arg(videoFps).toUtf8();
    std::printf("%-58s %8.1f %% %8s\n", videoLine.constData(), median(videoCpu), "");
    std::printf("%-58s %8.0f ms %8s\n", "added one-way latency (click at source -> callee playout)", median(latency), "< 80");
    std::printf("%-58s %8.1f MiB %6s\n", "resident memory per audio call (both ends)", median(memPerCall), "");
    std::printf("(samples: %zu first-audio, %zu audio-cpu, %zu video-cpu, %zu clicks; jitter buffer starts at %d ms)\n",
                fromAnswer.size(), audioCpu.size(), videoCpu.size(), latency.size(), jb);
    return 0;
}
