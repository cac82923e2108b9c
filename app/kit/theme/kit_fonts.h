#pragma once
// The kit's two fonts: the text face "Lato" in its weights, registered before the first screen draws, and the
// "Material Icons" glyph font, registered when the first icon is drawn (iconFont), which the start's first
// screen does not do. Both come from the system's font packages (fonts-lato,
// fonts-material-design-icons-iconfont), taken from their files rather than found by family through the font
// configuration, so every machine draws the same glyphs. Needs a QGuiApplication; UI thread.

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace kit {

inline constexpr const char *kTextFamily = "Lato";
inline constexpr const char *kIconFamily = "Material Icons";

// Register the font files once; later calls only report. registerFonts() is true when the text and the icon
// font are both there (a missing file is logged once, and the look falls back to the default face).
bool registerFonts();
bool textFontLoaded();
bool iconFontLoaded();

// The icon font at a pixel size.
QFont iconFont(double pixelSize);

// A Material glyph by codepoint (or icon name) drawn centred in a size x size picture, turned by
// quarterTurns clockwise. A null picture when the name is unknown.
QPixmap glyphPixmap(char16_t codepoint, int size, const QColor &color, int quarterTurns = 0,
                    qreal devicePixelRatio = 2.0);
QPixmap materialPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio = 2.0);
QIcon materialIcon(const QString &name, int size, const QColor &color);

// An icon reference of the screens: "material:<name>" for a glyph of the icon font, anything else the path
// of an SVG asset (drawn with ui::svgPixmap). A null picture when neither can be had.
inline constexpr const char *kMaterialPrefix = "material:";
inline QString materialRef(const char *name) { return QLatin1String(kMaterialPrefix) + QLatin1String(name); }
QPixmap iconPixmap(const QString &reference, int size, const QColor &color, qreal devicePixelRatio = 2.0);

} // namespace kit
