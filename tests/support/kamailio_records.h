#pragma once
// The account records of the "kamailio" fixture's users 1001–1004 as a node hands them out.

#include "kamailio_fixture.h"

#include "core/json_util.h"

namespace testenv {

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
