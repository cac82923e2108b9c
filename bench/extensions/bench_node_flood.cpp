// Benchmark: a node that floods the link. Not a test: it prints the figures, after checking that the flood
// ran as configured.
//
// The extensions page (hub page 0) with its extensions on the grid, in a 1000 x 700 window of a private X
// server; the presence of those extensions comes as CONTACT_STATUS frames over a real node link of an account
// (on the fake user agent), from the node's WebSocket double. The double runs in a thread of its own, so the
// pace of the flood does not depend on the UI thread it floods: it sends the frames at the configured rate
// (a late timer catches up) and a PING every 100 ms, and times each PONG from its PING. The whole path of a
// frame in the program is measured: the socket, the link, the frame's effect on the extension list, the bus
// and the page's redraw.
//
// Checked before any figure is quoted: that the double sent every frame at the configured rate (frames sent
// divided by the seconds from the first to the last, within 5 %), that the page held the configured number
// of extensions, that the app handled every frame sent, that every PING got its PONG, and that each
// extension ends with the status sent to it last (nothing lost, nothing reordered).
//
//   bench_node_flood [frames per second] [seconds] [extensions]     default 10000 10 1000
//   target: every PONG under 1 s after its PING (the node gives up on a link after 5 s)
#include "ext_test_util.h"
#include "grid_window.h"
#include "node_ws_double.h"
#include "percentile.h"
#include "support/xvfb.h"
#include "test_pki.h"

#include "models/myContact/extension_model.h"
#include "widgets/myContact/extensions_grid_view_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One clock for both threads (a monotonic start, read only after it is set).
QElapsedTimer g_clock;
double nowMs() { return double(g_clock.nsecsElapsed()) / 1e6; }

constexpr int kPingEveryMs = 100;

QString numberOf(int extension) { return QString::number(10000 + extension); }
// The status that frame i sends to its extension: each pass over the list flips every extension.
QString statusOf(int frame, int extensions)
{
    return (frame / extensions) % 2 == 0 ? QStringLiteral("Reachable") : QStringLiteral("Unreachable");
}

// The node's side, in the node's thread.
class Flood : public QObject {
public:
    int perSecond = 0;
    int total = 0;
    int extensions = 0;
    std::atomic<int> sent{0};
    std::atomic<bool> done{false};

    // Results, read once the flood is over and every PONG is in (under the mutex).
    mutable QMutex mutex;
    double firstSendMs = 0;
    double lastSendMs = 0;
    std::vector<double> pingsMs;
    std::vector<double> pongsMs;

    bool setUp()
    {
        m_node = new doubles::NodeWsDouble(this);
        return m_node->start();
    }
    QString hostname() const { return m_node->hostname(); }

    void begin()
    {
        connect(m_node, &doubles::NodeWsDouble::frameReceived, this, [this](int index) {
            if (m_node->frames().at(index).type == QLatin1String("PONG")) {
                QMutexLocker lock(&mutex);
                pongsMs.push_back(nowMs());
            }
        });
        m_timer = new QTimer(this);
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer, &QTimer::timeout, this, &Flood::tick);
        m_start = nowMs();
        m_nextPing = m_start;
        m_timer->start(1);
        tick();
    }

private:
    void tick()
    {
        const double now = nowMs();
        // As many as the rate asks for by now.
        const int due = std::min<int>(total, int((now - m_start) * perSecond / 1000.0) + 1);
        const int before = sent.load();
        int n = before;
        while (n < due) {
            if (n == 0) {
                QMutexLocker lock(&mutex);
                firstSendMs = nowMs();
            }
            m_node->sendContactStatus(numberOf(n % extensions), statusOf(n, extensions));
            ++n;
        }
        sent.store(n);
        if (n > before) {
            QMutexLocker lock(&mutex);
            lastSendMs = nowMs();
        }
        if (now >= m_nextPing && n < total) {
            {
                QMutexLocker lock(&mutex);
                pingsMs.push_back(nowMs());
            }
            m_node->ping();
            m_nextPing += kPingEveryMs;
        }
        if (n >= total) {
            m_timer->stop();
            done.store(true);
        }
    }

    doubles::NodeWsDouble *m_node = nullptr;
    QTimer *m_timer = nullptr;
    double m_start = 0;
    double m_nextPing = 0;
};

// What the program prints while the flood runs: counted, and passed on as usual.
std::atomic<qint64> g_logLines{0};
std::atomic<qint64> g_logChars{0};
QtMessageHandler g_previous = nullptr;
void countingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    ++g_logLines;
    g_logChars += message.size() + 1;
    if (g_previous)
        g_previous(type, context, message);
}

int fail(const char *what)
{
    std::printf("NOT MEASURED: %s\n", what);
    std::fflush(stdout);
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 600000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    const int perSecond = argc > 1 ? std::max(1, atoi(argv[1])) : 10000;
    const int seconds = argc > 2 ? std::max(1, atoi(argv[2])) : 10;
    const int extensions = argc > 3 ? std::max(1, atoi(argv[3])) : 1000;
    const int total = perSecond * seconds;
    g_clock.start();

    // The throw-away CA is made here, before the node's thread issues its certificate.
    if (!doubles::TestPki::instance().isValid())
        return fail("the test CA could not be made");
    doubles::CentralDouble central;
    doubles::NodeDouble node;
    if (!central.start() || !node.start())
        return fail("the HTTPS doubles did not start");

    QThread nodeThread;
    nodeThread.setObjectName(QStringLiteral("node"));
    nodeThread.start();
    auto *flood = new Flood;
    flood->perSecond = perSecond;
    flood->total = total;
    flood->extensions = extensions;
    flood->moveToThread(&nodeThread);
    bool linkUp = false;
    QString linkHost;
    QMetaObject::invokeMethod(flood, [&] {
        linkUp = flood->setUp();
        linkHost = flood->hostname();
    }, Qt::BlockingQueuedConnection);
    const auto endThread = [&] {
        QMetaObject::invokeMethod(flood, [flood] { delete flood; }, Qt::BlockingQueuedConnection);
        nodeThread.quit();
        nodeThread.wait();
    };
    if (!linkUp) {
        endThread();
        return fail("the node's WebSocket double did not start");
    }

    jt::AppState state;
    state.reset();
    jt::resetDoubles(central, node);
    jt::FakeAgents agents;
    exttest::selectNode(node);
    Json items = Json::array();
    for (int i = 0; i < extensions; ++i)
        items.push_back(exttest::extension(numberOf(i).toStdString(), "Extension " + std::to_string(i), "Unreachable"));
    node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), doubles::Reply::json(exttest::moreReply(items)));
    items = Json();

    std::shared_ptr<SipModel> account = benchgrid::linkAccount(linkHost);
    if (!account) {
        endThread();
        return fail("the node link did not come up");
    }
    WSClient *link = account->wsClient();

    benchgrid::GridWindow grid = benchgrid::openGridWindow(extensions, 1000);
    ExtensionsGridView *page = grid.page;
    if (!page) {
        endThread();
        return fail("the page did not load its extensions");
    }

    // What the app handles and redraws, and how far behind the node it falls.
    int statusHandled = 0;
    int pingsHandled = 0;
    double lastHandledMs = 0;
    const QString pingText = QStringLiteral(R"({"type":"PING"})");
    QObject::connect(link, &WSClient::frameHandled, [&](const QString &text) {
        if (text == pingText)
            ++pingsHandled;
        else
            ++statusHandled;
        lastHandledMs = nowMs();
    });
    int redraws = 0;      // of every tile
    int tileRedraws = 0;  // of the tiles of the extensions the notices named
    qint64 tilesNamed = 0;
    QObject::connect(page->state(), &ExtensionsGridViewState::changed, [&] { ++redraws; });
    QObject::connect(page->state(), &ExtensionsGridViewState::tilesChanged, [&](const QSet<QString> &numbers) {
        ++tileRedraws;
        tilesNamed += numbers.size();
    });
    int mostBehind = 0; // frames sent and not yet handled, at its largest
    int mostWaiting = 0;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        mostBehind = std::max(mostBehind, flood->sent.load() - statusHandled);
        mostWaiting = std::max(mostWaiting, link->framesWaiting());
    });
    sampler.start(20);

    g_previous = qInstallMessageHandler(countingHandler);
    const double floodStart = nowMs();
    QMetaObject::invokeMethod(flood, [flood] { flood->begin(); }, Qt::QueuedConnection);
    QTest::qWaitFor([&] { return flood->done.load(); }, (seconds + 60) * 1000);
    const bool sentAll = flood->done.load();
    // Everything sent is handled, and every PING answered, or the flood was lost somewhere.
    const auto answered = [&] {
        QMutexLocker lock(&flood->mutex);
        return flood->pongsMs.size() >= flood->pingsMs.size();
    };
    QTest::qWaitFor([&] { return statusHandled >= total && answered(); }, 60000);
    const double floodEnd = nowMs();
    qInstallMessageHandler(g_previous);
    sampler.stop();

    std::vector<double> latencies;
    double firstSend = 0;
    double lastSend = 0;
    size_t pings = 0;
    size_t pongs = 0;
    {
        QMutexLocker lock(&flood->mutex);
        firstSend = flood->firstSendMs;
        lastSend = flood->lastSendMs;
        pings = flood->pingsMs.size();
        pongs = flood->pongsMs.size();
        for (size_t i = 0; i < std::min(pings, pongs); ++i)
            latencies.push_back(flood->pongsMs[i] - flood->pingsMs[i]);
    }
    const int sent = flood->sent.load();
    const double sendSeconds = (lastSend - firstSend) / 1000.0;
    const double rate = sendSeconds > 0 ? double(sent - 1) / sendSeconds : 0;

    // Each extension's last status is the one sent to it last.
    int wrong = 0;
    for (int e = 0; e < extensions; ++e) {
        int last = -1;
        for (int i = total - 1; i >= 0 && i >= total - extensions; --i)
            if (i % extensions == e) {
                last = i;
                break;
            }
        const auto &item = Globals::more_extensions->items.at(e);
        const QString expected = last >= 0 ? statusOf(last, extensions) : QStringLiteral("Unreachable");
        if (item->number != numberOf(e) || item->status != expected)
            ++wrong;
    }

    std::printf("node flood: CONTACT_STATUS at %d/s for %d s onto the extensions page with %d extensions, "
                "a PING every %d ms\n", perSecond, seconds, extensions, kPingEveryMs);
    std::printf("checked:\n");
    const bool rateOk = sentAll && sent == total && std::abs(rate - perSecond) <= 0.05 * perSecond;
    std::printf("  flood rate       %d frames sent in %.2f s: %.0f/s (configured %d/s)   %s\n", sent, sendSeconds, rate,
                perSecond, rateOk ? "ok" : "NOT AS CONFIGURED");
    const bool pageOk = int(page->userTiles()->entries().size()) == extensions;
    std::printf("  page             %lld extensions on the grid (configured %d)   %s\n",
                qlonglong(page->userTiles()->entries().size()), extensions, pageOk ? "ok" : "NOT AS CONFIGURED");
    const bool handledOk = statusHandled == total;
    std::printf("  frames handled   %d of %d, the last %.0f ms after the last was sent   %s\n", statusHandled, total,
                lastHandledMs - lastSend, handledOk ? "ok" : "LOST");
    const bool pongsOk = pings > 0 && pongs == pings && pingsHandled == int(pings);
    std::printf("  PING / PONG      %zu PINGs sent, %zu PONGs back   %s\n", pings, pongs, pongsOk ? "ok" : "MISSING");
    std::printf("  last statuses    %d of %d extensions wrong   %s\n", wrong, extensions, wrong == 0 ? "ok" : "WRONG");
    // The notices name their extension: the page redraws those tiles, never the whole grid, for presence.
    const bool namedOk = tileRedraws > 0 && redraws == 0;
    std::printf("  tile redraws     %d of named tiles (%lld tiles in all), %d of the whole grid   %s\n", tileRedraws,
                qlonglong(tilesNamed), redraws, namedOk ? "ok" : "NOT BY TILE");
    std::fflush(stdout);
    if (!rateOk || !pageOk || !handledOk || !pongsOk || wrong != 0 || !namedOk) {
        grid.window.reset();
        account->stop();
        endThread();
        return fail("the flood did not run as configured; no latency is quoted");
    }

    const double longest = *std::max_element(latencies.begin(), latencies.end());
    std::printf("PONG latency (PING sent to PONG received, %zu samples)\n", latencies.size());
    std::printf("  median   %8.1f ms\n", percentile(latencies, 0.5));
    std::printf("  p99      %8.1f ms\n", percentile(latencies, 0.99));
    std::printf("  longest  %8.1f ms   (target under 1000 ms)   %s\n", longest, longest < 1000 ? "met" : "MISSED");
    std::printf("app behind the node: at most %d frames (%.2f s of the flood); at most %d frames waiting in the link\n",
                mostBehind, double(mostBehind) / perSecond, mostWaiting);
    const double floodMs = floodEnd - floodStart;
    std::printf("grid redraws: %d in %.1f s (at most one per %lld ms would be %.0f)\n", tileRedraws + redraws, floodMs / 1000,
                qlonglong(ExtensionsGridViewState::kPresenceRefreshInterval.count()),
                floodMs / double(ExtensionsGridViewState::kPresenceRefreshInterval.count()));
    std::printf("console while flooded: %lld lines, %.1f kB\n", qlonglong(g_logLines.load()), double(g_logChars.load()) / 1000.0);
    std::fflush(stdout);

    grid.window.reset();
    benchgrid::closeAccount(account);
    endThread();
    state.close();
    return longest < 1000 ? 0 : 2;
}
