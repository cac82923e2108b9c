// Benchmark: how long an incoming call takes from its INVITE to its window on the screen, for the first call
// of the process (when whatever the ring path needs is made for the first time) and for later ones. Not a
// test: it prints the figures.
//
// The program's hub runs in the host's main window with the host's real platform services (audio player,
// media engine, window control); the account 1001 is registered with a Kamailio started here; a bare user
// agent as 1002 calls it; once the window is shown the user accepts (timed until the caller has the 200 OK) and
// the caller hangs up. As in the program, the media libraries are warmed in a child process after the window's
// first paint, the calls start once that has finished, and the first call loads them into this process.
//   bench_call_window [calls]      default 10; offscreen unless DISPLAY is set and QT_QPA_PLATFORM says xcb
#include "kamailio_fixture.h"
#include "kamailio_records.h"

#include "fake_media.h"
#include "main_window.h"
#include "plugin_registry.h"

#include "globals/globals.h"
#include "core/net.h"
#include "globals/services.h"
#include "core/settings.h"
#include "home/home_page_widget.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "sip/user_agent.h"
#include "widgets/myPhone/call_screen_state.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <platform/window_control.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kWssPort = 27643;

bool waitFor(const std::function<bool()> &cond, int timeoutMs = 20000)
{
    if (cond())
        return true;
    QEventLoop loop;
    QTimer poll, deadline;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (cond())
            loop.quit();
    });
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(0);
    deadline.setSingleShot(true);
    deadline.start(timeoutMs);
    loop.exec();
    return cond();
}

void idle(int ms)
{
    waitFor([] { return false; }, ms);
}

int server(const char *action)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("RUNDIR"), QStringLiteral(CORVANE_BENCH_RUNDIR));
    env.insert(QStringLiteral("UDP_PORT"), QStringLiteral("27260"));
    env.insert(QStringLiteral("WS_PORT"), QStringLiteral("27280"));
    env.insert(QStringLiteral("WSS_PORT"), QString::number(kWssPort));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"), {QStringLiteral(CORVANE_KAMAILIO_SCRIPT), QString::fromLatin1(action)});
    p.waitForFinished(60000);
    return p.exitCode();
}

QString pactl(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The sound server's default source: its index, name and the module behind it ("" when none answers).
struct Microphone {
    QString index, name, driver;
};
Microphone defaultMicrophone()
{
    Microphone m;
    m.name = pactl({QStringLiteral("get-default-source")});
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        if (f.size() > 2 && f[1] == m.name) {
            m.index = f[0];
            m.driver = f[2];
        }
    }
    return m;
}

// Capture streams the sound server lists as open on the source of that index.
int capturesOn(const QString &sourceIndex)
{
    int n = 0;
    for (const QString &line : pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("source-outputs")}).split(QLatin1Char('\n'))) {
        const QStringList f = line.split(QLatin1Char('\t'));
        n += f.size() > 1 && f[1] == sourceIndex;
    }
    return n;
}

struct Caller : sip::Listener {
    bool registered = false;
    QList<sip::CallStateKind> kinds;
    void registrationStateChanged(const sip::RegistrationState &s) override
    {
        registered = s.kind == sip::RegistrationStateKind::REGISTERED;
    }
    void callStateChanged(sip::Call *, const sip::CallState &s) override { kinds << s.kind; }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's settings and the server's place, as the tests' fixture names them.
    qputenv("CORVANE_KAMAILIO_RUNDIR", CORVANE_BENCH_RUNDIR);
    qputenv("CORVANE_KAMAILIO_WSS_PORT", QByteArray::number(kWssPort));
    qputenv("CORVANE_CA_BUNDLE", CORVANE_BENCH_RUNDIR "/tls/ca.pem");
    qputenv("CORVANE_SETTINGS_FILE", "/nonexistent/corvane-bench-settings.ini");
    QApplication app(argc, argv);
    const int calls = argc > 1 ? std::max(2, atoi(argv[1])) : 10;
    if (server("start") != 0) {
        std::fprintf(stderr, "bench_call_window: could not start kamailio\n");
        return 1;
    }
    DeploymentSettings::reload();
    net::resetSslConfiguration();

    int status = 0;
    {
        MainWindow window;
        PlatformPlugins plugins(&window);
        // As the program does.
        plugins.warmUpMediaAfterFirstPaint(&window);
        services::install(&plugins.registry());
        window.resize(1000, 700);
        window.show();

        // A signed-in user with one node and its account 1001; no central service is asked (offline).
        Globals::connectivityState = platform::ConnectivityKind::None;
        Globals::session = SessionModel::init();
        auto join = std::make_shared<SipJoinModel>(QStringLiteral("localhost"), QStringLiteral("APPROVED"));
        join->connected = true;
        Globals::sip_joins.insert(join->hostname, join);
        Globals::sipjoinSelected = join;
        std::shared_ptr<SipModel> account = SipModel::fromJson(testenv::kamailioRecord(1001));
        Globals::sips = {account};
        Globals::sipSelected = account;

        auto *hub = new HomePageWidget;
        services::get<platform::WindowControl>()->setContent(hub);
        Globals::app().homeStreamController->add(QStringLiteral("action=loaded"));
        sipActions::registerAllSipsIfNeeded();

        sipdouble::FakeMediaEngine callerMedia;
        auto caller = sip::createUserAgent(&callerMedia);
        Caller watch;
        caller->addListener(&watch);
        caller->start(testenv::kamailioAgentSettings(1002));
        if (!waitFor([&] { return watch.registered && account->registrationState == sip::RegistrationStateKind::REGISTERED; })) {
            std::fprintf(stderr, "bench_call_window: the accounts did not register\n");
            status = 1;
        }
        idle(2500); // the hub's start-up has run
        // The program loads the media libraries after its first paint; a first run (an empty GStreamer
        // registry cache, as under the test services) takes longer over it than the 2.5 s above.
        QElapsedTimer warm;
        warm.start();
        if (!waitFor([&] { return plugins.mediaWarm(); }, 60000)) {
            std::fprintf(stderr, "bench_call_window: the media libraries' warm start did not finish\n");
            status = 1;
        }
        std::printf("checked: 1001 and 1002 registered; media warm start done (%.0f ms after the idle start-up); "
                    "the media services %s before the first call\n",
                    warm.nsecsElapsed() / 1e6, plugins.mediaLoaded() ? "ALREADY LOADED (not as in the program)" : "not loaded");
        // The answer gathers its candidates with this server (looked up when the account started).
        const bool testTone = qEnvironmentVariableIsSet("CORVANE_MEDIA_TEST_SOURCES");
        const Microphone mic = testTone ? Microphone{} : defaultMicrophone();
        if (!testTone && mic.index.isEmpty()) {
            std::fprintf(stderr, "bench_call_window: the sound server names no default source (run it under "
                                 "scripts/with-test-services.sh)\n");
            status = 1;
        }
        std::printf("checked: 1001's ICE servers: %s; the microphone: %s\n",
                    qPrintable(account->agentSettings.iceServers.join(QStringLiteral(", "))),
                    testTone ? "the test tone"
                             : qPrintable(QStringLiteral("the sound server's default source %1 (%2)").arg(mic.name, mic.driver)));
        int capturing = -1;  // on the microphone during the first call

        std::vector<double> ms, answered;
        for (int i = 0; status == 0 && i < calls; ++i) {
            watch.kinds.clear();
            QPointer<sip::Call> call;
            QElapsedTimer t;
            t.start();
            [&]() -> QCoro::Task<void> { call = co_await caller->call(QStringLiteral("1001"), true, nullptr); }();
            QPointer<CallScreenWidget> screen;
            const auto shown = [&] {
                for (CallScreenWidget *w : hub->findChildren<CallScreenWidget *>())
                    if (w->isVisible()) {
                        screen = w;
                        return true;
                    }
                return false;
            };
            if (!waitFor(shown)) {
                std::fprintf(stderr, "bench_call_window: call %d got no window\n", i + 1);
                status = 1;
                break;
            }
            ms.push_back(t.nsecsElapsed() / 1e6);
            idle(200);
            // The user accepts: until the caller has the 200 OK (its call ACCEPTED).
            CallButton accept;
            accept.kind = CallButton::Kind::Accept;
            t.restart();
            if (screen)
                screen->state()->press(accept);
            if (!waitFor([&] { return watch.kinds.contains(sip::CallStateKind::ACCEPTED); })) {
                std::fprintf(stderr, "bench_call_window: call %d was not accepted\n", i + 1);
                status = 1;
                break;
            }
            answered.push_back(t.nsecsElapsed() / 1e6);
            if (i == 0 && !testTone)
                capturing = capturesOn(mic.index);
            idle(300);
            if (call)
                call->hangup();
            waitFor([&] { return watch.kinds.contains(sip::CallStateKind::ENDED) || watch.kinds.contains(sip::CallStateKind::FAILED); });
            waitFor([&] { return hub->findChildren<CallScreenWidget *>().isEmpty(); });
            idle(300);
        }

        const auto report = [](const char *title, const std::vector<double> &v) {
            if (v.size() < 2)
                return;
            std::vector<double> later(v.begin() + 1, v.end());
            std::sort(later.begin(), later.end());
            std::printf("%s (%d calls)\n", title, int(v.size()));
            std::printf("  first call   %8.1f ms\n", v.front());
            if (v.size() >= 10)
                std::printf("  tenth call   %8.1f ms\n", v[9]);
            std::printf("  later calls  %8.1f ms median, %.1f ms worst\n", later[later.size() / 2], later.back());
        };
        // An answer that never opened the microphone would flatter the figure.
        if (!testTone && status == 0) {
            std::printf("checked: the sound server listed %d capture stream(s) on %s during the first call\n", capturing,
                        qPrintable(mic.name));
            if (capturing < 1) {
                std::fprintf(stderr, "bench_call_window: the call did not capture from the sound server\n");
                status = 1;
            }
        }
        std::printf("checked: the media services %s by the calls\n", plugins.mediaLoaded() ? "loaded" : "NOT loaded");
        report("INVITE -> call window shown (target under 100 ms)", ms);
        report("Accept -> 200 OK at the caller (target: the first as quick as later ones)", answered);

        caller->removeListener(&watch);
        caller->stop();
        account->stop();
        idle(200);
        services::get<platform::WindowControl>()->setContent(nullptr);
        delete hub;
        Globals::sips.clear();
        Globals::sipSelected = std::make_shared<SipModel>();
        Globals::sip_joins = {};
        Globals::sipjoinSelected = std::make_shared<SipJoinModel>(QString(), QString());
        Globals::playerRingTone.reset();
        Globals::playerMessageTone.reset();
        idle(50);
        services::install(nullptr);
    }
    server("stop");
    return status;
}
