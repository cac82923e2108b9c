// The keypad page (typing, erasing, the result it closes with) pushed on a real navigator, and the round
// action button's looks and its tap and long press.

#include "call_screen_test_util.h"

#include "testenv.h"
#include "ui/navigator.h"
#include "ui/widgets.h"
#include "widgets/myPhone/keypad_widget.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTest>

using namespace callscreen_test;

namespace {

// Shared by a test and the coroutine that awaits the page. An empty result alone is ambiguous: the
// page may still be open, or the back arrow may have closed it. The done flag tells the two apart.
struct Outcome {
    bool done = false;
    std::optional<QVariant> result;
};

// The outcome is taken by value, so the coroutine frame holds its own reference and the object
// stays alive until the page closes, even when the test function has already returned.
QCoro::Task<void> openKeypad(ui::Navigator *nav, KeypadWidget *page, std::shared_ptr<Outcome> out)
{
    // The result is stored before done is set, so a test that has seen done may read the result
    // straight away.
    out->result = co_await nav->push(page);
    out->done = true;
}

void holdDown(QAbstractButton *button)
{
    // The wait between press and release runs the event loop, which lets a hold timer in the
    // button fire while the mouse is still down.
    QTest::mousePress(button, Qt::LeftButton);
    // Held past the press-and-hold interval, as a person holds a key: the time itself is the input.
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 300);
    QTest::mouseRelease(button, Qt::LeftButton);
}

} // namespace

// Qt Test calls init() and cleanup() around each data row as well as each plain case, so no row
// sees a page or focus left over from another.
class TestKeypad : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void typingAndErasing();
    void typedKeys_data();
    void typedKeys();
    void closes_data();
    void closes();
    void dialFrom_data();
    void dialFrom();
    void looks_data();
    void looks();
    void tapAndLongPress();

private:
    // Pushes a keypad on the host's navigator; the outcome fills when it closes.
    KeypadWidget *push(std::shared_ptr<Outcome> out);

    // Parent of the buttons that some cases build on the stack. Those go out of scope before
    // cleanup() and detach themselves, so the host does not delete them a second time.
    std::unique_ptr<QWidget> m_host;
};

void TestKeypad::init()
{
    m_host = std::make_unique<QWidget>();
    m_host->resize(480, 800);
    m_host->show();
}

void TestKeypad::cleanup() { m_host.reset(); }

KeypadWidget *TestKeypad::push(std::shared_ptr<Outcome> out)
{
    auto *page = new KeypadWidget;
    // A QCoro task starts running at once, so the page has been handed to the navigator when this
    // call returns. Dropping the task object does not cancel the coroutine; it goes on waiting for
    // the page and fills the outcome later.
    auto running = openKeypad(ui::Navigator::of(m_host.get()), page, out);
    Q_UNUSED(running);
    return page;
}

void TestKeypad::typingAndErasing()
{
    auto out = std::make_shared<Outcome>();
    KeypadWidget *page = push(out);
    // Pushing does not promise that the page is already shown, so visibility is polled before the
    // first click.
    QTRY_VERIFY(page->isVisible());
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("numberField"));
    QVERIFY(field);
    QVERIFY(field->text().isEmpty());
    QCOMPARE(page->key(QStringLiteral("7"))->subTitle(), QStringLiteral("pqrs"));
    QCOMPARE(page->key(QStringLiteral("0"))->subTitle(), QStringLiteral("+"));

    for (const QString &k : {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("#")})
        QTest::mouseClick(page->key(k)->button(), Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("10#"));
    QTest::mouseClick(page->eraseButton()->button(), Qt::LeftButton);
    QCOMPARE(field->text(), QStringLiteral("10"));
    // A tap here would leave "1". Holding the erase button empties the whole field in one go.
    holdDown(page->eraseButton()->button());
    QCOMPARE(field->text(), QString());
    // Erasing an empty field changes nothing.
    QTest::mouseClick(page->eraseButton()->button(), Qt::LeftButton);
    holdDown(page->eraseButton()->button());
    QCOMPARE(page->_textToController.text(), QString());
    // The field is an ordinary one: the keyboard edits it too.
    QTest::keyClicks(field, QStringLiteral("12"));
    QTest::mouseClick(page->key(QStringLiteral("*"))->button(), Qt::LeftButton);
    QCOMPARE(page->_textToController.text(), QStringLiteral("12*"));
    // Neither typing nor erasing on an empty field may close the page.
    QVERIFY(!out->done);
}

void TestKeypad::typedKeys_data()
{
    QTest::addColumn<QString>("tapped"); // dial keys tapped first (they then have the keyboard)
    QTest::addColumn<QString>("typed");  // then typed, "<" being Backspace
    QTest::addColumn<QString>("number");
    QTest::newRow("into the field as it opens") << "" << "0123456789*#+" << "0123456789*#+";
    // Traced: "12" loses its last digit and becomes "1", then "3" makes "13".
    QTest::newRow("Backspace in the field") << "" << "12<3" << "13";
    QTest::newRow("after a tap on a key") << "5" << "9*#+" << "59*#+";
    QTest::newRow("Backspace after a tap") << "12" << "<" << "1";
    // The first Backspace removes the tapped "1"; the other two meet an empty number and must
    // leave it empty.
    QTest::newRow("Backspace on nothing") << "1" << "<<<" << "";
    QTest::newRow("letters are no keys of the pad") << "1" << "ab" << "1";
}

// The page takes the keyboard: the field has it as the page opens, and once a dial key has it (after a tap)
// typed digits, "*", "#", "+" and Backspace still edit the number as the pad's keys do.
void TestKeypad::typedKeys()
{
    QFETCH(QString, tapped);
    QFETCH(QString, typed);
    QFETCH(QString, number);
    // QApplication::focusWidget() is null while no window of the application is active, so the
    // host has to be active before focus can be checked.
    m_host->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
    auto out = std::make_shared<Outcome>();
    KeypadWidget *page = push(out);
    QTRY_VERIFY(page->isVisible());
    auto *field = page->findChild<QLineEdit *>(QStringLiteral("numberField"));
    QTRY_COMPARE(QApplication::focusWidget(), field);
    for (const QChar c : tapped)
        QTest::mouseClick(page->key(QString(c))->button(), Qt::LeftButton);
    // This shows that the tap moved the focus off the field. Without it the keys below could land
    // in the line edit and prove nothing about the page's own key handling.
    if (!tapped.isEmpty())
        QVERIFY(QApplication::focusWidget() != field);
    // The focus widget is asked for again at each character, because handling one key may move the
    // focus.
    for (const QChar c : typed) {
        if (c == QLatin1Char('<'))
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backspace);
        else
            QTest::keyClicks(QApplication::focusWidget(), QString(c));
    }
    QCOMPARE(page->_textToController.text(), number);
    QVERIFY(!out->done);
    // Enter in the field is the call button.
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Return);
    QTRY_VERIFY(out->done);
    // An empty number is a valid result too: the "Backspace on nothing" row closes with "" and
    // dialFrom() still returns a value.
    QCOMPARE(KeypadWidget::dialFrom(out->result)->to, number);
}

void TestKeypad::closes_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("back");
    QTest::newRow("typed number") << "1002" << false;
    QTest::newRow("as typed, spaces and plus kept") << " +1 (800) 555 " << false;
    QTest::newRow("empty field") << "" << false;
    QTest::newRow("back arrow") << "1002" << true;
}

void TestKeypad::closes()
{
    QFETCH(QString, typed);
    QFETCH(bool, back);
    auto out = std::make_shared<Outcome>();
    KeypadWidget *page = push(out);
    QTRY_VERIFY(page->isVisible());
    // The text is typed in the back arrow row as well, so the absent result there cannot be put
    // down to an empty field.
    QTest::keyClicks(page->findChild<QLineEdit *>(QStringLiteral("numberField")), typed);
    if (back)
        QTest::mouseClick(page->findChild<ui::PageScaffold *>()->backButton(), Qt::LeftButton);
    else
        QTest::mouseClick(page->callButton()->button(), Qt::LeftButton);
    QTRY_VERIFY(out->done);
    if (back) {
        // The back arrow gives an empty optional, and dialFrom() accepts that and answers with no
        // dial request.
        QVERIFY(!out->result);
        QVERIFY(!KeypadWidget::dialFrom(out->result));
        return;
    }
    QVERIFY(out->result);
    // Comparing whole maps also fails on an extra member. The number must come back untrimmed, for
    // example " +1 (800) 555 " with both outer spaces.
    const QVariantMap expected{{QStringLiteral("data"), QVariantMap{{QStringLiteral("to"), typed}, {QStringLiteral("hasVideo"), false}}}};
    QCOMPARE(out->result->toMap(), expected);
    const auto dial = KeypadWidget::dialFrom(out->result);
    QVERIFY(dial);
    QCOMPARE(dial->to, typed);
    QVERIFY(!dial->hasVideo);
}

// The rule behind the rows: "data" must be present and be a map, otherwise there is nothing to
// dial. Inside it, an absent "to" reads as "" and an absent "hasVideo" as false.
void TestKeypad::dialFrom_data()
{
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<bool>("dials");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("hasVideo");
    QTest::newRow("full result") << QVariant(KeypadWidget::resultFor(QStringLiteral("55"))) << true << "55" << false;
    QTest::newRow("video asked") << QVariant(QVariantMap{{"data", QVariantMap{{"to", "7"}, {"hasVideo", true}}}}) << true
                                 << "7" << true;
    QTest::newRow("missing members") << QVariant(QVariantMap{{"data", QVariantMap{}}}) << true << "" << false;
    // A "to" beside "data" instead of inside it is not looked at.
    QTest::newRow("no data") << QVariant(QVariantMap{{"to", "7"}}) << false << "" << false;
    QTest::newRow("data not a map") << QVariant(QVariantMap{{"data", "7"}}) << false << "" << false;
    QTest::newRow("not a map") << QVariant(QStringLiteral("garbage")) << false << "" << false;
}

void TestKeypad::dialFrom()
{
    QFETCH(QVariant, result);
    QFETCH(bool, dials);
    QFETCH(QString, to);
    QFETCH(bool, hasVideo);
    const auto dial = KeypadWidget::dialFrom(result);
    QCOMPARE(bool(dial), dials);
    // In rows that do not dial, the last two columns are fillers and are not compared.
    if (dial) {
        QCOMPARE(dial->to, to);
        QCOMPARE(dial->hasVideo, hasVideo);
    }
}

// The face takes the given fill first, then blue when checked, then white. The content is white on
// a filled or checked action button and blue on a plain one; a dial key uses its fill, or grey
// without one.
void TestKeypad::looks_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QColor>("fill");      // invalid: none given
    QTest::addColumn<bool>("number");
    QTest::addColumn<QColor>("drawnFill");
    QTest::addColumn<QColor>("content");
    const QColor none;
    QTest::newRow("plain") << false << none << false << QColor(Qt::white) << ActionButton::blue();
    QTest::newRow("checked") << true << none << false << ActionButton::blue() << QColor(Qt::white);
    QTest::newRow("red fill") << false << QColor(Qt::red) << false << QColor(Qt::red) << QColor(Qt::white);
    QTest::newRow("red fill, checked") << true << QColor(Qt::red) << false << QColor(Qt::red) << QColor(Qt::white);
    QTest::newRow("dial key") << false << none << true << QColor(Qt::white) << ActionButton::midGrey();
    QTest::newRow("dial key with fill") << false << QColor(Qt::green) << true << QColor(Qt::green) << QColor(Qt::green);
}

void TestKeypad::looks()
{
    QFETCH(bool, checked);
    QFETCH(QColor, fill);
    QFETCH(bool, number);
    QFETCH(QColor, drawnFill);
    QFETCH(QColor, content);
    ActionButton::Options o;
    o.title = number ? QStringLiteral("5") : QStringLiteral("mute");
    o.subTitle = number ? QStringLiteral("jkl") : QString();
    o.icon = QStringLiteral(":/assets/icons/mic.svg");
    o.checked = checked;
    o.number = number;
    // With no valid colour the option is left untouched, so the button chooses its face from the
    // checked state.
    if (fill.isValid())
        o.fillColor = fill;
    ActionButton b(o, m_host.get());
    b.show();
    QCOMPARE(b.effectiveFill(), drawnFill);
    QCOMPARE(b.contentColor(), content);
    // A dial key is given a title as well, but has no separate title label; an action button has
    // one.
    QCOMPARE(bool(b.titleLabel()), !number);
    QVERIFY(b.button()->width() >= ActionButton::kMinWidth);
    QVERIFY(b.button()->height() >= ActionButton::kMinHeight);
    // The face really is drawn in that colour (just inside its top edge, away from the content).
    const QImage face = b.button()->grab().toImage();
    // Sizes come from the grabbed image and not from the widget, so the sample point is right on
    // scaled screens too. For a face 70 pixels across, the pixel read is in row 7, halfway along
    // the width.
    const int diameter = qMin(face.width(), face.height());
    const QColor drawn = face.pixelColor(face.width() / 2, diameter / 10);
    // A channel may differ by up to 7, which leaves room for smoothing and rounding while still
    // telling the expected colours apart.
    QVERIFY2(qAbs(drawn.red() - drawnFill.red()) < 8 && qAbs(drawn.green() - drawnFill.green()) < 8
                 && qAbs(drawn.blue() - drawnFill.blue()) < 8,
             qPrintable(drawn.name()));
}

void TestKeypad::tapAndLongPress()
{
    // The counters are declared before the button, so they outlive the lambdas that hold
    // references to them.
    int taps = 0;
    int longPresses = 0;
    ActionButton::Options o;
    o.icon = QStringLiteral(":/assets/icons/arrow_left.svg");
    o.onPressed = [&] { ++taps; };
    o.onLongPress = [&] { ++longPresses; };
    ActionButton b(o, m_host.get());
    b.show();
    QVERIFY(!b.titleLabel());
    QTest::mouseClick(b.button(), Qt::LeftButton);
    QCOMPARE(taps, 1);
    QCOMPARE(longPresses, 0);
    holdDown(b.button());
    // The release that ends a long press must not count as a tap as well, so taps stays at 1.
    QCOMPARE(taps, 1);
    QCOMPARE(longPresses, 1);

    // Without a long-press action holding is a tap.
    int plainTaps = 0;
    ActionButton::Options p;
    p.title = QStringLiteral("keypad");
    p.onPressed = [&] { ++plainTaps; };
    ActionButton plain(p, m_host.get());
    plain.show();
    // The same hold as above, but with no onLongPress set the release has to arrive as an ordinary
    // press.
    holdDown(plain.button());
    QCOMPARE(plainTaps, 1);
    QCOMPARE(plain.titleLabel()->text(), QStringLiteral("keypad"));
}

QTEST_MAIN(TestKeypad)
#include "tst_keypad.moc"
