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
};

} // namespace doubles
