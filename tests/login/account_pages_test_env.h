#pragma once
// What the tests of the signed-out account screens share: a URL opener that records what it is asked to
// open, and a wait for a state's next change.

#include "login_test_env.h"

#include <platform/url_launcher.h>

#include <QList>
#include <QSignalSpy>
#include <QUrl>

namespace logintest {

class LauncherDouble : public platform::UrlLauncher {
public:
    bool canLaunch(const QUrl &url) const override { return answerCanLaunch && url.isValid(); }
    bool launch(const QUrl &url) override
    {
        launched << url;
        return launchSucceeds;
    }
    bool launchInWebView(const QUrl &url) override
    {
        inWebView << url;
        return launchSucceeds;
    }
    bool answerCanLaunch = true;
    bool launchSucceeds = true;
    QList<QUrl> launched;
    QList<QUrl> inWebView;
};

} // namespace logintest
