#pragma once
#include <platform/url_launcher.h>

namespace platform {

// The desktop's own handlers (xdg-open and friends) through QDesktopServices.
class QtUrlLauncher : public UrlLauncher {
public:
    bool canLaunch(const QUrl &url) const override;
    bool launch(const QUrl &url) override;
};

} // namespace platform
