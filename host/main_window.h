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

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

Q_SIGNALS:
    void firstShown();

private:
    bool m_shown = false;
    bool m_quitting = false;
};
