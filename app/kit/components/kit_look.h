#pragma once
// The kit's colours, line width and text font as the forms, pickers, controls, bars and sheets draw them.

#include <QColor>
#include <QFont>

namespace kitlook {

inline constexpr double kBorderWidth = 0.5;

inline QColor accent() { return QColor::fromRgba(0xFF208E7D); }
inline QColor text() { return QColor::fromRgba(0xFF343434); }
inline QColor slate() { return QColor::fromRgba(0xFF36454F); }
inline QColor outline() { return QColor::fromRgba(0xFF28282B); }
inline QColor fill() { return QColor::fromRgba(0xFFF1F1F1); }
inline QColor hint() { return QColor::fromRgba(0xFF1B1212); }
inline QColor inactive() { return QColor::fromRgba(0xFFB8BFCE); }

// The kit's text face at a pixel size and a CSS-style weight (100..900).
inline QFont font(int pixelSize, int weight = 500)
{
    QFont f(QStringLiteral("Lato"));
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Weight(weight));
    return f;
}

} // namespace kitlook
