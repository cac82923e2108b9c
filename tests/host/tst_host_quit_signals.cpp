// The real program, signed in, ended by a signal as a desktop logout (SIGHUP, SIGTERM), `kill` (SIGTERM) or
// Ctrl+C in a terminal (SIGINT) end it: it quits the ordered way Ctrl+Q does, so its account (1001 of the
// "kamailio" fixture) is unregistered before the process ends and the SIP server keeps no binding of it; the
// exit code is 0 and the whole quit stays within its bound.
//
// The program runs in a real window (a private Xvfb) and is signed in through its screens with clicks and
// typing, against the central double and the node double (answering as "localhost", the SIP server's host).
#include "central_double.h"
#include "kamailio_records.h"
#include "node_double.h"
#include "signed_in_user.h"
#include "test_pki.h"
#include "testenv.h"
#include "xvfb.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QUuid>

#include <csignal>

namespace {

// The 1000x700 window's controls (as tests/login/screenshot_login.sh has them): the landing screen's Login,
// then the login screen's two fields and Continue.
constexpr int kLandingLoginX = 500, kLandingLoginY = 643;
constexpr int kUserX = 500, kUserY = 259;
constexpr int kPasswordX = 500, kPasswordY = 331;
constexpr int kContinueX = 500, kContinueY = 451;

QSet<QString> bindingsOf1001()
{
    const std::optional<QStringList> now = testenv::kamailioBindings(1001);
    return now ? QSet<QString>(now->begin(), now->end()) : QSet<QString>{QStringLiteral("<kamcmd failed>")};
}

} // namespace

class TestHostQuitSignals : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    testenv::Xvfb m_x;

    int xdo(const QStringList &args, QByteArray *out = nullptr) { return m_x.run(QStringLiteral("xdotool"), args, out); }

    bool click(const QString &window, int x, int y)
    {
        return xdo({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("1")})
               == 0;
    }

    // Replaces the text of the field at (x, y).
    bool fill(const QString &window, int x, int y, const QString &text)
    {
        return click(window, x, y) && xdo({QStringLiteral("key"), QStringLiteral("ctrl+a")}) == 0
               && xdo({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text}) == 0;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(m_x.start(), "Xvfb did not start");
        // The program inherits the environment: the central address and a CA bundle with the SIP server's CA.
        const QString central = m_central.startBesideSipServer();
        QVERIFY2(central.isEmpty(), qPrintable(central));
        QVERIFY2(m_node.startOnSipServerHost(), "127.0.0.1:8180 is taken");

        m_central.on(QStringLiteral("authenticate"),
                     doubles::Reply::json(doubles::carolSignInReply(QStringLiteral("sess-1"), QStringLiteral("carol-token"))));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), doubles::Reply::json(m_node.joinsReply()));
        m_central.setFallback(doubles::Reply::json({{"ok", true}}));
        m_node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
        m_node.on(QStringLiteral("join"), doubles::Reply::json(Json{{"statusCode", 200}, {"roleid", "default"},
                                                                    {"data", Json::array({testenv::kamailioRecord(1001)})}}));
    }

    void signalQuitsInOrder_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM (kill, a session's end)") << int(SIGTERM);
        QTest::newRow("SIGINT (Ctrl+C in a terminal)") << int(SIGINT);
        QTest::newRow("SIGHUP (the terminal or session hung up)") << int(SIGHUP);
    }

    void signalQuitsInOrder()
    {
        QFETCH(int, signalNumber);
        // Bindings other runs left behind are not this program's.
        const QSet<QString> before = bindingsOf1001();
        QVERIFY(!before.contains(QStringLiteral("<kamcmd failed>")));

        QTemporaryDir scratch;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_x.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("CORVANE_REPORT_FIRST_PAINT"), QStringLiteral("1"));
        env.insert(QStringLiteral("CORVANE_SETTINGS_FILE"), scratch.filePath(QStringLiteral("settings.ini")));
        env.insert(QStringLiteral("CORVANE_PREFERENCES_FILE"), scratch.filePath(QStringLiteral("prefs.ini")));
        env.insert(QStringLiteral("CORVANE_KEYCHAIN_SERVICE"), QStringLiteral("corvane-signals-") + QUuid::createUuid().toString(QUuid::Id128));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), scratch.filePath(QStringLiteral("cache")));
        program.setProcessEnvironment(env);
        program.start(testenv::binaryDir() + QStringLiteral("/bin/corvane"), {});
        QVERIFY(program.waitForStarted(5000));
        auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(5000);
            }
        });
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += program.readAllStandardOutput()).contains("corvane: first paint"), 20000);
        QByteArray ids;
        QCOMPARE(xdo({QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                      QStringLiteral("^corvane$")},
                     &ids),
                 0);
        const QString window = QString::fromLatin1(ids).split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0);
        QVERIFY(!window.isEmpty());

        // Signing in as a person does; the login screen may take a moment to come, so a sign-in that did not
        // reach the central service is typed again.
        const int signInsBefore = m_central.count(QStringLiteral("authenticate"));
        QVERIFY(click(window, kLandingLoginX, kLandingLoginY));
        for (int attempt = 0; attempt < 5 && m_central.count(QStringLiteral("authenticate")) == signInsBefore; ++attempt) {
            QVERIFY(fill(window, kUserX, kUserY, QStringLiteral("carol")));
            QVERIFY(fill(window, kPasswordX, kPasswordY, QStringLiteral("Pa55-word")));
            QVERIFY(click(window, kContinueX, kContinueY));
            if (QTest::qWaitFor([&] { return m_central.count(QStringLiteral("authenticate")) > signInsBefore; }, 3000))
                break;
        }
        QCOMPARE(m_central.count(QStringLiteral("authenticate")), signInsBefore + 1);

        // The hub joins the node and registers 1001: a binding of this program appears.
        QSet<QString> mine;
        QTRY_VERIFY_WITH_TIMEOUT(!(mine = bindingsOf1001() - before).isEmpty(), 40000);
        qInfo("bindings of this program: %s", qPrintable(QStringList(mine.begin(), mine.end()).join(QLatin1Char(' '))));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(program.processId()), signalNumber), 0);
        QVERIFY2(program.waitForFinished(10000), "the program did not end after the signal");
        qInfo("signal %d to exit: %lld ms", signalNumber, qlonglong(clock.elapsed()));
        const QByteArray err = program.readAllStandardError();
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QVERIFY2(program.exitCode() == 0, err.constData());
        QVERIFY2(err.contains(QStringLiteral("corvane: signal %1: quitting").arg(signalNumber).toLatin1()), err.constData());
        // The accounts' de-REGISTERs are bounded (2 s each, all at once), then the secret writes (1 s).
        QVERIFY2(clock.elapsed() < 4500, qPrintable(QString::number(clock.elapsed())));

        // Nothing of this program is left on the SIP server.
        const QSet<QString> after = bindingsOf1001();
        QVERIFY2((after & mine).isEmpty(), qPrintable(QStringList(after.begin(), after.end()).join(QLatin1Char(' '))));
    }

    void cleanupTestCase() { m_x.stop(); }
};

QTEST_GUILESS_MAIN(TestHostQuitSignals)
#include "tst_host_quit_signals.moc"
