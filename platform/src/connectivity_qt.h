#pragma once
#include <platform/connectivity.h>

#include <QObject>

namespace platform {

// Connectivity from Qt's network-information backend (NetworkManager on Linux). Where no backend answers,
// the machine counts as connected, so a missing daemon never blocks sign-in.
// The backend (a plugin and its connection to the system bus, some 3.5 ms) is loaded at the first read, not
// when the service is made: the program makes its services before its window's first paint and reads the
// connectivity only after it. Changes are reported from that read on; the read itself gives the state then.
class QtConnectivity : public QObject, public Connectivity {
    Q_OBJECT
public:
    ConnectivityKind current() const override;

private:
    bool loadBackend() const;
    mutable bool m_tried = false;
    mutable bool m_backend = false;
};

} // namespace platform
