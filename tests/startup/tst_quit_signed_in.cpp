// Quitting with Ctrl+Q while signed in, as the program quits: the host's window, the app library started
// and stopped as the host does (appMain, the event loop, appStop), the account 1001 registered with the real
// SIP server (the "kamailio" fixture) and in an answered call with 1002, and a secret write still queued.
// Ctrl+Q ends the event loop; the stop unregisters for real (the server holds no binding afterwards), ends the
// call (the peer sees it end), lets the queued secret write land, and the process then exits with 0 and
// prints no warning (no object of a gone thread, no invalid parameter).
//
// What happens once the application object is gone (static destruction) only shows from outside: the test
// process runs itself again (offscreen) and checks that run's exit code and what it printed.
#include "app_teardown.h"
#include "central_double.h"
#include "fake_media.h"
#include "kamailio_records.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "signed_in_user.h"
#include "test_pki.h"
#include "testenv.h"

#include "main_window.h"
#include "window_control.h"

#include "bootstrap/app_main.h"
#include "bootstrap/root_page.h"
#include "globals/globals.h"
#include "core/net.h"
#include "globals/prefs.h"
#include "home/home_page_widget.h"
#include "models/callkeep/call_model.h"
#include "models/sip/sip_model.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"

#include <platform/media.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

namespace {

constexpr char kInner[] = "CORVANE_QUIT_INNER";

// The far end of the call: a plain user agent of 1002 that only records what happens to its call.
class Peer : public sip::Listener {
public:
    sipdouble::FakeMediaEngine media;
    std::unique_ptr<sip::UserAgent> ua = sip::createUserAgent(&media);
    QList<sip::CallStateKind> states;
    bool registered = false;

    Peer() { ua->addListener(this); }
    ~Peer() { ua->removeListener(this); }
    void callStateChanged(sip::Call *, const sip::CallState &s) override { states << s.kind; }
    void registrationStateChanged(const sip::RegistrationState &s) override
    {
        registered = s.kind == sip::RegistrationStateKind::REGISTERED;
    }
    bool callEnded() const
    {
        return states.contains(sip::CallStateKind::ENDED) || states.contains(sip::CallStateKind::FAILED);
    }
};

} // namespace

class TestQuitSignedIn : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;

private Q_SLOTS:
    void initTestCase()
    {
        if (!qEnvironmentVariableIsSet(kInner))
            return;
        const QString sipCa = testenv::kamailioRunDir() + QStringLiteral("/tls/ca.pem");
        QVERIFY2(QFile::exists(sipCa), "the kamailio fixture is not running");
        QVERIFY(m_central.start());
        QVERIFY(doubles::TestPki::instance().trustAlso(sipCa));
        doubles::TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", m_central.url().toString());
        QVERIFY2(m_node.startOnSipServerHost(), "127.0.0.1:8180 is taken");
    }

    // The outer run: the program's whole life, static destruction included, in a process of its own.
    void exitsCleanlyAfterwards()
    {
        if (qEnvironmentVariableIsSet(kInner))
            QSKIP("the inner run");
        QProcess inner;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kInner), QStringLiteral("1"));
        inner.setProcessEnvironment(env);
        inner.start(QCoreApplication::applicationFilePath(), {QStringLiteral("quitWhileSignedInWithALiveCall")});
        QVERIFY(inner.waitForStarted(10000));
        const bool finished = inner.waitForFinished(240000);
        const QString out = QString::fromLocal8Bit(inner.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(inner.readAllStandardError());
        qInfo().noquote() << "---- inner run ----\n" << out << err << "---- end of inner run ----";
        QVERIFY2(finished, "the inner run did not end");
        QCOMPARE(inner.exitStatus(), QProcess::NormalExit);
        QCOMPARE(inner.exitCode(), 0);
        QVERIFY(out.contains(QStringLiteral("PASS   : TestQuitSignedIn::quitWhileSignedInWithALiveCall()")));
        // Qt's complaints about objects outliving their thread or the application, and the sanitizers' reports.
        static const QRegularExpression warning(
            QStringLiteral("QObject::|QSocketNotifier|QBasicTimer|Timers cannot|another thread|different thread|"
                           "invalid nullptr parameter|QThreadStorage|AddressSanitizer|LeakSanitizer|runtime error:"),
            QRegularExpression::CaseInsensitiveOption);
        for (const QString &line : (out + QLatin1Char('\n') + err).split(QLatin1Char('\n')))
            QVERIFY2(!warning.match(line).hasMatch(), qPrintable(line));
    }

    // The inner run: sign in, call, Ctrl+Q, and what the quit leaves behind while the process still lives.
    void quitWhileSignedInWithALiveCall()
    {
        if (!qEnvironmentVariableIsSet(kInner))
            QSKIP("run by exitsCleanlyAfterwards in a process of its own");
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(doubles::carolSignInReply()));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), doubles::Reply::json(m_node.joinsReply()));
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), doubles::Reply::json({{"ok", true}}));
        m_node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
        m_node.on(QStringLiteral("join"), doubles::Reply::json(Json{{"statusCode", 200}, {"roleid", "admin"},
                                                                    {"data", Json::array({testenv::kamailioRecord(1001)})}}));

        // The host's part, as host/main.cpp has it.
        auto platform = std::make_unique<doubles::PlatformDoubles>();
        sipdouble::FakeMediaEngine media;
        platform->registry.add(&media);
        auto window = std::make_unique<MainWindow>();
        MainWindowControl control(window.get());
        platform->registry.add(static_cast<platform::WindowControl *>(&control));
        QCOMPARE(appMain(&platform->registry), 0);
        QTRY_VERIFY_WITH_TIMEOUT(appRootView() && appRootView()->homePage()->state()->startupDone(), 20000);

        // Signing in through the login screen; the hub joins the node and registers 1001.
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage2 *>(appRootView()->homePage()->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage2 *>(appRootView()->homePage()->currentScreen());
        QTest::keyClicks(login->userField(), QStringLiteral("carol"));
        QTest::keyClicks(login->passwordField(), QStringLiteral("Pa55-word"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<HomePageWidget *>(appRootView()->homePage()->currentScreen()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!Globals::sips.isEmpty()
                                     && Globals::sips.first()->registrationState == sip::RegistrationStateKind::REGISTERED,
                                 30000);
        // Other runs may have left bindings of 1001: this agent's own contact is the one to follow.
        const QString contact = Globals::sips.first()->agent()->contact();
        QTRY_VERIFY_WITH_TIMEOUT(testenv::kamailioBindings(1001).value_or(QStringList()).contains(contact), 10000);

        // 1002 calls 1001 and the app answers: a live call.
        Peer peer;
        testenv::await(peer.ua->start(testenv::kamailioAgentSettings(1002)));
        QTRY_VERIFY_WITH_TIMEOUT(peer.registered, 20000);
        auto dial = [](sip::UserAgent *ua) -> QCoro::Task<sip::Call *> {
            co_return co_await ua->call(QStringLiteral("1001"), true, std::make_shared<sipdouble::FakeStream>(true, true, false));
        };
        const QPointer<sip::Call> outgoing = testenv::await(dial(peer.ua.get()), 20000).value_or(nullptr);
        QVERIFY(outgoing);
        QTRY_VERIFY_WITH_TIMEOUT(!Globals::sip_incoming_calls.isEmpty(), 15000);
        const std::shared_ptr<CallModel> incoming = Globals::sip_incoming_calls.values().first();
        QVERIFY(incoming && incoming->call());
        auto answer = [](QPointer<sip::Call> call) -> QCoro::Task<void> {
            co_await call->answer(true, std::make_shared<sipdouble::FakeStream>(true, true, false));
        };
        testenv::await(answer(incoming->call()), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(outgoing && outgoing->isEstablished(), 15000);

        // A secret write queued just before the quit, to a keyring that is slow to answer.
        platform->secrets.writeDelayMs = 400;
        Globals::prefs->setStringDetached(QStringLiteral("login"), QStringLiteral("written-at-quit"));

        // Ctrl+Q, and the host's loop ends; then the host stops the app library.
        QTimer::singleShot(0, window.get(), [w = window.get()] { QTest::keyClick(w, Qt::Key_Q, Qt::ControlModifier); });
        QTimer::singleShot(20000, qApp, [] { QCoreApplication::exit(3); }); // Ctrl+Q did nothing
        QCOMPARE(QApplication::exec(), 0);
        QElapsedTimer clock;
        clock.start();
        appStop();
        qInfo("appStop took %lld ms", qlonglong(clock.elapsed()));
        QVERIFY2(clock.elapsed() < 4000, qPrintable(QString::number(clock.elapsed())));

        // Unregistered for real, the call ended, the secret written.
        const std::optional<QStringList> bindings = testenv::kamailioBindings(1001);
        QVERIFY(bindings);
        QVERIFY2(!bindings->contains(contact), qPrintable(bindings->join(QLatin1Char(' '))));
        QTRY_VERIFY_WITH_TIMEOUT(peer.callEnded(), 10000);
        QCOMPARE(platform->secrets.values.value(QStringLiteral("login")), QStringLiteral("written-at-quit"));
        QVERIFY(Globals::sips.isEmpty());
        QVERIFY(!appRootView());

        testenv::await(peer.ua->shutdown(std::chrono::milliseconds(2000)), 5000);
        window.reset();
        platform.reset();
    }

    void cleanupTestCase() { net::resetSslConfiguration(); }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestQuitSignedIn test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_quit_signed_in.moc"
