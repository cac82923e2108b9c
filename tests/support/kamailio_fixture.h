#pragma once
// Where the "kamailio" fixture runs (its folder with the test CA, its WSS port) and the user agent settings of
// its users 1001–1004 ("localhost" is the one name the server treats as itself on every port). Qt and the SIP
// library only: the account records a node hands out are in kamailio_records.h.

#include "sip/user_agent.h"
#include "testenv.h"

#include <QDebug>
#include <QFile>
#include <QSslCertificate>
#include <QUrl>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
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

// The contacts the server holds for a user right now (its registrations), read over the fixture's control
// socket with kamcmd ("ul.dump"). A failing kamcmd fails the calling test through the QVERIFY it feeds.
inline std::optional<QStringList> kamailioBindings(int user)
{
    QByteArray out;
    const QString ctl = QStringLiteral("unix:%1/kamailio_ctl").arg(kamailioRunDir());
    if (run(QStringLiteral("/usr/sbin/kamcmd"), {QStringLiteral("-s"), ctl, QStringLiteral("ul.dump")}, &out, 10000) != 0)
        return std::nullopt;
    if (qEnvironmentVariableIsSet("CORVANE_PRINT_UL_DUMP"))
        qInfo().noquote() << out;
    // Each AoR block lists its contacts as "Address: <uri>" lines up to the next "AoR:".
    QStringList contacts;
    bool mine = false;
    static const QRegularExpression aor(QStringLiteral("^\\s*AoR:\\s*(\\S+)"));
    static const QRegularExpression address(QStringLiteral("^\\s*Address:\\s*(\\S+)"));
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        if (const QRegularExpressionMatch m = aor.match(line); m.hasMatch()) {
            const QString name = m.captured(1);
            mine = name == QString::number(user) || name.startsWith(QString::number(user) + QLatin1Char('@'));
        } else if (const QRegularExpressionMatch m = address.match(line); m.hasMatch() && mine) {
            contacts << m.captured(1);
        }
    }
    return contacts;
}

// A SIP server of the test's own, on ports of its own: the fixture's script (CORVANE_KAMAILIO_SCRIPT) in
// runDir, for a test that stops and starts the server under a running agent, which the shared one must not.
// Stopped at the end when it still runs.
class OwnKamailio {
public:
    OwnKamailio(QString runDir, int udpPort, int wsPort, int wssPort) : runDir(std::move(runDir))
    {
        qputenv("RUNDIR", this->runDir.toLocal8Bit());
        qputenv("UDP_PORT", QByteArray::number(udpPort));
        qputenv("WS_PORT", QByteArray::number(wsPort));
        qputenv("WSS_PORT", QByteArray::number(wssPort));
    }
    ~OwnKamailio()
    {
        if (m_running)
            stop();
    }
    bool start()
    {
        QByteArray out;
        const int rc = run(QStringLiteral("bash"), {script, QStringLiteral("start")}, &out);
        if (rc != 0)
            qWarning() << out;
        m_running = rc == 0;
        return m_running;
    }
    bool stop()
    {
        m_running = false;
        return run(QStringLiteral("bash"), {script, QStringLiteral("stop")}) == 0;
    }

    const QString script = qEnvironmentVariable("CORVANE_KAMAILIO_SCRIPT");
    const QString runDir;

private:
    bool m_running = false;
};

} // namespace testenv
