// Work a page starts for itself ends with the page: a pause bound to its owner returns early once the owner
// goes (and says so), and the listing of running work names the work that outlived its owner.
#include "app_teardown.h"
#include "core/async.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <optional>

using namespace std::chrono_literals;

namespace {

// Awaits the owner-bound pause and keeps what it said; the frame is gone when done is set.
QCoro::Task<void> pause(const QObject *owner, std::chrono::milliseconds wait, std::optional<bool> *said)
{
    *said = co_await async::sleepFor(owner, wait);
}

// Work that does not end with its owner: a plain pause.
QCoro::Task<void> plainPause(std::chrono::milliseconds wait) { co_await QCoro::sleepFor(wait); }

// Work that does not end with its owner and ends only when the test lets it: until release fires.
QCoro::Task<void> untilFired(QTimer *release) { co_await *release; }

} // namespace

class TestAsync : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void ownerBoundPause_data()
    {
        QTest::addColumn<int>("waitMs");
        QTest::addColumn<bool>("ownerGoes");
        QTest::addColumn<bool>("said");
        QTest::newRow("the owner stays: the whole wait, true") << 30 << false << true;
        // An hour: only the owner's end can finish it within the test.
        QTest::newRow("the owner goes: at once, false") << 3600000 << true << false;
        QTest::newRow("no wait, the owner stays") << 0 << false << true;
    }

    void ownerBoundPause()
    {
        QFETCH(int, waitMs);
        QFETCH(bool, ownerGoes);
        QFETCH(bool, said);
        auto *owner = new QObject;
        std::optional<bool> result;
        QElapsedTimer clock;
        clock.start();
        async::detached(owner, pause(owner, std::chrono::milliseconds(waitMs), &result), QStringLiteral("pause"));
        QVERIFY(!result); // never inside the call
        QCOMPARE(async::running(), QStringList{QStringLiteral("pause")});
        if (ownerGoes) {
            delete owner;
            owner = nullptr;
            // Resumed on a later turn, not inside the owner's destructor.
            QVERIFY(!result);
        }
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, said);
        if (!ownerGoes)
            QVERIFY(clock.elapsed() >= waitMs);
        QCOMPARE(async::running(), QStringList());
        delete owner;
    }

    void ownerAlreadyGone()
    {
        std::optional<bool> result;
        async::detached(pause(nullptr, 3600000ms, &result), QStringLiteral("pause"));
        QVERIFY(result.has_value());
        QCOMPARE(*result, false);
        QCOMPARE(async::running(), QStringList());
    }

    // The listed-work check at the end of a test names the work that its owner left behind.
    void workThatOutlivesItsOwnerIsNamed()
    {
        auto *owner = new QObject;
        auto *other = new QObject;
        async::detached(owner, plainPause(200ms), QStringLiteral("left behind"));
        async::detached(other, plainPause(200ms), QStringLiteral("still owned"));
        async::detached(plainPause(200ms), QStringLiteral("nobody's"));
        QCOMPARE(async::running(), (QStringList{"left behind", "still owned", "nobody's"}));
        delete owner;
        QCOMPARE(async::running(), (QStringList{"left behind (its owner is gone)", "still owned", "nobody's"}));
        QTRY_COMPARE(async::running(), QStringList());
        // The owner's end after its work ended renames nothing.
        delete other;
        QCOMPARE(async::running(), QStringList());
    }

    // The check at the end of a test (testenv::endPendingWork) names the work a page left behind, and not the
    // work that ended with its page.
    void endOfTestCheckNamesWorkLeftBehind()
    {
        auto *page = new QObject;
        QTimer release; // the work left behind ends once the check has named it, so that its frame is freed
        release.setSingleShot(true);
        release.start(1h);
        std::optional<bool> said;
        async::detached(page, pause(page, 1h, &said), QStringLiteral("ends with its page"));
        async::detached(page, untilFired(&release), QStringLiteral("left behind"));
        QCOMPARE(async::running(), (QStringList{"ends with its page", "left behind"}));
        delete page;
        QCOMPARE(testenv::workLeftAfter(300), QStringList{QStringLiteral("left behind (its owner is gone)")});
        QCOMPARE(said, std::optional<bool>(false));
        release.start(0);
        QCOMPARE(testenv::workLeftAfter(5000), QStringList());
    }
};

QTEST_MAIN(TestAsync)
#include "tst_async.moc"
