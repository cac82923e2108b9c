// Benchmark: the extensions page with many extensions while the node pushes presence. Not a test: it prints
// the figures.
//
// The page (hub page 0) runs in a 1000 x 700 window of a private X server (Xvfb). Its extensions come from
// the node's HTTPS double (one MORE_MYCONTACT_EXTENSIONS reply), the presence updates from the node's
// WebSocket double over a real node link of an account (on the fake user agent): the whole path a
// CONTACT_STATUS frame takes in the program, from the socket to the painted dot. Half of the updates change
// a tile that is on the screen, the other half one anywhere in the list.
//
// A frame is the window's repaint (the paint of every dirty widget and the flush to the X server) plus the
// layout passes run since the one before. Also printed: how busy the UI thread was while the updates came
// (every event it handled, the double's own sending included) and the resident memory the page added.
//
//   bench_extensions_grid [extensions] [frames per second] [seconds]     default 10000 200 10
//   targets: no frame over 16 ms, the 99th percentile under 8 ms, under 40 MB for 10 000 tiles
#include "percentile.h"
#include "ext_test_util.h"
#include "grid_window.h"
#include "node_ws_double.h"
#include "signed_in_user.h"
#include "support/xvfb.h"

#include "models/myContact/extension_model.h"
#include "widgets/myContact/extensions_grid_view_state.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

double rssMiB()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// Times the events the UI thread handles: every outermost one (busy time), and the repaints of one window
// with the layout passes before them (frames).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    QWidget *window = nullptr;
    bool recording = false;
    std::vector<double> framesMs;
    qint64 busyNs = 0;
    int layoutPasses = 0;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || !recording)
            return nested(receiver, event);
        const QEvent::Type type = event->type();
        QElapsedTimer t;
        t.start();
        const bool result = nested(receiver, event);
        const qint64 ns = t.nsecsElapsed();
        busyNs += ns;
        if (type == QEvent::LayoutRequest) {
            m_layoutNs += ns;
            ++layoutPasses;
        } else if (type == QEvent::UpdateRequest && receiver == window) {
            framesMs.push_back(double(ns + m_layoutNs) / 1e6);
            m_layoutNs = 0;
        }
        return result;
    }

private:
    bool nested(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }

    int m_depth = 0;
    qint64 m_layoutNs = 0;
};

bool waitFor(const std::function<bool()> &done, int ms) { return QTest::qWaitFor(done, ms); }

} // namespace

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 600000); outer >= 0)
        return outer;
    TimedApplication app(argc, argv);
    const int extensions = argc > 1 ? std::max(100, atoi(argv[1])) : 10000;
    const int perSecond = argc > 2 ? std::max(1, atoi(argv[2])) : 200;
    const int seconds = argc > 3 ? std::max(1, atoi(argv[3])) : 10;

    doubles::CentralDouble central;
    doubles::NodeDouble node;
    doubles::NodeWsDouble link;
    if (!central.start() || !node.start() || !link.start()) {
        std::fprintf(stderr, "bench_extensions_grid: the doubles did not start\n");
        return 1;
    }
    jt::AppState state;
    state.reset();
    jt::resetDoubles(central, node);
    jt::FakeAgents agents;
    exttest::selectNode(node);

    Json items = Json::array();
    for (int i = 0; i < extensions; ++i)
        items.push_back(exttest::extension(std::to_string(10000 + i), "Extension " + std::to_string(i),
                                           i % 3 == 0 ? "Reachable" : "Unreachable"));
    node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), doubles::Reply::json(exttest::moreReply(items)));
    items = Json();
    // Every extension's picture (the tiles on the screen ask for theirs).
    const QByteArray picture = doubles::carolAvatarPng();
    node.setHandler([picture](const doubles::Request &r) -> std::optional<doubles::Reply> {
        if (r.path.startsWith(QLatin1String("/images/")))
            return doubles::Reply::raw(picture, 200, "image/png");
        return std::nullopt;
    });

    // The account whose node link carries the presence frames.
    std::shared_ptr<SipModel> account = benchgrid::linkAccount(link.hostname());
    if (!account) {
        std::fprintf(stderr, "bench_extensions_grid: the node link did not come up\n");
        return 1;
    }

    const double rssBefore = rssMiB();
    benchgrid::GridWindow grid = benchgrid::openGridWindow(extensions, 1500, [&](QWidget *window) { app.window = window; });
    ExtensionsGridView *page = grid.page;
    if (!page) {
        std::fprintf(stderr, "bench_extensions_grid: the page did not load its %d extensions\n", extensions);
        return 1;
    }
    const double rssLoaded = rssMiB();

    // The tiles on the screen: those inside the page's viewport.
    ExtensionTilesView *tiles = page->userTiles();
    const QRect visible(tiles->mapFrom(page, QPoint(0, 0)), page->size());
    QList<int> onScreen;
    for (int i = 0; i < extensions && onScreen.size() < 200; ++i)
        if (visible.intersects(tiles->tileRect(i)))
            onScreen << i;
    if (onScreen.isEmpty()) {
        std::fprintf(stderr, "bench_extensions_grid: no tile on the screen\n");
        return 1;
    }

    const int total = perSecond * seconds;
    int sent = 0;
    QRandomGenerator random(7);
    QTimer pusher;
    pusher.setTimerType(Qt::PreciseTimer);
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&pusher, &QTimer::timeout, [&] {
        // As many as the rate asks for by now: a late timer catches up.
        const qint64 due = std::min<qint64>(total, clock.elapsed() * perSecond / 1000);
        while (sent < due) {
            const int index = sent % 2 == 0 ? onScreen.at(int(random.bounded(int(onScreen.size())))) : int(random.bounded(extensions));
            const QString number = QString::number(10000 + index);
            const bool reachable = Globals::more_extensions->items.at(index)->status == QLatin1String("Reachable");
            link.sendContactStatus(number, reachable ? QStringLiteral("Unreachable") : QStringLiteral("Reachable"));
            ++sent;
        }
        if (sent >= total)
            pusher.stop();
    });
    app.recording = true;
    pusher.start(2);
    QElapsedTimer wall;
    wall.start();
    waitFor([&] { return sent >= total; }, (seconds + 30) * 1000);
    QTest::qWait(300); // the last frames land
    const double wallMs = double(wall.elapsed());
    app.recording = false;
    const double rssAfter = rssMiB();

    // Every update reached the model: the last status of each extension is the one sent last.
    int reachable = 0;
    for (const auto &e : Globals::more_extensions->items)
        reachable += ExtensionsGridViewState::isReachable(*e) ? 1 : 0;

    const std::vector<double> &f = app.framesMs;
    std::printf("extensions page: %d extensions, %d CONTACT_STATUS frames at %d/s (%d sent in %.1f s)\n", extensions,
                total, perSecond, sent, wallMs / 1000);
    std::printf("  frames (paint + layout)  %zu frames, %d layout passes\n", f.size(), app.layoutPasses);
    std::printf("    median   %7.2f ms\n", percentile(f, 0.5));
    std::printf("    p99      %7.2f ms   (target under 8 ms)\n", percentile(f, 0.99));
    std::printf("    longest  %7.2f ms   (target: none over 16 ms)\n", f.empty() ? 0.0 : *std::max_element(f.begin(), f.end()));
    if (qEnvironmentVariableIsSet("BENCH_PRINT_FRAMES")) {
        for (double ms : f)
            std::printf("%.2f ", ms);
        std::printf("\n");
    }
    std::printf("  UI thread busy           %5.1f %% of the time the frames came\n", 100.0 * double(app.busyNs) / 1e6 / wallMs);
    std::printf("  memory (resident)        %.1f MiB before the page, +%.1f MiB with its %d tiles (target under 40 MB), "
                "+%.1f MiB after the updates\n",
                rssBefore, rssLoaded - rssBefore, extensions, rssAfter - rssBefore);
    std::printf("  pictures held            %d (one per distinct address asked for)\n", tiles->pictureCount());
    std::printf("  reachable at the end     %d\n", reachable);
    std::fflush(stdout);

    grid.window.reset();
    benchgrid::closeAccount(account);
    state.close();
    return 0;
}
