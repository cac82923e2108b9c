/*
 * Runs a small telephone service on loopback for one demo: the SIP server through a shell script,
 * doubles for the central service and the node in this process, and two AnsweringAgents registered
 * as phones. start() brings them up in order of dependence and writes the settings file that leads
 * a client to them; stop() takes them down, agents first. The scripted replies are set up once,
 * but several read the agents and passwords when a request arrives. Agent signals push presence
 * and channel rows over the node's link, and frames coming in on that link park, resume or mute
 * the agents' calls.
 */
#include "demo_servers.h"

#include "answering_agent.h"

#include "central_double.h"
#include "node_chat.h"
#include "node_double.h"
#include "node_ws_double.h"
#include "test_pki.h"

#include "core/json_util.h"
#include "support/testenv.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QSslCertificate>
#include <QTest>
#include <QTimer>

namespace demo {

namespace {

// Milliseconds, applied separately to an agent's start and to its registration, so one agent may
// take up to twice this long.
constexpr int kWait = 20000;
const QString kNodeHost = QStringLiteral("localhost"); // the SIP server's own name, so the node is its host

// The table of these is also read by position: start() takes the agents' names from entries 0 and
// 2, and scriptRecords() picks the other party with i % 3. Reordering it changes both.
struct Extension {
    int number;
    const char *name;
};
// The node's extensions besides the user's own 1001: the two agents and the front desk, never registered.
const Extension kExtensions[] = {{DemoServers::kAnsweringExtension, "Answering"},
                                 {DemoServers::kFrontDeskExtension, "Front desk"},
                                 {DemoServers::kCallBackExtension, "Call-back"}};

// Entries 0 and 1 of the table are used by index for the sign-in, the join reply and the inbox, so
// new users belong after them.
struct NodeUser {
    const char *username;
    const char *name;
    const char *role;
    const char *exten; // empty: none
};
// The node's users; the demo's two signed-in users first (both on 1001).
const NodeUser kNodeUsers[] = {{"demo", "Demo User", "admin", "1001"},
                               {"guest", "Guest User", "default", "1001"},
                               {"frontdesk", "Front desk", "employee", "1003"},
                               {"ana", "Ana Lopez", "employee", ""},
                               {"ben", "Ben Okafor", "employee", ""}};

// The user's side has this one channel name whichever agent the call is with, so a mute request
// for it does not tell which call is meant.
const QString kOwnChannel = QStringLiteral("PJSIP/1001-00000001");
// Builds the channel rows and is also what onLinkFrame() compares requests with, so a name sent
// out is recognised when it comes back: 1002 gives PJSIP/1002-00000002.
QString agentChannel(int extension) { return QStringLiteral("PJSIP/%1-00000002").arg(extension); }
const QString kCallContext = QStringLiteral("from-internal");
const QString kParkContext = QStringLiteral("parkedcalls");

// Converts before formatting: 14:05 at UTC+2 comes out as 12:05:00.
QString utcText(const QDateTime &when) { return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// An empty search text matches everything, so a search with nothing typed lists all rows.
bool contains(const QString &text, const QString &q) { return q.isEmpty() || text.contains(q, Qt::CaseInsensitive); }

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    image.save(&out, "PNG");
    return png;
}

// A round picture with initials on a colour of its own, as PNG bytes.
QByteArray avatarPicture(const QString &name, int hue)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Callers keep adding to the hue, so it is wrapped here: 401 becomes 41.
    p.setBrush(QColor::fromHsv(hue % 360, 120, 200));
    p.drawEllipse(image.rect());
    QString initials;
    // Takes the first character of up to two words, split at spaces only: "Front desk" gives "FD",
    // "Call-back" just "C", which then gets the larger font. A word that starts with another sign
    // is passed over.
    for (const QString &word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (initials.size() < 2 && word.at(0).isLetterOrNumber())
            initials += word.at(0).toUpper();
    QFont font = p.font();
    font.setPixelSize(initials.size() > 1 ? 48 : 56);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(image.rect(), Qt::AlignCenter, initials.isEmpty() ? QStringLiteral("?") : initials);
    // The painter has to let go of the image before it is encoded.
    p.end();
    return pngOf(image);
}

// The landing screen's picture: a dusk sky over a skyline, wide enough for any window.
QByteArray splashPicture()
{
    QImage image(1600, 1000, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0x1d, 0x2b, 0x53));
    sky.setColorAt(0.55, QColor(0x7e, 0x57, 0xc2));
    sky.setColorAt(1, QColor(0xff, 0xa7, 0x26));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 236, 179, 230));
    p.drawEllipse(QPointF(1150, 520), 120, 120);
    QRandomGenerator rng(53); // the same skyline every time
    int x = 0;
    while (x < image.width()) {
        // Buildings are 60 to 149 pixels wide and 180 to 539 high, drawn 6 pixels narrower than
        // their step so that the sky shows between them. The last one may run past the right edge,
        // where it is clipped.
        const int w = 60 + int(rng.bounded(90));
        const int h = 180 + int(rng.bounded(360));
        p.setBrush(QColor(0x1a, 0x12, 0x30));
        p.drawRect(x, image.height() - h, w - 6, h);
        p.setBrush(QColor(255, 213, 79, 200));
        // Each window position draws a number and about one in three is lit. These draws come from
        // the same generator as the building sizes, so a change to the grid also changes the
        // buildings that follow.
        for (int wy = image.height() - h + 20; wy < image.height() - 20; wy += 34)
            for (int wx = x + 10; wx < x + w - 20; wx += 22)
                if (rng.bounded(3) == 0)
                    p.drawRect(wx, wy, 8, 14);
        x += w;
    }
    p.end();
    return pngOf(image);
}

// The node's logo: a handset-coloured rounded square with a "C".
QByteArray logoPicture()
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath square;
    square.addRoundedRect(QRectF(4, 4, 120, 120), 28, 28);
    p.fillPath(square, QColor(0x00, 0x89, 0x7b));
    p.setPen(QPen(Qt::white, 14, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: starting at 45
    // degrees and running 270 leaves the gap on the right, which makes the "C".
    p.drawArc(QRectF(30, 30, 68, 68), 45 * 16, 270 * 16);
    p.end();
    return pngOf(image);
}

// Ten characters from the system's generator, not the seeded one used for the skyline. The
// alphabet leaves out characters easily mistaken for one another, such as l, I, 1, O and 0, since
// the password is read off a terminal and typed.
QString randomPassword()
{
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY34679";
    QString out;
    for (int i = 0; i < 10; ++i)
        out += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof(alphabet) - 1))]);
    return out;
}

} // namespace

// The order matters for destruction: chat is built on node and link is attached to it, so both are
// declared after it and go first.
struct DemoServers::Doubles {
    doubles::CentralDouble central;
    doubles::NodeDouble node;
    doubles::NodeWsDouble link;
    std::unique_ptr<doubles::NodeChat> chat;
};

DemoServers::DemoServers(Options options, QObject *parent) : QObject(parent), m_options(std::move(options)) {}

// The SIP server is started by a script and is not a child object of this one, so it has to be
// stopped explicitly.
DemoServers::~DemoServers() { stop(); }

QString DemoServers::settingsFile() const { return m_options.runDir + QStringLiteral("/settings.ini"); }
QString DemoServers::caBundle() const { return m_options.runDir + QStringLiteral("/ca-bundle.pem"); }

// Runs the SIP server's script with the folder and ports in its environment and blocks until it
// ends. True means a normal exit with code 0 within 60 seconds; a script that takes longer is
// killed and counts as failed.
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
    // Standard output and error arrive merged, so the text can serve as an error message. After a
    // timeout the caller's string is left as it was.
    if (output)
        *output = QString::fromLocal8Bit(p.readAll()).trimmed();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

qint64 DemoServers::sipServerPid() const
{
    QFile f(m_options.runDir + QStringLiteral("/sip-server/kamailio.pid"));
    // The flag is checked first so that a PID file left by an earlier run is not reported as this
    // run's server. A file without a number also gives 0.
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
    // Set only after the script succeeded; stopSipServer() and sipServerPid() rely on it.
    m_sipServerStarted = true;
    return true;
}

void DemoServers::stopSipServer()
{
    // Makes a repeated stop harmless, and keeps an object that started no server from stopping one
    // in the same folder.
    if (!m_sipServerStarted)
        return;
    runScript(QStringLiteral("stop"));
    m_sipServerStarted = false;
}

bool DemoServers::start()
{
    // Starting again is a restart: whatever an earlier start() left running goes first. From the
    // moment the SIP server is up, each failure below sets m_error and calls stop(), so a false
    // result leaves no half-started demo.
    stop();
    m_error.clear();
    if (!QDir().mkpath(m_options.runDir)) {
        m_error = QStringLiteral("cannot make the folder %1").arg(m_options.runDir);
        return false;
    }
    m_password = randomPassword();
    m_plainPassword = randomPassword();
    // Reset for each run, so the first link of this run schedules the front desk's message again.
    m_chatPushes = 0;
    m_chatPushed = false;
    if (!startSipServer())
        return false;

    // One bundle for the doubles' CA and the SIP server's, as a deployment with a private CA has it.
    doubles::TestPki &pki = doubles::TestPki::instance();
    const QString sipCa = m_options.runDir + QStringLiteral("/sip-server/tls/ca.pem");
    // QFile::copy() does not overwrite, so a bundle from an earlier run would make the copy below
    // fail.
    QFile::remove(caBundle());
    // The order of the conditions counts: the SIP server's CA is added first, and only then is the
    // bundle copied into the run folder.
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
    // The link is attached only once the node listens; if listening fails, attach() is not tried.
    if (!m_doubles->node.listen(QHostAddress(QStringLiteral("127.0.0.1")), doubles::NodeDouble::kPort, leaf.certificate, leaf.key)
        || !m_doubles->link.attach(m_doubles->node, kNodeHost)) {
        m_error = QStringLiteral("127.0.0.1:%1 (the node) is taken").arg(doubles::NodeDouble::kPort);
        stop();
        return false;
    }
    // Needs m_doubles, and runs before the agents exist; the replies that look at an agent
    // therefore check for null.
    scriptDoubles();

    QSettings settings(settingsFile(), QSettings::IniFormat);
    // Drops keys that an earlier run left in the same file.
    settings.clear();
    settings.setValue(QStringLiteral("central_url"), m_doubles->central.url().toString());
    settings.setValue(QStringLiteral("uploads_url"), m_doubles->central.url().toString());
    settings.setValue(QStringLiteral("ca_bundle"), caBundle());
    settings.setValue(QStringLiteral("stun_host"), QStringLiteral("127.0.0.1"));
    settings.setValue(QStringLiteral("front_desk_number"), QString::number(kFrontDeskExtension));
    settings.setValue(QStringLiteral("support_email"), QStringLiteral("demo@localhost"));
    // Writes the file now, so that status() tells whether it worked and a program started next
    // finds the values.
    settings.sync();
    if (settings.status() != QSettings::NoError) {
        m_error = QStringLiteral("cannot write %1").arg(settingsFile());
        stop();
        return false;
    }

    // The two agents, registered with the SIP server like any phone.
    m_agent = std::make_unique<AnsweringAgent>(AnsweringAgent::Mode::Echo);
    m_callBack = std::make_unique<AnsweringAgent>(AnsweringAgent::Mode::CallBack);
    m_callBack->setCallBackDelay(m_options.callBackDelay);
    // Connected before the agents start, so that their first registration already goes out as
    // presence.
    for (AnsweringAgent *agent : {m_agent.get(), m_callBack.get()}) {
        connect(agent, &AnsweringAgent::registrationChanged, this, &DemoServers::pushPresence);
        connect(agent, &AnsweringAgent::callChanged, this, &DemoServers::pushChannels);
    }
    // One agent after the other: the second is started only when the first has registered, and the
    // first failure ends the whole start.
    for (const auto &[agent, extension] : {std::pair{m_agent.get(), int(kAnsweringExtension)}, std::pair{m_callBack.get(), int(kCallBackExtension)}}) {
        const QString name = QString::fromLatin1(extension == kAnsweringExtension ? kExtensions[0].name : kExtensions[2].name);
        // Started once the first connection settled; the registration follows.
        const bool started = testenv::await(startAgent(*agent, extension, name), kWait).has_value();
        // The value of the finished task is not looked at, only that it came in time;
        // isRegistered() decides. Both waits keep the event loop running, which the agents need to
        // make any progress.
        if (!started || !QTest::qWaitFor([agent] { return agent->isRegistered(); }, kWait)) {
            m_error = QStringLiteral("the demo extension %1 did not register").arg(extension);
            stop();
            return false;
        }
    }
    return true;
}

// The agent is held by reference across the co_await, so it has to outlive the task; start() keeps
// both agents in members.
QCoro::Task<bool> DemoServers::startAgent(AnsweringAgent &agent, int extension, const QString &name)
{
    sip::UserAgentSettings s;
    const int port = m_options.sipWssPort;
    s.webSocketUrl = QUrl(QStringLiteral("wss://localhost:%1/ws").arg(port));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://localhost")},
                      {QStringLiteral("Host"), QStringLiteral("localhost:%1").arg(port)}};
    // The script makes this CA on each start, so it is read here, after the server is up. If the
    // file cannot be opened, the settings keep their default certificates.
    QFile ca(m_options.runDir + QStringLiteral("/sip-server/tls/ca.pem"));
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    s.uri = QStringLiteral("%1@localhost").arg(extension);
    s.authorizationUser = QString::number(extension);
    s.password = QStringLiteral("secret%1").arg(extension);
    s.displayName = name;
    co_return co_await agent.start(s);
}

void DemoServers::scriptDoubles()
{
    doubles::CentralDouble &central = m_doubles->central;
    doubles::NodeDouble &node = m_doubles->node;
    using doubles::Reply;

    // Sign-in: the two demo users with this run's passwords, nobody else.
    // Wrong credentials get what the service answers them with (501), which the login screen words.
    const auto signedIn = [](const QString &user, const char *fullName) {
        Json j = Json::object();
        j["sessionId"] = json::s(QStringLiteral("demo-session-") + user);
        j["expire"] = 1893456000;
        j["user"] = Json{{"username", json::s(user)}, {"id", json::s(QStringLiteral("u-") + user)}, {"fullName", fullName}};
        j["device"] = Json{{"id", "demo-device"}, {"type", "linux"}, {"version", "1"}, {"token", ""}};
        return j;
    };
    const Json admin = signedIn(m_user, kNodeUsers[0].name);
    const Json plain = signedIn(m_plainUser, kNodeUsers[1].name);
    // The passwords are read from the members when a request comes in. Keys other than
    // "authenticate" are declined with nullopt.
    central.setHandler([this, admin, plain](const doubles::Request &r) -> std::optional<Reply> {
        if (r.key != QLatin1String("authenticate"))
            return std::nullopt;
        const Json user = r.inner.value("data", Json::object()).value("user", Json::object());
        // Only the plain user's name selects the plain account. Any other name, known or not, is
        // checked against the administrator's credentials and is refused there.
        if (json::textForm(user, "username") == m_plainUser)
            return doubles::CentralDouble::signInOf(r, m_plainUser, m_plainPassword, plain);
        return doubles::CentralDouble::signInOf(r, m_user, m_password, admin);
    });
    // The entry is keyed by the host name, and kiv_key and kiv_iv are read from the node double
    // itself, so the central service and the node cannot disagree on them.
    Json joins = Json::object();
    joins[kNodeHost.toStdString()] = Json{{"hostname", json::s(kNodeHost)}, {"status", "APPROVED"}, {"name", "Demo node"},
                                          {"kiv_key", json::s(node.kivKey())}, {"kiv_iv", json::s(node.kivIv())}};
    central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins));
    central.on(QStringLiteral("UPDATE_SIP_JOINS"), Reply::json({{"ok", true}}));
    // Numbers and names repeat those in kExtensions and have to be changed together with them.
    Json contacts = Json::array({Json{{"number", "1003"}, {"name", "Front desk"}, {"username", "frontdesk"}, {"photo", ""}, {"info", "Reception, day and night"}},
                                 Json{{"number", "1002"}, {"name", "Answering"}, {"username", ""}, {"photo", ""}, {"info", "Echoes what you say"}},
                                 Json{{"number", "1004"}, {"name", "Call-back"}, {"username", ""}, {"photo", ""}, {"info", "Calls you back"}}});
    central.on(QStringLiteral("GET_CONTACTPHONELIST"), Reply::json(contacts));
    central.on(QStringLiteral("UPSERT_CONTACTPHONE"), Reply::json({{"ok", true}}));

    // The node: the signed-in user's account 1001 on the SIP server (the administrator's role for the demo
    // user), its extensions with their presence.
    node.setFallback(Reply::json({{"statusCode", 200}}));
    // A template for both users: the join reply below copies it and replaces the display name. The
    // port is sent with its leading colon.
    const Json account{{"sip_server", json::s(kNodeHost)},
                       {"sip_portnum", json::s(QStringLiteral(":%1").arg(m_options.sipWssPort))},
                       {"auth_user", json::s(QString::number(kUserExtension))},
                       {"auth_password", json::s(QStringLiteral("secret%1").arg(kUserExtension))},
                       {"display_name", "Demo User"},
                       {"roleid", "default"}};
    // Both users get the same extension and differ in name and outer role: the administrator's
    // user name gives "admin", any other "default".
    node.respond(QStringLiteral("join"), [this, account](const doubles::Request &r) {
        const bool admin = json::textForm(r.inner, "username") == m_user;
        Json own = account;
        own["display_name"] = admin ? kNodeUsers[0].name : kNodeUsers[1].name;
        return Reply::json(Json{{"statusCode", 200}, {"roleid", admin ? "admin" : "default"}, {"data", Json::array({own})}});
    });
    // Worked out anew for each request, so the status follows the agents' registration at that
    // moment. The front desk matches neither condition and stays "Unreachable".
    const auto extension = [this](const Extension &e) {
        const bool up = (e.number == kAnsweringExtension && m_agent && m_agent->isRegistered())
                        || (e.number == kCallBackExtension && m_callBack && m_callBack->isRegistered());
        return Json{{"number", std::to_string(e.number)},
                    {"name", e.name},
                    {"username", e.number == kFrontDeskExtension ? "frontdesk" : ""},
                    {"status", up ? "Reachable" : "Unreachable"}};
    };
    // The helper is captured by value because it is a local that is gone by the time a request
    // arrives. The reply is a single page holding all extensions, whatever page was asked for.
    node.respond(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), [extension](const doubles::Request &) {
        Json items = Json::array();
        for (const Extension &e : kExtensions)
            items.push_back(extension(e));
        return Reply::json(Json{{"statusCode", 200}, {"data", {{"total", items.size()}, {"page_num", 1}, {"items", items}}}});
    });
    node.respond(QStringLiteral("GET_EXTENSION"), [extension](const doubles::Request &r) {
        const QString number = json::textForm(r.inner, "exten");
        for (const Extension &e : kExtensions)
            if (number == QString::number(e.number))
                return Reply::json(Json{{"statusCode", 200}, {"data", extension(e)}});
        // This is also the answer for the user's own 1001, which is not in kExtensions.
        return Reply::json(Json{{"statusCode", 404}, {"message", "no such extension"}});
    });
    node.respond(QStringLiteral("TYPEAHEAD_EXTENSIONS"), [](const doubles::Request &r) {
        const QString q = json::textForm(r.inner, "q").trimmed();
        Json rows = Json::array();
        // The text may match the name or the number: "back" finds Call-back, while "100" finds all
        // three.
        for (const Extension &e : kExtensions)
            if (contains(QString::fromLatin1(e.name), q) || contains(QString::number(e.number), q))
                rows.push_back(Json{{"name", e.name}, {"extension", std::to_string(e.number)}});
        return Reply::json(Json{{"statusCode", 200}, {"data", rows}});
    });
    node.respond(QStringLiteral("TYPEAHEAD_CONTACTS"), [this](const doubles::Request &r) {
        const QString q = json::textForm(r.inner, "q").trimmed();
        const QString me = json::textForm(r.inner, "username");
        Json rows = Json::array();
        // The one who asks is left out of the result: "de" typed by demo finds Front desk, typed
        // by guest it finds Demo User as well. Users without an extension get an empty info text.
        for (const NodeUser &u : kNodeUsers)
            if (QString::fromLatin1(u.username) != me && (contains(QString::fromLatin1(u.name), q) || contains(QString::fromLatin1(u.username), q)))
                rows.push_back(Json{{"username", u.username}, {"name", u.name}, {"info", *u.exten ? std::string("Extension ") + u.exten : std::string()}});
        return Reply::json(Json{{"statusCode", 200}, {"data", rows}});
    });
    // The node's users, for its administrator only.
    node.respond(QStringLiteral("MORE_USERS"), [this](const doubles::Request &r) {
        // The role is judged by the user name given in the request itself.
        if (json::textForm(r.inner, "me") != m_user)
            return Reply::json(Json{{"statusCode", 403}, {"message", "administrators only"}});
        Json items = Json::array();
        for (const NodeUser &u : kNodeUsers) {
            const QString name = QString::fromLatin1(u.name);
            // The name is split at the first space: "Ana Lopez" gives "Ana" and "Lopez", and
            // whatever follows that space belongs to the last name.
            items.push_back(Json{{"username", u.username},
                                 {"name", u.name},
                                 {"firstname", json::s(name.section(QLatin1Char(' '), 0, 0))},
                                 {"lastname", json::s(name.section(QLatin1Char(' '), 1))},
                                 {"roleid", u.role},
                                 {"missed", 0},
                                 {"unreadmessages", 0},
                                 {"blockedby", ""},
                                 {"extens", *u.exten ? Json::array({u.exten}) : Json::array()}});
        }
        return Reply::json(Json{{"statusCode", 200}, {"data", {{"total", items.size()}, {"page_num", 1}, {"items", items}}}});
    });
    scriptRecords();
    scriptChat();
    scriptPictures();

    // A link that comes up hears where the agents are, and a minute later the front desk writes.
    connect(&m_doubles->link, &doubles::NodeWsDouble::clientConnected, this, [this] {
        pushPresence();
        // Presence goes to each link that connects, but the message is scheduled once per run, so
        // a client that reconnects does not get it twice.
        if (!m_chatPushed) {
            m_chatPushed = true;
            QTimer::singleShot(m_options.chatPushDelay, this, &DemoServers::pushChat);
        }
    });
    connect(&m_doubles->link, &doubles::NodeWsDouble::frameReceived, this, &DemoServers::onLinkFrame);
}

// The node's call records of 1001: calls with the other extensions over the last days, newest first.
void DemoServers::scriptRecords()
{
    using doubles::Reply;
    // Built once and shared with the handler, which outlives this function; the times are
    // therefore relative to the start of the demo, not to the request.
    auto records = std::make_shared<Json>(Json::array());
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const char *dispositions[] = {"ANSWERED", "NO ANSWER", "ANSWERED", "BUSY", "ANSWERED"};
    // Three extensions and five outcomes cycle against each other. Record 0 is an answered call
    // from 1002, 20 seconds long; record 1 an unanswered one to 1003; record 3 a busy one from
    // 1002; record 4 an answered one to 1003, 20 + 148 = 168 seconds long. Since only i % 3 == 1
    // is outgoing, the front desk is called and the two agents are callers.
    for (int i = 0; i < kCallRecords; ++i) {
        const Extension &other = kExtensions[i % 3];
        const bool outgoing = i % 3 == 1;
        const QString disposition = QString::fromLatin1(dispositions[i % 5]);
        const int seconds = disposition == QLatin1String("ANSWERED") ? 20 + (i * 37) % 400 : 0;
        const QString own = QString::number(kUserExtension);
        const QString peer = QString::number(other.number);
        Json r = Json::object();
        // Ten minutes ago for the first and five hours further back for each one after it. The
        // handler below sends rows in this order, so newest first depends on it.
        r["calldate"] = json::s(utcText(now.addSecs(-(600 + qint64(i) * 5 * 3600))));
        r["clid"] = json::s(QStringLiteral("\"%1\" <%2>").arg(outgoing ? QStringLiteral("Demo User") : QString::fromLatin1(other.name), outgoing ? own : peer));
        r["src"] = json::s(outgoing ? own : peer);
        r["dst"] = json::s(outgoing ? peer : own);
        r["duration"] = seconds;
        r["billsec"] = seconds;
        r["disposition"] = json::s(disposition);
        // The seconds are the same in all records; the index after the dot tells them apart.
        r["uniqueid"] = json::s(QStringLiteral("%1.%2").arg(now.toSecsSinceEpoch()).arg(i));
        r["imageurl"] = "";
        r["isvideocall"] = false;
        r["src_name"] = outgoing ? Json("Demo User") : Json(other.name);
        r["dst_name"] = outgoing ? Json(other.name) : Json("Demo User");
        // Null for the two agents, whose extensions belong to no user.
        r["src_username"] = outgoing ? Json("demo") : (other.number == kFrontDeskExtension ? Json("frontdesk") : Json());
        r["dst_username"] = outgoing ? (other.number == kFrontDeskExtension ? Json("frontdesk") : Json()) : Json("demo");
        records->push_back(r);
    }
    m_doubles->node.respond(QStringLiteral("CDR_MORE"), [records](const doubles::Request &r) {
        const QString g = json::textForm(r.inner, "g");
        const QString own = QString::number(kUserExtension);
        Json rows = Json::array();
        // ALL is searched and paged; anything else gets one list without page fields.
        if (g == QLatin1String("ALL")) {
            const QString q = json::textForm(r.inner, "q").trimmed();
            Json matching = Json::array();
            for (const Json &row : *records)
                if (contains(json::textForm(row, "src"), q) || contains(json::textForm(row, "dst"), q)
                    || contains(json::textForm(row, "src_name"), q) || contains(json::textForm(row, "dst_name"), q))
                    matching.push_back(row);
            const int total = int(matching.size());
            // Rounds up, and an empty result still has one page: with 20 rows a page, 45 matches
            // would make 3 pages.
            const int pages = qMax(1, (total + kRecordsPerPage - 1) / kRecordsPerPage);
            // A page outside the range is moved to the nearest one, and a missing number means the
            // first. The reply names the page really sent.
            const int page = qBound(1, int(r.inner.value("pagenum", 1)), pages);
            for (int i = (page - 1) * kRecordsPerPage; i < total && i < page * kRecordsPerPage; ++i)
                rows.push_back(matching[size_t(i)]);
            return Reply::json(Json{{"statusCode", 200}, {"total", total}, {"pagenum", page}, {"pagecount", pages},
                                    {"rowsperpage", kRecordsPerPage}, {"data", rows}});
        }
        // RECENTS: the latest calls; MISSED: the latest unanswered calls to 1001.
        for (const Json &row : *records) {
            // Counts the rows kept, not the rows looked at, so MISSED goes on past answered calls
            // until the page is full or the records end.
            if (rows.size() >= size_t(kRecordsPerPage))
                break;
            // Outgoing calls are skipped as well, and BUSY counts as missed because only ANSWERED
            // is excluded.
            if (g == QLatin1String("MISSED") && (json::textForm(row, "dst") != own || json::textForm(row, "disposition") == QLatin1String("ANSWERED")))
                continue;
            rows.push_back(row);
        }
        return Reply::json(Json{{"statusCode", 200}, {"data", rows}});
    });
}

// The demo user's inbox: three conversations, the front desk's newest.
void DemoServers::scriptChat()
{
    m_doubles->chat = std::make_unique<doubles::NodeChat>(m_doubles->node, m_user);
    doubles::NodeChat &chat = *m_doubles->chat;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // The clock is set before the messages it applies to, and the conversations are added from
    // oldest to newest.
    chat.setClock(now.addDays(-1));
    chat.addFromPeer(QStringLiteral("ben"), QStringLiteral("The projector in room 2 works again."));
    chat.addOwn(QStringLiteral("Thanks, Ben!"));
    chat.setClock(now.addSecs(-3 * 3600));
    chat.addFromPeer(QStringLiteral("ana"), QStringLiteral("Can you take the 3 pm call with the supplier?"));
    chat.addOwn(QStringLiteral("Yes, put it through to 1001."));
    chat.addFromPeer(QStringLiteral("ana"), QStringLiteral("Great, thank you."));
    chat.setClock(now.addSecs(-600));
    chat.addFromPeer(QStringLiteral("frontdesk"), QStringLiteral("Welcome to the demo! Call 1002 to hear yourself, or 1004 to be called back."));
    // Turns a message into an inbox row. The row stands for the conversation, so it runs from the
    // peer to the user even where its latest message is the user's own, and its id is made from
    // the peer's name.
    const auto row = [this](const doubles::NodeChat::Message &m, const char *peer, const char *peerName) {
        Json j = m_doubles->chat->json(m);
        j["id"] = json::s(QStringLiteral("inbox-") + QString::fromLatin1(peer));
        j["from"] = peer;
        j["fromname"] = peerName;
        j["to"] = json::s(m_user);
        j["toname"] = kNodeUsers[0].name;
        return j;
    };
    // The newest message is at index 0. Of the six, 0 is the front desk's, 1 to 3 are Ana's
    // conversation and 4 and 5 are Ben's, so 0, 1 and 4 are the latest of each. A message added
    // above shifts these indices.
    chat.inboxRows = Json::array({row(chat.messages.at(0), "frontdesk", "Front desk"), row(chat.messages.at(1), "ana", "Ana Lopez"),
                                  row(chat.messages.at(4), "ben", "Ben Okafor")});
}

void DemoServers::pushChat()
{
    // The timer may fire after stop() has dropped the doubles.
    if (!m_doubles || !m_doubles->chat)
        return;
    doubles::NodeChat &chat = *m_doubles->chat;
    chat.setClock(QDateTime::currentDateTimeUtc());
    chat.addFromPeer(QStringLiteral("frontdesk"), QStringLiteral("Your guest has arrived at the front desk."));
    if (!chat.inboxRows.empty()) {
        // Row 0 is the front desk's, as scriptChat() arranged it, so a new text and time are
        // enough and the order stays right.
        Json &row = chat.inboxRows[0];
        row["message"] = json::s(chat.messages.first().text);
        row["created"] = json::s(chat.messages.first().created);
    }
    ++m_chatPushes;
    // The frame only announces that something is new and carries no text, so the message and the
    // inbox row must be in place before it goes out.
    m_doubles->link.send(Json{{"type", "NEW_MESSAGE_AVAILABLE"}});
}

// Pictures: the landing screen's splash and the users' avatars on the uploads service (the central
// double), the extensions' avatars and the logo on the node.
void DemoServers::scriptPictures()
{
    using doubles::Reply;
    doubles::CentralDouble &central = m_doubles->central;
    doubles::NodeDouble &node = m_doubles->node;
    central.on(QString(), Reply::raw(splashPicture(), 200, "image/png"), QStringLiteral("/splash/corvane_splash.png"));
    // The hue runs on from the users to the extensions in steps of 67, so that neighbours differ
    // clearly: 200, 267, 334, then 401, which is drawn as 41.
    int hue = 200;
    for (const NodeUser &u : kNodeUsers) {
        central.on(QString(), Reply::raw(avatarPicture(QString::fromLatin1(u.name), hue), 200, "image/png"),
                   QStringLiteral("/images/%1.png").arg(QString::fromLatin1(u.username)));
        hue += 67;
    }
    // With no name there are no initials, so the picture shows "?". It is PNG data with a PNG
    // content type, although the path ends in .jpg.
    central.on(QString(), Reply::raw(avatarPicture(QString(), 0), 200, "image/png"), QStringLiteral("/images/no-image-profile.jpg"));
    for (const Extension &e : kExtensions) {
        node.on(QString(), Reply::raw(avatarPicture(QString::fromLatin1(e.name), hue), 200, "image/png"),
                QStringLiteral("/images/exten-%1.png").arg(e.number));
        hue += 67;
    }
    node.on(QString(), Reply::raw(logoPicture(), 200, "image/png"), QStringLiteral("/logo"));
}

void DemoServers::pushPresence()
{
    if (!m_doubles)
        return;
    // Reports both agents whichever one changed, and reads their present state instead of the
    // signal's argument. An agent not yet made counts as unreachable.
    for (const auto &[agent, extension] : {std::pair{m_agent.get(), int(kAnsweringExtension)}, std::pair{m_callBack.get(), int(kCallBackExtension)}}) {
        const bool up = agent && agent->isRegistered();
        m_doubles->link.sendContactStatus(QString::number(extension), up ? QStringLiteral("Reachable") : QStringLiteral("Unreachable"));
    }
}

// One pair of channels per call in progress: the user's (1001) and the agent's, each naming the other as
// its connected line; a parked agent's channel sits in the parking context.
Json DemoServers::channelRows() const
{
    Json rows = Json::array();
    for (const auto &[agent, extension] : {std::pair{m_agent.get(), int(kAnsweringExtension)}, std::pair{m_callBack.get(), int(kCallBackExtension)}}) {
        // A call that is still ringing has no rows; they appear once it is established.
        if (!agent || !agent->call() || !agent->call()->isEstablished())
            continue;
        const QString own = QString::number(kUserExtension);
        const QString other = QString::number(extension);
        rows.push_back(Json{{"Channel", json::s(kOwnChannel)}, {"Channelstate", "6"}, {"Calleridnum", json::s(own)},
                            {"Connectedlinenum", json::s(other)}, {"Context", json::s(kCallContext)}});
        // The same call seen from the other side, with the two numbers swapped. Parking changes
        // the context of this row only; the user's own row stays in the call context.
        rows.push_back(Json{{"Channel", json::s(agentChannel(extension))}, {"Channelstate", "6"}, {"Calleridnum", json::s(other)},
                            {"Connectedlinenum", json::s(own)}, {"Context", json::s(agent->isParked() ? kParkContext : kCallContext)}});
    }
    return rows;
}

void DemoServers::pushChannels()
{
    if (!m_doubles)
        return;
    for (const Json &row : channelRows())
        m_doubles->link.sendChannel(row);
    // Sent even when there are no rows: with no call in progress it is all the client gets, and it
    // marks the list as complete.
    m_doubles->link.sendChannelsComplete();
    Q_EMIT channelsChanged();
}

// The node's manager, as the call screen uses it: the channel list, park and redirect (hold and resume),
// mute of the user's channel.
void DemoServers::onLinkFrame(int index)
{
    if (!m_doubles)
        return;
    // A local copy, which keeps the frame referred to below valid while replies are being sent.
    const QList<doubles::NodeWsDouble::Frame> frames = m_doubles->link.frames();
    if (index < 0 || index >= frames.size())
        return;
    const doubles::NodeWsDouble::Frame &frame = frames.at(index);
    const QString channel = json::textForm(frame.json, "channel");
    // Stays null when the request names the user's own channel or an unknown one; park and
    // redirect then do nothing.
    AnsweringAgent *agent = nullptr;
    if (channel == agentChannel(kAnsweringExtension))
        agent = m_agent.get();
    else if (channel == agentChannel(kCallBackExtension))
        agent = m_callBack.get();
    if (frame.type == QLatin1String("AMI_CORESHOWCHANNELS")) {
        pushChannels();
    } else if (frame.type == QLatin1String("AMI_PARK") && agent && agent->call()) {
        // The state is set before the push, because channelRows() reads isParked() for the context
        // it reports.
        agent->setParked(true);
        pushChannels();
    } else if (frame.type == QLatin1String("AMI_REDIRECT") && agent && agent->call()
               && json::textForm(frame.json, "exten") == QString::number(kUserExtension)) {
        // Only a redirect back to the user's own extension counts as resuming; one to another
        // number is ignored.
        agent->setParked(false);
        pushChannels();
    } else if (frame.type == QLatin1String("AMI_MUTEAUDIO") && channel == kOwnChannel) {
        // Any state other than "on" unmutes.
        const bool mute = json::textForm(frame.json, "state") == QLatin1String("on");
        // The channel name does not say which agent is on the line, so the mute goes to whichever
        // has a call.
        for (AnsweringAgent *a : {m_agent.get(), m_callBack.get()})
            if (a && a->call())
                a->setCallerMuted(mute);
    }
}

void DemoServers::stop()
{
    // The agents stop first, while the SIP server and the doubles still run, so that their
    // hang-ups and un-REGISTERs have somewhere to go. Each later step checks what exists, so
    // stop() may be called at any time and more than once.
    for (std::unique_ptr<AnsweringAgent> *agent : {&m_agent, &m_callBack}) {
        if (*agent) {
            (*agent)->stop();
        }
    }
    if (m_agent || m_callBack)
        QTest::qWait(200); // the un-REGISTERs go out
    // Destroyed before the doubles; pushPresence() and channelRows() accept a null agent, so a
    // signal from the second finds nothing dangling.
    m_agent.reset();
    m_callBack.reset();
    if (m_doubles) {
        m_doubles->link.stop();
        // The chat is built on the node, so it goes before the node closes.
        m_doubles->chat.reset();
        m_doubles->node.close();
        m_doubles->central.close();
        m_doubles.reset();
    }
    stopSipServer();
}

} // namespace demo
