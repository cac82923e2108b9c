/*
 * Converts a date-time to local time, takes its calendar day and gives that back as midnight, as
 * text or as a month name. Invalid input is turned away before the conversion.
 */
#include "kit/extensions/date_extensions.h"

#include <array>

namespace kit {

QDateTime dateOnly(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // The conversion can move the day: 23:30 UTC on 5 March is 6 March in a zone two hours ahead.
    return QDateTime(dateTime.toLocalTime().date(), QTime(0, 0), Qt::LocalTime);
}

QString dateOnlyString(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // QDate::toString with a format is locale-independent in Qt 6 (C locale digits).
    return dateTime.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

QString monthName(int month)
{
    static const std::array<const char *, 12> names{"January", "February", "March",     "April",   "May",      "June",
                                                    "July",    "August",   "September", "October", "November", "December"};
    // Must come before the lookup, where month - 1 has to lie in 0 to 11.
    if (month < 1 || month > 12)
        return {};
    return QString::fromLatin1(names[month - 1]);
}

QString monthName(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    return monthName(dateTime.toLocalTime().date().month());
}

} // namespace kit
