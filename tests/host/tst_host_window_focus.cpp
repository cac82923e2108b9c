// The start shows the window and asks for its focus in one go; on a real X display (a private Xvfb, no window
// manager, so only the program itself moves the X input focus) the raise and the activation come right after
// the first frame instead of holding that frame back by their round trips, and the window still ends up active.
// A focus asked for once the window has drawn is done at once.
#include "main_window.h"
#include "window_control.h"

#include "support/xvfb.h"

#include <QApplication>
#include <QLabel>
#include <QTest>

#include <xcb/xcb.h>

namespace {

// The window the X server gives the keyboard to (none, or the root's pointer mode, before anyone asked).
xcb_window_t xInputFocus()
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return XCB_NONE;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    free(reply);
    return focus;
}

// Where the X input focus was when the first paint of the window began.
class FirstPaintFocus : public QObject {
public:
    explicit FirstPaintFocus(QWidget *window) : m_window(window) { qApp->installEventFilter(this); }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint && !seen && widget && widget->window() == m_window) {
            seen = true;
            focus = xInputFocus();
            qApp->removeEventFilter(this);
        }
        return false;
    }
    bool seen = false;
    xcb_window_t focus = XCB_NONE;

private:
    QWidget *m_window;
};

} // namespace

class TestHostWindowFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void focusedWindowEndsUpActive_data()
    {
        QTest::addColumn<bool>("focusWithTheShow");
        QTest::newRow("shown and focused in one go, as at the start") << true;
        QTest::newRow("focused once drawn") << false;
    }

    void focusedWindowEndsUpActive()
    {
        QFETCH(bool, focusWithTheShow);
        QVERIFY2(qApp->nativeInterface<QNativeInterface::QX11Application>(), "not on X11");
        MainWindow window;
        window.setCentralWidget(new QLabel(QStringLiteral("corvane")));
        window.resize(400, 300);
        MainWindowControl control(&window);
        FirstPaintFocus firstPaint(&window);
        bool shown = false;
        control.waitUntilReadyToShow([&] {
            control.show();
            if (focusWithTheShow)
                control.focus();
            shown = true;
        });
        QTRY_VERIFY(shown);
        QTRY_VERIFY(firstPaint.seen);
        // Nobody had asked the X server for the focus yet when the first frame was being drawn.
        QVERIFY(firstPaint.focus != xcb_window_t(window.winId()));
        if (!focusWithTheShow) {
            QTRY_VERIFY(window.hasPaintedFirstFrame());
            QVERIFY(!window.isActiveWindow());
            control.focus();
            // Asked of the X server before focus() returns.
            QCOMPARE(xInputFocus(), xcb_window_t(window.winId()));
        }
        QVERIFY(QTest::qWaitForWindowActive(&window, 10000));
        QCOMPARE(xInputFocus(), xcb_window_t(window.winId()));
        QCOMPARE(QApplication::activeWindow(), &window);
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 60000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestHostWindowFocus test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_host_window_focus.moc"
