/*
 * Drives the home hub: it loads the joins at start-up, keeps the page index and the menu, follows
 * the window's state, and turns the shared Globals into one HomeBuild snapshot per redraw. State
 * changes go through setState(), which queues a single build() for a later turn; build() reads
 * Globals, may start a switch of join or pick an account, and emits built() for whoever draws.
 * Waiting work runs as detached coroutines, so after a wait these check that the hub still exists
 * before touching it. initState() must run before messages or window changes are heard, and
 * dispose() stops the timer, the window filter and the dispatcher.
 */
#include "home/home_page_state.h"
#include "booking/flow/booking_flow.h"

#include "core/connectivity_events.h"
#include "core/async.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "core/logger.h"
#include "core/net.h"
#include "core/settings.h"
#include "globals/services.h"
#include "globals/wssclient.h"
#include "home/home_dispatcher.h"
#include "models/myContact/cv_user_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "core/bus_actions.h"
#include "models/sip/sip_actions.h"
#include "ui/toolkit.h"
#include "utils/sleep_manager.h"

#include <platform/local_notifications.h>
#include <platform/window_control.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWebSocket>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

// Static, so it outlives any one hub. _buildPhoneStatus() writes it when the selected account has
// both a server and a user; otherwise the last value stays and build() still hands it to the page.
QString HomePageWidgetState::_ownExtension;

namespace {
// The shared back-off, created on first use. setJoinsRetryBackoff() writes it and the constructor
// reads it.
HomePageWidgetState::RetryBackoff &defaultBackoff()
{
    static HomePageWidgetState::RetryBackoff backoff;
    return backoff;
}
} // namespace

namespace {

const QString kApproved = QStringLiteral("APPROVED");

// Accepts a null account, so callers can pass Globals::sipSelected unchecked.
bool hasServer(const std::shared_ptr<SipModel> &sip) { return sip && !sip->sip_server.isEmpty(); }

// Null both when no join is selected and when the selected join has no user yet; a non-null result
// therefore implies a selected join.
std::shared_ptr<CvUserModel> selectedNodeUser()
{
    return Globals::sipjoinSelected ? Globals::sipjoinSelected->nodeUser : nullptr;
}

// Permissions are asked for and never granted on this platform: the answers are only printed.
QCoro::Task<bool> requestPermissions()
{
    consoleLog(QStringLiteral("Bluetooth permission: not available on this platform"));
    consoleLog(QStringLiteral("Location permission: not available on this platform"));
    co_return false;
}

// The program posts no notification of its own; a tapped one about a call still brings the window forward.
QCoro::Task<void> initLocalNotifications()
{
    // The service is optional: without it the hub starts as usual, just without reacting to
    // notification taps.
    auto *notifications = services::get<platform::LocalNotifications>();
    if (!notifications)
        co_return;
    try {
        co_await notifications->initialize(platform::NotificationPermissions{}, [](const platform::NotificationResponse &response) {
            // Responses with any other payload are dropped, so only call notifications raise the
            // window.
            if (response.payload != QLatin1String("incoming_call"))
                return;
            if (auto *window = services::get<platform::WindowControl>()) {
                window->show();
                window->focus();
            }
            ui::SnackBars::show(QStringLiteral("Accepted call and app brought to front."));
        });
    } catch (const std::exception &e) {
        // A failed initialisation is only printed. This task runs detached from initState(), and
        // nothing else in the start-up depends on it.
        consoleLog(QStringLiteral("Local notifications: %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace

// The dispatcher receives the hub while the hub is still being built, and is its child. QObject
// deletes it only after the destructor body has run dispose(), so cancelling the subscription
// there still reaches a live object.
HomePageWidgetState::HomePageWidgetState(QObject *parent)
    : QObject(parent), m_dispatcher(new HomeDispatcher(*this, this)), m_backoff(defaultBackoff()),
      m_joinsRetry(new QTimer(this))
{
    // One failed load earns one retry; the next wait is started by scheduleJoinsRetry() with a new
    // length.
    m_joinsRetry->setSingleShot(true);
    connect(m_joinsRetry, &QTimer::timeout, this, &HomePageWidgetState::retryJoinsNow);
    // Back online: no need to wait for the back-off.
    connect(&ConnectivityEvents::instance(), &ConnectivityEvents::cameBack, this, [this] {
        // Acts only while a retry is waiting. After a successful load, or during a running one,
        // coming back online starts nothing.
        if (m_joinsRetry->isActive())
            retryJoinsNow();
    });
}

// dispose() may have run already; its own guard makes the second call harmless.
HomePageWidgetState::~HomePageWidgetState() { dispose(); }

// The bus listener is attached before _init() schedules the load, so messages posted during the
// start-up find a subscriber.
void HomePageWidgetState::initState()
{
    async::detached(initLocalNotifications(), QStringLiteral("home_page_state: HomePageWidgetState::initState"));
    async::detached(requestPermissions(), QStringLiteral("home_page_state: HomePageWidgetState::initState"));
    m_dispatcher->_attachStreamListener();
    if (auto *window = services::get<platform::WindowControl>())
        observeWindow(window->window());
    async::detached(requestPermissions(), QStringLiteral("home_page_state: HomePageWidgetState::initState"));
    // While the hub loads (its start-up waits anyway), not when the first call rings.
    QTimer::singleShot(kPrepareTonesDelayMs, this, [] { Globals::prepareTonePlayers(); });
    _init();
}

// Counts the run and delays it. The timer is tied to the hub, so a hub destroyed within the delay
// never starts its load.
void HomePageWidgetState::_init()
{
    ++m_initRuns;
    QTimer::singleShot(kInitDelayMs, this, [this] {
        async::detached(runInit(), QStringLiteral("home_page_state: HomePageWidgetState::_init"));
    });
}

QCoro::Task<void> HomePageWidgetState::runInit()
{
    consoleLog(QStringLiteral("WiFi scanning is only supported on Android."));
    co_await loadJoins();
}

// Loads the joins, then registers the accounts and leaves the loading state whatever the outcome.
// A failure additionally arms the retry timer, which leads back here through retryJoinsNow(). The
// first wait can outlast the hub, hence the guarded pointer, which is checked before any member is
// used again.
QCoro::Task<void> HomePageWidgetState::loadJoins()
{
    QPointer<HomePageWidgetState> self(this);
    // A load under way (a retry, or the start-up again after "joined") makes a pending retry needless.
    m_joinsRetry->stop();
    // Keeps retryJoinsNow() from starting a second load while this one waits.
    m_joinsLoading = true;
    const SipJoinModel::LoadOutcome outcome = co_await SipJoinModel::loadFromHttpOrLocalOutcome();
    if (!self || m_disposed)
        co_return;
    m_joinsLoading = false;
    const bool loaded = outcome == SipJoinModel::LoadOutcome::Loaded;
    if (loaded) {
        // Zero means "no failure yet": the next failure starts again from the first back-off step,
        // and its message may be shown again.
        m_nextRetry = std::chrono::milliseconds(0);
        m_joinsFailureTold = false;
    } else {
        // Being offline is not announced. Other failures are announced once per series: with three
        // failed loads in a row the snack bar appears at the first, and it can appear again only
        // after a load has succeeded.
        if (outcome != SipJoinModel::LoadOutcome::Offline && !m_joinsFailureTold) {
            m_joinsFailureTold = true;
            ui::SnackBars::show(kJoinsNotLoadedText);
        }
        scheduleJoinsRetry();
    }
    // Runs after a failed load too, so accounts that are already known get registered without
    // waiting for a retry.
    sipActions::registerAllSipsIfNeeded();
    sipActions::startPeriodicReRegistration();
    if (Globals::sip_joins.isEmpty()) {
        // Whatever the load's outcome, the menu (and Logout) must be reachable.
        _isLoading = false;
        // showPage() also asks for the redraw, so this branch needs no setState() of its own.
        _showJoinsPage();
        co_return;
    }
    // The loading state lasts until this finishes. It is a second wait, so the hub has to be
    // checked again below.
    co_await preventSleep();
    if (!self || m_disposed)
        co_return;
    _isLoading = false;
    setState();
}

void HomePageWidgetState::scheduleJoinsRetry()
{
    using std::chrono::milliseconds;
    // Doubles the wait up to the cap. With first = 2 s and cap = 5 s, successive failures wait 2,
    // 4, 5 and 5 s.
    m_nextRetry = m_nextRetry.count() == 0 ? m_backoff.first : std::min(m_nextRetry * 2, m_backoff.cap);
    // Needed for the first step, which the line above takes uncapped: a first wait longer than the
    // cap is cut to the cap.
    m_nextRetry = std::min(m_nextRetry, m_backoff.cap);
    consoleLog(QStringLiteral("The joins did not load; trying again in %1 s").arg(double(m_nextRetry.count()) / 1000.0));
    m_joinsRetry->start(m_nextRetry);
}

// Reached from the timer and from the return of the connection. The loading flag matters when both
// come close together: the second call finds a load under way and does nothing.
void HomePageWidgetState::retryJoinsNow()
{
    if (m_disposed || m_joinsLoading)
        return;
    async::detached(this, loadJoins(), QStringLiteral("HomePageWidgetState::loadJoins"));
}

// Gives the full length of the wait that is running, not the time left of it, and nothing when no
// retry is pending.
std::optional<std::chrono::milliseconds> HomePageWidgetState::joinsRetryPending() const
{
    if (!m_joinsRetry->isActive())
        return std::nullopt;
    return m_nextRetry;
}

void HomePageWidgetState::setJoinsRetryBackoff(RetryBackoff backoff) { defaultBackoff() = backoff; }

void HomePageWidgetState::dispose()
{
    if (m_disposed)
        return;
    // Set first: from here on setState() asks for no build, a queued build is skipped, and a load
    // that resumes later returns without touching the page.
    m_disposed = true;
    observeWindow(nullptr);
    m_joinsRetry->stop();
    m_dispatcher->cancel();
}

// ---- Pages ---------------------------------------------------------------------------------------------

void HomePageWidgetState::leaveLoading()
{
    _isLoading = false;
    setState();
}

// Since _previousPageIndex is not touched, pages opened this way do not count as a menu step; only
// _onMenuTapped() records the page that was left.
void HomePageWidgetState::showPage(int index)
{
    _pageIndex = index;
    setState();
}

void HomePageWidgetState::_showJoinsPage() { showPage(HomePages::Extensions); }

void HomePageWidgetState::_showJoinUseMapPage() { showPage(HomePages::HotSpots); }

void HomePageWidgetState::_showChatPage()
{
    // Both the inbox row and the contact are required; with only one of them set the inbox is
    // shown.
    const bool chosen = !Globals::app().chatInboxRow.id.isEmpty() && !Globals::app().chatContact.to.isEmpty();
    showPage(chosen ? HomePages::Chat : HomePages::ChatInbox);
}

// Settles the page for this build and may correct _pageIndex itself, so the correction also holds
// for later builds.
int HomePageWidgetState::pageForBuild()
{
    // The choice is tested again here because the conversation can be cleared after
    // _showChatPage() ran, and because a menu tap can select the conversation page directly.
    if (_pageIndex == HomePages::Chat
        && (Globals::app().chatInboxRow.id.isEmpty() || Globals::app().chatContact.to.isEmpty()))
        _pageIndex = HomePages::ChatInbox;
    // Both indexes are equal after the inbox entry is tapped while the inbox is open, which serves
    // as a reload. The condition stays true for further builds until another tap or page change.
    // The post is delayed, so it does not reach listeners in the middle of this build.
    if (_pageIndex == HomePages::ChatInbox && _previousPageIndex == HomePages::ChatInbox) {
        QTimer::singleShot(kChatInboxReloadDelayMs, this, [] {
            bus::post(Globals::app().mainStreamController, bus::actions::kReloadChatInbox);
        });
    }
    // Runs on each build that draws this page, not only when the page is opened.
    if (_pageIndex == HomePages::Bookings)
        booking::flow::run(booking::flow::Trigger::HubDrawsBookings);
    return _pageIndex;
}

// ---- Menu ----------------------------------------------------------------------------------------------

QList<HomeMenuEntry> HomePageWidgetState::_buildBottomMenuList() const
{
    // Rebuilt from Globals each time, so visibility and badges follow the selected join. Without a
    // join, the entries that need a connection or the admin role are hidden.
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    const bool connected = join && join->connected;
    const std::shared_ptr<CvUserModel> user = join ? join->nodeUser : nullptr;
    const bool admin = join && !join->hostname.isEmpty() && user && user->roleid == QLatin1String("admin");
    const int page = _pageIndex;
    // Zero and negative counts give no badge. The clamp comes before the cast to int, so a huge
    // count cannot overflow: 2500 is passed on as 1000.
    const auto badge = [](qint64 n) { return n >= 1 ? Globals::displayBadgeIntToString(int(qMin<qint64>(n, 1000))) : QString(); };

    QList<HomeMenuEntry> menu;
    menu << HomeMenuEntry{QStringLiteral("Extensions"), QStringLiteral("tag"), HomePages::Extensions, true, page == 0, {}};
    menu << HomeMenuEntry{QStringLiteral("Calls"), QStringLiteral("call"), HomePages::Calls, connected, page == 1,
                          user ? badge(user->missed) : QString()};
    // Returns to the conversation if that was the page left by the last tap: going from the
    // conversation to Calls makes this entry lead back to the conversation. pageForBuild() falls
    // back to the inbox if the conversation is gone by then.
    menu << HomeMenuEntry{QStringLiteral("Messages"), QStringLiteral("message"),
                          _previousPageIndex == HomePages::Chat ? int(HomePages::Chat) : int(HomePages::ChatInbox), connected,
                          page == 2 || page == 13, user ? badge(user->unreadmessages) : QString()};
    menu << HomeMenuEntry{QStringLiteral("Connections"), QStringLiteral("hub"), HomePages::Connections, true, page == 4, {}};
    menu << HomeMenuEntry{QStringLiteral("Web"), QStringLiteral("web"), HomePages::Web, connected, page == 3, {}};
    menu << HomeMenuEntry{QStringLiteral("Contacts"), QStringLiteral("contacts"), HomePages::Contacts, true, page == 5, {}};
    menu << HomeMenuEntry{QStringLiteral("My Account"), QStringLiteral("settings"), HomePages::MyAccount, true, page == 7, {}};
    menu << HomeMenuEntry{QStringLiteral("Users"), QStringLiteral("supervised_user_circle"), HomePages::Users, admin, page == 8, {}};
    menu << HomeMenuEntry{QStringLiteral("Logs"), QStringLiteral("abc"), HomePages::Logs, admin, page == 12, {}};
    // Never marked as selected, because _onMenuTapped() treats its index as a command and does not
    // store it as a page.
    menu << HomeMenuEntry{QStringLiteral("Logout"), QStringLiteral("logout"), HomePages::Logout, true, false, {}};
    return menu;
}

// Looks the label up in a freshly built menu, so the visibility tested is the current one. A
// hidden entry or an unknown label does nothing.
void HomePageWidgetState::tapMenuEntry(const QString &label)
{
    for (const HomeMenuEntry &entry : _buildBottomMenuList()) {
        if (entry.label == label) {
            if (entry.visible)
                _onMenuTapped(entry.selects);
            return;
        }
    }
}

void HomePageWidgetState::_onMenuTapped(int index)
{
    // Returns before the indexes change, so cancelling the dialog leaves the user on the same page
    // with the same previous page.
    if (index == HomePages::Logout) {
        async::detached(_showLogoutAlertDialog(), QStringLiteral("home_page_state: HomePageWidgetState::_onMenuTapped"));
        return;
    }
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    const std::shared_ptr<CvUserModel> user = selectedNodeUser();
    if (index == HomePages::Extensions)
        Globals::currentExtensionsView = QStringLiteral("grid");
    // The count is cleared locally first, so the next build already drops the badge, and the node
    // is asked on a later turn. The join is captured because the selection may change in between;
    // it cannot be null here, since a user was found through it.
    if (index == HomePages::Calls && user && user->missed > 0) {
        user->missed = 0;
        QTimer::singleShot(0, this, [join] {
            async::detached(join->getMyCvUserIfNeeded(true, false), QStringLiteral("home_page_state: HomePageWidgetState::_onMenuTapped"));
        });
    }
    // Same pattern for unread messages, but only for the inbox index: when the Messages entry
    // leads to an open conversation, the count stays.
    if (index == HomePages::ChatInbox && user && user->unreadmessages > 0) {
        user->unreadmessages = 0;
        QTimer::singleShot(0, this, [join] {
            async::detached(join->getMyCvUserIfNeeded(false, true), QStringLiteral("home_page_state: HomePageWidgetState::_onMenuTapped"));
        });
    }
    // Must precede the assignment below, or the page being left would be lost. Tapping the open
    // page again makes both indexes equal, which pageForBuild() relies on for the inbox.
    _previousPageIndex = _pageIndex;
    _pageIndex = index;
    // Once per tap: a rebuild while the entry stays selected does not open the page again.
    if (index == HomePages::Web)
        openWebPage();
    setState();
}

void HomePageWidgetState::openWebPage()
{
    // The join is taken at the tap, so a switch before the timer fires does not change which home
    // page opens.
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    QTimer::singleShot(0, this, [this, join] {
        QString url = join ? join->homepageurl : QString();
        // Covers both no selected join and a join without a home page of its own.
        if (url.isEmpty())
            url = DeploymentSettings::current().productWebSite;
        // A bare host name gets a scheme put in front of it; an address that already starts with
        // either scheme is left as it is.
        if (!url.startsWith(QLatin1String("http://")) && !url.startsWith(QLatin1String("https://")))
            url.prepend(QStringLiteral("https://"));
        async::detached(Globals::launchURL(url), QStringLiteral("home_page_state: HomePageWidgetState::openWebPage"));
        Q_EMIT webPageOpened(url);
    });
}

// Shows the dialog and waits for it to close, then posts the logout only if OK was pressed.
// Cancelling and dismissing both leave the flag false.
QCoro::Task<void> HomePageWidgetState::_showLogoutAlertDialog()
{
    auto *dialog = new ui::AlertDialog(QStringLiteral("Logout"), QStringLiteral("Confirm logout?"));
    dialog->setObjectName(QStringLiteral("logoutDialog"));
    // Shared between the coroutine and the button's callback, so the flag stays valid whichever of
    // them is released first.
    auto confirmed = std::make_shared<bool>(false);
    QPointer<ui::AlertDialog> guard(dialog);
    dialog->addAction(QStringLiteral("OK"), [guard, confirmed] {
        *confirmed = true;
        if (guard)
            guard->closeWith(QVariant(QStringLiteral("dialog")));
    });
    dialog->addAction(QStringLiteral("Cancel"), [guard] {
        if (guard)
            guard->closeWith(QVariant(QStringLiteral("dialog")));
    });
    co_await ui::showDialog(dialog, ui::RouteOptions{.dismissible = true, .fullHeight = false, .maxWidth = 640,
                                                     .name = QStringLiteral("logout")});
    if (*confirmed) {
        // The root page performs the logout; it outlives the hub that it then disposes.
        QTimer::singleShot(kLogoutDelayMs, QCoreApplication::instance(), [] {
            bus::post(Globals::app().mainStreamController, bus::actions::kMainLogout);
        });
    }
}

// ---- Header and accounts -------------------------------------------------------------------------------

HomeHeader HomePageWidgetState::_buildPhoneStatus()
{
    HomeHeader header;
    // The returned header has not been marked as shown at this point; the same goes for the exit
    // at the end, when the selected account lacks a server or a user.
    if (Globals::sips.isEmpty())
        return header;
    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    if (hasServer(selected) && !selected->auth_user.isEmpty()) {
        // A side effect build() depends on: it reads this value for the page right after asking
        // for the header.
        _ownExtension = selected->auth_user;
        header.shown = true;
        const QString username = Globals::session ? Globals::session->user.username : QString();
        const QUrl uploads = DeploymentSettings::current().uploadsUrl;
        if (uploads.isValid() && !uploads.isEmpty())
            // The user name is the central service's text: one encoded path segment, so that a "/", ".." or
            // "%2F" in it cannot point outside "/images/".
            header.avatarUrl = net::joinSegment(uploads, QStringLiteral("images"), username + QStringLiteral(".png"))
                                   .toString(QUrl::FullyEncoded);
        header.registered = selected->registrationState == sip::RegistrationStateKind::REGISTERED;
        const QString fullName = Globals::session ? Globals::session->user.fullName.value_or(QString()) : QString();
        // The placeholder name is compared without regard to case and becomes an empty name.
        header.fullName = fullName.toLower() == QLatin1String("unknown") ? QString() : fullName;
        header.extension = _ownExtension;
        const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
        header.nodeName = join ? join->name : QString();
        const QString joinHost = join ? join->hostname : QString();
        // An account is listed only if both its server and its user differ from the current ones.
        // With host A and extension 100 in use, 200 on B is listed, while 200 on A and 100 on B
        // are not.
        for (const std::shared_ptr<SipModel> &account : Globals::sips)
            if (account && account->sip_server != joinHost && account->auth_user != _ownExtension)
                header.otherAccounts << account;
        return header;
    }
    // The selected account is unusable, so the first one with both a user and a server takes its
    // place. This build still returns the empty header.
    for (const std::shared_ptr<SipModel> &account : Globals::sips) {
        if (account && !account->auth_user.isEmpty() && !account->sip_server.isEmpty()) {
            // One more build shows it; none is asked for while nothing qualifies or nothing changed.
            if (Globals::sipSelected != account) {
                Globals::sipSelected = account;
                setState();
            }
            break;
        }
    }
    return header;
}

// Emits on a later turn, after the tap has been handled. The list is captured by value, so changes
// to the accounts meanwhile do not affect the sheet.
void HomePageWidgetState::_onTapSelectExtension(QList<std::shared_ptr<SipModel>> accounts)
{
    QTimer::singleShot(0, this, [this, accounts] {
        if (!accounts.isEmpty() && !m_disposed)
            Q_EMIT accountSheetRequested(accounts);
    });
}

// Only the account changes here. The queued build sees that its server differs from the selected
// join's host and starts the switch of join.
void HomePageWidgetState::selectAccount(std::shared_ptr<SipModel> account)
{
    if (!account)
        return;
    Globals::sipSelected = account;
    setState();
}

// Makes the join of the account's server the selected one. The old join stays selected until the
// new one is connected and its user has been fetched, so a failed attempt leaves the selection as
// it was.
QCoro::Task<void> HomePageWidgetState::_setSipJoinSelectedWithSipSelectedIfNeeded(std::shared_ptr<SipModel> account)
{
    if (!account)
        co_return;
    const QString host = account->sip_server;
    if (Globals::sipjoinSelected && Globals::sipjoinSelected->hostname == host)
        co_return;
    // Builds come much faster than a node answers: one switch per host at a time.
    if (m_switching.contains(host))
        co_return;
    // Taken out again at the end on success and failure alike, so a later build can try the host
    // again.
    m_switching.insert(host);
    // A server without an entry gets an approved join, which the lookup after the wait then finds.
    if (!Globals::sip_joins.contains(host))
        Globals::sip_joins.insert(host, std::make_shared<SipJoinModel>(host, kApproved));
    QPointer<HomePageWidgetState> self(this);
    // build() starts this coroutine in the middle of its own work. Yielding here lets that build
    // finish before snack bars appear and the join is contacted.
    co_await async::nextTurn();
    // Looked up again because the table may have changed during the wait; a missing entry just
    // ends the attempt.
    const std::shared_ptr<SipJoinModel> join = Globals::sip_joins.value(host);
    if (self && join) {
        if (join->status != kApproved)
            join->status = kApproved;
        ui::SnackBars::show(QStringLiteral("Loading..."));
        QString label = QStringLiteral("from _setSipJoinSelectedWithSipSelectedIfNeeded():");
        co_await join->join(std::move(label), false);
        if (self && join->connected) {
            const bool reachable = co_await join->getMyCvUserIfNeeded(false, false);
            if (self && reachable) {
                // The selection is set and saved before "joined" is posted, so whoever handles the
                // message already finds the new join.
                Globals::sipjoinSelected = join;
                SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
                bus::post(Globals::app().homeStreamController, bus::actions::kJoined);
            }
        } else if (self) {
            ui::SnackBars::show(QStringLiteral("2495: %1 is NOT available!").arg(host));
        }
    }
    if (self)
        m_switching.remove(host);
}

// ---- Lifecycle -----------------------------------------------------------------------------------------

void HomePageWidgetState::observeWindow(QWidget *window)
{
    if (m_observedWindow == window)
        return;
    if (m_observedWindow)
        m_observedWindow->removeEventFilter(this);
    m_observedWindow = window;
    if (!window)
        return;
    window->installEventFilter(this);
    DesktopLifecycle::Facts facts = m_desktop.facts();
    facts.minimised = window->isMinimized();
    facts.hidden = !window->isVisible();
    m_desktop.update(facts); // where it stands now; only later changes count
}

// Reads the state from the window rather than from the event, keeps the other known facts, and
// passes the event on, so the window behaves as if unobserved.
bool HomePageWidgetState::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_observedWindow
        && (event->type() == QEvent::WindowStateChange || event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        DesktopLifecycle::Facts facts = m_desktop.facts();
        facts.minimised = m_observedWindow->isMinimized();
        facts.hidden = !m_observedWindow->isVisible();
        desktopChanged(facts);
    }
    return QObject::eventFilter(watched, event);
}

void HomePageWidgetState::desktopChanged(DesktopLifecycle::Facts facts)
{
    // update() stores the facts and reports a change only when there is one to act on, so several
    // window events for one minimise need not lead to several pauses.
    switch (m_desktop.update(facts)) {
    case DesktopLifecycle::Change::Paused:
        didChangeAppLifecycleState(Lifecycle::Paused);
        break;
    case DesktopLifecycle::Change::Resumed:
        didChangeAppLifecycleState(Lifecycle::Resumed);
        break;
    case DesktopLifecycle::Change::None:
        break;
    }
}

void HomePageWidgetState::didChangeAppLifecycleState(Lifecycle state)
{
    switch (state) {
    case Lifecycle::Resumed:
        sipActions::registerAllSipsIfNeeded();
        // Makes sure the hub listens after a resume; if the subscription still stands, the call
        // does nothing.
        m_dispatcher->_attachStreamListener();
        return;
    case Lifecycle::Paused:
    case Lifecycle::Inactive:
    case Lifecycle::Detached:
        // The three states share one effect: each account with an open channel is told about the
        // awake status. Accounts without a link or channel, and idle links, are passed over.
        for (const std::shared_ptr<SipModel> &account : Globals::sips) {
            WSClient *link = account ? account->wsClient() : nullptr;
            QWebSocket *channel = link ? link->channel() : nullptr;
            if (!channel)
                continue;
            if (link->state == WSClient::Idle) {
                consoleLog(QStringLiteral("1615: Not ready. Reconnect..."));
                continue;
            }
            // A link that is still connecting is not skipped: the handler only logs a failed
            // connection, and the status is handed over below all the same.
            if (link->state == WSClient::Connecting) {
                QObject::connect(channel, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
                                 [] { consoleLog(QStringLiteral("1615: Not ready. Reconnect...")); },
                                 Qt::SingleShotConnection);
            }
            // The link writes it once connected, and only while the account is registered.
            link->sendWSAwakeStatus(0, Globals::session);
        }
        return;
    case Lifecycle::Hidden:
        consoleLog(QStringLiteral("didChangeAppLifecycleState: hidden"));
        return;
    }
}

// ---- Build ---------------------------------------------------------------------------------------------

QSize HomePageWidgetState::windowSize() const
{
    // The size comes from a callback when one was set; otherwise a fixed default keeps the layout
    // usable without a window.
    if (m_windowSize)
        return m_windowSize();
    return QSize(1000, 700);
}

// Safe to call from within build(), since the build always happens on a later turn and never
// recursively.
void HomePageWidgetState::setState()
{
    if (m_disposed || m_buildPending)
        return;
    m_buildPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before build() runs, because the build may ask for another one, as
        // _buildPhoneStatus() does after picking an account. Cleared afterwards, that request
        // would be lost.
        m_buildPending = false;
        if (!m_disposed)
            build();
    });
}

// Makes the next snapshot, stores it and emits it. The returned reference points to the stored
// snapshot, which the following build overwrites.
const HomeBuild &HomePageWidgetState::build()
{
    HomeBuild next;
    next.number = m_last.number + 1;
    next.loading = _isLoading;
    // While loading, the snapshot carries only its number, the flag and the page index; no join is
    // switched and no header or menu is made.
    if (_isLoading) {
        next.pageIndex = _pageIndex;
        m_last = next;
        Q_EMIT built(m_last);
        return m_last;
    }

    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    if (hasServer(selected)) {
        // True on each build until the switch succeeds; the per-host guard in the called coroutine
        // keeps repeated builds from starting it twice.
        if (!Globals::sipjoinSelected || Globals::sipjoinSelected->hostname != selected->sip_server) {
            async::detached(_setSipJoinSelectedWithSipSelectedIfNeeded(selected), QStringLiteral("home_page_state: HomePageWidgetState::setState"));
        }
    } else {
        Logger::appendLogs(QStringLiteral("3527: Globals.sipSelected == null"));
        // Done before the menu is built, so Calls, Messages and Web disappear in this same build.
        if (Globals::sipjoinSelected)
            Globals::sipjoinSelected->connected = false;
    }

    // The header first: the page receives the extension of the same build.
    next.header = _buildPhoneStatus();
    next.menu = _buildBottomMenuList();
    // Comes after the menu and may still turn the conversation page into the inbox.
    next.pageIndex = pageForBuild();
    next.page.ownExtension = _ownExtension;
    next.page.join = Globals::sipjoinSelected;
    // Read after the header, so an account that _buildPhoneStatus() has just picked is already the
    // one passed on, even if its join is not selected yet.
    next.page.sip = Globals::sipSelected;
    next.page.chatInboxRow = Globals::app().chatInboxRow;
    next.page.chatContact = Globals::app().chatContact;
    next.page.session = Globals::session;
    next.page.users = Globals::more_users;
    // Stored before the signal, so a receiver that looks at the hub's last build sees the one
    // being announced.
    m_last = next;
    Q_EMIT built(m_last);
    return m_last;
}
