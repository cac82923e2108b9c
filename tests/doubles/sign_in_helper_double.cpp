/*
 * Runs a loopback HTTPS server with a certificate from the test PKI and points the app's helper
 * settings at it. start() has to succeed before the app is pointed here, because url() is empty
 * until the server listens.
 */
#include "sign_in_helper_double.h"

#include "test_pki.h"

#include <QUrlQuery>

namespace doubles {

SignInHelperDouble::SignInHelperDouble(QObject *parent) : HttpsDouble(parent) {}

bool SignInHelperDouble::start()
{
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    const testenv::TestCa::Leaf leaf = pki.issue(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1")});
    if (leaf.certificate.isNull() || leaf.key.isNull())
        return false;
    return listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, leaf.certificate, leaf.key);
}

QUrl SignInHelperDouble::url() const
{
    if (!isListening())
        return QUrl();
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

void SignInHelperDouble::pointGoogleHere() const { pointGoogleAt(url().toString()); }
void SignInHelperDouble::pointAppleHere() const { pointAppleAt(url().toString()); }

void SignInHelperDouble::pointGoogleAt(const QString &url) { TestPki::setEnvAndReload("CORVANE_GOOGLE_HELPER_URL", url); }
void SignInHelperDouble::pointAppleAt(const QString &url) { TestPki::setEnvAndReload("CORVANE_APPLE_HELPER_URL", url); }

QString SignInHelperDouble::queryValue(const Request &request, const QString &name)
{
    // Percent escapes are decoded, so a%2Fb comes back as a/b, while a plus sign stays a plus.
    return QUrlQuery(request.query).queryItemValue(name, QUrl::FullyDecoded);
}

QList<Request> SignInHelperDouble::receivedAt(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : received())
        if (r.path == path)
            out << r;
    return out;
}

} // namespace doubles
