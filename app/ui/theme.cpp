#include "ui/theme.h"

#include "ui/font_files.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QResource>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <cmath>

namespace theme {

namespace {

constexpr double kPi = 3.14159265358979323846;
// D65 white point.
constexpr double kXn = 0.95047, kYn = 1.0, kZn = 1.08883;

double toLinear(double c)
{
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double fromLinear(double c)
{
    return c <= 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

double labF(double t)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (k * t + 16.0) / 116.0;
}

double labFInv(double f)
{
    constexpr double e = 216.0 / 24389.0, k = 24389.0 / 27.0;
    const double f3 = f * f * f;
    return f3 > e ? f3 : (116.0 * f - 16.0) / k;
}

struct LinearRgb {
    double r, g, b;
};

LinearRgb labToLinear(double l, double a, double b)
{
    const double fy = (l + 16.0) / 116.0;
    const double fx = fy + a / 500.0;
    const double fz = fy - b / 200.0;
    const double x = labFInv(fx) * kXn, y = labFInv(fy) * kYn, z = labFInv(fz) * kZn;
    return {3.2404542 * x - 1.5371385 * y - 0.4985314 * z, -0.9692660 * x + 1.8760108 * y + 0.0415560 * z,
            0.0556434 * x - 0.2040259 * y + 1.0572252 * z};
}

bool inGamut(const LinearRgb &c)
{
    constexpr double eps = 1e-7;
    return c.r >= -eps && c.r <= 1 + eps && c.g >= -eps && c.g <= 1 + eps && c.b >= -eps && c.b <= 1 + eps;
}

int channel(double linear)
{
    return qBound(0, int(std::lround(fromLinear(qBound(0.0, linear, 1.0)) * 255.0)), 255);
}

QString hex(const QColor &c) { return c.name(QColor::HexRgb); }

QString rgba(const QColor &c, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(int(alpha * 255));
}

// A colour laid over another at the given opacity: Material's state layers (hover 8%, pressed 12%).
QColor over(const QColor &base, const QColor &layer, double opacity)
{
    return QColor::fromRgbF(float(base.redF() * (1 - opacity) + layer.redF() * opacity),
                            float(base.greenF() * (1 - opacity) + layer.greenF() * opacity),
                            float(base.blueF() * (1 - opacity) + layer.blueF() * opacity));
}

bool g_fontsLoaded = false;

} // namespace

Lab toLab(const QColor &color)
{
    const double r = toLinear(color.redF()), g = toLinear(color.greenF()), b = toLinear(color.blueF());
    const double x = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
    const double y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
    const double z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
    const double fx = labF(x / kXn), fy = labF(y / kYn), fz = labF(z / kZn);
    return {116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double chromaOf(const Lab &lab) { return std::hypot(lab.a, lab.b); }

double hueOf(const Lab &lab)
{
    double h = std::atan2(lab.b, lab.a) * 180.0 / kPi;
    return h < 0 ? h + 360.0 : h;
}

TonalPalette TonalPalette::fromColor(const QColor &color)
{
    const Lab lab = toLab(color);
    return {hueOf(lab), chromaOf(lab)};
}

QColor TonalPalette::tone(double t) const
{
    const double l = qBound(0.0, t, 100.0);
    const double h = m_hue * kPi / 180.0;
    auto at = [&](double c) { return labToLinear(l, c * std::cos(h), c * std::sin(h)); };
    double chroma = m_chroma;
    if (!inGamut(at(chroma))) {
        double lo = 0, hi = chroma;
        for (int i = 0; i < 40; ++i) {
            const double mid = (lo + hi) / 2;
            (inGamut(at(mid)) ? lo : hi) = mid;
        }
        chroma = lo;
    }
    const LinearRgb c = at(chroma);
    return QColor(channel(c.r), channel(c.g), channel(c.b));
}

Scheme Scheme::fromSeed(QRgb seed)
{
    const TonalPalette source = TonalPalette::fromColor(QColor::fromRgba(seed));
    const double hue = source.hue();
    const TonalPalette p(hue, std::max(source.chroma(), 48.0));
    const TonalPalette s(hue, 16.0);
    const TonalPalette t(std::fmod(hue + 60.0, 360.0), 24.0);
    const TonalPalette n(hue, 4.0);
    const TonalPalette nv(hue, 8.0);
    const TonalPalette e(30.0, 80.0);
    const TonalPalette green(140.0, 60.0);
    const TonalPalette orange(65.0, 70.0);

    Scheme c;
    c.primary = p.tone(40), c.onPrimary = p.tone(100), c.primaryContainer = p.tone(90), c.onPrimaryContainer = p.tone(10);
    c.secondary = s.tone(40), c.onSecondary = s.tone(100), c.secondaryContainer = s.tone(90),
    c.onSecondaryContainer = s.tone(10);
    c.tertiary = t.tone(40), c.onTertiary = t.tone(100), c.tertiaryContainer = t.tone(90), c.onTertiaryContainer = t.tone(10);
    c.error = e.tone(40), c.onError = e.tone(100), c.errorContainer = e.tone(90), c.onErrorContainer = e.tone(10);
    c.surface = n.tone(98), c.onSurface = n.tone(10), c.surfaceVariant = nv.tone(90), c.onSurfaceVariant = nv.tone(30);
    c.surfaceContainerLowest = n.tone(100), c.surfaceContainerLow = n.tone(96), c.surfaceContainer = n.tone(94),
    c.surfaceContainerHigh = n.tone(92), c.surfaceContainerHighest = n.tone(90);
    c.outline = nv.tone(50), c.outlineVariant = nv.tone(80);
    c.inverseSurface = n.tone(20), c.inverseOnSurface = n.tone(95), c.inversePrimary = p.tone(80);
    c.scrim = n.tone(0), c.shadow = n.tone(0);
    c.success = green.tone(70), c.warning = orange.tone(70);
    return c;
}

const Scheme &scheme()
{
    static const Scheme s = Scheme::fromSeed(kSeed);
    return s;
}

QString textStyleName(TextStyle style)
{
    static const char *const names[] = {"displayLarge", "displayMedium", "displaySmall", "headlineLarge",
                                        "headlineMedium", "headlineSmall", "titleLarge", "titleMedium",
                                        "titleSmall", "bodyLarge", "bodyMedium", "bodySmall",
                                        "labelLarge", "labelMedium", "labelSmall"};
    return QString::fromLatin1(names[int(style)]);
}

int textStylePixelSize(TextStyle style)
{
    static const int sizes[] = {57, 45, 36, 32, 28, 24, 22, 16, 14, 16, 14, 12, 14, 12, 11};
    return sizes[int(style)];
}

QFont::Weight textStyleWeight(TextStyle style)
{
    switch (style) {
    case TextStyle::TitleMedium:
    case TextStyle::TitleSmall:
    case TextStyle::LabelLarge:
    case TextStyle::LabelMedium:
    case TextStyle::LabelSmall:
        return QFont::Medium;
    default:
        return QFont::Normal;
    }
}

void setTextStyle(QWidget *widget, TextStyle style)
{
    widget->setProperty("textStyle", textStyleName(style));
    repolish(widget);
}

bool fontsLoaded() { return g_fontsLoaded; }

const ShippedFace kShippedFaces[2] = {
    {":/assets/fonts/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 759720, 0xbab402ebu},
    {":/assets/fonts/DejaVuSans-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 708920, 0x290ad7d3u},
};

std::optional<quint32> fontChecksum(QIODevice &font)
{
    const auto be32 = [](const QByteArray &b, qsizetype at) {
        return quint32(quint8(b[at])) << 24 | quint32(quint8(b[at + 1])) << 16 | quint32(quint8(b[at + 2])) << 8 | quint32(quint8(b[at + 3]));
    };
    if (!font.seek(0))
        return std::nullopt;
    const QByteArray header = font.read(12);
    if (header.size() < 12)
        return std::nullopt;
    const int tables = quint8(header[4]) << 8 | quint8(header[5]);
    const QByteArray directory = font.read(qint64(tables) * 16);
    if (directory.size() < tables * 16)
        return std::nullopt;
    for (int i = 0; i < tables; ++i) {
        if (directory.mid(i * 16, 4) != "head")
            continue;
        // checkSumAdjustment is the third field of the head table.
        if (!font.seek(qint64(be32(directory, i * 16 + 8)) + 8))
            return std::nullopt;
        const QByteArray field = font.read(4);
        return field.size() == 4 ? std::optional<quint32>(be32(field, 0)) : std::nullopt;
    }
    return std::nullopt;
}

bool holdsFace(const QString &path, const ShippedFace &face)
{
    QFile file(path);
    return file.size() == face.size && file.open(QIODevice::ReadOnly) && fontChecksum(file) == face.checksum;
}

namespace {

// A compiled-in font. Stored uncompressed, its bytes are handed over where they lie (compiled-in resources stay
// registered for the whole run); addApplicationFont() would read a copy onto the heap and keep it.
int addCompiledInFont(const QString &path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char *>(resource.data()), qsizetype(resource.size())));
    return QFontDatabase::addApplicationFont(path);
}

} // namespace

QFont baseFont()
{
    if (!g_fontsLoaded) {
        // Registered from the compiled-in assets, so the program never depends on what the machine has. Where
        // the machine's font package holds the very same face, that file is used instead: fontconfig lists it
        // anyway and Qt draws some text from it (a line edit's first layout, fallbacks), so with the
        // compiled-in bytes registered too the program kept two copies of one face in memory. A copy the font
        // configuration lists (as the only file of its face) is in the font database already and is not
        // registered a second time.
        bool all = true;
        for (const ShippedFace &face : kShippedFaces) {
            const QString machineCopy = QString::fromLatin1(face.machineCopy);
            const bool machineHas = holdsFace(machineCopy, face);
            const bool inPlace = machineHas
                && (ui::machineListsFontFileAlone(machineCopy) || QFontDatabase::addApplicationFont(machineCopy) >= 0);
            all = (inPlace || addCompiledInFont(QString::fromLatin1(face.resource)) >= 0) && all;
        }
        g_fontsLoaded = all;
    }
    QFont font(QString::fromLatin1(kFontFamily));
    font.setPixelSize(14);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

QString styleSheet()
{
    const Scheme &c = scheme();
    QString css;
    css += QStringLiteral(
               "QPushButton[variant=\"filled\"] { background: %1; color: %2; border: none; border-radius: 20px;"
               " min-height: 40px; padding: 0 24px; font-size: 14px; font-weight: bold; }"
               "QPushButton[variant=\"filled\"]:hover { background: %3; }"
               "QPushButton[variant=\"filled\"]:pressed { background: %4; }"
               "QPushButton[variant=\"filled\"]:disabled { background: %5; color: %6; }")
               .arg(hex(c.primary), hex(c.onPrimary), hex(over(c.primary, c.onPrimary, 0.08)),
                    hex(over(c.primary, c.onPrimary, 0.12)), rgba(c.onSurface, 0.12), rgba(c.onSurface, 0.38));
    css += QStringLiteral(
               "QPushButton[variant=\"tonal\"] { background: %1; color: %2; border: none; border-radius: 20px;"
               " min-height: 40px; padding: 0 24px; font-size: 14px; font-weight: bold; }"
               "QPushButton[variant=\"tonal\"]:hover { background: %3; }"
               "QPushButton[variant=\"tonal\"]:pressed { background: %4; }")
               .arg(hex(c.secondaryContainer), hex(c.onSecondaryContainer),
                    hex(over(c.secondaryContainer, c.onSecondaryContainer, 0.08)),
                    hex(over(c.secondaryContainer, c.onSecondaryContainer, 0.12)));
    css += QStringLiteral(
               "QPushButton[variant=\"outlined\"] { background: transparent; color: %1; border: 1px solid %2;"
               " border-radius: 20px; min-height: 40px; padding: 0 24px; font-size: 14px; font-weight: bold; }"
               "QPushButton[variant=\"outlined\"]:hover { background: %3; }"
               "QPushButton[variant=\"outlined\"]:pressed { background: %4; }"
               "QPushButton[variant=\"outlined\"]:focus { border: 1px solid %1; }")
               .arg(hex(c.primary), hex(c.outline), rgba(c.primary, 0.08), rgba(c.primary, 0.12));
    css += QStringLiteral(
               "QPushButton[variant=\"text\"] { background: transparent; color: %1; border: none; border-radius: 20px;"
               " min-height: 40px; padding: 0 12px; font-size: 14px; font-weight: bold; }"
               "QPushButton[variant=\"text\"]:hover { background: %2; }"
               "QPushButton[variant=\"text\"]:pressed { background: %3; }")
               .arg(hex(c.primary), rgba(c.primary, 0.08), rgba(c.primary, 0.12));
    css += QStringLiteral(
               "QPushButton[variant=\"icon\"], QToolButton[variant=\"icon\"] { background: transparent; border: none;"
               " border-radius: 20px; min-width: 40px; min-height: 40px; }"
               "QPushButton[variant=\"icon\"]:hover, QToolButton[variant=\"icon\"]:hover { background: %1; }"
               "QPushButton[variant=\"icon\"]:pressed, QToolButton[variant=\"icon\"]:pressed { background: %2; }")
               .arg(rgba(c.onSurfaceVariant, 0.08), rgba(c.onSurfaceVariant, 0.12));
    // The keyboard's place: a ring that follows the button's rounded shape, in place of the style's square
    // dotted rectangle (which, drawn inside a rounded button, made it look pressed). The padding gives back
    // what the ring takes, so the text does not move.
    css += QStringLiteral(
               "QPushButton, QToolButton { outline: none; }"
               "QPushButton[variant=\"filled\"]:focus, QPushButton[variant=\"tonal\"]:focus"
               " { border: 2px solid %1; padding: 0 22px; }"
               "QPushButton[variant=\"outlined\"]:focus { border: 2px solid %2; padding: 0 23px; }"
               "QPushButton[variant=\"text\"]:focus { border: 2px solid %2; padding: 0 10px; }"
               "QPushButton[variant=\"icon\"]:focus, QToolButton[variant=\"icon\"]:focus { border: 2px solid %2; }")
               .arg(hex(c.onPrimaryContainer), hex(c.primary));
    css += QStringLiteral(
               "QLineEdit[variant=\"outlined\"] { background: %1; color: %2; border: 1px solid %3; border-radius: 4px;"
               " padding: 0 12px; min-height: 54px; max-height: 54px; font-size: 16px;"
               " selection-background-color: %4; selection-color: %5; }"
               "QLineEdit[variant=\"outlined\"]:hover { border: 1px solid %2; }"
               "QLineEdit[variant=\"outlined\"]:focus { border: 2px solid %4; padding: 0 11px; }")
               .arg(hex(c.surfaceContainerLowest), hex(c.onSurface), hex(c.outline), hex(c.primary), hex(c.onPrimary));
    // Every hidden text shows "•" (an attribute selector here would not reach the line edit's own lookup).
    css += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }");
    // Type scale.
    for (int i = 0; i <= int(TextStyle::LabelSmall); ++i) {
        const auto style = TextStyle(i);
        css += QStringLiteral("[textStyle=\"%1\"] { font-size: %2px; font-weight: %3; }")
                   .arg(textStyleName(style))
                   .arg(textStylePixelSize(style))
                   .arg(textStyleWeight(style) >= QFont::Medium ? 500 : 400);
    }
    css += QStringLiteral("[emphasis=\"bold\"] { font-weight: bold; }");
    css += QStringLiteral("QLabel[tone=\"variant\"] { color: %1; }"
                          "QLabel[tone=\"primary\"] { color: %2; }"
                          "QLabel[tone=\"error\"] { color: %3; }")
               .arg(hex(c.onSurfaceVariant), hex(c.primary), hex(c.error));
    css += QStringLiteral(
               "QFrame[surface=\"sheet\"] { background: %1; border-top-left-radius: 20px;"
               " border-top-right-radius: 20px; }"
               "QFrame[surface=\"dialog\"] { background: %2; border-radius: 28px; }"
               "QFrame[surface=\"card\"] { background: %3; border-radius: 12px; }"
               "QFrame[surface=\"appBar\"] { background: %4; }"
               "QFrame[surface=\"snackBar\"] { background: %5; border-radius: 4px; }"
               "QFrame[surface=\"snackBar\"] QLabel { color: %6; font-size: 14px; }"
               "QFrame[surface=\"snackBar\"] QPushButton { color: %7; background: transparent; border: none;"
               " font-weight: bold; padding: 0 8px; min-height: 36px; }"
               "QFrame[role=\"divider\"] { background: %8; border: none; min-height: 1px; max-height: 1px; }"
               "QFrame[role=\"page\"] { background: %9; }")
               .arg(hex(c.surfaceContainerLow), hex(c.surfaceContainerHigh), hex(c.surfaceContainerLowest),
                    hex(c.surface), hex(c.inverseSurface), hex(c.inverseOnSurface), hex(c.inversePrimary),
                    hex(c.outlineVariant), hex(c.surface));
    css += QStringLiteral("QLabel[role=\"badge\"] { background: %1; color: %2; border-radius: 8px; font-size: 11px;"
                          " font-weight: bold; padding: 0 4px; min-height: 16px; max-height: 16px; min-width: 8px; }")
               .arg(hex(c.error), hex(c.onError));
    // Scroll bars: a dark thumb on a clear track. The platform style draws its thumb lighter than its track,
    // which on these light surfaces reads the wrong way round: the track's darker rest looks like the thumb,
    // at the bottom while the page shows its top.
    css += QStringLiteral(
               "QScrollBar:vertical { background: transparent; border: none; width: 10px; margin: 0; }"
               "QScrollBar:horizontal { background: transparent; border: none; height: 10px; margin: 0; }"
               "QScrollBar::handle { background: %1; border: none; border-radius: 3px; }"
               "QScrollBar::handle:vertical { min-height: 32px; margin: 2px; }"
               "QScrollBar::handle:horizontal { min-width: 32px; margin: 2px; }"
               "QScrollBar::handle:hover, QScrollBar::handle:pressed { background: %2; }"
               "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0; height: 0; }"
               "QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
               .arg(rgba(c.onSurfaceVariant, 0.45), rgba(c.onSurfaceVariant, 0.7));
    css += QStringLiteral("QScrollArea[role=\"plain\"] { background: transparent; border: none; }"
                          "QScrollArea[role=\"plain\"] > QWidget > QWidget { background: transparent; }");
    return css;
}

void install()
{
    auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    if (!app || app->property("corvaneThemeInstalled").toBool())
        return;
    app->setProperty("corvaneThemeInstalled", true);
    QApplication::setFont(baseFont());

    const Scheme &c = scheme();
    QPalette p = QApplication::palette();
    p.setColor(QPalette::Window, c.surface);
    p.setColor(QPalette::WindowText, c.onSurface);
    p.setColor(QPalette::Base, c.surfaceContainerLowest);
    p.setColor(QPalette::AlternateBase, c.surfaceContainer);
    p.setColor(QPalette::Text, c.onSurface);
    p.setColor(QPalette::PlaceholderText, c.onSurfaceVariant);
    p.setColor(QPalette::Button, c.surfaceContainerLow);
    p.setColor(QPalette::ButtonText, c.primary);
    p.setColor(QPalette::BrightText, c.onError);
    p.setColor(QPalette::Highlight, c.primary);
    p.setColor(QPalette::HighlightedText, c.onPrimary);
    p.setColor(QPalette::Link, c.primary);
    p.setColor(QPalette::LinkVisited, c.tertiary);
    p.setColor(QPalette::ToolTipBase, c.inverseSurface);
    p.setColor(QPalette::ToolTipText, c.inverseOnSurface);
    p.setColor(QPalette::Light, c.surfaceContainerLowest);
    p.setColor(QPalette::Midlight, c.surfaceContainerHigh);
    p.setColor(QPalette::Mid, c.outlineVariant);
    p.setColor(QPalette::Dark, c.outline);
    p.setColor(QPalette::Shadow, c.shadow);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor disabled = c.onSurface;
        disabled.setAlphaF(0.38f);
        p.setColor(QPalette::Disabled, role, disabled);
    }
    QApplication::setPalette(p);
    app->setStyleSheet(styleSheet());
}

void apply(QWidget *root)
{
    install();
    QPalette p = root->palette();
    p.setColor(QPalette::Window, scheme().surface);
    root->setPalette(p);
    root->setAutoFillBackground(true);
}

void repolish(QWidget *widget)
{
    if (!widget->style())
        return;
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

} // namespace theme
