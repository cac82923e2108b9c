#pragma once
// A PBX node's HTTPS API for tests: port 8180 on a loopback address of its own (127.0.0.2, or the next free
// one when another test process holds it), so its host name differs from the central double's 127.0.0.1.
// Encrypted bodies {"data": <AES text>} are decrypted with the node's key and IV: tests read the inner
// request (Request::inner, with its member order) and match replies on its "type". Plain requests are matched
// on their "type" too (the PING), or on their "action" when they have no type ("BLOCK_CALLER").
//
//   doubles::NodeDouble node;                        // key "0123456789abcdef", IV "fedcba9876543210"
//   QVERIFY(node.start());
//   node.on("GET_EXTENSION", doubles::Reply::json({{"statusCode", 200}, {"data", {...}}}));
//   node.once("PING", doubles::Reply::json({{"statusCode", 200}}).after(11s));
//   ... node.hostname() is the join's host name ...
//   QCOMPARE(node.received("GET_EXTENSION").first().inner.dump(), R"({"type":"GET_EXTENSION","exten":"101"})");
//
// Unscripted requests get HTTP 200 with {"statusCode": 200}.

#include "https_double.h"

namespace doubles {

class NodeDouble : public HttpsDouble {
    Q_OBJECT
public:
    static constexpr quint16 kPort = 8180;

    explicit NodeDouble(QString kivKey = QStringLiteral("0123456789abcdef"),
                        QString kivIv = QStringLiteral("fedcba9876543210"), QObject *parent = nullptr);
    ~NodeDouble() override;

    // Listens on the first free 127.0.0.N:8180 (N from 2) with a certificate for that address.
    bool start(bool untrusted = false);
    void stop() { close(); }
    // As a deployment has it, the node on the SIP server's own host: its API on 127.0.0.1:8180 with a
    // certificate for "localhost" and 127.0.0.1, named "localhost". False when that port is taken.
    bool startOnSipServerHost();
    // The address as the app names the node ("127.0.0.2").
    QString hostname() const { return m_hostname; }
    // The central service's answer to GET_MYSIP_JOINS holding this node alone: approved, with its keys, under
    // the name the user gave it (shown as written, markup included).
    Json joinsReply(const QString &name = QStringLiteral("Kamailio node")) const;

    QString kivKey() const { return m_key; }
    QString kivIv() const { return m_iv; }
    void setKeys(const QString &key, const QString &iv) { m_key = key; m_iv = iv; }

protected:
    void decode(Request &request) const override;

private:
    QString m_key;
    QString m_iv;
    QString m_hostname;
};

// An account record as a node's join hands it out: the password "pw-<authUser>", the display name
// "Ext <authUser>", and the role (no "roleid" member when role is empty).
inline Json accountRecord(const QString &server, const QString &authUser = QStringLiteral("1001"),
                          const QString &port = QStringLiteral(":8089"), const QString &role = QStringLiteral("default"))
{
    Json record{{"sip_server", json::s(server)}, {"sip_portnum", json::s(port)}, {"auth_user", json::s(authUser)},
                {"auth_password", json::s(QStringLiteral("pw-") + authUser)},
                {"display_name", json::s(QStringLiteral("Ext ") + authUser)}};
    if (!role.isEmpty())
        record["roleid"] = json::s(role);
    return record;
}

} // namespace doubles
