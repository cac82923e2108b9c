#pragma once
// The one throw-away CA of a test process, trusted by the app's network code: its certificate is the
// deployment's extra CA bundle (CORVANE_CA_BUNDLE), so the doubles' certificates verify like a private CA's
// would, with no verification switched off anywhere.

#include "support/testenv.h"

#include <QString>
#include <QStringList>

namespace doubles {

class TestPki {
public:
    // Made at first use: a new CA in a temporary folder that lives as long as the process. Sets
    // CORVANE_CA_BUNDLE and re-reads the deployment settings and the TLS configuration.
    static TestPki &instance();

    bool isValid() const;
    testenv::TestCa &ca();
    QString caCertPath() const;

    // A server certificate for these names (IP literals and DNS names), signed by the CA.
    testenv::TestCa::Leaf issue(const QString &commonName, const QStringList &altNames);
    // A certificate that the CA did not sign (for "untrusted" cases).
    testenv::TestCa::Leaf untrusted(const QString &commonName);

    // Trusts another private CA as well (the SIP server's): the deployment bundle becomes that CA's PEM file
    // followed by this CA. False when either file cannot be read or the bundle cannot be written.
    bool trustAlso(const QString &otherCaPemPath);

    // Sets an environment variable and makes the app re-read its settings and TLS configuration.
    static void setEnvAndReload(const char *name, const QString &value);

private:
    TestPki();
    struct Data;
    Data *d;
};

} // namespace doubles
