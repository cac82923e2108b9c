/*
 * Carries out window requests on a MainWindow it does not own, delaying a focus request that comes
 * too early.
 */
#pragma once
#include <platform/window_control.h>

#include <QMetaObject>
#include <QPointer>

class MainWindow;

class MainWindowControl : public platform::WindowControl {
public:
    explicit MainWindowControl(MainWindow *window) : m_window(window) {}
    // Disconnects the pending focus, whose lambda captures this and could otherwise outlive it.
    ~MainWindowControl() override;

    void waitUntilReadyToShow(std::function<void()> then) override;
    void setPreventClose(bool prevent) override;
    bool isPreventClose() const override;
    void show() override;
    void focus() override;
    void setContent(QWidget *content) override;
    QWidget *window() const override;

private:
    // Becomes null when the window is destroyed; show(), focus() and setContent() then do nothing.
    QPointer<MainWindow> m_window;
    // A focus asked for before the first frame, pending until that frame.
    QMetaObject::Connection m_focusAfterFrame;
};
