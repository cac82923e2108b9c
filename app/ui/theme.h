#pragma once
// The program's look: one palette and one style sheet derived from the seed colour.

#include <QColor>

class QApplication;
class QWidget;

namespace theme {

inline constexpr QRgb kSeed = 0xFF054385;
inline constexpr int kAnimationMs = 200;

// Applies the palette and the style sheet to a root widget.
void apply(QWidget *root);

} // namespace theme
