// The playout buffer's adaptation: it grows at once when packets come late or jitter rises, and comes
// back down slowly, never below the clean-network depth nor above its ceiling.

#include "gst_support.h"

#include <QTest>

using platform::gstmedia::JitterPolicy;

class TestMediaJitter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void adapts_data();
    void adapts();
};

void TestMediaJitter::adapts_data()
{
    // One second per entry: "late packets/jitter ms"; expected depth after each second.
    QTest::addColumn<QStringList>("seconds");
    QTest::addColumn<QList<int>>("expected");
    const QStringList calm(12, QStringLiteral("0/1"));
    QTest::newRow("clean network stays at the base") << calm << QList<int>(12, 40);
    QTest::newRow("late packets grow it at once")
        << QStringList{QStringLiteral("3/1"), QStringLiteral("1/1"), QStringLiteral("0/1")} << QList<int>{60, 80, 80};
    QTest::newRow("jitter sets a floor of three times itself")
        << QStringList{QStringLiteral("0/30"), QStringLiteral("0/10")} << QList<int>{110, 110};
    QTest::newRow("never above the ceiling")
        << QStringList{QStringLiteral("0/500"), QStringLiteral("9/500")} << QList<int>{200, 200};
    {
        // After a burst, ten calm seconds per 10 ms step back down, and no lower than the base.
        QStringList s{QStringLiteral("1/1")};
        QList<int> e{60};
        for (int i = 1; i <= 30; ++i) {
            s.append(QStringLiteral("0/1"));
            e.append(i < 10 ? 60 : i < 20 ? 50 : 40);
        }
        QTest::newRow("calm brings it back slowly") << s << e;
    }
}

void TestMediaJitter::adapts()
{
    QFETCH(QStringList, seconds);
    QFETCH(QList<int>, expected);
    JitterPolicy policy(40, 200);
    QCOMPARE(policy.latencyMs(), 40);
    for (int i = 0; i < seconds.size(); ++i) {
        const QStringList f = seconds[i].split(QLatin1Char('/'));
        const int got = policy.next(f[0].toULongLong(), f[1].toInt());
        QVERIFY2(got == expected[i], qPrintable(QStringLiteral("second %1: %2 ms, expected %3").arg(i).arg(got).arg(expected[i])));
    }
}

QTEST_GUILESS_MAIN(TestMediaJitter)
#include "tst_media_jitter.moc"
