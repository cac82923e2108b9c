// Bringing the program's window back for an incoming call, on a real X display with a real window manager
// (openbox on a private Xvfb): a minimised window is un-minimised, raised and activated by the window
// control's show and focus, which the hub calls for every incoming call; a maximised one comes back
// maximised.
#include "main_window.h"
#include "window_control.h"

#include "support/testenv.h"
#include "support/xvfb.h"

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>

class TestHostWindowRaise : public QObject {
    Q_OBJECT

    QProcess m_wm;

    // What the window manager says of the window: its _NET_WM_STATE atoms.
    static QString netWmState(const QWidget &window)
    {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window.winId()), QStringLiteral("_NET_WM_STATE")});
        xprop.waitForFinished(5000);
        return QString::fromUtf8(xprop.readAllStandardOutput());
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        QVERIFY2(!openbox.isEmpty(), "openbox is not installed (scripts/setup.sh installs it)");
        m_wm.start(openbox, {QStringLiteral("--sm-disable")});
        QVERIFY(m_wm.waitForStarted(5000));
        // The window manager is up once it owns the screen's manager selection.
        QVERIFY(QTest::qWaitFor(
            [] {
                QProcess xprop;
                xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
                xprop.waitForFinished(5000);
                return xprop.readAllStandardOutput().contains("window id");
            },
            10000));
        // A fresh openbox hands the focus to no window before it has managed one: map one first.
        QWidget first;
        first.resize(200, 100);
        first.show();
        QTest::qWaitForWindowExposed(&first, 3000);
        first.activateWindow();
        QTest::qWaitForWindowActive(&first, 3000);
    }

    void cleanupTestCase()
    {
        m_wm.terminate();
        m_wm.waitForFinished(5000);
    }

    void minimisedWindowIsShownAndActive_data()
    {
        QTest::addColumn<bool>("maximisedBefore");
        QTest::newRow("normal window") << false;
        QTest::newRow("maximised window") << true;
    }

    void minimisedWindowIsShownAndActive()
    {
        QFETCH(bool, maximisedBefore);
        MainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("corvane")));
        window.resize(640, 480);
        MainWindowControl control(&window);
        if (maximisedBefore)
            window.showMaximized();
        else
            window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000));

        window.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(netWmState(window).contains(QLatin1String("_NET_WM_STATE_HIDDEN")), 10000);
        QTRY_VERIFY(window.isMinimized());
        QTRY_VERIFY(!window.isActiveWindow());

        // What the hub does when a call comes in.
        control.show();
        control.focus();
        QTRY_VERIFY_WITH_TIMEOUT(!netWmState(window).contains(QLatin1String("_NET_WM_STATE_HIDDEN")), 10000);
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000));
        QVERIFY(!window.isMinimized());
        QVERIFY(window.isVisible());
        QCOMPARE(window.isMaximized(), maximisedBefore);
        QCOMPARE(QApplication::activeWindow(), &window);
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 100000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestHostWindowRaise test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_window_raise.moc"
