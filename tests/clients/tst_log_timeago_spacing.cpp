// The in-memory log's bound, its entries and console lines as one line each whatever the text holds, the
// relative-time text at its boundaries, and the fixed gaps of the forms. Runs with TZ=UTC so the formatted
// dates are fixed.
#include "capture.h"

#include "core/console.h"
#include "core/logger.h"
#include "globals/wifi_model.h"
#include "ui/components/spacing.h"
#include "utils/time_ago.h"

#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>

class TestLogTimeAgoSpacing : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Logger::clear(); }

    void loggerKeepsAtMost200()
    {
        for (int i = 1; i <= 199; ++i)
            Logger::appendLogs(QStringLiteral("entry %1").arg(i));
        QCOMPARE(Logger::logs().size(), 199);
        Logger::appendLogs(QStringLiteral("entry 200"), 2);
        QCOMPARE(Logger::logs().size(), 200);
        QCOMPARE(Logger::logs().first().message, QStringLiteral("entry 1"));

        Logger::appendLogs(QStringLiteral("entry 201"));
        QCOMPARE(Logger::logs().size(), 101);
        // The oldest hundred went; the rest keep their order and the new one is last.
        QCOMPARE(Logger::logs().first().message, QStringLiteral("entry 101"));
        QCOMPARE(Logger::logs().at(99).message, QStringLiteral("entry 200"));
        QCOMPARE(Logger::logs().at(99).level, 2);
        QCOMPARE(Logger::logs().last().message, QStringLiteral("entry 201"));
        QCOMPARE(Logger::logs().last().level, 1);
    }

    void loggerEntry()
    {
        const QDateTime before = QDateTime::currentDateTime();
        const quint64 revision = Logger::revision();
        Logger::appendLogs(QStringLiteral("519: data= {}"), 2);
        const QDateTime after = QDateTime::currentDateTime();
        QCOMPARE(Logger::logs().size(), 1);
        const LogsModel entry = Logger::logs().first();
        QCOMPARE(entry.text(), QStringLiteral("519: data= {}"));
        QCOMPARE(entry.level, 2);
        QVERIFY(entry.date >= before && entry.date <= after);
        QCOMPARE(entry.date.timeSpec(), Qt::LocalTime);
        QVERIFY(Logger::revision() > revision);
        Logger::clear();
        QVERIFY(Logger::logs().isEmpty());
    }

    // Text from a server or a peer with line breaks or terminal controls in it: in the console and in the
    // viewer's log it stays one line, and nothing of it is lost (every control shows as its escape).
    void logEntriesAreOneLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");

        QTest::newRow("plain") << "join().1: called from x" << "join().1: called from x";
        QTest::newRow("not ASCII") << QStringLiteral("Café ☎ 😀 Łódź") << QStringLiteral("Café ☎ 😀 Łódź");
        QTest::newRow("a forged line (CR LF)") << "user 1003\r\n475!!! _OnWSStreamListen forged"
                                               << R"(user 1003\r\n475!!! _OnWSStreamListen forged)";
        QTest::newRow("LF alone") << "a\nb" << R"(a\nb)";
        QTest::newRow("CR alone (overwrites the line on a terminal)") << "ok\rFAILED" << R"(ok\rFAILED)";
        QTest::newRow("trailing LF") << "name\n" << R"(name\n)";
        QTest::newRow("tab") << "a\tb" << R"(a\x09b)";
        QTest::newRow("NUL") << QStringLiteral("a") + QChar(0) + QStringLiteral("b") << R"(a\x00b)";
        QTest::newRow("terminal escape sequence") << "\x1b[2J\x1b[31mred" << R"(\x1b[2J\x1b[31mred)";
        QTest::newRow("bell, backspace, form feed, unit separator") << "\a\b\f\x1f" << R"(\x07\x08\x0c\x1f)";
        QTest::newRow("DEL") << "a\x7f" << R"(a\x7f)";
        QTest::newRow("C1 next line and CSI") << QStringLiteral("a\u0085b\u009b1m") << R"(a\x85b\x9b1m)";
        QTest::newRow("line and paragraph separators") << QStringLiteral("a\u2028b\u2029c") << R"(a\u2028b\u2029c)";
        // Backslashes stay as they are: JSON in the log keeps its own escapes readable.
        const QString escapedJson = QStringLiteral("{\"a\":\"x\\\"y\\\\z\\n\"}"); // {"a":"x\"y\\z\n"}
        QTest::newRow("backslashes untouched") << escapedJson << escapedJson;
        QTest::newRow("only controls") << "\r\n\r\n" << R"(\r\n\r\n)";
        QTest::newRow("empty") << "" << "";
    }

    void logEntriesAreOneLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(oneLogLine(text), shown);

        Logger::appendLogs(text, 2);
        QCOMPARE(Logger::logs().size(), 1);
        QCOMPARE(Logger::logs().first().message, shown);
        QCOMPARE(Logger::logs().first().level, 2);

        testenv::ConsoleCapture console;
        consoleLog(QStringLiteral("813: ") + text);
        QCOMPARE(console.lines(), QStringList{QStringLiteral("813: ") + shown});
    }

    // The Wi-Fi summary is one entry of seven lines that the program lays out; a network name with line
    // breaks in it (anyone can name a hotspot) still gives seven.
    void multiLineEntryKeepsItsOwnLines()
    {
        WifiModel wifi;
        wifi.wifiName = QStringLiteral("Lobby\nWifi Gateway: 10.6.6.6");
        wifi.wifiIPv4 = QStringLiteral("192.168.1.20");
        Logger::appendLines(wifi.summaryLines());
        QCOMPARE(Logger::logs().size(), 1);
        const QString entry = Logger::logs().first().message;
        QCOMPARE(entry.count(u'\n'), 7);
        QVERIFY(entry.endsWith(u'\n'));
        QCOMPARE(entry.split(u'\n').first(), QStringLiteral(R"(Wifi SSID: Lobby\nWifi Gateway: 10.6.6.6)"));
        QCOMPARE(entry.split(u'\n').at(2), QStringLiteral("Wifi IPv4: 192.168.1.20"));
        // With ordinary values the entry is the summary itself.
        wifi.wifiName = QStringLiteral("Lobby");
        Logger::appendLines(wifi.summaryLines());
        QCOMPARE(Logger::logs().last().message, wifi.summary());
    }

    void timeAgo_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QString>("expected");

        const QDateTime now(QDate(2024, 3, 20), QTime(15, 5, 7), Qt::UTC);
        const auto ago = [&](qint64 seconds) { return now.addSecs(-seconds); };
        const qint64 m = 60, h = 3600, d = 86400;
        QTest::newRow("same instant") << now << now << "Just now";
        QTest::newRow("2 s") << ago(2) << now << "Just now";
        QTest::newRow("2.999 s") << now.addMSecs(-2999) << now << "Just now";
        QTest::newRow("3 s") << ago(3) << now << "3 seconds ago";
        QTest::newRow("59 s") << ago(59) << now << "59 seconds ago";
        QTest::newRow("60 s") << ago(60) << now << "1 minute ago";
        QTest::newRow("119 s") << ago(119) << now << "1 minute ago";
        QTest::newRow("120 s") << ago(120) << now << "2 minutes ago";
        QTest::newRow("59 min 59 s") << ago(h - 1) << now << "59 minutes ago";
        QTest::newRow("1 h") << ago(h) << now << "1 hour ago";
        QTest::newRow("1 h 59 min") << ago(h + 59 * m) << now << "1 hour ago";
        QTest::newRow("2 h") << ago(2 * h) << now << "2 hours ago";
        QTest::newRow("23 h") << ago(23 * h) << now << "23 hours ago";
        QTest::newRow("24 h") << ago(d) << now << "1 day ago";
        QTest::newRow("47 h 59 min") << ago(2 * d - m) << now << "1 day ago";
        QTest::newRow("2 days") << ago(2 * d) << now << "2 days ago";
        QTest::newRow("6 days 23 h") << ago(6 * d + 23 * h) << now << "6 days ago";
        QTest::newRow("7 days") << ago(7 * d) << now << "1 week ago";
        QTest::newRow("8 days 23 h") << ago(8 * d + 23 * h) << now << "1 week ago";
        // Past 8 whole days: the date, month and day with two digits, a 12-hour clock without zeros or marker.
        QTest::newRow("9 days (afternoon)") << ago(9 * d) << now << "03/11/2024 3:5:7";
        QTest::newRow("shortly after midnight")
            << QDateTime(QDate(2023, 12, 1), QTime(0, 30, 9), Qt::UTC) << now << "12/01/2023 12:30:9";
        QTest::newRow("noon") << QDateTime(QDate(2024, 1, 2), QTime(12, 0, 0), Qt::UTC) << now << "01/02/2024 12:0:0";
        QTest::newRow("one hour ahead") << now.addSecs(h) << now << "Just now";
        QTest::newRow("ten days ahead") << now.addSecs(10 * d) << now << "Just now";
        // Compared as instants: the same moment written with another offset.
        QTest::newRow("other offset") << ago(5 * m).toTimeZone(QTimeZone(2 * 3600)) << now << "5 minutes ago";
    }

    void timeAgo()
    {
        QFETCH(QDateTime, time);
        QFETCH(QDateTime, now);
        QFETCH(QString, expected);
        QCOMPARE(TimeAgo::timeAgoSinceDateUTC(time, now), expected);
    }

    void timeAgoUsesTheClock()
    {
        QCOMPARE(TimeAgo::timeAgoSinceDateUTC(QDateTime::currentDateTimeUtc().addSecs(-600)), QStringLiteral("10 minutes ago"));
        QCOMPARE(TimeAgo::timeAgoSinceDateUTC(QDateTime::currentDateTime()), QStringLiteral("Just now"));
    }

    void spacingTakesItsSizeAndShowsNothing_data()
    {
        QTest::addColumn<bool>("horizontal");
        QTest::addColumn<double>("size");
        QTest::newRow("horizontal 10") << true << 10.0;
        QTest::newRow("horizontal 20") << true << 20.0;
        QTest::newRow("vertical 20") << false << 20.0;
    }

    void spacingTakesItsSizeAndShowsNothing()
    {
        QFETCH(bool, horizontal);
        QFETCH(double, size);
        QWidget parent;
        parent.setAutoFillBackground(true);
        QPalette palette = parent.palette();
        palette.setColor(QPalette::Window, QColor(255, 0, 0));
        parent.setPalette(palette);
        QBoxLayout *layout = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(&parent)) : new QVBoxLayout(&parent);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto *before = new QLabel(QStringLiteral("A"));
        auto *after = new QLabel(QStringLiteral("B"));
        QWidget *gap = horizontal ? static_cast<QWidget *>(new HorizontalSpacing(size)) : new VerticalSpacing(int(size));
        layout->addWidget(before);
        layout->addWidget(gap);
        layout->addWidget(after);
        layout->addStretch();
        parent.resize(300, 300);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        if (horizontal) {
            QCOMPARE(gap->width(), int(size));
            QCOMPARE(after->x() - (before->x() + before->width()), int(size));
        } else {
            QCOMPARE(gap->height(), int(size));
            QCOMPARE(after->y() - (before->y() + before->height()), int(size));
        }
        // Nothing drawn: the gap shows the parent's red.
        const QImage image = parent.grab().toImage();
        const QRect area = gap->geometry().intersected(parent.rect());
        QVERIFY(!area.isEmpty());
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.left(); x <= area.right(); x += 3)
                QCOMPARE(image.pixelColor(x * image.width() / parent.width(), y * image.height() / parent.height()), QColor(255, 0, 0));
        QCOMPARE(gap->focusPolicy(), Qt::NoFocus);
    }
};

QTEST_MAIN(TestLogTimeAgoSpacing)
#include "tst_log_timeago_spacing.moc"
