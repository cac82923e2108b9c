/*
 * Gives tests their folders, a time-limited way to run outside programs, short-lived certificates
 * and a way to empty the event queue. TestCa makes its authority in the constructor by running
 * openssl; issue() then signs with the key and certificate files left in its folder, while
 * selfSigned() uses neither. Both name their files from one running serial, so a new leaf does not
 * overwrite an earlier one. Results are read back from disk, and a file that cannot be opened
 * shows as a null certificate or key.
 */
#include "testenv.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QProcess>

namespace testenv {

QString sourceDir()
{
    const QByteArray env = qgetenv("CORVANE_SOURCE_DIR");
    // An empty variable counts as unset. The fallback then depends on the folder the test was
    // started from.
    return env.isEmpty() ? QDir::currentPath() : QString::fromLocal8Bit(env);
}

QString binaryDir()
{
    const QByteArray env = qgetenv("CORVANE_BINARY_DIR");
    // The fallback is the folder above the executable's and needs a QCoreApplication to exist
    // already.
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/..") : QString::fromLocal8Bit(env);
}

int run(const QString &program, const QStringList &args, QByteArray *output, int timeoutMs)
{
    QProcess p;
    // Error output lands in the same buffer, so a caller that prints the output also sees why a
    // program failed.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    // A program that does not start gives -1 and leaves the caller's output untouched.
    if (!p.waitForStarted(5000))
        return -1;
    p.waitForFinished(timeoutMs);
    // Handed over before the timeout is looked at, so the caller also gets what a program printed
    // before it was killed.
    if (output)
        *output = p.readAll();
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        // Waits for the killed process to be gone, so that the QProcess is not destroyed while it
        // still runs.
        p.waitForFinished();
        return -1;
    }
    // A crash gives -1 as well, the same as a failed start or a timeout; other values are the
    // program's own exit code.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

static QSslCertificate readCert(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QSslCertificate(&f, QSsl::Pem);
}

static QSslKey readKey(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // The algorithm must match the "ec" keys requested from openssl below; a key of another kind
    // would load as null.
    return QSslKey(&f, QSsl::Ec, QSsl::Pem);
}

TestCa::TestCa(const QString &dir)
    : m_dir(dir)
{
    QDir().mkpath(dir);
    // With -nodes the key is written without a passphrase, so issue() can sign with no prompt. The
    // keyCertSign usage is what allows this certificate to sign others.
    const int rc = run(QStringLiteral("openssl"),
                       {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                        QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                        QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=corvane test CA"),
                        QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                        QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                        QStringLiteral("-keyout"), dir + QStringLiteral("/ca.key"), QStringLiteral("-out"), caCertPath()});
    m_valid = rc == 0 && QFile::exists(caCertPath());
}

QSslCertificate TestCa::caCertificate() const { return readCert(caCertPath()); }

static QString sanFor(const QStringList &names)
{
    QStringList parts;
    for (const QString &n : names) {
        const bool ip = !n.isEmpty() && (n.front().isDigit() || n.contains(QLatin1Char(':')));
        parts << (ip ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + n;
    }
    return parts.join(QLatin1Char(','));
}

// Works in two openssl steps: a new key with a signing request, then the authority's signature on
// that request. The name becomes the common name only; the hosts a client may match come from
// altNames.
TestCa::Leaf TestCa::issue(const QString &name, const QStringList &altNames)
{
    Leaf leaf;
    // With the serial at 3 the four files are leaf-3.key, leaf-3.pem, leaf-3.csr and leaf-3.ext.
    const QString base = m_dir + QStringLiteral("/leaf-") + QString::number(m_serial++);
    leaf.keyPath = base + QStringLiteral(".key");
    leaf.certPath = base + QStringLiteral(".pem");
    const QString csr = base + QStringLiteral(".csr");
    const QString ext = base + QStringLiteral(".ext");
    QFile e(ext);
    // The extensions go in a file of their own because openssl x509 -req does not take them over
    // from the request by default.
    if (e.open(QIODevice::WriteOnly))
        e.write(("subjectAltName=" + sanFor(altNames) + "\nextendedKeyUsage=serverAuth\n").toUtf8());
    // Closing flushes the text to disk before openssl reads the file.
    e.close();
    run(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                    QStringLiteral("-subj"), QStringLiteral("/CN=") + name, QStringLiteral("-keyout"), leaf.keyPath,
                                    QStringLiteral("-out"), csr});
    // -CAcreateserial makes the authority's serial number file when there is none yet, as at the
    // first leaf.
    run(QStringLiteral("openssl"), {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                                    caCertPath(), QStringLiteral("-CAkey"), m_dir + QStringLiteral("/ca.key"),
                                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"), QStringLiteral("2"),
                                    QStringLiteral("-extfile"), ext, QStringLiteral("-out"), leaf.certPath});
    leaf.certificate = readCert(leaf.certPath);
    leaf.key = readKey(leaf.keyPath);
    return leaf;
}

TestCa::Leaf TestCa::selfSigned(const QString &name)
{
    Leaf leaf;
    const QString base = m_dir + QStringLiteral("/self-") + QString::number(m_serial++);
    leaf.keyPath = base + QStringLiteral(".key");
    leaf.certPath = base + QStringLiteral(".pem");
    run(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                                    QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                                    QStringLiteral("-addext"), QStringLiteral("subjectAltName=") + sanFor({QStringLiteral("127.0.0.1"), QStringLiteral("localhost")}),
                                    QStringLiteral("-keyout"), leaf.keyPath, QStringLiteral("-out"), leaf.certPath});
    leaf.certificate = readCert(leaf.certPath);
    leaf.key = readKey(leaf.keyPath);
    return leaf;
}

// Repeats because a delivered event may post more. It ends at the first pass in which the
// dispatcher finds nothing to do, or after maxPasses when events keep creating new ones.
void drainEvents(int maxPasses)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    for (int pass = 0; pass < maxPasses; ++pass) {
        // Asked for by type, because the plain call below holds back deferred deletes that are
        // waiting for control to return to an event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::sendPostedEvents();
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            return;
    }
}

} // namespace testenv
