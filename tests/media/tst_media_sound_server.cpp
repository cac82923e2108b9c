// Calls whose microphone comes through the sound server, as a user's does: a null sink's monitor with a
// signal played into the sink delivers in real time like a sound card. The tone must arrive as a steady
// 50 packets a second right after the answer, and the echo canceller must take what the far end said
// out of what the microphone picks up from the loudspeaker.

#include "gst_support.h"
#include "media_test_util.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <algorithm>
#include <cmath>
#include <mutex>

using namespace mediatest;

namespace {

constexpr double kToneHz = 660;
constexpr double kToneVolume = 0.3;  // -13.5 dBFS RMS

// The clock the session stamps its first audio with.
qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QString pactl(const QStringList &args, bool *ok = nullptr)
{
    QByteArray out;
    const int rc = testenv::run(QStringLiteral("pactl"), args, &out, 10000);
    if (ok)
        *ok = rc == 0;
    return QString::fromUtf8(out).trimmed();
}

// A module of the sound server, unloaded again when the test is done with it.
class ServerModule {
public:
    ServerModule(const QString &name, const QStringList &args)
    {
        bool ok = false;
        const QString index = pactl(QStringList{QStringLiteral("load-module"), name} + args, &ok);
        m_index = ok ? index.toInt(&ok) : -1;
        if (!ok)
            m_index = -1;
    }
    ~ServerModule()
    {
        if (m_index >= 0)
            pactl({QStringLiteral("unload-module"), QString::number(m_index)});
    }
    bool isValid() const { return m_index >= 0; }

private:
    int m_index = -1;
};

// A null sink of a name unique to this process and row; its monitor is the microphone made of it.
struct NullSink {
    explicit NullSink(const QString &role)
        : name(QStringLiteral("corvane_test_%1_%2").arg(role).arg(QCoreApplication::applicationPid())),
          module(QStringLiteral("module-null-sink"), {QStringLiteral("sink_name=") + name})
    {
    }
    QString monitor() const { return name + QStringLiteral(".monitor"); }
    QString name;
    ServerModule module;
};

// A pipeline of the test playing into a sink of the sound server, in real time.
class Player {
public:
    explicit Player(const QString &description)
    {
        GError *err = nullptr;
        m_pipeline = gst_parse_launch(description.toUtf8().constData(), &err);
        if (err) {
            qWarning() << "player:" << err->message;
            g_clear_error(&err);
        }
        if (m_pipeline && gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
            gst_object_unref(m_pipeline);
            m_pipeline = nullptr;
        }
    }
    ~Player()
    {
        if (m_pipeline) {
            gst_element_set_state(m_pipeline, GST_STATE_NULL);
            gst_object_unref(m_pipeline);
        }
    }
    bool isValid() const { return m_pipeline; }
    GstElement *pipeline() const { return m_pipeline; }

private:
    GstElement *m_pipeline = nullptr;
};

// The test's tone played into a sink of the sound server in real time; `sinkSettings` are pulsesink's.
QString tonePlayedInto(const QString &sink, const QString &sinkSettings = {})
{
    return QStringLiteral("audiotestsrc is-live=true freq=%1 volume=%2 ! audio/x-raw,format=S16LE,rate=48000,"
                          "channels=1 ! pulsesink device=%3%4")
        .arg(kToneHz)
        .arg(kToneVolume)
        .arg(sink, sinkSettings);
}

// Waits until a capture opened on the source gets its first buffer. A null sink, from its load until a client
// asks for low latency, renders in blocks of up to 2 s, so a capture opened then waits out the block; once a
// player asking for 10 ms periods has been served, the sink runs at that pace and any capture on its monitor
// starts within some 15 ms, as a sound card's input does.
bool deliversFrom(const QString &source, int timeoutMs)
{
    GError *err = nullptr;
    GstElement *pipeline = gst_parse_launch(
        QStringLiteral("pulsesrc device=%1 ! fakesink name=sink signal-handoffs=true").arg(source).toUtf8().constData(), &err);
    if (err) {
        qWarning() << "capture:" << err->message;
        g_clear_error(&err);
    }
    if (!pipeline)
        return false;
    std::atomic<bool> got{false};
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
    g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *, GstPad *, gpointer flag) {
                         static_cast<std::atomic<bool> *>(flag)->store(true);
                     }),
                     &got);
    const bool ok = gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE
        && QTest::qWaitFor([&] { return got.load(); }, timeoutMs);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(sink);
    gst_object_unref(pipeline);
    return ok;
}

// RMS level (dBFS) and pitch (upward zero crossings) of what a session plays out, from some moment on.
struct PlayoutMeter {
    std::mutex mutex;
    bool counting = false;
    double energy = 0;
    qint64 samples = 0;
    qint64 crossings = 0;
    bool below = false;
    static constexpr int kHysteresis = 1000;  // the tone peaks at some 3000 or more

    void feed(const qint16 *s, int n)
    {
        std::lock_guard lock(mutex);
        if (!counting)
            return;
        for (int i = 0; i < n; ++i) {
            energy += double(s[i]) * double(s[i]);
            // Upward crossings with hysteresis, so the codec's noise around zero adds none.
            if (s[i] < -kHysteresis)
                below = true;
            else if (below && s[i] > kHysteresis) {
                ++crossings;
                below = false;
            }
        }
        samples += n;
    }
    void start()
    {
        std::lock_guard lock(mutex);
        counting = true;
        energy = 0;
        samples = crossings = 0;
    }
    double seconds()
    {
        std::lock_guard lock(mutex);
        return double(samples) / 48000.0;
    }
    double levelDb()
    {
        std::lock_guard lock(mutex);
        const double rms = samples ? std::sqrt(energy / double(samples)) / 32768.0 : 0;
        return rms > 0 ? 20.0 * std::log10(rms) : -200.0;
    }
    double frequency()
    {
        std::lock_guard lock(mutex);
        return samples ? double(crossings) * 48000.0 / double(samples) : 0;
    }
};

GstMediaOptions serverMicrophone(const QString &source, bool echoCancel = true)
{
    GstMediaOptions o = loopbackOptions(0);
    o.testSources = false;
    o.audioInputDevice = source;
    o.echoCancel = echoCancel;
    return o;
}

// Speech of the far end: espeak-ng's voice, resampled to the call's rate, as raw S16 mono 48 kHz, repeated
// with pauses of `pauseMs` to about the seconds asked (pauses are where a canceller's mistakes would show
// alone), after `silentMs` of silence.
bool makeSpeech(const QString &dir, int seconds, int silentMs, int pauseMs, QString *rawPath)
{
    const QString wav = dir + QStringLiteral("/speech.wav"), raw = dir + QStringLiteral("/speech.raw");
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog. Please call me back at "
                                        "four five six, seven eight nine, before the meeting on Monday.");
    if (testenv::run(QStringLiteral("espeak-ng"), {QStringLiteral("-w"), wav, QStringLiteral("-s"), QStringLiteral("160"), text})
            != 0
        || testenv::run(QStringLiteral("sox"), {wav, QStringLiteral("-t"), QStringLiteral("raw"), QStringLiteral("-r"),
                                                QStringLiteral("48000"), QStringLiteral("-e"), QStringLiteral("signed"),
                                                QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                                QStringLiteral("1"), QStringLiteral("-L"), raw + QStringLiteral(".one")})
            != 0)
        return false;
    QFile one(raw + QStringLiteral(".one"));
    if (!one.open(QIODevice::ReadOnly))
        return false;
    const QByteArray phrase = one.readAll() + QByteArray(qsizetype(pauseMs) * 48 * 2, '\0');
    QByteArray all(qsizetype(silentMs) * 48 * 2, '\0');
    while (all.size() < qsizetype(seconds) * 48000 * 2)
        all += phrase;
    QFile out(raw);
    if (!out.open(QIODevice::WriteOnly) || out.write(all) != all.size())
        return false;
    *rawPath = raw;
    return true;
}

// What the far end hears back of its own speech, in dBFS: the near end's microphone picks up its
// loudspeaker through an echo path of the given delay and attenuation, and sends what its echo canceller
// (when on) leaves of it. `playedSilenceFirst` (when given) tells whether the near end's first half second of
// call played nothing but silence.
std::optional<double> echoReturned(const QString &speech, int delayMs, int attenuationDb, bool echoCancel,
                                   bool *playedSilenceFirst = nullptr)
{
    // far end: speech into its microphone; near end: plays into the room, hears the room (delayed,
    // quieter) as its microphone.
    NullSink farMic(QStringLiteral("far")), room(QStringLiteral("room")), echo(QStringLiteral("echo"));
    if (!farMic.module.isValid() || !room.module.isValid() || !echo.module.isValid())
        return std::nullopt;
    ServerModule path(QStringLiteral("module-loopback"),
                      {QStringLiteral("source=") + room.monitor(), QStringLiteral("sink=") + echo.name,
                       QStringLiteral("latency_msec=%1").arg(delayMs), QStringLiteral("source_dont_move=true"),
                       QStringLiteral("sink_dont_move=true")});
    bool ok = false;
    pactl({QStringLiteral("set-sink-volume"), echo.name, QStringLiteral("%1dB").arg(-attenuationDb)}, &ok);
    if (!path.isValid() || !ok)
        return std::nullopt;
    Player talker(QStringLiteral("filesrc location=\"%1\" ! rawaudioparse format=pcm pcm-format=s16le sample-rate=48000 "
                                 "num-channels=1 ! pulsesink device=%2")
                      .arg(speech, farMic.name));
    if (!talker.isValid())
        return std::nullopt;

    GstMediaOptions nearOptions = serverMicrophone(echo.monitor(), echoCancel);
    nearOptions.playToDevice = true;
    nearOptions.audioOutputDevice = room.name;
    auto far = makeParty(serverMicrophone(farMic.monitor()), false);
    auto nearEnd = makeParty(nearOptions, false);
    if (!far || !nearEnd || !negotiate(*far, *nearEnd))
        return std::nullopt;
    PlayoutMeter heard;
    far->gst()->setPlayoutTap([&](const qint16 *s, int n, int, GstClockTime) { heard.feed(s, n); });
    if (playedSilenceFirst) {
        if (!QTest::qWaitFor([&] { return nearEnd->stats().decodedAudioBuffers >= 25; }, 10000))
            return std::nullopt;
        *playedSilenceFirst = nearEnd->stats().playoutLevelDb < -60;
    }
    // The near end hears the speech; the canceller is given a few seconds to find the path.
    if (!QTest::qWaitFor([&] { return nearEnd->stats().playoutLevelDb > -40; }, 10000))
        return std::nullopt;
    QTest::qWait(4000);
    heard.start();
    QTest::qWaitFor([&] { return heard.seconds() >= 8; }, 15000);
    far->gst()->setPlayoutTap({});
    if (heard.seconds() < 8)
        return std::nullopt;
    return heard.levelDb();
}

// The element upstream of `e` through its sink pad, or null.
GstElement *upstreamOf(GstElement *e)
{
    GstPad *sink = gst_element_get_static_pad(e, "sink");
    if (!sink)
        return nullptr;
    GstPad *peer = gst_pad_get_peer(sink);
    gst_object_unref(sink);
    if (!peer)
        return nullptr;
    GstElement *up = gst_pad_get_parent_element(peer);
    gst_object_unref(peer);
    if (up)
        gst_object_unref(up);  // the pipeline holds it
    return up;
}

// The pipeline's first element made by `factory`, or null.
GstElement *findByFactory(GstElement *pipeline, const char *factory)
{
    GstElement *found = nullptr;
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (!found && gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *f = gst_element_get_factory(e);
        if (f && g_strcmp0(GST_OBJECT_NAME(f), factory) == 0)
            found = e;
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return found;
}

// A packet every 20 ms from now on: a hundred of them take two seconds, not more. Says what it measured when not.
bool decodesFiftyPacketsASecond(const Party &receiver)
{
    const quint64 from = receiver.stats().decodedAudioBuffers;
    QElapsedTimer t;
    t.start();
    if (!QTest::qWaitFor([&] { return receiver.stats().decodedAudioBuffers >= from + 100; }, 10000)) {
        qWarning("%llu packets decoded in 10 s", static_cast<unsigned long long>(receiver.stats().decodedAudioBuffers - from));
        return false;
    }
    const double perSecond = 100.0 * 1000.0 / double(t.elapsed());
    if (perSecond > 45 && perSecond < 56)
        return true;
    qWarning("%.1f decoded packets a second", perSecond);
    return false;
}

// This process's threads by name.
QMap<QString, int> threadsByName()
{
    QMap<QString, int> names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t) + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            ++names[QString::fromUtf8(comm.readAll()).trimmed()];
    }
    return names;
}

int threadsNamed(const QString &prefix)
{
    int n = 0;
    const QMap<QString, int> names = threadsByName();
    for (auto it = names.begin(); it != names.end(); ++it)
        if (it.key().startsWith(prefix))
            n += it.value();
    return n;
}

// The sound server's record streams of this process, each as the lines of its listing (the first: its index).
QList<QStringList> ourRecordStreams()
{
    QList<QStringList> ours;
    const QString pid = QStringLiteral("application.process.id = \"%1\"").arg(QCoreApplication::applicationPid());
    const QStringList blocks = pactl({QStringLiteral("list"), QStringLiteral("source-outputs")})
                                   .split(QStringLiteral("Source Output #"), Qt::SkipEmptyParts);
    for (const QString &b : blocks) {
        if (!b.contains(pid))
            continue;
        QStringList lines;
        for (const QString &l : b.split(QLatin1Char('\n')))
            lines << l.trimmed();
        ours << lines;
    }
    return ours;
}

// Has the sound server kill one of its record streams, as it does when the stream's device goes and there is
// nowhere to move it to.
bool killRecordStream(uint32_t index)
{
    pa_mainloop *loop = pa_mainloop_new();
    pa_context *context = pa_context_new(pa_mainloop_get_api(loop), "corvane-test");
    bool done = false, ok = false;
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) == 0) {
        pa_operation *op = nullptr;
        struct Result {
            bool *done, *ok;
        } result{&done, &ok};
        for (int i = 0; i < 2000 && !done; ++i) {
            const pa_context_state_t st = pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(st))
                break;
            if (st == PA_CONTEXT_READY && !op)
                op = pa_context_kill_source_output(
                    context, index,
                    [](pa_context *, int success, void *user) {
                        auto *r = static_cast<Result *>(user);
                        *r->ok = success;
                        *r->done = true;
                    },
                    &result);
            pa_mainloop_iterate(loop, 1, nullptr);
        }
        if (op)
            pa_operation_unref(op);
        pa_context_disconnect(context);
    }
    pa_context_unref(context);
    pa_mainloop_free(loop);
    return ok;
}

// What a sink of the sound server plays, recorded from its monitor: how many 10 ms blocks carried sound,
// and how many fell silent once sound had come (a block the server had no data for is played as silence).
class MonitorRecorder {
public:
    explicit MonitorRecorder(const QString &sink)
        : m_recorder(QStringLiteral("pulsesrc device=%1.monitor buffer-time=40000 latency-time=10000 ! "
                                    "audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
                                    "fakesink name=sink signal-handoffs=true sync=false")
                         .arg(sink))
    {
        if (!m_recorder.isValid())
            return;
        GstElement *fake = gst_bin_get_by_name(GST_BIN(m_recorder.pipeline()), "sink");
        g_signal_connect(fake, "handoff", G_CALLBACK(+[](GstElement *, GstBuffer *buf, GstPad *, gpointer self) {
                             static_cast<MonitorRecorder *>(self)->feed(buf);
                         }),
                         this);
        gst_object_unref(fake);
    }
    bool isValid() const { return m_recorder.isValid(); }
    // Counts from now on.
    void restart()
    {
        std::lock_guard lock(m_mutex);
        m_sounding = m_silentAfterSound = 0;
        m_heardSound = false;
    }
    int sounding()
    {
        std::lock_guard lock(m_mutex);
        return m_sounding;
    }
    int silentAfterSound()
    {
        std::lock_guard lock(m_mutex);
        return m_silentAfterSound;
    }

private:
    static constexpr int kBlock = 480;
    static constexpr double kSilence = 0.01;  // -40 dBFS: the tone is some 25 dB above

    void feed(GstBuffer *buf)
    {
        GstMapInfo map;
        if (!gst_buffer_map(buf, &map, GST_MAP_READ))
            return;
        const auto *s = reinterpret_cast<const qint16 *>(map.data);
        const int n = int(map.size / sizeof(qint16));
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < n; ++i) {
            m_energy += double(s[i]) * double(s[i]);
            if (++m_filled < kBlock)
                continue;
            const bool sound = std::sqrt(m_energy / kBlock) / 32768.0 >= kSilence;
            if (sound) {
                ++m_sounding;
                m_heardSound = true;
            } else if (m_heardSound) {
                ++m_silentAfterSound;
            }
            m_energy = 0;
            m_filled = 0;
        }
        gst_buffer_unmap(buf, &map);
    }

    std::mutex m_mutex;
    double m_energy = 0;
    int m_filled = 0;
    int m_sounding = 0, m_silentAfterSound = 0;
    bool m_heardSound = false;
    Player m_recorder;  // last: stopped before the counts it feeds go
};

} // namespace

class TestMediaSoundServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void microphoneDeliversTheToneRightAway();
    void cancellerProbeGetsThePlayoutFirst();
    void callsCaptureOnOneSharedLoop();
    void captureBlocksAreStampedInSteps_data();
    void captureBlocksAreStampedInSteps();
    void microphoneLostMidCall_data();
    void microphoneLostMidCall();
    void echoCancellerRemovesTheFarEnd_data();
    void echoCancellerRemovesTheFarEnd();
    void farEndIsPlayedWithoutGaps_data();
    void farEndIsPlayedWithoutGaps();
};

void TestMediaSoundServer::initTestCase()
{
    gst_init(nullptr, nullptr);
    if (!platform::gstmedia::hasElement("pulsesrc") || !platform::gstmedia::hasElement("pulsesink"))
        QSKIP("GStreamer's PulseAudio elements are not installed (scripts/setup.sh installs them)");
    bool ok = false;
    pactl({QStringLiteral("info")}, &ok);
    QVERIFY2(ok, "no sound server answers: run the tests under scripts/with-test-services.sh");
}

void TestMediaSoundServer::microphoneDeliversTheToneRightAway()
{
    NullSink mic(QStringLiteral("mic"));
    QVERIFY(mic.module.isValid());
    Player tone(tonePlayedInto(mic.name, QStringLiteral(" buffer-time=20000 latency-time=10000")));
    QVERIFY(tone.isValid());
    // The microphone is live before the call, as a sound card's is.
    QVERIFY2(deliversFrom(mic.monitor(), 5000), "the microphone made of the null sink delivers");

    auto caller = makeParty(serverMicrophone(mic.monitor()), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    PlayoutMeter heard;
    callee->gst()->setPlayoutTap([&](const qint16 *s, int n, int, GstClockTime) { heard.feed(s, n); });
    auto offer = testenv::await(caller->session->createOffer(), 15000);
    QVERIFY(offer);
    auto answer = testenv::await(callee->session->createAnswer(*offer), 15000);
    QVERIFY(answer);
    const qint64 answered = steadyNs();
    QVERIFY(testenv::await(caller->session->setRemoteAnswer(*answer), 15000));

    QTRY_VERIFY_WITH_TIMEOUT(callee->stats().firstAudioSteadyNs != 0, 10000);
    const double firstMs = double(callee->stats().firstAudioSteadyNs - answered) / 1e6;
    qInfo("first audio %.1f ms after the answer", firstMs);
    // The aim is 300 ms (bench_call_cost reports it, the test tone's calls take about 200); on a loaded
    // machine the connection after the answer alone may take longer, and a source the sound server
    // schedules badly takes seconds.
    QVERIFY2(firstMs <= 500, qPrintable(QStringLiteral("first audio %1 ms after the answer").arg(firstMs)));

    heard.start();
    QVERIFY(decodesFiftyPacketsASecond(*callee));

    // What arrives is the tone, not silence nor noise: its pitch, and its level within what the caller's
    // noise suppression takes off a steady tone as it learns it (heard at -17 to -23 dBFS for -13.5 sent).
    QTRY_VERIFY_WITH_TIMEOUT(heard.seconds() >= 1.5, 5000);
    callee->gst()->setPlayoutTap({});
    const double level = heard.levelDb(), frequency = heard.frequency();
    QVERIFY2(level > -30 && level < -13.5 + 3, qPrintable(QStringLiteral("level %1 dBFS").arg(level)));
    QVERIFY2(std::abs(frequency - kToneHz) < kToneHz * 0.03, qPrintable(QStringLiteral("%1 Hz").arg(frequency)));
    QVERIFY2(caller->failures.isEmpty(), qPrintable(caller->failures.join(QLatin1Char(';'))));

    // With the canceller on, the sound server delivers at the canceller's rate and in whole 10 ms blocks:
    // a buffer ending inside a block would leave that block, and then the encoder's frame, waiting for
    // the next buffer (a frame of delay).
    std::mutex m;
    int whole = 0;
    QStringList odd;
    auto *local = static_cast<platform::gstmedia::LocalStream *>(caller->stream.get());
    local->setCaptureTap([&](const qint16 *, int n, int rate, GstClockTime) {
        std::lock_guard lock(m);
        if (rate == 16000 && n > 0 && n % 160 == 0)
            ++whole;
        else
            odd << QStringLiteral("%1 samples at %2 Hz").arg(n).arg(rate);
    });
    QTRY_VERIFY_WITH_TIMEOUT([&] {
        std::lock_guard lock(m);
        return whole + odd.size() >= 25;
    }(), 10000);
    local->setCaptureTap({});
    std::lock_guard lock(m);
    QVERIFY2(odd.isEmpty(), qPrintable(odd.join(QStringLiteral(", "))));
}

// What is played reaches the canceller's probe before the loudspeaker's sink, whose writes block until
// the sound server has room: behind it the probe got each block late, and in some calls too late for the
// microphone's blocks the canceller pairs it with, which then took nothing off for the whole call.
void TestMediaSoundServer::cancellerProbeGetsThePlayoutFirst()
{
    NullSink farMic(QStringLiteral("far")), room(QStringLiteral("room")), nearMic(QStringLiteral("near"));
    QVERIFY(farMic.module.isValid() && room.module.isValid() && nearMic.module.isValid());
    Player tone(tonePlayedInto(farMic.name));
    QVERIFY(tone.isValid());
    GstMediaOptions nearOptions = serverMicrophone(nearMic.monitor());
    nearOptions.playToDevice = true;
    nearOptions.audioOutputDevice = room.name;
    auto far = makeParty(serverMicrophone(farMic.monitor()), false);
    auto nearEnd = makeParty(nearOptions, false);
    QVERIFY(far && nearEnd && negotiate(*far, *nearEnd));

    GstElement *echoProbe = findByFactory(nearEnd->gst()->pipeline(), "webrtcechoprobe");
    QVERIFY2(echoProbe, "the call with the canceller plays through its probe");
    GstElement *tee = echoProbe;
    while (tee && !g_str_has_prefix(GST_OBJECT_NAME(gst_element_get_factory(tee)), "tee"))
        tee = upstreamOf(tee);
    QVERIFY2(tee, "the probe hangs off the playout");

    // Which branch each buffer leaves the tee on first: the probe's or the loudspeaker's.
    struct Order {
        std::mutex m;
        GstPad *probeBranch = nullptr;
        GstBuffer *last = nullptr;  // the buffer handed to one branch so far; compared only
        int probeFirst = 0, sinkFirst = 0;
    } order;
    GstElement *branch = echoProbe;
    while (upstreamOf(branch) != tee)
        branch = upstreamOf(branch);
    GstPad *branchSink = gst_element_get_static_pad(branch, "sink");
    order.probeBranch = gst_pad_get_peer(branchSink);
    gst_object_unref(branchSink);
    QVERIFY(order.probeBranch);
    std::vector<std::pair<GstPad *, gulong>> probes;
    GstIterator *it = gst_element_iterate_src_pads(tee);
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *pad = GST_PAD(g_value_dup_object(&item));
        const gulong id = gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad *p, GstPadProbeInfo *info, gpointer user) {
                auto *o = static_cast<Order *>(user);
                GstBuffer *b = GST_PAD_PROBE_INFO_BUFFER(info);
                std::lock_guard lock(o->m);
                // The tee hands each buffer to both branches in turn, on one thread.
                if (b == o->last) {
                    o->last = nullptr;
                } else {
                    (p == o->probeBranch ? o->probeFirst : o->sinkFirst)++;
                    o->last = b;
                }
                return GST_PAD_PROBE_OK;
            },
            &order, nullptr);
        probes.emplace_back(pad, id);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    QCOMPARE(probes.size(), size_t(2));

    QTRY_VERIFY_WITH_TIMEOUT(([&] { std::lock_guard lock(order.m); return order.probeFirst + order.sinkFirst >= 100; }()),
                             10000);
    for (auto &[pad, id] : probes) {
        gst_pad_remove_probe(pad, id);
        gst_object_unref(pad);
    }
    std::lock_guard lock(order.m);
    gst_object_unref(order.probeBranch);
    QVERIFY2(order.sinkFirst == 0, qPrintable(QStringLiteral("%1 of %2 played blocks reached the loudspeaker before the "
                                                             "canceller's probe")
                                                  .arg(order.sinkFirst)
                                                  .arg(order.probeFirst + order.sinkFirst)));
}

// Every capture of the process runs on one sound-server loop, with no thread of its own; the server lists
// each as pulsesrc's was listed; when the last capture ends the loop and its connection go.
void TestMediaSoundServer::callsCaptureOnOneSharedLoop()
{
    NullSink mic1(QStringLiteral("mic1")), mic2(QStringLiteral("mic2"));
    QVERIFY(mic1.module.isValid() && mic2.module.isValid());
    Player tone1(tonePlayedInto(mic1.name)), tone2(tonePlayedInto(mic2.name));
    QVERIFY(tone1.isValid() && tone2.isValid());
    QCOMPARE(threadsNamed(QStringLiteral("pulse-capture")), 0);
    {
        auto caller1 = makeParty(serverMicrophone(mic1.monitor()), false);
        auto caller2 = makeParty(serverMicrophone(mic2.monitor()), false);
        auto callee1 = makeParty(loopbackOptions(880), false);
        auto callee2 = makeParty(loopbackOptions(880), false);
        QVERIFY(caller1 && caller2 && callee1 && callee2);
        QVERIFY(negotiate(*caller1, *callee1) && negotiate(*caller2, *callee2));
        QTRY_VERIFY_WITH_TIMEOUT(callee1->stats().decodedAudioBuffers >= 50 && callee2->stats().decodedAudioBuffers >= 50,
                                 10000);
        QCOMPARE(threadsNamed(QStringLiteral("pulse-capture")), 1);
        QCOMPARE(threadsNamed(QStringLiteral("pulsesrc")), 0);
        // Each call's own microphone (the streams' own rest meanwhile), at the canceller's rate.
        QList<QStringList> streams;
        QTRY_VERIFY_WITH_TIMEOUT((streams = ourRecordStreams()).size() == 2, 5000);
        for (const QStringList &st : streams) {
            QVERIFY2(st.contains(QStringLiteral("media.name = \"Record Stream\"")), qPrintable(st.join(QLatin1Char('|'))));
            QVERIFY2(st.filter(QStringLiteral(": s16le 1ch 16000Hz")).size() == 1, qPrintable(st.join(QLatin1Char('|'))));
        }
        QVERIFY(caller1->failures.isEmpty() && caller2->failures.isEmpty());
        for (Party *p : {caller1.get(), caller2.get(), callee1.get(), callee2.get()}) {
            p->session->close();
            p->stream->stop();
        }
    }
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("pulse-capture")), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ourRecordStreams().size(), 0, 5000);
}

// Blocks are stamped in steps of exactly their length (the encoder and the echo canceller take them as one
// unbroken stream; the server's jitter must not show), never later than they arrive, and not further back
// than the four periods the server may hold. A null sink's monitor has next to no latency of its own, so
// this does not tell a stamp taken from the server's latency from one taken on arrival.
void TestMediaSoundServer::captureBlocksAreStampedInSteps_data()
{
    QTest::addColumn<int>("stallMs");
    QTest::newRow("reads on time") << 0;
    // The capture's loop held up once, as on a loaded machine: the reads after it come late, and what they
    // measure of their blocks' capture time strays for a moment. Not a sample is lost, so the stamps go on
    // in steps (the echo canceller pairs the microphone with what was played by them).
    QTest::newRow("the loop held up once") << 60;
}

void TestMediaSoundServer::captureBlocksAreStampedInSteps()
{
    QFETCH(int, stallMs);
    NullSink mic(QStringLiteral("mic"));
    QVERIFY(mic.module.isValid());
    Player tone(tonePlayedInto(mic.name));
    QVERIFY(tone.isValid());
    auto caller = makeParty(serverMicrophone(mic.monitor()), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee && negotiate(*caller, *callee));
    QTRY_VERIFY_WITH_TIMEOUT(callee->stats().decodedAudioBuffers >= 25, 10000);

    struct Block {
        qint64 stamp, seen;
        int count, rate;
    };
    std::mutex m;
    std::vector<Block> blocks;
    auto *local = static_cast<platform::gstmedia::LocalStream *>(caller->stream.get());
    bool stalled = false;
    local->setCaptureTap([&](const qint16 *, int n, int rate, GstClockTime clockTime) {
        const qint64 seen = steadyNs();
        bool stall = false;
        {
            std::lock_guard lock(m);
            blocks.push_back({qint64(clockTime), seen, n, rate});
            stall = stallMs > 0 && !stalled && blocks.size() == 20;
            stalled = stalled || stall;
        }
        // The tap runs on the capture's loop: held here, the loop reads nothing meanwhile.
        if (stall)
            std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
    });
    QTRY_VERIFY_WITH_TIMEOUT(([&] { std::lock_guard lock(m); return blocks.size() >= 50; }()), 10000);
    local->setCaptureTap({});
    std::lock_guard lock(m);
    std::vector<double> ages;
    QStringList wrong;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block &b = blocks[i];
        const double lengthMs = 1000.0 * b.count / b.rate;
        ages.push_back(double(b.seen - b.stamp) / 1e6);
        if (i > 0 && std::abs(double(b.stamp - blocks[i - 1].stamp) / 1e6 - lengthMs) > 1.0)
            wrong << QStringLiteral("block %1 %2 ms after the one before").arg(i).arg(double(b.stamp - blocks[i - 1].stamp) / 1e6);
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
    std::sort(ages.begin(), ages.end());
    const double median = ages[ages.size() / 2];
    qInfo("blocks arrive %.1f ms (median; %.1f to %.1f) after their first sample was captured", median, ages.front(),
          ages.back());
    // Never stamped later than it arrives; a block arrives once its last sample is in (a block's length and
    // the server's own buffering after its first), and well within the four periods the server may hold.
    QVERIFY2(ages.front() >= 0, "no block is stamped later than it arrived");
    QVERIFY2(median >= 15 && ages.back() <= 200, qPrintable(QStringLiteral("%1 ms").arg(median)));
}

void TestMediaSoundServer::microphoneLostMidCall_data()
{
    QTest::addColumn<bool>("unplug");
    // The sound server moves the capture of a device that goes to its default source: the call goes on from
    // there, with no gap in what is sent.
    QTest::newRow("device unplugged") << true;
    // Where it has nowhere to move it, it kills the capture: the call ends with the reason.
    QTest::newRow("capture dropped by the server") << false;
}

// Either way the call then closes and releases its capture at once, not waiting on the gone device.
void TestMediaSoundServer::microphoneLostMidCall()
{
    QFETCH(bool, unplug);
    auto mic = std::make_unique<NullSink>(QStringLiteral("lost"));
    QVERIFY(mic->module.isValid());
    auto tone = std::make_unique<Player>(tonePlayedInto(mic->name));
    QVERIFY(tone->isValid());
    auto caller = makeParty(serverMicrophone(mic->monitor()), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee && negotiate(*caller, *callee));
    QVERIFY2(levelAbove(*callee, -30, 10000), "the tone is heard before the microphone is lost");

    if (unplug) {
        mic.reset();
        tone.reset();
        // The default source of the test services is silent.
        QVERIFY2(levelBelow(*callee, -60, 5000), "what the default source picks up is heard after the device went");
        QVERIFY(decodesFiftyPacketsASecond(*callee));
        QVERIFY2(caller->failures.isEmpty(), qPrintable(caller->failures.join(QLatin1Char(';'))));
    } else {
        const QList<QStringList> streams = ourRecordStreams();
        QCOMPARE(streams.size(), 1);
        bool isIndex = false;
        const uint index = streams.first().first().toUInt(&isIndex);
        QVERIFY2(isIndex && killRecordStream(index), qPrintable(streams.first().first()));
        QTRY_VERIFY_WITH_TIMEOUT(!caller->failures.isEmpty(), 5000);
        QVERIFY2(caller->failures.first().contains(QStringLiteral("The microphone was disconnected")),
                 qPrintable(caller->failures.join(QLatin1Char(';'))));
    }

    QElapsedTimer t;
    t.start();
    caller->session->close();
    caller->stream->stop();
    caller.reset();
    QVERIFY2(t.elapsed() < 2000, qPrintable(QStringLiteral("closing took %1 ms").arg(t.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(threadsNamed(QStringLiteral("pulse-capture")), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(ourRecordStreams().size(), 0, 5000);
}

void TestMediaSoundServer::echoCancellerRemovesTheFarEnd_data()
{
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("attenuationDb");
    QTest::addColumn<int>("silentMs");
    QTest::addColumn<int>("pauseMs");
    QTest::newRow("handset: short path, quiet") << 20 << 20 << 0 << 500;
    QTest::newRow("speakerphone: long path, loud") << 120 << 6 << 0 << 500;
    // The canceller starts on silence at both ends and must still adapt once the far end speaks (the talker
    // starts with the test, some seconds before the call is up).
    QTest::newRow("handset, far end silent at first") << 20 << 20 << 6000 << 500;
    // Long pauses: every phrase after one must find the canceller as right as it was (what is heard spans at
    // least one new start).
    QTest::newRow("speakerphone, far end pauses") << 120 << 6 << 0 << 3000;
}

void TestMediaSoundServer::echoCancellerRemovesTheFarEnd()
{
    QFETCH(int, delayMs);
    QFETCH(int, attenuationDb);
    QFETCH(int, silentMs);
    QFETCH(int, pauseMs);
    QTemporaryDir dir;
    QString speech;
    QVERIFY2(makeSpeech(dir.path(), 40, silentMs, pauseMs, &speech), "espeak-ng and sox make the far end's speech");

    const auto without = echoReturned(speech, delayMs, attenuationDb, false);
    QVERIFY2(without, "the call without the canceller came up and played");
    bool silentFirst = false;
    const auto with = echoReturned(speech, delayMs, attenuationDb, true, silentMs > 0 ? &silentFirst : nullptr);
    QVERIFY2(with, "the call with the canceller came up and played");
    QVERIFY2(silentMs == 0 || silentFirst, "the call with the canceller started while the far end was silent");
    qInfo("echo heard back: %.1f dBFS without the canceller, %.1f dBFS with it", *without, *with);
    // Without the canceller the far end hears itself, clearly: the echo path works.
    QVERIFY2(*without > -60, "the echo reaches the far end without the canceller");
    // Whatever else, the canceller never sends back more echo than no canceller at all (with its gain control on
    // it did, by 4 to 6 dB); 2 dB is the spread of two runs of one call.
    QVERIFY2(*with <= *without + 2, "the canceller adds no echo");
    // From the first seconds of the call on: the sound server's own buffering puts the echo 40-145 ms past
    // the time the canceller's probe assumes, which the engine finds and corrects early. The aim is 20 dB;
    // one run to the next of the same call spreads from 17 to 36 dB (the canceller converging while the
    // sound server's buffers move), so what every run must reach is 12, and the aim is reported.
    if (*with > *without - 20)
        qWarning("the canceller took %.1f dB off the echo, less than the 20 dB aimed at", *without - *with);
    QVERIFY2(*with <= *without - 12, "the canceller takes at least 12 dB off the echo");
}

void TestMediaSoundServer::farEndIsPlayedWithoutGaps_data()
{
    QTest::addColumn<bool>("pauseFirst");
    QTest::newRow("from the call's start") << false;
    // The far end stops sending for a second (as on hold) and starts again: the playout starts anew.
    QTest::newRow("after a pause of the far end") << true;
}

// The playout writes each segment when the sound server has room for it: written later, the server runs
// out and plays silence in between, which the user hears as clicks and gaps in the other side's voice.
void TestMediaSoundServer::farEndIsPlayedWithoutGaps()
{
    QFETCH(bool, pauseFirst);
    NullSink room(QStringLiteral("room"));
    QVERIFY(room.module.isValid());
    // The far end's steady tone, sent as it is (no canceller to damp it while the near end's tone plays).
    GstMediaOptions farOptions = loopbackOptions(880);
    farOptions.echoCancel = false;
    GstMediaOptions nearOptions = loopbackOptions(440);
    nearOptions.playToDevice = true;
    nearOptions.audioOutputDevice = room.name;
    auto far = makeParty(farOptions, false);
    auto nearEnd = makeParty(nearOptions, false);
    QVERIFY(far && nearEnd && negotiate(*far, *nearEnd));
    MonitorRecorder played(room.name);
    QVERIFY(played.isValid());
    QTRY_VERIFY_WITH_TIMEOUT(played.sounding() >= 50, 10000);
    if (pauseFirst) {
        far->session->setSending(false);
        // No packet in 50 ms (two and a half packets' time): the far end has stopped.
        quint64 last = nearEnd->stats().decodedAudioBuffers;
        QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                     const quint64 now = nearEnd->stats().decodedAudioBuffers;
                                     const bool stopped = now == last;
                                     last = now;
                                     return stopped;
                                 }()),
                                 10000);
        testenv::nothingMoreWithin(1000);
        played.restart();
        far->session->setSending(true);
        QTRY_VERIFY_WITH_TIMEOUT(played.sounding() >= 50, 10000);
    }
    // The first half second of a start may still settle (on any sound server); from then on every block
    // carries the tone.
    played.restart();
    QTRY_VERIFY_WITH_TIMEOUT(played.sounding() >= 50, 5000);
    played.restart();
    QTRY_VERIFY_WITH_TIMEOUT(played.sounding() + played.silentAfterSound() >= 500, 15000);
    QVERIFY2(played.silentAfterSound() == 0,
             qPrintable(QStringLiteral("%1 of %2 blocks of 10 ms played silence").arg(played.silentAfterSound()).arg(
                 played.sounding() + played.silentAfterSound())));
    QVERIFY2(nearEnd->failures.isEmpty() && far->failures.isEmpty(), "neither side failed");
}

QTEST_GUILESS_MAIN(TestMediaSoundServer)
#include "tst_media_sound_server.moc"
