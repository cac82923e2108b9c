/*
 * Gives the documents folder's absolute path, created if missing, or an empty string when that
 * fails.
 */
#include "standard_paths_qt.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

QString QtStandardPaths::documentsDirectory() const
{
    const QString path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (path.isEmpty() || !QDir().mkpath(path))
        return QString();
    return QDir(path).absolutePath();
}

} // namespace platform
