#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>

MainWindow::MainWindow()
{
    setWindowTitle(QStringLiteral("corvane"));
    resize(1000, 700);
    auto *quit = new QAction(tr("Quit"), this);
    quit->setShortcut(QKeySequence::Quit);
    quit->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit, &QAction::triggered, qApp, &QApplication::quit);
    addAction(quit);
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (preventClose)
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
