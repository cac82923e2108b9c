/*
 * Runs an HTTPS server on loopback with a certificate from the shared test CA and gives the app
 * its address, leaving scripted replies and request records to HttpsDouble.
 */
#include "uploads_double.h"

#include "test_pki.h"

namespace doubles {

UploadsDouble::UploadsDouble(QObject *parent) : HttpsDouble(parent) {}
UploadsDouble::~UploadsDouble() = default;

bool UploadsDouble::start()
{
    TestPki &pki = TestPki::instance();
    if (!pki.isValid())
        return false;
    const testenv::TestCa::Leaf leaf = pki.issue(QStringLiteral("127.0.0.1"), {QStringLiteral("127.0.0.1"), QStringLiteral("localhost")});
    if (leaf.certificate.isNull() || leaf.key.isNull())
        return false;
    if (!listen(QHostAddress(QStringLiteral("127.0.0.1")), 0, leaf.certificate, leaf.key))
        return false;
    // Only after listen() does url() have a port to give; before that it is empty.
    pointAppAt(url());
    return true;
}

QUrl UploadsDouble::url() const
{
    if (!isListening())
        return QUrl();
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port()));
}

QList<Request> UploadsDouble::receivedAt(const QString &path) const
{
    QList<Request> out;
    for (const Request &r : received())
        if (r.path == path)
            out << r;
    return out;
}

void UploadsDouble::pointAppAt(const QUrl &url)
{
    // Makes sure the test CA is in the app's bundle even when start() was not called first.
    TestPki::instance();
    TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", url.toString());
}

} // namespace doubles
