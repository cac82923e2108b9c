// The tab controller's notifications and the listener rule pages act on: an animated change notifies at its
// start and at its end, an unanimated one once; the listener acts once per animated change, at its end, and
// only records an unanimated one.
#include "kit/components/bars/tab_controller.h"

#include "support/testenv.h"

#include <QSignalSpy>
#include <QTest>


namespace {

// One step a test applies to the controller.
struct Step {
    enum Kind { Animate, Jump } kind;
    int index;
};

} // namespace

Q_DECLARE_METATYPE(QList<Step>)

class TestKitTabs : public QObject {
    Q_OBJECT

    // Applies the steps, each awaited until the controller is at rest again.
    static void run(BKTabController &tabs, const QList<Step> &steps)
    {
        for (const Step &s : steps) {
            if (s.kind == Step::Animate)
                tabs.animateTo(s.index);
            else
                tabs.setIndex(s.index);
            QTRY_VERIFY_WITH_TIMEOUT(!tabs.indexIsChanging(), 5000);
        }
    }

private Q_SLOTS:
    void animatedChangeNotifiesTwice()
    {
        BKTabController tabs(3);
        tabs.setAnimationDuration(40);
        QList<std::pair<int, bool>> seen; // index and indexIsChanging at each notification
        connect(&tabs, &BKTabController::changed, this, [&] { seen.append({tabs.index(), tabs.indexIsChanging()}); });
        tabs.animateTo(1);
        QCOMPARE(seen, (QList<std::pair<int, bool>>{{1, true}}));
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 5000);
        QCOMPARE(seen.last(), (std::pair<int, bool>{1, false}));
        QCOMPARE(tabs.previousIndex(), 0);
        QCOMPARE(tabs.animationProgress(), 1.0);

        seen.clear();
        tabs.setIndex(2);
        QCOMPARE(seen, (QList<std::pair<int, bool>>{{2, false}}));
        testenv::nothingMoreWithin(120); // an unanimated change has no closing notification
        QCOMPARE(seen.size(), 1);
    }

    void ignoredChanges_data()
    {
        QTest::addColumn<int>("index");
        QTest::newRow("current tab") << 0;
        QTest::newRow("below range") << -1;
        QTest::newRow("past the end") << 3;
    }
    void ignoredChanges()
    {
        QFETCH(int, index);
        BKTabController tabs(3);
        QSignalSpy spy(&tabs, &BKTabController::changed);
        tabs.animateTo(index);
        tabs.setIndex(index);
        QVERIFY(!tabs.indexIsChanging());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(tabs.index(), 0);
    }

    void listenerRule_data()
    {
        QTest::addColumn<QList<Step>>("steps");
        QTest::addColumn<QList<int>>("actions");
        QTest::newRow("tap a tab: one action at the end")
            << QList<Step>{{Step::Animate, 1}} << QList<int>{1};
        QTest::newRow("two taps: one action each")
            << QList<Step>{{Step::Animate, 1}, {Step::Animate, 2}} << QList<int>{1, 2};
        QTest::newRow("change without animation: nothing")
            << QList<Step>{{Step::Jump, 2}} << QList<int>{};
        QTest::newRow("jump, then tap: only the tap acts")
            << QList<Step>{{Step::Jump, 2}, {Step::Animate, 0}} << QList<int>{0};
        QTest::newRow("tap back to the first tab")
            << QList<Step>{{Step::Animate, 2}, {Step::Animate, 0}} << QList<int>{2, 0};
        QTest::newRow("tap on the current tab: nothing")
            << QList<Step>{{Step::Animate, 1}, {Step::Animate, 1}} << QList<int>{1};
    }
    void listenerRule()
    {
        QFETCH(QList<Step>, steps);
        QFETCH(QList<int>, actions);
        BKTabController tabs(3);
        tabs.setAnimationDuration(30);
        QList<int> acted;
        auto *listener = new TabListener(&tabs, [&](int index) { acted.append(index); });
        run(tabs, steps);
        QCOMPARE(acted, actions);
        QCOMPARE(listener->lastTabIndex(), tabs.index());
    }

    // A tap while the previous change still animates ends that one at once: the new tab acts once, at the
    // end of its own animation, and the first tab never acts.
    void tapDuringAnimation()
    {
        BKTabController tabs(3);
        tabs.setAnimationDuration(400);
        QList<int> acted;
        new TabListener(&tabs, [&](int index) { acted.append(index); });
        tabs.animateTo(1);
        tabs.animateTo(2);
        QVERIFY(tabs.indexIsChanging());
        QTRY_VERIFY_WITH_TIMEOUT(!tabs.indexIsChanging(), 5000);
        QCOMPARE(acted, QList<int>{2});
        testenv::nothingMoreWithin(100); // nothing more may come
        QCOMPARE(acted, QList<int>{2});
    }

    void initialIndexClamped()
    {
        QCOMPARE(BKTabController(3, 7).index(), 2);
        QCOMPARE(BKTabController(3, -2).index(), 0);
        QCOMPARE(BKTabController(0).length(), 1);
    }
};

QTEST_MAIN(TestKitTabs)
#include "tst_kit_tabs.moc"
