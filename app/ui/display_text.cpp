/*
 * Removes direction-steering characters in two passes: the first looks for one and hands back the
 * text unchanged if there is none, the second copies what may stay.
 */
#include "ui/display_text.h"

#include <QList>

namespace ui {

namespace {

bool isEmbeddingOrIsolate(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

bool isMark(char16_t c) { return c == 0x200E || c == 0x200F || c == 0x061C; }

bool hasRightToLeftLetter(const QString &text)
{
    // Whole code points are needed to find the direction of letters stored as surrogate pairs. The
    // range check below keeps 0x1200E from being cut down to the mark 0x200E.
    for (const char32_t c : text.toUcs4()) {
        // The right-to-left and Arabic letter marks are themselves of the right-to-left kind.
        if (c < 0x10000 && isMark(char16_t(c)))
            continue;
        const QChar::Direction d = QChar::direction(c);
        if (d == QChar::DirR || d == QChar::DirAL)
            return true;
    }
    return false;
}

} // namespace

bool isDirectionalFormatting(QChar c) { return isEmbeddingOrIsolate(c.unicode()) || isMark(c.unicode()); }

QString displayText(const QString &text)
{
    bool any = false;
    for (const QChar c : text) {
        if (isDirectionalFormatting(c)) {
            any = true;
            break;
        }
    }
    if (!any)
        return text;
    const bool keepMarks = hasRightToLeftLetter(text);
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // With a Hebrew letter in the text U+200F stays, but U+202E goes either way.
        if (isEmbeddingOrIsolate(c.unicode()) || (!keepMarks && isMark(c.unicode())))
            continue;
        out.append(c);
    }
    return out;
}

} // namespace ui
