#pragma once
// Glyphs of the Material icon font that the kit's painted parts (calendar, stars, rating filter) draw
// themselves, and the one call that draws any of them in a box, like an icon of the box's height.

#include "kit/components/ratings/rating_rules.h"

#include <QColor>
#include <QRectF>

class QPainter;

namespace kit {

namespace glyphs {
inline constexpr char16_t star = 0xE838;
inline constexpr char16_t starHalf = 0xE839;
inline constexpr char16_t starBorder = 0xE83A;
inline constexpr char16_t check = 0xE5CA;
inline constexpr char16_t chevronLeft = 0xE5CB;
inline constexpr char16_t chevronRight = 0xE5CC;
inline constexpr char16_t calendarMonth = 0xEBCC;
} // namespace glyphs

// The star glyph of a star icon kind.
char16_t starGlyph(StarIcon icon);

// The glyph centred in box at the box's height.
void paintGlyph(QPainter &painter, const QRectF &box, char16_t glyph, const QColor &color);

} // namespace kit
