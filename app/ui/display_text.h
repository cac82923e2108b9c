#pragma once
// What a text from outside (a name, a number, a message from a server or a peer) looks like on screen.
// Directional formatting characters can make a text show as something else: "Carol" + RIGHT-TO-LEFT OVERRIDE
// + "evil" shows as "Carollive", a right-to-left mark before "-2" turns "1003-2" into "10032-". Every
// ui::Label draws its text through displayText(); code that paints a name itself calls it too.

#include <QString>

namespace ui {

// text without the characters that only steer the direction of what follows them: the embeddings and
// overrides (U+202A..U+202E) and the isolates (U+2066..U+2069), always; the left-to-right, right-to-left
// and Arabic letter marks (U+200E, U+200F, U+061C) when the text has no right-to-left letter, where a mark
// has nothing to do but reorder digits and punctuation. Right-to-left text keeps its marks, which it may
// need to place its punctuation. Everything else, line breaks included, is left as it is.
QString displayText(const QString &text);

// Whether c is one of the characters displayText() may remove.
bool isDirectionalFormatting(QChar c);

} // namespace ui
