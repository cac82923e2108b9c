#include "booking/models/money_text.h"

#include "core/json_util.h"

#include <QLocale>

namespace booking {

// The JSON text of a real is already the shortest round-trip form with ".0" for whole values.
QString amountText(double amount) { return json::toText(Json(amount)); }

QString moneyText(double amount) { return QStringLiteral("$") + amountText(amount); }

QString usdText(double amount) { return QStringLiteral("USD ") + amountText(amount); }

QString shownDate(const QDate &day) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(day, QStringLiteral("ddd, MMM d")); }

QString sentDate(const QDate &day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

} // namespace booking
