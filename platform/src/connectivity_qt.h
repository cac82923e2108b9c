#pragma once
#include <platform/connectivity.h>

#include <QObject>

namespace platform {

// Connectivity from Qt's network-information backend (NetworkManager on Linux). Where no backend answers,
// the machine counts as connected, so a missing daemon never blocks sign-in.
class QtConnectivity : public QObject, public Connectivity {
    Q_OBJECT
public:
    QtConnectivity();
    ConnectivityKind current() const override;

private:
    bool m_backend = false;
};

} // namespace platform
