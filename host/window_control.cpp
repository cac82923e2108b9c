#include "window_control.h"

#include "main_window.h"

#include <QTimer>
#include <QWindow>

MainWindowControl::~MainWindowControl() { QObject::disconnect(m_focusAfterFrame); }

void MainWindowControl::waitUntilReadyToShow(std::function<void()> then)
{
    // The window is ready once the event loop runs: its native resources are made on show.
    QTimer::singleShot(0, m_window, std::move(then));
}

void MainWindowControl::setPreventClose(bool prevent)
{
    if (m_window)
        m_window->preventClose = prevent;
}

bool MainWindowControl::isPreventClose() const { return m_window && m_window->preventClose; }

void MainWindowControl::show()
{
    if (!m_window)
        return;
    // show() alone leaves a minimised window minimised on X11 and Wayland desktops: the window comes back
    // in the state it had before it was minimised (maximised or full screen stay so).
    if (m_window->isMinimized())
        m_window->setWindowState((m_window->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    m_window->show();
}

void MainWindowControl::focus()
{
    if (!m_window)
        return;
    // Between the show and the first frame (the start shows and focuses at once), the raise and the
    // activation would put X round trips (the input focus, the geometry the raise changes) ahead of that
    // frame; they come right after it. A hidden or minimised window is raised and activated at once: its
    // next frame comes only when it is mapped again.
    if (m_window->isVisible() && !m_window->isMinimized() && !m_window->hasPaintedFirstFrame()) {
        if (!m_focusAfterFrame)
            m_focusAfterFrame = QObject::connect(m_window, &MainWindow::firstFramePainted, m_window, [this] { focus(); },
                                                 Qt::SingleShotConnection);
        return;
    }
    m_window->raise();
    m_window->activateWindow();
    // The window manager may hand the focus over only once the window is mapped again.
    if (QWindow *handle = m_window->windowHandle())
        handle->requestActivate();
}

void MainWindowControl::setContent(QWidget *content)
{
    if (!m_window)
        return;
    if (!content) {
        // Hand the old content back to its owner instead of letting the window delete it.
        if (QWidget *old = m_window->takeCentralWidget())
            old->setParent(nullptr);
        return;
    }
    m_window->setCentralWidget(content);
}

QWidget *MainWindowControl::window() const { return m_window; }
