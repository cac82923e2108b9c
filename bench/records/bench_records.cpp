// The All tab of the call records page paged forward through N pages of 20 records, the node double on
// loopback answering at once. For each page: the time from the press of the forward button to the new page
// painted (wall clock, which includes the in-process double's own work and two loopback TLS requests), and
// the part of it spent by the page itself (rows updated and painted). Memory: resident size after page 1
// and after the last page.
#include "call_records/cdr_test_util.h"

#include "ui/toolkit.h"
#include "widgets/myPhone/pbx_cdr_page.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QToolButton>
#include <QVBoxLayout>

#include <malloc.h>

#include <algorithm>
#include <cstdio>

namespace {

long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int pages = argc > 1 ? qMax(2, atoi(argv[1])) : 500;

    doubles::CentralDouble central;
    doubles::NodeDouble node;
    if (!central.start() || !node.start()) {
        std::fprintf(stderr, "bench_records: the doubles did not start\n");
        return 1;
    }
    jt::resetDoubles(central, node);
    jt::AppState state;
    state.reset();
    cdrtest::selectNode(node);
    node.setHandler([pages](const doubles::Request &request) -> std::optional<doubles::Reply> {
        if (request.key != QLatin1String("CDR_MORE"))
            return std::nullopt;
        const int pagenum = request.inner.value("pagenum", 1);
        Json records = Json::array();
        for (int i = 0; i < 20; ++i) {
            const std::string n = std::to_string(pagenum * 100 + i);
            records.push_back(cdrtest::record(i % 2 ? "1001" : n, i % 2 ? n : "1001", i % 3 ? "ANSWERED" : "NO ANSWER",
                                              37 * i, "Caller " + n, "Callee " + n));
        }
        return doubles::Reply::json(cdrtest::allReply(records, pages * 20, pagenum, pages));
    });

    QWidget window;
    window.resize(480, 800);
    ui::installRootView(&window);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *page = new PBXCDRPage(QStringLiteral("1001"), hometest::hubContext());
    layout->addWidget(page);
    window.show();

    auto waitLoaded = [&] {
        QCoreApplication::processEvents();
        while (page->state()->loading)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    };
    waitLoaded();
    page->state()->_handleTab(PBXCDRPageState::All);
    waitLoaded();
    window.repaint();
    node.clearReceived();
    malloc_trim(0);
    const long rssFirst = residentKiB();
    // Caches that fill once (glyphs, style, the TLS session, the allocator's arenas) settle over the first
    // pages: growth is counted from page kWarmPages on.
    constexpr int kWarmPages = 20;
    long rssWarm = rssFirst;

    QList<double> wall;
    QList<double> own;
    for (int i = 2; i <= pages; ++i) {
        QElapsedTimer total;
        total.start();
        page->forwardButton()->click();
        waitLoaded();
        window.repaint();
        wall.append(total.nsecsElapsed() / 1e6);

        // The page's own share of the same step, without the network: clear and draw the empty list (as the
        // press does), put the page's records in (as the reply does), paint.
        const QList<PBXCDRModel> records = page->state()->records;
        QElapsedTimer mine;
        mine.start();
        page->state()->records.clear();
        Q_EMIT page->state()->changed();
        page->state()->records = records;
        Q_EMIT page->state()->changed();
        window.repaint();
        own.append(mine.nsecsElapsed() / 1e6);
        if (page->state()->pageNumber != i || page->visibleRows().size() != 20) {
            std::fprintf(stderr, "bench_records: page %d shows page %d with %lld rows\n", i, page->state()->pageNumber,
                         qint64(page->visibleRows().size()));
            return 1;
        }
        node.clearReceived();
        if (i == kWarmPages) {
            malloc_trim(0);
            rssWarm = residentKiB();
        }
    }
    malloc_trim(0);
    const long rssLast = residentKiB();

    std::printf("pages: %d of 20 records\n", pages);
    std::printf("press -> painted (wall, incl. the node double): median %.1f ms, max %.1f ms\n", median(wall),
                *std::max_element(wall.begin(), wall.end()));
    std::printf("press -> painted (the page's own work: clear, rows, paint): median %.2f ms, max %.2f ms\n", median(own),
                *std::max_element(own.begin(), own.end()));
    std::printf("resident memory: %.1f MiB after page 1, %.1f MiB after page %d, %.1f MiB after page %d "
                "(growth from page %d on: %+.2f MiB)\n",
                rssFirst / 1024.0, rssWarm / 1024.0, kWarmPages, rssLast / 1024.0, pages, kWarmPages,
                (rssLast - rssWarm) / 1024.0);
    delete page;
    state.close();
    return 0;
}
