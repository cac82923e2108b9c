#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("corvane"));
    resize(1000, 700);
    auto *quit = new QAction(tr("Quit"), this);
    quit->setObjectName(QStringLiteral("quitAction"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    quit->setShortcutContext(Qt::ApplicationShortcut);
    // Qt asks every window to close before it quits; the quit itself must not be refused by the close
    // prevention, which is only meant for the window's close control.
    connect(quit, &QAction::triggered, this, &MainWindow::quit);
    addAction(quit);
}

void MainWindow::quit()
{
    m_quitting = true;
    QApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (preventClose && !m_quitting)
        event->ignore();
    else
        event->accept();
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        Q_EMIT firstShown();
    }
}
