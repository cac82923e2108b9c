// Calls through the real SIP server: two real user agents with the real media engine (test sources,
// loopback ICE, null playout) register as 1001 and 1002 with Kamailio over WSS (the "kamailio" fixture)
// and call each other. What is checked is what a person would notice: the other side is heard and seen,
// keypad tones arrive, mute and hold silence the call, and hanging up frees the microphone and camera.

#include "kamailio_fixture.h"
#include "media_test_util.h"

#include "sip/sip_impl.h"
#include "sip/user_agent.h"

#include <QFile>
#include <QPointer>
#include <QSslCertificate>
#include <QTest>

using namespace mediatest;
using sip::CallStateKind;

namespace {

constexpr double kHeard = -40.0;   // the test tone plays at about -14 dBFS
constexpr double kSilent = -70.0;
constexpr int kWait = 40000;

using testenv::kamailioRunDir;
using testenv::kamailioWssPort;

sip::UserAgentSettings settingsFor(int user)
{
    const int port = kamailioWssPort();
    sip::UserAgentSettings s;
    s.webSocketUrl = QUrl(QStringLiteral("wss://127.0.0.1:%1/ws").arg(port));
    s.extraHeaders = {{QStringLiteral("Origin"), QStringLiteral("https://127.0.0.1")},
                      {QStringLiteral("Host"), QStringLiteral("127.0.0.1:%1").arg(port)}};
    QFile ca(kamailioRunDir() + QStringLiteral("/tls/ca.pem"));
    if (ca.open(QIODevice::ReadOnly))
        s.caCertificates = QSslCertificate::fromData(ca.readAll(), QSsl::Pem);
    s.uri = QStringLiteral("%1@test.local").arg(user);
    s.authorizationUser = QString::number(user);
    s.password = QStringLiteral("secret%1").arg(user);
    s.displayName = QStringLiteral("User %1").arg(user);
    // The program's form of the ICE server; nothing answers there, so gathering ends at its cap.
    s.iceServers = {QStringLiteral("stun:127.0.0.1:19302")};
    return s;
}

// One side of the call: the real engine behind a real user agent, the call events it reported and the
// SDP bodies it sent and received, in order.
struct Side : sip::Listener {
    std::unique_ptr<GstMediaEngine> engine;
    std::unique_ptr<sip::UserAgent> ua;
    QList<QPair<CallStateKind, QString>> events;  // kind, originator
    QPointer<sip::Call> call;
    QStringList sdpSent, sdpReceived;
    QStringList sdpTrail;
    QString dtmf;
    bool registrationDone = false;

    explicit Side(double toneHz)
        : engine(std::make_unique<GstMediaEngine>(loopbackOptions(toneHz))), ua(sip::createUserAgent(engine.get()))
    {
        ua->addListener(this);
        auto *impl = dynamic_cast<sip::SipUserAgent *>(ua.get());
        impl->wireTap = [this](const QByteArray &text, bool outgoing) {
            const int body = text.indexOf("\r\n\r\n");
            if (body >= 0 && text.indexOf("\r\nv=0", body) == body + 2) {
                (outgoing ? sdpSent : sdpReceived).append(QString::fromUtf8(text.mid(body + 4)));
                // What carried it, for a failure message: the first line and the CSeq.
                const int cseq = text.indexOf("\r\nCSeq:");
                sdpTrail.append(QString::fromUtf8((outgoing ? "sent " : "received ") + text.left(text.indexOf("\r\n"))
                                                  + (cseq > 0 ? " |" + text.mid(cseq + 7, text.indexOf("\r\n", cseq + 2) - cseq - 7) : QByteArray())));
            }
        };
    }
    ~Side() override
    {
        ua->removeListener(this);
        ua->stop();
    }
    void callStateChanged(sip::Call *c, const sip::CallState &s) override
    {
        call = c;
        events.append({s.kind, s.originator});
    }
    void registrationStateChanged(const sip::RegistrationState &s) override
    {
        registrationDone = s.kind == sip::RegistrationStateKind::REGISTERED;
    }
    bool has(CallStateKind kind, const QString &originator = {}) const
    {
        for (const auto &[k, o] : events)
            if (k == kind && (originator.isEmpty() || o == originator))
                return true;
        return false;
    }
    // The call's media session, for what only the engine can tell (levels, telephone events).
    Session *session() const
    {
        const auto sessions = engine->sessions();
        return sessions.empty() ? nullptr : sessions.back();
    }
    double level() const { return session() ? session()->stats().playoutLevelDb : -200.0; }
    bool heard() const { return QTest::qWaitFor([&] { return level() > kHeard; }, kWait); }
    bool silent() const { return QTest::qWaitFor([&] { return level() < kSilent; }, kWait); }
};

bool startAndRegister(Side &side, int user)
{
    testenv::await(side.ua->start(settingsFor(user)));
    return QTest::qWaitFor([&] { return side.registrationDone; }, 30000);
}

// The direction attribute of the audio m-line.
QString audioDirection(const QString &sdp)
{
    for (int i = 0; i < 4; ++i) {
        const QStringList sec = sdpSection(sdp, i);
        if (sec.isEmpty() || !sec.first().startsWith(QLatin1String("m=audio")))
            continue;
        for (const char *d : {"sendrecv", "sendonly", "recvonly", "inactive"})
            if (sec.contains(QStringLiteral("a=") + QLatin1String(d)))
                return QLatin1String(d);
        return QStringLiteral("sendrecv");  // no attribute means sendrecv
    }
    return {};
}

bool captureReleased(Side &side, const std::shared_ptr<MediaStream> &stream)
{
    auto *local = static_cast<platform::gstmedia::LocalStream *>(stream.get());
    GstState state = GST_STATE_VOID_PENDING;
    return stream->isStopped() && side.engine->runningCaptureCount() == 0
        && gst_element_get_state(local->pipeline(), &state, nullptr, 0) == GST_STATE_CHANGE_SUCCESS
        && state == GST_STATE_NULL;
}

} // namespace

class TestMediaKamailio : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(kamailioRunDir() + QStringLiteral("/tls/ca.pem")), "the kamailio fixture is not running");
    }

    void callThroughServer_data();
    void callThroughServer();
};

void TestMediaKamailio::callThroughServer_data()
{
    QTest::addColumn<bool>("video");
    QTest::addColumn<bool>("callerHolds");
    QTest::addColumn<bool>("callerHangsUp");
    QTest::newRow("voice, caller holds, caller hangs up") << false << true << true;
    QTest::newRow("video, callee holds, callee hangs up") << true << false << false;
}

void TestMediaKamailio::callThroughServer()
{
    QFETCH(bool, video);
    QFETCH(bool, callerHolds);
    QFETCH(bool, callerHangsUp);
    Side a(440), b(880);
    QVERIFY(startAndRegister(a, 1001));
    QVERIFY(startAndRegister(b, 1002));

    const platform::MediaConstraints constraints{true, video};
    auto callerStream = testenv::await(a.engine->getUserMedia(constraints), 30000);
    QVERIFY(callerStream && *callerStream);
    auto placed = testenv::await(a.ua->call(QStringLiteral("1002"), !video, *callerStream), 30000);
    QVERIFY(placed && *placed);
    QPointer<sip::Call> out = *placed;
    QVERIFY(QTest::qWaitFor([&] { return b.call && b.has(CallStateKind::PROGRESS); }, kWait));
    QPointer<sip::Call> in = b.call;
    QCOMPARE(in->remoteHasVideo(), video);

    auto calleeStream = testenv::await(b.engine->getUserMedia(constraints), 30000);
    QVERIFY(calleeStream && *calleeStream);
    QVERIFY(testenv::await(in->answer(!video, *calleeStream), 30000));
    QVERIFY(QTest::qWaitFor([&] { return a.has(CallStateKind::CONFIRMED) && b.has(CallStateKind::CONFIRMED); }, kWait));

    // The offer and the answer as they crossed the server: video m-lines only in a video call.
    QVERIFY(!a.sdpSent.isEmpty() && !b.sdpSent.isEmpty());
    const QString offer = a.sdpSent.first(), answer = b.sdpSent.first();
    QCOMPARE(b.sdpReceived.first(), offer);
    QCOMPARE(mediaCount(offer, QStringLiteral("audio")), 1);
    QCOMPARE(mediaCount(answer, QStringLiteral("audio")), 1);
    QCOMPARE(mediaCount(offer, QStringLiteral("video")), video ? 1 : 0);
    QCOMPARE(mediaCount(answer, QStringLiteral("video")), video ? 1 : 0);

    // Each side hears the other's tone.
    QVERIFY2(b.heard(), "the callee hears the caller");
    QVERIFY2(a.heard(), "the caller hears the callee");
    QCOMPARE(a.session()->stats().audioCodec, QStringLiteral("OPUS"));

    if (video) {
        int frames = 0;
        QSize size;
        // The stream is announced through the event loop after its first packets: hearing the tone does not
        // mean the announcement has been delivered yet.
        QVERIFY(QTest::qWaitFor([&] { return in->remoteStream() && in->remoteStream()->hasVideo(); }, kWait));
        in->remoteStream()->setFrameCallback([&](const QImage &img) {
            ++frames;
            size = img.size();
        });
        QVERIFY2(QTest::qWaitFor([&] { return frames >= 5; }, kWait), "the callee sees the caller's picture");
        QCOMPARE(size, QSize(320, 240));
        in->remoteStream()->setFrameCallback({});
        QVERIFY(QTest::qWaitFor([&] { return a.session()->stats().decodedVideoFrames > 5; }, kWait));
    }

    // Keypad tones arrive in order, as telephone events on the payload type the receiver announced.
    a.session()->onDtmfReceived = [&](QChar t) { a.dtmf.append(t); };
    b.session()->onDtmfReceived = [&](QChar t) { b.dtmf.append(t); };
    for (QChar t : QStringLiteral("19#*0"))
        QVERIFY(out->sendDtmf(t));
    QVERIFY(in->sendDtmf(QLatin1Char('7')));
    QTRY_COMPARE_WITH_TIMEOUT(b.dtmf, QStringLiteral("19#*0"), kWait);
    QTRY_COMPARE_WITH_TIMEOUT(a.dtmf, QStringLiteral("7"), kWait);
    QCOMPARE(b.session()->stats().receivedDtmfPayloadType, telephoneEventPt(answer, 48000));
    QCOMPARE(a.session()->stats().receivedDtmfPayloadType, telephoneEventPt(offer, 48000));
    QVERIFY(telephoneEventPt(answer, 48000) > 0);

    // Mute stops the caller's tone at the callee; the other direction goes on.
    out->mute();
    QVERIFY2(b.silent(), "the muted caller is no longer heard");
    QVERIFY(a.heard());
    out->unmute();
    QVERIFY(b.heard());

    // Hold and unhold by re-INVITE: the directions change in the offer and in the answer, and both sides
    // hear each other again afterwards.
    Side &holder = callerHolds ? a : b;
    Side &held = callerHolds ? b : a;
    sip::Call *holderCall = callerHolds ? out.data() : in.data();
    const int sentBefore = holder.sdpSent.size(), answeredBefore = held.sdpSent.size();
    QVERIFY(holderCall->hold());
    QVERIFY(QTest::qWaitFor([&] { return holder.has(CallStateKind::HOLD, QStringLiteral("local"))
                                      && held.has(CallStateKind::HOLD, QStringLiteral("remote")); }, kWait));
    QVERIFY(holder.sdpSent.size() > sentBefore && held.sdpSent.size() > answeredBefore);
    QVERIFY2(audioDirection(holder.sdpSent.last()) == QLatin1String("sendonly"), qPrintable(holder.sdpTrail.join(u'\n')));
    QVERIFY2(audioDirection(held.sdpSent.last()) == QLatin1String("recvonly"), qPrintable(held.sdpTrail.join(u'\n')));
    QVERIFY2(held.silent(), "the held side hears nothing");
    QVERIFY2(holder.silent(), "the held side stops sending");

    QVERIFY(holderCall->unhold());
    QVERIFY(QTest::qWaitFor([&] { return holder.has(CallStateKind::UNHOLD, QStringLiteral("local"))
                                      && held.has(CallStateKind::UNHOLD, QStringLiteral("remote")); }, kWait));
    QCOMPARE(audioDirection(holder.sdpSent.last()), QStringLiteral("sendrecv"));
    QCOMPARE(audioDirection(held.sdpSent.last()), QStringLiteral("sendrecv"));
    QVERIFY2(held.heard() && holder.heard(), "audio resumes after unhold");

    // Hanging up, by either side, releases both sides' microphones and cameras.
    (callerHangsUp ? out : in)->hangup();
    QVERIFY(QTest::qWaitFor([&] { return a.has(CallStateKind::ENDED) && b.has(CallStateKind::ENDED); }, kWait));
    QVERIFY2(captureReleased(a, *callerStream), "the caller's capture is stopped");
    QVERIFY2(captureReleased(b, *calleeStream), "the callee's capture is stopped");
    for (Side *side : {&a, &b}) {
        GstState state = GST_STATE_VOID_PENDING;
        if (Session *s = side->session()) {
            QCOMPARE(gst_element_get_state(s->pipeline(), &state, nullptr, 0), GST_STATE_CHANGE_SUCCESS);
            QCOMPARE(state, GST_STATE_NULL);
        }
    }
}

QTEST_MAIN(TestMediaKamailio)
#include "tst_media_kamailio.moc"
