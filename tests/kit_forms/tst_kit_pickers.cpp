// The mobile-number field and the country picker in a real window under Xvfb: the chooser's "+1" before any
// choice, searching in the open sheet, a tap on a row's parts and on the gaps between them, the sheet closing
// after the callback with the number text untouched, closing without a choice, and the template fields.
#include "support/screen_fixture.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "booking/template1/generic_components/app_text_field.h"
#include "core/async.h"
#include "kit/components/bars/search_bars.h"
#include "kit/components/pickers/country_picker.h"
#include "kit/components/pickers/mobile_number_field.h"
#include "ui/navigator.h"
#include "ui/text_controller.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QLineEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Looks only in the navigator's top page and gives null when there is no navigator, no page or no
// picker in it, so a test can poll it while the sheet opens.
CountryPicker *openPicker()
{
    ui::Navigator *nav = ui::Navigator::root();
    if (!nav || !nav->top())
        return nullptr;
    return nav->top()->findChild<CountryPicker *>();
}

// Gives the index within the rows now shown, not within the whole table, so it is out of date
// after any change of the search. The name must match exactly; -1 means it is filtered out.
int rowOf(CountryPicker *picker, const QString &name)
{
    const QList<Country> &rows = picker->filtered();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).name == name)
            return i;
    }
    return -1;
}

// A real click on part (0 flag, 1 dial-code box, 2 name) of the row showing name.
void tapRowPart(CountryPicker *picker, const QString &name, int part)
{
    const int row = rowOf(picker, name);
    QVERIFY2(row >= 0, qPrintable(name));
    CountryList *list = picker->list();
    // The zones are in the list's own coordinates. The click uses them as they are, and only the
    // visibility check maps them to the viewport.
    const QRectF zone = list->tapZones(row).at(part);
    auto *scroll = picker->findChild<QScrollArea *>(QStringLiteral("countryScroll"));
    // With no search the whole table is listed and the row may lie outside the viewport. The 10
    // and 60 are the margins kept around the point, and the click waits until the point is really
    // in view.
    scroll->ensureVisible(int(zone.center().x()), int(zone.center().y()), 10, 60);
    QTRY_VERIFY(scroll->viewport()->rect().contains(list->mapTo(scroll->viewport(), zone.center().toPoint())));
    QTest::mouseClick(list, Qt::LeftButton, {}, zone.center().toPoint());
}

} // namespace

// The picker opens as a page on the root navigator, so the tests follow it by depth(): one more
// when the sheet opens, one less when it closes. Both the navigator and the window are shared
// state that has to be emptied between rows.
class TestKitPickers : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Handed by address to the number field, which lets a test compare what the controller holds
    // with what the field shows.
    ui::TextController m_number;

    // Builds the derived field but returns it as its base type, whose accessors are all the tests
    // need.
    RoundedInputMobileNumberField *showField()
    {
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(20, 20, 20, 20);
        auto *field = new BKFormFieldMobileTextField(&m_number, QStringLiteral("Mobile"));
        l->addWidget(field);
        l->addStretch(1);
        // chooseCountry() derives the sheet's height from this one: 0.8 of 760 is 608.
        m_window = testenv::rootWindow({420, 760});
        testenv::showPage(m_window.get(), page);
        m_window->activateWindow();
        return field;
    }

private Q_SLOTS:
    void cleanup()
    {
        // Pages are popped while their window still exists, and the text is cleared last. The
        // navigator may be null, as gapsAnswerNoTap() opens no window.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        m_number.clear();
    }

    void chooseCountry_data()
    {
        QTest::addColumn<QString>("country");
        QTest::addColumn<QString>("search");
        QTest::addColumn<int>("part");
        QTest::addColumn<QString>("shown");
        QTest::newRow("Kosovo by name") << "Republic of Kosovo" << "kosovo" << 2 << "+383";
        // Canada's code equals the "+1" shown before any choice, so the label alone proves nothing
        // here; dialCode() going from empty to "+1" does.
        QTest::newRow("Canada by dial box") << "Canada" << "" << 1 << "+1";
        QTest::newRow("United States by flag") << "United States of America" << "us" << 0 << "+1";
        QTest::newRow("Angola by code search") << "Angola" << "AO" << 1 << "+244";
        // Here the search text is itself a dial code, and the row is then picked from the matches
        // by name.
        QTest::newRow("Russia among +7") << "Russia" << "+7" << 2 << "+7";
    }
    void chooseCountry()
    {
        QFETCH(QString, country);
        QFETCH(QString, search);
        QFETCH(int, part);
        QFETCH(QString, shown);
        RoundedInputMobileNumberField *field = showField();
        // The label's "+1" is only a display default: dialCode() stays empty until a country is
        // chosen.
        QCOMPARE(field->dialCodeLabel()->text(), QStringLiteral("+1"));
        QVERIFY(!field->dialCode());
        field->numberField()->setFocus();
        QTest::keyClicks(field->numberField(), QStringLiteral("5550123"));
        QCOMPARE(m_number.text(), QStringLiteral("5550123"));

        QTest::mouseClick(field->chooser(), Qt::LeftButton);
        ui::Navigator *nav = ui::Navigator::root();
        QTRY_COMPARE(nav->depth(), 1);
        CountryPicker *picker = openPicker();
        QVERIFY(picker);
        // The full table, before any search. dismissKeepsCode() expects the same number, so a
        // change to the table affects both.
        QCOMPARE(picker->filtered().size(), 193);
        // The sheet takes 0.8 of the window's height.
        QTRY_COMPARE(picker->parentWidget()->height(), int(m_window->height() * 0.8));
        if (!search.isEmpty()) {
            picker->searchBar()->field()->setFocus();
            QTest::keyClicks(picker->searchBar()->field(), search);
        }
        if (search.isEmpty())
            testenv::screenshot(m_window.get(), QStringLiteral("kit_country_picker"));
        if (search == QStringLiteral("us"))
            testenv::screenshot(m_window.get(), QStringLiteral("kit_country_picker_us"));
        // Comes after the search, because the row index is looked up in the filtered list at this
        // moment.
        tapRowPart(picker, country, part);
        // The callback runs before the sheet closes, so once the depth is back to 0 the chosen
        // code can be read without further waiting.
        QTRY_COMPARE(nav->depth(), 0);
        QCOMPARE(field->dialCode(), std::optional<QString>(shown));
        QCOMPARE(field->dialCodeLabel()->text(), shown);
        // The number the user typed is untouched.
        QCOMPARE(m_number.text(), QStringLiteral("5550123"));
        QCOMPARE(field->numberField()->text(), QStringLiteral("5550123"));
        if (country == QStringLiteral("Republic of Kosovo"))
            testenv::screenshot(m_window.get(), QStringLiteral("kit_mobile_field_chosen"));
    }

    // Taps in the 20-wide gaps between a row's parts choose nothing.
    void gapsAnswerNoTap()
    {
        QList<Country> chosen;
        CountryList list;
        // The list is tested on its own, without a window; its zones come from its rows and size,
        // so nothing has to be shown.
        list.resize(380, 400);
        list.setRows(countryTable().mid(0, 3));
        // The middle of three rows, so it has a neighbour on both sides.
        const QList<QRectF> zones = list.tapZones(1);
        const double y = zones.at(1).center().y();
        // 10 past the flag is the middle of the 20-wide gap. rowAt() gives the row's index, or -1
        // where a tap means nothing.
        QCOMPARE(list.rowAt({zones.at(0).right() + 10, y}), -1);
        QCOMPARE(list.rowAt({zones.at(1).right() + 10, y}), -1);
        QCOMPARE(list.rowAt({zones.at(2).right() + 5, y}), -1);
        QCOMPARE(list.rowAt({zones.at(1).center().x(), y}), 1);
        QCOMPARE(list.rowAt({zones.at(1).left() + 79, y}), 1); // anywhere in the 80-wide box
        QCOMPARE(list.rowAt({zones.at(0).center().x(), zones.at(0).center().y()}), 1);
        QCOMPARE(list.rowAt({zones.at(2).left() + 2, y}), 1);
        // The separator band between two rows.
        QCOMPARE(list.rowAt({zones.at(1).center().x(), list.rowRect(1).bottom() + 16}), -1);
        QCOMPARE(zones.at(1).width(), 80.0);
        QCOMPARE(zones.at(1).left() - zones.at(0).right(), 20.0);
        QCOMPARE(list.rowRect(0).top(), 20.0);
        // 20 above the first row, three rows of 50, two separator bands of 33 and 100 at the end
        // make 336, which replaces the 400 given to resize().
        QCOMPARE(list.height(), 20 + 3 * 50 + 2 * 33 + 100);
    }

    void pickerChoosesOnce()
    {
        m_window = testenv::rootWindow({420, 760});
        testenv::showPage(m_window.get(), new QWidget);
        ui::Navigator *nav = ui::Navigator::root();
        // A page under the sheet: a second choice must not close it.
        async::detached(nav->push(new ui::Label(QStringLiteral("guest form"))), QStringLiteral("test"));
        QList<QString> chosen;
        showBKCountyPicker(m_window.get(), [&](const Country &c) { chosen << c.name; });
        // The guest page and the sheet on top of it.
        QTRY_COMPARE(nav->depth(), 2);
        CountryPicker *picker = openPicker();
        QVERIFY(picker);
        // Two choices back to back, with no event loop turn between them in the test, like a
        // double tap that beats the closing sheet.
        picker->choose(0);
        picker->choose(1);
        // Row 0 of the unfiltered table is Angola; a second name in the list would mean the
        // callback had run twice.
        QCOMPARE(chosen, QList<QString>{QStringLiteral("Angola")});
        // Only the sheet has gone. If the second choice had popped as well, the guest page would
        // be lost and the depth would be 0.
        QTRY_COMPARE(nav->depth(), 1);
    }

    void searchInTheSheet()
    {
        m_window = testenv::rootWindow({420, 760});
        testenv::showPage(m_window.get(), new QWidget);
        showBKCountyPicker(m_window.get(), [](const Country &) {});
        QTRY_VERIFY(openPicker());
        CountryPicker *picker = openPicker();
        QLineEdit *search = picker->searchBar()->field();
        search->setFocus();
        QTest::keyClicks(search, QStringLiteral("zzz"));
        // Checked without waiting: the filter has to run within the key event itself.
        QVERIFY(picker->filtered().isEmpty());
        QCOMPARE(picker->list()->rows().size(), 0);
        search->clear();
        // List equality includes order, so clearing the search must restore the table's own order
        // as well as all its rows.
        QCOMPARE(picker->filtered(), countryTable());
        search->insert(QStringLiteral("ô")); // key clicks take ASCII only
        QCOMPARE(picker->filtered().size(), 1);
        QCOMPARE(picker->filtered().first().name, QStringLiteral("Côte d'Ivoire"));
        // The search icon repeats a text of 3 or more: the filter runs again, same rows.
        search->clear();
        QTest::keyClicks(search, QStringLiteral("ger"));
        // Held by value, so the rerun started by the icon cannot alter what it is compared with.
        const QList<Country> hits = picker->filtered();
        QTest::mouseClick(picker->searchBar()->searchIcon(), Qt::LeftButton);
        QCOMPARE(picker->filtered(), hits);
        QCOMPARE(hits.size(), 3); // Algeria is not in the table: Germany, Niger, Nigeria
    }

    // Closing the sheet without a choice calls nothing; the field keeps its code.
    void dismissKeepsCode()
    {
        RoundedInputMobileNumberField *field = showField();
        // Differs from the default "+1", so falling back to the default would be noticed.
        field->setDialCode(QStringLiteral("+49"));
        QTest::mouseClick(field->chooser(), Qt::LeftButton);
        ui::Navigator *nav = ui::Navigator::root();
        QTRY_COMPARE(nav->depth(), 1);
        // Sent to the top page itself, since that is the sheet to be dismissed.
        QTest::keyClick(nav->top(), Qt::Key_Escape);
        QTRY_COMPARE(nav->depth(), 0);
        QCOMPARE(field->dialCodeLabel()->text(), QStringLiteral("+49"));
        // A new opening starts with all rows and an empty search.
        QTest::mouseClick(field->chooser(), Qt::LeftButton);
        QTRY_VERIFY(openPicker());
        QCOMPARE(openPicker()->filtered().size(), 193);
        QVERIFY(openPicker()->searchBar()->field()->text().isEmpty());
    }

    void focusFollowsNumberField()
    {
        RoundedInputMobileNumberField *field = showField();
        QVERIFY(!field->isFocused());
        field->numberField()->setFocus();
        QTRY_VERIFY(field->isFocused());
        // The field and its frame each report focus, and both must follow the inner number field.
        QVERIFY(field->frame()->isFocused());
        field->numberField()->clearFocus();
        QTRY_VERIFY(!field->isFocused());
        QVERIFY(field->frame()->titleLabel() == nullptr);
        QVERIFY(field->frame()->style() == FormFieldStyle::style5);
    }

    void templateFields()
    {
        ui::TextController review;
        ui::TextController mobile;
        auto *page = new QWidget;
        auto *l = new QVBoxLayout(page);
        l->setContentsMargins(16, 16, 16, 16);
        // The arguments are controller, hint, title and line limit. Leaving out the last two means
        // no title label and no limit, as checked further down.
        auto *name = new AppTextField(&m_number, QStringLiteral("Name"));
        auto *card = new AppTextField(&review, QStringLiteral("1234 5678 9012 3456"), QStringLiteral("Card number"));
        auto *text = new AppTextField(&review, QStringLiteral("Write Review"), {}, 10);
        auto *phone = new AppMobileTextField(&mobile, QStringLiteral("Mobile"));
        // A braced list needs a single element type, hence the casts to the common base.
        for (QWidget *w : {static_cast<QWidget *>(name), static_cast<QWidget *>(card), static_cast<QWidget *>(text),
                           static_cast<QWidget *>(phone)})
            l->addWidget(w);
        l->addStretch(1);
        m_window = testenv::rootWindow({420, 700});
        testenv::showPage(m_window.get(), page);
        for (InputField *f : {static_cast<InputField *>(name), static_cast<InputField *>(card), static_cast<InputField *>(text)})
            QVERIFY(f->frame()->style() == FormFieldStyle::style5);
        QVERIFY(name->frame()->titleLabel() == nullptr);
        QCOMPARE(card->frame()->titleLabel()->text(), QStringLiteral("Card number"));
        QCOMPARE(text->editor()->maxLines(), std::optional<int>(10));
        QCOMPARE(name->editor()->maxLines(), std::nullopt);
        QCOMPARE(phone->shownDialCode(), QStringLiteral("+1"));
        QVERIFY(phone->frame()->style() == FormFieldStyle::style5);
        phone->numberField()->setFocus();
        // The leading zero must survive: the number is kept as text, without the dial code.
        QTest::keyClicks(phone->numberField(), QStringLiteral("0170"));
        QCOMPARE(mobile.text(), QStringLiteral("0170"));
        testenv::screenshot(m_window.get(), QStringLiteral("kit_template_fields"));
    }
};

int main(int argc, char **argv)
{
    // Has to run before QApplication connects to a display. When the tests were run again under
    // Xvfb, their exit code is passed on here and nothing below runs.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestKitPickers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kit_pickers.moc"
