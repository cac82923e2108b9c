#include "test_pki.h"

#include "globals/net.h"
#include "globals/settings.h"

#include <QTemporaryDir>

#include <memory>

namespace doubles {

struct TestPki::Data {
    QTemporaryDir dir;
    std::unique_ptr<testenv::TestCa> ca;
};

TestPki::TestPki() : d(new Data)
{
    d->ca = std::make_unique<testenv::TestCa>(d->dir.path() + QStringLiteral("/ca"));
    setEnvAndReload("CORVANE_CA_BUNDLE", d->ca->caCertPath());
}

TestPki &TestPki::instance()
{
    // Never destroyed: the folder goes with the process's temporary files (QTemporaryDir removes it when the
    // static is destroyed at exit).
    static TestPki pki;
    return pki;
}

bool TestPki::isValid() const { return d->ca && d->ca->isValid(); }
testenv::TestCa &TestPki::ca() { return *d->ca; }
QString TestPki::caCertPath() const { return d->ca->caCertPath(); }

testenv::TestCa::Leaf TestPki::issue(const QString &commonName, const QStringList &altNames)
{
    return d->ca->issue(commonName, altNames);
}

testenv::TestCa::Leaf TestPki::untrusted(const QString &commonName) { return d->ca->selfSigned(commonName); }

void TestPki::setEnvAndReload(const char *name, const QString &value)
{
    qputenv(name, value.toLocal8Bit());
    DeploymentSettings::reload();
    net::resetSslConfiguration();
}

} // namespace doubles
