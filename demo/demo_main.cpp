// corvane_demo: starts the demo's servers on loopback (DemoServers), prints how to sign in, runs the program
// pointed at them, and stops everything it started when the program ends or on Ctrl+C (SIGINT, SIGTERM,
// SIGHUP).
//
//   corvane_demo [--run-dir DIR] PROGRAM [ARGUMENTS...]
//
// The PIDs it started are written to DIR/pids ("demo", "sip-server", "program"), one a line.
#include "demo_servers.h"

#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int signal)
{
    const char c = char(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

void writePids(const QString &path, qint64 sipServer, qint64 program)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(QStringLiteral("demo %1\nsip-server %2\nprogram %3\n").arg(QCoreApplication::applicationPid()).arg(sipServer).arg(program).toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    // The servers draw their pictures (avatars, the splash) and show no window: no display is needed for
    // that. The program started below gets the platform this process was given.
    const QByteArray givenPlatform = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QString runDir = QDir::tempPath() + QStringLiteral("/corvane-demo-%1").arg(getuid());
    if (args.size() >= 2 && args.first() == QLatin1String("--run-dir")) {
        runDir = QDir(args.at(1)).absolutePath();
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: corvane_demo [--run-dir DIR] PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return 1;
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, onSignal);

    demo::DemoServers::Options options;
    options.runDir = runDir;
    options.kamailioScript = QStringLiteral(CORVANE_KAMAILIO_SCRIPT);
    demo::DemoServers servers(options);
    std::printf("corvane demo: starting the servers on loopback (folder %s)\n", qPrintable(runDir));
    std::fflush(stdout);
    if (!servers.start()) {
        std::fprintf(stderr, "corvane demo: %s\n", qPrintable(servers.error()));
        return 1;
    }

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    // The program reads its addresses and the CA bundle from the demo's settings file only.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *set : {"CORVANE_CENTRAL_URL", "CORVANE_UPLOADS_URL", "CORVANE_CA_BUNDLE", "CORVANE_STUN_HOST"})
        env.remove(QString::fromLatin1(set));
    env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), servers.settingsFile());
    if (givenPlatform.isEmpty())
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    else
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLocal8Bit(givenPlatform));
    // Everything is on this machine; the answering extension plays a tone, so a test tone from this side
    // does as well as a microphone (and needs none). Set CORVANE_MEDIA_TEST_SOURCES=0 to talk.
    env.insert(QStringLiteral("CORVANE_MEDIA_LOOPBACK_ICE"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("CORVANE_MEDIA_TEST_SOURCES")))
        env.insert(QStringLiteral("CORVANE_MEDIA_TEST_SOURCES"), QStringLiteral("1"));
    program.setProcessEnvironment(env);

    bool stopping = false;
    auto finish = [&](int code) {
        if (stopping)
            return;
        stopping = true;
        if (program.state() != QProcess::NotRunning) {
            program.terminate();
            if (!program.waitForFinished(5000)) {
                program.kill();
                program.waitForFinished(5000);
            }
        }
        servers.stop();
        std::printf("corvane demo: stopped\n");
        std::fflush(stdout);
        app.exit(code);
    };
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char c = 0;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        finish(128 + int(c));
    });
    QObject::connect(&program, &QProcess::finished, &app, [&](int exitCode, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit ? exitCode : 1);
    });
    QObject::connect(&program, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            std::fprintf(stderr, "corvane demo: cannot start %s\n", qPrintable(args.first()));
            finish(1);
        }
    });

    std::printf("\n  Sign in with   user name: %s\n                password:  %s\n"
                "  (the node's administrator: Users and Logs are in the menu)\n",
                qPrintable(servers.userName()), qPrintable(servers.password()));
    std::printf("  or as         user name: %s\n                password:  %s\n  (a plain user of the node)\n\n",
                qPrintable(servers.plainUserName()), qPrintable(servers.plainUserPassword()));
    std::printf("  You are extension 1001. The node has 1002 (it answers after two rings and sends back what it hears:\n"
                "  your voice and your keypad tones; hold, resume and mute act on it; it hangs up after a minute),\n"
                "  1003 (the front desk, which writes to you a minute after you sign in) and 1004 (it declines and\n"
                "  calls you back a few seconds later). Ctrl+Q quits the program (its close control keeps it open);\n"
                "  quitting it or Ctrl+C here stops the servers.\n\n");
    std::fflush(stdout);
    program.start(args.first(), args.mid(1));
    if (program.waitForStarted(10000))
        writePids(runDir + QStringLiteral("/pids"), servers.sipServerPid(), program.processId());
    std::printf("corvane demo: ready\n");
    std::fflush(stdout);
    const int code = stopping ? 1 : app.exec();
    return code;
}
