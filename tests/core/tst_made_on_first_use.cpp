// The shared placeholders of Globals are made when first read: never before the application object, made
// once however often read, and never made again after a reset (a late read at quit would otherwise bring
// back an account model after the application object is gone).
#include "core/made_on_first_use.h"

#include <QTest>

namespace {

struct Counted {
    static inline int made = 0;
};

struct MakeCounted {
    static std::shared_ptr<Counted> make()
    {
        ++Counted::made;
        return std::make_shared<Counted>();
    }
};

using Holder = MadeOnFirstUse<Counted, MakeCounted>;

} // namespace

class TestMadeOnFirstUse : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { Counted::made = 0; }

    // steps: r reads, w writes a model of its own, 0 resets, n renews. Then one more read.
    void steps_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("madeBefore");
        QTest::addColumn<bool>("nullAtLastRead");
        QTest::addColumn<int>("madeAfter");

        QTest::newRow("nothing is made until read") << "" << 0 << false << 1;
        QTest::newRow("read often, made once") << "rrr" << 1 << false << 1;
        QTest::newRow("a written model is kept, none made") << "w" << 0 << false << 0;
        QTest::newRow("a written model replaces the placeholder") << "rw" << 1 << false << 1;
        QTest::newRow("reset stays empty on a late read") << "r0" << 1 << true << 1;
        QTest::newRow("reset before any read makes nothing") << "0" << 0 << true << 0;
        QTest::newRow("renew makes a fresh one at the next read") << "rn" << 1 << false << 2;
        QTest::newRow("renew after a reset") << "r0n" << 1 << false << 2;
        QTest::newRow("renew drops a written model") << "wn" << 0 << false << 1;
    }

    void steps()
    {
        QFETCH(QString, steps);
        QFETCH(int, madeBefore);
        QFETCH(bool, nullAtLastRead);
        QFETCH(int, madeAfter);

        Holder holder;
        std::shared_ptr<Counted> written;
        for (QChar step : steps) {
            switch (step.toLatin1()) {
            case 'r': QVERIFY(holder.get()); break;
            case 'w': written = holder = std::make_shared<Counted>(); break;
            case '0': holder.reset(); break;
            case 'n': holder.renew(); break;
            }
        }
        QCOMPARE(Counted::made, madeBefore);
        const std::shared_ptr<Counted> last = holder;
        QCOMPARE(last == nullptr, nullAtLastRead);
        QCOMPARE(Counted::made, madeAfter);
        if (steps.endsWith(QLatin1Char('w')))
            QCOMPARE(last, written);
        // Every read gives the same model until something is written.
        QCOMPARE(holder.get(), last.get());
        QCOMPARE(holder == last, true);
    }
};

QTEST_GUILESS_MAIN(TestMadeOnFirstUse)
#include "tst_made_on_first_use.moc"
