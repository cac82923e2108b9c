// The local demo, so that it cannot rot. First the demo program itself: it prints the two users' names and
// passwords, and whether the program it runs quits or Ctrl+C stops them both, nothing it started is left
// running. Then the flow a person follows, with the demo's servers started by the demo's own code in this
// process, on a machine whose connectivity says there is no network: the program's root page in a real
// window (a private Xvfb display) with the real media engine on test sources signs in as the node's
// administrator, reaches the hub with the node's extensions and green dots, and a click on the answering
// extension places a call that it answers; what this end sends comes back, the keypad's tones too (heard:
// a tone detector on the received sound). Every menu page has rows; hold and resume park and bring back
// the answering extension's channel and the grid shows the held band; the call-back extension declines
// and calls back, and the call is taken with Accept; after logout the plain user has neither Users nor
// Logs. Screenshots: <build>/screenshots/demo_*.png.
//
// The test process starts Xvfb and runs itself again on it; the inner run is the test proper. The same
// binary runs again inside a network namespace with only loopback (tst_demo_no_network).
#include "answering_agent.h"
#include "demo_servers.h"
#include "platform_doubles.h"
#include "test_pki.h"
#include "tile_dots.h"

#include "support/app_teardown.h"
#include "support/call_windows.h"
#include "support/test_media.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "gst_media_engine.h"
#include "gst_media_session.h"

#include "booking/template1/login/ask_for_login.h"
#include "bootstrap/root_page.h"
#include "ui/network_image.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "records/sip_channel_model.h"
#include "widgets/chat/chat_inbox_page.h"
#include "widgets/chat/chat_inbox_state.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/chat_page_state.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"
#include "widgets/cvUsers/cv_user_detail_page.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/logs_page.h"
#include "widgets/myContact/extensions_search_page.h"
#include "widgets/myContact/select_phone_contact_page.h"
#include "widgets/myPhone/pbx_cdr_page.h"
#include "widgets/myPhone/pbx_cdr_page_state.h"
#include "widgets/mySipAccount/my_sip_joins_page.h"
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
#include "models/user/login_model.h"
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
#include <QSettings>
#include <QTcpSocket>
#include <QTest>

#include <QAbstractButton>
#include <QToolButton>

#include <cmath>
#include <csignal>
#include <mutex>
#include <numbers>
#include <unistd.h>

using testenv::rowNames;
using testenv::tap;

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
    // Soon enough for the test to see.
    o.chatPushDelay = std::chrono::milliseconds(3000);
    o.callBackDelay = std::chrono::milliseconds(2000);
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

// The keypad keys heard in a stream of samples (S16 mono 48 kHz): 40 ms windows, each key's two
// frequencies (Goertzel) holding most of the window's energy in two windows running.
class ToneDetector {
public:
    void feed(const qint16 *samples, int count)
    {
        std::lock_guard lock(m_mutex);
        for (int i = 0; i < count; ++i) {
            m_window.push_back(samples[i] / 32768.0);
            if (int(m_window.size()) == kWindow) {
                detect();
                m_window.clear();
            }
        }
    }
    QString heard() const
    {
        std::lock_guard lock(m_mutex);
        return m_heard;
    }

private:
    static constexpr int kWindow = 1920;
    double share(double hz, double energy) const
    {
        const double w = 2 * std::numbers::pi * hz / 48000.0;
        double s1 = 0, s2 = 0;
        for (double x : m_window) {
            const double s0 = x + 2 * std::cos(w) * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double power = s1 * s1 + s2 * s2 - 2 * std::cos(w) * s1 * s2;
        return power / (energy * kWindow / 2);
    }
    void detect()
    {
        static const double rows[] = {697, 770, 852, 941};
        static const double columns[] = {1209, 1336, 1477, 1633};
        static const char keys[] = "123A456B789C*0#D";
        double energy = 0;
        for (double x : m_window)
            energy += x * x;
        QChar key;
        if (energy / kWindow > 1e-5) {
            int row = 0, column = 0;
            double best[2] = {0, 0};
            for (int i = 0; i < 4; ++i) {
                if (const double r = share(rows[i], energy); r > best[0]) {
                    best[0] = r;
                    row = i;
                }
                if (const double c = share(columns[i], energy); c > best[1]) {
                    best[1] = c;
                    column = i;
                }
            }
            if (best[0] > 0.25 && best[1] > 0.25)
                key = QLatin1Char(keys[row * 4 + column]);
        }
        if (!key.isNull() && key == m_candidate && key != m_last)
            m_heard.append(key), m_last = key;
        if (key.isNull())
            m_last = QChar();
        m_candidate = key;
    }

    mutable std::mutex m_mutex;
    std::vector<double> m_window;
    QChar m_candidate;
    QChar m_last;
    QString m_heard;
};

bool listening(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), port);
    return s.waitForConnected(2000);
}

} // namespace

class TestDemo : public QObject {
    Q_OBJECT

    std::unique_ptr<demo::DemoServers> m_servers;
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    std::unique_ptr<platform::GstMediaEngine> m_media;
    std::unique_ptr<MyApp> m_app;

    HomePageWidget *hub() const { return qobject_cast<HomePageWidget *>(m_app->homePage()->currentScreen()); }

    // The whole display as <build>/screenshots/demo_<name>.png, once the frame has settled (a page just
    // shown asks for its rows' pictures a moment later).
    static bool shotScreen(const QString &name, int settleMs = 300)
    {
        return !testenv::screenshotDisplay(QStringLiteral("demo_") + name, settleMs).isEmpty();
    }

    // A real click on a menu entry.
    bool openMenu(const QString &label)
    {
        QToolButton *button = hub() ? hub()->menuButton(label) : nullptr;
        if (!button || !button->isVisible())
            return false;
        QTest::mouseClick(button, Qt::LeftButton);
        return true;
    }

    // The rows a menu page shows; -1 while it is not the page named.
    static int rowsOn(QWidget *page, const QString &kind)
    {
        if (kind == QLatin1String("Extensions")) {
            auto *grid = qobject_cast<ExtensionsGridView *>(page);
            return grid ? int(grid->userTiles()->entries().size()) : -1;
        }
        if (kind == QLatin1String("Calls")) {
            auto *calls = qobject_cast<PBXCDRPage *>(page);
            return calls && !calls->state()->loading ? int(calls->visibleRows().size()) : -1;
        }
        if (kind == QLatin1String("Messages")) {
            auto *inbox = qobject_cast<CvChatInbox2Page *>(page);
            return inbox ? int(inbox->rowWidgets().size()) : -1;
        }
        if (kind == QLatin1String("Connections")) {
            auto *joins = qobject_cast<MySIPJoinsPage *>(page);
            return joins ? int(joins->rowWidgets().size()) : -1;
        }
        if (kind == QLatin1String("Contacts")) {
            auto *contacts = qobject_cast<SelectPhoneContactPage *>(page);
            return contacts ? int(contacts->rowWidgets().size()) : -1;
        }
        if (kind == QLatin1String("Users")) {
            auto *users = qobject_cast<CvUsersPage *>(page);
            return users ? int(users->rowWidgets().size()) : -1;
        }
        if (kind == QLatin1String("Logs")) {
            auto *logs = qobject_cast<LogsPage *>(page);
            return logs ? int(logs->rowWidgets().size()) : -1;
        }
        return page ? 0 : -1;
    }

    // Places a call to the tile at index and returns its window.
    QPointer<CallScreenWidget> callTile(int index)
    {
        auto *grid = hub()->findChild<ExtensionsGridView *>();
        if (!grid)
            return {};
        ExtensionTilesView *tiles = grid->userTiles();
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(index).center());
        return testenv::onlyCallWindow(hub(), kWait);
    }

    template<typename T>
    static T *topPage()
    {
        ui::Navigator *nav = ui::Navigator::root();
        ui::Route *route = nav ? nav->top() : nullptr;
        return route ? qobject_cast<T *>(route->content()) : nullptr;
    }

    static const SipChannelModel *channelOf(const QString &number)
    {
        for (const SipChannelModel &row : Globals::sip_channels)
            if (row.calleridnum == number)
                return &row;
        return nullptr;
    }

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
        const QRegularExpressionMatch plain = QRegularExpression(QStringLiteral("or as +user name: (\\S+)\\s+password: +(\\S+)")).match(text);
        QVERIFY2(plain.hasMatch(), qPrintable(text));
        QCOMPARE(plain.captured(1), QStringLiteral("guest"));
        QVERIFY(plain.captured(2).size() >= 8 && plain.captured(2) != password.captured(1));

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

    // Signed in with the printed credentials, with no network: the node's extensions with the two agents'
    // dots green; a click on the answering one calls it, it answers after its rings and what this end
    // sends (its tone) is heard back, the keypad's tones as tones and as events, and hang-up closes the
    // window.
    void signInAndCall()
    {
        const QString runDir = testenv::binaryDir() + QStringLiteral("/demo-run-flow");
        QDir(runDir).removeRecursively();
        m_servers = std::make_unique<demo::DemoServers>(options(runDir));
        QVERIFY2(m_servers->start(), qPrintable(m_servers->error()));
        // This process reads the addresses the program gets from the demo's settings file.
        const QString uploads = QSettings(m_servers->settingsFile(), QSettings::IniFormat).value(QStringLiteral("uploads_url")).toString();
        QVERIFY(!uploads.isEmpty());
        doubles::TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", uploads);

        m_platform = std::make_unique<doubles::PlatformDoubles>();
        m_media = std::make_unique<platform::GstMediaEngine>(testenv::loopbackMedia(880.0));
        m_platform->registry.add(static_cast<platform::MediaEngine *>(m_media.get()));
        // No network at all: every server of the demo is on loopback, which needs none.
        m_platform->connectivity.kind = platform::ConnectivityKind::None;
        Globals::login = std::make_shared<LoginModel>();
        Globals::session = SessionModel::init();

        m_app = std::make_unique<MyApp>();
        m_app->move(0, 0);
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), kWait);
        // The landing screen: the demo's splash picture over the window.
        QTRY_VERIFY_WITH_TIMEOUT(m_app->findChild<AskForLoginHotelBookingTemplate1 *>(), kWait);
        NetworkImage *splash = m_app->findChild<AskForLoginHotelBookingTemplate1 *>()->splash();
        QTRY_VERIFY_WITH_TIMEOUT(splash->hasImage() || splash->hasFailed(), kWait);
        QVERIFY2(splash->hasImage(), qPrintable(splash->url().toString()));
        QVERIFY(shotScreen(QStringLiteral("landing")));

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
        QTRY_COMPARE_WITH_TIMEOUT(exttest::greenDots(*tiles), QList<int>({0, 2}), kWait);
        QVERIFY(shotScreen(QStringLiteral("hub")));

        // The call: its window at once, the agent's answer after its rings, its tone heard here.
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(0).center());
        QPointer<CallScreenWidget> window = testenv::onlyCallWindow(view, kWait);
        QVERIFY(window);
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

        // The keypad's tones reach the agent and come back, in order: heard, and as events.
        QString echoed;
        own->onDtmfReceived = [&echoed](QChar tone) { echoed.append(tone); };
        auto detector = std::make_shared<ToneDetector>();
        own->setPlayoutTap([detector](const qint16 *samples, int count, int rate, quint64) {
            if (rate == 48000)
                detector->feed(samples, count);
        });
        QVERIFY(tap(*window, QStringLiteral("keypad")));
        QTRY_VERIFY(window->findChild<ActionButton *>(QStringLiteral("key_1")));
        for (const QString &key : {QStringLiteral("key_4"), QStringLiteral("key_2")}) {
            QVERIFY2(tap(*window, key), qPrintable(key));
            QTest::qWait(400); // one tone after the other, as a person presses them
        }
        QTRY_COMPARE_WITH_TIMEOUT(agent->tonesHeard(), QStringLiteral("42"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(detector->heard(), QStringLiteral("42"), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(echoed, QStringLiteral("42"), 10000);
        own->setPlayoutTap({});

        QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!agent->call(), kWait);

        // Left alone, an answered call is ended by the agent (after a minute; here after two seconds), and
        // the window goes with it.
        agent->setCallLength(std::chrono::milliseconds(2000));
        QTest::mouseClick(tiles, Qt::LeftButton, {}, tiles->tileRect(0).center());
        QTRY_COMPARE_WITH_TIMEOUT(agent->answered(), 2, kWait);
        window = testenv::onlyCallWindow(view, kWait);
        QVERIFY(window);
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QVERIFY(!agent->call());
        QVERIFY(view->findChildren<CallScreenWidget *>().isEmpty());
    }

    // Every menu page of the administrator has rows from the demo node (the extensions with presence, a
    // few pages of calls, the inbox with the front desk's newest message, the phone contacts, the node's
    // users, the program's own log), and is shown as a person sees it.
    void everyPageHasRows_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<int>("atLeast");
        QTest::newRow("Calls") << QStringLiteral("Calls") << demo::DemoServers::kRecordsPerPage;
        QTest::newRow("Messages") << QStringLiteral("Messages") << 3;
        QTest::newRow("Connections") << QStringLiteral("Connections") << 1;
        QTest::newRow("Contacts") << QStringLiteral("Contacts") << 3;
        QTest::newRow("My Account") << QStringLiteral("My Account") << 0;
        QTest::newRow("Users") << QStringLiteral("Users") << 5;
        QTest::newRow("Logs") << QStringLiteral("Logs") << 1;
        QTest::newRow("Extensions") << QStringLiteral("Extensions") << 3;
    }

    void everyPageHasRows()
    {
        QFETCH(QString, label);
        QFETCH(int, atLeast);
        QVERIFY(m_app && hub());
        QTRY_VERIFY2_WITH_TIMEOUT(openMenu(label), qPrintable(label), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(rowsOn(hub()->page(), label) >= atLeast, kWait);
        if (auto *grid = qobject_cast<ExtensionsGridView *>(hub()->page()))
            QTRY_COMPARE_WITH_TIMEOUT(grid->userTiles()->pictureCount(), 3, kWait); // each extension's avatar
        QVERIFY(shotScreen(QString(label).replace(QLatin1Char(' '), QLatin1Char('_')).toLower(), 1500));

        if (label == QLatin1String("Calls")) {
            // The node holds more than a page: the "All" tab pages through them.
            auto *calls = qobject_cast<PBXCDRPage *>(hub()->page());
            calls->tabButton(2)->click();
            QTRY_VERIFY_WITH_TIMEOUT(!calls->state()->loading && calls->state()->pageCount == 3, kWait);
            QCOMPARE(calls->visibleRows().size(), demo::DemoServers::kRecordsPerPage);
            QVERIFY(calls->forwardButton()->isVisible());
            QTest::mouseClick(calls->forwardButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(!calls->state()->loading && calls->state()->pageNumber == 2, kWait);
            QVERIFY(shotScreen(QStringLiteral("calls_all"), 1500));
        } else if (label == QLatin1String("Messages")) {
            // A minute after sign-in (here three seconds) the front desk writes; its conversation opens.
            QTRY_COMPARE_WITH_TIMEOUT(m_servers->chatPushes(), 1, kWait);
            auto *inbox = qobject_cast<CvChatInbox2Page *>(hub()->page());
            Globals::app().mainStreamController->add(bus::message(bus::actions::kReloadChatInbox));
            QTRY_VERIFY_WITH_TIMEOUT(!inbox->state()->rows.isEmpty()
                                         && inbox->state()->rows.first().message == QLatin1String("Your guest has arrived at the front desk."),
                                     kWait);
            inbox->state()->tapRow(0);
            QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<CvChatPage *>(hub()->page()), kWait);
            auto *chat = qobject_cast<CvChatPage *>(hub()->page());
            QTRY_VERIFY_WITH_TIMEOUT(chat->state()->messages.size() >= 7, kWait);
            QVERIFY(shotScreen(QStringLiteral("chat"), 1500));
        } else if (label == QLatin1String("Extensions")) {
            // The search asks the node as one types.
            auto *search = hub()->page()->findChild<QAbstractButton *>(QStringLiteral("searchButton"));
            QVERIFY(search && search->isVisible());
            ui::Navigator *nav = ui::Navigator::root();
            QPointer<ui::Route> base = nav->top();
            QTest::mouseClick(search, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(topPage<ExtensionsSearchPage>(), kWait);
            auto *page = topPage<ExtensionsSearchPage>();
            QTest::keyClicks(page->searchField(), QStringLiteral("call"));
            QTRY_VERIFY_WITH_TIMEOUT(page->state()->rows.size() == 1 && page->state()->rows.first().extension == QLatin1String("1004"), kWait);
            QVERIFY(shotScreen(QStringLiteral("extension_search")));
            QVERIFY(nav->pop());
            QTRY_VERIFY_WITH_TIMEOUT(nav->top() == base, kWait);
        } else if (label == QLatin1String("Users")) {
            // The administrator opens a user's detail, and the form that adds one.
            auto *users = qobject_cast<CvUsersPage *>(hub()->page());
            QVERIFY(users->addButton()->isVisible());
            ui::Navigator *nav = ui::Navigator::root();
            QPointer<ui::Route> base = nav->top();
            auto *info = users->rowWidgets().first()->findChild<QToolButton *>();
            QVERIFY(info);
            QTest::mouseClick(info, Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(topPage<CvUserDetailPage>(), kWait);
            QVERIFY(shotScreen(QStringLiteral("user_detail"), 1500));
            QVERIFY(nav->pop());
            QTRY_VERIFY_WITH_TIMEOUT(nav->top() == base, kWait);
            QTest::mouseClick(users->addButton(), Qt::LeftButton);
            QTRY_VERIFY_WITH_TIMEOUT(nav->top() != base && nav->top()->content(), kWait);
            QVERIFY(shotScreen(QStringLiteral("user_add")));
            QVERIFY(nav->pop());
            QTRY_VERIFY_WITH_TIMEOUT(nav->top() == base, kWait);
        }
    }

    // Hold parks the answering extension's channel (it sends nothing meanwhile) and the grid shows its held
    // band; resume brings the channel back; mute makes the node mute this end's channel, so nothing of it
    // comes back.
    void holdResumeAndMute()
    {
        QVERIFY(m_app && hub());
        QTRY_VERIFY_WITH_TIMEOUT(openMenu(QStringLiteral("Extensions")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(rowsOn(hub()->page(), QStringLiteral("Extensions")) == 3, kWait);
        demo::AnsweringAgent *agent = m_servers->agent();
        agent->setCallLength(demo::AnsweringAgent::kCallLength); // the first test shortened it
        const int answered = agent->answered();
        QPointer<CallScreenWidget> window = callTile(0);
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(agent->answered(), answered + 1, kWait);
        QTRY_COMPARE_WITH_TIMEOUT(rowNames(*window), QStringLiteral("mute,speaker on,keypad|hold,hangup,transfer"), kWait);
        // Each state change of the call asks the node for its channels again (the list is emptied until
        // the answer is in).
        QTRY_VERIFY_WITH_TIMEOUT(window->state()->clockTicks() >= 2, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(channelOf(QStringLiteral("1001")) && channelOf(QStringLiteral("1002")), kWait);
        QCOMPARE(channelOf(QStringLiteral("1002"))->context, QStringLiteral("from-internal"));
        QCOMPARE(channelOf(QStringLiteral("1001"))->connectedlinenum, QStringLiteral("1002"));

        QVERIFY(tap(*window, QStringLiteral("hold")));
        QTRY_VERIFY_WITH_TIMEOUT(agent->isParked(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(channelOf(QStringLiteral("1002"))->context, QStringLiteral("parkedcalls"), kWait);
        QVERIFY(window->state()->onHold());
        QVERIFY(Globals::more_extensions);
        QTRY_VERIFY(Globals::more_extensions->items.first()->onHold);
        // Out of full screen, the grid beside the window shows the held band.
        QTest::mouseClick(window->sizeButton(), Qt::LeftButton);
        QVERIFY(shotScreen(QStringLiteral("held"), 600));
        QTest::mouseClick(window->sizeButton(), Qt::LeftButton);

        QVERIFY(tap(*window, QStringLiteral("hold")));
        QTRY_VERIFY_WITH_TIMEOUT(!agent->isParked(), kWait);
        QTRY_COMPARE_WITH_TIMEOUT(channelOf(QStringLiteral("1002"))->context, QStringLiteral("from-internal"), kWait);
        QVERIFY(!window->state()->onHold());
        QVERIFY(!Globals::more_extensions->items.first()->onHold);

        QVERIFY(tap(*window, QStringLiteral("mute")));
        QTRY_VERIFY_WITH_TIMEOUT(agent->isCallerMuted(), kWait);
        QVERIFY(shotScreen(QStringLiteral("muted")));
        QVERIFY(tap(*window, QStringLiteral("mute")));
        QTRY_VERIFY_WITH_TIMEOUT(!agent->isCallerMuted(), kWait);

        QVERIFY(tap(*window, QStringLiteral("hangup")));
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!agent->call(), kWait);
    }

    // The call-back extension declines and rings back a moment later; Accept takes the call, which
    // carries its tone.
    void callBack()
    {
        QVERIFY(m_app && hub());
        demo::AnsweringAgent *agent = m_servers->callBackAgent();
        QPointer<CallScreenWidget> dialling = callTile(2);
        QVERIFY(dialling);
        QTRY_VERIFY_WITH_TIMEOUT(dialling.isNull(), kWait); // declined
        QCOMPARE(agent->answered(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(agent->calledBack(), 1, kWait);
        QPointer<CallScreenWidget> incoming = testenv::onlyCallWindow(hub(), kWait);
        QVERIFY(incoming);
        QTRY_VERIFY_WITH_TIMEOUT(incoming->findChild<ActionButton *>(QStringLiteral("Accept"))
                                     && incoming->findChild<ActionButton *>(QStringLiteral("Accept"))->isVisible(),
                                 kWait);
        QVERIFY(shotScreen(QStringLiteral("call_back")));
        QVERIFY(tap(*incoming, QStringLiteral("Accept")));
        QTRY_COMPARE_WITH_TIMEOUT(agent->answered(), 1, kWait);
        const std::vector<platform::gstmedia::Session *> sessions = m_media->sessions();
        QVERIFY(!sessions.empty());
        platform::gstmedia::Session *own = sessions.back();
        QTRY_VERIFY_WITH_TIMEOUT(own->stats().decodedAudioBuffers > 20 && own->stats().playoutLevelDb > kHeard, kWait);
        QVERIFY(tap(*incoming, QStringLiteral("hangup")));
        QTRY_VERIFY_WITH_TIMEOUT(incoming.isNull(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!agent->call(), kWait);
    }

    // After logout the demo's plain user signs in: the same extension and pages, without Users and Logs.
    void plainUserIsNoAdministrator()
    {
        QVERIFY(m_app && hub());
        QVERIFY(openMenu(QStringLiteral("Logout")));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->findChild<ui::AlertDialog *>(QStringLiteral("logoutDialog")), kWait);
        auto *dialog = m_app->findChild<ui::AlertDialog *>(QStringLiteral("logoutDialog"));
        QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!hub(), kWait);

        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen()), kWait);
        auto *login = qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen());
        login->userField()->clear();
        login->passwordField()->clear();
        QTest::keyClicks(login->userField(), m_servers->plainUserName());
        QTest::keyClicks(login->passwordField(), m_servers->plainUserPassword());
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hub(), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(hub()->header()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(hub()->menuButton(QStringLiteral("Calls")) && hub()->menuButton(QStringLiteral("Calls"))->isVisible(), kWait);
        QCOMPARE(Globals::session->user.username, m_servers->plainUserName());
        for (const QString &adminOnly : {QStringLiteral("Users"), QStringLiteral("Logs")}) {
            QToolButton *button = hub()->menuButton(adminOnly);
            QVERIFY2(!button || !button->isVisible(), qPrintable(adminOnly));
        }
        QVERIFY(shotScreen(QStringLiteral("guest_hub"), 1500));
    }

    void cleanupTestCase()
    {
        testenv::quitProgram([&] { m_app.reset(); });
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
