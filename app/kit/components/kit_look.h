#pragma once
// What the kit's forms, pickers, controls, bars and sheets share: the palette as QColors, the line width, the
// text font, and two small parts (a tappable icon, the drop-down arrow).

#include "kit/extensions/screen_part_extensions.h"
#include "kit/helper/navigation_service.h"
#include "kit/helper/translation.h"
#include "kit/theme/bk_icon_widget.h"
#include "kit/theme/kit_colors.h"

#include <QColor>
#include <QFont>

#include <functional>

namespace kitlook {

inline constexpr double kBorderWidth = 0.5;

inline QColor accent() { return kit::colors::argb(kit::colors::accent); }
inline QColor text() { return kit::colors::argb(kit::colors::text); }
inline QColor slate() { return kit::colors::argb(kit::colors::icon); }
inline QColor outline() { return kit::colors::argb(kit::colors::outline); }
inline QColor fill() { return kit::colors::argb(kit::colors::lightFill); }
inline QColor hint() { return kit::colors::argb(kit::colors::hint); }
inline QColor inactive() { return kit::colors::argb(kit::colors::inactive); }
inline QColor grey() { return kit::colors::argb(kit::colors::grey); }
// The line under a tab bar.
inline QColor divider() { return QColor::fromRgba(0xFFE0E0E0); }

// The kit's text face at a pixel size and a weight (100..900).
QFont font(int pixelSize, int weight = 500);

} // namespace kitlook

namespace kit {

// An icon of the catalogue that calls onTap when tapped (with a pointing-hand cursor).
QWidget *iconButton(BKIcon icon, double size, const QColor &color, QWidget *parent, std::function<void()> onTap);
// The Material drop-down arrow, 24 high.
QWidget *dropDownArrow(const QColor &color);

} // namespace kit
