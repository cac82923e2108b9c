// The main window's close handling as the app library sets it up: the close control leaves the window open
// once close prevention is on, and Ctrl+Q always quits. The termination signals ask for that same quit (from
// the main thread, close prevention or not); a second signal during the quit ends the process at once, which
// shows only from outside: the test runs itself again for it.
#include "main_window.h"
#include "quit_signals.h"
#include "window_control.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace {
constexpr char kChild[] = "CORVANE_QUIT_SIGNALS_CHILD";

// The child run: a signal while quitting (after a first one, or after the quit began another way).
int childRun(int argc, char **argv, const QByteArray &mode)
{
    QApplication app(argc, argv);
    QuitSignals signals_;
    if (!signals_.isActive())
        return 2;
    if (mode == "twice") {
        ::raise(SIGTERM); // the quit is asked for
        ::raise(SIGTERM); // and asked again before it is done
    } else {
        QuitSignals::markQuitting(); // Ctrl+Q was pressed
        ::raise(SIGINT);
    }
    // Not reached when the second signal ends the process.
    return 0;
}
} // namespace

class TestHostWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void closeIsInterceptedWhilePrevented()
    {
        MainWindow window;
        MainWindowControl control(&window);
        bool ready = false;
        control.waitUntilReadyToShow([&] {
            control.setPreventClose(true);
            control.show();
            control.focus();
            ready = true;
        });
        QTRY_VERIFY(ready);
        QVERIFY(window.isVisible());
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        control.setPreventClose(false);
        QVERIFY(window.close());
    }

    void quitActionIsCtrlQ()
    {
        MainWindow window;
        auto *quit = window.findChild<QAction *>(QStringLiteral("quitAction"));
        QVERIFY(quit);
        QVERIFY(window.actions().contains(quit));
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        QCOMPARE(quit->shortcutContext(), Qt::ApplicationShortcut);
    }

    void contentIsHandedBackToItsOwner()
    {
        MainWindow window;
        MainWindowControl control(&window);
        auto *content = new QLabel(QStringLiteral("content"));
        control.setContent(content);
        QCOMPARE(window.centralWidget(), content);
        control.setContent(nullptr);
        QVERIFY(!window.centralWidget());
        QVERIFY(!content->parent());
        delete content; // the owner frees it; a double delete would crash here under ASan
    }

    void signalAsksForTheQuit_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    // Sent from another thread, as the kernel may deliver it to any: the quit still comes on the main thread,
    // and ends the event loop although the window prevents its close.
    void signalAsksForTheQuit()
    {
        QFETCH(int, signalNumber);
        MainWindow window;
        window.preventClose = true;
        window.show();
        QuitSignals signals_;
        QVERIFY(signals_.isActive());
        QThread *seenOn = nullptr;
        int seen = 0;
        connect(&signals_, &QuitSignals::quitRequested, &window, [&](int number) {
            seenOn = QThread::currentThread();
            seen = number;
            window.quit();
        });
        std::unique_ptr<QThread> sender(QThread::create([signalNumber] { ::kill(::getpid(), signalNumber); }));
        QTimer::singleShot(0, sender.get(), [&sender] { sender->start(); });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(3); }); // the signal did nothing
        QCOMPARE(QApplication::exec(), 0);
        sender->wait();
        QCOMPARE(seen, signalNumber);
        QCOMPARE(seenOn, qApp->thread());
    }

    void secondSignalEndsAtOnce_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("a second SIGTERM") << QByteArray("twice") << 128 + SIGTERM;
        QTest::newRow("SIGINT after Ctrl+Q") << QByteArray("after-quit") << 128 + SIGINT;
    }

    void secondSignalEndsAtOnce()
    {
        QFETCH(QByteArray, mode);
        QFETCH(int, exitCode);
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChild), QString::fromLatin1(mode));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted(10000));
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), exitCode);
    }
};

int main(int argc, char **argv)
{
    if (const QByteArray mode = qgetenv(kChild); !mode.isEmpty())
        return childRun(argc, argv, mode);
    QApplication app(argc, argv);
    TestHostWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_window.moc"
