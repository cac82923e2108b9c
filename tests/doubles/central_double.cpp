#include "central_double.h"

#include "test_pki.h"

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
    if (leaf.certificate.isNull() || leaf.key.isNull())
        return false;
    if (!listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, leaf.certificate, leaf.key))
        return false;
    if (options.pointAppHere)
        pointAppAt(url());
    return true;
}

QUrl CentralDouble::url() const
{
    if (!isListening())
        return QUrl();
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

QUrl CentralDouble::refusingUrl()
{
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
    const Json user = request.inner.value("data", Json::object()).value("user", Json::object());
    if (json::textForm(user, "username") != username || json::textForm(user, "password") != password)
        return refusedSignIn();
    return Reply::json(success);
}

} // namespace doubles
