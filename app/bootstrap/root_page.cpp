/*
 * Chooses which of three root screens is shown and runs the start-up that leads to it: open the
 * stored state, set up push messages, refresh the saved session, then redraw. Flags in the state
 * object, together with the global session and login, decide the screen in build(); the widget
 * replaces its child only when the kind of screen changes. After start-up, main bus messages take
 * the same path by setting flags or running a logout. Both long sequences are coroutines that can
 * outlive the page, so they check a guarded pointer after waiting, before they touch a member.
 */
#include "bootstrap/root_page.h"

#include "core/async.h"
#include "booking/template1/login/ask_for_login.h"
#include "models/user/central_requests.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "core/connectivity_events.h"
#include "globals/globals.h"
#include "models/sip/sip_accounts.h"
#include "core/json_util.h"
#include "core/logger.h"
#include "core/net.h"
#include "globals/prefs.h"
#include "globals/services.h"
#include "core/settings.h"
#include "home/home_page_widget.h"
#include "kit/theme/kit_fonts.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "services/push_notification_service.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"
#include "ui/toolkit.h"
#include "utils/sleep_manager.h"
#include "models/user/login_model.h"
#include "widgets/login/login_page2.h"

#include <platform/connectivity.h>

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kKeyringMessageMs = 8000;

QString keyringUnreadableMessage(platform::SecretStoreFailure failure)
{
    switch (failure) {
    case platform::SecretStoreFailure::Locked:
        return QStringLiteral("The keyring could not be read because it is locked, so you are signed out for now. "
                              "Your saved login is kept for the next start.");
    case platform::SecretStoreFailure::Stopped:
        return QStringLiteral("The keyring could not be read because its service is not running, so you are signed out "
                              "for now. Your saved login is kept for the next start.");
    case platform::SecretStoreFailure::Failed:
        // Leaves the switch for the general text below, which also serves a value outside the
        // listed ones.
        break;
    }
    return QStringLiteral("The keyring could not be read, so you are signed out for now. Your saved login is kept for the next start.");
}

QString signInNotKeptMessage(platform::SecretStoreFailure failure)
{
    switch (failure) {
    case platform::SecretStoreFailure::Locked:
        return QStringLiteral("The keyring is locked, so this sign-in will not be remembered until you unlock it.");
    case platform::SecretStoreFailure::Stopped:
        return QStringLiteral("The keyring service is not running, so this sign-in will not be remembered until it runs again.");
    case platform::SecretStoreFailure::Failed:
        break;
    }
    return QStringLiteral("The keyring did not take this sign-in, so it may not be remembered at the next start.");
}

QCoro::Task<void> requestBluetoothPermissions()
{
    consoleLog(QStringLiteral("Bluetooth permissions are not supported on this platform."));
    co_return;
}

} // namespace

// Returns null when no request was made (offline, or no session id) and throws on a failed request
// or an unusable reply. The fresh session is saved here, but putting it into Globals::session is
// left to the caller.
QCoro::Task<std::shared_ptr<SessionModel>> authenticateWithSavedSession()
{
    // This copy keeps the session alive during the wait and is also the identity compared
    // afterwards: a sign-in or logout puts another object in the global.
    std::shared_ptr<SessionModel> session = Globals::session;
    if (Globals::isOffline() || session->sessionId.isEmpty())
        co_return std::shared_ptr<SessionModel>();

    Json data = Json::object();
    data["username"] = json::s(session->user.username);
    data["sessionId"] = json::s(session->sessionId);
    data["deviceToken"] = json::s(session->device->token);
    data["device"] = session->device->toJson();
    Json body = Json::object();
    body["action"] = "AUTH_WITH_SAVED_SESSION";
    body["data"] = data;

    QNetworkRequest request = net::request(net::join(DeploymentSettings::current().centralUrl, QStringLiteral("/api/account")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json; charset=UTF-8"));
    // The reply is released through deleteLater() on every way out, exceptions included, because
    // the coroutine may resume from inside the reply's own finished signal, where a direct delete
    // is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::post(request, json::dump(body), http::resendFor(body)),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    co_await reply.get();
    // A sign-in or a logout made while this ran owns the session now; this reply would only undo it.
    if (Globals::session != session)
        throw std::runtime_error("AUTH_WITH_SAVED_SESSION: the session changed while the request ran; its reply is not used");
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP response the attribute is unset and converts to 0, so the network error text
    // is reported instead of a status.
    if (status == 0)
        throw std::runtime_error(reply->errorString().toStdString());
    if (status != 200)
        throw std::runtime_error("818: Login failed!");

    const Json reply_ = json::parseObject(reply->readAll());
    const QString sessionId = json::textForm(reply_, "sessionId");
    const qint64 expire = json::asInt(reply_, "expire");
    UserModel user = UserModel::fromJson(reply_.contains("user") ? reply_.at("user") : Json());
    auto device = std::make_shared<DeviceModel>(DeviceModel::fromJson(reply_.contains("device") ? reply_.at("device") : Json()));
    // An absent list leaves the previous scans alone. The values are collected first and assigned
    // once at the end, so [3, "x"] throws at the second entry and the global keeps its old
    // content.
    if (json::present(reply_, "ble_scans")) {
        const Json &scans = reply_.at("ble_scans");
        if (!scans.is_array())
            throw json::TypeError("\"ble_scans\" is not a list");
        QList<int> values;
        for (const Json &v : scans) {
            if (!v.is_number_integer())
                throw json::TypeError("\"ble_scans\" holds a value that is not an int");
            values << v.get<int>();
        }
        Globals::ble_scans = values;
    }
    auto fresh = std::make_shared<SessionModel>(sessionId, expire, std::move(user), std::move(device));
    fresh->save();
    co_return fresh;
}

MyHomePageState::MyHomePageState(QObject *parent) : QObject(parent) {}

MyHomePageState::~MyHomePageState() { dispose(); }

void MyHomePageState::setState(bool notify)
{
    if (notify)
        Q_EMIT rebuild();
}

// Called from the page's constructor. The bus listener is attached before the start-up is queued,
// so messages that arrive during the start-up are handled.
void MyHomePageState::initState()
{
    async::detached(requestBluetoothPermissions(), QStringLiteral("root_page: MyHomePageState::initState"));
    attachStreamListener();
    if (auto *connectivity = services::get<platform::Connectivity>()) {
        QPointer<MyHomePageState> self(this);
        // The connectivity service keeps this callback and may outlive the page, hence the guarded
        // pointer. The global is updated before the event is reported, so that a listener which
        // reads it sees the new state.
        connectivity->onChanged = [self](platform::ConnectivityKind kind) {
            if (self && self->m_connectivitySubscribed) {
                Globals::connectivityState = Globals::reachability(kind, DeploymentSettings::current().centralUrl);
                ConnectivityEvents::instance().report(kind);
            }
        };
        m_connectivitySubscribed = true;
    }
    startApp();
}

void MyHomePageState::startApp()
{
    // Deferred by one event loop turn, so that the page's constructor finishes and the first
    // screen exists before the chain runs.
    QTimer::singleShot(0, this, [this] {
        async::detached(startupChain(), QStringLiteral("root_page: MyHomePageState::startApp"));
    });
}

// Runs the start-up steps in order. An exception in one skips the steps after it but not the
// closing part, so the landing screen is not held by a failed step: if push registration throws,
// the session is not refreshed, yet loading still ends.
QCoro::Task<void> MyHomePageState::startupChain()
{
    QPointer<MyHomePageState> self(this);
    try {
        co_await Globals::initApp();
        if (!self)
            co_return;
        // Read once the stored preferences are open (the keyring answers over the session bus; by then the
        // window has painted): the first read loads the network-information backend, a plugin and the system
        // bus, and nothing before this point asks whether the machine is online.
        if (auto *connectivity = services::get<platform::Connectivity>()) {
            Globals::connectivityState = Globals::reachability(connectivity->current(), DeploymentSettings::current().centralUrl);
            ConnectivityEvents::instance().report(*Globals::connectivityState);
        }
        // From here build() lets a pressed Login through although loading is still true.
        m_storeOpen = true;
        if (Globals::prefs && Globals::prefs->secretsUnreadable()) {
            Logger::appendLogs(QStringLiteral("The keyring could not be read (%1): signed out for this run, the saved login is kept.")
                                   .arg(Globals::prefs->secretsError()), 2);
            ui::SnackBars::show(keyringUnreadableMessage(Globals::prefs->secretsFailure()), kKeyringMessageMs);
        }
        if (Globals::prefs) {
            // The callback captures nothing of the page, so the preferences can keep it after the
            // page is gone.
            Globals::prefs->setSignInNotKeptNotice([](platform::SecretStoreFailure failure) {
                Logger::appendLogs(QStringLiteral("The keyring did not take the sign-in (%1): it is written when the "
                                                  "keyring is back, or at the quit.")
                                       .arg(failure == platform::SecretStoreFailure::Locked    ? QStringLiteral("it is locked")
                                            : failure == platform::SecretStoreFailure::Stopped ? QStringLiteral("its service is not running")
                                                                                               : QStringLiteral("it failed")),
                                   2);
                ui::SnackBars::show(signInNotKeptMessage(failure), kKeyringMessageMs);
            });
        }
        // A Login pressed while the store was opening takes effect now.
        if (showLogin)
            setState();
        co_await PushNotificationService::registerNotification();
        co_await PushNotificationService::checkForInitialMessage();
        // One check serves both waits above, as no member is used between them.
        if (!self)
            co_return;
        co_await loadSessionIfNeeded();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("813: Exception %1").arg(QString::fromUtf8(e.what())));
    }
    // Needed again after the try block: the page may have closed during the session refresh or
    // during a wait that ended in an exception.
    if (!self)
        co_return;
    loading = false;
    m_startupDone = true;
    setState();
    // Emitted after setState(), so a directly connected receiver finds the final screen already in
    // place.
    Q_EMIT startupFinished();
}

// Replaces the global session with a refreshed one, or with a blank one if the result has no
// session id. When the request throws, the assignment is skipped and the present session stays.
// This matters most when a sign-in happened during the wait: the old session's reply must not
// overwrite it.
QCoro::Task<void> MyHomePageState::loadSessionIfNeeded()
{
    const QString id = Globals::session->sessionId;
    // The text "null" is treated like an empty id, as no session at all.
    if (id.isEmpty() || id == QLatin1String("null"))
        co_return;
    if (Globals::isOffline())
        co_return;
    try {
        std::shared_ptr<SessionModel> result = co_await authenticateWithSavedSession();
        if (!result || result->sessionId.isEmpty())
            result = SessionModel::init();
        Globals::session = result;
        // The device read from the reply is replaced by the one object this run shares through
        // Globals, and the session is saved again so that the stored copy matches.
        Globals::session->device = Globals::device;
        Globals::session->save();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("exception: %1").arg(QString::fromUtf8(e.what())));
    }
}

void MyHomePageState::attachStreamListener()
{
    // Keeps a single subscription; with two, one logout message would start doLogout() twice.
    if (m_mainSubscription)
        return;
    QPointer<MyHomePageState> self(this);
    m_mainSubscription = Globals::app().mainStreamController->listen([self](const QString &message) {
        if (!self)
            return;
        const QString action = bus::action(bus::parse(message));
        if (action == bus::actions::kMainReload || action == bus::actions::kMainLoggedIn) {
            // A sign-in can complete while the saved session is still being refreshed; clearing
            // loading lets build() leave the landing screen without waiting for the start-up
            // chain.
            self->loading = false;
            self->setState();
        } else if (action == bus::actions::kMainLogout) {
            async::detached(self->doLogout(), QStringLiteral("root_page: MyHomePageState::attachStreamListener"));
        } else if (action == bus::actions::kShowLogin) {
            self->showLogin = true;
            self->setState();
        }
    });
}

// Works on globals only until the guard is checked near the end, so the logout runs to completion
// even if the page closes during one of its waits.
QCoro::Task<void> MyHomePageState::doLogout()
{
    QPointer<MyHomePageState> self(this);
    // Every account leaves at once (its node link stops now, so it no longer announces a logged-out user and
    // a late "JOIN 200" cannot register accounts again) and unregisters while the central service is told.
    QCoro::Task<void> closing = sipAccounts::closeAll();
    allowSleep();

    // The local half of a logout must happen even when the central service cannot be told.
    try {
        co_await httpLogout();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("logout: LOGOUT request failed: %1").arg(QString::fromUtf8(e.what())));
        Globals::session = SessionModel::init();
    }
    if (Globals::prefs)
        co_await Globals::prefs->clear();
    co_await Globals::resetSession();
    // Copied before the reset, which replaces the login data, and put back after it: the username
    // survives a logout while the rest of the login does not.
    const QString username = Globals::login->username;
    LoginModel::reset();
    Globals::login->username = username;
    co_await std::move(closing);
    if (!self)
        co_return;
    loading = false;
    setState();
}

// Derives the screen from the flags alone and changes nothing, so it can be called at any time.
// While loading without a pressed Login the result is Landing, even with a saved login. Once
// loading is over, loggedIn with a session id gives Hub; loggedIn with an empty id gives Login if
// showLogin is set, else Landing.
MyHomePageState::Screen MyHomePageState::build() const
{
    // The landing screen's Login works while the saved session is still being refreshed (that request has no
    // time limit); only the store has to be open, so that a sign-in is not overwritten by what it held.
    if (loading && !(showLogin && m_storeOpen))
        return Screen::Landing;
    if (Globals::login->loggedIn && !Globals::session->sessionId.isEmpty())
        return Screen::Hub;
    if (showLogin)
        return Screen::Login;
    return Screen::Landing;
}

// Runs twice on a normal close, from the page's destructor and from the state's own. The second
// run finds the flag cleared and leaves the service's callback alone, which by then could belong
// to someone else.
void MyHomePageState::dispose()
{
    m_mainSubscription.reset();
    if (m_connectivitySubscribed) {
        if (auto *connectivity = services::get<platform::Connectivity>())
            connectivity->onChanged = nullptr;
        m_connectivitySubscribed = false;
    }
}

MyHomePage::MyHomePage(QWidget *parent)
    : QWidget(parent), m_state(new MyHomePageState(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Connected and drawn once before initState(), so that the page has a screen from the start
    // and no rebuild signal is missed.
    connect(m_state, &MyHomePageState::rebuild, this, &MyHomePage::rebuild);
    rebuild();
    m_state->initState();
}

// The state is a child object, deleted only in the base class destructor, after the MyHomePage
// part has gone. Disposing here stops the bus and connectivity callbacks before that.
MyHomePage::~MyHomePage() { m_state->dispose(); }

void MyHomePage::rebuild()
{
    const MyHomePageState::Screen screen = m_state->build();
    // Indexed by the numeric value of Screen, so the order must follow the enum.
    const char *const names[] = {"AskForLoginHotelBookingTemplate1", "LoginPage2", "HomePageWidget"};
    // The same kind of screen keeps its state across rebuilds; another kind replaces it.
    if (m_screen && m_screen->property("rootScreen").toInt() == int(screen))
        return;
    QWidget *next = nullptr;
    switch (screen) {
    case MyHomePageState::Screen::Landing:
        next = new AskForLoginHotelBookingTemplate1(this);
        break;
    case MyHomePageState::Screen::Login:
        next = new LoginPage2(this);
        break;
    case MyHomePageState::Screen::Hub:
        next = new HomePageWidget(this);
        break;
    }
    next->setProperty("rootScreen", int(screen));
    next->setProperty("rootScreenName", QString::fromLatin1(names[int(screen)]));
    if (m_screen) {
        layout()->removeWidget(m_screen);
        m_screen->hide();
        // Deferred because the rebuild may have been started by the old screen itself, whose code
        // is then still on the call stack. It is hidden first, as it lives on until the event loop
        // deletes it.
        m_screen->deleteLater();
    }
    m_screen = next;
    layout()->addWidget(next);
    // A message kept clear of the old screen's bottom panel moves back to where the new screen has it.
    if (auto *overlays = ui::OverlayHost::find(ui::Navigator::rootHost()))
        overlays->relayout(ui::OverlayHost::SnackBarLevel);
}

MyApp::MyApp(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("MyApp"));
    // Child widgets inherit this locale, so their number and date formats do not follow the
    // system's setting.
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    // Must come before the home page is made, since that constructor already builds a screen and
    // looks up the root host.
    ui::installRootView(this);
    // The kit's text faces, before the first screen draws with them (the icon font waits for the first icon).
    kit::textFontLoaded();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_home = new MyHomePage(this);
    layout->addWidget(m_home);
}
