/*
 * Hands a URL to the desktop only when it is valid and has a scheme; launch() otherwise returns
 * false.
 */
#include "url_launcher_qt.h"

#include <QDesktopServices>

namespace platform {

bool QtUrlLauncher::canLaunch(const QUrl &url) const { return url.isValid() && !url.scheme().isEmpty(); }

bool QtUrlLauncher::launch(const QUrl &url)
{
    if (!canLaunch(url))
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace platform
