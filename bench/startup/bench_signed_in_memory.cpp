// Resident memory of the real program signed in with two registered accounts and idle, and logged out, read
// from /proc/PID/smaps_rollup (RSS and PSS) from outside. Not a test: it prints the figures.
//
// The program runs in a private Xvfb and signs in through its screens (xdotool) against the central and node
// doubles; the node hands out the accounts 1001 and 1002 of a Kamailio the benchmark starts itself (ports
// 273xx). Before a figure is printed the benchmark checks, and prints, that the sign-in reached the central
// double and that the SIP server holds a binding of this program for both accounts.
// It also prints which of the media libraries the idle program has mapped, and with CORVANE_BENCH_MAPPINGS set
// the largest resident mappings; CORVANE_BENCH_KEEP_SMAPS=folder keeps the program's smaps, logged out and signed in, there.
// CORVANE_BENCH_COMPARE=<another corvane> runs that program too, round for round after this build's, and prints
// its medians beside ours: an A/B in the same page cache and the same load.
//   bench_signed_in_memory [rounds]   (default 3; run it under scripts/with-test-services.sh)
#include "central_double.h"
#include "kamailio_records.h"
#include "node_double.h"
#include "signed_in_user.h"
#include "test_pki.h"
#include "xvfb.h"
#include "process_memory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using benchmem::Memory;
using benchmem::median;
using benchmem::memoryOf;

namespace {

constexpr int kWssPort = 27343;
// What only a call or a sound needs (libcrypto stays: Qt Network's TLS for the sign-in and the WSS link uses it).
const QStringList kMediaLibraries = {QStringLiteral("libcorvane_media_services.so"), QStringLiteral("libgstreamer-1.0.so"),
                                     QStringLiteral("libnice.so"), QStringLiteral("libQt6Multimedia.so"),
                                     QStringLiteral("libgnutls.so"), QStringLiteral("libsrtp2.so"), QStringLiteral("libnss3.so")};
// The 1000x700 window's controls: the landing screen's Login, the login screen's fields and Continue.
constexpr int kLandingLoginX = 500, kLandingLoginY = 643;
constexpr int kUserX = 500, kUserY = 259;
constexpr int kPasswordX = 500, kPasswordY = 331;
constexpr int kContinueX = 500, kContinueY = 451;

bool waitFor(const std::function<bool()> &cond, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!cond()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(50, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

int server(const char *action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNDIR"), QStringLiteral(CORVANE_BENCH_RUNDIR));
    env.insert(QStringLiteral("UDP_PORT"), QStringLiteral("27360"));
    env.insert(QStringLiteral("WS_PORT"), QStringLiteral("27380"));
    env.insert(QStringLiteral("WSS_PORT"), QString::number(kWssPort));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QString::fromLatin1(action)});
    p.waitForFinished(60000);
    return p.exitCode();
}

QSet<QString> bindingsOf(int user)
{
    const std::optional<QStringList> now = testenv::kamailioBindings(user);
    return now ? QSet<QString>(now->begin(), now->end()) : QSet<QString>{};
}

// With CORVANE_BENCH_KEEP_SMAPS=folder, the program's smaps at the point named (the last round's stays; the
// compared program's with "-compared" after the name).
void keepSmaps(qint64 pid, QString when)
{
    const QString folder = qEnvironmentVariable("CORVANE_BENCH_KEEP_SMAPS");
    if (folder.isEmpty())
        return;
    QFile from(QStringLiteral("/proc/%1/smaps").arg(pid)), to(folder + QStringLiteral("/smaps-") + when);
    if (from.open(QIODevice::ReadOnly) && to.open(QIODevice::WriteOnly | QIODevice::Truncate))
        to.write(from.readAll());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("CORVANE_KAMAILIO_RUNDIR", CORVANE_BENCH_RUNDIR);
    qputenv("CORVANE_KAMAILIO_WSS_PORT", QByteArray::number(kWssPort));
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    if (server("start") != 0) {
        std::fprintf(stderr, "bench_signed_in_memory: could not start kamailio\n");
        return 1;
    }
    const QString sipCa = QStringLiteral(CORVANE_BENCH_RUNDIR "/tls/ca.pem");

    int status = 0;
    struct Figures {
        QString program;
        std::vector<double> outRss, outPss, inRss, inPss;
    };
    std::vector<Figures> programs{{QStringLiteral(CORVANE_BIN_DIR "/corvane"), {}, {}, {}, {}}};
    if (const QString other = qEnvironmentVariable("CORVANE_BENCH_COMPARE"); !other.isEmpty())
        programs.push_back({other, {}, {}, {}, {}});
    {
        testenv::Xvfb x;
        doubles::CentralDouble central;
        doubles::NodeDouble node;
        if (!x.start() || !central.start() || !doubles::TestPki::instance().trustAlso(sipCa)) {
            std::fprintf(stderr, "bench_signed_in_memory: Xvfb, the central double or the CA did not come up\n");
            server("stop");
            return 1;
        }
        doubles::TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", central.url().toString());
        const testenv::TestCa::Leaf leaf =
            doubles::TestPki::instance().issue(QStringLiteral("localhost"), {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")});
        if (!node.listen(QHostAddress(QStringLiteral("127.0.0.1")), doubles::NodeDouble::kPort, leaf.certificate, leaf.key)) {
            std::fprintf(stderr, "bench_signed_in_memory: 127.0.0.1:%d is taken\n", doubles::NodeDouble::kPort);
            server("stop");
            return 1;
        }
        Json signIn = doubles::carolSignInReply();
        signIn["logintoken"] = "carol-token";
        central.on(QStringLiteral("authenticate"), doubles::Reply::json(signIn));
        Json joins = Json::object();
        joins["localhost"] = Json{{"hostname", "localhost"}, {"status", "APPROVED"}, {"name", "Kamailio node"},
                                  {"kiv_key", json::s(node.kivKey())}, {"kiv_iv", json::s(node.kivIv())}};
        central.on(QStringLiteral("GET_MYSIP_JOINS"), doubles::Reply::json(joins));
        central.setFallback(doubles::Reply::json({{"ok", true}}));
        node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
        node.on(QStringLiteral("join"),
                doubles::Reply::json(Json{{"statusCode", 200}, {"roleid", "default"},
                                          {"data", Json::array({testenv::kamailioRecord(1001), testenv::kamailioRecord(1002)})}}));

        const auto xdo = [&](const QStringList &args, QByteArray *out = nullptr) { return x.run(QStringLiteral("xdotool"), args, out); };
        const auto click = [&](const QString &window, int cx, int cy) {
            return xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(cx), QString::number(cy),
                        QStringLiteral("click"), QStringLiteral("1")})
                   == 0;
        };
        const auto fill = [&](const QString &window, int fx, int fy, const QString &text) {
            return click(window, fx, fy) && xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}) == 0
                   && xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
        };

        for (int round = 0; status == 0 && round < rounds; ++round)
        for (Figures &figures : programs) {
            if (status != 0)
                break;
            auto &[path, outRss, outPss, inRss, inPss] = figures;
            const QSet<QString> before1 = bindingsOf(1001), before2 = bindingsOf(1002);
            QTemporaryDir scratch;
            QProcess program;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("DISPLAY"), x.display());
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
            env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
            env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
            env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
            env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-bench-") + QUuid::createUuid().toString(QUuid::Id128));
            program.setProcessEnvironment(env);
            program.start(path, {});
            QByteArray out;
            if (!waitFor([&] { return (out += program.readAllStandardOutput()).contains("corvane: first paint"); }, 20000)) {
                std::fprintf(stderr, "bench_signed_in_memory: round %d: the program never painted\n", round + 1);
                status = 1;
                break;
            }
            QByteArray ids;
            xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral("^corvane$")},
                &ids);
            const QString window = QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);

            // Logged out and idle: the landing screen.
            waitFor([] { return false; }, 5000);
            const Memory loggedOut = memoryOf(program.processId());
            const QString tag = &figures == &programs.front() ? QString() : QStringLiteral("-compared");
            keepSmaps(program.processId(), QStringLiteral("logged-out") + tag);

            const int signInsBefore = central.count(QStringLiteral("authenticate"));
            click(window, kLandingLoginX, kLandingLoginY);
            for (int attempt = 0; attempt < 5 && central.count(QStringLiteral("authenticate")) == signInsBefore; ++attempt) {
                fill(window, kUserX, kUserY, QStringLiteral("carol"));
                fill(window, kPasswordX, kPasswordY, QStringLiteral("Pa55-word"));
                click(window, kContinueX, kContinueY);
                waitFor([&] { return central.count(QStringLiteral("authenticate")) > signInsBefore; }, 3000);
            }
            const bool signedIn = central.count(QStringLiteral("authenticate")) == signInsBefore + 1;
            const bool registered = signedIn && waitFor([&] {
                return !(bindingsOf(1001) - before1).isEmpty() && !(bindingsOf(1002) - before2).isEmpty();
            }, 40000);
            if (!registered) {
                std::fprintf(stderr, "bench_signed_in_memory: round %d: %s\n", round + 1,
                             signedIn ? "the accounts 1001 and 1002 did not both register" : "the sign-in did not reach the central double");
                status = 1;
            } else {
                waitFor([] { return false; }, 5000); // idle, signed in
                const Memory signedInMemory = memoryOf(program.processId());
                // What the idle program holds: the media libraries are to come in only with a call.
                const QStringList media = benchmem::mappedOf(program.processId(), kMediaLibraries);
                std::printf("round %d: checked media libraries mapped while idle: %s\n", round + 1,
                            media.isEmpty() ? "none" : qPrintable(media.join(QLatin1String(", "))));
                keepSmaps(program.processId(), QStringLiteral("signed-in") + tag);
                if (qEnvironmentVariableIsSet("CORVANE_BENCH_MAPPINGS")) {
                    const auto mappings = benchmem::residentByMapping(program.processId());
                    for (size_t i = 0; i < mappings.size() && i < 25; ++i)
                        std::printf("  %7.1f MB  %s\n", mappings[i].second / 1024.0, qPrintable(mappings[i].first));
                }
                // Still both registered after the idle time, so the figure is of a signed-in program.
                const bool still = !(bindingsOf(1001) - before1).isEmpty() && !(bindingsOf(1002) - before2).isEmpty();
                std::printf("round %d, %s: checked signed in (1 sign-in at the central double), 1001 and 1002 registered%s; "
                            "logged out RSS %.1f MB PSS %.1f MB; signed in RSS %.1f MB PSS %.1f MB\n",
                            round + 1, qPrintable(path), still ? " before and after the idle time" : " (NOT after the idle time)", loggedOut.rssMb(),
                            loggedOut.pssMb(), signedInMemory.rssMb(), signedInMemory.pssMb());
                if (still) {
                    outRss.push_back(loggedOut.rssMb());
                    outPss.push_back(loggedOut.pssMb());
                    inRss.push_back(signedInMemory.rssMb());
                    inPss.push_back(signedInMemory.pssMb());
                } else {
                    status = 1;
                }
            }
            program.terminate();
            if (!program.waitForFinished(10000)) {
                program.kill();
                program.waitForFinished();
            }
        }
        x.stop();
    }
    server("stop");
    for (const Figures &f : programs) {
        if (f.inRss.empty())
            continue;
        if (programs.size() > 1)
            std::printf("%s, %zu rounds:\n", qPrintable(f.program), f.inRss.size());
        std::printf("idle, logged out:                     median RSS %.1f MB, PSS %.1f MB\n", median(f.outRss), median(f.outPss));
        std::printf("idle, signed in, 2 accounts registered: median RSS %.1f MB, PSS %.1f MB (target at most 50 MB resident)\n",
                    median(f.inRss), median(f.inPss));
    }
    return status;
}
