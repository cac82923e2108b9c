#pragma once
// Desktop window control over the program's one main window.

#include <functional>

class QWidget;

namespace platform {

class WindowControl {
public:
    static constexpr const char *kKey = "window_manager";
    using Interface = WindowControl;
    virtual ~WindowControl() = default;
    // Runs then() once the window can be shown (at once when it already can).
    virtual void waitUntilReadyToShow(std::function<void()> then) = 0;
    // While on, the window's close control leaves the window open.
    virtual void setPreventClose(bool prevent) = 0;
    virtual bool isPreventClose() const = 0;
    virtual void show() = 0;
    virtual void focus() = 0;
    // The content of the window. The caller keeps ownership: take it back with setContent(nullptr)
    // before deleting it.
    virtual void setContent(QWidget *content) = 0;
    virtual QWidget *window() const = 0;
};

} // namespace platform
