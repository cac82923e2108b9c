#pragma once
// Font files the machine's font configuration already lists. Qt's font database reads every one of them when it
// is first filled, so registering such a file again as an application font only repeats that work (a charset
// computed over all of its glyphs: milliseconds for the program's faces, in the way of the first paint) and
// keeps a second entry for the same face.

#include <QString>

namespace ui {

// Whether the font configuration lists the file at path among the machine's own fonts, as the only file of its
// family and style: with another one (a copy in another format, another release) the font database could draw
// that one instead, and the file has to be registered for its glyphs to be the ones drawn.
bool machineListsFontFileAlone(const QString &path);

} // namespace ui
