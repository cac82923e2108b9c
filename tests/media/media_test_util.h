#pragma once
// Two media sessions in one process calling each other over loopback ICE, with test sources, and the
// small SDP text helpers the tests use to play a differently-behaving peer.

#include "gst_local_stream.h"
#include "gst_media_engine.h"
#include "gst_media_session.h"
#include "test_media.h"
#include "testenv.h"

#include <QRegularExpression>
#include <QTest>

#include <atomic>

namespace mediatest {

using platform::GstMediaEngine;
using platform::GstMediaOptions;
using platform::MediaConstraints;
using platform::MediaSession;
using platform::MediaStream;
using platform::gstmedia::Session;

// The other suites' loopback call, with the engine's own echo canceller left as a user gets it.
inline GstMediaOptions loopbackOptions(double toneHz)
{
    GstMediaOptions o = testenv::loopbackMedia(toneHz);
    o.echoCancel = GstMediaOptions{}.echoCancel;
    return o;
}

struct Party {
    std::unique_ptr<GstMediaEngine> engine;
    std::shared_ptr<MediaStream> stream;
    std::unique_ptr<MediaSession> session;
    QString received;  // DTMF tones in arrival order
    int remoteStreams = 0;
    QStringList failures;

    Session *gst() const { return static_cast<Session *>(session.get()); }
    Session::Stats stats() const { return gst()->stats(); }
};

// Makes a party with its own engine, captured stream and session. Fails the test on capture errors.
inline std::unique_ptr<Party> makeParty(const GstMediaOptions &options, bool video,
                                        const platform::MediaSessionConfig &cfg = {})
{
    auto p = std::make_unique<Party>();
    p->engine = std::make_unique<GstMediaEngine>(options);
    MediaConstraints c;
    c.audio = true;
    c.video = video;
    auto stream = testenv::await(p->engine->getUserMedia(c), 15000);
    if (!stream || !*stream)
        return nullptr;
    p->stream = *stream;
    p->session = p->engine->createSession(cfg, p->stream);
    Party *raw = p.get();
    p->session->onDtmfReceived = [raw](QChar t) { raw->received.append(t); };
    p->session->onRemoteStream = [raw](MediaStream *) { ++raw->remoteStreams; };
    p->session->onFailed = [raw](const QString &why) { raw->failures.append(why); };
    return p;
}

struct Exchange {
    QString offer;
    QString answer;
};

// offer -> answer -> setRemoteAnswer; the hook may rewrite the answer on its way back.
inline std::optional<Exchange> negotiate(Party &caller, Party &callee, bool voiceOnly = false,
                                         std::function<QString(QString)> rewriteAnswer = {},
                                         platform::MediaDirection direction = platform::MediaDirection::SendRecv)
{
    Exchange x;
    auto offer = testenv::await(caller.session->createOffer(direction), 15000);
    if (!offer)
        return std::nullopt;
    x.offer = *offer;
    auto answer = testenv::await(callee.session->createAnswer(x.offer, voiceOnly), 15000);
    if (!answer)
        return std::nullopt;
    x.answer = *answer;
    const QString back = rewriteAnswer ? rewriteAnswer(x.answer) : x.answer;
    if (!testenv::await(caller.session->setRemoteAnswer(back), 15000))
        return std::nullopt;
    return x;
}

// Lines of one m= section (0-based), or of the session part for -1.
inline QStringList sdpSection(const QString &sdp, int media)
{
    QStringList out;
    int current = -1;
    for (const QString &line : sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("m=")))
            ++current;
        if (current == media)
            out.append(line);
    }
    return out;
}

inline int mediaCount(const QString &sdp, const QString &kind)
{
    return int(sdp.count(QRegularExpression(QStringLiteral("(^|\\r\\n)m=%1 ").arg(kind))));
}

// The payload type that an SDP gives telephone-event at a clock rate, -1 if none.
inline int telephoneEventPt(const QString &sdp, int clockRate)
{
    QRegularExpression re(QStringLiteral("a=rtpmap:(\\d+) telephone-event/%1").arg(clockRate),
                          QRegularExpression::CaseInsensitiveOption);
    auto m = re.match(sdp);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QString stripTelephoneEvent(const QString &sdp)
{
    QStringList out;
    QList<int> pts;
    QRegularExpression rtpmap(QStringLiteral("^a=rtpmap:(\\d+) telephone-event/"), QRegularExpression::CaseInsensitiveOption);
    const QStringList lines = sdp.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    for (const QString &l : lines)
        if (auto m = rtpmap.match(l); m.hasMatch())
            pts.append(m.captured(1).toInt());
    for (QString l : lines) {
        bool drop = false;
        for (int pt : pts) {
            const QString p = QString::number(pt);
            if (l.startsWith(QStringLiteral("a=rtpmap:%1 ").arg(p)) || l.startsWith(QStringLiteral("a=fmtp:%1 ").arg(p))
                || l.startsWith(QStringLiteral("a=rtcp-fb:%1 ").arg(p)))
                drop = true;
        }
        if (drop)
            continue;
        if (l.startsWith(QLatin1String("m=audio "))) {
            QStringList f = l.split(QLatin1Char(' '));
            for (int pt : pts)
                f.removeAll(QString::number(pt));
            l = f.join(QLatin1Char(' '));
        }
        out.append(l);
    }
    return out.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
}

inline bool levelAbove(const Party &p, double db, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return p.stats().playoutLevelDb > db; }, timeoutMs);
}

inline bool levelBelow(const Party &p, double db, int timeoutMs = 20000)
{
    return QTest::qWaitFor([&] { return p.stats().playoutLevelDb < db; }, timeoutMs);
}

// Calls fn with each element of the party's pipeline, at any depth, made by the factory of that name.
template<class Fn>
void forEachElement(Party &party, const char *factory, Fn fn)
{
    GstIterator *it = gst_bin_iterate_recurse(GST_BIN(party.gst()->pipeline()));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto *e = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory *f = gst_element_get_factory(e);
        if (f && g_str_equal(gst_plugin_feature_get_name(GST_PLUGIN_FEATURE(f)), factory))
            fn(e);
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
}
// Counts the buffers reaching the echo canceller of a party's send path.
struct CancellerWatch {
    std::atomic<int> buffers{0};

    static GstPadProbeReturn probe(GstPad *, GstPadProbeInfo *, gpointer self)
    {
        ++static_cast<CancellerWatch *>(self)->buffers;
        return GST_PAD_PROBE_OK;
    }
    // False when the party's pipeline has no canceller.
    bool attach(Party &party)
    {
        bool found = false;
        forEachElement(party, "webrtcdsp", [&](GstElement *e) {
            if (found)
                return;
            GstPad *pad = gst_element_get_static_pad(e, "sink");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, probe, this, nullptr);
            gst_object_unref(pad);
            found = true;
        });
        return found;
    }
};


} // namespace mediatest
