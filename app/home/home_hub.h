#pragma once
// What the home-bus dispatcher may do to the hub, and nothing more: redraw, leave the loading state, switch
// pages, rerun the start-up, and keep the call windows. The hub (HomePageWidgetState) implements it; the
// dispatcher's tests drive the dispatcher with a fake one.

class CallWindows;

class HomeHub {
public:
    virtual ~HomeHub() = default;

    // Redraw on a later turn; several asks before it runs give one build.
    virtual void rebuild() = 0;
    // The start-up is over as far as the screen goes: the header, the page and the menu are drawn.
    virtual void leaveLoading() = 0;
    // Page index := index and redraw; the menu's previous index stays.
    virtual void showPage(int index) = 0;
    // The conversation page when a conversation is chosen, else the inbox.
    virtual void showChatPage() = 0;
    // The start-up again: joins loaded, nodes joined, accounts registered.
    virtual void restartStartUp() = 0;
    // The call windows drawn above the page.
    virtual CallWindows &callWindows() = 0;
    // The width of the program's window now, for the miniatures' layout.
    virtual int windowWidth() const = 0;
};
