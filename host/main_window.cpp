#include "main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QTimer>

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
    // Paint events go to the widgets inside, not to the window itself; watched until the first one.
    qApp->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Paint && !m_firstFramePainted) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            qApp->removeEventFilter(this);
            // The paint is flushed to the display once its handler has returned.
            QTimer::singleShot(0, this, [this] {
                m_firstFramePainted = true;
                Q_EMIT firstFramePainted();
            });
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
