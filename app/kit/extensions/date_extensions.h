#pragma once
// Date operations of the kit: a date at midnight, the form the booking requests send, the English month name.

#include <QDateTime>
#include <QString>

namespace kit {

// The receiver's year, month and day at 00:00:00.000 local time.
QDateTime dateOnly(const QDateTime &dateTime);
// "yyyy-MM-dd" with ASCII digits whatever the locale (2026-03-05). Empty for an invalid date-time.
QString dateOnlyString(const QDateTime &dateTime);
// "January" .. "December" (English, not the locale's). Empty for an invalid date-time.
QString monthName(const QDateTime &dateTime);
// The English name of month 1..12; empty outside that range.
QString monthName(int month);

inline int day(const QDateTime &dateTime) { return dateTime.date().day(); }
inline int month(const QDateTime &dateTime) { return dateTime.date().month(); }
inline int year(const QDateTime &dateTime) { return dateTime.date().year(); }

} // namespace kit
