#pragma once
#include <QMainWindow>

// The program's one window. While close prevention is on, the close control leaves it open; Ctrl+Q
// (the usual Quit action) always ends the program.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    MainWindow();
    bool preventClose = false;

    // Ends the event loop as Ctrl+Q does: close prevention does not hold it back. The quit signals come here
    // as well, so every way of quitting takes the same ordered road.
    void quit();

    // Whether the window's first frame has been painted and handed to the display.
    bool hasPaintedFirstFrame() const { return m_firstFramePainted; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

Q_SIGNALS:
    void firstShown();
    // Once, right after the first paint of the window (or of anything in it) has been flushed.
    void firstFramePainted();

private:
    bool m_shown = false;
    bool m_firstFramePainted = false;
    bool m_quitting = false;
};
