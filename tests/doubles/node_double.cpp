/*
 * Runs a node's HTTPS API on a loopback address and turns each request body into the inner JSON
 * and the key that replies are matched on. One of the two start methods picks the address and sets
 * the host name, which joinsReply then hands out with the current AES key and IV. decode uses the
 * same key and IV, so both sides agree as long as setKeys is called before the join is served.
 */
#include "node_double.h"

#include "helper/aes_helper.h"
#include "test_pki.h"

#include <QTcpServer>

namespace doubles {

NodeDouble::NodeDouble(QString kivKey, QString kivIv, QObject *parent)
    : HttpsDouble(parent), m_key(std::move(kivKey)), m_iv(std::move(kivIv))
{
    setFallback(Reply::json({{"statusCode", 200}}));
}

NodeDouble::~NodeDouble() = default;

bool NodeDouble::start(bool untrusted)
{
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    for (int n = 2; n < 255; ++n) {
        const QString host = QStringLiteral("127.0.0.%1").arg(n);
        // Probe first, so a certificate is only made for an address that is free.
        {
            // The probe's scope ends before the real listen, which frees the port again. If
            // another process takes it in between, listen fails and the loop moves on to the next
            // address.
            QTcpServer probe;
            if (!probe.listen(QHostAddress(host), kPort))
                continue;
        }
        const testenv::TestCa::Leaf leaf = untrusted ? pki.untrusted(host) : pki.issue(host, {host});
        // A certificate that cannot be made ends the search, while a busy address only moves it
        // on.
        if (leaf.certificate.isNull() || leaf.key.isNull())
            return false;
        if (listen(QHostAddress(host), kPort, leaf.certificate, leaf.key)) {
            m_hostname = host;
            return true;
        }
    }
    return false;
}

bool NodeDouble::startOnSipServerHost()
{
    const QString host = QStringLiteral("localhost");
    const testenv::TestCa::Leaf leaf = TestPki::instance().issue(host, {host, QStringLiteral("127.0.0.1")});
    if (leaf.certificate.isNull() || !listen(QHostAddress(QStringLiteral("127.0.0.1")), kPort, leaf.certificate, leaf.key))
        return false;
    m_hostname = host;
    return true;
}

Json NodeDouble::joinsReply(const QString &name) const
{
    Json joins = Json::object();
    joins[json::s(m_hostname)] = Json{{"hostname", json::s(m_hostname)}, {"status", "APPROVED"}, {"name", json::s(name)},
                                      {"kiv_key", json::s(m_key)}, {"kiv_iv", json::s(m_iv)}};
    return joins;
}

void NodeDouble::decode(Request &request) const
{
    try {
        request.json = json::parse(request.body);
    } catch (const std::exception &) {
        request.json = Json();
    }
    request.inner = request.json;
    // Only an object whose sole member is a string "data" counts as encrypted: {"data":"..."} is
    // decrypted, while {"type":"PING","data":"x"} is taken as plain.
    if (request.json.is_object() && request.json.size() == 1 && request.json.contains("data")
        && request.json.at("data").is_string()) {
        try {
            const QString plain = decryptAES(json::q(request.json.at("data").get<std::string>()), m_key, m_iv);
            // Decrypted text must parse as JSON before encrypted is set. On failure inner becomes
            // null and decryptFailed is set, so no type or action is found below and the key is
            // left as it was.
            request.inner = json::parse(plain.toUtf8());
            request.encrypted = true;
        } catch (const std::exception &) {
            request.decryptFailed = true;
            request.inner = Json();
        }
    }
    if (request.inner.is_object() && request.inner.contains("type") && request.inner.at("type").is_string())
        request.key = json::q(request.inner.at("type").get<std::string>());
    // The plain "BLOCK_CALLER" names itself in "action", as central-service requests do.
    else if (request.inner.is_object() && request.inner.contains("action") && request.inner.at("action").is_string())
        request.key = json::q(request.inner.at("action").get<std::string>());
}

} // namespace doubles
