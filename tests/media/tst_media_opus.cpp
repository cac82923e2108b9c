// The call's Opus encoder and decoder: a tone through them and RTP at every frame size and input rate,
// concealment of lost packets, packets that cannot be decoded, a stereo peer, and a real call using them.

#include "gst_opus_codec.h"
#include "gst_session_streaming.h"
#include "media_test_util.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/audio/gstaudioencoder.h>
#include <gst/rtp/gstrtpbuffer.h>

#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <complex>
#include <vector>

using namespace mediatest;
using platform::gstmedia::kOpusDecoderFactory;
using platform::gstmedia::kOpusEncoderFactory;

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Decoded {
    std::vector<gint16> samples;           // 48 kHz mono
    std::vector<GstClockTime> pts, durations;
    QString caps;
};

struct Run {
    QString error;           // the bus's error, if any
    QStringList warnings;    // the bus's warnings
    bool eos = false;
};

GstElement *byName(GstElement *pipeline, const char *name)
{
    GstElement *e = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (e)
        gst_object_unref(e);  // the pipeline keeps it
    return e;
}

// Plays the pipeline to its end of stream (or an error), collecting what the bus said.
Run playToEnd(GstElement *pipeline, GstClockTime limit = 20 * GST_SECOND)
{
    Run run;
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    const GstClockTime until = gst_util_get_timestamp() + limit;
    while (!run.eos && run.error.isEmpty()) {
        const GstClockTime now = gst_util_get_timestamp();
        if (now >= until) {
            run.error = QStringLiteral("no end of stream in time");
            break;
        }
        GstMessage *msg = gst_bus_timed_pop_filtered(
            bus, until - now, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (!msg)
            continue;
        GError *err = nullptr;
        switch (GST_MESSAGE_TYPE(msg)) {
        case GST_MESSAGE_EOS:
            run.eos = true;
            break;
        case GST_MESSAGE_ERROR:
            gst_message_parse_error(msg, &err, nullptr);
            run.error = QString::fromUtf8(err ? err->message : "error");
            break;
        case GST_MESSAGE_WARNING:
            gst_message_parse_warning(msg, &err, nullptr);
            run.warnings << QString::fromUtf8(err ? err->message : "warning");
            break;
        default:
            break;
        }
        g_clear_error(&err);
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return run;
}

Decoded drain(GstElement *appsink)
{
    Decoded d;
    while (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(appsink), 0)) {
        if (d.caps.isEmpty())
            if (GstCaps *c = gst_sample_get_caps(s)) {
                gchar *t = gst_caps_to_string(c);
                d.caps = QString::fromUtf8(t);
                g_free(t);
            }
        GstBuffer *b = gst_sample_get_buffer(s);
        GstMapInfo m;
        gst_buffer_map(b, &m, GST_MAP_READ);
        const auto *p = reinterpret_cast<const gint16 *>(m.data);
        d.samples.insert(d.samples.end(), p, p + m.size / 2);
        gst_buffer_unmap(b, &m);
        d.pts.push_back(GST_BUFFER_PTS(b));
        d.durations.push_back(GST_BUFFER_DURATION(b));
        gst_sample_unref(s);
    }
    return d;
}

// Amplitude (full scale 1.0) of the component at `hz` in samples [from, end) at 48 kHz.
double amplitudeAt(const std::vector<gint16> &x, size_t from, double hz)
{
    std::complex<double> acc;
    for (size_t n = from; n < x.size(); ++n)
        acc += double(x[n]) * std::polar(1.0, -2 * kPi * hz * double(n) / 48000.0);
    return 2 * std::abs(acc) / double(x.size() - from) / 32768.0;
}

double rms(const std::vector<gint16> &x, size_t from)
{
    double e = 0;
    for (size_t n = from; n < x.size(); ++n)
        e += double(x[n]) * double(x[n]);
    return std::sqrt(e / double(x.size() - from)) / 32768.0;
}

double db(double v)
{
    return 20 * std::log10(std::max(v, 1e-12));
}

// Where the output's timeline has a hole or an overlap of more than a sample: empty if it runs on seamlessly.
QString timelineFault(const Decoded &d)
{
    for (size_t i = 1; i < d.pts.size(); ++i) {
        const GstClockTimeDiff step = GstClockTimeDiff(d.pts[i]) - GstClockTimeDiff(d.pts[i - 1] + d.durations[i - 1]);
        if (std::llabs(step) > GST_SECOND / 48000)
            return QStringLiteral("buffer %1 at %2 ms follows the previous end by %3 us")
                .arg(i)
                .arg(double(d.pts[i]) / 1e6)
                .arg(double(step) / 1e3);
    }
    return {};
}

guint64 decoderCounter(GstElement *dec, const char *name)
{
    guint64 v = 0;
    g_object_get(dec, name, &v, nullptr);
    return v;
}

// Plays a pipeline with a decoder "dec" and an appsink "out" to its end: what the bus said, the decoder's
// counters and what came out. The pipeline is released.
struct Outcome {
    Run run;
    guint64 concealed = 0;
    guint64 undecodable = 0;
    Decoded out;
};

Outcome playDecoderPipeline(GstElement *p)
{
    Outcome o;
    o.run = playToEnd(p);
    GstElement *dec = byName(p, "dec");
    o.concealed = decoderCounter(dec, "concealed-samples");
    o.undecodable = decoderCounter(dec, "undecodable-packets");
    o.out = drain(byName(p, "out"));
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return o;
}

GstPadProbeReturn recordRtp(GstPad *, GstPadProbeInfo *info, gpointer user)
{
    auto *stamps = static_cast<std::vector<guint32> *>(user);
    GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
    if (gst_rtp_buffer_map(GST_PAD_PROBE_INFO_BUFFER(info), GST_MAP_READ, &rtp)) {
        stamps->push_back(gst_rtp_buffer_get_timestamp(&rtp));
        gst_rtp_buffer_unmap(&rtp);
    }
    return GST_PAD_PROBE_OK;
}

struct Dropper {
    QList<int> drop;  // packet indices (0-based) to lose
    int seen = 0;
};

GstPadProbeReturn dropPackets(GstPad *, GstPadProbeInfo *, gpointer user)
{
    auto *d = static_cast<Dropper *>(user);
    return d->drop.contains(d->seen++) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

GstElement *launch(const QString &description)
{
    GError *err = nullptr;
    GstElement *p = gst_parse_launch(description.toUtf8().constData(), &err);
    if (err) {
        qWarning() << "pipeline:" << err->message;
        g_clear_error(&err);
    }
    return p;
}

// `count` packets of a 1 kHz tone at 20 ms, coded by our encoder as the call codes them.
std::vector<QByteArray> encodedTone(int count)
{
    GstElement *p = launch(QStringLiteral("audiotestsrc num-buffers=%1 samplesperbuffer=320 freq=1000 volume=0.5 ! "
                                          "audio/x-raw,format=S16LE,rate=16000,channels=1 ! %2 bitrate=32000 ! "
                                          "appsink name=out sync=false wait-on-eos=false")
                               .arg(count)
                               .arg(QLatin1String(kOpusEncoderFactory)));
    std::vector<QByteArray> packets;
    if (!p)
        return packets;
    if (playToEnd(p).eos)
        while (GstSample *s = gst_app_sink_try_pull_sample(GST_APP_SINK(byName(p, "out")), 0)) {
            GstMapInfo m;
            gst_buffer_map(gst_sample_get_buffer(s), &m, GST_MAP_READ);
            packets.emplace_back(reinterpret_cast<const char *>(m.data), qsizetype(m.size));
            gst_buffer_unmap(gst_sample_get_buffer(s), &m);
            gst_sample_unref(s);
        }
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);
    return packets;
}

void pushPacket(GstElement *appsrc, const QByteArray &bytes, GstClockTime pts)
{
    GstBuffer *b = bytes.isEmpty() ? gst_buffer_new() : gst_buffer_new_memdup(bytes.constData(), gsize(bytes.size()));
    GST_BUFFER_PTS(b) = pts;
    gst_app_src_push_buffer(GST_APP_SRC(appsrc), b);
}

} // namespace

class TestMediaOpus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void toneRoundTrip_data();
    void toneRoundTrip();
    void lostPacketsAreConcealed_data();
    void lostPacketsAreConcealed();
    void badPacketsAreConcealed_data();
    void badPacketsAreConcealed();
    void stereoPeerIsDecodedToMono();
    void badFrameSizeIsRefused();
    void callCodesWithTheseElements();
};

void TestMediaOpus::initTestCase()
{
    QVERIFY(platform::gstmedia::registerOpusElements());
    QVERIFY(platform::gstmedia::registerOpusElements());  // a second registration changes nothing
}

void TestMediaOpus::toneRoundTrip_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("frameMs");
    for (int rate : {16000, 48000})
        for (int ms : {5, 10, 20, 40})
            QTest::addRow("%d Hz in, %d ms", rate, ms) << rate << ms;
}

// One second of a 1 kHz tone through encoder, payloader, depayloader and decoder: every packet one frame
// with RTP time advancing by exactly that frame, the encoder's latency that frame, and out of the decoder the
// whole second at 48 kHz mono with the tone's level and nothing much else.
void TestMediaOpus::toneRoundTrip()
{
    QFETCH(int, rate);
    QFETCH(int, frameMs);
    GstElement *p = launch(QStringLiteral("audiotestsrc num-buffers=100 samplesperbuffer=%1 freq=1000 volume=0.5 ! "
                                          "audio/x-raw,format=S16LE,rate=%2,channels=1 ! "
                                          "%3 name=enc frame-size=%4 bitrate=32000 complexity=5 ! rtpopuspay name=pay ! "
                                          "rtpopusdepay ! %5 name=dec ! %6 ! appsink name=out sync=false wait-on-eos=false")
                               .arg(rate / 100)
                               .arg(rate)
                               .arg(QLatin1String(kOpusEncoderFactory))
                               .arg(frameMs)
                               .arg(QLatin1String(kOpusDecoderFactory))
                               .arg(QLatin1String(platform::gstmedia::kPlayoutCaps)));
    QVERIFY(p);
    std::vector<guint32> stamps;
    GstPad *paySrc = gst_element_get_static_pad(byName(p, "pay"), "src");
    gst_pad_add_probe(paySrc, GST_PAD_PROBE_TYPE_BUFFER, recordRtp, &stamps, nullptr);
    gst_object_unref(paySrc);

    const Run run = playToEnd(p);
    QVERIFY2(run.eos, qPrintable(run.error));
    QVERIFY2(run.warnings.isEmpty(), qPrintable(run.warnings.join(QLatin1String("; "))));
    GstClockTime minLatency = 0, maxLatency = 0;
    gst_audio_encoder_get_latency(GST_AUDIO_ENCODER(byName(p, "enc")), &minLatency, &maxLatency);
    const Decoded d = drain(byName(p, "out"));
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);

    QCOMPARE(minLatency, GstClockTime(frameMs) * GST_MSECOND);
    QCOMPARE(maxLatency, GstClockTime(frameMs) * GST_MSECOND);
    QCOMPARE(int(stamps.size()), 1000 / frameMs);
    for (size_t i = 1; i < stamps.size(); ++i)
        QCOMPARE(stamps[i] - stamps[i - 1], guint32(48 * frameMs));

    QVERIFY2(d.caps.contains(QLatin1String("rate=(int)48000")) && d.caps.contains(QLatin1String("channels=(int)1")),
             qPrintable(d.caps));
    QCOMPARE(int(d.samples.size()), 48000);
    QCOMPARE(int(d.durations.size()), 1000 / frameMs);
    for (GstClockTime dur : d.durations)
        QCOMPARE(dur, GstClockTime(frameMs) * GST_MSECOND);
    QVERIFY2(timelineFault(d).isEmpty(), qPrintable(timelineFault(d)));

    // Past the codec's start-up: the tone at its level (0.5 full scale, -6 dBFS), carrying nearly all the energy.
    const size_t from = 4800;
    const double tone = amplitudeAt(d.samples, from, 1000);
    QVERIFY2(std::abs(db(tone) - db(0.5)) < 1.5, qPrintable(QString::number(db(tone))));
    const double toneShare = (tone * tone / 2) / std::pow(rms(d.samples, from), 2);
    QVERIFY2(toneShare > 0.95, qPrintable(QString::number(toneShare)));
}

void TestMediaOpus::lostPacketsAreConcealed_data()
{
    QTest::addColumn<QList<int>>("drop");
    QTest::addRow("one packet") << QList<int>{20};
    QTest::addRow("three in a row") << QList<int>{20, 21, 22};
    QTest::addRow("two apart") << QList<int>{10, 30};
}

// Packets lost between payloader and jitter buffer, as on the network: the jitter buffer reports the gaps,
// the decoder fills each for its duration, and the output runs on without a hole.
void TestMediaOpus::lostPacketsAreConcealed()
{
    QFETCH(QList<int>, drop);
    GstElement *p = launch(QStringLiteral("audiotestsrc is-live=true num-buffers=50 samplesperbuffer=320 freq=1000 "
                                          "volume=0.5 ! audio/x-raw,format=S16LE,rate=16000,channels=1 ! "
                                          "%1 frame-size=20 ! rtpopuspay ! identity name=net ! "
                                          "rtpjitterbuffer latency=40 do-lost=true ! rtpopusdepay ! "
                                          "%2 name=dec plc=true ! %3 ! appsink name=out sync=false wait-on-eos=false")
                               .arg(QLatin1String(kOpusEncoderFactory))
                               .arg(QLatin1String(kOpusDecoderFactory))
                               .arg(QLatin1String(platform::gstmedia::kPlayoutCaps)));
    QVERIFY(p);
    Dropper dropper{drop};
    GstPad *net = gst_element_get_static_pad(byName(p, "net"), "sink");
    gst_pad_add_probe(net, GST_PAD_PROBE_TYPE_BUFFER, dropPackets, &dropper, nullptr);
    gst_object_unref(net);

    const auto [run, concealed, undecodable, d] = playDecoderPipeline(p);
    QVERIFY2(run.eos, qPrintable(run.error));
    QCOMPARE(dropper.seen, 50);
    QCOMPARE(undecodable, guint64(0));
    // Each lost 20 ms packet is made up in full (to within the 2.5 ms steps the concealment works in).
    const qint64 expected = 960 * drop.size();
    QVERIFY2(std::llabs(qint64(concealed) - expected) <= 120,
             qPrintable(QStringLiteral("concealed %1 samples, expected %2").arg(concealed).arg(expected)));
    QVERIFY2(timelineFault(d).isEmpty(), qPrintable(timelineFault(d)));
    QVERIFY2(std::abs(int(d.samples.size()) - 48000) <= 120, qPrintable(QString::number(d.samples.size())));
}

void TestMediaOpus::badPacketsAreConcealed_data()
{
    QTest::addColumn<QByteArray>("bad");   // what arrives instead of packets 10..(10 + count - 1)
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("undecodable");  // what the decoder must count; -1: libopus may take it or not
    QByteArray noise(80, Qt::Uninitialized);
    QRandomGenerator rng(50);
    for (char &c : noise)
        c = char(rng.bounded(256));
    // A two-frame (code 3) table of contents cut off before its frame count.
    const QByteArray cut(1, char(0xfb));
    // Code 2 (two frames, the first's length given): the length runs past the end of the packet.
    const QByteArray overlong = QByteArray(1, char(0xfa)) + QByteArray(1, char(200)) + QByteArray(8, 'x');
    // Code 3 with 63 frames of 20 ms: far beyond the 120 ms a packet may last.
    const QByteArray tooLong = QByteArray(1, char(0xfb)) + QByteArray(1, char(63)) + QByteArray(20, 'x');
    QTest::addRow("random bytes") << noise << 1 << -1;
    QTest::addRow("cut after its first byte") << cut << 1 << 1;
    QTest::addRow("frame length past the end") << overlong << 1 << 1;
    QTest::addRow("over 120 ms") << tooLong << 1 << 1;
    QTest::addRow("three cut packets in a row") << cut << 3 << 3;
    QTest::addRow("empty") << QByteArray() << 1 << 0;
}

// Packets straight into the decoder with something it cannot use in the middle: no error, one warning per
// run of bad packets, their time filled, and the good packets after them decoded as before.
void TestMediaOpus::badPacketsAreConcealed()
{
    QFETCH(QByteArray, bad);
    QFETCH(int, count);
    QFETCH(int, undecodable);
    const int total = 30;
    const std::vector<QByteArray> good = encodedTone(total);
    QCOMPARE(int(good.size()), total);

    GstElement *p = launch(QStringLiteral("appsrc name=in format=time caps=audio/x-opus,channel-mapping-family=0,"
                                          "channels=1,rate=48000 ! %1 name=dec plc=true ! %2 ! appsink name=out sync=false wait-on-eos=false")
                               .arg(QLatin1String(kOpusDecoderFactory))
                               .arg(QLatin1String(platform::gstmedia::kPlayoutCaps)));
    QVERIFY(p);
    GstElement *in = byName(p, "in");
    for (int i = 0; i < total; ++i)
        pushPacket(in, i >= 10 && i < 10 + count ? bad : good[size_t(i)], GstClockTime(i) * 20 * GST_MSECOND);
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    const auto [run, concealed, counted, d] = playDecoderPipeline(p);
    QVERIFY2(run.eos, qPrintable(run.error));

    if (undecodable >= 0)
        QCOMPARE(counted, guint64(undecodable));
    const QStringList warned = run.warnings.filter(QStringLiteral("could not be decoded"));
    QCOMPARE(warned.size(), counted > 0 ? 1 : 0);
    if (counted > 0) {
        QVERIFY2(warned.first().contains(QLatin1String("concealed")), qPrintable(warned.first()));
        QCOMPARE(concealed, guint64(960) * counted);
    }
    if (bad.isEmpty())
        QCOMPARE(concealed, guint64(960) * guint64(count));
    QVERIFY2(timelineFault(d).isEmpty(), qPrintable(timelineFault(d)));
    QCOMPARE(int(d.samples.size()), 960 * total);
    // The tone is back at its level once the bad packets are behind.
    const std::vector<gint16> after(d.samples.begin() + 960 * (10 + count + 3), d.samples.end());
    QVERIFY2(std::abs(db(amplitudeAt(after, 0, 1000)) - db(0.5)) < 1.5,
             qPrintable(QString::number(db(amplitudeAt(after, 0, 1000)))));
}

// A peer that sends stereo (a browser may): rtpopusdepay says two channels, and the decoder still gives the
// one 48 kHz channel playout takes, with both of the peer's channels in it. GStreamer's own opusenc stands in
// for the stereo sender.
void TestMediaOpus::stereoPeerIsDecodedToMono()
{
    GstElement *p = launch(QStringLiteral("appsrc name=in format=time caps=audio/x-raw,format=S16LE,layout=interleaved,"
                                          "rate=48000,channels=2,channel-mask=(bitmask)0x3 ! opusenc bitrate=96000 ! "
                                          "rtpopuspay ! rtpopusdepay ! %1 name=dec ! %2 ! appsink name=out sync=false wait-on-eos=false")
                               .arg(QLatin1String(kOpusDecoderFactory))
                               .arg(QLatin1String(platform::gstmedia::kPlayoutCaps)));
    QVERIFY(p);
    GstElement *in = byName(p, "in");
    // Left 600 Hz, right 1500 Hz, each at 0.4 of full scale, for one second.
    for (int b = 0; b < 50; ++b) {
        std::vector<gint16> frames(960 * 2);
        for (int i = 0; i < 960; ++i) {
            const double t = double(b * 960 + i) / 48000.0;
            frames[size_t(2 * i)] = gint16(0.4 * 32767 * std::sin(2 * kPi * 600 * t));
            frames[size_t(2 * i + 1)] = gint16(0.4 * 32767 * std::sin(2 * kPi * 1500 * t));
        }
        GstBuffer *buf = gst_buffer_new_memdup(frames.data(), frames.size() * 2);
        GST_BUFFER_PTS(buf) = GstClockTime(b) * 20 * GST_MSECOND;
        GST_BUFFER_DURATION(buf) = 20 * GST_MSECOND;
        gst_app_src_push_buffer(GST_APP_SRC(in), buf);
    }
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    QString decoderInput;
    GstPad *decSink = gst_element_get_static_pad(byName(p, "dec"), "sink");
    const Run run = playToEnd(p);
    if (GstCaps *c = gst_pad_get_current_caps(decSink)) {
        gchar *t = gst_caps_to_string(c);
        decoderInput = QString::fromUtf8(t);
        g_free(t);
        gst_caps_unref(c);
    }
    gst_object_unref(decSink);
    const Decoded d = drain(byName(p, "out"));
    gst_element_set_state(p, GST_STATE_NULL);
    gst_object_unref(p);

    QVERIFY2(run.eos, qPrintable(run.error));
    QVERIFY2(decoderInput.contains(QLatin1String("channels=(int)2")), qPrintable(decoderInput));
    QVERIFY2(d.caps.contains(QLatin1String("channels=(int)1")) && d.caps.contains(QLatin1String("rate=(int)48000")),
             qPrintable(d.caps));
    QVERIFY(d.samples.size() >= 47000);
    // The downmix is the channels' mean: each tone at half its level (0.2, -14 dBFS).
    const double left = amplitudeAt(d.samples, 4800, 600), right = amplitudeAt(d.samples, 4800, 1500);
    QVERIFY2(std::abs(db(left) - db(0.2)) < 2 && std::abs(db(right) - db(0.2)) < 2,
             qPrintable(QStringLiteral("600 Hz %1 dBFS, 1500 Hz %2 dBFS").arg(db(left)).arg(db(right))));
}

// A frame size Opus has no packet for is refused with a warning, and the encoder keeps the one it had.
void TestMediaOpus::badFrameSizeIsRefused()
{
    GstElement *enc = gst_element_factory_make(kOpusEncoderFactory, nullptr);
    QVERIFY(enc);
    gst_object_ref_sink(enc);
    g_object_set(enc, "frame-size", 40, nullptr);
    g_test_expect_message(nullptr, G_LOG_LEVEL_WARNING, "*frame-size 30 ms is not one of 5, 10, 20, 40*");
    g_object_set(enc, "frame-size", 30, nullptr);
    g_test_assert_expected_messages();
    int ms = 0;
    g_object_get(enc, "frame-size", &ms, nullptr);
    gst_object_unref(enc);
    QCOMPARE(ms, 40);
}

// A real loopback call codes and decodes its audio with these elements, not GStreamer's opusenc/opusdec.
void TestMediaOpus::callCodesWithTheseElements()
{
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*caller, -30));
    QVERIFY(levelAbove(*callee, -30));
    for (Party *party : {caller.get(), callee.get()}) {
        QStringList factories;
        GstIterator *it = gst_bin_iterate_recurse(GST_BIN(party->gst()->pipeline()));
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            auto *e = GST_ELEMENT(g_value_get_object(&item));
            if (GstElementFactory *f = gst_element_get_factory(e))
                factories << QString::fromUtf8(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)));
            if (QString::fromUtf8(G_OBJECT_TYPE_NAME(e)) == QLatin1String("CorvaneOpusDec"))
                QCOMPARE(decoderCounter(e, "undecodable-packets"), guint64(0));
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        QCOMPARE(factories.count(QLatin1String(kOpusEncoderFactory)), 1);
        QCOMPARE(factories.count(QLatin1String(kOpusDecoderFactory)), 1);
        QVERIFY2(!factories.contains(QLatin1String("opusenc")) && !factories.contains(QLatin1String("opusdec")),
                 qPrintable(factories.join(QLatin1Char(' '))));
    }
}

QTEST_MAIN(TestMediaOpus)
#include "tst_media_opus.moc"
