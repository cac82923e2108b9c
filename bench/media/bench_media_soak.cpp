// Media soak: calls in a row through one pair of media engines (loopback ICE, test sources), each set up
// until audio flows and then ended. A finished call must give back its pipeline: after the last call the
// process has no more threads and open descriptors than after the first, and its resident memory has grown
// by less than 5 MiB (live memory: cached free heap pages are trimmed before each reading). Prints the figures; exits 1 when a target is missed.
// With --microphone server the caller captures from the sound server's default source, as a user's
// microphone comes in (run it under scripts/with-test-services.sh then): its capture, the loop it shares
// and the server connection must go with each call too.
//
//   bench_media_soak [--calls N] [--microphone tone|server]     (100 calls and the test tone by default)

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "bench_util.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <malloc.h>
#include <optional>
#include <unistd.h>

using platform::GstMediaEngine;
using platform::GstMediaOptions;
using platform::MediaConstraints;
using platform::MediaSession;
using platform::MediaStream;
using platform::gstmedia::Session;
using namespace benchutil;

namespace {

// Resident memory in use: free heap pages the allocator keeps cached (each thread that allocates gets an
// arena of its own, and GStreamer's threads come and go with the calls) are handed back first, so what
// is measured is memory still held.
double liveRssMiB()
{
    malloc_trim(0);
    return rssMiB();
}

int threadCount()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

int fdCount()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

GstMediaOptions options(double hz, bool testTone = true)
{
    GstMediaOptions o;
    o.testSources = testTone;
    o.testToneHz = hz;
    o.playToDevice = false;
    o.loopbackIceOnly = true;
    return o;
}

// One call from a to b, up until b hears a, then hung up on both sides the way the app does it.
bool oneCall(GstMediaEngine &a, GstMediaEngine &b)
{
    auto sa = await(a.getUserMedia(MediaConstraints{}));
    auto sb = await(b.getUserMedia(MediaConstraints{}));
    if (!sa || !sb)
        return false;
    std::unique_ptr<MediaSession> caller = a.createSession({}, *sa);
    std::unique_ptr<MediaSession> callee = b.createSession({}, *sb);
    bool ok = false;
    if (auto offer = await(caller->createOffer()))
        if (auto answer = await(callee->createAnswer(*offer)))
            if (await(caller->setRemoteAnswer(*answer)))
                ok = spinUntil([&] { return static_cast<Session *>(callee.get())->stats().firstAudioSteadyNs != 0; },
                               10000);
    caller->close();
    callee->close();
    caller.reset();
    callee.reset();
    sa.reset();
    sb.reset();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int calls = 100;
    bool serverMicrophone = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (QByteArray(argv[i]) == "--calls")
            calls = std::max(2, atoi(argv[++i]));
        else if (QByteArray(argv[i]) == "--microphone")
            serverMicrophone = QByteArray(argv[++i]) == "server";
    }

    GstMediaEngine a(options(440, !serverMicrophone)), b(options(880));
    std::printf("media soak: %d loopback calls in a row, the caller's microphone %s\n", calls,
                serverMicrophone ? "the sound server's default source" : "the test tone");
    const double rss0 = liveRssMiB();
    const int threads0 = threadCount(), fds0 = fdCount();

    int failed = 0;
    double rss1 = 0;
    int threads1 = 0, fds1 = 0;
    for (int i = 0; i < calls; ++i) {
        if (!oneCall(a, b)) {
            ++failed;
            std::fprintf(stderr, "call %d failed\n", i + 1);
        }
        // Teardown finishes on GStreamer's threads and on later turns of the event loop.
        if (i == 0) {
            spin(1000);
            rss1 = liveRssMiB();
            threads1 = threadCount();
            fds1 = fdCount();
        } else if (i + 1 == calls) {
            spinUntil([&] { return threadCount() <= threads1 && fdCount() <= fds1; }, 3000);
        }
        if ((i + 1) % 25 == 0)
            std::printf("  after %3d calls: %6.1f MiB, %4d threads, %4d descriptors\n", i + 1, liveRssMiB(), threadCount(),
                        fdCount());
    }
    const double rssN = liveRssMiB();
    const int threadsN = threadCount(), fdsN = fdCount();

    std::printf("\n%-34s %10s %12s %12s\n", "", "at start", "after call 1", "after last");
    std::printf("%-34s %10.1f %12.1f %12.1f\n", "resident memory (MiB)", rss0, rss1, rssN);
    std::printf("%-34s %10d %12d %12d\n", "threads", threads0, threads1, threadsN);
    std::printf("%-34s %10d %12d %12d\n", "open file descriptors", fds0, fds1, fdsN);
    const double growth = rssN - rss1;
    const bool threadsOk = threadsN <= threads1, fdsOk = fdsN <= fds1, memOk = growth < 5.0;
    std::printf("\n%-58s %8s %8s\n", "figure", "value", "target");
    std::printf("%-58s %+8d %8s %s\n", "threads, last call vs first", threadsN - threads1, "<= 0", threadsOk ? "ok" : "MISSED");
    std::printf("%-58s %+8d %8s %s\n", "descriptors, last call vs first", fdsN - fds1, "<= 0", fdsOk ? "ok" : "MISSED");
    std::printf("%-58s %+7.1f M %8s %s\n", "resident memory growth after the first call", growth, "< 5 MiB",
                memOk ? "ok" : "MISSED");
    std::printf("(%d of %d calls failed)\n", failed, calls);
    return threadsOk && fdsOk && memOk && failed == 0 ? 0 : 1;
}
