// Cold start to the first pixels of the window under Xvfb, beside Twinkle (another Qt softphone) started the same
// way in the same rounds, and our resident memory once idle.
//
// Given another build of the program as well (its corvane binary, e.g. the main branch's), each round also
// starts that one, in alternating order with ours, so that a change is compared in the same rounds and under the
// same load instead of in blocks minutes apart, where the machine's state moves the figures more than most changes
// do.
//
// The time to pixels is read from outside: the benchmark polls the X server's screen (black root, nothing else
// on it) until some window shows content, at least two colours other than the root's, which a bare window
// background never has. Our own "first paint" line (the paint event) is printed beside it. Each round starts
// ours and then Twinkle, each in a scratch home, so both see the same machine load.
//
// Usage: bench_startup [rounds [other-corvane]]   (default 7; needs Xvfb; run it under
// scripts/with-test-services.sh so the programs find a session bus, as on a desktop; Twinkle is left out when
// it is not installed)
#include "process_memory.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

using benchmem::Memory;
using benchmem::median;
using benchmem::memoryOf;

namespace {

constexpr int kWidth = 1280, kHeight = 800;

// The machine's one-minute load average: start-up times on a busy machine are not those on an idle one, and
// the ratio holds better than either, so every figure is printed with the load it was taken under.
double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readLine().split(' ').value(0).toDouble() : -1;
}

// The screen from outside the programs: what the X server shows.
class Screen {
public:
    bool open(const QByteArray &display)
    {
        m_conn = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_conn))
            return false;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
        return true;
    }
    ~Screen()
    {
        if (m_conn)
            xcb_disconnect(m_conn);
    }

    // Distinct colours other than the black root on the screen (capped at a few: content, not a count).
    int contentColours()
    {
        xcb_get_image_reply_t *image = xcb_get_image_reply(
            m_conn, xcb_get_image(m_conn, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, kWidth, kHeight, ~0u), nullptr);
        if (!image)
            return 0;
        const auto *pixels = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image));
        const int count = xcb_get_image_data_length(image) / 4;
        std::set<uint32_t> colours;
        for (int i = 0; i < count && colours.size() < 4; ++i)
            if (const uint32_t c = pixels[i] & 0xffffff; c != 0)
                colours.insert(c);
        free(image);
        return int(colours.size());
    }

    // The names of the mapped top-level windows.
    QStringList windowNames()
    {
        QStringList names;
        xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_conn, xcb_query_tree(m_conn, m_root), nullptr);
        if (!tree)
            return names;
        const xcb_window_t *children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
            xcb_get_window_attributes_reply_t *attrs =
                xcb_get_window_attributes_reply(m_conn, xcb_get_window_attributes(m_conn, children[i]), nullptr);
            const bool viewable = attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attrs);
            if (!viewable)
                continue;
            xcb_get_property_reply_t *name = xcb_get_property_reply(
                m_conn, xcb_get_property(m_conn, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            if (name && xcb_get_property_value_length(name) > 0)
                names << QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name)), xcb_get_property_value_length(name));
            free(name);
        }
        free(tree);
        return names;
    }

private:
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
};

struct Run {
    bool painted = false;
    double pixelsMs = 0;     // start to content on the screen
    double paintEventMs = 0; // start to our "first paint" line read (ours only; polled beside the screen)
    QStringList windows;     // mapped top-level windows when the content appeared
    Memory idle;             // after 3 s idle (ours only)
};

void stop(QProcess &program)
{
    program.terminate();
    if (!program.waitForFinished(5000)) {
        program.kill();
        program.waitForFinished();
    }
}

// Starts program in a scratch home and polls the screen until content shows (at most 20 s).
Run startAndWatch(Screen &screen, const QString &program, const QProcessEnvironment &base, bool ours)
{
    Run run;
    QTemporaryDir scratch;
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("HOME"), scratch.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), scratch.filePath(QStringLiteral("config")));
    if (ours) {
        env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-bench"));
    }
    if (screen.contentColours() != 0) {
        std::fprintf(stderr, "bench_startup: the screen is not empty before the start\n");
        return run;
    }
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {});
    const auto readOut = [&] {
        if (!ours || run.paintEventMs > 0 || !process.waitForReadyRead(0))
            return;
        out += process.readAllStandardOutput();
        if (out.contains("corvane: first paint"))
            run.paintEventMs = clock.nsecsElapsed() / 1e6;
    };
    while (clock.elapsed() < 20000 && process.state() != QProcess::NotRunning) {
        readOut();
        if (screen.contentColours() >= 2) {
            run.pixelsMs = clock.nsecsElapsed() / 1e6;
            run.painted = true;
            break;
        }
        QThread::usleep(500);
    }
    if (run.painted) {
        run.windows = screen.windowNames();
        if (ours) {
            QElapsedTimer wait;
            wait.start();
            while (run.paintEventMs <= 0 && wait.elapsed() < 5000) {
                readOut();
                QThread::msleep(1);
            }
            QThread::sleep(3); // idle
            run.idle = memoryOf(process.processId());
        }
    }
    stop(process);
    // The next start begins on an empty screen.
    for (int i = 0; i < 200 && screen.contentColours() != 0; ++i)
        QThread::msleep(10);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const QString twinkle = QStandardPaths::findExecutable(QStringLiteral("twinkle"));
    const QString ourProgram = QStringLiteral(CORVANE_BIN_DIR "/corvane");
    const QString other = argc > 2 ? QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath() : QString();
    if (!other.isEmpty() && !QFileInfo(other).isExecutable()) {
        std::fprintf(stderr, "bench_startup: %s is not a program\n", qPrintable(other));
        return 1;
    }

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("%1x%2x24").arg(kWidth).arg(kHeight), QStringLiteral("-br"),
                                        QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted()) {
        std::fprintf(stderr, "bench_startup: Xvfb is missing\n");
        return 1;
    }
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(5000))
        display += xvfb.readAllStandardOutput();
    display = ":" + display.trimmed();
    Screen screen;
    if (!screen.open(display)) {
        std::fprintf(stderr, "bench_startup: cannot reach Xvfb on %s\n", display.constData());
        return 1;
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    const bool sessionBus = env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));

    std::vector<double> ourPixels, ourPaint, ratios, theirPixels, rss, pss, loads;
    std::vector<double> otherPixels, otherPaint, otherRatios, oursOverOther;
    QStringList ourWindows, theirWindows, otherWindows;
    int failed = 0;
    for (int i = 0; i < rounds; ++i) {
        loads.push_back(loadAverage());
        // The other build first in every second round: neither gains from always coming first or second.
        Run otherRun;
        const auto runOther = [&] {
            otherRun = startAndWatch(screen, other, env, true);
            if (!otherRun.painted || !otherRun.windows.contains(QStringLiteral("corvane")))
                std::fprintf(stderr, "bench_startup: round %d: the other build's window never showed content\n", i + 1);
        };
        if (!other.isEmpty() && i % 2 == 1)
            runOther();
        const Run ours = startAndWatch(screen, ourProgram, env, true);
        if (!other.isEmpty() && i % 2 == 0)
            runOther();
        if (!ours.painted || !ours.windows.contains(QStringLiteral("corvane"))) {
            std::fprintf(stderr, "bench_startup: round %d: our window never showed content (windows: %s)\n", i + 1,
                         qPrintable(ours.windows.join(QStringLiteral(", "))));
            ++failed;
            continue;
        }
        ourPixels.push_back(ours.pixelsMs);
        ourPaint.push_back(ours.paintEventMs);
        rss.push_back(ours.idle.rssKb / 1024.0);
        pss.push_back(ours.idle.pssKb / 1024.0);
        ourWindows = ours.windows;
        const bool otherPainted = !other.isEmpty() && otherRun.painted && otherRun.windows.contains(QStringLiteral("corvane"));
        if (!other.isEmpty() && !otherPainted) {
            ++failed;
            continue;
        }
        if (otherPainted) {
            otherPixels.push_back(otherRun.pixelsMs);
            otherPaint.push_back(otherRun.paintEventMs);
            otherWindows = otherRun.windows;
            oursOverOther.push_back(ours.pixelsMs / otherRun.pixelsMs);
            std::printf("round %d: other build %.1f ms to pixels (paint event %.1f ms); ours/other %.2f\n", i + 1, otherRun.pixelsMs,
                        otherRun.paintEventMs, oursOverOther.back());
        }
        if (twinkle.isEmpty())
            continue;
        const Run theirs = startAndWatch(screen, twinkle, env, false);
        if (!theirs.painted) {
            std::fprintf(stderr, "bench_startup: round %d: Twinkle's window never showed content\n", i + 1);
            ++failed;
            continue;
        }
        theirPixels.push_back(theirs.pixelsMs);
        theirWindows = theirs.windows;
        ratios.push_back(ours.pixelsMs / theirs.pixelsMs);
        if (otherPainted)
            otherRatios.push_back(otherRun.pixelsMs / theirs.pixelsMs);
        std::printf("round %d: ours %.1f ms to pixels (paint event %.1f ms), Twinkle %.1f ms, ratio %.2f, load %.1f\n", i + 1,
                    ours.pixelsMs, ours.paintEventMs, theirs.pixelsMs, ratios.back(), loads.back());
    }
    xvfb.terminate();
    xvfb.waitForFinished();

    std::printf("checked: a session bus %s; each start began on an empty screen; content = at least 2 colours besides the black root\n",
                sessionBus ? "was there" : "was MISSING (run under scripts/with-test-services.sh)");
    std::printf("checked: ours %s; our windows at first content: %s; Twinkle's: %s\n", qPrintable(ourProgram), qPrintable(ourWindows.join(QStringLiteral(", "))),
                twinkle.isEmpty() ? "(Twinkle not installed)" : qPrintable(theirWindows.join(QStringLiteral(", "))));
    std::printf("cold start to first pixels: median %.1f ms over %zu runs (paint event %.1f ms)\n", median(ourPixels), ourPixels.size(),
                median(ourPaint));
    if (!ratios.empty())
        std::printf("Twinkle, same rounds:       median %.1f ms; ratio ours/Twinkle median %.2f (target at most 0.4)\n",
                    median(theirPixels), median(ratios));
    if (!other.isEmpty()) {
        std::printf("checked: the other build %s; its windows at first content: %s\n", qPrintable(other),
                    qPrintable(otherWindows.join(QStringLiteral(", "))));
        std::printf("other build, same rounds:   median %.1f ms to pixels over %zu runs (paint event %.1f ms); ours/other median %.2f\n",
                    median(otherPixels), otherPixels.size(), median(otherPaint), median(oursOverOther));
        if (!otherRatios.empty())
            std::printf("other build/Twinkle:        median %.2f (ours/Twinkle %.2f)\n", median(otherRatios), median(ratios));
    }
    std::printf("idle, logged out:           median RSS %.1f MB, PSS %.1f MB\n", median(rss), median(pss));
    if (!loads.empty())
        std::printf("machine load (1-minute average) at the rounds' starts: %.1f to %.1f, median %.1f, on %d cores\n",
                    *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()), median(loads),
                    QThread::idealThreadCount());
    return ourPixels.empty() || failed ? 1 : 0;
}
