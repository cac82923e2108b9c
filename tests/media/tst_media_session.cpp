// Two media sessions in one process: SDP goes directly from one to the other, media over loopback ICE,
// test sources (caller 440 Hz, callee 880 Hz) and a clock-synced null playout sink on both sides.

#include "media_test_util.h"
#include "stun_addresses.h"

#include <gst/webrtc/webrtc.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>

#include <atomic>

using namespace mediatest;
using platform::MediaDirection;
using platform::MediaError;

namespace {
constexpr double kHeard = -40.0;   // the test tone plays at about -14 dBFS
constexpr double kSilent = -70.0;

QString iceUfrag(const QString &sdp)
{
    QRegularExpression re(QStringLiteral("a=ice-ufrag:(\\S+)"));
    return re.match(sdp).captured(1);
}

QString fingerprint(const QString &sdp)
{
    QRegularExpression re(QStringLiteral("a=fingerprint:(.+)\\r\\n"));
    return re.match(sdp).captured(1);
}

QString audioDirection(const QString &sdp)
{
    for (int i = 0; i < 4; ++i) {
        const QStringList sec = sdpSection(sdp, i);
        if (sec.isEmpty() || !sec.first().startsWith(QLatin1String("m=audio")))
            continue;
        for (const char *d : {"sendrecv", "sendonly", "recvonly", "inactive"})
            if (sec.contains(QStringLiteral("a=") + QLatin1String(d)))
                return QLatin1String(d);
    }
    return {};
}

// Counts the caps events naming telephone-event that reach webrtcbin's sink pads (the send side).
struct TelephoneEventCapsWatch {
    std::atomic<int> seen{0};

    static GstPadProbeReturn probe(GstPad *, GstPadProbeInfo *info, gpointer self)
    {
        GstEvent *event = GST_PAD_PROBE_INFO_EVENT(info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps *caps = nullptr;
            gst_event_parse_caps(event, &caps);
            const char *name = gst_structure_get_string(gst_caps_get_structure(caps, 0), "encoding-name");
            if (name && g_ascii_strcasecmp(name, "TELEPHONE-EVENT") == 0)
                ++static_cast<TelephoneEventCapsWatch *>(self)->seen;
        }
        return GST_PAD_PROBE_OK;
    }
    static void watchPad(GstPad *pad, TelephoneEventCapsWatch *self)
    {
        if (GST_PAD_DIRECTION(pad) == GST_PAD_SINK)
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, probe, self, nullptr);
    }
    // From now on, on every sink pad webrtcbin has or gets.
    void attach(Party &party)
    {
        GstElement *webrtc = gst_bin_get_by_name(GST_BIN(party.gst()->pipeline()), "webrtc");
        QVERIFY(webrtc);
        GstIterator *it = gst_element_iterate_sink_pads(webrtc);
        GValue item = G_VALUE_INIT;
        while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
            watchPad(GST_PAD(g_value_get_object(&item)), this);
            g_value_reset(&item);
        }
        g_value_unset(&item);
        gst_iterator_free(it);
        g_signal_connect(webrtc, "pad-added", G_CALLBACK(+[](GstElement *, GstPad *pad, gpointer self) {
                             watchPad(pad, static_cast<TelephoneEventCapsWatch *>(self));
                         }), this);
        gst_object_unref(webrtc);
    }
};
// The state of the telephone-event source in a party's send path (NULL when there is none).
GstState dtmfSourceState(Party &party)
{
    GstState state = GST_STATE_NULL;
    forEachElement(party, "rtpdtmfsrc", [&](GstElement *e) { state = GST_STATE(e); });
    return state;
}
// The queue inside each of webrtcbin's transport receive bins, with the buffers that leave it counted.
struct TransportQueueWatch {
    std::vector<GstElement *> queues;  // borrowed from the party's pipeline
    std::atomic<int> left{0};

    static GstPadProbeReturn count(GstPad *, GstPadProbeInfo *, gpointer self)
    {
        ++static_cast<TransportQueueWatch *>(self)->left;
        return GST_PAD_PROBE_OK;
    }
    // What the transport receive bin does while it holds the transport back: events and queries are
    // dropped, data waits.
    static GstPadProbeReturn hold(GstPad *, GstPadProbeInfo *info, gpointer)
    {
        if (GST_IS_EVENT(info->data) || GST_IS_QUERY(info->data))
            return GST_PAD_PROBE_DROP;
        return GST_PAD_PROBE_OK;
    }
    void attach(Party &party)
    {
        forEachElement(party, "queue", [this](GstElement *e) {
            GstObject *parent = GST_OBJECT_PARENT(e);
            if (!parent || !g_str_equal(G_OBJECT_TYPE_NAME(parent), "TransportReceiveBin"))
                return;
            queues.push_back(e);
            GstPad *pad = gst_element_get_static_pad(e, "src");
            gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BUFFER, count, this, nullptr);
            gst_object_unref(pad);
        });
    }
    guint queued() const
    {
        guint total = 0;
        for (GstElement *q : queues) {
            guint n = 0;
            g_object_get(q, "current-level-buffers", &n, nullptr);
            total += n;
        }
        return total;
    }
};
} // namespace

class TestMediaSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void call_data();
    void call();
    void dtmfArrivesInOrder_data();
    void dtmfArrivesInOrder();
    void answerWithoutTelephoneEventIsCompleted();
    void mutedMicrophoneStopsReachingPeer();
    void holdAndUnhold_data();
    void holdAndUnhold();
    void closeReleasesCapture();
    void callCapturesInItsOwnPipeline();
    void speakerphoneOfTheStreamSwitchesItsCalls();
    void speakerOutputRule_data();
    void speakerOutputRule();
    void answersPbxOfferWithoutBundle();
    void answersBundleOfferWithTransportPerLine();
    void voiceOnlyAnswerRejectsOfferedVideo();
    void badRemoteDescriptions_data();
    void badRemoteDescriptions();
    void gatheringIsCappedWhenStunDoesNotAnswer();
    void silentStunDoesNotHoldTheAnswer();
    void stunNamesAreLookedUpBeforeTheCall_data();
    void stunNamesAreLookedUpBeforeTheCall();
    void wrongCertificateFailsTheCall();
    void offerWithoutUsableCandidateFails();
    void ownOriginAndNoFalseSsrcs();
    void receiverReportsNoLossOnCleanCall();
    void receiveOnlySession();
    void receivedPacketsSkipTheTransportQueueOnlyWhilePassing_data();
    void receivedPacketsSkipTheTransportQueueOnlyWhilePassing();
};

void TestMediaSession::call_data()
{
    QTest::addColumn<bool>("video");
    QTest::newRow("voice") << false;
    QTest::newRow("video") << true;
}

void TestMediaSession::call()
{
    QFETCH(bool, video);
    auto caller = makeParty(loopbackOptions(440), video);
    auto callee = makeParty(loopbackOptions(880), video);
    QVERIFY(caller && callee);
    QImage calleeFrame, callerFrame;
    auto x = negotiate(*caller, *callee);
    QVERIFY(x);

    // A voice call has no video m-line at all; a video call offers and answers VP8 with BUNDLE.
    QCOMPARE(mediaCount(x->offer, QStringLiteral("video")), video ? 1 : 0);
    QCOMPARE(mediaCount(x->answer, QStringLiteral("video")), video ? 1 : 0);
    QVERIFY(x->offer.contains(QLatin1String("a=group:BUNDLE")));
    QVERIFY(x->offer.contains(QLatin1String("OPUS/48000/2")));
    QVERIFY(x->offer.contains(QLatin1String("PCMU/8000")) && x->offer.contains(QLatin1String("PCMA/8000")));
    QVERIFY(telephoneEventPt(x->offer, 48000) > 0 && telephoneEventPt(x->offer, 8000) > 0);
    QVERIFY(x->offer.contains(QLatin1String("a=candidate:")));
    QVERIFY(!x->offer.contains(QLatin1String("a=ice-options:trickle")));
    QVERIFY(x->offer.contains(QLatin1String("a=fingerprint:")));
    QVERIFY(x->offer.contains(QLatin1String("a=rtcp-mux")));
    QVERIFY2(!x->offer.contains(QLatin1String("m=audio 9 ")), "the default candidate is in the m= line");
    if (video)
        QVERIFY(x->offer.contains(QLatin1String("VP8/90000")));

    QVERIFY2(levelAbove(*callee, kHeard), "the callee hears the caller's tone");
    QVERIFY2(levelAbove(*caller, kHeard), "the caller hears the callee's tone");
    QCOMPARE(callee->stats().audioCodec, QStringLiteral("OPUS"));
    QTRY_COMPARE_WITH_TIMEOUT(callee->remoteStreams, 1, 30000);
    MediaStream *remote = callee->session->remoteStream();
    QVERIFY(remote && !remote->isLocal());
    QCOMPARE(remote->hasVideo(), video);
    QVERIFY(remote->hasAudio());

    QTRY_COMPARE_WITH_TIMEOUT(caller->remoteStreams, 1, 30000);
    if (video) {
        remote->setFrameCallback([&](const QImage &img) { calleeFrame = img; });
        caller->session->remoteStream()->setFrameCallback([&](const QImage &img) { callerFrame = img; });
        QTRY_VERIFY_WITH_TIMEOUT(!calleeFrame.isNull() && !callerFrame.isNull(), 30000);
        QCOMPARE(calleeFrame.size(), QSize(320, 240));
        QVERIFY(callee->stats().decodedVideoFrames > 0);
        remote->setFrameCallback({});
    } else {
        QCOMPARE(callee->stats().decodedVideoFrames, quint64(0));
    }
    QVERIFY2(callee->failures.isEmpty(), qPrintable(callee->failures.join(QLatin1Char(';'))));
    QVERIFY2(caller->failures.isEmpty(), qPrintable(caller->failures.join(QLatin1Char(';'))));
}

void TestMediaSession::dtmfArrivesInOrder_data()
{
    QTest::addColumn<bool>("fromCaller");
    QTest::addColumn<int>("bursts");  // the source stops between bursts and starts again for the next
    QTest::newRow("caller to callee") << true << 1;
    QTest::newRow("callee to caller") << false << 1;  // the callee's answer had telephone-event put back
    QTest::newRow("caller to callee, three bursts") << true << 3;
}

void TestMediaSession::dtmfArrivesInOrder()
{
    QFETCH(bool, fromCaller);
    QFETCH(int, bursts);
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    TelephoneEventCapsWatch watch;
    watch.attach(*caller);
    watch.attach(*callee);
    auto x = negotiate(*caller, *callee);
    QVERIFY(x);
    const int pt = telephoneEventPt(x->answer, 48000);
    QVERIFY2(pt > 0, "the answer carries telephone-event at Opus's clock rate");
    QCOMPARE(pt, telephoneEventPt(x->offer, 48000));
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));

    Party &from = fromCaller ? *caller : *callee;
    Party &to = fromCaller ? *callee : *caller;
    QCOMPARE(from.stats().telephoneEventPayloadType, pt);
    // No tone yet: the event source is not running.
    QCOMPARE(dtmfSourceState(from), GST_STATE_NULL);
    const QString digits = QStringLiteral("0123456789*#");
    const qsizetype per = digits.size() / bursts;
    for (int b = 0; b < bursts; ++b) {
        const QString part = b + 1 < bursts ? digits.mid(b * per, per) : digits.mid(b * per);
        for (QChar d : part)
            from.session->sendDtmf(d);
        if (b + 1 == bursts)
            from.session->sendDtmf(QLatin1Char('x'));  // not a tone: ignored
        QCOMPARE(dtmfSourceState(from), GST_STATE_PLAYING);
        QTRY_COMPARE_WITH_TIMEOUT(to.received, digits.left(b * per + part.size()), 30000);
        // Once the tones are out, the source stops again, and audio goes on.
        QTRY_COMPARE_WITH_TIMEOUT(dtmfSourceState(from), GST_STATE_NULL, 5000);
        QVERIFY(levelAbove(to, kHeard));
    }
    QCOMPARE(to.stats().receivedDtmfPayloadType, pt);
    // Audio goes on after the events.
    QVERIFY(levelAbove(to, kHeard));
    // webrtcbin only ever saw the audio codec on its send side, so a re-offer right after the events (hold)
    // is made for that codec.
    QCOMPARE(watch.seen.load(), 0);
    auto hold = negotiate(from, to, false, {}, MediaDirection::SendOnly);
    QVERIFY(hold);
    QCOMPARE(audioDirection(hold->offer), QStringLiteral("sendonly"));
}

void TestMediaSession::answerWithoutTelephoneEventIsCompleted()
{
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto x = negotiate(*caller, *callee, false, [](QString answer) { return stripTelephoneEvent(answer); });
    QVERIFY(x);
    QVERIFY(levelAbove(*callee, kHeard));
    QCOMPARE(caller->stats().telephoneEventPayloadType, telephoneEventPt(x->offer, 48000));
    caller->session->sendDtmf(QLatin1Char('5'));
    caller->session->sendDtmf(QLatin1Char('#'));
    QTRY_COMPARE_WITH_TIMEOUT(callee->received, QStringLiteral("5#"), 20000);
}

void TestMediaSession::mutedMicrophoneStopsReachingPeer()
{
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*callee, kHeard));

    caller->stream->setAudioEnabled(false);
    QVERIFY(!caller->stream->audioEnabled());
    QVERIFY2(levelBelow(*callee, kSilent), "the muted tone no longer reaches the callee");
    QVERIFY2(levelAbove(*caller, kHeard), "muting one side leaves the other direction alone");

    caller->stream->setAudioEnabled(true);
    QVERIFY(levelAbove(*callee, kHeard));

    // The other way round: the callee silences what it plays of the caller (the caller still sends).
    QTRY_COMPARE_WITH_TIMEOUT(callee->remoteStreams, 1, 30000);
    MediaStream *remote = callee->session->remoteStream();
    remote->setAudioEnabled(false);
    QVERIFY(levelBelow(*callee, kSilent));
    QVERIFY(caller->stats().sendingAudio);
    remote->setAudioEnabled(true);
    QVERIFY(levelAbove(*callee, kHeard));

    // Speakerphone without a second output configured: the flag only.
    QVERIFY(!callee->session->speakerOn());
    callee->session->setSpeakerOn(true);
    QVERIFY(callee->session->speakerOn());
    QVERIFY(levelAbove(*callee, kHeard));
}

void TestMediaSession::holdAndUnhold_data()
{
    QTest::addColumn<bool>("callerHolds");
    QTest::newRow("caller holds") << true;
    QTest::newRow("callee holds") << false;
}

void TestMediaSession::holdAndUnhold()
{
    QFETCH(bool, callerHolds);
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto first = negotiate(*caller, *callee);
    QVERIFY(first);
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));

    Party &holder = callerHolds ? *caller : *callee;
    Party &held = callerHolds ? *callee : *caller;
    const QString holderFirst = callerHolds ? first->offer : first->answer;

    holder.session->setSending(false);
    auto hold = negotiate(holder, held, false, {}, MediaDirection::SendOnly);
    QVERIFY(hold);
    QCOMPARE(audioDirection(hold->offer), QStringLiteral("sendonly"));
    QCOMPARE(audioDirection(hold->answer), QStringLiteral("recvonly"));
    // Same ICE credentials and certificate: no new ICE or DTLS handshake.
    QCOMPARE(iceUfrag(hold->offer), iceUfrag(holderFirst));
    QCOMPARE(fingerprint(hold->offer), fingerprint(holderFirst));
    QVERIFY2(hold->offer.contains(QLatin1String("a=candidate:")), "a re-offer still carries its candidates");
    QVERIFY(!holder.stats().sendingAudio);
    QVERIFY2(!held.stats().sendingAudio, "the held side answered recvonly and stops sending");
    QVERIFY(levelBelow(held, kSilent));
    QVERIFY(levelBelow(holder, kSilent));
    // Neither side spends the echo canceller on sound that does not leave.
    CancellerWatch holderDsp, heldDsp;
    QVERIFY(holderDsp.attach(holder) && heldDsp.attach(held));
    QTest::qWait(300);  // checks that nothing arrives
    QCOMPARE(holderDsp.buffers.load(), 0);
    QCOMPARE(heldDsp.buffers.load(), 0);

    holder.session->setSending(true);
    auto unhold = negotiate(holder, held, false, {}, MediaDirection::SendRecv);
    QVERIFY(unhold);
    QCOMPARE(audioDirection(unhold->offer), QStringLiteral("sendrecv"));
    QCOMPARE(audioDirection(unhold->answer), QStringLiteral("sendrecv"));
    QVERIFY2(levelAbove(held, kHeard), "audio resumes after unhold");
    QVERIFY(levelAbove(holder, kHeard));
    QVERIFY2(holderDsp.buffers > 0 && heldDsp.buffers > 0, "the cancellers run again");
    QVERIFY2(telephoneEventPt(unhold->offer, 48000) > 0, "re-offers keep offering telephone-event");
    holder.session->sendDtmf(QLatin1Char('1'));
    held.session->sendDtmf(QLatin1Char('2'));
    QTRY_COMPARE_WITH_TIMEOUT(held.received, QStringLiteral("1"), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(holder.received, QStringLiteral("2"), 20000);
    QVERIFY(holder.failures.isEmpty() && held.failures.isEmpty());
}

void TestMediaSession::closeReleasesCapture()
{
    auto caller = makeParty(loopbackOptions(440), true);
    auto callee = makeParty(loopbackOptions(880), true);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*callee, kHeard));
    QCOMPARE(caller->engine->runningCaptureCount(), 1);

    caller->session->close();
    caller->session->close();  // idempotent
    QVERIFY(caller->stream->isStopped());
    QCOMPARE(caller->engine->runningCaptureCount(), 0);
    auto *capture = static_cast<platform::gstmedia::LocalStream *>(caller->stream.get())->pipeline();
    GstState state = GST_STATE_VOID_PENDING;
    QCOMPARE(gst_element_get_state(capture, &state, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
    QCOMPARE(state, GST_STATE_NULL);
    QCOMPARE(gst_element_get_state(caller->gst()->pipeline(), &state, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
    QCOMPARE(state, GST_STATE_NULL);
    QVERIFY_THROWS_EXCEPTION(MediaError, testenv::await(caller->session->createOffer()));

    // Destroying a session without close() releases the devices too.
    callee->session.reset();
    QVERIFY(callee->stream->isStopped());
    QCOMPARE(callee->engine->runningCaptureCount(), 0);
}

void TestMediaSession::callCapturesInItsOwnPipeline()
{
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto *local = static_cast<platform::gstmedia::LocalStream *>(caller->stream.get());
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*callee, kHeard));

    // One capture of the microphone, the call's: the stream's own rests, its device closed.
    GstElement *ownMic = gst_bin_get_by_name(GST_BIN(local->pipeline()), "mic");
    QVERIFY(ownMic);
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(ownMic, &state, nullptr, 0);
    QCOMPARE(state, GST_STATE_NULL);
    gst_object_unref(ownMic);

    // The capture tap follows the microphone into the call, which captures at its echo canceller's rate
    // (16 kHz): the tap says so, and each buffer holds one 20 ms frame of it.
    std::atomic<int> tapped{0};
    local->setCaptureTap([&](const qint16 *, int n, int rate, GstClockTime) {
        if (n == 320 && rate == 16000)
            ++tapped;
    });
    QTRY_VERIFY_WITH_TIMEOUT(tapped > 5, 30000);
    local->setCaptureTap({});

    // Stopping the stream stops the call's microphone as well: nothing more reaches the peer.
    caller->stream->stop();
    QVERIFY2(levelBelow(*callee, kSilent), "a stopped stream no longer reaches the callee");
    QVERIFY2(levelAbove(*caller, kHeard), "the caller still hears the callee");
}

void TestMediaSession::speakerphoneOfTheStreamSwitchesItsCalls()
{
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*callee, kHeard));

    // The call screen switches the speakerphone through the local stream; the call follows it.
    QVERIFY(!caller->stream->speakerphoneOn() && !caller->session->speakerOn());
    caller->stream->setSpeakerphoneOn(true);
    QVERIFY(caller->stream->speakerphoneOn());
    QVERIFY(caller->session->speakerOn());
    QVERIFY2(!callee->session->speakerOn(), "only the calls that send this stream switch");
    QVERIFY(levelAbove(*caller, kHeard));

    // A second call made with the stream while the speakerphone is on starts on the speaker.
    auto second = caller->engine->createSession({}, caller->stream);
    QVERIFY(second->speakerOn());
    caller->stream->setSpeakerphoneOn(false);
    QVERIFY(!caller->session->speakerOn() && !second->speakerOn());
    second.reset();
    caller->stream->setSpeakerphoneOn(true);  // a destroyed call is simply skipped
    QVERIFY(caller->session->speakerOn());
}

void TestMediaSession::speakerOutputRule_data()
{
    QTest::addColumn<QString>("normal");
    QTest::addColumn<QString>("speaker");
    QTest::addColumn<QString>("deviceOn");
    QTest::addColumn<QString>("deviceOff");
    // The device the sink was made with stays as it is when no speaker output is configured.
    QTest::newRow("no speaker output") << QString() << QString() << QStringLiteral("made-with") << QStringLiteral("made-with");
    QTest::newRow("speaker, default normal") << QString() << QStringLiteral("spk") << QStringLiteral("spk") << QString();
    QTest::newRow("speaker and normal") << QStringLiteral("hs") << QStringLiteral("spk") << QStringLiteral("spk") << QStringLiteral("hs");
}

void TestMediaSession::speakerOutputRule()
{
    QFETCH(QString, normal);
    QFETCH(QString, speaker);
    QFETCH(QString, deviceOn);
    QFETCH(QString, deviceOff);
    platform::gstmedia::ensureGstInitialized();
    if (!platform::gstmedia::hasElement("pulsesink"))
        QSKIP("no sound-server sink installed");
    auto device = [](GstElement *sink) {
        gchar *d = nullptr;
        g_object_get(sink, "device", &d, nullptr);
        const QString out = QString::fromUtf8(d);
        g_free(d);
        return out;
    };
    // Not started: the rule is what is written into the sink, no sound server needed.
    GstElement *sink = GST_ELEMENT(gst_object_ref_sink(platform::gstmedia::makeElement("pulsesink")));
    g_object_set(sink, "device", "made-with", nullptr);
    {
        platform::gstmedia::PlayoutOutput output(normal, speaker);
        output.setSpeakerOn(true);  // before the sink exists: applied when it appears
        output.adoptSink(sink);
        QVERIFY(output.speakerOn());
        QCOMPARE(device(sink), deviceOn);
        output.setSpeakerOn(false);
        QVERIFY(!output.speakerOn());
        QCOMPARE(device(sink), deviceOff);
        output.setSpeakerOn(true);
        QCOMPARE(device(sink), deviceOn);
    }
    gst_object_unref(sink);
}

void TestMediaSession::answersPbxOfferWithoutBundle()
{
    // A PBX-like offerer: no BUNDLE (one transport per m-line) and G.711 first.
    GstMediaOptions pbx = loopbackOptions(440);
    pbx.offerBundle = false;
    pbx.audioCodecs = {QStringLiteral("PCMU"), QStringLiteral("OPUS")};
    auto caller = makeParty(pbx, true);
    auto callee = makeParty(loopbackOptions(880), true);
    QVERIFY(caller && callee);
    auto x = negotiate(*caller, *callee);
    QVERIFY(x);
    QVERIFY(!x->offer.contains(QLatin1String("a=group:BUNDLE")));
    QVERIFY2(!x->answer.contains(QLatin1String("a=group:BUNDLE")), "no BUNDLE in the answer to an unbundled offer");
    const QStringList audio = sdpSection(x->answer, 0), video = sdpSection(x->answer, 1);
    QVERIFY(audio.first().startsWith(QLatin1String("m=audio ")));
    QVERIFY2(audio.first().split(QLatin1Char(' ')).value(3) == QLatin1String("0"), "the offerer's first codec, PCMU");
    QVERIFY(audio.filter(QStringLiteral("a=candidate:")).size() > 0);
    QVERIFY2(video.filter(QStringLiteral("a=candidate:")).size() > 0, "each m-line has its own transport");
    QVERIFY(telephoneEventPt(x->answer, 8000) == telephoneEventPt(x->offer, 8000));

    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
    QCOMPARE(callee->stats().audioCodec, QStringLiteral("PCMU"));
    QTRY_VERIFY_WITH_TIMEOUT(callee->stats().decodedVideoFrames > 0 && caller->stats().decodedVideoFrames > 0, 30000);
    callee->session->sendDtmf(QLatin1Char('7'));
    QTRY_COMPARE_WITH_TIMEOUT(caller->received, QStringLiteral("7"), 20000);
    QCOMPARE(caller->stats().receivedDtmfPayloadType, telephoneEventPt(x->answer, 8000));
}

void TestMediaSession::answersBundleOfferWithTransportPerLine()
{
    // Another stack's BUNDLE offer: the video m-line has a port, ICE credentials and a candidate of its
    // own (no bundle-only), and once the answer accepts BUNDLE the offerer uses the tagged (audio) m-line's
    // transport alone. Our answer must take that one transport for both m-lines.
    QUdpSocket deadPort;
    QVERIFY(deadPort.bind(QHostAddress::LocalHost, 0));
    const QString dead = QString::number(deadPort.localPort());
    deadPort.close();
    auto caller = makeParty(loopbackOptions(440), true);
    auto callee = makeParty(loopbackOptions(880), true);
    QVERIFY(caller && callee);
    auto offer = testenv::await(caller->session->createOffer(MediaDirection::SendRecv), 15000);
    QVERIFY(offer);
    QStringList lines;
    int media = -1;
    for (const QString &l : offer->split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        if (l.startsWith(QLatin1String("m=")))
            ++media;
        if (media != 1) {
            lines << l;
        } else if (l.startsWith(QLatin1String("m=video "))) {
            QStringList f = l.split(QLatin1Char(' '));
            f[1] = dead;
            lines << f.join(QLatin1Char(' '));
        } else if (l.startsWith(QLatin1String("a=ice-ufrag:"))) {
            lines << QStringLiteral("a=ice-ufrag:vown");
        } else if (l.startsWith(QLatin1String("a=ice-pwd:"))) {
            lines << QStringLiteral("a=ice-pwd:videopasswordofitsownvid");
        } else if (l.startsWith(QLatin1String("a=mid:"))) {
            lines << l << QStringLiteral("a=candidate:9 1 UDP 2015363327 127.0.0.1 %1 typ host").arg(dead)
                  << QStringLiteral("a=end-of-candidates");
        } else if (l != QLatin1String("a=bundle-only") && !l.startsWith(QLatin1String("c="))) {
            lines << l;
        }
        if (media == 1 && l.startsWith(QLatin1String("m=video ")))
            lines << QStringLiteral("c=IN IP4 127.0.0.1");
    }
    const QString perLine = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    QVERIFY(perLine.contains(QLatin1String("a=group:BUNDLE")) && !perLine.contains(QLatin1String("a=bundle-only")));
    QCOMPARE(sdpSection(perLine, 1).filter(QStringLiteral("a=ice-ufrag:vown")).size(), 1);

    auto answer = testenv::await(callee->session->createAnswer(perLine), 15000);
    QVERIFY(answer);
    QVERIFY2(answer->contains(QLatin1String("a=group:BUNDLE")), "the answer accepts BUNDLE");
    QVERIFY(testenv::await(caller->session->setRemoteAnswer(*answer), 15000));
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
    QTRY_VERIFY_WITH_TIMEOUT(callee->stats().decodedVideoFrames > 0 && caller->stats().decodedVideoFrames > 0, 30000);
    QVERIFY2(callee->failures.isEmpty(), qPrintable(callee->failures.join(QLatin1Char(';'))));
    QVERIFY2(caller->failures.isEmpty(), qPrintable(caller->failures.join(QLatin1Char(';'))));
}

void TestMediaSession::voiceOnlyAnswerRejectsOfferedVideo()
{
    auto caller = makeParty(loopbackOptions(440), true);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto x = negotiate(*caller, *callee, /*voiceOnly*/ true);
    QVERIFY(x);
    QCOMPARE(mediaCount(x->offer, QStringLiteral("video")), 1);
    const QStringList video = sdpSection(x->answer, 1);
    QVERIFY2(!video.isEmpty() && video.first().startsWith(QLatin1String("m=video 0 ")), "video rejected with port 0");
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
    QTRY_VERIFY_WITH_TIMEOUT(caller->remoteStreams == 1, 30000);
    QVERIFY(!caller->session->remoteStream()->hasVideo());
    QVERIFY(!caller->stats().sendingVideo);
    QCOMPARE(callee->stats().decodedVideoFrames, quint64(0));
}

void TestMediaSession::badRemoteDescriptions_data()
{
    QTest::addColumn<QString>("sdp");
    QTest::addColumn<QString>("error");
    const QString head = QStringLiteral("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n");
    const QString ice = QStringLiteral("a=ice-ufrag:abcd\r\na=ice-pwd:abcdefghijklmnopqrstuvwx\r\n"
                                       "a=fingerprint:sha-256 00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF\r\n"
                                       "a=setup:actpass\r\na=mid:0\r\na=rtcp-mux\r\n");
    QTest::newRow("garbage") << QStringLiteral("\x01\x02 this is not sdp") << QStringLiteral("malformed");
    QTest::newRow("empty") << QString() << QStringLiteral("malformed");
    QTest::newRow("no media") << head << QStringLiteral("no media");
    QTest::newRow("plain RTP") << head + QStringLiteral("m=audio 4000 RTP/AVP 0\r\nc=IN IP4 127.0.0.1\r\n")
                               << QStringLiteral("ICE");
    QTest::newRow("no fingerprint")
        << head + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 0\r\na=ice-ufrag:a\r\na=ice-pwd:bbbbbbbbbbbbbbbbbbbbbbbb\r\n")
        << QStringLiteral("fingerprint");
    QTest::newRow("no common codec")
        << head + QStringLiteral("m=audio 9 UDP/TLS/RTP/SAVPF 9\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:9 G722/8000\r\n") + ice
        << QStringLiteral("codec");
    QTest::newRow("video only")
        << head + QStringLiteral("m=video 9 UDP/TLS/RTP/SAVPF 96\r\nc=IN IP4 0.0.0.0\r\na=rtpmap:96 VP8/90000\r\n") + ice
        << QStringLiteral("no audio");
}

void TestMediaSession::badRemoteDescriptions()
{
    QFETCH(QString, sdp);
    QFETCH(QString, error);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(callee);
    try {
        testenv::await(callee->session->createAnswer(sdp));
        QFAIL("a bad offer was answered");
    } catch (const MediaError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error, Qt::CaseInsensitive), e.what());
    }
    // The same text as an answer, with and without an offer of ours waiting.
    QVERIFY_THROWS_EXCEPTION(MediaError, testenv::await(callee->session->setRemoteAnswer(sdp)));
    auto caller = makeParty(loopbackOptions(440), false);
    QVERIFY(caller);
    QVERIFY(testenv::await(caller->session->createOffer()));
    QVERIFY_THROWS_EXCEPTION(MediaError, testenv::await(caller->session->setRemoteAnswer(sdp)));
    // Nothing was lost: the session still negotiates a good call afterwards.
    auto answer = testenv::await(callee->session->createAnswer(*testenv::await(caller->session->createOffer())));
    QVERIFY(answer);
    QVERIFY(testenv::await(caller->session->setRemoteAnswer(*answer)));
    QVERIFY(levelAbove(*callee, kHeard));
}

void TestMediaSession::gatheringIsCappedWhenStunDoesNotAnswer()
{
    // A STUN server on loopback that never answers: gathering cannot complete until libnice gives up.
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    GstMediaOptions o = loopbackOptions(440);
    platform::GstMediaEngine engine(o);
    platform::MediaConstraints c;
    auto stream = testenv::await(engine.getUserMedia(c));
    QVERIFY(stream);
    platform::MediaSessionConfig cfg;
    cfg.iceServers = {QStringLiteral("stun:127.0.0.1:%1").arg(silent.localPort())};
    cfg.iceGatheringTimeoutMs = 300;
    auto session = engine.createSession(cfg, *stream);
    auto offer = testenv::await(session->createOffer());
    QVERIFY(offer);
    QVERIFY2(offer->contains(QLatin1String("typ host")), "the host candidate found so far goes out");
    QVERIFY2(silent.hasPendingDatagrams() || silent.waitForReadyRead(2000), "STUN was asked");
    GstElement *webrtc = gst_bin_get_by_name(GST_BIN(static_cast<Session *>(session.get())->pipeline()), "webrtc");
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    gst_object_unref(webrtc);
    QVERIFY2(state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE, "the offer left before gathering completed");
}

void TestMediaSession::silentStunDoesNotHoldTheAnswer()
{
    // Both sides have a STUN server that never answers, and the usual 2 s gathering cap: the answer (the
    // 200 OK of the call) goes out once the host candidates are there and STUN had its short grace, and
    // the call still connects over the host candidates.
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    platform::MediaSessionConfig cfg;
    cfg.iceServers = {QStringLiteral("stun:127.0.0.1:%1").arg(silent.localPort())};
    QCOMPARE(cfg.iceGatheringTimeoutMs, 2000);
    auto caller = makeParty(loopbackOptions(440), false, cfg);
    auto callee = makeParty(loopbackOptions(880), false, cfg);
    QVERIFY(caller && callee);
    QElapsedTimer t;
    t.start();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("sending the offer after \\d+ ms .*STUN")));
    auto offer = testenv::await(caller->session->createOffer());
    QVERIFY(offer);
    const qint64 offerMs = t.restart();
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("sending the answer after \\d+ ms .*STUN")));
    auto answer = testenv::await(callee->session->createAnswer(*offer));
    QVERIFY(answer);
    const qint64 answerMs = t.elapsed();
    qInfo() << "offer after" << offerMs << "ms, answer after" << answerMs << "ms";
    QVERIFY2(silent.hasPendingDatagrams() || silent.waitForReadyRead(2000), "STUN was asked");
    // (The first offer of a process also pays for webrtcbin's DTLS certificate; the log line above says
    // how long it waited for gathering.)
    QVERIFY2(answerMs < 1000, "the answer does not wait for the gathering cap");
    QVERIFY(answer->contains(QLatin1String("typ host")));
    QVERIFY(testenv::await(caller->session->setRemoteAnswer(*answer)));
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
}

void TestMediaSession::stunNamesAreLookedUpBeforeTheCall_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("stunServer");  // webrtcbin's, empty: none
    QTest::newRow("a name with an address") << QStringLiteral("localhost") << QStringLiteral("stun://127.0.0.1:%1");
    // No server-reflexive candidate can come of it: the call gathers its host candidates and goes, where
    // libnice's own lookup would have held each offer and answer for the grace after them.
    QTest::newRow("a name without one") << QStringLiteral("corvane-test-no-such-host.invalid") << QString();
}

void TestMediaSession::stunNamesAreLookedUpBeforeTheCall()
{
    QFETCH(QString, host);
    QFETCH(QString, stunServer);
    QUdpSocket silent;
    QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
    const QString hostPort = QStringLiteral("%1:%2").arg(host).arg(silent.localPort());
    platform::MediaSessionConfig cfg;
    cfg.iceServers = {QStringLiteral("stun:") + hostPort};
    // As the user agent does when it starts, long before its first call (the engines share what they found).
    platform::GstMediaEngine(loopbackOptions(0)).prepareIceServers(cfg.iceServers);
    auto &addresses = platform::gstmedia::StunAddresses::shared();
    QTRY_VERIFY(addresses.serverFor(hostPort) != QStringLiteral("stun://") + hostPort);
    auto caller = makeParty(loopbackOptions(440), false, cfg);
    auto callee = makeParty(loopbackOptions(880), false, cfg);
    QVERIFY(caller && callee);
    const QString expected = stunServer.isEmpty() ? QString() : stunServer.arg(silent.localPort());

    // The silent server holds both for their grace; the name without an address nothing.
    if (!expected.isEmpty()) {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("sending the offer after \\d+ ms .*STUN")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("sending the answer after \\d+ ms .*STUN")));
    }
    auto offer = testenv::await(caller->session->createOffer());
    QVERIFY(offer);
    auto answer = testenv::await(callee->session->createAnswer(*offer));
    QVERIFY(answer);
    GstElement *webrtc = gst_bin_get_by_name(GST_BIN(static_cast<Session *>(callee->session.get())->pipeline()), "webrtc");
    gchar *server = nullptr;
    GstWebRTCICEGatheringState state;
    g_object_get(webrtc, "stun-server", &server, "ice-gathering-state", &state, nullptr);
    gst_object_unref(webrtc);
    QCOMPARE(QString::fromUtf8(server), expected);
    g_free(server);
    if (expected.isEmpty())
        QVERIFY2(state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE, "without a STUN server the answer waited for nothing");
    else
        QVERIFY2(silent.hasPendingDatagrams() || silent.waitForReadyRead(2000), "STUN was asked at the address looked up");
    QVERIFY(answer->contains(QLatin1String("typ host")));
    QVERIFY(testenv::await(caller->session->setRemoteAnswer(*answer)));
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
}

void TestMediaSession::wrongCertificateFailsTheCall()
{
    // An answer whose fingerprint is not the peer's certificate: DTLS must refuse it, not carry media.
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto x = negotiate(*caller, *callee, false, [](QString answer) {
        QRegularExpression re(QStringLiteral("(a=fingerprint:sha-256 )([0-9A-F]{2})"));
        const auto m = re.match(answer);
        const QString flipped = m.captured(2) == QLatin1String("00") ? QStringLiteral("01") : QStringLiteral("00");
        return answer.replace(m.capturedStart(2), 2, flipped);
    });
    QVERIFY(x);
    QTRY_VERIFY_WITH_TIMEOUT(!caller->failures.isEmpty(), 30000);
    QVERIFY(caller->stats().playoutLevelDb < kSilent);
    QVERIFY2(callee->stats().playoutLevelDb < kSilent, "no media flows over an unverified connection");
    QVERIFY_THROWS_EXCEPTION(MediaError, testenv::await(caller->session->createOffer()));
}

void TestMediaSession::offerWithoutUsableCandidateFails()
{
    // The caller's candidates all point at a loopback port where nothing listens: the answer goes out, but
    // no media path can ever be found, and the callee's session must say so rather than look connected.
    QUdpSocket deadPort;
    QVERIFY(deadPort.bind(QHostAddress::LocalHost, 0));
    const QString dead = QString::number(deadPort.localPort());
    deadPort.close();
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    auto offer = testenv::await(caller->session->createOffer());
    QVERIFY(offer);
    QRegularExpression candidate(QStringLiteral("(a=candidate:\\S+ \\d+ \\S+ \\d+ )(\\S+) (\\d+)"));
    QString unusable = *offer;
    unusable.replace(candidate, QStringLiteral("\\1127.0.0.1 ") + dead);
    QVERIFY(unusable.contains(QStringLiteral(" 127.0.0.1 %1 typ").arg(dead)));
    QElapsedTimer t;
    t.start();
    QVERIFY(testenv::await(callee->session->createAnswer(unusable)));
    QTRY_VERIFY_WITH_TIMEOUT(!callee->failures.isEmpty(), 60000);
    qInfo() << "media failure reported" << t.elapsed() << "ms after the offer:" << callee->failures.first();
    QVERIFY(callee->stats().playoutLevelDb < kSilent);
}

void TestMediaSession::ownOriginAndNoFalseSsrcs()
{
    // webrtcbin's answers copied the offerer's origin line and declared an SSRC group "FID 0 <n>" that is
    // not what it sends video with. Each side's origin is its own, its version going up with each
    // description, and no SSRC is declared that is not sent: video still flows both ways.
    struct Origin {
        QString id;
        qulonglong version = 0;
    };
    const auto origin = [](const QString &sdp) {
        const auto m = QRegularExpression(QStringLiteral("(?m)^o=\\S+ (\\d+) (\\d+) IN IP4 ")).match(sdp);
        return Origin{m.captured(1), m.captured(2).toULongLong()};
    };
    auto caller = makeParty(loopbackOptions(440), true);
    auto callee = makeParty(loopbackOptions(880), true);
    QVERIFY(caller && callee);
    auto first = negotiate(*caller, *callee);
    QVERIFY(first);
    const Origin offer = origin(first->offer), answer = origin(first->answer);
    QVERIFY(!offer.id.isEmpty() && !answer.id.isEmpty());
    QVERIFY2(answer.id != offer.id, "the answer's origin is the answerer's own");
    for (const QString &sdp : {first->offer, first->answer})
        QVERIFY2(!sdp.contains(QLatin1String("a=ssrc")), qPrintable(sdp));
    QTRY_VERIFY_WITH_TIMEOUT(callee->stats().decodedVideoFrames > 5 && caller->stats().decodedVideoFrames > 5, 20000);

    // The callee offers next (a re-INVITE), the caller answers: the same ids, each version raised.
    auto second = negotiate(*callee, *caller);
    QVERIFY(second);
    QCOMPARE(origin(second->offer).id, answer.id);
    QVERIFY(origin(second->offer).version > answer.version);
    QCOMPARE(origin(second->answer).id, offer.id);
    QVERIFY(origin(second->answer).version > offer.version);
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
    QVERIFY(caller->failures.isEmpty() && callee->failures.isEmpty());
}

namespace {
// packets-lost of every stats entry of the given type in webrtcbin's statistics (a blocking query).
QList<int> packetsLost(Party &p, GstWebRTCStatsType type)
{
    GstElement *webrtc = gst_bin_get_by_name(GST_BIN(p.gst()->pipeline()), "webrtc");
    GstPromise *promise = gst_promise_new();
    g_signal_emit_by_name(webrtc, "get-stats", nullptr, promise);
    QList<int> out;
    if (gst_promise_wait(promise) == GST_PROMISE_RESULT_REPLIED) {
        const GstStructure *stats = gst_promise_get_reply(promise);
        for (int i = 0; stats && i < gst_structure_n_fields(stats); ++i) {
            const GValue *v = gst_structure_get_value(stats, gst_structure_nth_field_name(stats, i));
            if (!GST_VALUE_HOLDS_STRUCTURE(v))
                continue;
            const GstStructure *entry = gst_value_get_structure(v);
            GstWebRTCStatsType t;
            gint64 lost = 0;
            if (gst_structure_get(entry, "type", GST_TYPE_WEBRTC_STATS_TYPE, &t, nullptr) && t == type
                && gst_structure_get_int64(entry, "packets-lost", &lost))
                out.append(int(lost));
        }
    }
    gst_promise_unref(promise);
    gst_object_unref(webrtc);
    return out;
}
} // namespace

void TestMediaSession::receiverReportsNoLossOnCleanCall()
{
    // Loopback loses nothing: the receiver reports each side gets back say 0 lost, not -1.
    auto caller = makeParty(loopbackOptions(440), false);
    auto callee = makeParty(loopbackOptions(880), false);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY(levelAbove(*callee, kHeard) && levelAbove(*caller, kHeard));
    // Receiver reports go out about every 5 s (and once at the start).
    QTRY_VERIFY_WITH_TIMEOUT(!packetsLost(*caller, GST_WEBRTC_STATS_REMOTE_INBOUND_RTP).isEmpty(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!packetsLost(*callee, GST_WEBRTC_STATS_REMOTE_INBOUND_RTP).isEmpty(), 30000);
    for (Party *p : {caller.get(), callee.get()})
        for (int lost : packetsLost(*p, GST_WEBRTC_STATS_REMOTE_INBOUND_RTP))
            QCOMPARE(lost, 0);
}

void TestMediaSession::receiveOnlySession()
{
    // No local stream: the session only listens.
    GstMediaOptions o = loopbackOptions(440);
    GstMediaEngine engine(o);
    auto listener = engine.createSession({}, nullptr);
    QCOMPARE(listener->localStream(), nullptr);
    auto speaker = makeParty(loopbackOptions(880), false);
    QVERIFY(speaker);
    auto offer = testenv::await(listener->createOffer());
    QVERIFY(offer);
    QCOMPARE(audioDirection(*offer), QStringLiteral("recvonly"));
    auto answer = testenv::await(speaker->session->createAnswer(*offer));
    QVERIFY(answer);
    QCOMPARE(audioDirection(*answer), QStringLiteral("sendonly"));
    QVERIFY(testenv::await(listener->setRemoteAnswer(*answer)));
    QTRY_VERIFY_WITH_TIMEOUT(static_cast<Session *>(listener.get())->stats().playoutLevelDb > kHeard, 20000);
    QVERIFY(speaker->stats().sendingAudio);
    QVERIFY(!static_cast<Session *>(listener.get())->stats().sendingAudio);
    QCOMPARE(engine.runningCaptureCount(), 0);
}

void TestMediaSession::receivedPacketsSkipTheTransportQueueOnlyWhilePassing_data()
{
    QTest::addColumn<bool>("video");
    QTest::newRow("voice") << false;
    QTest::newRow("voice and video") << true;
}

// A queue between the socket and the decryption costs a thread hand-off per packet. While the transport
// passes, packets go on on the socket's thread; while the transport is held back they must wait in the
// queue, as webrtcbin expects, and after that go on in order.
void TestMediaSession::receivedPacketsSkipTheTransportQueueOnlyWhilePassing()
{
    QFETCH(bool, video);
    auto caller = makeParty(loopbackOptions(440), video);
    auto callee = makeParty(loopbackOptions(880), video);
    QVERIFY(caller && callee);
    QVERIFY(negotiate(*caller, *callee));
    QVERIFY2(levelAbove(*callee, kHeard), "the callee hears the caller's tone");
    TransportQueueWatch watch;
    watch.attach(*callee);
    QVERIFY(!watch.queues.empty());
    auto decoded = [&] { return callee->stats().decodedAudioBuffers; };

    // Passing: 25 packets decoded (half a second), none of them through the queue.
    QTRY_COMPARE_WITH_TIMEOUT(watch.queued(), 0u, 5000);
    int through = watch.left;
    quint64 before = decoded();
    QTRY_VERIFY_WITH_TIMEOUT(decoded() >= before + 25, 5000);
    QCOMPARE(watch.left.load(), through);

    // Held back the way the transport receive bin does it: the queue made leaky, its output blocked.
    std::vector<gulong> holds;
    for (GstElement *q : watch.queues) {
        g_object_set(q, "leaky", 2, nullptr);
        GstPad *pad = gst_element_get_static_pad(q, "src");
        holds.push_back(gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BLOCK | GST_PAD_PROBE_TYPE_DATA_DOWNSTREAM),
                                          TransportQueueWatch::hold, nullptr, nullptr));
        gst_object_unref(pad);
    }
    QTRY_VERIFY_WITH_TIMEOUT(watch.queued() >= 10, 5000);  // packets wait in the queue
    before = decoded();
    testenv::nothingMoreWithin(300);
    QVERIFY2(decoded() <= before + 1, "nothing but a packet already past the queue reaches the decoder");

    // Passing again, in the bin's order: the queue no longer leaky, then its output unblocked. What waited
    // goes first, then packets skip the queue again.
    for (GstElement *q : watch.queues)
        g_object_set(q, "leaky", 0, nullptr);
    testenv::nothingMoreWithin(200);
    QVERIFY2(decoded() <= before + 1, "no packet overtakes those waiting in the queue");
    for (size_t i = 0; i < watch.queues.size(); ++i) {
        GstPad *pad = gst_element_get_static_pad(watch.queues[i], "src");
        gst_pad_remove_probe(pad, holds[i]);
        gst_object_unref(pad);
    }
    QTRY_VERIFY_WITH_TIMEOUT(decoded() >= before + 25, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(watch.queued(), 0u, 5000);
    QVERIFY(watch.left > through);
    through = watch.left;
    before = decoded();
    QTRY_VERIFY_WITH_TIMEOUT(decoded() >= before + 25, 5000);
    QCOMPARE(watch.left.load(), through);
    QVERIFY(levelAbove(*callee, kHeard));
    QVERIFY2(callee->failures.isEmpty(), qPrintable(callee->failures.join(QLatin1Char(';'))));
    QVERIFY2(caller->failures.isEmpty(), qPrintable(caller->failures.join(QLatin1Char(';'))));
}

QTEST_GUILESS_MAIN(TestMediaSession)
#include "tst_media_session.moc"
