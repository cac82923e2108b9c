// Calls through the whole program, driven as a person would: the root page in a real window (a private
// Xvfb display), signed in through the login screen against the central double, the node double answering
// as "localhost", the account 1001 registered with the real SIP server (the "kamailio" fixture) and the
// real media engine on test sources (tone and test picture, loopback ICE, no sound device). On the other
// end a bare real user agent (1002) with an engine of its own. Everything is done with clicks on the call
// window's buttons, found by their names.
//
// The test process starts Xvfb and runs itself again on it; the inner run is the test proper.
#include "kamailio_records.h"
#include "central_double.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "signed_in_user.h"
#include "test_pki.h"

#include "support/app_teardown.h"
#include "support/call_windows.h"
#include "support/capture.h"
#include "support/test_media.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "bootstrap/root_page.h"
#include "globals/globals.h"
#include "core/net.h"
#include "home/home_page_widget.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "sip/user_agent.h"
#include "ui/toolkit.h"
#include "ui/video_renderer.h"
#include "widgets/action_button.h"
#include "models/user/login_model.h"
#include "widgets/login/login_page2.h"
#include "widgets/myPhone/call_screen_state.h"
#include "widgets/myPhone/call_screen_widget.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view.h"

#include <platform/media.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

using sip::CallStateKind;
using testenv::BusRecorder;
using testenv::rowNames;
using testenv::tap;

namespace {

constexpr int kWait = 20000;
constexpr double kHeard = -40.0; // the test tone plays at about -14 dBFS

using testenv::kamailioRecord;
using testenv::kamailioWssPort;

// The engine the program runs on (made from the environment, as the host makes it), keeping every stream
// it captured so a test can see whether the program released it.
class RecordingEngine : public platform::MediaEngine {
public:
    RecordingEngine() : m_real(platform::createGstMediaEngine()) {}

    QCoro::Task<std::shared_ptr<platform::MediaStream>> getUserMedia(platform::MediaConstraints c) override
    {
        std::shared_ptr<platform::MediaStream> stream = co_await m_real->getUserMedia(c);
        captured << stream;
        co_return stream;
    }
    std::unique_ptr<platform::MediaSession> createSession(const platform::MediaSessionConfig &config,
                                                          std::shared_ptr<platform::MediaStream> local) override
    {
        return m_real->createSession(config, std::move(local));
    }

    platform::GstMediaEngine &gst() const { return *static_cast<platform::GstMediaEngine *>(m_real.get()); }
    platform::gstmedia::Session *lastSession() const
    {
        const auto sessions = gst().sessions();
        return sessions.empty() ? nullptr : sessions.back();
    }

    QList<std::shared_ptr<platform::MediaStream>> captured;

private:
    std::unique_ptr<platform::MediaEngine> m_real;
};

// The other party: a real user agent as 1002 with its own engine (another tone, a small picture).
class Peer : public sip::Listener {
public:
    Peer() : engine(options()), ua(sip::createUserAgent(&engine)) { ua->addListener(this); }
    ~Peer() override
    {
        ua->removeListener(this);
        ua->stop();
    }

    static platform::GstMediaOptions options() { return testenv::loopbackMedia(880.0); }

    void callStateChanged(sip::Call *call, const sip::CallState &) override
    {
        if (call->direction() == QLatin1String("INCOMING") && incoming != call)
            incoming = call;
    }

    std::shared_ptr<platform::MediaStream> capture(bool video)
    {
        platform::MediaConstraints c;
        c.audio = true;
        c.video = video;
        return testenv::await(engine.getUserMedia(c), 15000).value_or(nullptr);
    }
    platform::gstmedia::Session *session() const
    {
        const auto sessions = engine.sessions();
        return sessions.empty() ? nullptr : sessions.back();
    }

    platform::GstMediaEngine engine;
    std::unique_ptr<sip::UserAgent> ua;
    QPointer<sip::Call> incoming;
    QString dtmf; // telephone events heard, in arrival order
};


bool isBarGreen(const QColor &c) { return c.green() > 120 && c.red() < 90 && c.blue() < 90; }

} // namespace

class TestE2eCalls : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    std::unique_ptr<RecordingEngine> m_media;
    std::unique_ptr<MyApp> m_app;
    std::unique_ptr<Peer> m_peer;
    QPointer<sip::Call> m_peerCall;

    HomePageWidget *hub() const { return qobject_cast<HomePageWidget *>(m_app->homePage()->currentScreen()); }

    // An incoming call is announced when it starts and again when it rings (one window for both): the window
    // to use is the one there once the call rings and the hub has taken both announcements (queued on the
    // home bus).
    CallScreenWidget *waitForIncomingWindow(const QString &uuid)
    {
        const bool ringing = QTest::qWaitFor(
            [&] {
                const std::shared_ptr<CallModel> record = Globals::sip_incoming_calls.value(uuid);
                return record && record->call() && record->call()->state() == CallStateKind::PROGRESS;
            },
            kWait);
        if (!ringing)
            return nullptr;
        testenv::drainEvents();
        return testenv::callWindowFor(hub(), uuid, kWait);
    }

    // The microphone (and camera) the program captured for the last call are given back.
    bool captureReleased() const
    {
        return QTest::qWaitFor([&] { return m_media->gst().runningCaptureCount() == 0; }, 10000)
               && !m_media->captured.isEmpty() && m_media->captured.last()->isStopped();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString central = m_central.startBesideSipServer();
        QVERIFY2(central.isEmpty(), qPrintable(central));

        // The node is the SIP server's host ("localhost"), as in a deployment: its API on 127.0.0.1:8180.
        QVERIFY2(m_node.startOnSipServerHost(), "127.0.0.1:8180 is taken");

        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(doubles::carolSignInReply()));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), doubles::Reply::json(m_node.joinsReply()));
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), doubles::Reply::json({{"ok", true}}));
        m_central.on(QString(), doubles::Reply::raw(doubles::carolAvatarPng(), 200, "image/png"), QStringLiteral("/images/carol.png"));
        m_node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
        // The node's extensions: 1002 is reachable.
        Json extensions = Json::array({Json{{"number", "1002"}, {"name", "Bob"}, {"status", "Reachable"}}});
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
                  doubles::Reply::json(Json{{"statusCode", 200},
                                            {"data", {{"total", 1}, {"page_num", 1}, {"items", extensions}}}}));
        m_node.on(QStringLiteral("join"), doubles::Reply::json(Json{{"statusCode", 200}, {"roleid", "default"},
                                                                    {"data", Json::array({kamailioRecord(1001)})}}));

        // The program's platform services, with the real media engine registered as the host does it.
        m_platform = std::make_unique<doubles::PlatformDoubles>();
        m_media = std::make_unique<RecordingEngine>();
        QVERIFY(m_media->gst().options().testSources && m_media->gst().options().loopbackIceOnly
                && !m_media->gst().options().playToDevice);
        m_platform->registry.add(m_media.get());
        Globals::login = std::make_shared<LoginModel>();
        Globals::session = SessionModel::init();
        Globals::connectivityState = platform::ConnectivityKind::Wifi;

        m_app = std::make_unique<MyApp>();
        m_app->move(0, 0);
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), kWait);

        // Signing in through the login screen.
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen());
        QTest::keyClicks(login->userField(), QStringLiteral("carol"));
        QTest::keyClicks(login->passwordField(), QStringLiteral("Pa55-word"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hub(), kWait);
        // Joined and registered: the header's dot turns green and 1001 is the account dialled from.
        QTRY_VERIFY_WITH_TIMEOUT(hub()->header()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hub()->avatar()->status() == theme::scheme().success, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(Globals::sipSelected && Globals::sipSelected->auth_user == QLatin1String("1001"), kWait);
        // The user's picture in the header, downloaded once: the image store that shows it is the probe.
        QTRY_VERIFY_WITH_TIMEOUT(hub()->avatar()->hasImage(), kWait);
        testenv::nothingMoreWithin(1000);
        int avatarDownloads = 0;
        for (const doubles::Request &r : m_central.received())
            avatarDownloads += r.path == QLatin1String("/images/carol.png") ? 1 : 0;
        QCOMPARE(avatarDownloads, 1);

        m_peer = std::make_unique<Peer>();
        const sip::UserAgentSettings s = testenv::kamailioAgentSettings(1002);
        QVERIFY(testenv::await(m_peer->ua->start(s), kWait));
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->ua->isRegistered(), kWait);
    }

    void cleanup()
    {
        // A failed case leaves no call behind for the next one: the peer's call is over at both ends.
        auto over = [](const QPointer<sip::Call> &call) {
            return !call || call->state() == CallStateKind::ENDED || call->state() == CallStateKind::FAILED;
        };
        const QPointer<sip::Call> last = m_peerCall;
        if (!over(last))
            last->hangup();
        m_peerCall.clear();
        m_peer->incoming.clear();
        if (HomePageWidget *view = hub())
            QTRY_VERIFY_WITH_TIMEOUT(view->findChildren<CallScreenWidget *>().isEmpty(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(over(last), kWait);
        testenv::drainEvents();
    }

    void cleanupTestCase()
    {
        m_peer.reset();
        testenv::quitProgram([&] { m_app.reset(); });
        m_platform.reset();
        m_media.reset();
        net::resetSslConfiguration();
    }

    // 1002 calls: a window above the page offers Accept; once answered the two hear each other, the pad's
    // keys reach the caller in order, and the end of the call (from either side) takes the window away,
    // reloads the call records and gives the microphone back.
    void incomingVoiceCall_data()
    {
        QTest::addColumn<bool>("callerHangsUp");
        QTest::newRow("hung up in the window") << false;
        QTest::newRow("hung up by the caller") << true;
    }

    void incomingVoiceCall()
    {
        QFETCH(bool, callerHangsUp);
        HomePageWidget *view = hub();
        QVERIFY(view);
        BusRecorder mainBus(*Globals::app().mainStreamController);
        const std::shared_ptr<platform::MediaStream> peerMicrophone = m_peer->capture(false);
        QVERIFY(peerMicrophone);
        m_peerCall = testenv::await(m_peer->ua->call(QStringLiteral("1001"), true, peerMicrophone), kWait).value_or(nullptr);
        QVERIFY(m_peerCall);

        QPointer<CallScreenWidget> window = waitForIncomingWindow(m_peerCall->id());
        QVERIFY(window);
        QCOMPARE(window->parentWidget(), view);
        QCOMPARE(window->geometry(), QRect(QPoint(0, 0), view->size()));
        // Above the page and the menu: a point of the menu bar belongs to the window.
        QWidget *atMenu = view->childAt(500, view->height() - 40);
        QVERIFY(atMenu == window || window->isAncestorOf(atMenu));
        QCOMPARE(window->titleLabel()->text(), QStringLiteral("1002"));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("Accept,hangup"), kWait);

        const int capturedBefore = int(m_media->captured.size());
        QVERIFY(tap(*window, QStringLiteral("Accept")));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(m_peerCall && m_peerCall->isEstablished(), kWait);
        QCOMPARE(int(m_media->captured.size()), capturedBefore + 1);
        const std::shared_ptr<platform::MediaStream> microphone = m_media->captured.last();
        QVERIFY(microphone->hasAudio() && !microphone->hasVideo());

        // Audio both ways: each side plays out the other's tone.
        platform::gstmedia::Session *peerSession = m_peer->session();
        platform::gstmedia::Session *ownSession = m_media->lastSession();
        QVERIFY(peerSession && ownSession);
        QTRY_VERIFY_WITH_TIMEOUT(peerSession->stats().decodedAudioBuffers > 20
                                     && peerSession->stats().playoutLevelDb > kHeard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(ownSession->stats().playoutLevelDb > kHeard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->state()->remoteStream(), kWait);
        QVERIFY(window->state()->remoteStream()->hasAudio());

        // The in-call pad: its keys arrive at the caller as telephone events, in the order pressed.
        Peer *peer = m_peer.get();
        peer->dtmf.clear();
        peerSession->onDtmfReceived = [peer](QChar tone) { peer->dtmf.append(tone); };
        QVERIFY(tap(*window, QStringLiteral("keypad")));
        QTRY_VERIFY(window->findChild<ActionButton *>(QStringLiteral("key_1")));
        for (const QString &key : {QStringLiteral("key_1"), QStringLiteral("key_5"), QStringLiteral("key_#")}) {
            QVERIFY2(tap(*window, key), qPrintable(key));
            // One tone after the other, as a person presses them: the far end marks no moment to wait for.
            QTest::qWait(400);
        }
        QTRY_COMPARE_WITH_TIMEOUT(peer->dtmf, QStringLiteral("15#"), 10000);

        if (callerHangsUp)
            m_peerCall->hangup();
        else
            QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_COMPARE_WITH_TIMEOUT(m_peerCall->state(), CallStateKind::ENDED, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(view->findChildren<CallScreenWidget *>().isEmpty());
        QVERIFY(view->state()->_callScreens.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(mainBus.count(QStringLiteral("reload_cdr")) >= 1, kWait);
        QVERIFY(!Globals::sip_incoming_calls.contains(m_peerCall->id()));
        QVERIFY(captureReleased());
        QVERIFY(microphone->isStopped());
    }

    // The two announcements of an incoming call (when it starts and when it rings) make one window, which
    // stays; announced once more after the answer, the call keeps its window and its media flows on.
    void oneWindowPerIncomingCall()
    {
        HomePageWidget *view = hub();
        QVERIFY(view);
        // Every call window the hub ever puts up.
        struct Made : QObject {
            QList<QPointer<CallScreenWidget>> windows;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::ChildAdded)
                    if (auto *w = qobject_cast<CallScreenWidget *>(static_cast<QChildEvent *>(event)->child()))
                        if (!windows.contains(w))
                            windows << w;
                return false;
            }
        } made;
        view->installEventFilter(&made);
        const auto stopWatching = qScopeGuard([&] { view->removeEventFilter(&made); });
        BusRecorder home(*Globals::app().homeStreamController);

        const std::shared_ptr<platform::MediaStream> peerMicrophone = m_peer->capture(false);
        QVERIFY(peerMicrophone);
        m_peerCall = testenv::await(m_peer->ua->call(QStringLiteral("1001"), true, peerMicrophone), kWait).value_or(nullptr);
        QVERIFY(m_peerCall);
        QPointer<CallScreenWidget> window = waitForIncomingWindow(m_peerCall->id());
        QVERIFY(window);
        // Both announcements came (at CALL_INITIATION and at PROGRESS); one window was made.
        QTRY_VERIFY_WITH_TIMEOUT(home.count(QStringLiteral("callscreen_nocallkeep")) >= 2, kWait);
        testenv::nothingMoreWithin(300);
        QCOMPARE(made.windows.size(), 1);
        QCOMPARE(made.windows.first().data(), window.data());
        QCOMPARE(view->findChildren<CallScreenWidget *>().size(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("Accept,hangup"), kWait);

        QVERIFY(tap(*window, QStringLiteral("Accept")));
        QTRY_VERIFY_WITH_TIMEOUT(m_peerCall && m_peerCall->isEstablished(), kWait);
        platform::gstmedia::Session *peerSession = m_peer->session();
        QVERIFY(peerSession);
        QTRY_VERIFY_WITH_TIMEOUT(peerSession->stats().decodedAudioBuffers > 20 && peerSession->stats().playoutLevelDb > kHeard, kWait);
        const std::shared_ptr<platform::MediaStream> microphone = m_media->captured.last();
        const QString clockBefore = window->timeLabel()->text();

        // Announced again while answered: the same window, the microphone still on, the caller still hears.
        Globals::app().homeStreamController->add(bus::message(QStringLiteral("callscreen_nocallkeep"),
                                                              {{QStringLiteral("uuid"), m_peerCall->id()}}));
        testenv::nothingMoreWithin(500);
        QCOMPARE(made.windows.size(), 1);
        QVERIFY(window);
        QCOMPARE(view->state()->_callScreens.find(m_peerCall->id())->widget.data(), window.data());
        QVERIFY(!microphone->isStopped());
        QCOMPARE(rowNames(*window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"));
        QVERIFY(window->timeLabel()->text() >= clockBefore); // the clock did not start again
        const quint64 heardBefore = peerSession->stats().decodedAudioBuffers;
        QTRY_VERIFY_WITH_TIMEOUT(peerSession->stats().decodedAudioBuffers > heardBefore + 50
                                     && peerSession->stats().playoutLevelDb > kHeard, kWait);

        QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_COMPARE_WITH_TIMEOUT(m_peerCall->state(), CallStateKind::ENDED, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(captureReleased());
    }

    // From the extensions page, as a person places a call: a click on the reachable 1002 calls it, its window
    // shows at once; once 1002 answers the two hear each other and the clock runs; hang-up closes it all.
    void callFromTheExtensionsGrid()
    {
        HomePageWidget *view = hub();
        QVERIFY(view);
        auto *grid = view->findChild<ExtensionsGridView *>();
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->isVisible(), kWait);
        ExtensionTilesView *tiles = grid->userTiles();
        QTRY_VERIFY_WITH_TIMEOUT(tiles->entries().size() == 1 && tiles->entries().first()->number == QLatin1String("1002"), kWait);
        QVERIFY(tiles->isVisible() && tiles->visibleRegion().contains(tiles->tileRect(0).center()));
        QVERIFY(view->findChildren<CallScreenWidget *>().isEmpty());

        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(0).center());
        QPointer<CallScreenWidget> window = testenv::onlyCallWindow(view, kWait);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWait);
        QCOMPARE(window->geometry(), QRect(QPoint(0, 0), view->size()));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("hangup"), kWait);

        // 1002 rings: a voice call from 1001, answered with its microphone.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->incoming, kWait);
        m_peerCall = m_peer->incoming;
        QVERIFY(!m_peerCall->remoteHasVideo());
        const std::shared_ptr<platform::MediaStream> peerMicrophone = m_peer->capture(false);
        QVERIFY(peerMicrophone);
        QVERIFY(testenv::await(m_peerCall->answer(true, peerMicrophone), kWait));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"), kWait);
        QVERIFY(m_media->captured.last()->hasAudio() && !m_media->captured.last()->hasVideo());

        platform::gstmedia::Session *peerSession = m_peer->session();
        platform::gstmedia::Session *ownSession = m_media->lastSession();
        QVERIFY(peerSession && ownSession);
        QTRY_VERIFY_WITH_TIMEOUT(peerSession->stats().decodedAudioBuffers > 20 && peerSession->stats().playoutLevelDb > kHeard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(ownSession->stats().playoutLevelDb > kHeard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->state()->clockTicks() >= 2, 10000);

        QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_COMPARE_WITH_TIMEOUT(m_peerCall->state(), CallStateKind::ENDED, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(view->state()->_callScreens.isEmpty());
        QVERIFY(Globals::sipSelected->calls.isEmpty());
        QVERIFY(captureReleased());
    }

    // The program calls 1002 with video: its window opens on its own, and once 1002 answers with video
    // it shows the peer's picture in the middle, the own preview in the top-right corner and the running
    // clock; shrunk, it sits as a 200 x 200 miniature at the top right, and hanging up there ends it all.
    void outgoingVideoCall()
    {
        HomePageWidget *view = hub();
        QVERIFY(view);
        BusRecorder mainBus(*Globals::app().mainStreamController);
        const std::shared_ptr<CallModel> record =
            testenv::await(sipActions::doDial(QStringLiteral("1002"), true), 30000).value_or(nullptr);
        QVERIFY(record);
        QVERIFY(record->hasVideo);

        QPointer<CallScreenWidget> window = testenv::callWindowFor(hub(), record->uuid, kWait);
        QVERIFY(window);
        QCOMPARE(window->uuid(), record->uuid);
        QVERIFY(window->state()->autoAnswer());
        QCOMPARE(window->geometry(), QRect(QPoint(0, 0), view->size()));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("hangup"), kWait);

        // 1002 rings and answers with its camera.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->incoming, kWait);
        m_peerCall = m_peer->incoming;
        QVERIFY(m_peerCall->remoteHasVideo());
        const std::shared_ptr<platform::MediaStream> peerCamera = m_peer->capture(true);
        QVERIFY(peerCamera && peerCamera->hasVideo());
        QVERIFY(testenv::await(m_peerCall->answer(false, peerCamera), kWait));
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("mute,camera off,switch camera|hold,hangup,transfer"),
                                  kWait);
        QVERIFY(m_media->captured.last()->hasVideo());

        // Both pictures arrive: the peer's in the middle, the own preview in the top-right corner.
        QTRY_VERIFY_WITH_TIMEOUT(window->remoteRenderer()->framesReceived() > 10, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->localRenderer()->framesReceived() > 10, kWait);
        // And 1002 sees the program's camera.
        QVERIFY(m_peer->session());
        QTRY_VERIFY_WITH_TIMEOUT(m_peer->session()->stats().decodedVideoFrames > 10, kWait);
        const QWidget *body = window->remoteRenderer()->parentWidget();
        const QRect corner(body->width() - body->width() / 4 - CallScreenState::kLocalVideoMargin,
                           CallScreenState::kLocalVideoMargin, body->width() / 4, body->height() / 4);
        QTRY_COMPARE(window->localRenderer()->geometry(), corner);
        const QRect picture = window->remoteRenderer()->videoRect();
        QVERIFY(!picture.isEmpty());
        QVERIFY(qAbs(picture.center().x() - window->remoteRenderer()->width() / 2) <= 1);
        QVERIFY(qAbs(picture.center().y() - window->remoteRenderer()->height() / 2) <= 1);
        // A few seconds into the call the clock runs.
        QTRY_VERIFY_WITH_TIMEOUT(window->state()->clockTicks() >= 3, 10000);
        QCOMPARE(window->timeLabel()->text(), CallScreenState::clockText(window->state()->clockTicks()));
        QVERIFY(window->timeLabel()->isVisible());

        // The screen as drawn: the test picture's middle bar (green) in the middle of the window and in the
        // middle of the preview.
        QString path = testenv::screenshotDisplay(QStringLiteral("e2e_video_call"));
        QVERIFY(!path.isEmpty());
        QImage image(path);
        QVERIFY(!image.isNull());
        const QPoint remoteMiddle = window->remoteRenderer()->mapToGlobal(picture.center());
        const QPoint localMiddle = window->localRenderer()->mapToGlobal(window->localRenderer()->rect().center());
        QVERIFY2(isBarGreen(image.pixelColor(remoteMiddle)), qPrintable(image.pixelColor(remoteMiddle).name()));
        QVERIFY2(isBarGreen(image.pixelColor(localMiddle)), qPrintable(image.pixelColor(localMiddle).name()));

        // Shrunk: the miniature at the top-right corner of the hub, with the hang-up button only.
        QVERIFY(window->sizeButton()->isVisible());
        QTest::mouseClick(window->sizeButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), QRect(view->width() - 200, 0, 200, 200), 5000);
        QVERIFY(!window->isMaximised());
        QTRY_COMPARE(rowNames(*window), QStringLiteral("hangup"));
        path = testenv::screenshotDisplay(QStringLiteral("e2e_minimised"));
        QVERIFY(!path.isEmpty());
        image = QImage(path);
        QVERIFY(!image.isNull());
        // Outside the miniature the hub's page shows again.
        QVERIFY(image.pixelColor(view->mapToGlobal(QPoint(100, view->height() / 2))) != QColor(Qt::black));

        QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_COMPARE_WITH_TIMEOUT(m_peerCall->state(), CallStateKind::ENDED, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(view->state()->_callScreens.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(mainBus.count(QStringLiteral("reload_cdr")) >= 1, kWait);
        QVERIFY(!Globals::outgoingCalls.contains(record->uuid));
        QVERIFY(Globals::sipSelected->calls.isEmpty());
        QVERIFY(captureReleased());
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 570000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestE2eCalls test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_e2e_calls.moc"
