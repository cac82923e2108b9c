/*
 * Holds the month calendar's logic: the shown month, the view that is up and the days chosen.
 * setPage derives the shown month from an index counted from the first month, while selectYear
 * followed by selectMonth sets it directly; title, look and tap all read that one month. Single,
 * multiple and range choices sit in separate members, so a tap of one kind leaves the others' days
 * chosen and highlighted.
 */
#include "kit/components/calendar/calendar_state.h"

#include <QStringList>

namespace kit {

namespace {

QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

// Counts whole calendar months and ignores the day: November 2009 to February 2010 gives 12 * 1 +
// (2 - 11) = 3.
int monthsBetween(const QDate &from, const QDate &to)
{
    return 12 * (to.year() - from.year()) + (to.month() - from.month());
}

} // namespace

QString toString(CalendarSelectionType type)
{
    switch (type) {
    case CalendarSelectionType::single:
        return QStringLiteral("CalendarSelectionType.single");
    case CalendarSelectionType::multi:
        return QStringLiteral("CalendarSelectionType.multi");
    case CalendarSelectionType::range:
        return QStringLiteral("CalendarSelectionType.range");
    }
    return {};
}

QString englishMonthName(int month)
{
    static const QStringList names{
        QStringLiteral("January"), QStringLiteral("February"), QStringLiteral("March"),
        QStringLiteral("April"),   QStringLiteral("May"),      QStringLiteral("June"),
        QStringLiteral("July"),    QStringLiteral("August"),   QStringLiteral("September"),
        QStringLiteral("October"), QStringLiteral("November"), QStringLiteral("December")};
    return month >= 1 && month <= 12 ? names.at(month - 1) : QString();
}

CalendarState::CalendarState(const QDateTime &initialDate, const QDateTime &firstDate, const QDateTime &lastDate)
    : m_firstMonth(firstOfMonth(firstDate.date())), m_firstYear(firstDate.date().year()),
      m_lastYear(lastDate.date().year()), m_currentMonth(firstOfMonth(initialDate.date())),
      m_selectedYear(initialDate.date().year())
{
    if (initialDate.time() == QTime(0, 0))
        m_selectedDate = initialDate.date();
    m_initialPage = std::max(0, monthsBetween(m_firstMonth, m_currentMonth));
}

// October 2010 starts on a Friday (5) and ends on a Sunday (7), so its grid runs from 27
// September, four days back, to 31 October: 35 days in 5 rows.
QList<QDate> CalendarState::daysInMonth(int year, int month)
{
    const QDate first(year, month, 1);
    const QDate last = first.addMonths(1).addDays(-1);
    // dayOfWeek: Monday 1 ... Sunday 7.
    const QDate from = first.addDays(1 - first.dayOfWeek());
    const QDate to = last.addDays(7 - last.dayOfWeek());
    QList<QDate> days;
    for (QDate d = from; d <= to; d = d.addDays(1))
        days << d;
    return days;
}

int CalendarState::initialPageIndex() const
{
    return m_initialPage;
}

void CalendarState::setPage(int index)
{
    // A negative index counts as page 0. Adding months to a 1st always gives a 1st.
    m_currentMonth = m_firstMonth.addMonths(std::max(0, index));
}

QString CalendarState::title() const
{
    return englishMonthName(m_currentMonth.month()) + QLatin1Char(' ') + QString::number(m_currentMonth.year());
}

void CalendarState::toggleYearsView()
{
    // In the months grid m_showYears is already false, because selectYear cleared it, so this flip
    // leads back to the years grid.
    m_showYears = !m_showYears;
    m_showMonths = false;
}

QList<int> CalendarState::years() const
{
    QList<int> out;
    for (int y = m_firstYear; y <= m_lastYear; ++y)
        out << y;
    return out;
}

void CalendarState::selectYear(int year)
{
    m_selectedYear = year;
    m_showYears = false;
    m_showMonths = true;
}

void CalendarState::selectMonth(int month)
{
    if (month < 1 || month > 12)
        return;
    m_currentMonth = QDate(m_selectedYear, month, 1);
    m_showMonths = false;
}

bool CalendarState::isHighlighted(const QDate &day) const
{
    if (m_selectedDate && *m_selectedDate == day)
        return true;
    if (m_selectedDates.contains(day))
        return true;
    if (m_rangeStart && m_rangeEnd && day >= *m_rangeStart && day <= *m_rangeEnd)
        return true;
    return m_rangeStart && !m_rangeEnd && day == *m_rangeStart;
}

CalendarState::CellLook CalendarState::look(const QDate &day) const
{
    // Comes first, so a chosen day of a neighbouring month looks selected although it ignores
    // taps.
    if (isHighlighted(day))
        return CellLook::selected;
    return answersTap(day) ? CellLook::day : CellLook::otherMonth;
}

bool CalendarState::answersTap(const QDate &day) const
{
    return day.month() == m_currentMonth.month();
}

bool CalendarState::tap(const QDate &day, CalendarSelectionType type)
{
    if (!answersTap(day))
        return false;
    switch (type) {
    case CalendarSelectionType::single:
        m_selectedDate = day;
        if (onDateSelected)
            onDateSelected(day);
        break;
    case CalendarSelectionType::multi:
        // removeOne tells whether the day was in the list, so a second tap takes it out; new days
        // are appended in tap order.
        if (!m_selectedDates.removeOne(day))
            m_selectedDates.append(day);
        if (onMultiSelect)
            onMultiSelect(m_selectedDates);
        break;
    case CalendarSelectionType::range:
        // Taps on the 10th and then the 14th complete 10 to 14 and call back. A further tap, or a
        // second one on the 10th or earlier, starts a new range there without a callback.
        if (m_rangeStart && !m_rangeEnd && day > *m_rangeStart) {
            m_rangeEnd = day;
            if (onRangeSelected)
                onRangeSelected(DateRange{*m_rangeStart, day});
        } else {
            m_rangeStart = day;
            m_rangeEnd.reset();
        }
        break;
    }
    return true;
}

} // namespace kit
