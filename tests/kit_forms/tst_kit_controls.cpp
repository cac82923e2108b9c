// The kit's controls, sheets and bars in a real window under Xvfb: the stepper's and tick boxes' limits and
// reports, the sort sheet's one report and its closing, the empty screen's buttons, the payment rows, the
// search bars' report rules, the segment bar's widths and selection, the tab bar over its controller and the
// back bar's arrow. Taps are real mouse clicks on the parts.
#include "support/screen_fixture.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "kit/components/bars/navigation_bars.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/bars/segment_bar.h"
#include "kit/components/bars/tab_bar.h"
#include "kit/components/controls/checkbox.h"
#include "kit/components/controls/numeric_stepper.h"
#include "kit/components/pickers/country_picker.h"
#include "kit/components/ratings/bk_ratings.h"
#include "kit/components/sheets/payment_gateway_section.h"
#include "kit/components/sheets/sort_sheet.h"
#include "kit/screens/empty_screens/empty_screen.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "ui/widgets.h"

#include "core/async.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// With no point given the click lands in the middle of the widget. QPoint(0, 0) counts as null
// too, so a tap on the exact top left corner cannot be asked for. A failed QVERIFY returns from
// this helper alone: the test is marked as failed, but the slot that called tap() runs on.
void tap(QWidget *w, QPoint at = {})
{
    QVERIFY(w);
    QTest::mouseClick(w, Qt::LeftButton, {}, at.isNull() ? w->rect().center() : at);
}

// The order matters. The sheet's rows are looked up by an option's index in this list,
// sortSheetUntick() takes row 2 to be "Rating", and sortSheetListEndsWithSpace() expects "Nearest"
// at the end. Adding an option also changes the count of 8 checked after the sheet opens.
const QStringList kSortOptions = {"Relevance",    "Best Match", "Rating",     "Lowest Price",
                                  "Highest Price", "New to Old", "Old to New", "Nearest"};

// The stretch below the content takes the spare height, so a part keeps its own height and checks
// such as 35 for the stepper or 50 for a search bar mean something. The side margins take 32 from
// the width; a test that needs the full window width, like segmentBar(), hands its part to
// showPage() directly.
QWidget *page(QWidget *content)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(16, 16, 16, 16);
    l->addWidget(content);
    l->addStretch(1);
    return w;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named with the suffix _data fills the rows
// for the slot of the same name. cleanup() follows each row, so every row starts without the
// window of the one before.
class TestKitControls : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;

    // Puts one part on a padded page in a new window and hands the same pointer back, so a test
    // can build and show it in one expression. Assigning m_window destroys a window left from an
    // earlier step of the same test, as happens in sortSheetUntick().
    template<typename T>
    T *show(T *part, QSize size = {420, 720})
    {
        m_window = testenv::rootWindow(size);
        testenv::showPage(m_window.get(), page(part));
        return part;
    }

private Q_SLOTS:
    // Runs after a failed row as well, so pages left pushed by a test that stopped halfway do not
    // change the depth seen by the next one. The pages are popped while their window still exists.
    // Tests that open no window, such as paymentGatewayText(), may leave no navigator, hence the
    // check.
    void cleanup()
    {
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
    }

    // The rows pin the range 1 to 999 at both ends. A tap that cannot change the count must not
    // report either: from 3, "---" gives 2 and 1, and the third tap adds nothing to the list.
    void stepper_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("taps"); // + and -
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("reports");
        QTest::newRow("minus at the low bound does nothing") << 1 << "-" << 1 << QList<int>{};
        QTest::newRow("plus from 1 reports 2") << 1 << "+" << 2 << QList<int>{2};
        QTest::newRow("plus at the high bound does nothing") << 999 << "+" << 999 << QList<int>{};
        QTest::newRow("minus from 999 reports 998") << 999 << "-" << 998 << QList<int>{998};
        QTest::newRow("up and down") << 1 << "++-+" << 3 << QList<int>{2, 3, 2, 3};
        QTest::newRow("down to the bound and past it") << 3 << "---" << 1 << QList<int>{2, 1};
    }
    void stepper()
    {
        QFETCH(int, start);
        QFETCH(QString, taps);
        QFETCH(int, end);
        QFETCH(QList<int>, reports);
        QList<int> seen;
        BKNumericStepper6::Config config;
        config.initialValue = start;
        config.onChanged = [&](int v) { seen << v; };
        auto *stepper = show(new BKNumericStepper6(config));
        // Each character is one click, so "++-+" from 1 passes through 2, 3, 2 and 3. The end
        // count alone would not show a missing or doubled report, so the whole sequence is
        // compared as well.
        for (const QChar c : taps)
            tap(c == QLatin1Char('+') ? stepper->plusBox() : stepper->minusBox());
        QCOMPARE(stepper->count(), end);
        QCOMPARE(stepper->countLabel()->text(), QString::number(end));
        QCOMPARE(seen, reports);
        QCOMPARE(stepper->height(), 35);
    }

    // Going from 9 to 10 adds a digit. The stepper must grow by the number's share alone, while
    // both boxes keep the size they had before the tap. The widths are polled because the layout
    // settles in the event loop.
    void stepperWidensWithDigits()
    {
        BKNumericStepper6::Config config;
        config.initialValue = 9;
        auto *stepper = show(new BKNumericStepper6(config));
        QTRY_VERIFY(stepper->width() > 0);
        const int narrow = stepper->width();
        const QSize box = stepper->plusBox()->size();
        tap(stepper->plusBox());
        QTRY_VERIFY(stepper->width() > narrow);
        QCOMPARE(stepper->plusBox()->size(), box);
        QCOMPARE(stepper->minusBox()->size(), box);
    }

    void plainTickBox()
    {
        QList<bool> seen;
        auto *box = show(new BKCheckbox2(false, [&](bool v) { seen << v; }));
        QCOMPARE(box->size(), QSize(20, 20));
        tap(box);
        tap(box);
        tap(box);
        // The box keeps its own value between taps: starting from false, three taps report true,
        // false, true and leave it ticked. That final state is what makes the setValue(false)
        // below a real change.
        QCOMPARE(seen, (QList<bool>{true, false, true}));
        QVERIFY(box->value());
        QVERIFY(box->findChild<QWidget *>(QStringLiteral("tick"))->isVisible());
        // The owner's redraw shows its own value.
        box->setValue(false);
        QVERIFY(!box->findChild<QWidget *>(QStringLiteral("tick"))->isVisible());
        // Ticked: an accent border; unticked: the outline colour.
        box->setValue(true);
        // The pixel (10, 0) is the middle of the top edge of the 20 by 20 box, so it lies on the
        // border and away from the corners. The accent colour 0x208E7D has a green part of 0x8E,
        // which is 142 and so above the limit of 100.
        QTRY_COMPARE(box->grab().toImage().pixelColor(10, 0).green() > 100, true);
    }

    void labelledTickBox_data()
    {
        // The value has three states. A missing value must behave like false, so its first tap
        // reports true; a row that starts ticked reports false first.
        QTest::addColumn<std::optional<bool>>("value");
        QTest::addColumn<bool>("onTitle");
        QTest::addColumn<QList<bool>>("reports");
        QTest::newRow("no value: starts unticked, title taps")
            << std::optional<bool>() << true << QList<bool>{true, false};
        QTest::newRow("false: box taps") << std::optional<bool>(false) << false << QList<bool>{true, false};
        QTest::newRow("true: starts ticked") << std::optional<bool>(true) << true << QList<bool>{false, true};
    }
    void labelledTickBox()
    {
        QFETCH(std::optional<bool>, value);
        QFETCH(bool, onTitle);
        QFETCH(QList<bool>, reports);
        QList<bool> seen;
        auto *row = show(new BKCheckboxWithTitle2(QStringLiteral("Free parking"), value, [&](bool v) { seen << v; }));
        QCOMPARE(row->isSelected(), value.value_or(false));
        // The cast gives both arms of the conditional the same type. A tap on the title and a tap
        // on the box have to do the same thing, so the rest of the test does not care which was
        // hit.
        QWidget *target = onTitle ? static_cast<QWidget *>(row->titleLabel()) : row->box();
        // The expected report for a tap is also the expected state after it. Row, box, font weight
        // and title colour are checked together after both taps, so a part that is not redrawn
        // when the value flips is caught. The colours are compared with their alpha, and the
        // leading FF means opaque.
        for (int i = 0; i < 2; ++i) {
            tap(target);
            QCOMPARE(row->isSelected(), reports.at(i));
            QCOMPARE(row->box()->value(), row->isSelected());
            QCOMPARE(row->titleLabel()->font().weight(), row->isSelected() ? QFont::Bold : QFont::Normal);
            const QColor title = row->titleLabel()->palette().color(QPalette::WindowText);
            QCOMPARE(title.rgba(), row->isSelected() ? 0xFF208E7Du : 0xFF343434u);
        }
        QCOMPARE(seen, reports);
    }

    void sortSheetReportsOnceAndCloses_data()
    {
        QTest::addColumn<QString>("option");
        QTest::newRow("Lowest Price") << "Lowest Price";
        QTest::newRow("Nearest, the last") << "Nearest";
    }
    void sortSheetReportsOnceAndCloses()
    {
        QFETCH(QString, option);
        m_window = testenv::rootWindow({420, 720});
        auto *below = new ui::Label(QStringLiteral("hotel list"));
        testenv::showPage(m_window.get(), below);
        // A page under the sheet: the sheet's close must not take it too.
        ui::Navigator *nav = ui::Navigator::root();
        // depth() counts pushed pages and leaves out the one given to showPage(). This page makes
        // it 1, the sheet makes it 2, and the closed sheet must bring it back to 1.
        async::detached(nav->push(new ui::Label(QStringLiteral("list page"))), QStringLiteral("test"));
        QList<std::optional<QString>> reports;
        auto *sheet = new BKSortSheet2([&](std::optional<QString> v) { reports << v; }, kSortOptions);
        // The pointer turns null when the sheet is deleted. It tells the second tap below whether
        // the sheet can still be touched, and at the end it proves that the closed sheet was
        // destroyed and not just hidden.
        QPointer<BKSortSheet2> guard(sheet);
        async::detached(ui::showModalBottomSheet(sheet, {.fullHeight = true, .name = QStringLiteral("sortSheet")}), QStringLiteral("test"));
        QTRY_COMPARE(nav->depth(), 2);
        QTRY_VERIFY(sheet->isVisible());
        QCOMPARE(sheet->rows().size(), 8);
        testenv::screenshot(m_window.get(), QStringLiteral("kit_sort_sheet"));
        // The row has the index of its option: 3 for "Lowest Price" and 7 for "Nearest".
        BKCheckboxWithTitle2 *row = sheet->rows().at(int(kSortOptions.indexOf(option)));
        // The last rows can start below the visible part of the list. The title's centre is mapped
        // into the viewport and waited for, so that the tap goes to a spot the user could reach.
        sheet->list()->ensureWidgetVisible(row);
        QWidget *viewport = sheet->list()->viewport();
        QTRY_VERIFY(viewport->rect().contains(row->titleLabel()->mapTo(viewport, row->titleLabel()->rect().center())));
        tap(row->titleLabel());
        // A second tap before the sheet is gone reports nothing more.
        if (guard)
            tap(sheet->rows().first()->titleLabel());
        // The second tap goes to the first row, "Relevance", which neither data row picks. Had it
        // been reported, the list would hold two entries.
        QCOMPARE(reports, (QList<std::optional<QString>>{option}));
        QTRY_COMPARE(nav->depth(), 1);
        QTRY_VERIFY(!guard);
    }

    void sortSheetUntick()
    {
        m_window = testenv::rootWindow({420, 720});
        testenv::showPage(m_window.get(), new QWidget);
        QList<std::optional<QString>> reports;
        // A sheet never shown in a navigator: its rows still report (and closing finds nothing to close).
        auto *sheet = show(new BKSortSheet2([&](std::optional<QString> v) { reports << v; }, kSortOptions));
        auto *row = sheet->rows().at(2);
        // Calls the row's handler directly, without a mouse click. Row 2 starts unticked because
        // the sheet was given no selection, so the one call is enough to report its title.
        row->updateHandler(); // ticks: "Rating"
        QCOMPARE(reports, (QList<std::optional<QString>>{QStringLiteral("Rating")}));
        QVERIFY(sheet->hasReported());
    }

    void sortSheetListEndsWithSpace()
    {
        // The window is kept low on purpose. Eight rows of 50 with margins of 10 and 100 need at
        // least 510, more than the 420 there is, so the list has to scroll and its bottom space
        // matters.
        auto *sheet = show(new BKSortSheet2([](std::optional<QString>) {}, kSortOptions), {420, 420});
        QWidget *body = sheet->list()->widget();
        QTRY_VERIFY(body->height() > 0);
        BKCheckboxWithTitle2 *last = sheet->rows().last();
        QCOMPARE(last->titleLabel()->text(), QStringLiteral("Nearest"));
        QCOMPARE(body->layout()->contentsMargins(), QMargins(16, 10, 16, 100));
        // QRect::bottom() is the last row of pixels inside the rectangle, one less than top plus
        // height, hence the extra 1. With a body 510 high and a last row from 360 to 409, the gap
        // is 510 - 409 - 1 = 100.
        QVERIFY(body->height() - last->geometry().bottom() - 1 >= BKSortSheet2::kListBottomSpace);
        for (auto *r : sheet->rows())
            QCOMPARE(r->height(), 50);
    }

    void emptyScreenButtons_data()
    {
        QTest::addColumn<bool>("withSecondary");
        QTest::newRow("both callbacks") << true;
        QTest::newRow("no secondary callback") << false;
    }
    // A missing secondary callback does not hide the second button: it stays visible, and a tap on
    // it does nothing. The secondary button is tapped first, so the primary count of 0 shows that
    // the tap did not reach the wrong callback.
    void emptyScreenButtons()
    {
        QFETCH(bool, withSecondary);
        int primary = 0;
        int secondary = 0;
        const BKEmptyScreenData data{QStringLiteral("Oops! Nothing Here"),
                                     QStringLiteral("Looks like there is nothing to show here"),
                                     QStringLiteral("assets/core/empty_screen/19.png"), QStringLiteral("Ok"),
                                     QStringLiteral("Go back")};
        auto *screen = new BKEmptyScreen5(data, [&] { ++primary; },
                                          withSecondary ? std::function<void()>([&] { ++secondary; }) : nullptr);
        m_window = testenv::rootWindow({420, 760});
        testenv::showPage(m_window.get(), screen);
        QVERIFY(screen->secondaryButton()->isVisible());
        QVERIFY(screen->primaryButton()->isVisible());
        tap(screen->secondaryButton());
        QCOMPARE(secondary, withSecondary ? 1 : 0);
        QCOMPARE(primary, 0);
        tap(screen->primaryButton());
        QCOMPARE(primary, 1);
        QCOMPARE(secondary, withSecondary ? 1 : 0);
        if (withSecondary)
            testenv::screenshot(m_window.get(), QStringLiteral("kit_empty_screen"));
    }

    // Ties each row's place to its label and to the enum value it reports. The place and the value
    // are separate things: applePay is row 0 but has the value 10, as paymentGatewayText() checks.
    void paymentRows_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("value");
        QTest::newRow("Apple Pay") << 0 << "Apple Pay" << int(PaymentGateway::applePay);
        QTest::newRow("Credit card") << 1 << "Credit card" << int(PaymentGateway::creditCard);
        QTest::newRow("Paypal") << 2 << "Paypal" << int(PaymentGateway::paypal);
        QTest::newRow("Cash") << 3 << "Cash" << int(PaymentGateway::cashOnDelivery);
        QTest::newRow("Razorpay") << 4 << "Razorpay" << int(PaymentGateway::razorpay);
        QTest::newRow("Netbanking") << 5 << "Netbanking" << int(PaymentGateway::netbanking);
    }
    void paymentRows()
    {
        QFETCH(int, row);
        QFETCH(QString, label);
        QFETCH(int, value);
        QList<int> seen;
        auto *section = show(new BKPaymentGatewaySection2([&](PaymentGateway g) { seen << int(g); }));
        QCOMPARE(section->tiles().size(), 6);
        QWidget *tile = section->tiles().at(row);
        QCOMPARE(tile->findChild<ui::Label *>(QStringLiteral("paymentLabel"))->text(), label);
        QCOMPARE(tile->height(), 50);
        // Anywhere on the row: its left end (the image) and its right end (the arrow).
        tap(tile, QPoint(5, 25));
        tap(tile, QPoint(tile->width() - 5, 25));
        // Two taps on the same row give two equal reports, so the section does not swallow a
        // repeated choice.
        QCOMPARE(seen, (QList<int>{value, value}));
    }

    // Pins the text with its enum prefix and the number behind applePay, so renaming or
    // renumbering the enum fails here even when the rows still look right.
    void paymentGatewayText()
    {
        QCOMPARE(toString(PaymentGateway::cashOnDelivery), QStringLiteral("PaymentGateway.cashOnDelivery"));
        QCOMPARE(toString(PaymentGateway::netbanking), QStringLiteral("PaymentGateway.netbanking"));
        QCOMPARE(int(PaymentGateway::applePay), 10);
    }

    // The icon repeats the current text only from three characters on. Typing "abc" reports a, ab
    // and abc, and the icon adds a second abc; after "ab" the icon stays silent.
    void searchBarReports_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("reports"); // after typing, then after the icon tap
        QTest::newRow("two characters: the icon adds nothing") << "ab" << QStringList{"a", "ab"};
        QTest::newRow("three: the icon repeats the text") << "abc" << QStringList{"a", "ab", "abc", "abc"};
        QTest::newRow("nothing typed") << "" << QStringList{};
    }
    void searchBarReports()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, reports);
        QStringList changes;
        QStringList submits;
        BKSearchBarType4::Config config;
        config.onChanged = [&](const QString &t) { changes << t; };
        config.onSubmitted = [&](const QString &t) { submits << t; };
        auto *bar = show(new BKSearchBarType4(config));
        bar->field()->setFocus();
        // Sends one key press per character, which is why the expected reports grow letter by
        // letter. An empty text sends none.
        QTest::keyClicks(bar->field(), typed);
        tap(bar->searchIcon());
        QCOMPARE(changes, reports);
        QCOMPARE(bar->lastText(), typed);
        // The icon goes through onChanged and must not count as a submit. Return does submit, even
        // with an empty field: the row with nothing typed expects a list holding one empty string.
        QVERIFY(submits.isEmpty());
        QTest::keyClick(bar->field(), Qt::Key_Return);
        QCOMPARE(submits, QStringList{typed});
        // Clearing is a change too.
        bar->field()->clear();
        // QLineEdit signals a change only when the text differs, so clearing an empty field
        // reports nothing. For "ab" the count goes from 2 to 3.
        QCOMPARE(changes.size(), reports.size() + (typed.isEmpty() ? 0 : 1));
    }

    // An absent radius is drawn as 5. An absent back setting and an explicit false both leave out
    // the arrow, and then backButton() is null.
    void plainSearchBar_data()
    {
        QTest::addColumn<std::optional<double>>("radius");
        QTest::addColumn<std::optional<bool>>("back");
        QTest::addColumn<double>("drawnRadius");
        QTest::addColumn<bool>("hasArrow");
        QTest::newRow("defaults") << std::optional<double>() << std::optional<bool>() << 5.0 << false;
        QTest::newRow("hotel listing") << std::optional<double>(15) << std::optional<bool>(true) << 15.0 << true;
        QTest::newRow("back false") << std::optional<double>() << std::optional<bool>(false) << 5.0 << false;
    }
    void plainSearchBar()
    {
        QFETCH(std::optional<double>, radius);
        QFETCH(std::optional<bool>, back);
        QFETCH(double, drawnRadius);
        QFETCH(bool, hasArrow);
        BKSearchBarType1::Config config;
        config.radius = radius;
        config.showBackButton = back;
        auto *bar = show(new BKSearchBarType1(config));
        QCOMPARE(bar->radius(), drawnRadius);
        QCOMPARE(bar->backButton() != nullptr, hasArrow);
        QCOMPARE(bar->height(), 50);
        QCOMPARE(bar->field()->placeholderText(), QStringLiteral("Search"));
    }

    void plainSearchBarBackGoesBack()
    {
        m_window = testenv::rootWindow({420, 720});
        testenv::showPage(m_window.get(), new QWidget);
        ui::Navigator *nav = ui::Navigator::root();
        BKSearchBarType1::Config config;
        config.showBackButton = true;
        auto *bar = new BKSearchBarType1(config);
        async::detached(nav->push(page(bar)), QStringLiteral("test"));
        QTRY_VERIFY(bar->isVisible());
        tap(bar->backButton());
        // The bar's page is the only pushed one, so going back takes the depth from 1 to 0 and
        // leaves the window's first page.
        QTRY_COMPARE(nav->depth(), 0);
    }

    void segmentBar()
    {
        QList<GenericItem> items;
        for (const char *t : {"All(10)", "5.0(10)", "4.0(10)", "3.0(10)", "2.0(10)"})
            items << GenericItem{QString::fromLatin1(t)};
        QList<GenericItem> seen;
        auto *bar = new BKSegmentBar([&](const GenericItem &i) { seen << i; }, items);
        // Before the first turn of the event loop the items are 0 wide.
        QCOMPARE(bar->itemWidth(), 0.0);
        m_window = testenv::rootWindow({500, 400});
        testenv::showPage(m_window.get(), bar);
        QCOMPARE(bar->height(), 100);
        // The bar is shown without page() and its margins, so it gets the whole 500, and five
        // items share it at 100 each.
        QTRY_COMPARE(bar->itemWidth(), 500.0 / 5);
        QVERIFY(bar->isSelected(0));
        QCOMPARE(bar->selectedItem().title, QStringLiteral("All(10)"));
        testenv::screenshot(bar, QStringLiteral("kit_segment_bar"));
        // The selected underline: 2 high, accent, at the bottom edge; the others 1 high.
        const QImage img = bar->grab().toImage();
        const qreal dpr = img.devicePixelRatio();
        QCOMPARE(img.pixelColor(int(50 * dpr), int(99 * dpr)).rgb(), QColor(0x20, 0x8E, 0x7D).rgb());
        QCOMPARE(img.pixelColor(int(50 * dpr), int(98 * dpr)).rgb(), QColor(0x20, 0x8E, 0x7D).rgb());
        QVERIFY(img.pixelColor(int(250 * dpr), int(98 * dpr)).rgb() != QColor(0x20, 0x8E, 0x7D).rgb());
        tap(bar, QPoint(250, 50)); // "4.0(10)"
        // Items are 100 wide, so x = 250 falls in item 2. The list holds that item alone, which
        // also shows that the initial selection of item 0 was not reported.
        QCOMPARE(seen, QList<GenericItem>{items.at(2)});
        QVERIFY(bar->isSelected(2));
        QVERIFY(!bar->isSelected(0));
    }

    void segmentHeights_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("height");
        QTest::newRow("first") << 0 << 100;
        QTest::newRow("second") << 1 << 40;
        QTest::newRow("third") << 2 << 40;
        QTest::newRow("fourth") << 3 << 110;
        QTest::newRow("fifth") << 4 << 110;
        QTest::newRow("later") << 5 << 40;
    }
    void segmentHeights()
    {
        QFETCH(int, type);
        QFETCH(int, height);
        QCOMPARE(segmentBarHeight(SegmentType(type)), height);
    }

    // An empty list is refused in the constructor with std::invalid_argument.
    void segmentBarNeedsItems()
    {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, BKSegmentBar([](const GenericItem &) {}, {}));
        QCOMPARE(toString(SegmentType::segmentType1), QStringLiteral("SegmentType.segmentType1"));
    }

    // A tap on a tab animates the controller there: the page's listener acts once, at the end.
    void tabBarTap()
    {
        BKTabController tabs(3);
        tabs.setAnimationDuration(60);
        QList<int> acted;
        new TabListener(&tabs, [&](int i) { acted << i; });
        auto *bar = new BKTabBar(&tabs, {QStringLiteral("Upcoming"), QStringLiteral("Completed"),
                                         QStringLiteral("Cancelled")});
        // The line edit is there to hold the focus, so the test can see that a tap on the tab bar
        // takes it away. The window is activated first, because a widget gets keyboard focus only
        // in the active window.
        auto *field = new QLineEdit;
        auto *both = new QWidget;
        auto *l = new QVBoxLayout(both);
        l->addWidget(field);
        l->addWidget(bar);
        m_window = testenv::rootWindow({480, 300});
        testenv::showPage(m_window.get(), both);
        m_window->activateWindow();
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        TextTabBar *text = bar->bar();
        const double tab = text->width() / 3.0;
        // The indicator is inset by 16 on both sides of its tab, which makes it 32 narrower, and
        // it is 3 high from y = 43. If the bar were 450 wide, a tab would be 150 and the indicator
        // 118 wide, at x = 16 for the first tab and x = 166 for the second.
        QCOMPARE(text->indicatorRect(), QRectF(16, 43, tab - 32, 3));
        tap(text, QPoint(int(tab * 1.5), 20));
        QVERIFY(!field->hasFocus());
        // The index is already 1 while the animation still runs; the listener's report is checked
        // after indexIsChanging() has gone false.
        QCOMPARE(tabs.index(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!tabs.indexIsChanging(), 5000);
        QCOMPARE(acted, QList<int>{1});
        QCOMPARE(text->indicatorRect(), QRectF(tab + 16, 43, tab - 32, 3));
        testenv::screenshot(m_window.get(), QStringLiteral("kit_tab_bar"));
        // The current tab again: nothing.
        tap(text, QPoint(int(tab * 1.5), 20));
        // The wait of 150 is longer than the animation's 60, so a second animation started by
        // mistake would have had time to end and report.
        testenv::nothingMoreWithin(150);
        QCOMPARE(acted, QList<int>{1});
    }

    // The kit's painted lists choose the item the press began on, and only when it is released there: a press
    // on one item released on another (or outside the list) chooses nothing, as a button does.
    void paintedListsChooseThePressedItem_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("release"); // -1: outside the list
        QTest::addColumn<int>("chosen");  // -1: nothing
        // Four lists with four gestures each make 16 rows. Item 0 is left out because it is the
        // tab bar's starting index, where a wrong choice could not be told from no choice.
        for (const char *list : {"country list", "segment bar", "tab bar", "rating filter"}) {
            const QString name = QString::fromLatin1(list);
            QTest::addRow("%s: press 1, release 1", list) << name << 1 << 1 << 1;
            QTest::addRow("%s: press 1, release 2", list) << name << 1 << 2 << -1;
            QTest::addRow("%s: press 2, release 1", list) << name << 2 << 1 << -1;
            QTest::addRow("%s: press 2, release outside", list) << name << 2 << -1 << -1;
        }
    }
    void paintedListsChooseThePressedItem()
    {
        QFETCH(QString, list);
        QFETCH(int, press);
        QFETCH(int, release);
        QFETCH(int, chosen);
        QList<int> seen;
        QWidget *part = nullptr;
        // Each branch sets part, a function from an item's index to a point inside it, and a
        // callback that adds the chosen index to seen. The steps after the branches can then treat
        // the four lists alike.
        std::function<QPoint(int)> pointOf;
        // Declared outside the branches because the tab bar keeps using the controller after its
        // branch has ended.
        BKTabController tabs(3);
        tabs.setAnimationDuration(30);
        if (list == QLatin1String("country list")) {
            auto *countries = new CountryList;
            countries->setRows(countryTable().mid(0, 4));
            connect(countries, &CountryList::chosen, this, [&seen](int i) { seen << i; });
            part = countries;
            pointOf = [countries](int i) { return countries->tapZones(i).at(2).center().toPoint(); };
        } else if (list == QLatin1String("segment bar")) {
            QList<GenericItem> items;
            for (const char *t : {"All", "5.0", "4.0", "3.0"})
                items << GenericItem{QString::fromLatin1(t)};
            // The items are captured by copy, since the list is local to this branch while the
            // callback runs later. The titles differ, so indexOf() leads back to the right index.
            auto *bar = new BKSegmentBar([&seen, items](const GenericItem &i) { seen << int(items.indexOf(i)); }, items);
            part = bar;
            pointOf = [bar](int i) { return bar->itemRect(i).center().toPoint(); };
        } else if (list == QLatin1String("tab bar")) {
            new TabListener(&tabs, [&seen](int i) { seen << i; });
            auto *bar = new TextTabBar(&tabs, {QStringLiteral("Upcoming"), QStringLiteral("Completed"), QStringLiteral("Cancelled")});
            part = bar;
            pointOf = [bar](int i) { return bar->tabRect(i).center().toPoint(); };
        } else {
            // The values run from 1 to 5, so v - 1 is the row's index: row 2 has the value 3 and
            // reports 2. The second callback adds a negative number, which matches no expected
            // choice, so an unwanted call to it fails the comparison.
            auto *filter = new kit::BKRatingSelectorType4({1, 2, 3, 4, 5}, [&seen](int v) { seen << v - 1; }, [&seen](int v) { seen << -v; });
            part = filter;
            pointOf = [filter](int i) { return filter->rowRect(i).center(); };
        }
        show(part, {420, 900});
        // Before the layout has run, the points of different items can coincide, and then pressing
        // one and releasing on another would test nothing.
        QTRY_VERIFY(part->width() > 0 && pointOf(2) != pointOf(1));
        QVERIFY(part->rect().contains(pointOf(1)) && part->rect().contains(pointOf(2)));

        // Press, move and release are sent one by one, because mouseClick() would press and
        // release at the same point. For a release outside, the pointer goes 40 below the part's
        // bottom edge.
        QTest::mousePress(part, Qt::LeftButton, {}, pointOf(press));
        QTest::mouseMove(part, release >= 0 ? pointOf(release) : QPoint(part->width() / 2, part->height() + 40));
        QTest::mouseRelease(part, Qt::LeftButton, {}, release >= 0 ? pointOf(release) : QPoint(part->width() / 2, part->height() + 40));
        // The tab bar acts at the end of its animation.
        if (list == QLatin1String("tab bar"))
            QTRY_VERIFY_WITH_TIMEOUT(!tabs.indexIsChanging(), 5000);
        if (chosen >= 0)
            QTRY_COMPARE(seen, QList<int>{chosen});
        testenv::nothingMoreWithin(50); // and nothing more is chosen
        QCOMPARE(seen, chosen >= 0 ? QList<int>{chosen} : QList<int>{});
        // With nothing chosen the controller must still stand at its starting index 0, which shows
        // that the stray press did not move it silently.
        if (list == QLatin1String("tab bar"))
            QCOMPARE(tabs.index(), chosen >= 0 ? chosen : 0);
        // Whatever happened, the next tap chooses its item.
        QTest::mouseClick(part, Qt::LeftButton, {}, pointOf(2));
        if (list == QLatin1String("tab bar"))
            QTRY_VERIFY_WITH_TIMEOUT(!tabs.indexIsChanging(), 5000);
        // The gestures above choose item 1 or nothing, so a 2 at the end can come only from this
        // last tap. A list still holding on to its earlier press would fail here.
        QTRY_VERIFY(!seen.isEmpty() && seen.last() == 2);
    }

    void backBar_data()
    {
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<bool>("onTitle");
        QTest::newRow("arrow only") << std::optional<QString>() << false;
        QTest::newRow("title tap") << std::optional<QString>(QStringLiteral("Add card")) << true;
        QTest::newRow("arrow with title") << std::optional<QString>(QStringLiteral("Add card")) << false;
    }
    void backBar()
    {
        QFETCH(std::optional<QString>, title);
        QFETCH(bool, onTitle);
        m_window = testenv::rootWindow({420, 720});
        testenv::showPage(m_window.get(), new QWidget);
        ui::Navigator *nav = ui::Navigator::root();
        async::detached(nav->push(new QWidget), QStringLiteral("first"));
        auto *bar = new BackNavigationBar(title, false, true);
        auto *pageWidget = new QWidget;
        // Without margins and spacing the bar sits at the top of the page and the body begins
        // right below it. The row, 60 below the bar's top, therefore lies over the body.
        auto *column = new QVBoxLayout(pageWidget);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(bar);
        column->addWidget(new ui::Label(QStringLiteral("page body")), 1);
        async::detached(nav->push(pageWidget), QStringLiteral("second"));
        QTRY_COMPARE(nav->depth(), 2);
        QTRY_VERIFY(bar->backArrow()->isVisible());
        QCOMPARE(bar->height(), 60);
        QCOMPARE(bar->titleLabel() != nullptr, title.has_value());
        // The row lies 60 below the bar's top, over the page, and is not clipped.
        QCOMPARE(bar->rowArea()->y(), bar->y() + 60);
        // A widget that is clipped away completely has an empty visible region, even though
        // isVisible() is true for it.
        QVERIFY(!bar->rowArea()->visibleRegion().isEmpty());
        if (title && !onTitle)
            testenv::screenshot(m_window.get(), QStringLiteral("kit_back_bar"));
        tap(onTitle ? static_cast<QWidget *>(bar->titleLabel()) : bar->backArrow());
        QTRY_COMPARE(nav->depth(), 1);
    }

    void titleBar()
    {
        auto *bar = show(new TitleNavigationBar(QStringLiteral("Bookings")));
        QCOMPARE(bar->height(), 40);
        QCOMPARE(bar->titleLabel()->text(), QStringLiteral("Bookings"));
        // bottom() is the last pixel row inside the label, so bottom() + 1 is where the label
        // ends: at 24, which leaves 16 below it in the 40 high bar.
        QCOMPARE(bar->titleLabel()->geometry().bottom() + 1, 40 - 16);
        QCOMPARE(bar->titleLabel()->font().weight(), QFont::Black);
    }
};

int main(int argc, char **argv)
{
    // Has to come before QApplication, which needs a display to start. A result of 0 or more is
    // the exit code of the run under Xvfb and ends this process; a negative one means the tests
    // run here.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    // Declared after the application so that it is destroyed first: a window still held by the
    // test must not outlive QApplication.
    TestKitControls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kit_controls.moc"
