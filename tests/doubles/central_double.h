#pragma once
// The central service for tests: HTTPS on 127.0.0.1 (a free port), paths "/api/<service>", requests
// matched by their "action". start() points the app at it (CORVANE_CENTRAL_URL) and makes the app trust it.
//
//   doubles::CentralDouble central;
//   QVERIFY(central.start());
//   central.on("LOGOUT", doubles::Reply::json({{"ok", true}}));
//   ... run the code under test ...
//   QCOMPARE(central.count("LOGOUT"), 1);
//   const Json session = central.received("LOGOUT").first().json["session"];

#include "https_double.h"

#include <QUrl>

#include <memory>

namespace doubles {

class CentralDouble : public HttpsDouble {
    Q_OBJECT
public:
    struct Options {
        // Serve a certificate that the app does not trust (its connections fail the TLS handshake).
        bool untrusted = false;
        // Leave CORVANE_CENTRAL_URL alone (a test that points the app elsewhere itself).
        bool pointAppHere = true;
    };

    explicit CentralDouble(QObject *parent = nullptr);
    ~CentralDouble() override;

    bool start();
    bool start(const Options &options);
    // As the tests of the whole program against the SIP server (the "kamailio" fixture) have it: started, the
    // SIP server's CA trusted beside the doubles' as one deployment bundle, and the uploads service (avatars)
    // at this double's address. Empty when so; else what is missing.
    QString startBesideSipServer();
    // Stops listening: afterwards the app's connections to it are refused. The app stays pointed here.
    void stop() { close(); }
    // "https://127.0.0.1:<port>" while started.
    QUrl url() const;

    // A URL on this machine where nothing listens (for "connection refused" cases).
    static QUrl refusingUrl();
    // Points the app's central address at url (and re-reads the settings).
    static void pointAppAt(const QUrl &url);

    // What the service answers to a sign-in ("authenticate") with credentials it does not know: 501 with
    // its message (not 401, which it keeps for an address still to be verified).
    static Reply refusedSignIn();
    // The service's sign-in for one user, for a handler: success for exactly these credentials,
    // refusedSignIn() for any others, nothing for a request that is not a sign-in.
    static std::optional<Reply> signInOf(const Request &request, const QString &username, const QString &password,
                                         const Json &success);

    // The user's joins as the service keeps them: GET_MYSIP_JOINS answers with what the last UPDATE_SIP_JOINS
    // said (host name -> join; the nodes it leaves out are gone, a node's other fields such as its name stay),
    // starting from joins. Replaces earlier rules for those two actions.
    void keepJoins(const Json &joins);
    Json keptJoins() const { return *m_joins; }

private:
    std::shared_ptr<Json> m_joins = std::make_shared<Json>(Json::object());
};

} // namespace doubles
