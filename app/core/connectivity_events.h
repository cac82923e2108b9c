#pragma once
// Connectivity changes for every part of the app that waits for the connection to come back. The platform's
// connectivity service has one observer, the root page, which keeps Globals::connectivityState and passes
// each change on here. Main thread only.

#include <platform/connectivity.h>

#include <QObject>

class ConnectivityEvents : public QObject {
    Q_OBJECT
public:
    static ConnectivityEvents &instance();

    // A change as the platform reported it.
    void report(platform::ConnectivityKind kind);

Q_SIGNALS:
    void changed(platform::ConnectivityKind kind);
    // There was no connection and now there is one.
    void cameBack();

private:
    ConnectivityEvents() = default;
    bool m_offline = false;
};
