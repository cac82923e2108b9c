// The call records page and the log viewer in a real window under Xvfb, with the node double's records:
// the Recent tab with an outgoing, an incoming and a missed call, the All tab with both paging buttons, and
// the log with an error line. Screenshots go to <build>/screenshots/records_*.png.
#include "cdr_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "core/logger.h"
#include "ui/toolkit.h"
#include "widgets/logs_page.h"
#include "widgets/myPhone/pbx_cdr_page.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;
using cdrtest::record;

// Drives two pages in a real window and checks them by row count, button visibility and
// screenshots. Each case first prepares its data, as node replies or log lines, then builds the
// page through show(), which puts it in the window that shot() photographs. The doubles, the app
// state and the static log outlive a single case, so init() resets them before each one and
// cleanup() drops the window before closing the app state.
class TestCallRecordsView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<QWidget> m_window;

    QWidget *show(QWidget *page)
    {
        m_window = testenv::rootWindow(QSize(480, 760));
        testenv::showPage(m_window.get(), page);
        return page;
    }

    // Needs show() first: until then m_window is null.
    QString shot(const QString &name) { return testenv::screenshot(m_window.get(), QStringLiteral("records_") + name); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        cdrtest::selectNode(m_node);
        // logViewer() expects exactly 3 rows, so lines left from earlier would break its count.
        Logger::clear();
    }

    void cleanup()
    {
        m_window.reset();
        m_app.close();
    }

    void recentAndAll()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Times are UTC and relative to now: at 12:00:00, at(300) gives 11:55:00 of the same day.
        auto at = [&](int secondsAgo) { return now.addSecs(-secondsAgo).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString(); };
        Json out = record("1001", "1002", "ANSWERED", 125, "", "Bob Baker");
        out["calldate"] = at(300);
        Json in = record("1003", "1001", "ANSWERED", 3725, "Cyd Chen");
        in["calldate"] = at(7200);
        Json missed = record("1004", "1001", "NO ANSWER", 0);
        missed["calldate"] = at(2 * 86400);
        // Set before the page exists, because the page loads its first rows without a click.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::listReply(Json::array({out, in, missed}))));
        auto *page = static_cast<PBXCDRPage *>(show(new PBXCDRPage(QStringLiteral("1001"), hometest::hubContext())));
        QTRY_COMPARE(page->visibleRows().size(), 3);
        QTRY_VERIFY(!page->state()->loading);
        const QString recent = shot(QStringLiteral("recent"));
        QVERIFY(QFileInfo(recent).size() > 0);

        // The reply must be swapped before the click that fetches it. Repeating "out" makes 4
        // rows, so the wait below can't pass on the 3 old ones, and a duplicate record must keep
        // its own row.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(Json::array({out, in, missed, out}), 64, 2, 4)));
        page->tabButton(2)->click();
        QTRY_COMPARE(page->visibleRows().size(), 4);
        QTRY_VERIFY(!page->state()->loading);
        QVERIFY(page->backButton()->isVisible());
        QVERIFY(page->forwardButton()->isVisible());
        shot(QStringLiteral("all"));
    }

    void logViewer()
    {
        Logger::appendLogs(QStringLiteral("Network info: wifi=none ipv4=127.0.0.1"));
        Logger::appendLogs(QStringLiteral("872: CDR reload"));
        Logger::appendLogs(QStringLiteral("502. Invalid extension!"), 2);
        auto *page = static_cast<LogsPage *>(show(new LogsPage));
        // Compared without waiting: the rows must be there once show() returns.
        QCOMPARE(page->rowWidgets().size(), 3);
        shot(QStringLiteral("logs"));
    }
};

int main(int argc, char **argv)
{
    // Comes before QApplication, which needs a display to connect to. A negative result means this
    // process runs the tests itself; otherwise it is the exit code.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestCallRecordsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_call_records_view.moc"
