/*
 * Two stateless text helpers: a case-sensitive prefix test for web addresses, and a number printer
 * that puts a decimal point in finite values.
 */
#include "kit/extensions/string_extensions.h"

namespace kit {

bool isNetworkPath(const QString &path)
{
    return path.startsWith(QLatin1String("http://"), Qt::CaseSensitive)
        || path.startsWith(QLatin1String("https://"), Qt::CaseSensitive);
}

} // namespace kit

#include <QLocale>

#include <cmath>

namespace kit {

QString shortestDecimal(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    // Whole numbers come out bare, so 120 gives "120" here and then "120.0"; 99.5 already has its
    // point.
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace kit
