// The cost of one audio call, ours beside a reference call, in one run of this program: the ratio is
// what holds from one machine to the next, the absolute figures do not.
//
// Ours: two sessions of this process call each other over loopback ICE + DTLS-SRTP, Opus mono from a
// test tone, echo canceller on, playout to a clock-synced null sink; one side is half the process's CPU.
// Reference: two baresip processes (UDP, plain RTP, Opus stereo from a test tone, no echo canceller,
// playout to a PulseAudio null sink) calling each other through the SIP test server (Kamailio); this
// program starts the server, a private PulseAudio daemon and both agents, and stops them at the end.
// In each run both calls are up at once and measured over the same seconds (the machine's load changes
// from second to second, and only the ratio counts); then a click call measures our latency. Medians.
//
//   bench_call_cost [--runs N] [--seconds S] [--no-reference]
//
// Run it in its own network namespace (it uses fixed loopback ports), see the README.

#include "media_bench_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>

using namespace mediabench;

namespace {

// Fixed loopback ports, away from the ones the tests' SIP server uses.
constexpr int kSipPort = 35060;
constexpr int kSipWsPort = 35080;
constexpr int kSipWssPort = 35443;
constexpr int kAgentTimeoutMs = 15000;

struct ProcSample {
    double cpuSeconds = 0;  // user + system
    double rssMiB = 0;
    int threads = 0;
};

std::optional<ProcSample> sampleProcess(qint64 pid)
{
    ProcSample s;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold spaces: fields count from the last ')'.
    const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (f.size() < 13)
        return std::nullopt;
    s.cpuSeconds = (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &l : status.readAll().split('\n')) {
            if (l.startsWith("VmRSS:"))
                s.rssMiB = l.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
            else if (l.startsWith("Threads:"))
                s.threads = l.mid(8).trimmed().toInt();
        }
    }
    return s;
}

// One baresip instance, driven through its ctrl_tcp module (netstrings of JSON).
class Agent {
public:
    Agent(QString dir, int user) : m_dir(std::move(dir)), m_user(user) {}
    ~Agent() { stop(); }

    bool start(const QString &configTemplate, int sipPort, int ctrlPort, int rtpBase, const QProcessEnvironment &env)
    {
        QDir().mkpath(m_dir);
        QFile tpl(configTemplate);
        if (!tpl.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "reference: cannot read %s\n", qPrintable(configTemplate));
            return false;
        }
        QByteArray config = tpl.readAll();
        config.replace("@SIP_PORT@", QByteArray::number(sipPort))
            .replace("@CTRL_PORT@", QByteArray::number(ctrlPort))
            .replace("@RTP_BASE@", QByteArray::number(rtpBase))
            .replace("@RTP_END@", QByteArray::number(rtpBase + 100));
        writeFile(QStringLiteral("config"), config);
        writeFile(QStringLiteral("accounts"),
                  QStringLiteral("<sip:%1@127.0.0.1:%2>;auth_user=%1;auth_pass=secret%1;outbound=\"sip:127.0.0.1:%2\";"
                                 "regint=600;answermode=auto\n")
                      .arg(m_user)
                      .arg(kSipPort)
                      .toUtf8());
        m_process.setProcessEnvironment(env);
        m_process.setStandardOutputFile(m_dir + QStringLiteral("/log"));
        m_process.setStandardErrorFile(m_dir + QStringLiteral("/log"), QIODevice::Append);
        // stdin stays an open pipe: baresip's menu ends the program on end of input.
        m_process.start(QStringLiteral("baresip"), {QStringLiteral("-f"), m_dir});
        if (!m_process.waitForStarted(5000))
            return false;
        if (!spinUntil(
                [&] {
                    if (m_ctrl.state() == QAbstractSocket::UnconnectedState)
                        m_ctrl.connectToHost(QStringLiteral("127.0.0.1"), quint16(ctrlPort));
                    return m_ctrl.state() == QAbstractSocket::ConnectedState;
                },
                kAgentTimeoutMs))
            return failed("control port did not open");
        QObject::connect(&m_ctrl, &QTcpSocket::readyRead, [this] { read(); });
        // Registered once reginfo lists the account as OK (it prints "ERR" after a failure).
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kAgentTimeoutMs) {
            const QString info = command(QStringLiteral("reginfo"));
            if (info.contains(QLatin1String("OK")) && !info.contains(QLatin1String("ERR")))
                return true;
            spin(100);
        }
        return failed("did not register");
    }

    // Sends a command and returns the response's data (empty on no answer).
    QString command(const QString &name, const QString &params = {})
    {
        const QString token = QStringLiteral("t%1").arg(++m_token);
        QJsonObject o{{"command", name}, {"token", token}};
        if (!params.isEmpty())
            o.insert(QStringLiteral("params"), params);
        const QByteArray json = QJsonDocument(o).toJson(QJsonDocument::Compact);
        m_ctrl.write(QByteArray::number(json.size()) + ':' + json + ',');
        QString data;
        spinUntil(
            [&] {
                for (auto it = m_messages.begin(); it != m_messages.end(); ++it) {
                    if (it->value(QStringLiteral("token")).toString() == token) {
                        data = it->value(QStringLiteral("data")).toString();
                        m_messages.erase(it);
                        return true;
                    }
                }
                return false;
            },
            5000);
        return data;
    }

    // Waits for an event of this type (e.g. CALL_ESTABLISHED) and forgets the ones before it.
    bool waitEvent(const QString &type, int ms = kAgentTimeoutMs)
    {
        return spinUntil(
            [&] {
                while (!m_messages.empty()) {
                    const QJsonObject m = m_messages.front();
                    m_messages.erase(m_messages.begin());
                    if (m.value(QStringLiteral("event")).toBool() && m.value(QStringLiteral("type")).toString() == type)
                        return true;
                }
                return false;
            },
            ms);
    }

    qint64 pid() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000)) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

private:
    void writeFile(const QString &name, const QByteArray &content)
    {
        QFile f(m_dir + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(content);
    }

    bool failed(const char *what)
    {
        std::fprintf(stderr, "reference: baresip %d %s; its log: %s/log\n", m_user, what, qPrintable(m_dir));
        return false;
    }

    void read()
    {
        m_buffer += m_ctrl.readAll();
        for (;;) {
            const int colon = m_buffer.indexOf(':');
            if (colon <= 0)
                return;
            bool ok = false;
            const int len = m_buffer.left(colon).toInt(&ok);
            if (!ok) {
                m_buffer.clear();
                return;
            }
            if (m_buffer.size() < colon + 1 + len + 1)
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(m_buffer.mid(colon + 1, len));
            m_buffer.remove(0, colon + 1 + len + 1);
            if (doc.isObject())
                m_messages.push_back(doc.object());
        }
    }

    QString m_dir;
    int m_user;
    QProcess m_process;
    QTcpSocket m_ctrl;
    QByteArray m_buffer;
    std::vector<QJsonObject> m_messages;
    int m_token = 0;
};

// The SIP server, PulseAudio and the two agents of the reference call; all stopped on destruction.
class Reference {
public:
    ~Reference()
    {
        a.reset();
        b.reset();
        if (m_pulse.state() != QProcess::NotRunning) {
            m_pulse.terminate();
            m_pulse.waitForFinished(3000);
        }
        if (m_sipStarted)
            QProcess::execute(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QStringLiteral("stop")});
    }

    bool start()
    {
        if (!m_tmp.isValid())
            return false;
        const QString root = m_tmp.path();
        // The SIP server.
        qputenv("RUNDIR", (root + QStringLiteral("/sip")).toUtf8());
        qputenv("UDP_PORT", QByteArray::number(kSipPort));
        qputenv("WS_PORT", QByteArray::number(kSipWsPort));
        qputenv("WSS_PORT", QByteArray::number(kSipWssPort));
        QProcess sip;
        sip.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sip.start(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QStringLiteral("start")});
        if (!sip.waitForFinished(30000) || sip.exitCode() != 0) {
            std::fprintf(stderr, "reference: the SIP server did not start\n");
            return false;
        }
        m_sipStarted = true;

        // A PulseAudio daemon of our own with a null sink as its only (so default) sink.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString pulseDir = root + QStringLiteral("/pulse");
        QDir().mkpath(pulseDir);
        env.insert(QStringLiteral("HOME"), pulseDir);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), pulseDir);
        env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), pulseDir);
        const QString socket = pulseDir + QStringLiteral("/native");
        env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        m_pulse.setProcessEnvironment(env);
        m_pulse.setStandardOutputFile(pulseDir + QStringLiteral("/log"));
        m_pulse.setStandardErrorFile(pulseDir + QStringLiteral("/log"), QIODevice::Append);
        m_pulse.start(QStringLiteral("pulseaudio"),
                      {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                       QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                       QStringLiteral("module-native-protocol-unix socket=") + socket, QStringLiteral("-L"),
                       QStringLiteral("module-null-sink sink_name=nullsink")});
        if (!spinUntil([&] { return QFileInfo::exists(socket) || m_pulse.state() == QProcess::NotRunning; }, 10000)
            || m_pulse.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "reference: PulseAudio did not start; its log: %s/log\n", qPrintable(pulseDir));
            return false;
        }

        a = std::make_unique<Agent>(root + QStringLiteral("/a"), 1001);
        b = std::make_unique<Agent>(root + QStringLiteral("/b"), 1002);
        const QString config = QStringLiteral(CORVANE_BARESIP_CONFIG);
        // Each agent takes its SIP port for UDP and TCP and the next one for TLS.
        const bool ok = a->start(config, kSipPort + 10, kSipPort + 15, kSipPort + 1000, env)
            && b->start(config, kSipPort + 30, kSipPort + 35, kSipPort + 1200, env);
        m_tmp.setAutoRemove(ok);  // the logs stay for a look when something failed
        return ok;
    }

    std::unique_ptr<Agent> a, b;

private:
    QTemporaryDir m_tmp{QDir::tempPath() + QStringLiteral("/bench-call-cost.XXXXXX")};
    QProcess m_pulse;
    bool m_sipStarted = false;
};

struct SideFigures {
    std::vector<double> cpu, memMiB, threads, processMiB, processThreads;
};

// One run: our call and the reference call up at the same time, measured over the same seconds, so
// both see the same load of the machine. Our call's two ends are in this process: one side is half of
// what the process spends and adds. Each reference side is its own process.
bool measureRun(Reference *ref, int seconds, SideFigures &ours, SideFigures &theirs, std::vector<double> &firstAudio)
{
    Agent *agents[] = {ref ? ref->a.get() : nullptr, ref ? ref->b.get() : nullptr};
    std::optional<ProcSample> idle[2], s0[2], s1[2];
    auto hangUp = [&] {
        if (!ref)
            return;
        ref->a->command(QStringLiteral("hangup"));
        for (Agent *agent : agents)
            agent->waitEvent(QStringLiteral("CALL_CLOSED"), 5000);
    };
    if (ref) {
        for (int i = 0; i < 2; ++i)
            idle[i] = sampleProcess(agents[i]->pid());
        // The server's port is part of the address: it is not the default port, and the server only
        // serves requests for itself.
        ref->a->command(QStringLiteral("dial"), QStringLiteral("sip:1002@127.0.0.1:%1").arg(kSipPort));
        // Media flows both ways once each side has seen the other's first RTP packet.
        for (Agent *agent : agents) {
            if (!agent->waitEvent(QStringLiteral("CALL_RTPESTAB"))) {
                std::fprintf(stderr, "reference: the call did not come up\n");
                hangUp();
                return false;
            }
        }
    }

    spin(500);
    const double rss0 = rssMiB();
    const int threads0 = threadCount();
    auto a = party(options(440), false), b = party(options(880), false);
    auto t = a && b ? connect(*a, *b) : std::nullopt;
    if (!t) {
        std::fprintf(stderr, "our call did not come up\n");
        hangUp();
        return false;
    }
    firstAudio.push_back(t->fromAnswerMs);
    spin(1000);

    if (ref)
        for (int i = 0; i < 2; ++i)
            s0[i] = sampleProcess(agents[i]->pid());
    const double c0 = cpuSeconds();
    const qint64 w0 = steadyNs();
    spin(seconds * 1000);
    const double wall = double(steadyNs() - w0) / 1e9;
    const double c1 = cpuSeconds();
    if (ref)
        for (int i = 0; i < 2; ++i)
            s1[i] = sampleProcess(agents[i]->pid());
    ours.cpu.push_back((c1 - c0) / wall * 100.0 / 2.0);
    ours.memMiB.push_back((rssMiB() - rss0) / 2.0);
    ours.threads.push_back(double(threadCount() - threads0) / 2.0);
    a.reset();
    b.reset();
    hangUp();
    if (!ref)
        return true;

    for (int i = 0; i < 2; ++i)
        if (!idle[i] || !s0[i] || !s1[i])
            return false;
    double cpu = 0, mem = 0, threads = 0, pmem = 0, pthreads = 0;
    for (int i = 0; i < 2; ++i) {
        cpu += (s1[i]->cpuSeconds - s0[i]->cpuSeconds) / wall * 100.0 / 2.0;
        mem += (s1[i]->rssMiB - idle[i]->rssMiB) / 2.0;
        threads += double(s1[i]->threads - idle[i]->threads) / 2.0;
        pmem += s1[i]->rssMiB / 2.0;
        pthreads += double(s1[i]->threads) / 2.0;
    }
    theirs.cpu.push_back(cpu);
    theirs.memMiB.push_back(mem);
    theirs.threads.push_back(threads);
    theirs.processMiB.push_back(pmem);
    theirs.processThreads.push_back(pthreads);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    int seconds = 20;
    bool reference = true;
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--runs" && i + 1 < argc)
            runs = std::max(1, atoi(argv[++i]));
        else if (arg == "--seconds" && i + 1 < argc)
            seconds = std::max(2, atoi(argv[++i]));
        else if (arg == "--no-reference")
            reference = false;
    }
    std::printf("call cost: %d runs, %d s of established audio call per side and run\n", runs, seconds);

    std::unique_ptr<Reference> ref;
    if (!reference) {
        std::printf("reference: skipped (--no-reference)\n");
    } else if (QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) {
        std::printf("reference: skipped (baresip is not installed; scripts/setup.sh installs it)\n");
    } else {
        ref = std::make_unique<Reference>();
        if (!ref->start()) {
            std::fprintf(stderr, "reference: could not be set up\n");
            return 1;
        }
    }

    // Warm-up: the first GStreamer start scans plug-ins and allocates what every later call reuses.
    {
        auto a = party(options(440), false), b = party(options(880), false);
        if (!a || !b || !connect(*a, *b)) {
            std::fprintf(stderr, "warm-up call failed\n");
            return 1;
        }
    }

    SideFigures ours, theirs;
    std::vector<double> firstAudio, latency, ratios;
    const int latencySeconds = std::min(seconds, 8);
    for (int run = 0; run < runs; ++run) {
        if (!measureRun(ref.get(), seconds, ours, theirs, firstAudio)) {
            std::fprintf(stderr, "run %d failed\n", run + 1);
            return 1;
        }
        std::printf("run %d: ours %.1f %%", run + 1, ours.cpu.back());
        if (ref) {
            ratios.push_back(ours.cpu.back() / theirs.cpu.back());
            std::printf(", reference %.1f %%, ratio %.2f", theirs.cpu.back(), ratios.back());
        }
        // The latency call runs alone: its clicks are mostly silence and would not be a fair load.
        measureLatency(latencySeconds, latency);
        std::printf("\n");
        std::fflush(stdout);
    }

    auto row = [&](const char *name, const char *fmt, const std::vector<double> &o, const std::vector<double> &r,
                   bool ratio) {
        std::printf("%-50s ", name);
        std::printf(fmt, median(o));
        if (ref) {
            std::printf(" ");
            std::printf(fmt, median(r));
            if (ratio)
                std::printf(" %10.2f", median(ratios));
        } else {
            std::printf(" %10s", "-");
        }
        std::printf("\n");
    };
    std::printf("\n%-50s %10s %10s %10s\n", "median per side of one call", "ours", "reference", "ratio");
    row("CPU (% of one core; target ratio <= 0.80)", "%10.1f", ours.cpu, theirs.cpu, true);
    row("resident memory added by the call (MiB)", "%10.1f", ours.memMiB, theirs.memMiB, false);
    row("threads added by the call", "%10.1f", ours.threads, theirs.threads, false);
    if (ref)
        std::printf("%-50s %10s %10.1f\n%-50s %10s %10.1f\n", "reference process during the call (MiB)", "",
                    median(theirs.processMiB), "reference process threads during the call", "",
                    median(theirs.processThreads));
    std::printf("%-50s %7.0f ms  (target < 80)\n", "ours: added one-way latency", median(latency));
    std::printf("%-50s %7.0f ms  (target < 300)\n", "ours: first audio after the answer", median(firstAudio));
    std::printf("(ours: ICE + DTLS-SRTP, Opus mono, echo canceller on, null sink; reference: UDP + RTP, Opus stereo, "
                "no echo canceller, PulseAudio null sink; %zu clicks)\n",
                latency.size());
    return 0;
}
