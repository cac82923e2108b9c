/*
 * Filters a typed number in one pass: separators are skipped, plain ASCII characters are kept in
 * order, and the first other character rejects the whole input instead of being dropped.
 */
#include "core/dial_target.h"

std::optional<QString> dialableNumber(const QString &typed)
{
    QString out;
    out.reserve(typed.size());
    for (const QChar c : typed) {
        if (c.isSpace() || c == QLatin1Char('-') || c == QLatin1Char('.') || c == QLatin1Char('(') || c == QLatin1Char(')'))
            continue;
        // Explicit ASCII ranges, because isLetterOrNumber() would also accept letters and digits
        // of other scripts.
        const bool plain = (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || c == QLatin1Char('+') || c == QLatin1Char('*')
            || c == QLatin1Char('#');
        if (!plain)
            return std::nullopt;
        out.append(c);
    }
    // A lone "+" (or nothing at all) is no number.
    if (out.isEmpty() || out == QLatin1String("+"))
        return std::nullopt;
    return out;
}
