// The main window's close handling as the app library sets it up: the close control leaves the window open
// once close prevention is on, and Ctrl+Q always quits.
#include "main_window.h"
#include "window_control.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTest>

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
};

QTEST_MAIN(TestHostWindow)
#include "tst_host_window.moc"
