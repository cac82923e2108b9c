#pragma once
// Where the "kamailio" fixture runs (its folder with the test CA, its WSS port) and the account records of its
// users 1001–1004 as a node hands them out ("localhost" is the one name the server treats as itself on every port).

#include "globals/json_util.h"
#include "sip/user_agent.h"

#include <QFile>
#include <QSslCertificate>
#include <QUrl>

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

// A user agent of the server's user as a program on this machine would set it up (server name "localhost",
// the server's own CA trusted).
inline sip::UserAgentSettings kamailioAgentSettings(int user)
{
    const int port = kamailioWssPort();
    sip::UserAgentSettings s;
    s.webSocketUrl = QUrl(QStringLiteral("wss://localhost:%1/ws").arg(port));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://localhost")},
                      {QStringLiteral("Host"), QStringLiteral("localhost:%1").arg(port)}};
    QFile ca(kamailioRunDir() + QStringLiteral("/tls/ca.pem"));
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    s.uri = QStringLiteral("%1@localhost").arg(user);
    s.authorizationUser = QString::number(user);
    s.password = QStringLiteral("secret%1").arg(user);
    s.displayName = QStringLiteral("User %1").arg(user);
    return s;
}

} // namespace testenv
