/*
 * Prints each message as a single line: consoleLog() passes it through redact::line, then
 * oneLogLine() turns control characters and Unicode line separators into visible escapes.
 */
#include "core/console.h"

#include "core/redact.h"

#include <QDebug>

namespace {

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString oneLogLine(const QString &text)
{
    // Text with nothing to escape is returned as it came, without building a second string.
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(text.at(first).unicode()))
        ++first;
    if (first == text.size())
        return text;
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(text.size() + 16);
    out.append(QStringView(text).left(first));
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (!needsEscape(c)) {
            out.append(QChar(c));
        } else if (c == u'\r') {
            out.append(QLatin1String("\\r"));
        } else if (c == u'\n') {
            out.append(QLatin1String("\\n"));
        } else if (c > 0xff) {
            // Only U+2028 and U+2029 get here, so the number always has four hex digits.
            out.append(QLatin1String("\\u")).append(QString::number(c, 16));
        } else {
            // A tab (0x09) takes hex[0] and hex[9], giving "\x09".
            const char escaped[] = {'\\', 'x', hex[c >> 4], hex[c & 0xf], 0};
            out.append(QLatin1String(escaped));
        }
    }
    return out;
}

void consoleLog(const QString &line)
{
    qInfo().noquote() << oneLogLine(redact::line(line));
}
