// The local demo, so that it cannot rot. First the demo program itself: it prints a user name and password,
// and whether the program it runs quits or Ctrl+C stops them both, nothing it started is left running.
// Then the flow a person follows, with the demo's servers started by the demo's own code in this process:
// the program's root page in a real window (a private Xvfb display) with the real media engine on test
// sources signs in with the demo's credentials, reaches the hub with the node's extensions and a green dot,
// and a click on the answering extension places a call that it answers with its tone; the keypad's tones
// come back; hang-up closes the window. Screenshot: <build>/screenshots/demo_hub.png.
//
// The test process starts Xvfb and runs itself again on it; the inner run is the test proper.
#include "answering_agent.h"
#include "demo_servers.h"
#include "platform_doubles.h"
#include "tile_dots.h"

#include "support/testenv.h"
#include "support/xvfb.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "bootstrap/root_page.h"
#include "globals/globals.h"
#include "core/net.h"
#include "home/home_page_widget.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/toolkit.h"
#include "widgets/action_button.h"
#include "widgets/login/login_model.h"
#include "widgets/login/login_page2.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myPhone/call_screen_state.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <platform/media.h>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <unistd.h>

namespace {

constexpr int kWait = 20000;
constexpr double kHeard = -40.0; // the agent's tone plays at about -14 dBFS

demo::DemoServers::Options options(const QString &runDir)
{
    demo::DemoServers::Options o;
    o.runDir = runDir;
    o.kamailioScript = qEnvironmentVariable("CORVANE_SOURCE_DIR") + QStringLiteral("/tests/peers/kamailio/kamailio-peer.sh");
    // Ports of their own: a demo a person runs on the default ones is left alone.
    o.sipUdpPort = 28160;
    o.sipWsPort = 28180;
    o.sipWssPort = 28543;
    return o;
}

bool alive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = stat.readAll().split(' ');
    return fields.size() > 2 && fields.at(2) != "Z";
}

// Processes whose command line names this folder (the SIP server's are started with it).
QStringList processesNaming(const QString &dir)
{
    QStringList found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid || pid == QCoreApplication::applicationPid())
            continue;
        QFile f(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(dir.toUtf8()) && alive(pid))
            found << entry;
    }
    return found;
}

bool listening(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    return s.waitForConnected(2000);
}

// A real click on the round part of a shown call-window button.
bool click(const CallScreenWidget &window, const QString &name)
{
    auto *button = window.findChild<ActionButton *>(name);
    if (!button || !button->isVisible())
        return false;
    QTest::mouseClick(button->button(), Qt::LeftButton);
    return true;
}

QString rowNames(const CallScreenWidget &window)
{
    QStringList rows;
    for (const QList<ActionButton *> &row : window.buttonRows()) {
        QStringList names;
        for (ActionButton *b : row)
            names << b->objectName();
        rows << names.join(QLatin1Char(','));
    }
    return rows.join(QLatin1Char('|'));
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

    std::unique_ptr<demo::DemoServers> m_servers;
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    std::unique_ptr<platform::GstMediaEngine> m_media;
    std::unique_ptr<MyApp> m_app;

    HomePageWidget *hub() const { return qobject_cast<HomePageWidget *>(m_app->homePage()->currentScreen()); }

private Q_SLOTS:
    // The demo program with a program that quits (reads a line) or the real program stopped by Ctrl+C (SIGINT
    // to the terminal's process group, which holds the demo and the program).
    void nothingLeftRunning_data()
    {
        QTest::addColumn<bool>("ctrlC");
        QTest::newRow("the program quits") << false;
        QTest::newRow("Ctrl+C") << true;
    }

    void nothingLeftRunning()
    {
        QFETCH(bool, ctrlC);
        const QString runDir = testenv::binaryDir() + QStringLiteral("/demo-run-processes");
        QDir(runDir).removeRecursively();

        QProcess demo;
        demo.setProcessChannelMode(QProcess::MergedChannels);
        demo.setChildProcessModifier([] { ::setsid(); }); // its own process group, as a terminal gives it
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        demo.setProcessEnvironment(env);
        const QString program = ctrlC ? testenv::binaryDir() + QStringLiteral("/bin/corvane") : QStringLiteral("/bin/sh");
        QStringList args{QStringLiteral("--run-dir"), runDir, program};
        if (!ctrlC)
            args << QStringLiteral("-c") << QStringLiteral("read line");
        demo.start(testenv::binaryDir() + QStringLiteral("/bin/corvane_demo"), args);
        QVERIFY(demo.waitForStarted());
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += demo.readAll()).contains("corvane demo: ready") || demo.state() == QProcess::NotRunning, 60000);
        QVERIFY2(out.contains("corvane demo: ready"), out.constData());
        const QString text = QString::fromUtf8(out);
        const QRegularExpressionMatch user = QRegularExpression(QStringLiteral("user name: (\\S+)")).match(text);
        const QRegularExpressionMatch password = QRegularExpression(QStringLiteral("password:  (\\S+)")).match(text);
        QVERIFY(user.hasMatch() && password.hasMatch());
        QCOMPARE(user.captured(1), QStringLiteral("demo"));
        QVERIFY(password.captured(1).size() >= 8);

        QFile pidsFile(runDir + QStringLiteral("/pids"));
        QVERIFY(pidsFile.open(QIODevice::ReadOnly));
        QMap<QString, qint64> pids;
        for (const QByteArray &line : pidsFile.readAll().split('\n'))
            if (const QList<QByteArray> f = line.split(' '); f.size() == 2)
                pids.insert(QString::fromUtf8(f.at(0)), f.at(1).toLongLong());
        QCOMPARE(pids.keys(), QStringList({"demo", "program", "sip-server"}));
        QCOMPARE(pids.value("demo"), demo.processId());
        for (qint64 pid : pids)
            QVERIFY(alive(pid));
        QVERIFY(listening(8180));
        QVERIFY(listening(quint16(demo::DemoServers::Options().sipWssPort)));

        if (ctrlC) {
            QCOMPARE(::kill(-pid_t(demo.processId()), SIGINT), 0);
        } else {
            demo.write("\n");
            demo.closeWriteChannel();
        }
        QVERIFY(demo.waitForFinished(30000));
        out += demo.readAll();
        QVERIFY2(out.contains("corvane demo: stopped"), out.constData());
        for (auto it = pids.cbegin(); it != pids.cend(); ++it)
            QTRY_VERIFY2_WITH_TIMEOUT(!alive(it.value()), qPrintable(it.key()), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(processesNaming(runDir), QStringList(), 10000);
        QVERIFY(!listening(8180));
        QVERIFY(!listening(quint16(demo::DemoServers::Options().sipWssPort)));
    }

    // Signed in with the printed credentials: the node's extensions with the answering one's dot green; a
    // click on it calls it, it answers after its rings with a tone that is heard here, sends the keypad's
    // tones back, and hang-up closes the window.
    void signInAndCall()
    {
        const QString runDir = testenv::binaryDir() + QStringLiteral("/demo-run-flow");
        QDir(runDir).removeRecursively();
        m_servers = std::make_unique<demo::DemoServers>(options(runDir));
        QVERIFY2(m_servers->start(), qPrintable(m_servers->error()));

        m_platform = std::make_unique<doubles::PlatformDoubles>();
        m_media = std::make_unique<platform::GstMediaEngine>(platform::GstMediaOptions([] {
            platform::GstMediaOptions o;
            o.testSources = true;
            o.testToneHz = 880.0;
            o.playToDevice = false;
            o.echoCancel = false;
            o.loopbackIceOnly = true;
            return o;
        }()));
        m_platform->registry.add(static_cast<platform::MediaEngine *>(m_media.get()));
        Globals::login = std::make_shared<LoginModel>();
        Globals::session = SessionModel::init();
        Globals::connectivityState = platform::ConnectivityKind::Wifi;

        m_app = std::make_unique<MyApp>();
        m_app->move(0, 0);
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), kWait);

        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen());
        // A mistyped password is answered as the service answers it, and the screen says so.
        QTest::keyClicks(login->userField(), m_servers->userName());
        QTest::keyClicks(login->passwordField(), m_servers->password() + QStringLiteral("x"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::current(), QStringLiteral("Invalid username or password."), kWait);
        QVERIFY(!Globals::login->loggedIn);
        login->passwordField()->clear();
        QTest::keyClicks(login->passwordField(), m_servers->password());
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hub(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(hub()->header()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hub()->avatar()->status() == theme::scheme().success, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(Globals::sipSelected && Globals::sipSelected->auth_user == QLatin1String("1001"), kWait);

        // The hub's first page: the node's extensions, the answering one (first) with a green dot.
        HomePageWidget *view = hub();
        auto *grid = view->findChild<ExtensionsGridView *>();
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->isVisible(), kWait);
        ExtensionTilesView *tiles = grid->userTiles();
        QStringList shown;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                shown.clear();
                for (const auto &e : tiles->entries())
                    shown << e->number;
                return shown == QStringList({"1002", "1003", "1004"});
            }(),
            kWait);
        QTRY_COMPARE_WITH_TIMEOUT(exttest::greenDots(*tiles), QList<int>({0}), kWait);
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/demo_hub.png");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QTest::qWait(300); // the frame settles
        QCOMPARE(testenv::run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), path}), 0);

        // The call: its window at once, the agent's answer after its rings, its tone heard here.
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(0).center());
        QTRY_VERIFY_WITH_TIMEOUT(view->findChildren<CallScreenWidget *>().size() == 1, kWait);
        QPointer<CallScreenWidget> window = view->findChildren<CallScreenWidget *>().first();
        QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), kWait);
        demo::AnsweringAgent *agent = m_servers->agent();
        QTRY_VERIFY_WITH_TIMEOUT(agent->call(), kWait);
        QCOMPARE(agent->answered(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(agent->answered(), 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"), kWait);
        const std::vector<platform::gstmedia::Session *> sessions = m_media->sessions();
        QCOMPARE(int(sessions.size()), 1);
        platform::gstmedia::Session *own = sessions.back();
        QTRY_VERIFY_WITH_TIMEOUT(own->stats().decodedAudioBuffers > 20 && own->stats().playoutLevelDb > kHeard, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(window->state()->clockTicks() >= 2, 10000);
        QCOMPARE(window->timeLabel()->text(), CallScreenState::clockText(window->state()->clockTicks()));

        // The keypad's tones reach the agent and come back, in order.
        QString echoed;
        own->onDtmfReceived = [&echoed](QChar tone) { echoed.append(tone); };
        QVERIFY(click(*window, QStringLiteral("keypad")));
        QTRY_VERIFY(window->findChild<ActionButton *>(QStringLiteral("key_1")));
        for (const QString &key : {QStringLiteral("key_4"), QStringLiteral("key_2")}) {
            QVERIFY2(click(*window, key), qPrintable(key));
            QTest::qWait(400); // one tone after the other, as a person presses them
        }
        QTRY_COMPARE_WITH_TIMEOUT(agent->tonesHeard(), QStringLiteral("42"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(echoed, QStringLiteral("42"), 10000);

        QVERIFY(click(*window, QStringLiteral("hangup")));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!agent->call(), kWait);

        // Left alone, an answered call is ended by the agent (after a minute; here after two seconds), and
        // the window goes with it.
        agent->setCallLength(std::chrono::milliseconds(2000));
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(0).center());
        QTRY_COMPARE_WITH_TIMEOUT(agent->answered(), 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(view->findChildren<CallScreenWidget *>().size() == 1, kWait);
        window = view->findChildren<CallScreenWidget *>().first();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(!agent->call());
        QVERIFY(view->findChildren<CallScreenWidget *>().isEmpty());
    }

    void cleanupTestCase()
    {
        for (const auto &account : Globals::sips)
            if (account) {
                account->unRegisterIfNeeded();
                account->stop();
            }
        QTest::qWait(300); // the un-REGISTERs go out
        m_app.reset();
        Globals::sips.clear();
        Globals::sipSelected = std::make_shared<SipModel>();
        QTest::qWait(50);
        Globals::closePreferences();
        m_platform.reset();
        m_media.reset();
        if (m_servers)
            m_servers->stop();
        m_servers.reset();
        net::resetSslConfiguration();
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 570000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestDemo test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_demo.moc"
