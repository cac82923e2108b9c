// The calendar's logic without a window: month grids (four, five and six weeks, leap years, the year's
// turn), neighbouring days that ignore taps, single, multiple and range selection by taps, the pager's
// months and the years -> months -> days path. CTest runs this twice, under time zones far east and far west
// of UTC: calendar days must not move with the zone.
#include "kit/components/calendar/calendar_state.h"

#include <QTest>
#include <QTimeZone>

using kit::CalendarSelectionType;
using kit::CalendarState;
using kit::DateRange;

// QTest::addColumn and QFETCH move values through the metatype system, so the list types used as
// columns below are declared here, at global scope because the macro specialises a template of
// Qt's.
Q_DECLARE_METATYPE(QList<QDate>)
Q_DECLARE_METATYPE(QList<DateRange>)

namespace {

// Naming Qt::UTC matters: without it QDateTime takes the machine's zone, and the bounds built here
// would be other instants in each of the two CTest runs.
QDateTime utcMidnight(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0), Qt::UTC);
}

// The dashboard's calendar: 16 October 2010 to 14 March 2030 (UTC), showing the month of shown.
CalendarState dashboardCalendar(const QDateTime &shown)
{
    // The initial date comes first, then the bounds. The first bound also fixes page 0 of the
    // pager: October 2010 here, which makes December 2026 page 194.
    return CalendarState(shown, utcMidnight(2010, 10, 16), utcMidnight(2030, 3, 14));
}

// A calendar showing the month of day (a UTC midnight: in `single` that day starts selected).
CalendarState showing(const QDate &day)
{
    return dashboardCalendar(QDateTime(day, QTime(0, 0), Qt::UTC));
}

// Builds the expected side of comparisons with highlighted(). That helper walks the grid from its
// first cell, so the day numbers have to be given in ascending order or equal sets would compare
// as different lists.
QList<QDate> days(int y, int m, std::initializer_list<int> list)
{
    QList<QDate> out;
    for (int d : list)
        out << QDate(y, m, d);
    return out;
}

// Reads the selection back through look(), the way a painted grid would, instead of asking for the
// stored selection. A neighbour day reports otherMonth and is therefore left out, and a range
// shows up with both its ends and the days between.
QList<QDate> highlighted(const CalendarState &calendar)
{
    QList<QDate> out;
    for (const QDate &day : calendar.currentDays()) {
        if (calendar.look(day) == CalendarState::CellLook::selected)
            out << day;
    }
    return out;
}

} // namespace

// Each test builds its own CalendarState, hooks up the callbacks it wants to watch and only then
// taps, so no test depends on another or on their order. A tap is judged three ways: by the bool
// that tap() returns, by what the callbacks received, and by the look of the cells afterwards.
// Functions ending in _data feed the test of the same name, one run per row.
class TestKitCalendar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void zoneIsSet()
    {
        // Both CTest entries set TZ; a run without one still checks the rules, in the machine's zone.
        qInfo("TZ=%s, UTC offset now %d s", qgetenv("TZ").constData(), QDateTime::currentDateTime().offsetFromUtc());
    }

    // A row count follows from the days before the 1st plus the month's length, rounded up to
    // whole weeks that begin on Monday. The values after each row's name must come in the order
    // and with the types of the columns added first.
    void monthGrid_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QDate>("firstCell");
        QTest::addColumn<QDate>("lastCell");
        QTest::addColumn<int>("monthDays"); // cells of the month itself

        QTest::newRow("February 2027: Monday to Sunday, four weeks")
            << 2027 << 2 << 4 << QDate(2027, 2, 1) << QDate(2027, 2, 28) << 28;
        // The 1st is a Tuesday, so one day of November leads: 1 + 31 = 32 cells, filled up with
        // three days of January to 35.
        QTest::newRow("December 2026: into January 2027, five weeks")
            << 2026 << 12 << 5 << QDate(2026, 11, 30) << QDate(2027, 1, 3) << 31;
        // A Sunday start is the worst case for a grid that begins on Monday: six leading days + 30
        // = 36 cells, one more than five rows hold, so a sixth row is needed and six days of
        // December fill it.
        QTest::newRow("November 2026: begins on a Sunday, six weeks")
            << 2026 << 11 << 6 << QDate(2026, 10, 26) << QDate(2026, 12, 6) << 30;
        QTest::newRow("February 2028: leap year") << 2028 << 2 << 5 << QDate(2028, 1, 31) << QDate(2028, 3, 5) << 29;
        // The 1st is a Monday, so 28 days fill four rows exactly. Taking 2100 for a leap year
        // would add a 29th day and with it a fifth row, which makes this row sensitive to the
        // century rule.
        QTest::newRow("February 2100: century, no leap year")
            << 2100 << 2 << 4 << QDate(2100, 2, 1) << QDate(2100, 2, 28) << 28;
        QTest::newRow("February 2000: four-hundredth year leaps")
            << 2000 << 2 << 5 << QDate(2000, 1, 31) << QDate(2000, 3, 5) << 29;
        // Five leading days + 31 = 36 cells, so this month also spills into a sixth row, this time
        // through its length and not through a Sunday start.
        QTest::newRow("May 2027: 31 days from a Saturday, six weeks")
            << 2027 << 5 << 6 << QDate(2027, 4, 26) << QDate(2027, 6, 6) << 31;
    }

    void monthGrid()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, rows);
        QFETCH(QDate, firstCell);
        QFETCH(QDate, lastCell);
        QFETCH(int, monthDays);

        // Both grid functions are static and need no calendar. They are checked against each other
        // as well as against the row, since a view that sizes itself by weekRows() must have room
        // for the cells of daysInMonth().
        const QList<QDate> cells = CalendarState::daysInMonth(year, month);
        QCOMPARE(cells.size(), rows * 7);
        QCOMPARE(CalendarState::weekRows(year, month), rows);
        QCOMPARE(cells.first(), firstCell);
        QCOMPARE(cells.last(), lastCell);
        QCOMPARE(cells.first().dayOfWeek(), int(Qt::Monday));
        int inMonth = 0;
        for (int i = 0; i < cells.size(); ++i) {
            // Together with the first and last cell this rules out gaps and repeated days,
            // including at the seams between months, where the day number falls back to 1.
            if (i > 0)
                QCOMPARE(cells.at(i - 1).daysTo(cells.at(i)), 1);
            // Comparing the month number without the year is enough, because a grid spans at most
            // 42 days and cannot reach the same month of another year.
            inMonth += cells.at(i).month() == month ? 1 : 0;
        }
        QCOMPARE(inMonth, monthDays);

        // On the page of that month only its own days answer; the neighbours look and act as such.
        CalendarState calendar = showing(QDate(year, month, 1));
        int answered = 0;
        QList<QDate> reported;
        // Each report replaces the previous one: the callback delivers the whole selection, not
        // the day just tapped. That is why the size of the latest report can be compared with the
        // running count of answered taps.
        calendar.onMultiSelect = [&](const QList<QDate> &chosen) { reported = chosen; };
        for (const QDate &day : cells) {
            const bool own = day.month() == month;
            QCOMPARE(calendar.answersTap(day), own);
            // Every cell is tapped once, so no tap here removes an earlier choice. The calendar
            // was opened on a UTC midnight, which preselects the 1st for single mode; the first
            // multi report still has size 1, so that day is not carried into the multi selection.
            QCOMPARE(calendar.tap(day, CalendarSelectionType::multi), own);
            if (own) {
                ++answered;
                QCOMPARE(reported.size(), answered);
            } else {
                // Asked after the tap on purpose: the neighbour day must look the same as before,
                // even though the tap reached it.
                QCOMPARE(calendar.look(day), CalendarState::CellLook::otherMonth);
            }
        }
        QCOMPARE(answered, monthDays);
        QCOMPARE(reported.size(), monthDays);
    }

    void sixthWeekCanBeChosen()
    {
        // November 2026 needs six rows; its 30th stands alone in the sixth.
        CalendarState calendar = dashboardCalendar(QDateTime(QDate(2026, 11, 15), QTime(9, 0)));
        const QList<QDate> cells = calendar.currentDays();
        QCOMPARE(cells.size(), 42);
        // Index 35 is the first cell of the sixth row, after five rows of seven. Counting 35 days
        // on from 26 October gives 30 November.
        QCOMPARE(cells.at(35), QDate(2026, 11, 30));
        QList<DateRange> ranges;
        calendar.onRangeSelected = [&](const DateRange &r) { ranges << r; };
        QVERIFY(calendar.tap(QDate(2026, 11, 27), CalendarSelectionType::range));
        QVERIFY(calendar.tap(QDate(2026, 11, 30), CalendarSelectionType::range));
        // Exactly one report is expected, because the first tap only sets a start. The additional
        // parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE(ranges, (QList<DateRange>{{QDate(2026, 11, 27), QDate(2026, 11, 30)}}));
        QCOMPARE(highlighted(calendar), days(2026, 11, {27, 28, 29, 30}));
        // A neighbour day inside the range's span of the grid is not part of it: December's days are other.
        QCOMPARE(calendar.look(QDate(2026, 12, 1)), CalendarState::CellLook::otherMonth);
    }

    // Covers all three selection types with one shared counter, so a callback of the wrong type
    // would be noticed too. Both tapped days are cells of the November grid, which runs from 26
    // October to 6 December.
    void neighbourDaysIgnoreTaps()
    {
        CalendarState calendar = showing(QDate(2026, 11, 1));
        int calls = 0;
        calendar.onDateSelected = [&](const QDate &) { ++calls; };
        calendar.onMultiSelect = [&](const QList<QDate> &) { ++calls; };
        calendar.onRangeSelected = [&](const DateRange &) { ++calls; };
        for (auto type : {CalendarSelectionType::single, CalendarSelectionType::multi, CalendarSelectionType::range}) {
            QVERIFY(!calendar.tap(QDate(2026, 10, 31), type));
            QVERIFY(!calendar.tap(QDate(2026, 12, 6), type));
        }
        QCOMPARE(calls, 0);
        QCOMPARE(calendar.selectedDates(), QList<QDate>());
        QVERIFY(!calendar.rangeStart());
        // The 1st was selected from the start by the UTC midnight in showing(). It must outlast
        // the ignored taps, so a refused tap neither moves nor clears an existing selection.
        QCOMPARE(calendar.selectedDate(), QDate(2026, 11, 1));
        // Days outside first and last date answer like any other day of the shown month.
        CalendarState early = showing(QDate(2010, 10, 16));
        // 2 October lies before the first date, 16 October 2010, but in the same month. The bounds
        // therefore limit no taps; only belonging to the shown month counts.
        QVERIFY(early.tap(QDate(2010, 10, 2), CalendarSelectionType::single));
    }

    // The rows from the second to the sixth lengthen one and the same tap sequence, so each of
    // them adds a single transition to the state left by the row before. The reports column holds
    // everything reported since the first tap, not just the last range.
    void rangeByTaps_data()
    {
        QTest::addColumn<QList<int>>("taps"); // days of December 2026
        QTest::addColumn<QList<DateRange>>("reports");
        QTest::addColumn<QList<int>>("shown"); // highlighted days afterwards

        auto dec = [](int a, int b) { return DateRange{QDate(2026, 12, a), QDate(2026, 12, b)}; };
        QTest::newRow("one tap: a start") << QList<int>{10} << QList<DateRange>{} << QList<int>{10};
        QTest::newRow("10 then 14") << QList<int>{10, 14} << QList<DateRange>{dec(10, 14)}
                                    << QList<int>{10, 11, 12, 13, 14};
        // With a complete range on show, the next tap drops it and becomes a new start, whichever
        // side of the old range it falls on. Nothing is reported, so the list still holds only 10
        // to 14.
        QTest::newRow("a third tap starts anew") << QList<int>{10, 14, 8} << QList<DateRange>{dec(10, 14)}
                                                 << QList<int>{8};
        QTest::newRow("an earlier day moves the start") << QList<int>{10, 14, 8, 5} << QList<DateRange>{dec(10, 14)}
                                                        << QList<int>{5};
        QTest::newRow("the same day keeps it") << QList<int>{10, 14, 8, 5, 5} << QList<DateRange>{dec(10, 14)}
                                               << QList<int>{5};
        // Traced through: 10 starts, 14 completes 10 to 14, 8 starts anew, 5 lies earlier and
        // becomes the start, the second 5 changes nothing, and 9 completes 5 to 9. Six taps thus
        // give two reports.
        QTest::newRow("then a later day completes it")
            << QList<int>{10, 14, 8, 5, 5, 9} << QList<DateRange>{dec(10, 14), dec(5, 9)}
            << QList<int>{5, 6, 7, 8, 9};
        // 7 December 2026 is a Monday and 13 December the Sunday after it, so the range fills one
        // grid row from edge to edge.
        QTest::newRow("start and end in the same week row's ends")
            << QList<int>{7, 13} << QList<DateRange>{dec(7, 13)} << QList<int>{7, 8, 9, 10, 11, 12, 13};
    }

    void rangeByTaps()
    {
        QFETCH(QList<int>, taps);
        QFETCH(QList<DateRange>, reports);
        QFETCH(QList<int>, shown);

        // An initial date with a time of day, as the dashboard passes: nothing starts highlighted.
        CalendarState calendar = dashboardCalendar(QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
        QCOMPARE(calendar.currentMonth(), QDate(2026, 12, 1));
        QList<DateRange> got;
        calendar.onRangeSelected = [&](const DateRange &r) { got << r; };
        // QFAIL returns from the lambda only, not from the test, but the failure is recorded for
        // the running row.
        calendar.onDateSelected = [](const QDate &) { QFAIL("single callback in range mode"); };
        for (int d : taps)
            QVERIFY(calendar.tap(QDate(2026, 12, d), CalendarSelectionType::range));
        QCOMPARE(got, reports);
        QList<QDate> expected;
        for (int d : shown)
            expected << QDate(2026, 12, d);
        QCOMPARE(highlighted(calendar), expected);
    }

    void multiByTaps()
    {
        CalendarState calendar = dashboardCalendar(QDateTime(QDate(2026, 12, 20), QTime(14, 30)));
        QList<QList<QDate>> reports;
        calendar.onMultiSelect = [&](const QList<QDate> &chosen) { reports << chosen; };
        // The second 3 takes the day out again. That tap also returns true and reports, so the
        // three taps give the lists {3}, {3, 7} and {7}.
        for (int d : {3, 7, 3})
            QVERIFY(calendar.tap(QDate(2026, 12, d), CalendarSelectionType::multi));
        QCOMPARE(reports, (QList<QList<QDate>>{days(2026, 12, {3}), days(2026, 12, {3, 7}), days(2026, 12, {7})}));
        QCOMPARE(highlighted(calendar), days(2026, 12, {7}));
    }

    // The initial date selects its day only when its time is midnight in the zone it carries
    // itself. All rows lie in December 2026, so the test can expect the same shown month for each.
    void singleSelection_data()
    {
        QTest::addColumn<QDateTime>("initial");
        QTest::addColumn<QList<QDate>>("shownAtFirst");

        QTest::newRow("a time of day selects nothing")
            << QDateTime(QDate(2026, 12, 5), QTime(14, 30), Qt::UTC) << QList<QDate>{};
        QTest::newRow("a UTC midnight selects its day")
            << utcMidnight(2026, 12, 5) << days(2026, 12, {5});
        QTest::newRow("a local midnight selects its day in any zone")
            << QDateTime(QDate(2026, 12, 5), QTime(0, 0)) << days(2026, 12, {5});
        // Kiritimati is 14 hours ahead of UTC, so this midnight is 10:00 on 30 December in UTC.
        // Converting it to UTC or to a zone further west before taking the date would lose a day.
        QTest::newRow("a midnight far east of UTC keeps its own day")
            << QDateTime(QDate(2026, 12, 31), QTime(0, 0), QTimeZone("Pacific/Kiritimati")) << days(2026, 12, {31});
    }

    void singleSelection()
    {
        QFETCH(QDateTime, initial);
        QFETCH(QList<QDate>, shownAtFirst);
        CalendarState calendar = dashboardCalendar(initial);
        QCOMPARE(calendar.currentMonth(), QDate(2026, 12, 1));
        QCOMPARE(highlighted(calendar), shownAtFirst);
        QList<QDate> got;
        calendar.onDateSelected = [&](const QDate &d) { got << d; };
        QVERIFY(calendar.tap(QDate(2026, 12, 24), CalendarSelectionType::single));
        QCOMPARE(got, days(2026, 12, {24}));
        // The new choice replaces the day selected at first; single mode never shows two.
        QCOMPARE(highlighted(calendar), days(2026, 12, {24}));
    }

    void pager_data()
    {
        QTest::addColumn<QDateTime>("first");
        QTest::addColumn<QDateTime>("initial");
        QTest::addColumn<int>("initialPage");
        QTest::addColumn<QDate>("pageZero");

        // Pages are whole months from the first date's month: 16 years of 12 months from October
        // 2010 to October 2026, plus 2, give 194.
        QTest::newRow("dashboard, December 2026")
            << utcMidnight(2010, 10, 16) << utcMidnight(2026, 12, 20) << 194 << QDate(2010, 10, 1);
        // A UTC midnight on the 1st read through a zone west of UTC would be the month before.
        QTest::newRow("first of a month at UTC midnight")
            << utcMidnight(2010, 11, 1) << utcMidnight(2011, 1, 1) << 2 << QDate(2010, 11, 1);
        // The initial day lies before the first date, yet in the same month. Only year and month
        // enter the index, so it is 0 and not negative.
        QTest::newRow("same month") << utcMidnight(2026, 3, 31) << utcMidnight(2026, 3, 1) << 0 << QDate(2026, 3, 1);
    }

    void pager()
    {
        QFETCH(QDateTime, first);
        QFETCH(QDateTime, initial);
        QFETCH(int, initialPage);
        QFETCH(QDate, pageZero);
        CalendarState calendar(initial, first, utcMidnight(2030, 3, 14));
        QCOMPARE(calendar.initialPageIndex(), initialPage);
        // pageZero is the first of its month, so addMonths() never has to shorten the day and the
        // comparison holds for every month.
        QCOMPARE(calendar.currentMonth(), pageZero.addMonths(initialPage));
        calendar.setPage(0);
        QCOMPARE(calendar.currentMonth(), pageZero);
        calendar.setPage(-1); // no page before the first
        QCOMPARE(calendar.currentMonth(), pageZero);
        calendar.setPage(1000); // and no last one: past lastDate's year
        QCOMPARE(calendar.currentMonth(), pageZero.addMonths(1000));
    }

    // Walks one calendar through its three views, so each step relies on the state the previous
    // one left. Days are shown when neither showYears() nor showMonths() is true.
    void yearsMonthsDays()
    {
        CalendarState calendar = dashboardCalendar(QDateTime(QDate(2026, 12, 20), QTime(9, 0)));
        QCOMPARE(calendar.title(), QStringLiteral("December 2026"));
        QVERIFY(!calendar.showYears() && !calendar.showMonths());
        QCOMPARE(calendar.years().first(), 2010);
        QCOMPARE(calendar.years().last(), 2030);
        // Both end years count: 2030 - 2010 + 1 = 21.
        QCOMPARE(calendar.years().size(), 21);
        QCOMPARE(calendar.selectedYear(), 2026);

        calendar.toggleYearsView(); // days -> years
        QVERIFY(calendar.showYears() && !calendar.showMonths());
        calendar.toggleYearsView(); // years -> days
        QVERIFY(!calendar.showYears() && !calendar.showMonths());
        calendar.toggleYearsView();
        calendar.selectYear(2028); // years -> months
        QVERIFY(!calendar.showYears() && calendar.showMonths());
        QCOMPARE(calendar.selectedYear(), 2028);
        QCOMPARE(calendar.title(), QStringLiteral("December 2026")); // the title follows the shown month only
        calendar.toggleYearsView(); // months -> years
        QVERIFY(calendar.showYears() && !calendar.showMonths());
        // Needed again although 2028 is already the selected year: the toggle led back to the
        // years, and picking a year is the way on to the months.
        calendar.selectYear(2028);
        calendar.selectMonth(2); // months -> days
        QVERIFY(!calendar.showYears() && !calendar.showMonths());
        QCOMPARE(calendar.currentMonth(), QDate(2028, 2, 1));
        QCOMPARE(calendar.title(), QStringLiteral("February 2028"));
        QCOMPARE(calendar.currentDays().size(), 35);
        // Besides the leap day itself this shows that taps follow a month reached by picking, not
        // just one reached by paging.
        QVERIFY(calendar.tap(QDate(2028, 2, 29), CalendarSelectionType::single));

        // Paging counts from the pager's own page, not from the chosen month; the selected year stays.
        calendar.setPage(195);
        // Page 195 is 195 months after October 2010, which is January 2027. Counting on from the
        // chosen February 2028 would have given another month.
        QCOMPARE(calendar.currentMonth(), QDate(2027, 1, 1));
        QCOMPARE(calendar.selectedYear(), 2028);
    }

    void names()
    {
        QCOMPARE(kit::toString(CalendarSelectionType::range), QStringLiteral("CalendarSelectionType.range"));
        QCOMPARE(kit::englishMonthName(3), QStringLiteral("March"));
        QCOMPARE(kit::englishMonthName(12), QStringLiteral("December"));
        // A number outside 1 to 12 gives an empty string and no out-of-range access.
        QCOMPARE(kit::englishMonthName(13), QString());
    }
};

// Runs the tests under QCoreApplication, which needs no display. The moc include that follows is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestKitCalendar)
#include "tst_kit_calendar.moc"
