// Texts from outside on screen: what displayText() removes (the directional formatting that makes a name show
// as something else) and what it leaves; the shared label, which draws through it, asks for little room
// (a long text is cut short with "…" and never widens the window; a word wider than a wrapped label's line
// is broken) and otherwise draws exactly what a QLabel draws.
#include "support/testenv.h"

#include "ui/toolkit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

namespace {

const QString kLong = QStringLiteral("Bartholomew-Alexandra Featherstonehaugh-Cholmondeley of the Harbour Hotel & Marina ").repeated(4);
// A name with no place to break it.
const QString kLongWord = QStringLiteral("Featherstonehaugh").repeated(12);

QImage shot(QWidget *w) { return w->grab().toImage().convertToFormat(QImage::Format_ARGB32); }

// A window of the given width holding a row: the label and, beside it, a button (what a header holds).
struct Row {
    QWidget window;
    QLabel *label;
    Row(QLabel *made, int width)
    {
        label = made;
        auto *row = new QHBoxLayout(&window);
        row->addWidget(label, 1);
        row->addWidget(new QPushButton(QStringLiteral("Go"), &window));
        window.resize(width, 80);
        window.show();
    }
};

} // namespace

class TestUiText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { theme::install(); }

    void displayText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD"); // shalom
        QTest::newRow("plain text") << "Carol Jones" << "Carol Jones";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("right-to-left override (\"Carollive\")") << "Carol\u202Eevil\u202C" << "Carolevil";
        QTest::newRow("left-to-right override") << "\u202Dabc\u202C" << "abc";
        QTest::newRow("embeddings") << "\u202Aa\u202Bb\u202Cc" << "abc";
        QTest::newRow("isolates") << "\u2066x\u2067y\u2068z\u2069" << "xyz";
        QTest::newRow("unbalanced override at the end") << "1003\u202E" << "1003";
        QTest::newRow("right-to-left mark among digits (\"10032-\")") << "1003\u200F-2" << "1003-2";
        QTest::newRow("left-to-right mark in left-to-right text") << "\u200E1003" << "1003";
        QTest::newRow("Arabic letter mark in left-to-right text") << "1003\u061C-2" << "1003-2";
        QTest::newRow("right-to-left text keeps its marks") << hebrew + "\u200F!" << hebrew + "\u200F!";
        QTest::newRow("right-to-left text loses its overrides") << hebrew + "\u202D!\u202C\u200F" << hebrew + "!\u200F";
        QTest::newRow("line breaks, tabs, zero-width joiner stay") << "a\nb\tc\u200Dd" << "a\nb\tc\u200Dd";
        QTest::newRow("characters beyond the BMP stay") << "\U0001F600\u202E\U0001F601" << "\U0001F600\U0001F601";
    }
    void displayText()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(ui::displayText(text), shown);
        // Once is enough: the result has nothing left to remove.
        QCOMPARE(ui::displayText(shown), shown);
    }

    // A long text in a row that has no room for it: the row, and so the window, keeps its width; the label
    // draws the text cut short and still holds all of it. A bare QLabel widens the window (the fault).
    void longTextKeepsTheWindowWidth_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("one line") << kLong << false;
        QTest::newRow("one line, one long word") << kLongWord << false;
        QTest::newRow("wrapped, one long word") << kLongWord << true;
        QTest::newRow("wrapped, words") << kLong << true;
    }
    void longTextKeepsTheWindowWidth()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrapped);
        {
            auto *bare = new QLabel;
            bare->setTextFormat(Qt::PlainText);
            bare->setWordWrap(wrapped);
            Row row(bare, 400);
            QVERIFY(QTest::qWaitForWindowExposed(&row.window));
            bare->setText(text);
            if (!wrapped || text == kLongWord)
                QTRY_VERIFY(row.window.width() > 400);
        }
        auto *label = new ui::Label;
        label->setWordWrap(wrapped);
        Row row(label, 400);
        QVERIFY(QTest::qWaitForWindowExposed(&row.window));
        const int before = row.window.width();
        label->setText(text);
        testenv::nothingMoreWithin(50); // the layout runs on the next turns (checking that nothing grows)
        testenv::drainEvents();
        QCOMPARE(row.window.width(), before);
        QVERIFY(label->width() < 400);
        QCOMPARE(label->text(), text);
        QVERIFY(label->minimumSizeHint().width() < 60);
        if (wrapped) {
            // Broken into lines, all of it shown: as tall as its lines need.
            QVERIFY(label->heightForWidth(label->width()) > 2 * label->fontMetrics().height());
            QVERIFY(!label->isElided());
        } else {
            QVERIFY(static_cast<ui::Label *>(label)->isElided());
        }
        // Given the room, the whole text shows again.
        if (!wrapped) {
            label->setText(QStringLiteral("Carol"));
            QTRY_VERIFY(!static_cast<ui::Label *>(label)->isElided());
        }
    }

    // A text that fits is drawn exactly as a QLabel draws it, whatever the label's settings.
    void fittingTextDrawsAsAQLabel_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("wrapped");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<int>("margin");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("framed");
        const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
        QTest::newRow("one line") << "Carol Jones" << false << left << 0 << true << false;
        QTest::newRow("centred, bottom") << "Carol Jones" << false << int(Qt::AlignHCenter | Qt::AlignBottom) << 0 << true << false;
        QTest::newRow("right, margin") << "1003" << false << int(Qt::AlignRight | Qt::AlignTop) << 6 << true << false;
        QTest::newRow("two lines") << "first line\nsecond line" << false << left << 0 << true << false;
        QTest::newRow("wrapped words") << kLong.left(120) << true << left << 0 << true << false;
        QTest::newRow("disabled") << "Carol Jones" << false << left << 0 << false << false;
        QTest::newRow("framed (indent)") << "Carol Jones" << false << left << 2 << true << true;
        QTest::newRow("right-to-left") << "\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD" << false << left << 0 << true << false;
    }
    void fittingTextDrawsAsAQLabel()
    {
        QFETCH(QString, text);
        QFETCH(bool, wrapped);
        QFETCH(int, alignment);
        QFETCH(int, margin);
        QFETCH(bool, enabled);
        QFETCH(bool, framed);
        QLabel bare;
        ui::Label label;
        for (QLabel *l : {&bare, static_cast<QLabel *>(&label)}) {
            l->setTextFormat(Qt::PlainText);
            l->setText(text);
            l->setWordWrap(wrapped);
            l->setAlignment(Qt::Alignment(alignment));
            l->setMargin(margin);
            l->setEnabled(enabled);
            if (framed)
                l->setFrameShape(QFrame::Box);
            l->resize(360, wrapped ? 160 : 60);
        }
        QVERIFY(!label.isElided());
        QCOMPARE(label.heightForWidth(360), bare.heightForWidth(360));
        QCOMPARE(shot(&label), shot(&bare));
    }

    // Directional formatting does not reach the screen: the spoofed name draws as the plain one.
    void spoofedNameDrawsAsThePlainOne_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<bool>("wrapped");
        QTest::newRow("override") << "Carol\u202Eevil\u202C" << "Carolevil" << false;
        QTest::newRow("override, wrapped") << "Carol\u202Eevil\u202C" << "Carolevil" << true;
        QTest::newRow("mark among digits") << "1003\u200F-2" << "1003-2" << false;
        QTest::newRow("override, cut short") << kLong + "\u202E" + kLong << kLong + kLong << false;
    }
    void spoofedNameDrawsAsThePlainOne()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QFETCH(bool, wrapped);
        ui::Label spoofed(text);
        ui::Label clean(plain);
        for (ui::Label *l : {&spoofed, &clean}) {
            l->setWordWrap(wrapped);
            l->resize(300, 40);
        }
        QCOMPARE(spoofed.text(), text);
        QCOMPARE(shot(&spoofed), shot(&clean));
        // And what the spoof would have shown is not what is drawn.
        QLabel bare(text);
        bare.setTextFormat(Qt::PlainText);
        bare.setWordWrap(wrapped);
        bare.resize(300, 40);
        QVERIFY(shot(&bare) != shot(&clean));
    }
};

QTEST_MAIN(TestUiText)
#include "tst_ui_text.moc"
