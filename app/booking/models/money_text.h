#pragma once
// How the booking screens write amounts and dates. An amount is the real in its shortest decimal form that
// reads back to the same value, whole values with ".0" (240 -> "240.0", 0.1 + 0.2 -> "0.30000000000000004");
// the calendar dates are the days the user picked, written without any time-zone conversion.

#include <QDate>
#include <QString>

namespace booking {

// "240.0", "99.5".
QString amountText(double amount);
// "$240.0".
QString moneyText(double amount);
// "USD 240.0".
QString usdText(double amount);

// "Thu, Mar 5" (English names, as the screens' texts are).
QString shownDate(const QDate &day);
// "2026-03-05", as requests carry dates.
QString sentDate(const QDate &day);

} // namespace booking
