// Benchmark of the SIP user agent over WSS on loopback. Not a test: it prints medians.
//   start -> REGISTERED      wall clock, and CPU time of this process (the server runs elsewhere)
//   INVITE -> 200 OK         caller's call() to its ACCEPTED, callee answering at once, fixed SDP
//   memory                   resident growth per idle registered agent
//   at scale                 many agents started at once, several runs: time until all are registered,
//                            transports lost, reconnections and failed registrations (target: all within
//                            5 s in every run, none lost)
//   bench_sip [rounds] [agents] [runs]   defaults 15, 100, 10

#include "fake_media.h"
#include "sip/user_agent.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QThread>
#include <QTimer>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// Goes both to the server's environment and into the agents' URL and Host header, which have to
// agree.
constexpr int kWssPort = 27443;

// User plus system time of all threads of this process, in ms: 1 s and 250000 us give 1250.
// RUSAGE_SELF leaves child processes out, so the server script started from here adds nothing.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

long rssKb()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    // The second field is resident pages, scaled by the page size in KiB: 5000 pages of 4096 bytes
    // give 20000.
    return parts.size() > 1 ? parts[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Tests the condition at once, then on a 1 ms timer, and a last time after the loop ends, so one
// that comes true right at the deadline still counts. With a condition that is constantly false it
// serves as a pause during which events are still handled; main() uses it that way between phases.
bool waitFor(const std::function<bool()> &cond, int timeoutMs = 15000)
{
    // Sleeps in the event loop (a busy wait would count as our CPU time).
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    return cond();
}

// Runs the server script with one action and returns its exit code, where main() takes 0 for
// success. It blocks for up to 60 s without running the event loop, so it is called only before
// the first agent starts and after the figures are printed.
int server(const char *action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNDIR"), QStringLiteral(CORVANE_BENCH_RUNDIR));
    env.insert(QStringLiteral("UDP_PORT"), QStringLiteral("27060"));
    env.insert(QStringLiteral("WS_PORT"), QStringLiteral("27080"));
    env.insert(QStringLiteral("WSS_PORT"), QString::number(kWssPort));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QString::fromLatin1(action)});
    p.waitForFinished(60000);
    return p.exitCode();
}

sip::UserAgentSettings settings(int user)
{
    sip::UserAgentSettings s;
    s.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(kWssPort));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://127.0.0.1")},
                      {QStringLiteral("Host"), QStringLiteral("127.0.0.1:%1").arg(kWssPort)}};
    QFile ca(QStringLiteral(CORVANE_BENCH_RUNDIR "/tls/ca.pem"));
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    s.uri = QStringLiteral("%1@test.local").arg(user);
    s.authorizationUser = QString::number(user);
    s.password = QStringLiteral("secret%1").arg(user);
    return s;
}

// Collects what one agent reports, for the waitFor() conditions to poll. The counters only grow,
// so each measurement that reads them needs a fresh Watch; the call rounds clear kinds and ringing
// themselves.
struct Watch : sip::Listener {
    bool registered = false;
    bool connected = false;
    int lost = 0;          // transports that went down after being up
    int connectFailures = 0;
    int failedRegistrations = 0;
    QStringList reasons;
    void transportStateChanged(sip::TransportState t) override
    {
        // Looks at connected before it is updated below, since the previous state decides the
        // counter: CONNECTED then DISCONNECTED adds to lost, while a DISCONNECTED that follows any
        // other state adds to connectFailures.
        if (t == sip::TransportState::DISCONNECTED) {
            if (connected)
                ++lost;
            else
                ++connectFailures;
        }
        connected = t == sip::TransportState::CONNECTED;
    }
    // A QPointer, so it turns null if the call object is deleted before the benchmark answers it.
    QPointer<sip::Call> ringing;
    // Keeps every state since the last clear, so a wait still finds one the call has already moved
    // past.
    QList<sip::CallStateKind> kinds;
    void registrationStateChanged(const sip::RegistrationState &s) override
    {
        registered = s.kind == sip::RegistrationStateKind::REGISTERED;
        // Losing the registration counts as a failure too, except with the reason "stopped", which
        // is left out. Each distinct reason is kept once, however often it occurs.
        if (s.kind == sip::RegistrationStateKind::REGISTRATION_FAILED || (s.kind == sip::RegistrationStateKind::UNREGISTERED && s.reason != QLatin1String("stopped"))) {
            ++failedRegistrations;
            if (!reasons.contains(s.reason))
                reasons << s.reason;
        }
    }
    void callStateChanged(sip::Call *c, const sip::CallState &s) override
    {
        kinds << s.kind;
        if (s.kind == sip::CallStateKind::PROGRESS && c->direction() == QLatin1String("INCOMING"))
            ringing = c;
    }
};

// With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. No samples
// give 0, so a zero in the report means nothing was measured.
double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

// Runs the phases one after another against a single server: registrations, calls, memory, then
// scale. Missed targets show only in the printed text; the exit code is 1 just when the server
// fails to start.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Per-agent lines would drown the figures; warnings still show.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.sip.info=false\ncorvane.sip.transport.info=false"));
    // Low or non-numeric arguments are raised to a floor: "1 0 x" gives 3 rounds, 1 agent and 1
    // run.
    const int rounds = argc > 1 ? std::max(3, atoi(argv[1])) : 15;
    const int scaleAgents = argc > 2 ? std::max(1, atoi(argv[2])) : 100;
    const int scaleRuns = argc > 3 ? std::max(1, atoi(argv[3])) : 10;
    if (server("start") != 0) {
        std::fprintf(stderr, "could not start kamailio\n");
        return 1;
    }
    sipdouble::FakeMediaEngine media;
    std::vector<double> regWall, regCpu, callWall, callCpu;

    for (int i = 0; i < rounds; ++i) {
        // A new agent each round, so every sample includes opening the connection as well as
        // registering.
        auto ua = sip::createUserAgent(&media);
        Watch w;
        ua->addListener(&w);
        QElapsedTimer t;
        const double c0 = cpuMs();
        t.start();
        ua->start(settings(1001));
        if (!waitFor([&] { return w.registered; })) {
            std::fprintf(stderr, "no registration\n");
            break;
        }
        // The condition is polled every 1 ms, so the wall time can be about that much too long. It
        // is taken before stop(), which keeps the shutdown out of the sample.
        regWall.push_back(t.nsecsElapsed() / 1e6);
        regCpu.push_back(cpuMs() - c0);
        ua->stop();
        ua->removeListener(&w);
    }

    {
        auto a = sip::createUserAgent(&media);
        auto b = sip::createUserAgent(&media);
        Watch wa, wb;
        a->addListener(&wa);
        b->addListener(&wb);
        a->start(settings(1001));
        b->start(settings(1002));
        // Both agents stay registered for all rounds, so the call times contain no connection
        // setup.
        waitFor([&] { return wa.registered && wb.registered; });
        for (int i = 0; i < rounds; ++i) {
            // Without this, the ACCEPTED left from the previous round would end the wait below at
            // once.
            wa.kinds.clear();
            wb.ringing.clear();
            QElapsedTimer t;
            const double c0 = cpuMs();
            t.start();
            QPointer<sip::Call> out;
            [&]() -> QCoro::Task<void> { out = co_await a->call(QStringLiteral("1002"), true, nullptr); }();
            if (!waitFor([&] { return wb.ringing; }))
                break;
            wb.ringing->answer(true, nullptr);
            if (!waitFor([&] { return wa.kinds.contains(sip::CallStateKind::ACCEPTED); }))
                break;
            callWall.push_back(t.nsecsElapsed() / 1e6);
            callCpu.push_back(cpuMs() - c0);
            if (out)
                out->hangup();
            // Waits for the hangup to finish, so that its work doesn't fall into the next round's
            // sample.
            waitFor([&] { return wa.kinds.contains(sip::CallStateKind::ENDED); });
        }
        a->stop();
        b->stop();
    }

    // Memory: many idle registered agents in one process.
    const int agents = 40;
    // Lets the agents stopped above wind down before the baseline is read.
    waitFor([] { return false; }, 300);
    const long before = rssKb();
    std::vector<std::unique_ptr<sip::UserAgent>> many;
    std::vector<std::unique_ptr<Watch>> watches;
    for (int i = 0; i < agents; ++i) {
        many.push_back(sip::createUserAgent(&media));
        watches.push_back(std::make_unique<Watch>());
        many.back()->addListener(watches.back().get());
        // The 40 agents share accounts 1001 to 1004, ten on each.
        many.back()->start(settings(1001 + i % 4));
    }
    const bool allRegistered = waitFor([&] {
        return std::all_of(watches.begin(), watches.end(), [](const auto &w) { return w->registered; });
    }, 30000);
    waitFor([] { return false; }, 500);
    const long after = rssKb();
    for (auto &ua : many)
        ua->stop();

    // At scale: every agent starts at once, as after a network change or a server restart.
    struct Run {
        // Stays -1 when the agents aren't all registered within 30 s; the report tests for that.
        double allRegisteredMs = -1;
        int lost = 0, connectFailures = 0, failedRegistrations = 0, connections = 0;
        QStringList reasons;
    };
    std::vector<Run> runs;
    for (int r = 0; r < scaleRuns; ++r) {
        std::vector<std::unique_ptr<sip::UserAgent>> agentsOfRun;
        std::vector<std::unique_ptr<Watch>> watchesOfRun;
        QElapsedTimer t;
        // Started before the agents are created, so creating them is part of the measured time.
        t.start();
        for (int i = 0; i < scaleAgents; ++i) {
            auto s = settings(1001 + i % 4);
            // An agent whose first attempt fails may still register within the 30 s wait, but the
            // failure stays counted and the run is not a good one.
            s.reconnectBaseMs = 1000;
            s.reconnectMaxMs = 30000;
            agentsOfRun.push_back(sip::createUserAgent(&media));
            watchesOfRun.push_back(std::make_unique<Watch>());
            agentsOfRun.back()->addListener(watchesOfRun.back().get());
            agentsOfRun.back()->start(s);
        }
        // Asks for all agents to be registered at the same moment: one that registered and then
        // dropped out makes it false again.
        auto all = [&] { return std::all_of(watchesOfRun.begin(), watchesOfRun.end(), [](const auto &w) { return w->registered; }); };
        Run run;
        if (waitFor(all, 30000))
            run.allRegisteredMs = t.nsecsElapsed() / 1e6;
        waitFor([] { return false; }, 1000); // anything lost right after registering counts too
        // The counters are read before stop(), because a transport closed on purpose would be
        // counted as lost.
        for (const auto &w : watchesOfRun) {
            run.lost += w->lost;
            run.connectFailures += w->connectFailures;
            run.failedRegistrations += w->failedRegistrations;
            for (const QString &why : w->reasons)
                if (!run.reasons.contains(why))
                    run.reasons << why;
        }
        for (auto &ua : agentsOfRun)
            ua->stop();
        // The watches are declared after the agents and so are destroyed first; detaching them
        // keeps an agent from calling a listener that is gone.
        for (std::size_t i = 0; i < agentsOfRun.size(); ++i)
            agentsOfRun[i]->removeListener(watchesOfRun[i].get());
        runs.push_back(run);
        waitFor([] { return false; }, 500); // the server takes the closed connections down
    }

    std::printf("SIP user agent over WSS on loopback, %d rounds (medians)\n", rounds);
    std::printf("  start -> REGISTERED : %7.2f ms wall, %6.2f ms CPU of this process (target < 20 ms)\n", median(regWall), median(regCpu));
    std::printf("  INVITE -> 200 OK    : %7.2f ms wall, %6.2f ms CPU of both agents  (target < 20 ms)\n", median(callWall), median(callCpu));
    // The growth is averaged over the agents: 40000 KiB for 40 of them prints 1000.
    std::printf("  memory              : %7.1f KiB per idle registered agent (%d agents%s; target < 2048 KiB)\n",
                double(after - before) / agents, agents, allRegistered ? "" : ", NOT all registered");
    int good = 0;
    std::vector<double> times;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const Run &run = runs[r];
        // Speed alone is not enough: 3000 ms with one transport lost fails, and so does 5200 ms
        // with nothing lost.
        const bool ok = run.allRegisteredMs >= 0 && run.allRegisteredMs <= 5000 && run.lost == 0 && run.connectFailures == 0
                        && run.failedRegistrations == 0;
        good += ok;
        // Runs that timed out are left out, so the median and the slowest time describe only those
        // that completed.
        if (run.allRegisteredMs >= 0)
            times.push_back(run.allRegisteredMs);
        std::printf("  at scale, run %2zu    : %d agents registered in %s; %d transports lost, %d connections failed, "
                    "%d registrations failed%s%s\n",
                    r + 1, scaleAgents,
                    run.allRegisteredMs >= 0 ? qPrintable(QStringLiteral("%1 ms").arg(run.allRegisteredMs, 0, 'f', 0)) : "NOT 30 s",
                    run.lost, run.connectFailures, run.failedRegistrations, run.reasons.isEmpty() ? "" : ": ",
                    qPrintable(run.reasons.join(QStringLiteral("; "))));
    }
    std::printf("  at scale            : %d of %zu runs with all %d agents registered within 5 s and nothing lost "
                "(median %.0f ms, slowest %.0f ms)\n",
                good, runs.size(), scaleAgents, median(times), times.empty() ? 0.0 : *std::max_element(times.begin(), times.end()));
    server("stop");
    return 0;
}
