#include <QTest>
class TestKitParts : public QObject {
    Q_OBJECT
};
QTEST_MAIN(TestKitParts)
#include "tst_kit_parts.moc"
