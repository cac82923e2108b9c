#include "kit/theme/kit_fonts.h"

#include "kit/theme/bk_icon.h"
#include "ui/font_files.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QPainter>

namespace kit {
namespace {

// Where the packages put the files; a bundle may carry them in a fonts folder beside the program.
QStringList fontFolders(const char *package)
{
    return {QStringLiteral("/usr/share/fonts/truetype/") + QLatin1String(package),
            QCoreApplication::applicationDirPath() + QStringLiteral("/fonts")};
}

// The first copy of the file found. One the font configuration lists is in the font database already, and
// registering it again would only repeat its reading; unless the machine holds other files of the same family
// and style (the icon font's WOFF copies), of which the database could draw any: registered after the
// database is filled, the file found here is the one drawn.
bool addFirst(const char *package, const QString &file)
{
    for (const QString &dir : fontFolders(package)) {
        const QString path = dir + QLatin1Char('/') + file;
        if (!QFile::exists(path))
            continue;
        if (ui::machineListsFontFileAlone(path))
            return true;
        if (QFontDatabase::addApplicationFont(path) >= 0)
            return true;
    }
    return false;
}

bool loadText()
{
    // The font database reads the machine's fonts first: a face registered before that is shadowed by the
    // machine's entries of the same family, and for the icons those include the WOFF2 copy, which FreeType
    // unpacks onto the heap (350 KB, with the Brotli libraries) where the TTF registered here is only mapped.
    QFontDatabase::families();
    bool all = true;
    for (const char *face : {"Regular", "Light", "Medium", "Semibold", "Bold", "Heavy", "Black", "Italic"})
        all = addFirst("lato", QStringLiteral("Lato-%1.ttf").arg(QLatin1String(face))) && all;
    if (!all)
        qWarning("kit: the Lato font files (fonts-lato) are missing; text falls back to the default face");
    return all;
}

bool loadIcons()
{
    textFontLoaded(); // the database is filled first, see above
    const bool found = addFirst("material-design-icons-iconfont", QStringLiteral("MaterialIcons-Regular.ttf"));
    if (!found)
        qWarning("kit: the Material icon font (fonts-material-design-icons-iconfont) is missing; icons stay blank");
    return found;
}

} // namespace

bool textFontLoaded()
{
    static const bool loaded = loadText();
    return loaded;
}

bool iconFontLoaded()
{
    static const bool loaded = loadIcons();
    return loaded;
}

bool registerFonts() { return textFontLoaded() && iconFontLoaded(); }

QFont iconFont(double pixelSize)
{
    iconFontLoaded();
    QFont font(QString::fromLatin1(kIconFamily));
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setStyleStrategy(QFont::NoFontMerging);
    return font;
}

QPixmap glyphPixmap(char16_t codepoint, int size, const QColor &color, int quarterTurns, qreal devicePixelRatio)
{
    if (!codepoint || size <= 0)
        return {};
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    if (quarterTurns % 4) {
        p.translate(size / 2.0, size / 2.0);
        p.rotate(90.0 * (quarterTurns % 4));
        p.translate(-size / 2.0, -size / 2.0);
    }
    p.setFont(iconFont(size));
    p.setPen(color);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, QString(QChar(codepoint)));
    return pixmap;
}

QPixmap materialPixmap(const QString &name, int size, const QColor &color, qreal devicePixelRatio)
{
    return glyphPixmap(materialCodepoint(name), size, color, 0, devicePixelRatio);
}

QIcon materialIcon(const QString &name, int size, const QColor &color)
{
    QIcon icon;
    const QPixmap normal = materialPixmap(name, size, color);
    if (normal.isNull())
        return icon;
    icon.addPixmap(normal);
    QColor dim = color;
    dim.setAlphaF(color.alphaF() * 0.38);
    icon.addPixmap(materialPixmap(name, size, dim), QIcon::Disabled);
    return icon;
}

QPixmap iconPixmap(const QString &reference, int size, const QColor &color, qreal devicePixelRatio)
{
    if (reference.startsWith(QLatin1String(kMaterialPrefix)))
        return materialPixmap(reference.mid(int(qstrlen(kMaterialPrefix))), size, color, devicePixelRatio);
    return ui::svgPixmap(reference, size, color, devicePixelRatio);
}

} // namespace kit
