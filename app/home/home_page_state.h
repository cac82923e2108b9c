#pragma once
// The home hub's logic: start-up, loading state, page index, menu, header, account switch, join switch,
// lifecycle, and the call windows that the home-bus dispatcher (home_dispatcher.h) opens and closes. It needs
// no window: every build produces a HomeBuild, the plain description of what the hub shows, which
// HomePageWidget draws and tests read.

#include "home/call_windows.h"
#include "home/desktop_lifecycle.h"
#include "home/home_hub.h"
#include "home/home_pages.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class HomeDispatcher;
class QTimer;
class SipJoinModel;
class SipModel;

// One entry of the menu bar.
struct HomeMenuEntry {
    QString label;
    QString icon;       // the icon's name ("tag", "call", ...)
    int selects = 0;    // what a tap selects (Messages: 2 or 13)
    bool visible = true;
    bool outlined = false;
    QString badge;      // empty: no badge
};

// The app bar's title: the signed-in user and the selected account.
struct HomeHeader {
    bool shown = false;
    QString avatarUrl;      // the probe's address ("<uploads>/images/<user name>.png")
    bool registered = false; // the dot: green when true, red otherwise
    QString fullName;
    QString extension;
    QString nodeName;
    QList<std::shared_ptr<SipModel>> otherAccounts; // the expand icon is there when non-empty
};

// What one build shows.
struct HomeBuild {
    quint64 number = 0;
    bool loading = true;
    HomeHeader header;
    QList<HomeMenuEntry> menu;
    int pageIndex = 0;              // after the conversation's fallback to the inbox
    HomePageContext page;
};

class HomePageWidgetState : public QObject, public HomeHub {
    Q_OBJECT
public:
    static constexpr int kInitDelayMs = 2000;
    static constexpr int kChatInboxReloadDelayMs = 2000;
    static constexpr int kLogoutDelayMs = 1000;
    // The tone players are made this long after the hub appears, once its loading state is drawn.
    static constexpr int kPrepareTonesDelayMs = 300;

    // The joins load at start-up is tried again after a failure (offline, a server error, a timeout): first
    // after `first`, then twice as long each time up to `cap`, and at once when the connection comes back,
    // until one load succeeds.
    struct RetryBackoff {
        std::chrono::milliseconds first{5000};
        std::chrono::milliseconds cap{5 * 60 * 1000};
    };
    // A load that failed for another reason than being offline (which the bus tells) is told in a snack
    // bar, once until a load succeeds: the hub would otherwise stand empty without a word.
    static inline const QString kJoinsNotLoadedText =
        QStringLiteral("Your connections could not be loaded from the server. Trying again shortly.");
    // For tests, which cannot wait minutes; applies to hubs made afterwards.
    static void setJoinsRetryBackoff(RetryBackoff backoff);
    // The wait before the next retry of the joins load, or none while no retry is pending.
    std::optional<std::chrono::milliseconds> joinsRetryPending() const;

    explicit HomePageWidgetState(QObject *parent = nullptr);
    ~HomePageWidgetState() override;

    // Creation: notifications, permissions, the home-bus subscription, the lifecycle observer, _init().
    void initState();
    // The start-up: 2 s later the joins are loaded and joined and every account registered.
    void _init();
    void dispose();

    bool _isLoading = true;
    int _pageIndex = 0;
    int _previousPageIndex = 0;
    CallWindows _callScreens;
    // The auth_user of the selected account as the header last showed it.
    static QString _ownExtension;

    // Page switches of the dispatcher (the previous index stays).
    void _showJoinsPage();
    void _showJoinUseMapPage();
    void _showChatPage();
    void showPage(int index) override;

    void _onMenuTapped(int index);
    // The menu entry at this place was tapped (what it selects depends on the previous page).
    void tapMenuEntry(const QString &label);
    QCoro::Task<void> _showLogoutAlertDialog();
    // Asks the view for the account sheet with these rows (next turn, only when there are rows).
    void _onTapSelectExtension(QList<std::shared_ptr<SipModel>> accounts);
    // A row of the account sheet was chosen.
    void selectAccount(std::shared_ptr<SipModel> account);
    QCoro::Task<void> _setSipJoinSelectedWithSipSelectedIfNeeded(std::shared_ptr<SipModel> account);

    enum class Lifecycle { Resumed, Inactive, Paused, Detached, Hidden };
    void didChangeAppLifecycleState(Lifecycle state);
    // What the desktop says of the program's window (and the session) now: a pause and the resume after it
    // become lifecycle changes; a focus change alone is none.
    void desktopChanged(DesktopLifecycle::Facts facts);
    const DesktopLifecycle &desktopLifecycle() const { return m_desktop; }
    // Follows the given window (the program's main window): minimised, hidden or shown again.
    void observeWindow(QWidget *window);

    // Asks for a build on a later turn; several asks before it runs give one build.
    void setState();
    // Builds now (header, menu, page, their side effects) and tells the view.
    const HomeBuild &build();
    const HomeBuild &lastBuild() const { return m_last; }
    quint64 buildCount() const { return m_last.number; }

    // The program window's size, for the miniature layout (the view tells it; tests set it).
    void setWindowSize(std::function<QSize()> size) { m_windowSize = std::move(size); }
    QSize windowSize() const;

    // HomeHub, for the dispatcher.
    void rebuild() override { setState(); }
    void leaveLoading() override;
    void showChatPage() override { _showChatPage(); }
    void restartStartUp() override { _init(); }
    CallWindows &callWindows() override { return _callScreens; }
    int windowWidth() const override { return windowSize().width(); }

    HomeDispatcher *dispatcher() const { return m_dispatcher; }
    int initRuns() const { return m_initRuns; }
    bool joinSwitchInFlight(const QString &host) const { return m_switching.contains(host); }

Q_SIGNALS:
    void built(const HomeBuild &build);
    // The Web entry opened this address (after the launch was asked for).
    void webPageOpened(const QString &url);
    // The view shows the account sheet with these rows; a chosen row comes back through selectAccount().
    void accountSheetRequested(const QList<std::shared_ptr<SipModel>> &accounts);

private:
    QCoro::Task<void> runInit();
    // Loads the joins, then registers, starts the re-registration and leaves the loading state.
    QCoro::Task<void> loadJoins();
    void scheduleJoinsRetry();
    void retryJoinsNow();
    HomeHeader _buildPhoneStatus();
    QList<HomeMenuEntry> _buildBottomMenuList() const;
    int pageForBuild();
    void openWebPage();
    bool eventFilter(QObject *watched, QEvent *event) override;

    HomeDispatcher *m_dispatcher = nullptr;
    HomeBuild m_last;
    bool m_buildPending = false;
    DesktopLifecycle m_desktop;
    RetryBackoff m_backoff;
    std::chrono::milliseconds m_nextRetry{0};
    QTimer *m_joinsRetry = nullptr;
    bool m_joinsLoading = false;
    bool m_joinsFailureTold = false;
    QPointer<QWidget> m_observedWindow;
    bool m_disposed = false;
    int m_initRuns = 0;
    QSet<QString> m_switching;
    std::function<QSize()> m_windowSize;
};
