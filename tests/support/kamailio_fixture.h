#pragma once
// Where the "kamailio" fixture runs (its folder with the test CA, its WSS port) and the account records of its
// users 1001–1004 as a node hands them out ("localhost" is the one name the server treats as itself on every port).

#include "globals/json_util.h"

#include <QString>
#include <QtGlobal>

namespace testenv {

inline QString kamailioRunDir()
{
    const QString d = qEnvironmentVariable("CORVANE_KAMAILIO_RUNDIR");
    return d.isEmpty() ? QStringLiteral("/tmp/corvane-kamailio-run") : d;
}

inline int kamailioWssPort()
{
    const int p = qEnvironmentVariableIntValue("CORVANE_KAMAILIO_WSS_PORT");
    return p > 0 ? p : 25443;
}

inline Json kamailioRecord(int user)
{
    return Json{{"sip_server", "localhost"},
                {"sip_portnum", json::s(QStringLiteral(":%1").arg(kamailioWssPort()))},
                {"auth_user", json::s(QString::number(user))},
                {"auth_password", json::s(QStringLiteral("secret%1").arg(user))},
                {"display_name", json::s(QStringLiteral("User %1").arg(user))},
                {"roleid", "default"}};
}

} // namespace testenv
