#pragma once
// The root page: runs the start-up chain, listens on the main bus for login, logout and show-login, performs
// the logout and chooses which one screen fills the window. MyHomePageState is the logic (tested without a
// window); MyHomePage only swaps the chosen screen in.

#include "core/bus.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SessionModel;

// The saved-session re-authentication ("AUTH_WITH_SAVED_SESSION"); nothing when offline or without a session.
// Throws on a refusal ("818: Login failed!"), a connection error or a reply that does not parse, and when
// Globals::session was replaced while it waited (a sign-in or a logout meanwhile): nothing is changed then.
QCoro::Task<std::shared_ptr<SessionModel>> authenticateWithSavedSession();

class MyHomePageState : public QObject {
    Q_OBJECT
public:
    enum class Screen { Landing, Login, Hub };

    explicit MyHomePageState(QObject *parent = nullptr);
    ~MyHomePageState() override;

    bool loading = true;
    bool showLogin = false;

    void initState();
    void startApp();
    QCoro::Task<void> startupChain();
    QCoro::Task<void> loadSessionIfNeeded();
    void attachStreamListener();
    QCoro::Task<void> doLogout();
    Screen build() const;
    void dispose();

    bool hasMainSubscription() const { return m_mainSubscription.has_value(); }
    bool startupDone() const { return m_startupDone; }

Q_SIGNALS:
    void rebuild();
    void startupFinished();

private:
    void setState(bool notify = true);

    std::optional<Subscription> m_mainSubscription;
    bool m_connectivitySubscribed = false;
    bool m_startupDone = false;
    // The start-up chain has opened the preferences store (the saved-session refresh may still run).
    bool m_storeOpen = false;
};

class MyHomePage : public QWidget {
    Q_OBJECT
public:
    explicit MyHomePage(QWidget *parent = nullptr);
    ~MyHomePage() override;

    MyHomePageState *state() const { return m_state; }
    QWidget *currentScreen() const { return m_screen; }

private:
    void rebuild();

    MyHomePageState *m_state;
    QPointer<QWidget> m_screen;
};

// The root view: the themed window content holding the root page.
class MyApp : public QWidget {
    Q_OBJECT
public:
    explicit MyApp(QWidget *parent = nullptr);
    MyHomePage *homePage() const { return m_home; }

private:
    MyHomePage *m_home;
};
