#pragma once
// The kit's colours, as literal ARGB values (0xAARRGGBB). Screens of the booking template and every kit part
// take their colours from here, so one look holds across them.

#include <QColor>

namespace kit::colors {

inline constexpr QRgb accent = 0xFF208E7D;     // teal: filled buttons, links, selection
inline constexpr QRgb text = 0xFF343434;       // dark grey: body text
inline constexpr QRgb icon = 0xFF36454F;       // slate: icons and secondary text
inline constexpr QRgb outline = 0xFF28282B;    // outlines of buttons and fields
inline constexpr QRgb lightFill = 0xFFF1F1F1;  // light panels and field fills
inline constexpr QRgb hint = 0xFF1B1212;       // hints in fields
inline constexpr QRgb inactive = 0xFFB8BFCE;   // inactive controls
inline constexpr QRgb grey = 0xFF9E9E9E;       // Material grey 500: disabled fills, default border
inline constexpr QRgb red = 0xFFF44336;        // Material red 500: struck regular prices, the filled heart
inline constexpr QRgb saleGreen = 0xFF00B16A;  // sale prices
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb transparent = 0x00000000;

// A QColor from an ARGB value (QColor(QRgb) would drop the alpha).
inline QColor argb(QRgb value) { return QColor::fromRgba(value); }

// The same colour at a fraction of its opacity (0.7 gives "white at 70 %").
inline QColor withOpacity(QRgb value, double opacity)
{
    QColor c = QColor::fromRgba(value);
    c.setAlphaF(c.alphaF() * opacity);
    return c;
}

} // namespace kit::colors
