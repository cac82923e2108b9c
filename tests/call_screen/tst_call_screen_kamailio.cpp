// The call window end to end: an account made from a node record (1001) registers with the real SIP server
// (Kamailio over WSS on loopback, the "kamailio" fixture) through the real user agent and the real media
// engine with test sources; a second, bare user agent (1002, its own media engine) calls it. The window is
// what the hub would open for the call: it offers Accept, answers, shows the established rows, carries
// audio both ways, sends DTMF from its pad, and hangs up releasing the microphone. A video call is shown
// in a real window under Xvfb and photographed (build/screenshots/call_screen_video.png).
//
// The test runs itself a second time inside a private X server: the first process only starts Xvfb and
// waits for the second.

#include "kamailio_records.h"
#include "call_screen_test_util.h"
#include "node_ws_double.h"
#include "test_pki.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "core/settings.h"
#include "test_media.h"
#include "testenv.h"
#include "ui/snack_bar.h"
#include "xvfb.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace callscreen_test;
using sip::CallStateKind;

namespace {

using testenv::kamailioRunDir;
using testenv::kamailioRecord;
using testenv::kamailioWssPort;

// A call's media session with its observations kept: what the tests read of the real one.
class TappedSession : public platform::MediaSession {
public:
    TappedSession(std::unique_ptr<platform::MediaSession> inner, QList<TappedSession *> *registry)
        : m_inner(std::move(inner)), m_registry(registry)
    {
        m_registry->append(this);
        m_inner->onRemoteStream = [this](platform::MediaStream *s) {
            if (onRemoteStream)
                onRemoteStream(s);
        };
        m_inner->onDtmfReceived = [this](QChar tone) {
            received.append(tone);
            if (onDtmfReceived)
                onDtmfReceived(tone);
        };
        m_inner->onFailed = [this](const QString &why) {
            if (onFailed)
                onFailed(why);
        };
    }
    ~TappedSession() override { m_registry->removeAll(this); }

    QCoro::Task<QString> createOffer(platform::MediaDirection direction) override { return m_inner->createOffer(direction); }
    QCoro::Task<QString> createAnswer(const QString &offer, bool voiceOnly) override
    {
        return m_inner->createAnswer(offer, voiceOnly);
    }
    QCoro::Task<void> setRemoteAnswer(const QString &answer) override { return m_inner->setRemoteAnswer(answer); }
    void setSending(bool sending) override { m_inner->setSending(sending); }
    void sendDtmf(QChar tone, int durationMs, int gapMs) override { m_inner->sendDtmf(tone, durationMs, gapMs); }
    platform::MediaStream *localStream() const override { return m_inner->localStream(); }
    platform::MediaStream *remoteStream() const override { return m_inner->remoteStream(); }
    void setSpeakerOn(bool on) override { m_inner->setSpeakerOn(on); }
    bool speakerOn() const override { return m_inner->speakerOn(); }
    void close() override { m_inner->close(); }

    platform::gstmedia::Session::Stats stats() const
    {
        return static_cast<platform::gstmedia::Session *>(m_inner.get())->stats();
    }
    QString received;

private:
    std::unique_ptr<platform::MediaSession> m_inner;
    QList<TappedSession *> *m_registry;
};

// The real engine, with every captured stream and every session kept in view.
class TappedEngine : public platform::MediaEngine {
public:
    explicit TappedEngine(double toneHz) : real(testenv::loopbackMedia(toneHz)) {}
    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints c) override
    {
        std::shared_ptr<platform::MediaStream> s = co_await real.getUserMedia(c);
        captured << s;
        co_return s;
    }
    std::unique_ptr<platform::MediaSession> createSession(const platform::MediaSessionConfig &config,
                                                          std::shared_ptr<platform::MediaStream> local) override
    {
        return std::make_unique<TappedSession>(real.createSession(config, std::move(local)), &sessions);
    }
    TappedSession *lastSession() const { return sessions.isEmpty() ? nullptr : sessions.last(); }

    platform::GstMediaEngine real;
    QList<std::shared_ptr<platform::MediaStream>> captured;
    QList<TappedSession *> sessions;
};

// What the second party's user agent reports.
class PeerEvents : public sip::Listener {
public:
    QList<CallStateKind> states;
    void callStateChanged(sip::Call *, const sip::CallState &state) override { states << state.kind; }
};

} // namespace

class TestCallScreenKamailio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void voiceCallAnsweredDtmfAndHangup();
    void videoCallScreenshot();

private:
    // 1002 calls 1001; the window the hub would open for it, shown. Null on failure.
    CallScreenWidget *incomingCall(bool video);
    TappedSession *sessionOf(TappedEngine &engine, sip::Call *call) const;

    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    std::unique_ptr<TappedEngine> m_media;      // 1001, the account's
    std::unique_ptr<TappedEngine> m_peerMedia;  // 1002, the test agent's
    std::unique_ptr<sip::UserAgent> m_peer;
    PeerEvents m_peerEvents;
    doubles::NodeWsDouble m_node;
    std::shared_ptr<SipModel> m_account;
    std::unique_ptr<QWidget> m_window;
    QPointer<sip::Call> m_peerCall;
    std::unique_ptr<BusRecorder> m_home;
};

void TestCallScreenKamailio::initTestCase()
{
    const QString sipCa = kamailioRunDir() + QStringLiteral("/tls/ca.pem");
    QVERIFY2(QFile::exists(sipCa), "the kamailio fixture is not running");
    QVERIFY(doubles::TestPki::instance().isValid());
    // The SIP server's private CA and the doubles' CA, as one deployment bundle.
    QVERIFY(doubles::TestPki::instance().trustAlso(sipCa));
    QVERIFY2(m_node.start(QStringLiteral("127.0.0.1")), "127.0.0.1:8180 is taken");

    m_platform = std::make_unique<doubles::PlatformDoubles>();
    m_media = std::make_unique<TappedEngine>(440.0);
    m_peerMedia = std::make_unique<TappedEngine>(880.0);
    m_platform->registry.add(m_media.get());
    resetGlobals({}, testenv::NodeSelection::None);

    m_account = SipModel::fromJson(kamailioRecord(1001));
    Globals::sips = {m_account};
    Globals::sipSelected = m_account;
    QTRY_COMPARE_WITH_TIMEOUT(m_account->registrationState, sip::RegistrationStateKind::REGISTERED, 20000);

    m_peer = sip::createUserAgent(m_peerMedia.get());
    m_peer->addListener(&m_peerEvents);
    const sip::UserAgentSettings s = testenv::kamailioAgentSettings(1002);
    QVERIFY(testenv::await(m_peer->start(s), 20000));
    QTRY_VERIFY_WITH_TIMEOUT(m_peer->isRegistered(), 20000);

    m_window = std::make_unique<QWidget>();
    m_window->setWindowTitle(QStringLiteral("call screen"));
    m_window->resize(1280, 800);
    m_window->move(0, 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestCallScreenKamailio::cleanup()
{
    const QPointer<sip::Call> last = m_peerCall;
    if (last)
        last->hangup();
    qDeleteAll(m_window->findChildren<CallScreenWidget *>(Qt::FindDirectChildrenOnly));
    m_home.reset();
    // The call is over at both ends before the next case calls again.
    QTRY_VERIFY_WITH_TIMEOUT(!last || last->state() == CallStateKind::ENDED || last->state() == CallStateKind::FAILED, 20000);
    testenv::drainEvents();
}

void TestCallScreenKamailio::cleanupTestCase()
{
    m_window.reset();
    m_account.reset();
    resetGlobals({}, testenv::NodeSelection::None);
    if (m_peer) {
        m_peer->removeListener(&m_peerEvents);
        // Its un-REGISTER is answered (or given up, bounded) before the agent closes.
        testenv::await(m_peer->shutdown(SipModel::kUnregisterBound));
    }
    m_peer.reset();
    m_platform.reset();
    m_media.reset();
    m_peerMedia.reset();
}

TappedSession *TestCallScreenKamailio::sessionOf(TappedEngine &engine, sip::Call *) const { return engine.lastSession(); }

CallScreenWidget *TestCallScreenKamailio::incomingCall(bool video)
{
    m_home = std::make_unique<BusRecorder>(*Globals::app().homeStreamController);
    platform::MediaConstraints c;
    c.audio = true;
    c.video = video;
    std::shared_ptr<platform::MediaStream> stream = testenv::await(m_peerMedia->getUserMedia(c), 15000).value_or(nullptr);
    if (!stream)
        return nullptr;
    m_peerCall = testenv::await(m_peer->call(QStringLiteral("1001"), !video, stream), 20000).value_or(nullptr);
    if (!m_peerCall)
        return nullptr;
    if (!QTest::qWaitFor([&] { return m_home->count(QStringLiteral("callscreen_nocallkeep")) >= 1; }, 20000))
        return nullptr;
    const QString uuid = m_home->withAction(QStringLiteral("callscreen_nocallkeep")).first().value(QStringLiteral("uuid"));
    const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(uuid);
    if (!record || !record->call())
        return nullptr;
    auto *w = new CallScreenWidget(record->call(), uuid, false, SipModel::findOne(record->to, record->toHostname),
                                   hometest::hubContext(), m_window.get());
    w->setGeometry(m_window->rect());
    w->show();
    return w;
}

void TestCallScreenKamailio::voiceCallAnsweredDtmfAndHangup()
{
    CallScreenWidget *w = incomingCall(false);
    QVERIFY(w);
    QCOMPARE(w->titleLabel()->text(), QStringLiteral("1002"));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*w), QStringLiteral("Accept,hangup"), 20000);

    const int capturedBefore = int(m_media->captured.size());
    QVERIFY(tap(*w, QStringLiteral("Accept")));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*w), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(m_peerCall && m_peerCall->isEstablished(), 20000);
    QCOMPARE(int(m_media->captured.size()), capturedBefore + 1);
    const std::shared_ptr<platform::MediaStream> microphone = m_media->captured.last();
    QVERIFY(!microphone->hasVideo());

    // Audio flows both ways: each side plays out the other's test tone.
    TappedSession *own = sessionOf(*m_media, w->state()->call());
    TappedSession *peer = sessionOf(*m_peerMedia, m_peerCall);
    QVERIFY(own && peer);
    QTRY_VERIFY_WITH_TIMEOUT(own->stats().decodedAudioBuffers > 20 && own->stats().playoutLevelDb > -40, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(peer->stats().decodedAudioBuffers > 20 && peer->stats().playoutLevelDb > -40, 20000);
    QVERIFY(w->state()->remoteStream());

    // The pad's keys reach the caller as telephone events.
    QVERIFY(tap(*w, QStringLiteral("keypad")));
    for (const QString &k : {QStringLiteral("1"), QStringLiteral("5"), QStringLiteral("#")}) {
        QVERIFY(tap(*w, QStringLiteral("key_") + k));
        // One tone after the other, as a person presses them: the far end marks no moment to wait for.
        QTest::qWait(400);
    }
    QTRY_COMPARE_WITH_TIMEOUT(peer->received, QStringLiteral("15#"), 10000);
    QVERIFY(tap(*w, QStringLiteral("back")));

    // A blind transfer that the caller refuses (its agent takes no REFER): a snack bar says so, the call
    // stays up.
    ui::SnackBars::queue().clear();
    ui::SnackBars::queue().clearHistory();
    QVERIFY(tap(*w, QStringLiteral("transfer")));
    QTRY_VERIFY(m_window->findChild<QLineEdit *>(QStringLiteral("transferTargetField")));
    QTest::keyClicks(m_window->findChild<QLineEdit *>(QStringLiteral("transferTargetField")), QStringLiteral("1003"));
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("Txfer Now")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::history(), QStringList{CallScreenState::transferRefusedText(QStringLiteral("1003"))}, 10000);
    QVERIFY(m_peerCall && m_peerCall->isEstablished());
    QCOMPARE(rowNames(*w), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"));

    // Hang-up: the hub is told, the microphone is released, the caller's call ends.
    QVERIFY(tap(*w, QStringLiteral("hangup")));
    QTRY_VERIFY_WITH_TIMEOUT(m_home->count(QStringLiteral("callscreen_hangup")) >= 1, 10000);
    for (const auto &m : m_home->withAction(QStringLiteral("callscreen_hangup")))
        QCOMPARE(m.value(QStringLiteral("uuid")), w->uuid());
    QVERIFY(microphone->isStopped());
    QTRY_COMPARE_WITH_TIMEOUT(m_media->real.runningCaptureCount(), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(m_peerEvents.states.contains(CallStateKind::ENDED), 10000);
    QCOMPARE(rowNames(*w), QStringLiteral("hangupInactive"));
}

void TestCallScreenKamailio::videoCallScreenshot()
{
    CallScreenWidget *w = incomingCall(true);
    QVERIFY(w);
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*w), QStringLiteral("Accept,hangup"), 20000);
    QVERIFY(tap(*w, QStringLiteral("Accept")));
    QTRY_COMPARE_WITH_TIMEOUT(rowNames(*w), QStringLiteral("mute,camera off,switch camera|hold,hangup,transfer"), 30000);
    QVERIFY(m_media->captured.last()->hasVideo());

    // Both pictures arrive: the peer's in the middle, the own preview in the top-right corner.
    QTRY_VERIFY_WITH_TIMEOUT(w->remoteRenderer()->framesReceived() > 10, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(w->localRenderer()->framesReceived() > 10, 30000);
    const QWidget *body = w->remoteRenderer()->parentWidget();
    const QRect corner(body->width() - body->width() / 4 - 15, 15, body->width() / 4, body->height() / 4);
    QTRY_COMPARE_WITH_TIMEOUT(w->localRenderer()->geometry(), corner, 20000);
    const QRect picture = w->remoteRenderer()->videoRect();
    QVERIFY(!picture.isEmpty());
    QVERIFY(qAbs(picture.center().x() - w->remoteRenderer()->width() / 2) <= 1);
    QTRY_VERIFY_WITH_TIMEOUT(w->timeLabel()->text() != QLatin1String("00:00"), 20000);

    // The screenshot holds the window as drawn: the preview's corner is not black. A slow machine may not
    // have drawn it yet, so the picture is taken again until it shows.
    const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/call_screen_video.png");
    QDir().mkpath(QFileInfo(path).absolutePath());
    const QPoint inPreview = w->localRenderer()->mapTo(m_window.get(), w->localRenderer()->rect().center());
    auto previewShown = [&] {
        QFile::remove(path);
        if (testenv::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}) != 0)
            return false;
        const QImage shot(path);
        return !shot.isNull() && shot.pixelColor(inPreview) != QColor(Qt::black);
    };
    QVERIFY(QTest::qWaitFor(previewShown, 30000));

    QVERIFY(tap(*w, QStringLiteral("hangup")));
    QTRY_COMPARE_WITH_TIMEOUT(m_media->real.runningCaptureCount(), 0, 30000);
}

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, -1); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestCallScreenKamailio test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_call_screen_kamailio.moc"
