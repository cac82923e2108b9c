#include "demo_servers.h"

#include "answering_agent.h"

#include "central_double.h"
#include "node_double.h"
#include "node_ws_double.h"
#include "test_pki.h"

#include "core/json_util.h"
#include "support/testenv.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCertificate>
#include <QTest>

namespace demo {

namespace {

constexpr int kWait = 20000;
const QString kNodeHost = QStringLiteral("localhost"); // the SIP server's own name, so the node is its host

struct Extension {
    int number;
    const char *name;
};
// The node's extensions besides the user's own 1001: the answering agent and two that are never registered.
const Extension kExtensions[] = {{DemoServers::kAnsweringExtension, "Answering"}, {1003, "Front desk"}, {1004, "Kitchen"}};

QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679";
    QString out;
    for (int i = 0; i < 10; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

} // namespace

struct DemoServers::Doubles {
    doubles::CentralDouble central;
    doubles::NodeDouble node;
    doubles::NodeWsDouble link;
};

DemoServers::DemoServers(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

DemoServers::~DemoServers() { stop(); }

QString DemoServers::settingsFile() const { return m_options.runDir + QStringLiteral("/settings.ini"); }
QString DemoServers::caBundle() const { return m_options.runDir + QStringLiteral("/ca-bundle.pem"); }

bool DemoServers::runScript(const QString &action, QString *output)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNDIR"), m_options.runDir + QStringLiteral("/sip-server"));
    env.insert(QStringLiteral("UDP_PORT"), QString::number(m_options.sipUdpPort));
    env.insert(QStringLiteral("WS_PORT"), QString::number(m_options.sipWsPort));
    env.insert(QStringLiteral("WSS_PORT"), QString::number(m_options.sipWssPort));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("bash"), {m_options.kamailioScript, action});
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qint64 DemoServers::sipServerPid() const
{
    QFile f(m_options.runDir + QStringLiteral("/sip-server/kamailio.pid"));
    if (!m_sipServerStarted || !f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().trimmed().toLongLong();
}

bool DemoServers::startSipServer()
{
    // A server a killed demo left behind in this folder is stopped (by the PID in its file), and the
    // certificates, valid two days, are made anew.
    runScript(QStringLiteral("stop"));
    QDir(m_options.runDir + QStringLiteral("/sip-server/tls")).removeRecursively();
    QString out;
    if (!runScript(QStringLiteral("start"), &out)) {
        m_error = QStringLiteral("the SIP server (Kamailio) did not start: %1").arg(out);
        return false;
    }
    m_sipServerStarted = true;
    return true;
}

void DemoServers::stopSipServer()
{
    if (!m_sipServerStarted)
        return;
    runScript(QStringLiteral("stop"));
    m_sipServerStarted = false;
}

bool DemoServers::start()
{
    stop();
    m_error.clear();
    if (!QDir().mkpath(m_options.runDir)) {
        m_error = QStringLiteral("cannot make the folder %1").arg(m_options.runDir);
        return false;
    }
    m_password = randomPassword();
    if (!startSipServer())
        return false;

    // One bundle for the doubles' CA and the SIP server's, as a deployment with a private CA has it.
    doubles::TestPki &pki = doubles::TestPki::instance();
    const QString sipCa = m_options.runDir + QStringLiteral("/sip-server/tls/ca.pem");
    QFile::remove(caBundle());
    if (!pki.isValid() || !pki.trustAlso(sipCa) || !QFile::copy(qEnvironmentVariable("CORVANE_CA_BUNDLE"), caBundle())) {
        m_error = QStringLiteral("the demo's certificates could not be made");
        stop();
        return false;
    }

    m_doubles = std::make_unique<Doubles>();
    const testenv::TestCa::Leaf leaf = pki.issue(kNodeHost, {kNodeHost, QStringLiteral("127.0.0.1")});
    if (!m_doubles->central.start()) {
        m_error = QStringLiteral("the central service double did not start");
        stop();
        return false;
    }
    if (!m_doubles->node.listen(QHostAddress(QStringLiteral("127.0.0.1")), doubles::NodeDouble::kPort, leaf.certificate, leaf.key)
        || !m_doubles->link.attach(m_doubles->node, kNodeHost)) {
        m_error = QStringLiteral("127.0.0.1:%1 (the node) is taken").arg(doubles::NodeDouble::kPort);
        stop();
        return false;
    }
    scriptDoubles();

    QSettings settings(settingsFile(), QSettings::IniFormat);
    settings.clear();
    settings.setValue(QStringLiteral("central_url"), m_doubles->central.url().toString());
    settings.setValue(QStringLiteral("uploads_url"), m_doubles->central.url().toString());
    settings.setValue(QStringLiteral("ca_bundle"), caBundle());
    settings.setValue(QStringLiteral("stun_host"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("front_desk_number"), QString::number(kExtensions[1].number));
    settings.setValue(QStringLiteral("support_email"), QStringLiteral("demo@localhost"));
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        m_error = QStringLiteral("cannot write %1").arg(settingsFile());
        stop();
        return false;
    }

    // The answering extension, registered with the SIP server like any phone.
    m_agent = std::make_unique<AnsweringAgent>();
    connect(m_agent.get(), &AnsweringAgent::registrationChanged, this, &DemoServers::pushPresence);
    sip::UserAgentSettings s;
    const int port = m_options.sipWssPort;
    s.webSocketUrl = QUrl(QStringLiteral("wss://localhost:%1/ws").arg(port));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://localhost")},
                      {QStringLiteral("Host"), QStringLiteral("localhost:%1").arg(port)}};
    QFile ca(sipCa);
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    const int user = kAnsweringExtension;
    s.uri = QStringLiteral("%1@localhost").arg(user);
    s.authorizationUser = QString::number(user);
    s.password = QStringLiteral("secret%1").arg(user);
    s.displayName = QString::fromLatin1(kExtensions[0].name);
    const bool started = testenv::await(m_agent->start(s), kWait).has_value();
    if (!started || !QTest::qWaitFor([&] { return m_agent->isRegistered(); }, kWait)) {
        m_error = QStringLiteral("the answering extension %1 did not register").arg(user);
        stop();
        return false;
    }
    return true;
}

void DemoServers::scriptDoubles()
{
    doubles::CentralDouble &central = m_doubles->central;
    doubles::NodeDouble &node = m_doubles->node;
    using doubles::Reply;

    // Sign-in: the demo user with this run's password, nobody else.
    // Wrong credentials get what the service answers them with (501), which the login screen words.
    Json signedIn = Json::object();
    signedIn["sessionId"] = "demo-session";
    signedIn["expire"] = 1893456000;
    signedIn["user"] = Json{{"username", json::s(m_user)}, {"id", "u-demo"}, {"fullName", "Demo User"}};
    signedIn["device"] = Json{{"id", "demo-device"}, {"type", "linux"}, {"version", "1"}, {"token", ""}};
    central.setHandler([this, signedIn](const doubles::Request &r) {
        return doubles::CentralDouble::signInOf(r, m_user, m_password, signedIn);
    });
    Json joins = Json::object();
    joins[kNodeHost.toStdString()] = Json{{"hostname", json::s(kNodeHost)}, {"status", "APPROVED"}, {"name", "Demo node"},
                                          {"kiv_key", json::s(node.kivKey())}, {"kiv_iv", json::s(node.kivIv())}};
    central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins));
    central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"ok", true}}));
    Json contacts = Json::array({Json{{"number", "1003"}, {"name", "Front desk"}, {"username", ""}, {"photo", ""}, {"info", ""}}});
    central.on(QStringLiteral("GET_CONTACTPHONELIST"), Reply::json(contacts));
    central.on(QStringLiteral("UPSERT_CONTACTPHONE"), Reply::json({{"ok", true}}));

    // The node: the user's account 1001 on the SIP server, and its extensions with their presence.
    node.setFallback(Reply::json({{"statusCode", 200}}));
    const Json account{{"sip_server", json::s(kNodeHost)},
                       {"sip_portnum", json::s(QStringLiteral(":%1").arg(m_options.sipWssPort))},
                       {"auth_user", json::s(QString::number(kUserExtension))},
                       {"auth_password", json::s(QStringLiteral("secret%1").arg(kUserExtension))},
                       {"display_name", "Demo User"},
                       {"roleid", "default"}};
    node.on(QStringLiteral("join"), Reply::json(Json{{"statusCode", 200}, {"roleid", "default"}, {"data", Json::array({account})}}));
    node.setHandler([this](const doubles::Request &r) -> std::optional<Reply> {
        if (r.key != QLatin1String("MORE_MYCONTACT_EXTENSIONS"))
            return std::nullopt;
        Json items = Json::array();
        for (const Extension &e : kExtensions) {
            const bool up = e.number == kAnsweringExtension && m_agent && m_agent->isRegistered();
            items.push_back(Json{{"number", std::to_string(e.number)}, {"name", e.name}, {"status", up ? "Reachable" : "Unreachable"}});
        }
        return Reply::json(Json{{"statusCode", 200}, {"data", {{"total", items.size()}, {"page_num", 1}, {"items", items}}}});
    });
    // A link that comes up hears where the answering extension is.
    connect(&m_doubles->link, &doubles::NodeWsDouble::clientConnected, this, [this] { pushPresence(); });
}

void DemoServers::pushPresence()
{
    if (!m_doubles)
        return;
    const bool up = m_agent && m_agent->isRegistered();
    m_doubles->link.sendContactStatus(QString::number(kAnsweringExtension), up ? QStringLiteral("Reachable") : QStringLiteral("Unreachable"));
}

void DemoServers::stop()
{
    if (m_agent) {
        m_agent->stop();
        QTest::qWait(200); // the un-REGISTER goes out
        m_agent.reset();
    }
    if (m_doubles) {
        m_doubles->link.stop();
        m_doubles->node.close();
        m_doubles->central.close();
        m_doubles.reset();
    }
    stopSipServer();
}

} // namespace demo
