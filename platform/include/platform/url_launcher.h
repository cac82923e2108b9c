#pragma once
// Opening addresses in an outside application (the browser for web addresses, the telephony handler for
// "tel:").

#include <QUrl>

namespace platform {

class UrlLauncher {
public:
    static constexpr const char *kKey = "url_launcher";
    using Interface = UrlLauncher;
    virtual ~UrlLauncher() = default;
    // Whether this launcher will try to open the address at all.
    virtual bool canLaunch(const QUrl &url) const = 0;
    // Hands the address to the desktop; false when nothing took it.
    virtual bool launch(const QUrl &url) = 0;
    // Opens the address in a web view inside the program where the platform has one; a desktop without one
    // hands it to the browser. False when nothing took it.
    virtual bool launchInWebView(const QUrl &url) { return launch(url); }
};

} // namespace platform
