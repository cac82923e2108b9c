#pragma once
// The program's look: one colour scheme derived from the seed colour, one palette, one style sheet and one
// shipped font, installed once on the application so that every window, page and overlay shares them.
//
// The scheme follows the tonal idea of Material 3: every role is a tone (CIE L*, 0 black .. 100 white) of one
// of six tonal palettes built from the seed's hue and chroma. Tones are computed in CIE LCh and pulled back
// into the sRGB gamut by lowering the chroma, so the result is exact and the same on every machine.
//
// Widgets pick their look through dynamic properties that the style sheet matches:
//   QPushButton  "variant": "filled" | "tonal" | "outlined" | "text" | "icon"
//   QLineEdit    "variant": "outlined"
//   QLabel       "textStyle": the type-scale name (see TextStyle)
//   QFrame       "surface": "sheet" | "dialog" | "card" | "snackBar" | "appBar"; "role": "divider"

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

class QIODevice;
class QWidget;

namespace theme {

inline constexpr QRgb kSeed = 0xFF054385;
inline constexpr int kAnimationMs = 200;
// The family of the font files shipped in the assets.
inline constexpr const char *kFontFamily = "DejaVu Sans";

// A tonal palette: one hue and chroma, any tone.
class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma) : m_hue(hue), m_chroma(chroma) {}
    static TonalPalette fromColor(const QColor &color);

    // The colour of tone t (0..100), the chroma lowered as far as sRGB needs.
    QColor tone(double t) const;
    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }

private:
    double m_hue = 0;
    double m_chroma = 0;
};

// CIE L*a*b* (D65) of an sRGB colour, and LCh from it. Exposed for tests and for callers that derive tints.
struct Lab {
    double l = 0, a = 0, b = 0;
};
Lab toLab(const QColor &color);
double chromaOf(const Lab &lab);
double hueOf(const Lab &lab);

struct Scheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh,
        surfaceContainerHighest;
    QColor outline, outlineVariant, inverseSurface, inverseOnSurface, inversePrimary, scrim, shadow;
    // Not Material roles, but needed by the screens' status dots.
    QColor success, warning;

    static Scheme fromSeed(QRgb seed);
};

// The program's scheme (from kSeed).
const Scheme &scheme();

enum class TextStyle {
    DisplayLarge, DisplayMedium, DisplaySmall,
    HeadlineLarge, HeadlineMedium, HeadlineSmall,
    TitleLarge, TitleMedium, TitleSmall,
    BodyLarge, BodyMedium, BodySmall,
    LabelLarge, LabelMedium, LabelSmall,
};
QString textStyleName(TextStyle style);
// Pixel size and weight of a type-scale entry.
int textStylePixelSize(TextStyle style);
QFont::Weight textStyleWeight(TextStyle style);
// Marks a label (or any widget) with the type-scale entry; the style sheet does the rest.
void setTextStyle(QWidget *widget, TextStyle style);

// A font face compiled into the program: its resource, where the machine's font package puts the same face,
// and the size and whole-font checksum (the head table's checkSumAdjustment) of the shipped bytes.
struct ShippedFace {
    const char *resource;
    const char *machineCopy;
    qint64 size;
    quint32 checksum;
};
extern const ShippedFace kShippedFaces[2];
// The head table's checkSumAdjustment of a TrueType font, or nothing when the bytes are not one.
std::optional<quint32> fontChecksum(QIODevice &font);
// Whether the file at path holds the face: the same size and the same checksum.
bool holdsFace(const QString &path, const ShippedFace &face);

// Registers the shipped font files (once) and gives the program's base font.
QFont baseFont();
// True once the shipped font files are registered with the font database.
bool fontsLoaded();

// The one style sheet, generated from the scheme.
QString styleSheet();

// Installs font, palette and style sheet on the application (idempotent). Needs a QApplication.
void install();

// Installs the theme and gives a root widget the scheme's background.
void apply(QWidget *root);

// Re-evaluates the style of a widget after one of its style properties changed.
void repolish(QWidget *widget);

} // namespace theme
