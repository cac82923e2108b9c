/*
 * Relays connectivity changes through one QObject, created on first use, and picks out the moment
 * a connection returns.
 */
#include "core/connectivity_events.h"

#include <QCoreApplication>
#include <QPointer>

ConnectivityEvents &ConnectivityEvents::instance()
{
    static QPointer<ConnectivityEvents> events;
    if (!events) {
        events = new ConnectivityEvents;
        // Freed with the application object, on its thread.
        if (QCoreApplication *app = QCoreApplication::instance())
            events->setParent(app);
    }
    return *events;
}

void ConnectivityEvents::report(platform::ConnectivityKind kind)
{
    const bool offline = kind == platform::ConnectivityKind::None;
    // m_offline starts false, so a first report of a working connection emits changed() but not
    // cameBack().
    const bool back = m_offline && !offline;
    m_offline = offline;
    Q_EMIT changed(kind);
    if (back)
        Q_EMIT cameBack();
}
