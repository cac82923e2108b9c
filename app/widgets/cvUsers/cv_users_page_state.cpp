/*
 * Runs the users page without drawing it: the main bus, the application state and the pages opened
 * from here lead to a new load or to a plain redraw. runLoad pings the selected host, then asks
 * the page's node for its users and writes them into the shared list, from which rows builds what
 * the view shows. The coroutines can outlast the page, so they hold the node and the list
 * themselves and check that the page still exists before touching it after a wait. initState
 * starts the subscriptions and the first load, and dispose ends the subscriptions.
 */
#include "widgets/cvUsers/cv_users_page_state.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "globals/common.h"
#include "models/myContact/cv_user_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/cvUsers/admin_user_pages.h"
#include "widgets/cvUsers/cv_user_detail_page.h"
#include "widgets/user_avatar.h"
#include "widgets/myContact/extensions_search_page.h"

#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

// m_session is read from m_live, which works because the header declares m_live first. The session
// is fixed here, whereas joinNow is asked again at each use.
CvUsersPageState::CvUsersPageState(const HomePageContext &context, QObject *parent)
    : QObject(parent), m_sipj(context.join), m_sip(context.sip), m_live(context.live),
      m_session(m_live.sessionNow()), m_users(context.users)
{
}

const std::shared_ptr<MoreCvUsersModel> &CvUsersPageState::usersList()
{
    if (!m_users)
        m_users = std::make_shared<MoreCvUsersModel>();
    return m_users;
}

CvUsersPageState::~CvUsersPageState() { dispose(); }

void CvUsersPageState::initState()
{
    // A second call adds no second subscription, as both are guarded, but it does start another
    // load.
    if (!m_lifecycleObserved) {
        m_lifecycleObserved = true;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this, &CvUsersPageState::didChangeAppLifecycleState);
    }
    if (!m_mainBus.isActive() && m_live.mainBus) {
        QPointer<CvUsersPageState> self(this);
        m_mainBus = m_live.mainBus->listen([self](const QString &message) {
            if (self)
                self->onMainBus(message);
        });
    }
    if (m_sipj && !m_sipj->hostname.isEmpty())
        _loadMoreHttp();
    else
        async::detached(this, _showJoinsPage(), QStringLiteral("users page: _showJoinsPage"));
}

// Runs from the view's destructor and again from this class's own, so each step must bear being
// repeated.
void CvUsersPageState::dispose()
{
    m_disposed = true;
    m_mainBus.cancel();
    if (auto *app = QCoreApplication::instance())
        disconnect(app, nullptr, this, nullptr);
}

void CvUsersPageState::redraw()
{
    if (!m_disposed)
        Q_EMIT changed();
}

// ---- Rows --------------------------------------------------------------------------------------------------

QString CvUsersPageState::titleFor(const CvUserModel &user) const
{
    const QString me = m_session ? m_session->user.username : QString();
    // An empty session name must match nobody, or users without a user name would read "Me".
    if (!me.isEmpty() && user.username == me)
        return QStringLiteral("Me");
    return user.name.isEmpty() ? QStringLiteral("Unknown") : user.name;
}

// The space after each number counts towards the limit. Seven three-digit numbers make 28
// characters and stay whole; eight make 32 and are cut at 30, inside the eighth number, before the
// dots are added.
QString CvUsersPageState::subtitleFor(const CvUserModel &user)
{
    QString text;
    for (const std::shared_ptr<ExtensionModel> &exten : user.extens)
        if (exten)
            text += exten->number + QLatin1Char(' ');
    if (text.size() > kSubtitleLength)
        return text.left(kSubtitleLength) + QStringLiteral("...");
    return text;
}

QString CvUsersPageState::avatarAddress(const QString &username) { return users::avatarAddress(username); }

QList<CvUsersPageState::Row> CvUsersPageState::rows() const
{
    QList<Row> out;
    if (!m_users)
        return out;
    for (const std::shared_ptr<CvUserModel> &user : m_users->items) {
        if (!user)
            continue;
        out.append(Row{user, titleFor(*user), subtitleFor(*user), avatarAddress(user->username)});
    }
    return out;
}

// ---- Loading -----------------------------------------------------------------------------------------------

QCoro::Task<void> CvUsersPageState::_showJoinsPage()
{
    const bool open = co_await async::sleepFor(this, firstLoadDelay);
    if (open && !m_disposed)
        _loadMoreHttp();
}

void CvUsersPageState::_loadMoreHttp()
{
    ++m_loadsStarted;
    async::detached(runLoad(), QStringLiteral("users page: _loadMoreHttp"));
}

QCoro::Task<void> CvUsersPageState::runLoad()
{
    QPointer<CvUsersPageState> self(this);
    // The reachability test follows the selection (the request goes to the page's own node); they are the
    // same node unless the selection changed while the page was open.
    const std::shared_ptr<SipJoinModel> selected = m_live.joinNow();
    const QString host = selected ? selected->hostname : QString();
    const std::shared_ptr<SipJoinModel> join = m_sipj;
    // Held by the load, which goes on when the page closes.
    const std::shared_ptr<MoreCvUsersModel> list = usersList();
    // A count rather than a flag, since loads can overlap: when the first of two ends it goes from
    // 2 to 1 and loading stays true. Each way out that still finds the page must lower it once.
    ++m_loadsRunning;
    redraw();
    co_await async::nextTurn();
    const bool reachable = co_await httpCvPing(host);
    if (!reachable) {
        if (self) {
            --m_loadsRunning;
            if (!m_disposed)
                ui::SnackBars::show(kNoNetwork, kNoNetworkMs);
            redraw();
        }
        co_return;
    }
    // The list is emptied only after the ping succeeded, so an unreachable node leaves the old
    // rows alone. A second load that gets here while the first waits for its reply saves an empty
    // list. If both then fail, the first one's rows come back in either order, because a restore
    // only goes into an empty list.
    const QList<std::shared_ptr<CvUserModel>> before = list->items;
    list->items.clear();
    if (self)
        redraw();
    std::optional<MoreCvUsersModel> page;
    // Without a node, page stays empty and the load ends like a failed request: old rows back,
    // snack bar shown.
    if (join)
        page = co_await join->getMoreUsers();
    if (page) {
        list->items = page->items;
    } else if (list->items.isEmpty()) {
        list->items = before;
    }
    if (!self)
        co_return;
    --m_loadsRunning;
    if (!page && !m_disposed)
        ui::SnackBars::show(kLoadFailed);
    redraw();
}

// ---- Bus and lifecycle -------------------------------------------------------------------------------------

void CvUsersPageState::onMainBus(const QString &message)
{
    if (m_disposed)
        return;
    const QString action = bus::action(bus::parse(message));
    // These actions ask the node again; those in the second branch only redraw from the list in
    // memory.
    if (action == bus::actions::kReload || action == bus::actions::kReloadExtensions
        || action == bus::actions::kAorListComplete) {
        _loadMoreHttp();
    } else if (action == bus::actions::kMoreExtensions200 || action == bus::actions::kHold
               || action == bus::actions::kUnhold || action == bus::actions::kCoreShowChannelsComplete
               || action == bus::actions::kContactStatus) {
        redraw();
    }
}

void CvUsersPageState::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    if (m_disposed)
        return;
    // m_lifecycle starts as active, so a first report of active loads nothing, while inactive
    // followed by active loads once.
    const Qt::ApplicationState before = m_lifecycle;
    m_lifecycle = state;
    redraw();
    if (state == Qt::ApplicationActive && before != Qt::ApplicationActive)
        _loadMoreHttp();
}

// ---- Pages opened from the list ----------------------------------------------------------------------------

QCoro::Task<void> CvUsersPageState::openDetail(std::shared_ptr<CvUserModel> user)
{
    QPointer<CvUsersPageState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator || !user)
        co_return;
    const std::shared_ptr<SipJoinModel> join = m_sipj;
    const std::optional<QString> result = co_await navigator->push<QString>(new CvUserDetailPage(user, join, m_session));
    // self is tested first, because m_disposed is a member and gone with the page.
    if (!self || m_disposed || !result)
        co_return;
    if (*result == kReload) {
        _loadMoreHttp();
    } else if (*result == kEdit) {
        navigator = ui::Navigator::root();
        if (!navigator)
            co_return;
        const std::optional<QString> edited = co_await navigator->push<QString>(new AdminEditUserPage(join, user));
        // An empty edited is unequal to kReload, so closing the form without a value loads
        // nothing.
        if (self && !m_disposed && edited == kReload)
            _loadMoreHttp();
    }
}

// Searches the node selected now, while openDetail stays with the node the page was opened for.
// Nothing after the wait uses the page, so there is no guard.
QCoro::Task<void> CvUsersPageState::openSearch()
{
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    // A chosen extension is not used here: the search is for looking one up.
    co_await navigator->push(new ExtensionsSearchPage(m_live.joinNow(), m_session));
}

QCoro::Task<void> CvUsersPageState::openAdd()
{
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    // The new user shows at the next load.
    co_await navigator->push(new AdminAddUserPage(m_live.joinNow()));
}
