// The cost of one audio call, ours beside reference calls, in one run of this program: the ratios are
// what holds from one machine to the next, the absolute figures do not.
//
// Ours: two sessions of this process call each other over loopback ICE + DTLS-SRTP, Opus mono at 20 ms,
// echo canceller on, playing to the sound server; one side is half the process's CPU. The microphone is
// the test tone, and in a second window of each round the sound server's tone source (a null sink's
// monitor with a tone played into the sink), as a user's microphone comes in.
// References, calling through the SIP test server (Kamailio): two baresip agents set up like our call
// (Opus mono, our bitrate, 20 ms, tone source, no echo canceller) and two linphonec agents (Opus mono,
// their echo canceller on, microphone and playout through the sound server). This program starts the
// server, a private sound server and the agents, and stops them at the end.
// In each window all calls are up at once and measured over the same seconds, CPU read from /proc for
// every process alike (the machine's load changes from second to second, and only the ratio counts). Before
// measuring, the sound server must list every player and microphone each process should have open, else
// the run fails: a reference that does not play costs less and flatters nobody. Medians over the rounds.
//
//   bench_call_cost [--runs N] [--seconds S] [--no-reference] [--microphone tone|server|both]
//
// Run it in its own network namespace (it uses fixed loopback ports), see the README.

#include "media_bench_support.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <csignal>
#include <map>

using namespace mediabench;

namespace {

// Fixed loopback ports, away from the ones the tests' SIP server uses.
constexpr int kSipPort = 35060;
constexpr int kSipWsPort = 35080;
constexpr int kSipWssPort = 35443;
constexpr int kAgentTimeoutMs = 15000;
// The tones played into the sound server's microphone sinks: loud enough to be far above the codec's
// noise. Each end of our call has a microphone of its own with a tone of its own: with the same tone at
// both ends, what one end plays is exactly what its microphone picks up, and its echo canceller rightly
// takes it off as echo (the level heard then measures the canceller, not the call).
struct ServerMicrophone {
    const char *sink;
    double hz;
};
constexpr ServerMicrophone kServerMicrophones[] = {{"mic", 660}, {"mic2", 1020}};
constexpr double kServerToneVolume = 0.3;
// Our call runs its echo canceller, and captures at its rate.
constexpr int kOurMicrophoneRate = 16000;

struct ProcSample {
    double cpuSeconds = 0;  // user + system
    double rssMiB = 0;
    double pssMiB = 0;
    double anonMiB = 0;  // heap, arenas, thread stacks: what is allocated, not which library pages are touched
    int threads = 0;
    std::map<QString, int> threadNames;  // name -> how many threads carry it
    // Voluntary context switches of all its threads so far: each time a thread waits and is woken again.
    // Unlike CPU time (and the involuntary switches), other processes' load hardly moves this count.
    double switches = 0;
    std::map<QString, double> switchesByName;  // the same, per thread name
};

// How a call's echo canceller is set, read back from the element (a figure is only worth the settings it ran
// with); empty when the pipeline has none.
QString cancellerSettings(GstElement *pipeline)
{
    GstElement *dsp = nullptr;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!dsp && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *e = GST_ELEMENT(g_value_get_object(&item));
        if (GstElementFactory *f = gst_element_get_factory(e); f && g_str_equal(GST_OBJECT_NAME(f), "webrtcdsp"))
            dsp = GST_ELEMENT(gst_object_ref(e));
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    if (!dsp)
        return {};
    gboolean extended = FALSE, agnostic = FALSE, gain = FALSE, noise = FALSE, highPass = FALSE;
    gint level = -1;
    g_object_get(dsp, "extended-filter", &extended, "delay-agnostic", &agnostic, "gain-control", &gain,
                 "noise-suppression", &noise, "high-pass-filter", &highPass, "echo-suppression-level", &level, nullptr);
    gst_object_unref(dsp);
    const auto onOff = [](gboolean b) { return b ? "on" : "off"; };
    return QString::asprintf("extended filter %s, delay-agnostic %s, suppression level %d, gain control %s, noise "
                             "suppression %s, high-pass %s",
                             onOff(extended), onOff(agnostic), level, onOff(gain), onOff(noise), onOff(highPass));
}

// The malloc arenas a process has besides the main one: glibc maps each as a heap of its own, anonymous
// and aligned to the heap's maximum size (64 MiB). Read from /proc, so a limit that did not take shows.
int mallocArenaHeaps(qint64 pid)
{
    constexpr quint64 kHeapAlign = quint64(64) << 20;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return -1;
    int heaps = 0;
    for (const QByteArray &l : maps.readAll().split('\n')) {
        const QList<QByteArray> f = l.simplified().split(' ');
        // address perms offset dev inode [path]: an anonymous mapping has inode 0 and no path.
        if (f.size() != 5 || f[4] != "0" || !f[1].startsWith("rw"))
            continue;
        bool ok = false;
        const quint64 start = f[0].split('-').value(0).toULongLong(&ok, 16);
        if (ok && start % kHeapAlign == 0)
            ++heaps;
    }
    return heaps;
}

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
    for (const QString &task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll().trimmed()) : QString();
        if (!name.isEmpty())
            ++s.threadNames[name];
        QFile taskStatus(QStringLiteral("/proc/%1/task/%2/status").arg(pid).arg(task));
        if (taskStatus.open(QIODevice::ReadOnly))
            for (const QByteArray &l : taskStatus.readAll().split('\n'))
                if (l.startsWith("voluntary_ctxt_switches:")) {
                    const double n = l.mid(l.indexOf(':') + 1).trimmed().toDouble();
                    s.switches += n;
                    s.switchesByName[name] += n;
                }
    }
    // Proportional set size: shared libraries count by their share, so a process's figure is what it adds.
    const MemorySample m = memoryOf(pid);
    s.pssMiB = m.pssMiB;
    s.anonMiB = m.anonMiB;
    return s;
}

// Runs a short command to its end; its standard output, or nothing when it failed.
std::optional<QString> run(const QString &program, const QStringList &args, const QProcessEnvironment &env,
                           int ms = 5000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(ms) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A PulseAudio daemon of this run alone: its own runtime folder, no D-Bus (a session bus may already carry
// another server's name, e.g. the tests' one, and the second server would quit at once), a null sink
// that everyone plays to, and a null sink with a tone played into it whose monitor is the default source:
// a microphone that delivers in real time like a sound card does.
class SoundServer {
public:
    ~SoundServer()
    {
        for (QProcess &tone : m_tones)
            stopProcess(tone);
        stopProcess(m_server);
    }

    bool start(const QString &dir)
    {
        QDir().mkpath(dir);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_env.remove(QStringLiteral("DISPLAY"));
        m_env.insert(QStringLiteral("HOME"), dir);
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        m_env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), dir);
        const QString socket = dir + QStringLiteral("/native");
        m_env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket);
        m_log = dir + QStringLiteral("/log");
        m_server.setProcessEnvironment(m_env);
        m_server.setStandardOutputFile(m_log);
        m_server.setStandardErrorFile(m_log, QIODevice::Append);
        m_server.start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--use-pid-file=no"), QStringLiteral("-L"),
                        QStringLiteral("module-native-protocol-unix socket=") + socket, QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=nullsink"), QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=mic"), QStringLiteral("-L"),
                        QStringLiteral("module-null-sink sink_name=mic2")});
        // Up once it answers, not once its socket file exists.
        const bool up = spinUntil(
            [&] {
                return m_server.state() == QProcess::NotRunning
                    || run(QStringLiteral("pactl"), {QStringLiteral("info")}, m_env, 2000).has_value();
            },
            15000);
        if (!up || m_server.state() == QProcess::NotRunning)
            return failed("did not answer");
        if (!run(QStringLiteral("pactl"), {QStringLiteral("set-default-sink"), QStringLiteral("nullsink")}, m_env)
            || !run(QStringLiteral("pactl"), {QStringLiteral("set-default-source"), QStringLiteral("mic.monitor")},
                    m_env))
            return failed("did not take the default devices");
        QStringList tones;
        for (size_t i = 0; i < std::size(kServerMicrophones); ++i) {
            const ServerMicrophone &mic = kServerMicrophones[i];
            QProcess &tone = m_tones[i];
            const QString log = dir + QStringLiteral("/tone-%1.log").arg(QString::fromLatin1(mic.sink));
            tone.setProcessEnvironment(m_env);
            tone.setStandardOutputFile(log);
            tone.setStandardErrorFile(log, QIODevice::Append);
            tone.start(QStringLiteral("gst-launch-1.0"),
                       {QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("is-live=true"),
                        QStringLiteral("freq=%1").arg(mic.hz), QStringLiteral("volume=%1").arg(kServerToneVolume),
                        QStringLiteral("!"), QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=1"),
                        QStringLiteral("!"), QStringLiteral("pulsesink"),
                        QStringLiteral("device=%1").arg(QString::fromLatin1(mic.sink))});
            if (!tone.waitForStarted(5000)
                || !spinUntil([&] { return streams().playing.count(tone.processId()) > 0; }, 10000))
                return failed("does not get a microphone's tone");
            tones << QStringLiteral("%1 Hz into %2 (pid %3)").arg(mic.hz).arg(QString::fromLatin1(mic.sink)).arg(tone.processId());
        }
        std::printf("sound server: answers (pactl info); sinks nullsink (default), mic and mic2; default source "
                    "mic.monitor; tones playing: %s\n",
                    qPrintable(tones.join(QStringLiteral(", "))));
        return true;
    }

    const QProcessEnvironment &env() const { return m_env; }
    qint64 pid() const { return m_server.processId(); }

    // Streams the server lists as running (not corked), counted per client process.
    struct Streams {
        std::map<qint64, int> playing, capturing;
        // Sample format, channels and rate of each process's players and microphones.
        std::map<qint64, QStringList> playFormats, captureFormats;
        QString text;
    };
    Streams streams() const
    {
        Streams out;
        const std::tuple<const char *, std::map<qint64, int> Streams::*, std::map<qint64, QStringList> Streams::*> kinds[] = {
            {"sink-inputs", &Streams::playing, &Streams::playFormats},
            {"source-outputs", &Streams::capturing, &Streams::captureFormats}};
        static const QRegularExpression pidRe(QStringLiteral("application\\.process\\.id = \"(\\d+)\""));
        // pactl's line "Sample Spec…: s16le 1ch 48000Hz"
        static const QRegularExpression specRe(QStringLiteral("Sample Spec\\w*: (.*)"));
        for (const auto &[kind, member, formatsOf] : kinds) {
            const QString text
                = run(QStringLiteral("pactl"), {QStringLiteral("list"), QString::fromLatin1(kind)}, m_env).value_or(QString());
            // One block per stream, each starting with "Sink Input #n" / "Source Output #n".
            for (const QString &block : text.split(QRegularExpression(QStringLiteral("\n(?=\\S)")), Qt::SkipEmptyParts)) {
                const auto m = pidRe.match(block);
                if (m.hasMatch() && block.contains(QLatin1String("Corked: no"))) {
                    ++(out.*member)[m.captured(1).toLongLong()];
                    QStringList &formats = (out.*formatsOf)[m.captured(1).toLongLong()];
                    const QString spec = specRe.match(block).captured(1).trimmed();
                    if (!formats.contains(spec))
                        formats.append(spec);
                }
            }
            out.text += run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                      QString::fromLatin1(kind)}, m_env).value_or(QString());
        }
        return out;
    }

private:
    static void stopProcess(QProcess &p)
    {
        if (p.state() == QProcess::NotRunning)
            return;
        p.terminate();
        if (!p.waitForFinished(3000)) {
            p.kill();
            p.waitForFinished(3000);
        }
    }

    bool failed(const char *what)
    {
        std::fprintf(stderr, "sound server %s; its log: %s\n", what, qPrintable(m_log));
        return false;
    }

    QProcessEnvironment m_env;
    QProcess m_server;
    QProcess m_tones[std::size(kServerMicrophones)];
    QString m_log;
};

// A reference agent's configuration: its template with every @NAME@ filled in. A name the template
// uses and the caller does not give is an error, not a literal left in the agent's configuration.
std::optional<QByteArray> filledTemplate(const QString &path, const std::map<QByteArray, int> &values)
{
    QFile tpl(path);
    if (!tpl.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "reference: cannot read %s\n", qPrintable(path));
        return std::nullopt;
    }
    QByteArray config = tpl.readAll();
    for (const auto &[name, value] : values)
        config.replace('@' + name + '@', QByteArray::number(value));
    const QRegularExpressionMatch left = QRegularExpression(QStringLiteral("@[A-Z_]+@")).match(QString::fromUtf8(config));
    if (left.hasMatch()) {
        std::fprintf(stderr, "reference: %s: nothing to fill %s with\n", qPrintable(path), qPrintable(left.captured()));
        return std::nullopt;
    }
    return config;
}

// One baresip instance, driven through its ctrl_tcp module (netstrings of JSON).
class Agent {
public:
    Agent(QString dir, int user) : m_dir(std::move(dir)), m_user(user) {}
    ~Agent() { stop(); }

    bool start(const QString &configTemplate, int sipPort, int ctrlPort, int rtpBase, const QProcessEnvironment &env)
    {
        QDir().mkpath(m_dir);
        const std::optional<QByteArray> config = filledTemplate(configTemplate, {{"SIP_PORT", sipPort},
                                                                                 {"CTRL_PORT", ctrlPort},
                                                                                 {"RTP_BASE", rtpBase},
                                                                                 {"RTP_END", rtpBase + 100}});
        if (!config)
            return false;
        writeFile(QStringLiteral("config"), *config);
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

    QByteArray log() const
    {
        QFile f(m_dir + QStringLiteral("/log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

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

// One linphonec instance, driven through its command line (stdin) and its printed state.
class LinphoneAgent {
public:
    LinphoneAgent(QString dir, int user) : m_dir(std::move(dir)), m_user(user) {}
    ~LinphoneAgent() { stop(); }

    bool start(const QString &configTemplate, int sipPort, int rtpBase, const QProcessEnvironment &serverEnv)
    {
        // Its message database lives under HOME; without the folder it never finishes starting.
        QDir().mkpath(m_dir + QStringLiteral("/.local/share/linphone"));
        const std::optional<QByteArray> config =
            filledTemplate(configTemplate, {{"SIP_PORT", sipPort},
                                            {"SERVER_PORT", kSipPort},
                                            {"USER", m_user},
                                            {"RTP_BASE", rtpBase},
                                            {"RTP_END", rtpBase + 50},
                                            {"VIDEO_BASE", rtpBase + 60},
                                            {"VIDEO_END", rtpBase + 90}});
        if (!config)
            return false;
        QFile rc(m_dir + QStringLiteral("/linphonerc"));
        if (!rc.open(QIODevice::WriteOnly) || rc.write(*config) != config->size())
            return failed("could not get its configuration");
        rc.close();
        QProcessEnvironment env = serverEnv;
        env.insert(QStringLiteral("HOME"), m_dir);
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&m_process, &QProcess::readyRead, [this] { m_out += m_process.readAll(); });
        m_process.start(QStringLiteral("linphonec"),
                        {QStringLiteral("-c"), rc.fileName(), QStringLiteral("-a"), QStringLiteral("-d"), QStringLiteral("0")});
        if (!m_process.waitForStarted(5000))
            return failed("did not start");
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < kAgentTimeoutMs) {
            const qsizetype from = m_out.size();
            m_process.write("status register\n");
            if (spinUntil([&] { return m_out.indexOf("registered", from) >= 0 && m_out.indexOf("\nlinphonec>", from) >= 0; },
                          2000)
                && m_out.indexOf("registered, identity", from) >= 0)
                return true;
            spin(200);
        }
        return failed("did not register");
    }

    void dial(int user)
    {
        m_mark = m_out.size();
        m_process.write(QStringLiteral("call sip:%1@127.0.0.1:%2\n").arg(user).arg(kSipPort).toUtf8());
    }
    // For the callee, from the last mark (set by dial or markNow).
    bool waitEstablished() { return waitFor("Media streams established"); }
    void markNow() { m_mark = m_out.size(); }
    bool hangUp()
    {
        m_mark = m_out.size();
        m_process.write("terminate all\n");
        return waitFor("ended");
    }
    bool waitEnded() { return waitFor("ended"); }

    qint64 pid() const { return m_process.processId(); }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.write("quit\n");
        if (!m_process.waitForFinished(3000)) {
            m_process.terminate();
            if (!m_process.waitForFinished(3000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
        QFile log(m_dir + QStringLiteral("/log"));
        if (log.open(QIODevice::WriteOnly))
            log.write(m_out);
    }

private:
    bool waitFor(const char *text)
    {
        return spinUntil([&] { return m_out.indexOf(text, m_mark) >= 0; }, kAgentTimeoutMs);
    }

    bool failed(const char *what)
    {
        std::fprintf(stderr, "reference: linphonec %d %s; its output so far:\n%s\n", m_user, what, m_out.constData());
        return false;
    }

    QString m_dir;
    int m_user;
    QProcess m_process;
    QByteArray m_out;
    qsizetype m_mark = 0;
};

// The SIP server, the sound server and the reference agents; all stopped on destruction.
class Reference {
public:
    ~Reference()
    {
        a.reset();
        b.reset();
        c.reset();
        d.reset();
        sound.reset();
        if (m_sipStarted)
            QProcess::execute(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QStringLiteral("stop")});
    }

    bool start(bool agents)
    {
        if (!m_tmp.isValid())
            return false;
        const QString root = m_tmp.path();
        sound = std::make_unique<SoundServer>();
        if (!sound->start(root + QStringLiteral("/pulse"))) {
            keepLogs();
            return false;
        }
        // Our own sessions play to it too (and, in the second window, record from it).
        for (const char *name : {"PULSE_SERVER", "PULSE_RUNTIME_PATH"})
            qputenv(name, sound->env().value(QString::fromLatin1(name)).toUtf8());
        if (!agents)
            return true;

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

        bool ok = true;
        if (QStandardPaths::findExecutable(QStringLiteral("baresip")).isEmpty()) {
            std::printf("reference: baresip skipped (not installed; scripts/setup.sh installs it)\n");
        } else {
            a = std::make_unique<Agent>(root + QStringLiteral("/a"), 1001);
            b = std::make_unique<Agent>(root + QStringLiteral("/b"), 1002);
            const QString config = QStringLiteral(CORVANE_BARESIP_CONFIG);
            // Each agent takes its SIP port for UDP and TCP and the next one for TLS.
            ok = a->start(config, kSipPort + 10, kSipPort + 15, kSipPort + 1000, sound->env())
                && b->start(config, kSipPort + 30, kSipPort + 35, kSipPort + 1200, sound->env());
        }
        if (ok && QStandardPaths::findExecutable(QStringLiteral("linphonec")).isEmpty()) {
            std::printf("reference: linphonec skipped (not installed; scripts/setup.sh installs it)\n");
        } else if (ok) {
            c = std::make_unique<LinphoneAgent>(root + QStringLiteral("/c"), 1003);
            d = std::make_unique<LinphoneAgent>(root + QStringLiteral("/d"), 1004);
            const QString config = QStringLiteral(CORVANE_LINPHONE_CONFIG);
            ok = c->start(config, kSipPort + 50, kSipPort + 1400, sound->env())
                && d->start(config, kSipPort + 70, kSipPort + 1600, sound->env());
        }
        if (!ok)
            keepLogs();
        return ok;
    }

    // After a failure: the agents' and servers' logs stay for a look.
    void keepLogs()
    {
        m_tmp.setAutoRemove(false);
        std::fprintf(stderr, "logs kept in %s\n", qPrintable(m_tmp.path()));
    }

    std::unique_ptr<SoundServer> sound;
    std::unique_ptr<Agent> a, b;
    std::unique_ptr<LinphoneAgent> c, d;

private:
    QTemporaryDir m_tmp{QDir::tempPath() + QStringLiteral("/bench-call-cost.XXXXXX")};
    bool m_sipStarted = false;
};

enum class Microphone { Tone, Server };

const char *microphoneName(Microphone m)
{
    return m == Microphone::Tone ? "test tone" : "sound server";
}

struct SideFigures {
    std::vector<double> cpu, memMiB, rssMiB, anonMiB, threads, processMiB, processThreads, switchesPerSecond;
};

struct WindowFigures {
    SideFigures ours, baresip, linphone;
    std::vector<double> ratioBaresip, ratioLinphone, firstAudio, packetsPerSecond, levelDb;
    // The sound server's CPU over the same seconds, for every client at once: it converts each stream to
    // and from its devices' format (ours capture at 16 kHz), which no client's own figure shows.
    std::vector<double> serverCpu;
};

// Our call's two ends: end 0 calls, end 1 answers; each has a tone of its own.
GstMediaOptions callOptions(int end, Microphone mic)
{
    GstMediaOptions o = options(end == 0 ? 440 : 880);
    // Played to the sound server like the references do, not to a clock-synced null sink.
    o.playToDevice = true;
    o.audioOutputDevice = QStringLiteral("nullsink");
    if (mic == Microphone::Server) {
        o.testSources = false;
        o.audioInputDevice = QString::fromLatin1(kServerMicrophones[end].sink) + QStringLiteral(".monitor");
    }
    return o;
}

// What one process should have open on the sound server.
struct ExpectedStreams {
    QString name;
    qint64 pid = 0;
    int players = 0, microphones = 0;
    int microphoneRate = 48000;  // ours captures at its echo canceller's rate
};

// Every process plays (and records) what it should, or the window is no measurement.
bool checkStreams(const SoundServer &sound, const std::vector<ExpectedStreams> &expected)
{
    const SoundServer::Streams st = sound.streams();
    bool ok = true;
    QStringList seen;
    for (const ExpectedStreams &e : expected) {
        const int p = st.playing.count(e.pid) ? st.playing.at(e.pid) : 0;
        const int m = st.capturing.count(e.pid) ? st.capturing.at(e.pid) : 0;
        // Every stream is mono at the rate each side is set up for: players at 48 kHz, microphones at
        // their own rate.
        const QStringList play = st.playFormats.count(e.pid) ? st.playFormats.at(e.pid) : QStringList();
        const QStringList capture = st.captureFormats.count(e.pid) ? st.captureFormats.at(e.pid) : QStringList();
        seen.append(QStringLiteral("%1 (pid %2) %3/%4 players %5, %6/%7 microphones %8")
                        .arg(e.name).arg(e.pid).arg(p).arg(e.players).arg(play.join(QLatin1Char('+')))
                        .arg(m).arg(e.microphones).arg(capture.join(QLatin1Char('+'))));
        auto only = [](const QStringList &formats, int count, int rate) {
            return count == 0 ? formats.isEmpty()
                              : formats.size() == 1 && formats.front().endsWith(QStringLiteral(" 1ch %1Hz").arg(rate));
        };
        ok = ok && p == e.players && m == e.microphones && only(play, p, 48000) && only(capture, m, e.microphoneRate);
    }
    std::printf("  checked on the sound server (running streams found/expected): %s\n",
                qPrintable(seen.join(QStringLiteral("; "))));
    if (!ok)
        std::fprintf(stderr, "a process does not play or record as configured; the server lists:\n%s\n",
                     qPrintable(st.text));
    return ok;
}

// One window: our call and the reference calls up at the same time, measured over the same seconds, so
// all see the same load of the machine. Our call's two ends are in this process: one side is half of what
// the process spends and adds. Each reference side is its own process.
bool measureWindow(Reference &ref, Microphone mic, int seconds, WindowFigures &w)
{
    const qint64 self = QCoreApplication::applicationPid();
    Agent *baresip[] = {ref.a.get(), ref.b.get()};
    LinphoneAgent *linphone[] = {ref.c.get(), ref.d.get()};
    const bool withBaresip = ref.a != nullptr, withLinphone = ref.c != nullptr;
    std::optional<ProcSample> idle[4], s0[5], s1[5];
    auto hangUp = [&] {
        if (withBaresip) {
            ref.a->command(QStringLiteral("hangup"));
            for (Agent *agent : baresip)
                agent->waitEvent(QStringLiteral("CALL_CLOSED"), 5000);
        }
        if (withLinphone) {
            ref.d->markNow();
            ref.c->hangUp();
            ref.d->waitEnded();
        }
    };
    auto pidOf = [&](int i) -> qint64 { return i < 2 ? baresip[i]->pid() : linphone[i - 2]->pid(); };
    auto present = [&](int i) { return i < 2 ? withBaresip : withLinphone; };
    for (int i = 0; i < 4; ++i)
        if (present(i))
            idle[i] = sampleProcess(pidOf(i));
    if (withBaresip) {
        // The server's port is part of the address: it is not the default port, and the server only
        // serves requests for itself.
        ref.a->command(QStringLiteral("dial"), QStringLiteral("sip:1002@127.0.0.1:%1").arg(kSipPort));
        // Media flows both ways once each side has seen the other's first RTP packet.
        for (Agent *agent : baresip) {
            if (!agent->waitEvent(QStringLiteral("CALL_RTPESTAB"))) {
                std::fprintf(stderr, "reference: the baresip call did not come up\n");
                hangUp();
                return false;
            }
        }
    }
    if (withBaresip) {
        // The encoder each agent set up, as its log tells.
        for (Agent *agent : baresip) {
            if (!agent->log().contains("Set audio encoder: opus 48000Hz 1ch")) {
                std::fprintf(stderr, "reference: a baresip agent does not send Opus mono at 48 kHz\n");
                hangUp();
                return false;
            }
        }
        std::printf("  checked in both baresip logs: \"Set audio encoder: opus 48000Hz 1ch\"\n");
    }
    if (withLinphone) {
        ref.d->markNow();
        ref.c->dial(1004);
        if (!ref.c->waitEstablished() || !ref.d->waitEstablished()) {
            std::fprintf(stderr, "reference: the linphonec call did not come up\n");
            hangUp();
            return false;
        }
    }

    spin(500);
    const auto before = sampleProcess(self);
    const auto mappingsBefore = memoryByMapping(self);
    auto a = party(callOptions(0, mic), false), b = party(callOptions(1, mic), false);
    auto t = a && b ? connect(*a, *b) : std::nullopt;
    if (!t || !before) {
        std::fprintf(stderr, "our call did not come up\n");
        hangUp();
        return false;
    }
    w.firstAudio.push_back(t->fromAnswerMs);
    spin(1000);

    std::vector<ExpectedStreams> expected{
        {QStringLiteral("ours"), self, 2, mic == Microphone::Server ? 2 : 0, kOurMicrophoneRate}};
    for (int i = 0; i < 4; ++i)
        if (present(i))
            expected.push_back({QString::fromLatin1(i < 2 ? "baresip" : "linphonec"), pidOf(i), 1, i < 2 ? 0 : 1});
    if (!checkStreams(*ref.sound, expected)) {
        a.reset();
        b.reset();
        hangUp();
        return false;
    }

    std::printf("  checked in /proc/%lld/maps: ours has %d malloc arena(s) besides the main one\n", self,
                mallocArenaHeaps(self));
    std::printf("  checked on our cancellers, read back: caller %s; callee %s\n",
                qPrintable(cancellerSettings(a->gst()->pipeline())), qPrintable(cancellerSettings(b->gst()->pipeline())));
    for (int i = 0; i < 4; ++i)
        if (present(i))
            s0[i] = sampleProcess(pidOf(i));
    s0[4] = sampleProcess(self);
    const std::optional<ProcSample> server0 = sampleProcess(ref.sound->pid());
    const quint64 decoded0 = b->gst()->stats().decodedAudioBuffers;
    const qint64 w0 = steadyNs();
    // The level of what the callee plays, sampled through the window (the tone is steady).
    std::vector<double> levels;
    for (int elapsed = 0; elapsed < seconds * 1000; elapsed += 500) {
        spin(500);
        levels.push_back(b->gst()->stats().playoutLevelDb);
    }
    const double wall = double(steadyNs() - w0) / 1e9;
    s1[4] = sampleProcess(self);
    const std::optional<ProcSample> server1 = sampleProcess(ref.sound->pid());
    for (int i = 0; i < 4; ++i)
        if (present(i))
            s1[i] = sampleProcess(pidOf(i));
    const quint64 decoded1 = b->gst()->stats().decodedAudioBuffers;
    if (!s0[4] || !s1[4])
        return false;
    w.ours.cpu.push_back((s1[4]->cpuSeconds - s0[4]->cpuSeconds) / wall * 100.0 / 2.0);
    w.ours.switchesPerSecond.push_back((s1[4]->switches - s0[4]->switches) / wall / 2.0);
    if (server0 && server1)
        w.serverCpu.push_back((server1->cpuSeconds - server0->cpuSeconds) / wall * 100.0);
    w.ours.memMiB.push_back((s1[4]->pssMiB - before->pssMiB) / 2.0);
    w.ours.rssMiB.push_back((s1[4]->rssMiB - before->rssMiB) / 2.0);
    w.ours.anonMiB.push_back((s1[4]->anonMiB - before->anonMiB) / 2.0);
    std::printf("  memory our call added per side: %.2f MiB PSS, %.2f RSS, %.2f anonymous (process %.1f MiB PSS before it)\n",
                w.ours.memMiB.back(), w.ours.rssMiB.back(), w.ours.anonMiB.back(), before->pssMiB);
    std::printf("  mappings the two calls changed most, MiB: %s\n",
                qPrintable(mappingsChanged(mappingsBefore, memoryByMapping(self))));
    w.ours.threads.push_back(double(s1[4]->threads - before->threads) / 2.0);
    // Which threads the two calls added, by name (GStreamer names a streaming thread after its element).
    QStringList added;
    for (const auto &[name, n] : s1[4]->threadNames)
        if (const int more = n - (before->threadNames.count(name) ? before->threadNames.at(name) : 0); more > 0)
            added << QStringLiteral("%1 x%2").arg(name).arg(more);
    std::printf("  threads the two calls added: %s\n", qPrintable(added.join(QStringLiteral(", "))));
    // Where the wake-ups are, by thread name (GStreamer numbers its elements, so each side's show apart).
    std::vector<std::pair<double, QString>> busiest;
    for (const auto &[name, n] : s1[4]->switchesByName) {
        const double before0 = s0[4]->switchesByName.count(name) ? s0[4]->switchesByName.at(name) : 0;
        if (const double perSecond = (n - before0) / wall; perSecond >= 1)
            busiest.emplace_back(perSecond, name);
    }
    std::sort(busiest.rbegin(), busiest.rend());
    QStringList wakes;
    for (const auto &[perSecond, name] : busiest)
        wakes << QStringLiteral("%1 %2").arg(name).arg(perSecond, 0, 'f', 0);
    std::printf("  wake-ups per second of our process's threads, both sides: %s\n", qPrintable(wakes.join(QStringLiteral(", "))));
    w.packetsPerSecond.push_back(double(decoded1 - decoded0) / wall);
    w.levelDb.push_back(median(levels));
    a.reset();
    b.reset();
    hangUp();

    auto side = [&](int first, SideFigures &f) {
        double cpu = 0, mem = 0, rss = 0, threads = 0, pmem = 0, pthreads = 0, switches = 0;
        for (int i = first; i < first + 2; ++i) {
            if (!idle[i] || !s0[i] || !s1[i])
                return false;
            cpu += (s1[i]->cpuSeconds - s0[i]->cpuSeconds) / wall * 100.0 / 2.0;
            switches += (s1[i]->switches - s0[i]->switches) / wall / 2.0;
            mem += (s1[i]->pssMiB - idle[i]->pssMiB) / 2.0;
            rss += (s1[i]->rssMiB - idle[i]->rssMiB) / 2.0;
            threads += double(s1[i]->threads - idle[i]->threads) / 2.0;
            pmem += s1[i]->pssMiB / 2.0;
            pthreads += double(s1[i]->threads) / 2.0;
        }
        f.cpu.push_back(cpu);
        f.memMiB.push_back(mem);
        f.rssMiB.push_back(rss);
        f.threads.push_back(threads);
        f.processMiB.push_back(pmem);
        f.processThreads.push_back(pthreads);
        f.switchesPerSecond.push_back(switches);
        return true;
    };
    if (withBaresip) {
        if (!side(0, w.baresip))
            return false;
        w.ratioBaresip.push_back(w.ours.cpu.back() / w.baresip.cpu.back());
    }
    if (withLinphone) {
        if (!side(2, w.linphone))
            return false;
        w.ratioLinphone.push_back(w.ours.cpu.back() / w.linphone.cpu.back());
    }
    return true;
}

QString perRound(const std::vector<double> &v, const char *fmt)
{
    QStringList out;
    for (double x : v)
        out.append(QString::asprintf(fmt, x));
    return out.join(QLatin1Char(' '));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int runs = 5;
    int seconds = 20;
    bool reference = true;
    std::vector<Microphone> microphones{Microphone::Tone, Microphone::Server};
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--runs" && i + 1 < argc) {
            runs = std::max(1, atoi(argv[++i]));
        } else if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::max(2, atoi(argv[++i]));
        } else if (arg == "--no-reference") {
            reference = false;
        } else if (arg == "--microphone" && i + 1 < argc) {
            const QByteArray m(argv[++i]);
            if (m == "tone")
                microphones = {Microphone::Tone};
            else if (m == "server")
                microphones = {Microphone::Server};
            else if (m != "both") {
                std::fprintf(stderr, "--microphone takes tone, server or both\n");
                return 2;
            }
        } else {
            std::fprintf(stderr, "usage: bench_call_cost [--runs N] [--seconds S] [--no-reference] "
                                 "[--microphone tone|server|both]\n");
            return 2;
        }
    }
    std::printf("call cost: %d rounds, %d s of established audio call per side and window\n", runs, seconds);
    if (!reference)
        std::printf("reference: skipped (--no-reference)\n");

    Reference ref;
    if (!ref.start(reference)) {
        std::fprintf(stderr, "the sound server or a reference could not be set up\n");
        return 1;
    }

    // Warm-up: the first GStreamer start scans plug-ins and allocates what every later call reuses. It is
    // the process's first call, and what it adds is measured apart from the rounds' warm calls: it stays
    // for the life of the process, once, however many calls follow.
    const qint64 self = QCoreApplication::applicationPid();
    const std::optional<ProcSample> fresh = sampleProcess(self);
    std::optional<ProcSample> firstUp, firstDown;
    {
        auto a = party(callOptions(0, Microphone::Tone), false), b = party(callOptions(1, Microphone::Tone), false);
        if (!a || !b || !connect(*a, *b)) {
            std::fprintf(stderr, "warm-up call failed\n");
            return 1;
        }
        spin(1000);
        firstUp = sampleProcess(self);
    }
    spin(500);
    firstDown = sampleProcess(self);

    std::map<Microphone, WindowFigures> figures;
    std::vector<double> latency;
    const int latencySeconds = std::min(seconds, 8);
    for (int round = 0; round < runs; ++round) {
        for (Microphone mic : microphones) {
            WindowFigures &w = figures[mic];
            // Others' work on the machine shifts every figure alike; the ratios are what to compare.
            QFile loadavg(QStringLiteral("/proc/loadavg"));
            const QByteArray load = loadavg.open(QIODevice::ReadOnly) ? loadavg.readAll().trimmed() : QByteArray("?");
            std::printf("round %d, our microphone the %s (load average %s):\n", round + 1, microphoneName(mic),
                        load.constData());
            if (!measureWindow(ref, mic, seconds, w)) {
                std::fprintf(stderr, "round %d failed\n", round + 1);
                ref.keepLogs();
                return 1;
            }
            std::printf("  ours %.2f %%", w.ours.cpu.back());
            if (ref.a)
                std::printf(", baresip %.2f %% (ratio %.2f)", w.baresip.cpu.back(), w.ratioBaresip.back());
            if (ref.c)
                std::printf(", linphonec %.2f %% (ratio %.2f)", w.linphone.cpu.back(), w.ratioLinphone.back());
            std::printf("; ours: first audio %.0f ms after the answer, %.1f decoded packets/s, level %.1f dBFS",
                        w.firstAudio.back(), w.packetsPerSecond.back(), w.levelDb.back());
            if (!w.serverCpu.empty())
                std::printf("; sound server (all clients) %.2f %%", w.serverCpu.back());
            std::printf("\n  wake-ups (voluntary context switches) per second per side: ours %.0f", w.ours.switchesPerSecond.back());
            if (ref.a)
                std::printf(", baresip %.0f", w.baresip.switchesPerSecond.back());
            if (ref.c)
                std::printf(", linphonec %.0f", w.linphone.switchesPerSecond.back());
            std::printf("\n");
            std::fflush(stdout);
        }
        // The latency call runs alone: its clicks are mostly silence and would not be a fair load.
        measureLatency(latencySeconds, latency);
    }

    std::printf("\nper side of one call, medians over %d rounds (CPU in %% of one core, memory as PSS)\n", runs);
    std::printf("%-22s %9s %9s %9s %9s %9s %9s %9s %9s\n", "our microphone", "CPU", "baresip", "ratio", "linphonec",
                "ratio", "PSS MiB", "RSS MiB", "threads");
    for (Microphone mic : microphones) {
        const WindowFigures &w = figures[mic];
        std::printf("%-22s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %9.1f\n", microphoneName(mic),
                    median(w.ours.cpu), median(w.baresip.cpu), median(w.ratioBaresip), median(w.linphone.cpu),
                    median(w.ratioLinphone), median(w.ours.memMiB), median(w.ours.rssMiB), median(w.ours.threads));
        std::printf("  wake-ups (voluntary context switches) per second per side: ours %.0f", median(w.ours.switchesPerSecond));
        if (ref.a)
            std::printf(", baresip %.0f", median(w.baresip.switchesPerSecond));
        if (ref.c)
            std::printf(", linphonec %.0f", median(w.linphone.switchesPerSecond));
        std::printf("\n");
        if (ref.a)
            std::printf("  ratio to baresip per round:   %s\n", qPrintable(perRound(w.ratioBaresip, "%.2f")));
        if (ref.c)
            std::printf("  ratio to linphonec per round: %s\n", qPrintable(perRound(w.ratioLinphone, "%.2f")));
    }
    // What a call costs a process that has made calls before (the rounds), apart from what the process's
    // first call adds once and keeps.
    std::printf("memory per call per side (MiB):\n");
    if (fresh && firstUp && firstDown)
        std::printf("  first call of the process: %.2f PSS (%.2f anonymous) while up; kept after it ended %.2f PSS "
                    "(%.2f anonymous); process %.1f MiB PSS before it\n",
                    (firstUp->pssMiB - fresh->pssMiB) / 2.0, (firstUp->anonMiB - fresh->anonMiB) / 2.0,
                    (firstDown->pssMiB - fresh->pssMiB) / 2.0, (firstDown->anonMiB - fresh->anonMiB) / 2.0, fresh->pssMiB);
    for (Microphone mic : microphones) {
        const WindowFigures &w = figures[mic];
        std::printf("  warm call, %-12s anonymous %s (per round %s; target < 0.5); PSS %s (per round %s)\n",
                    microphoneName(mic), withSpread(w.ours.anonMiB).c_str(), qPrintable(perRound(w.ours.anonMiB, "%.2f")),
                    withSpread(w.ours.memMiB).c_str(), qPrintable(perRound(w.ours.memMiB, "%.2f")));
    }
    auto refRow = [&](const char *name, const SideFigures &f) {
        std::printf("%-30s memory added %.2f MiB PSS (%.2f RSS), threads added %.1f; whole process %.1f MiB PSS, "
                    "%.1f threads\n",
                    name, median(f.memMiB), median(f.rssMiB), median(f.threads), median(f.processMiB),
                    median(f.processThreads));
    };
    const WindowFigures &tone = figures[microphones.front()];
    if (ref.a)
        refRow("baresip, per call per side:", tone.baresip);
    if (ref.c)
        refRow("linphonec, per call per side:", tone.linphone);
    if (figures.count(Microphone::Server)) {
        const WindowFigures &w = figures[Microphone::Server];
        const double first = median(w.firstAudio), rate = median(w.packetsPerSecond), level = median(w.levelDb);
        const double toneDb = 20.0 * std::log10(kServerToneVolume / std::sqrt(2.0));
        const double toneLevel = median(figures[Microphone::Tone].levelDb);
        auto verdict = [](bool ok) { return ok ? "ok" : "MISSED"; };
        std::printf("%-50s %7.0f ms  (target <= 300: %s)\n", "ours, sound-server microphone: first audio", first,
                    verdict(first <= 300));
        std::printf("%-50s %7.1f /s  (target 50: %s)\n", "ours, sound-server microphone: decoded packets", rate,
                    verdict(std::abs(rate - 50) <= 2));
        std::printf("%-50s %7.1f dBFS (tone sent at %.1f dBFS", "ours, sound-server microphone: level heard", level,
                    toneDb);
        if (figures.count(Microphone::Tone))
            std::printf("; the test tone, sent at the same level, heard at %.1f: %s", toneLevel,
                        verdict(std::abs(level - toneLevel) <= 3));
        std::printf(")\n");
    }
    std::printf("%-50s %7.0f ms  (target < 80)\n", "ours: added one-way latency", median(latency));
    std::printf("%-50s %7.0f ms  (target < 300)\n", "ours: first audio after the answer (test tone)",
                median(tone.firstAudio));
    std::printf("(ours: ICE + DTLS-SRTP, Opus mono 32 kbit/s 20 ms, echo canceller on, sound server playout; baresip: "
                "UDP + RTP, Opus mono 32 kbit/s 20 ms, tone source, no echo canceller, sound server playout; "
                "linphonec: UDP + RTP, Opus mono, echo canceller on, sound server microphone and playout; "
                "%zu clicks)\n",
                latency.size());
    return 0;
}
