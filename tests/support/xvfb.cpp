/*
 * Starts a virtual X server as a child process and runs programs against it by handing them its
 * display name in DISPLAY. A server object must be started before it runs clients or takes
 * pictures, and its destructor stops the server. A test program can also start itself a second
 * time inside such a server. That inner run inherits DISPLAY, so its screenshots need no server
 * object.
 */
#include "xvfb.h"

#include "testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

namespace testenv {

bool Xvfb::start(const QString &screen)
{
    // -displayfd 1: Xvfb picks a free display itself and writes its number to our pipe.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                            QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!m_server.waitForStarted(5000))
        return false;
    QByteArray number;
    // At most 100 waits of up to 100 ms, about ten seconds. The newline ends the loop because the
    // number may arrive in pieces: "99\n" becomes display ":99".
    for (int i = 0; i < 100 && !number.contains('\n'); ++i) {
        m_server.waitForReadyRead(100);
        number += m_server.readAllStandardOutput();
    }
    number = number.trimmed();
    if (number.isEmpty())
        return false;
    m_display = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

void Xvfb::stop()
{
    // Makes a second stop, or one without a started server, do nothing.
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(3000)) {
        m_server.kill();
        m_server.waitForFinished(1000);
    }
}

int Xvfb::run(const QString &program, const QStringList &args, QByteArray *output, int timeoutMs) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), m_display);
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForStarted(5000))
        return -1;
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    // Filled after a crash too, but left untouched when the program did not start or timed out.
    if (output)
        *output = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

bool Xvfb::screenshot(const QString &path) const
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) == 0 && QFileInfo::exists(path);
}

QString screenshotDisplay(const QString &name, int settleMs)
{
    const QString path = binaryDir() + QStringLiteral("/screenshots/") + name + QStringLiteral(".png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An older picture would otherwise pass the existence check below.
    QFile::remove(path);
    QTest::qWait(settleMs);
    if (run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0 || !QFileInfo::exists(path))
        return QString();
    return path;
}

int rerunUnderXvfb(int argc, char **argv, int timeoutMs)
{
    static const QString kInner = QStringLiteral("CORVANE_TEST_XVFB_INNER");
    // Comes before the application object is made, so the inner run's caller can create its own.
    if (qEnvironmentVariableIsSet(kInner.toLatin1().constData()))
        return -1;
    QCoreApplication outer(argc, argv);
    // Declared before the inner process, so it is destroyed after it, and each return below stops
    // the server.
    Xvfb x;
    if (!x.start()) {
        qWarning("Xvfb did not start");
        return 1;
    }
    QProcess inner;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kInner, QStringLiteral("1"));
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    inner.setProcessEnvironment(env);
    inner.setProcessChannelMode(QProcess::ForwardedChannels);
    inner.start(QCoreApplication::applicationFilePath(), outer.arguments().mid(1));
    if (!inner.waitForStarted(10000) || !inner.waitForFinished(timeoutMs)) {
        inner.kill();
        inner.waitForFinished(2000);
        return 1;
    }
    // A crash gives 1, since -1 would tell the caller to run its tests here.
    return inner.exitStatus() == QProcess::NormalExit ? inner.exitCode() : 1;
}

} // namespace testenv
