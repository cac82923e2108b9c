/*
 * Makes a CA in a temporary folder on the first call of instance() and signs server certificates
 * with it. Trust reaches the app through the environment: the constructor and trustAlso() both
 * pass a bundle path to setEnvAndReload(). That state is process-wide, so a change affects every
 * double in the process.
 */
#include "test_pki.h"

#include "core/net.h"
#include "core/settings.h"

#include <QFile>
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

bool TestPki::trustAlso(const QString &otherCaPemPath)
{
    QFile other(otherCaPemPath), own(caCertPath());
    if (!other.open(QIODevice::ReadOnly) || !own.open(QIODevice::ReadOnly))
        return false;
    const QString bundle = d->dir.path() + QStringLiteral("/bundle.pem");
    QFile out(bundle);
    // The newline keeps an END line from running into the next BEGIN line when the other file
    // lacks a final line break. The bundle is rewritten, so a second call replaces the CA added by
    // the first.
    if (!out.open(QIODevice::WriteOnly) || out.write(other.readAll() + '\n' + own.readAll()) < 0)
        return false;
    out.close();
    setEnvAndReload("CORVANE_CA_BUNDLE", bundle);
    return true;
}

void TestPki::setEnvAndReload(const char *name, const QString &value)
{
    // The variable is set first, so that the reload finds the new value.
    qputenv(name, value.toLocal8Bit());
    DeploymentSettings::reload();
    net::resetSslConfiguration();
}

} // namespace doubles
