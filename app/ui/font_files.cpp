/*
 * Finds the file in fontconfig's system set by its given or canonical path, then scans the set
 * again for a different file with the same family and style. The answer is true only when the file
 * is listed and has no such rival; a path that does not resolve, or no font set at all, gives
 * false.
 */
#include "ui/font_files.h"

#include <QFile>
#include <QFileInfo>

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace ui {

namespace {

// A property that is absent or not a string reads as "", so the strcmp calls never get a null
// pointer. The text belongs to the pattern and must not be freed.
const char *stringOf(FcPattern *font, const char *object)
{
    FcChar8 *value = nullptr;
    return FcPatternGetString(font, object, 0, &value) == FcResultMatch && value ? reinterpret_cast<const char *>(value)
                                                                                : "";
}

} // namespace

bool machineListsFontFileAlone(const QString &path)
{
    // The configuration lists files by the path it found them at; a link is known by what it points to too.
    const QByteArray given = QFile::encodeName(path);
    const QByteArray canonical = QFile::encodeName(QFileInfo(path).canonicalFilePath());
    if (canonical.isEmpty())
        return false;
    FcFontSet *fonts = FcConfigGetFonts(nullptr, FcSetSystem);
    if (!fonts)
        return false;
    FcPattern *listed = nullptr;
    for (int i = 0; i < fonts->nfont && !listed; ++i) {
        const char *file = stringOf(fonts->fonts[i], FC_FILE);
        if (std::strcmp(file, given.constData()) == 0 || std::strcmp(file, canonical.constData()) == 0)
            listed = fonts->fonts[i];
    }
    if (!listed)
        return false;
    const char *family = stringOf(listed, FC_FAMILY);
    const char *style = stringOf(listed, FC_STYLE);
    for (int i = 0; i < fonts->nfont; ++i) {
        FcPattern *other = fonts->fonts[i];
        // Entries from the listed file itself are no rivals: one file can hold several faces.
        if (other != listed && std::strcmp(stringOf(other, FC_FILE), stringOf(listed, FC_FILE)) != 0
            && std::strcmp(stringOf(other, FC_FAMILY), family) == 0 && std::strcmp(stringOf(other, FC_STYLE), style) == 0)
            return false;
    }
    return true;
}

} // namespace ui
