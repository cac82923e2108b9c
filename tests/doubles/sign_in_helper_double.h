#pragma once
// A sign-in helper server for tests (Google's or Apple's): HTTPS on 127.0.0.1 (a free port) with a
// certificate of the test CA, GET requests matched by their path. Each poll's reply is scripted in order
// with once(); on() gives the reply of every poll after those.
//
//   doubles::SignInHelperDouble google;
//   QVERIFY(google.start());
//   google.pointGoogleHere();
//   google.on(QString(), doubles::Reply::json({{"authUrl", "https://..."}, {"state", "s1"}}), "/auth_url");
//   google.once(QString(), doubles::Reply::json({{"status", "pending"}}), "/get_token");
//   ...
//   QCOMPARE(doubles::SignInHelperDouble::queryValue(google.received().last(), "state"), "s1");

#include "https_double.h"

#include <QUrl>

namespace doubles {

class SignInHelperDouble : public HttpsDouble {
    Q_OBJECT
public:
    explicit SignInHelperDouble(QObject *parent = nullptr);

    bool start();
    // "https://127.0.0.1:<port>" while started.
    QUrl url() const;

    // Points the app's google_helper_url (apple_helper_url) here and re-reads the settings.
    void pointGoogleHere() const;
    void pointAppleHere() const;
    // Points the app's helper address at url (an empty one clears it).
    static void pointGoogleAt(const QString &url);
    static void pointAppleAt(const QString &url);

    // The decoded value of a query item of a recorded request (empty when missing).
    static QString queryValue(const Request &request, const QString &name);
    // The requests to one path, oldest first.
    QList<Request> receivedAt(const QString &path) const;
};

} // namespace doubles
