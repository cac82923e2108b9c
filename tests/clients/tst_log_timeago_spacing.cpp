// The in-memory log's bound, the relative-time text at its boundaries, and the fixed gaps of the forms.
// Runs with TZ=UTC so the formatted dates are fixed.
#include "globals/logger.h"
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
