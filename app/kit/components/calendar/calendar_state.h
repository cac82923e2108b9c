#pragma once
// The logic of BKCalender without a window: the day grid of a month page (whole weeks, Monday first, with
// the neighbouring months' days), the pager's month, the years and months views, and single, multiple and
// range selection by taps. BKCalender draws it; tests drive it directly.
//
// Days are calendar dates (QDate): a day is the same whatever the time zone, and a date-time handed in is
// read in its own time spec (16 October 2010 00:00 UTC is 16 October under any TZ). The initial date
// selects a day in `single` only when it is a midnight; a date-time with a time of day (such as now)
// selects none.
//
// Callbacks are called right after the state changed; the widget repaints after every tap.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace kit {

enum class CalendarSelectionType { single, multi, range };
QString toString(CalendarSelectionType type);

struct DateRange {
    QDate start;
    QDate end;
    bool operator==(const DateRange &) const = default;
};

class CalendarState {
public:
    enum class CellLook { selected, day, otherMonth };

    std::function<void(const QDate &)> onDateSelected;
    // The calendar's own current list; it changes at later taps.
    std::function<void(const QList<QDate> &)> onMultiSelect;
    std::function<void(const DateRange &)> onRangeSelected;

    // firstDate's year is not after lastDate's, initialDate's month not before firstDate's.
    CalendarState(const QDateTime &initialDate, const QDateTime &firstDate, const QDateTime &lastDate);

    // The days a page of that month shows: from the Monday on or before the 1st to the Sunday on or after
    // the last day, so 4, 5 or 6 whole weeks.
    static QList<QDate> daysInMonth(int year, int month);
    static int weekRows(int year, int month) { return int(daysInMonth(year, month).size()) / 7; }

    // ---- Pager ----
    int initialPageIndex() const;
    // The page of the pager (0 = firstDate's month, no last page); the shown month follows it.
    void setPage(int index);
    // The shown month (its first day).
    QDate currentMonth() const { return m_currentMonth; }
    QList<QDate> currentDays() const { return daysInMonth(m_currentMonth.year(), m_currentMonth.month()); }
    // "<Month> <year>" of the shown month, in every view.
    QString title() const;

    // ---- Views ----
    bool showYears() const { return m_showYears; }
    bool showMonths() const { return m_showMonths; }
    // The calendar icon: days -> years -> days; months -> years.
    void toggleYearsView();
    QList<int> years() const;
    int selectedYear() const { return m_selectedYear; }
    void selectYear(int year);
    // A month (1..12) of the selected year becomes the shown month; back to the days view.
    void selectMonth(int month);

    // ---- Days ----
    CellLook look(const QDate &day) const;
    // A day of a neighbouring month never answers a tap.
    bool answersTap(const QDate &day) const;
    // A tap by the selection kind of the moment; false (and nothing changes) when the day does not answer.
    bool tap(const QDate &day, CalendarSelectionType type);

    std::optional<QDate> selectedDate() const { return m_selectedDate; }
    const QList<QDate> &selectedDates() const { return m_selectedDates; }
    std::optional<QDate> rangeStart() const { return m_rangeStart; }
    std::optional<QDate> rangeEnd() const { return m_rangeEnd; }

private:
    bool isHighlighted(const QDate &day) const;

    std::optional<QDate> m_selectedDate;
    QDate m_firstMonth;
    int m_firstYear;
    int m_lastYear;
    int m_initialPage;
    QDate m_currentMonth;
    int m_selectedYear;
    bool m_showYears = false;
    bool m_showMonths = false;
    QList<QDate> m_selectedDates;
    std::optional<QDate> m_rangeStart;
    std::optional<QDate> m_rangeEnd;
};

// The English month name of month 1..12 ("January"...); empty outside.
QString englishMonthName(int month);

} // namespace kit
