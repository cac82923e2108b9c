// Cold start to the first painted landing screen under Xvfb, and resident memory once idle.
// Usage: bench_startup [runs]   (needs Xvfb; prints medians)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

long rssKb(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;

    QProcess xvfb;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!xvfb.waitForStarted()) {
        std::fprintf(stderr, "bench_startup: Xvfb is missing\n");
        return 1;
    }
    QByteArray display;
    while (!display.contains('\n') && xvfb.waitForReadyRead(5000))
        display += xvfb.readAllStandardOutput();
    display = ":" + display.trimmed();

    std::vector<double> firstPaint, rss;
    for (int i = 0; i < runs; ++i) {
        QTemporaryDir scratch;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-bench"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        QProcess program;
        program.setProcessEnvironment(env);
        QElapsedTimer clock;
        clock.start();
        program.start(QStringLiteral(CORVANE_BIN_DIR "/corvane"), {});
        QByteArray out;
        while (!out.contains("corvane: first paint") && program.waitForReadyRead(20000))
            out += program.readAllStandardOutput();
        const double ms = clock.nsecsElapsed() / 1e6;
        if (!out.contains("corvane: first paint")) {
            std::fprintf(stderr, "bench_startup: run %d never painted\n", i);
            program.kill();
            program.waitForFinished();
            continue;
        }
        firstPaint.push_back(ms);
        QThread::sleep(3); // idle
        QCoreApplication::processEvents();
        rss.push_back(rssKb(program.processId()) / 1024.0);
        program.terminate();
        if (!program.waitForFinished(5000)) {
            program.kill();
            program.waitForFinished();
        }
    }
    xvfb.terminate();
    xvfb.waitForFinished();
    std::printf("cold start to first paint: median %.1f ms over %zu runs (target < 300 ms)\n", median(firstPaint), firstPaint.size());
    std::printf("idle resident memory:      median %.1f MB (target < 60 MB)\n", median(rss));
    return firstPaint.empty() ? 1 : 0;
}
