#include "central_double.h"

#include "test_pki.h"

#include "support/kamailio_fixture.h"

#include <QFile>
#include <QTcpServer>

namespace doubles {

CentralDouble::CentralDouble(QObject *parent) : HttpsDouble(parent) {}
CentralDouble::~CentralDouble() = default;

bool CentralDouble::start() { return start(Options()); }

bool CentralDouble::start(const Options &options)
{
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    const testenv::TestCa::Leaf leaf = options.untrusted
        ? pki.untrusted(QStringLiteral("127.0.0.1"))
        : pki.issue(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    // An incomplete leaf ends the start before listen(), so the app's settings are left as they
    // were.
    if (leaf.certificate.isNull() || leaf.key.isNull())
        return false;
    if (!listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, leaf.certificate, leaf.key))
        return false;
    if (options.pointAppHere)
        pointAppAt(url());
    return true;
}

QString CentralDouble::startBesideSipServer()
{
    const QString sipCa = testenv::kamailioRunDir() + QStringLiteral("/tls/ca.pem");
    if (!QFile::exists(sipCa))
        return QStringLiteral("the kamailio fixture is not running");
    if (!start())
        return QStringLiteral("the central double did not start");
    // A failure here leaves the double listening and the app pointed at it; only the returned text
    // tells the caller.
    if (!TestPki::instance().trustAlso(sipCa))
        return QStringLiteral("the SIP server's CA and the doubles' CA could not be made one bundle");
    TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", url().toString());
    return {};
}

QUrl CentralDouble::url() const
{
    if (!isListening())
        return QUrl();
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

QUrl CentralDouble::refusingUrl()
{
    // Port 0 lets the system pick a free port. The number has to be read before close(), since
    // serverPort() is 0 on a server that does not listen.
    QTcpServer probe;
    probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port));
}

void CentralDouble::pointAppAt(const QUrl &url)
{
    TestPki::instance();
    TestPki::setEnvAndReload("CORVANE_CENTRAL_URL", url.toString());
}

Reply CentralDouble::refusedSignIn()
{
    return Reply::json({{"message", "Invalid username or password."}}, 501);
}

std::optional<Reply> CentralDouble::signInOf(const Request &request, const QString &username, const QString &password,
                                             const Json &success)
{
    if (request.key != QLatin1String("authenticate"))
        return std::nullopt;
    // The key is set only when inner is an object, so value() can be called on it. A missing
    // "data" or "user" becomes an empty object and is compared like any other credentials.
    const Json user = request.inner.value("data", Json::object()).value("user", Json::object());
    if (json::textForm(user, "username") != username || json::textForm(user, "password") != password)
        return refusedSignIn();
    return Reply::json(success);
}

void CentralDouble::keepJoins(const Json &joins)
{
    *m_joins = joins;
    // Both rules hold the same object that keptJoins() reads, so an update shows in the next
    // GET_MYSIP_JOINS and in the test.
    std::shared_ptr<Json> kept = m_joins;
    respond(QStringLiteral("GET_MYSIP_JOINS"), [kept](const Request &) { return Reply::json(*kept); });
    respond(QStringLiteral("UPDATE_SIP_JOINS"), [kept](const Request &request) {
        const Json &body = request.json;
        if (!body.is_object() || !body.contains("data") || !body["data"].is_object())
            return Reply::json({{"error", "no joins in the request"}}, 400);
        // The report carries the app's fields; what the service knows of a node besides (its name) stays.
        Json next = Json::object();
        for (const auto &[host, reported] : body["data"].items()) {
            // With {"a": {"name": "N", "on": true}, "b": {}} kept and {"a": {"on": false}}
            // reported, the result is {"a": {"name": "N", "on": false}}: "b" is gone and the name
            // survives. A reported value that is not an object leaves that node's record
            // unchanged.
            Json record = kept->contains(host) && (*kept)[host].is_object() ? (*kept)[host] : Json::object();
            if (reported.is_object())
                record.update(reported);
            next[host] = record;
        }
        *kept = next;
        return Reply::json({{"ok", true}});
    });
}

} // namespace doubles
