// The kit's framed text fields in a real window under Xvfb: each style's title, box fill, border and corners
// read back from the pixels, style2's line before and on focus, the text area's growth without a limit and
// its 10-line limit, and the caller's controller keeping the text. The eleven styles are also shot in one grid.
#include "support/screen_fixture.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "kit/components/fields/input_field.h"
#include "ui/text_controller.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Opaque 0xAARRGGBB values. kFill is matched by near(), which ignores alpha, but the two below are
// compared exactly with focusLineColor().rgba(), so their FF alpha counts.
constexpr QRgb kFill = 0xFFF1F1F1;
constexpr QRgb kAccent = 0xFF208E7D;
constexpr QRgb kSlate = 0xFF36454F;

// What the window shows at a point of w.
QColor pixel(QWidget *w, QPoint at)
{
    // Grabs the whole window rather than w, so that a clear box or a cut-off corner shows the page
    // behind it. looks() depends on that for its white checks.
    QWidget *window = w->window();
    at = w->mapTo(window, at);
    const QImage img = window->grab().toImage();
    // The grabbed image is in device pixels while at is in logical ones: with a ratio of 2, point
    // (10, 3) is read at (20, 6).
    const qreal dpr = img.devicePixelRatio();
    return img.pixelColor(int(at.x() * dpr), int(at.y() * dpr));
}

// Compares red, green and blue separately and ignores alpha; a difference equal to the tolerance
// still passes. At the default 6, the fill grey (241 per channel) and white (255) are 14 apart and
// so stay distinct, but at 20 they would count as the same.
bool near(const QColor &a, QRgb b, int tolerance = 6)
{
    const QColor c = QColor::fromRgba(b);
    return std::abs(a.red() - c.red()) <= tolerance && std::abs(a.green() - c.green()) <= tolerance
        && std::abs(a.blue() - c.blue()) <= tolerance;
}

// Puts the colour that was really read, as #AARRGGBB, into the failure messages.
QString describe(const QColor &c) { return c.name(QColor::HexArgb); }

} // namespace

// Lets the enum be a data column for addColumn() and QFETCH. It has to stand at global scope,
// outside the unnamed namespace, and before the first such use.
Q_DECLARE_METATYPE(FormFieldStyle)

class TestKitFields : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // The fields made by most tests get this object's address, so the window must go first.
    // Members are destroyed in reverse order, which would end m_text before m_window; cleanup()
    // has already reset the window by then.
    ui::TextController m_text;

    // Puts part at the top of a white page in a new window, replacing the one in m_window, and
    // returns the same pointer so that the caller can cast it back to its real type.
    QWidget *show(QWidget *part, QSize size = {420, 640})
    {
        auto *page = new QWidget;
        // A plain child widget paints its palette's Window colour only with this on. The pixel
        // checks count on real white around and behind the boxes.
        page->setAutoFillBackground(true);
        QPalette pal = page->palette();
        pal.setColor(QPalette::Window, Qt::white);
        page->setPalette(pal);
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(20, 20, 20, 20);
        l->addWidget(part);
        // Takes up the spare height, so the part is not stretched to fill the window and its
        // height follows its content.
        l->addStretch(1);
        m_window = testenv::rootWindow(size);
        testenv::showPage(m_window.get(), page);
        // Qt gives keyboard focus only inside an active window, and the focus tests wait on
        // isFocused() or hasFocus().
        m_window->activateWindow();
        return part;
    }

private Q_SLOTS:
    // Runs after each test function and also after each data row. The window goes first, so no
    // editor is still attached when the text is cleared, and the next row starts with an empty
    // controller.
    void cleanup()
    {
        m_window.reset();
        m_text.clear();
    }

    // Pins the enum's text form, which elevenStylesGrid() uses for its captions, and the count:
    // noStyle plus style1 to style10 makes 11.
    void styleText()
    {
        QCOMPARE(toString(FormFieldStyle::style5), QStringLiteral("FormFieldStyle.style5"));
        QCOMPARE(toString(FormFieldStyle::noStyle), QStringLiteral("FormFieldStyle.noStyle"));
        QCOMPARE(allFormFieldStyles().size(), 11);
    }

    // What each style draws: title, fill inside the box, border, square or rounded corners.
    void looks_data()
    {
        QTest::addColumn<FormFieldStyle>("style");
        QTest::addColumn<bool>("hasBox");
        QTest::addColumn<QRgb>("inside");  // fill just inside the box (white shows through a clear box)
        QTest::addColumn<bool>("border");
        QTest::addColumn<bool>("rounded"); // the box's top-left pixel shows the page, not the box
        QTest::addColumn<bool>("line");
        // Without a box there is nothing to sample, so looks() returns after its three pointer
        // checks and the inside, border and rounded values of this row go unused.
        QTest::newRow("noStyle") << FormFieldStyle::noStyle << false << 0xFFFFFFFFu << false << false << false;
        QTest::newRow("style1") << FormFieldStyle::style1 << true << 0xFFFFFFFFu << true << true << false;
        // The one row with a focus line. Its box is white and borderless on a white page, which is
        // why the corner check has an exception.
        QTest::newRow("style2") << FormFieldStyle::style2 << true << 0xFFFFFFFFu << false << false << true;
        QTest::newRow("style3") << FormFieldStyle::style3 << true << kFill << false << false << false;
        QTest::newRow("style4") << FormFieldStyle::style4 << true << kFill << false << true << false;
        QTest::newRow("style5") << FormFieldStyle::style5 << true << kFill << true << true << false;
        QTest::newRow("style6") << FormFieldStyle::style6 << true << kFill << true << true << false;
        QTest::newRow("style7") << FormFieldStyle::style7 << true << 0xFFFFFFFFu << true << false << false;
        QTest::newRow("style8") << FormFieldStyle::style8 << true << kFill << true << false << false;
        QTest::newRow("style9") << FormFieldStyle::style9 << true << 0xFFFFFFFFu << true << false << false;
        QTest::newRow("style10") << FormFieldStyle::style10 << true << 0xFFFFFFFFu << true << true << false;
    }
    // Checks first which parts exist, then reads three pixels of the box: just inside the top
    // edge, on the top edge, and in the top-left corner.
    void looks()
    {
        QFETCH(FormFieldStyle, style);
        QFETCH(bool, hasBox);
        QFETCH(QRgb, inside);
        QFETCH(bool, border);
        QFETCH(bool, rounded);
        QFETCH(bool, line);
        // The cast holds because show() returns the very widget it was given.
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, QStringLiteral("Hint"),
                                                                     QStringLiteral("Title"), std::nullopt, style)));
        FormFieldWrapper *frame = field->frame();
        QCOMPARE(frame->box() != nullptr, hasBox);
        QCOMPARE(frame->focusLine() != nullptr, line);
        // Every row passes a title, so a missing label here can only come from the style having no
        // box.
        QCOMPARE(frame->titleLabel() != nullptr, hasBox);
        if (!hasBox)
            return;
        FormFieldBox *box = frame->box();
        // The box has no usable size until the layout has run, and sampling it earlier would read
        // the wrong place. The message carries the sizes that decide the box's height.
        QTRY_VERIFY2(box->height() > 20, qPrintable(QStringLiteral("box %1 edit %2 line %3 lines %4").arg(box->height()).arg(field->editor()->height()).arg(field->editor()->lineHeight()).arg(field->editor()->lineCount())));
        // Row 3 is taken as the fill, past the border; row 0, read next, is the edge itself.
        const QColor in = pixel(box, {box->width() / 2, 3});
        QVERIFY2(near(in, inside), qPrintable(describe(in)));
        const QColor edge = pixel(box, {box->width() / 2, 0});
        // A border must differ from the fill by more than 20 in at least one channel, so against
        // 241 a grey of 225 would not count but 220 would. Without a border the edge has to match
        // the fill within 6.
        QVERIFY2(border ? !near(edge, inside, 20) : near(edge, inside), qPrintable(describe(edge)));
        // A rounded box leaves this pixel to the white page. A square one must cover it with fill
        // or border, except style2's, where it is white either way.
        const QColor corner = pixel(box, {0, 0});
        if (rounded)
            QVERIFY2(near(corner, 0xFFFFFFFF), qPrintable(describe(corner)));
        else
            QVERIFY2(!near(corner, 0xFFFFFFFF) || (inside == 0xFFFFFFFF && !border), qPrintable(describe(corner)));
        QCOMPARE(frame->titleLabel()->text(), QStringLiteral("Title"));
        QCOMPARE(frame->titleLabel()->font().pixelSize(), 12);
    }

    void titleAndGaps_data()
    {
        QTest::addColumn<FormFieldStyle>("style");
        QTest::addColumn<bool>("withTitle");
        // Compared as a number only when the style's look is notched. For the other styles just
        // its sign counts: below zero picks the check of the gap under the title.
        QTest::addColumn<int>("boxTop"); // -1: the title's bottom + 8
        QTest::newRow("style5 titled") << FormFieldStyle::style5 << true << -1;
        QTest::newRow("style5 untitled") << FormFieldStyle::style5 << false << 0;
        QTest::newRow("style1 untitled") << FormFieldStyle::style1 << false << 0;
        QTest::newRow("style8 untitled") << FormFieldStyle::style8 << false << 0;
        QTest::newRow("style9 untitled") << FormFieldStyle::style9 << false << 10;
        QTest::newRow("style10 titled") << FormFieldStyle::style10 << true << 10;
    }
    void titleAndGaps()
    {
        QFETCH(FormFieldStyle, style);
        QFETCH(bool, withTitle);
        QFETCH(int, boxTop);
        // An untitled row passes a null QString, for which the frame must create no label at all
        // rather than an empty one.
        auto *field = static_cast<InputField *>(
            show(new InputField(&m_text, {}, withTitle ? QStringLiteral("Card number") : QString(), std::nullopt, style)));
        FormFieldWrapper *frame = field->frame();
        QCOMPARE(frame->titleLabel() != nullptr, withTitle);
        FormFieldBox *box = frame->box();
        QTRY_VERIFY(box->height() > 0);
        // The box may sit inside a nested parent, so its own y() is not a position in the frame;
        // mapTo() adds up the offsets between them.
        const QPoint top = box->mapTo(frame, QPoint(0, 0));
        const bool notched = FormFieldLook::of(style).notched;
        if (notched) {
            // With 10 expected here, the numbers close up: 10 above the box plus its height of 70
            // is the parent's 80, so the box reaches the parent's bottom edge.
            QCOMPARE(box->y(), boxTop);
            QCOMPARE(box->parentWidget()->height(), 80);
            QCOMPARE(box->height(), 70);
            if (withTitle) {
                // Found by object name, so this string must stay equal to the name the frame gives
                // the widget.
                QWidget *patch = frame->findChild<QWidget *>(QStringLiteral("titlePatch"));
                QCOMPARE(patch->x(), 8);
                QCOMPARE(patch->y(), 0);
            }
        } else if (boxTop < 0) {
            // height() is one past the title's last row, so the 8 is clear space: a title 15 high
            // at the top of the frame puts the box at 23.
            QCOMPARE(top.y(), frame->titleLabel()->mapTo(frame, QPoint(0, frame->titleLabel()->height())).y() + 8);
        } else {
            // No title: the box is the first thing in the column.
            QCOMPARE(top.y(), frame->height() - box->height() - (frame->focusLine() ? 1 : 0));
        }
    }

    void style2LineFollowsFocus()
    {
        // Gives the focus somewhere to go, so that the last step can take it from the field as a
        // user would by moving on.
        auto *other = new QLineEdit;
        auto *both = new QWidget;
        auto *l = new QVBoxLayout(both);
        auto *field = new InputField(&m_text, QStringLiteral("Name"), QStringLiteral("Name"), std::nullopt,
                                     FormFieldStyle::style2);
        l->addWidget(field);
        l->addWidget(other);
        show(both);
        QWidget *line = field->frame()->focusLine();
        QVERIFY(line);
        // A line of zero width has no middle pixel to read, so the layout has to come first.
        QTRY_VERIFY(line->width() > 0);
        QCOMPARE(field->frame()->focusLineColor().rgba(), kSlate);
        // The 0.5 line paints half its 1-px band: slate over white is a grey, teal over white green-blue.
        const QColor off = pixel(line, {line->width() / 2, 0});
        // Half slate (54, 69, 79) over white comes to about (155, 162, 167): green exceeds red by
        // only 7, and red stays under 200, which shows that something was painted.
        QVERIFY2(off.green() - off.red() < 20 && off.red() < 200, qPrintable(describe(off)));
        field->editor()->setFocus();
        QTRY_VERIFY(field->isFocused());
        // Read without waiting, so the colour has to change no later than isFocused() does.
        QCOMPARE(field->frame()->focusLineColor().rgba(), kAccent);
        const QColor on = pixel(line, {line->width() / 2, 0});
        // Half teal (32, 142, 125) over white is about (144, 199, 190), so green leads red by 55;
        // slate's lead of 7 could not pass.
        QVERIFY2(on.green() > on.red() + 40, qPrintable(describe(on)));
        other->setFocus();
        QTRY_VERIFY(!field->isFocused());
        QCOMPARE(field->frame()->focusLineColor().rgba(), kSlate);
    }

    // Only style2 changes on focus.
    void otherStylesIgnoreFocus()
    {
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, {}, {}, std::nullopt, FormFieldStyle::style5)));
        FormFieldBox *box = field->frame()->box();
        QTRY_VERIFY(box->height() > 0);
        // Taken after layout and before focus. Comparing two grabs keeps the test free of the
        // style's actual colours.
        const QImage before = box->grab().toImage();
        field->editor()->setFocus();
        QTRY_VERIFY(field->isFocused());
        QVERIFY(field->frame()->focusLine() == nullptr);
        // The box's fill and border are unchanged (the caret aside, which is inside the text area).
        const QImage after = box->grab().toImage();
        QCOMPARE(after.pixelColor(2, after.height() / 2), before.pixelColor(2, before.height() / 2));
        QCOMPARE(after.pixelColor(after.width() / 2, 0), before.pixelColor(before.width() / 2, 0));
    }

    // visible is the smaller of lines and maxLines, or simply lines when the optional is empty: 15
    // lines with a limit of 10 show 10.
    void growth_data()
    {
        QTest::addColumn<std::optional<int>>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("visible");
        QTest::newRow("no limit, 3 lines") << std::optional<int>() << 3 << 3;
        QTest::newRow("no limit, 14 lines") << std::optional<int>() << 14 << 14;
        QTest::newRow("limit 10, 4 lines") << std::optional<int>(10) << 4 << 4;
        QTest::newRow("limit 10, 10 lines") << std::optional<int>(10) << 10 << 10;
        QTest::newRow("limit 10, 15 lines") << std::optional<int>(10) << 15 << 10;
    }
    void growth()
    {
        QFETCH(std::optional<int>, maxLines);
        QFETCH(int, lines);
        QFETCH(int, visible);
        // The taller window leaves room for the 14-line row, whose height must not be squeezed by
        // the layout.
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, QStringLiteral("Write Review"), {}, maxLines),
                                                     {420, 900}));
        GrowingTextEdit *edit = field->editor();
        // Read while the text is empty, so it is the height of one line with any padding. Later
        // heights are checked as this base plus whole lines.
        const int oneLine = edit->height();
        QStringList text;
        for (int i = 1; i <= lines; ++i)
            text << QStringLiteral("line %1").arg(i);
        // The text is set on the controller, not the editor. The editor's text must follow at
        // once, while its height is given time.
        m_text.setText(text.join(QLatin1Char('\n')));
        QCOMPARE(edit->toPlainText(), m_text.text());
        QTRY_COMPARE(edit->visibleLines(), visible);
        const int step = edit->lineHeight();
        // The first line is already in oneLine: 3 visible lines add 2 steps, and 15 lines under a
        // limit of 10 add 9.
        QTRY_COMPARE(edit->height(), oneLine + (visible - 1) * step);
        // Past the limit the text scrolls.
        QCOMPARE(edit->verticalScrollBar()->maximum() > 0, lines > visible);
    }

    // A one-line entry (maxLines 1: names, ages, card numbers): Enter adds no line and the field keeps its
    // height; a pasted line break becomes a space. Without a limit Enter still breaks the line.
    void enterInOneLineEntries_data()
    {
        QTest::addColumn<std::optional<int>>("maxLines");
        // A small script: \r is a Return key, \n is the keypad's Enter, and a leading "paste:"
        // sends the rest through the clipboard instead of the keys.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("grows");
        QTest::newRow("one line: Enter") << std::optional<int>(1) << "Ann\rLee" << "AnnLee" << false;
        QTest::newRow("one line: keypad Enter") << std::optional<int>(1) << "4111\n1111" << "41111111" << false;
        // Both kinds of break become a single space, so \r\n must not turn into two.
        QTest::newRow("one line: paste") << std::optional<int>(1) << "paste:12\n34\r\n56" << "12 34 56" << false;
        // 200 characters, far too wide for the window, yet they must stay on one unwrapped line
        // with the trailing space kept.
        QTest::newRow("one line: long text stays one line") << std::optional<int>(1) << QString(QStringLiteral("word ").repeated(40)) << QString(QStringLiteral("word ").repeated(40)) << false;
        QTest::newRow("no limit: Enter breaks") << std::optional<int>() << "Ann\rLee" << "Ann\nLee" << true;
    }
    void enterInOneLineEntries()
    {
        QFETCH(std::optional<int>, maxLines);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(bool, grows);
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, QStringLiteral("Name"), {}, maxLines)));
        GrowingTextEdit *edit = field->editor();
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        const int oneLine = edit->height();
        if (typed.startsWith(QLatin1String("paste:"))) {
            // Skips the 6 characters of "paste:".
            QApplication::clipboard()->setText(typed.mid(6));
            edit->paste();
        } else {
            // Sent one by one so that breaks arrive as key events; Qt has separate key codes for
            // Return and the keypad's Enter, and both must be refused in a one-line entry.
            for (const QChar c : typed) {
                if (c == QLatin1Char('\r'))
                    QTest::keyClick(edit, Qt::Key_Return);
                else if (c == QLatin1Char('\n'))
                    QTest::keyClick(edit, Qt::Key_Enter, Qt::KeypadModifier);
                else
                    QTest::keyClicks(edit, QString(c));
            }
        }
        // The controller and the editor must both hold the result; a break filtered out of only
        // one of them would fail here.
        QCOMPARE(m_text.text(), text);
        QCOMPARE(edit->toPlainText(), text);
        if (grows) {
            QTRY_COMPARE(edit->lineCount(), 2);
            QTRY_VERIFY(edit->height() > oneLine);
        } else {
            // A height that should not change cannot be polled for, since the comparison would
            // pass at once. This call stands between the input and the reads for that reason.
            testenv::nothingMoreWithin(50);
            QCOMPARE(edit->lineCount(), 1);
            QCOMPARE(edit->height(), oneLine);
        }
    }

    void longLineWraps()
    {
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, {}, {}, std::nullopt)));
        GrowingTextEdit *edit = field->editor();
        // 300 characters without a line break, so more than one line can only come from wrapping.
        // With no limit, all the wrapped lines must also be visible.
        m_text.setText(QStringLiteral("word ").repeated(60));
        QTRY_VERIFY(edit->lineCount() > 2);
        QCOMPARE(edit->visibleLines(), edit->lineCount());
    }

    void typingGoesToTheController()
    {
        auto *field = static_cast<InputField *>(show(new InputField(&m_text, QStringLiteral("Name"))));
        field->editor()->setFocus();
        QTRY_VERIFY(field->editor()->hasFocus());
        // The tags must reach the controller as plain characters; an editor that took them as rich
        // text would lose them.
        QTest::keyClicks(field->editor(), QStringLiteral("Ann <b>Lee</b>"));
        QCOMPARE(m_text.text(), QStringLiteral("Ann <b>Lee</b>"));
        // The text stays the caller's: focus changes neither replace nor clear it.
        field->editor()->clearFocus();
        QTRY_VERIFY(!field->isFocused());
        QCOMPARE(m_text.text(), QStringLiteral("Ann <b>Lee</b>"));
        // The hint stays a property of its own even while there is text, and never gets into the
        // controller.
        QCOMPARE(field->editor()->placeholderText(), QStringLiteral("Name"));
    }

    // Asserts only that a picture was written; how the styles look is left to whoever opens it.
    void elevenStylesGrid()
    {
        auto *grid = new QWidget;
        auto *g = new QGridLayout(grid);
        g->setHorizontalSpacing(16);
        g->setVerticalSpacing(12);
        QList<ui::TextController *> controllers;
        int i = 0;
        for (FormFieldStyle style : allFormFieldStyles()) {
            // One controller per cell, because fields sharing one would all show the same text.
            // The grid is its parent and deletes it.
            auto *c = new ui::TextController(grid);
            // Fills the middle column only, so the picture shows both entered text and hints.
            if (i % 3 == 1)
                c->setText(QStringLiteral("Ann Lee"));
            auto *cell = new QWidget;
            auto *v = new QVBoxLayout(cell);
            v->setContentsMargins(0, 0, 0, 0);
            auto *name = new ui::Label(toString(style));
            name->setStyleSheet(QStringLiteral("color: #888; font-size: 10px;"));
            v->addWidget(name);
            v->addWidget(new InputField(c, QStringLiteral("Enter name"), QStringLiteral("Name"), std::nullopt, style));
            // Fills row by row: index 10 lands in row 3, column 1, so eleven styles take four
            // rows, the last with two cells.
            g->addWidget(cell, i / 3, i % 3);
            ++i;
        }
        show(grid, {900, 560});
        const QString shot = testenv::screenshot(m_window.get(), QStringLiteral("kit_field_styles"));
        QVERIFY(!shot.isEmpty());
    }
};

int main(int argc, char **argv)
{
    // A result of 0 or more is the exit code of a finished outer run and ends this process; a
    // negative one means the tests run here. It must come before QApplication, which connects to
    // the display.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestKitFields test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kit_fields.moc"
