/*
 * Holds the logic behind the extensions page: it loads the user's extensions, reacts to bus
 * messages and decides what a tap does. The lists belong to the context, and the page reads them
 * back when changed is emitted. Loads, hold changes and layout switches end in redraw(), while
 * presence updates are gathered and sent on together as tilesChanged. Coroutines may resume after
 * the page has closed, so those that go on to use members first check that the object is still
 * there.
 */
#include "widgets/myContact/extensions_grid_view_state.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/settings.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/myContact/exten_detail_page.h"
#include "widgets/myContact/extensions_search_page.h"
#include "widgets/myPhone/keypad_widget.h"

#include <QGuiApplication>
#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

using namespace std::chrono_literals;

namespace {

// Expects a path that is already percent-encoded and starts with a slash. Trailing slashes of the
// base are cut, so a base ending in "/up//" and the path "/images/a.png" join as
// "/up/images/a.png".
QString uploadsAddress(const QString &encodedPath)
{
    QString base = DeploymentSettings::current().uploadsUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + encodedPath;
}

// Encodes the slash too, so a name such as "a/b" becomes "a%2Fb" and stays one part of the path.
QString segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QCoro::Task<void> dialTyped(QString to, bool video) { co_await sipActions::doDial(std::move(to), video); }

} // namespace

ExtensionsGridViewState::ExtensionsGridViewState(ExtensionsContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
    m_presenceRefresh.setSingleShot(true);
    m_presenceRefresh.setTimerType(Qt::PreciseTimer);
    connect(&m_presenceRefresh, &QTimer::timeout, this, &ExtensionsGridViewState::presenceDue);
}

ExtensionsGridViewState::~ExtensionsGridViewState() { dispose(); }

void ExtensionsGridViewState::initState()
{
    if (!m_lifecycleObserved) {
        m_lifecycleObserved = true;
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            connect(app, &QGuiApplication::applicationStateChanged, this, &ExtensionsGridViewState::didChangeAppLifecycleState);
    }
    if (!m_mainBus.isActive()) {
        // The bus takes a plain function, which is not dropped with this object as a signal
        // connection is, so it checks a guarded pointer.
        QPointer<ExtensionsGridViewState> self(this);
        if (m_context.mainBus)
            m_mainBus = m_context.mainBus->listen([self](const QString &message) {
                if (self)
                    self->onMainBus(message);
            });
    }
    fillSystemEntries();
    const std::shared_ptr<SipJoinModel> join = m_context.joinNow();
    if (join && !join->hostname.isEmpty()) {
        _loadMoreMyContactExtensionsHttp();
    } else {
        async::detached(this, _showJoinsPage(), QStringLiteral("_showJoinsPage"));
    }
}

// Runs from the page's destructor and again from this object's own, so each step can be repeated.
// The flag stops coroutines that are still waiting.
void ExtensionsGridViewState::dispose()
{
    m_disposed = true;
    m_mainBus.cancel();
    m_presenceRefresh.stop();
    if (auto *app = QCoreApplication::instance())
        disconnect(app, nullptr, this, nullptr);
}

void ExtensionsGridViewState::fillSystemEntries()
{
    const std::shared_ptr<MoreExtensionsModel> system = m_context.systemList();
    if (!system)
        return;
    const QString host = m_context.selectedHost();
    // Assigning replaces what was there, so a second call adds no duplicates. The records carry
    // the host, which is why _showJoinsPage() fills them again after joining a node.
    system->items = {
        std::make_shared<ExtensionModel>(kEmergencyNumber, kEmergencyNumber, host),
        std::make_shared<ExtensionModel>(QStringLiteral("100"), QStringLiteral("Support"), host),
    };
}

void ExtensionsGridViewState::onMainBus(const QString &message)
{
    const QMap<QString, QString> params = bus::parse(message);
    const QString action = bus::action(params);
    if (action == bus::actions::kReload || action == bus::actions::kReloadExtensions
        || action == bus::actions::kAorListComplete) {
        _loadMoreMyContactExtensionsHttp();
    } else if (action == bus::actions::kContactStatus) {
        // A message without a number gives an empty string here, which presenceChanged() takes to
        // mean every tile.
        presenceChanged(params.value(bus::actions::kContactStatusNumber));
    } else if (action == bus::actions::kMoreExtensions200 || action == bus::actions::kHold
               || action == bus::actions::kUnhold || action == bus::actions::kCoreShowChannelsComplete) {
        redraw();
    }
}

// A full redraw covers the presence updates still waiting, so they are dropped, and the interval
// to the next presence repaint counts from now.
void ExtensionsGridViewState::redraw()
{
    m_presenceRefresh.stop();
    m_presenceNumbers.clear();
    m_presenceAll = false;
    m_sinceRedraw.start();
    Q_EMIT changed();
}

// Limits presence repaints to one per interval. Were the interval 100 ms, an update 30 ms after
// the last repaint would wait 70 ms, gathering others on the way, and one after 250 ms would go
// out with no delay. Before the first repaint the clock is not valid, and the full interval counts
// as passed.
void ExtensionsGridViewState::presenceChanged(const QString &number)
{
    if (number.isEmpty())
        m_presenceAll = true;
    else if (!m_presenceAll)
        m_presenceNumbers.insert(number);
    // The running timer is not restarted, or a steady stream of updates would put the repaint off
    // for ever.
    if (m_presenceRefresh.isActive())
        return;
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kPresenceRefreshInterval.count();
    m_presenceRefresh.start(int(qMax<qint64>(0, kPresenceRefreshInterval.count() - since)));
}

void ExtensionsGridViewState::presenceDue()
{
    if (m_presenceAll) {
        redraw();
        return;
    }
    // The set is emptied before the signal, so numbers that arrive during the repaint start a new
    // batch.
    const QSet<QString> numbers = std::exchange(m_presenceNumbers, {});
    m_sinceRedraw.start();
    Q_EMIT tilesChanged(numbers);
}

void ExtensionsGridViewState::didChangeAppLifecycleState(Qt::ApplicationState state)
{
    const Qt::ApplicationState before = m_lifecycle;
    m_lifecycle = state;
    redraw();
    if (state == Qt::ApplicationActive && before != Qt::ApplicationActive && !m_disposed)
        _loadMoreMyContactExtensionsHttp();
}

// ---- Loading -----------------------------------------------------------------------------------------------

QCoro::Task<void> ExtensionsGridViewState::_showJoinsPage()
{
    QPointer<ExtensionsGridViewState> self(this);
    // The wait ends with the page: a page closed meanwhile joins nothing.
    const bool open = co_await async::sleepFor(this, defaultJoinDelay);
    if (!open || m_disposed)
        co_return;
    if (m_context.joinDefault)
        co_await m_context.joinDefault();
    // self is tested first: once the object is gone, m_disposed cannot be read.
    if (!self || m_disposed)
        co_return;
    fillSystemEntries();
    _loadMoreMyContactExtensionsHttp();
}

void ExtensionsGridViewState::_loadMoreMyContactExtensionsHttp()
{
    ++m_loadsStarted;
    async::detached(runLoad(), QStringLiteral("_loadMoreMyContactExtensionsHttp"));
}

QCoro::Task<void> ExtensionsGridViewState::runLoad()
{
    QPointer<ExtensionsGridViewState> self(this);
    // The reply is kept even when the page has closed meanwhile: the lists outlive it.
    const auto userList = m_context.extensions;
    const std::shared_ptr<SipJoinModel> selected = m_context.joinNow();
    const QString host = selected ? selected->hostname : QString();
    // Lets the caller finish first: initState() is called from the page's constructor, before its
    // first render().
    co_await async::nextTurn();
    const bool reachable = co_await httpCvPing(host);
    if (!self || m_disposed)
        co_return;
    // A failed ping leaves the old list in place, as the clearing comes only after it.
    if (!reachable) {
        ui::SnackBars::show(QStringLiteral("505: No network connection!"));
        redraw();
        co_return;
    }
    // The page shows an empty list while the request runs, and this load leaves it empty if the
    // request gives no result.
    if (const std::shared_ptr<MoreExtensionsModel> list = m_context.userList())
        list->items.clear();
    redraw();
    const std::shared_ptr<SipJoinModel> join = m_context.joinNow();
    if (!join)
        co_return;
    const std::optional<MoreExtensionsModel> result = co_await join->getMoreMyContactExtensions();
    // The list of this moment: the node link may have replaced the one the load started with.
    if (result && userList) {
        if (const std::shared_ptr<MoreExtensionsModel> list = userList())
            list->items = result->items;
    }
    if (self && !m_disposed)
        redraw();
}

// ---- Rows ----------------------------------------------------------------------------------------------

bool ExtensionsGridViewState::isReachable(const ExtensionModel &ext)
{
    return ext.status.compare(QLatin1String("reachable"), Qt::CaseInsensitive) == 0;
}

// Takes the first source that is filled: user name, photo, number, then the general picture. A
// user "ann lee" gives "/images/ann%20lee.png" under the uploads address even when a photo is set;
// without user and photo, number 101 gives "exten-101.png" on the node.
QString ExtensionsGridViewState::avatarAddress(const ExtensionModel &ext, const QString &nodeHost)
{
    if (!ext.username.isEmpty())
        return uploadsAddress(QStringLiteral("/images/%1.png").arg(segment(ext.username)));
    if (!ext.photo.isEmpty())
        return ext.photo; // fetched only over http(s): the image probe refuses anything else
    if (!ext.number.isEmpty()) {
        return QStringLiteral("https://%1:8180/images/exten-%2.png").arg(nodeHost, segment(ext.number));
    }
    return uploadsAddress(QStringLiteral("/images/no-image-profile.jpg"));
}

ExtensionsGridViewState::Band ExtensionsGridViewState::bandFor(const ExtensionModel &ext)
{
    if (ext.onHold)
        return Band::Hold;
    if (ext.isblocked)
        return Band::Blocked;
    return Band::Plain;
}

// Unlike selectedHost(), this does not fall back on the default node: it is empty while none is
// selected.
QString ExtensionsGridViewState::nodeHost() const
{
    const std::shared_ptr<SipJoinModel> join = m_context.joinNow();
    return join ? join->hostname : QString();
}

QList<std::shared_ptr<ExtensionModel>> ExtensionsGridViewState::systemEntries() const
{
    const std::shared_ptr<MoreExtensionsModel> list = m_context.systemList();
    return list ? list->items : QList<std::shared_ptr<ExtensionModel>>();
}

QList<std::shared_ptr<ExtensionModel>> ExtensionsGridViewState::userEntries() const
{
    const std::shared_ptr<MoreExtensionsModel> list = m_context.userList();
    return list ? list->items : QList<std::shared_ptr<ExtensionModel>>();
}

// Anything but kList counts as grid, an empty or unknown value included.
bool ExtensionsGridViewState::isGrid() const { return !m_context.layout || m_context.layout() != kList; }

void ExtensionsGridViewState::toggleLayout()
{
    if (m_context.layout)
        m_context.layout() = isGrid() ? kList : kGrid;
    redraw();
}

// ---- Selection ---------------------------------------------------------------------------------------------

ExtensionsGridViewState::Selection ExtensionsGridViewState::onSelectDone(std::shared_ptr<ExtensionModel> ext)
{
    if (ext && ext->number == kEmergencyNumber) {
        Q_EMIT emergencySheetRequested();
        return Selection::EmergencySheet;
    }
    if (m_context.choose)
        m_context.choose(ext);
    if (ext && isReachable(*ext)) {
        async::detached(sipActions::doDialExtension(m_context.accountNow(), ext), QStringLiteral("onSelectDone"));
        return Selection::Dialled;
    }
    if (m_context.homeBus)
        bus::post(m_context.homeBus, bus::actions::kShowAiChat);
    return Selection::AiChat;
}

QCoro::Task<void> ExtensionsGridViewState::_http911Notifiy()
{
    // The notice goes and the link opens whatever becomes of the page meanwhile.
    const ExtensionsContext context = m_context;
    co_await async::nextTurn();
    const QString failure = QStringLiteral("There was an error processing your request. Admin has been notified. "
                                           "Please try again later or email ")
                            + DeploymentSettings::current().supportEmailAddress;
    // An exception in here only logs and shows the message; the link below opens all the same.
    try {
        Json body = Json::object();
        body["action"] = "911_NOTIFY";
        const std::shared_ptr<SessionModel> session = context.sessionNow();
        body["session"] = session ? session->toJson() : Json::object();
        const std::shared_ptr<SipModel> account = context.accountNow();
        Json data = Json::object();
        data["hostname"] = json::s(account ? account->sip_server : QString());
        body["data"] = data;
        const Json result = co_await httpApi(QStringLiteral("hotel"), body);
        // A reply without a statusCode counts as a failure, as does any code but 200.
        if (!(result.contains("statusCode") && result["statusCode"] == 200))
            ui::SnackBars::show(failure);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("129.1: ex=%1").arg(QString::fromUtf8(e.what())));
        consoleLog(QStringLiteral("129.2: stacktrace=%1").arg(QStringLiteral("_http911Notifiy")));
        ui::SnackBars::show(failure);
    }
    const QString link = QStringLiteral("tel:") + DeploymentSettings::current().frontDeskNumber;
    if (context.openLink)
        co_await context.openLink(link);
}

// ---- Pages it opens ----------------------------------------------------------------------------------------

QCoro::Task<void> ExtensionsGridViewState::openSearch()
{
    QPointer<ExtensionsGridViewState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new ExtensionsSearchPage(m_context.joinNow(), m_context.sessionNow()));
    if (!self || !result)
        co_return;
    // A result of another shape gives a null pointer here and is ignored.
    const auto ext = result->toMap().value(QStringLiteral("data")).value<std::shared_ptr<ExtensionModel>>();
    if (ext)
        onSelectDone(ext);
}

// Uses no member after the wait, so it needs no guarded pointer.
QCoro::Task<void> ExtensionsGridViewState::openKeypad()
{
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new KeypadWidget);
    if (result && !KeypadWidget::dialFrom(result))
        consoleLog(QStringLiteral("keypad: a result without a number was dropped"));
    if (const auto dial = KeypadWidget::dialFrom(result)) {
        async::detached(dialTyped(dial->to, dial->hasVideo), QStringLiteral("keypad"));
    }
}

// Takes the record by value, which keeps it alive while the detail page is open even if a reload
// drops it from the list.
QCoro::Task<void> ExtensionsGridViewState::openDetail(std::shared_ptr<ExtensionModel> ext)
{
    QPointer<ExtensionsGridViewState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator || !ext)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new ExtenDetailPage(ext, m_context));
    if (self && !m_disposed && result && result->toString() == ExtenDetailPage::kReload)
        _loadMoreMyContactExtensionsHttp();
}
