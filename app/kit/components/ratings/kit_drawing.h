#pragma once
// Drawing shared by the kit's painted parts (calendar, slider, stars, indicators): the kit's colours, its
// font at a pixel size and weight, and the few glyphs these parts paint themselves (stars whole, half and
// outlined, a tick, chevrons, a calendar). Painted glyphs scale cleanly at any size and need no assets.

#include "kit/components/ratings/rating_rules.h"

#include <QColor>
#include <QFont>
#include <QRectF>

class QPainter;

namespace kit {

namespace colors {
inline constexpr QRgb kAccent = 0xFF208E7D;
inline constexpr QRgb kText = 0xFF343434;
inline constexpr QRgb kSlate = 0xFF36454F;
inline constexpr QRgb kOutline = 0xFF28282B;
inline constexpr QRgb kLightFill = 0xFFF1F1F1;
inline constexpr QRgb kInactive = 0xFFB8BFCE;
inline constexpr QRgb kMaterialGrey = 0xFF9E9E9E;
inline constexpr QRgb kMaterialBlue = 0xFF2196F3;
} // namespace colors

// The kit's text face ("Lato" where installed, else the program's font) at a pixel size and CSS weight
// (100..900).
QFont kitFont(qreal pixelSize, int weight = 500);

// A five-pointed star filling the square box: whole, left half filled with the outline kept, or outline.
void paintStar(QPainter &painter, const QRectF &box, StarIcon icon, const QColor &color);
// A tick mark in the box.
void paintCheck(QPainter &painter, const QRectF &box, const QColor &color);
// A chevron pointing left (or right) in the box.
void paintChevron(QPainter &painter, const QRectF &box, bool right, const QColor &color);
// A month-calendar glyph in the box.
void paintCalendarGlyph(QPainter &painter, const QRectF &box, const QColor &color);

} // namespace kit
