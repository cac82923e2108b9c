#include "widgets/myContact/extensions_grid_view_state.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "globals/common.h"
#include "core/console.h"
#include "globals/globals.h"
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

QString selectedHost()
{
    const QString host = Globals::sipjoinSelected ? Globals::sipjoinSelected->hostname : QString();
    return host.isEmpty() ? Globals::defaultJoinHostname.value_or(QString()) : host;
}

QString uploadsAddress(const QString &encodedPath)
{
    QString base = DeploymentSettings::current().uploadsUrl.toString(QUrl::FullyEncoded);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + encodedPath;
}

QString segment(const QString &text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); }

QCoro::Task<void> dialTyped(QString to, bool video) { co_await sipActions::doDial(std::move(to), video); }

} // namespace

ExtensionsGridViewState::ExtensionsGridViewState(QObject *parent) : QObject(parent)
{
    m_presenceRefresh.setSingleShot(true);
    m_presenceRefresh.setTimerType(Qt::PreciseTimer);
    connect(&m_presenceRefresh, &QTimer::timeout, this, &ExtensionsGridViewState::redraw);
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
        QPointer<ExtensionsGridViewState> self(this);
        m_mainBus = Globals::app().mainStreamController->listen([self](const QString &message) {
            if (self)
                self->onMainBus(message);
        });
    }
    fillSystemEntries();
    if (Globals::sipjoinSelected && !Globals::sipjoinSelected->hostname.isEmpty()) {
        _loadMoreMyContactExtensionsHttp();
    } else {
        async::detached(this, _showJoinsPage(), QStringLiteral("_showJoinsPage"));
    }
}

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
    if (!Globals::more_extensions_system)
        Globals::more_extensions_system = std::make_shared<MoreExtensionsModel>();
    const QString host = selectedHost();
    Globals::more_extensions_system->items = {
        std::make_shared<ExtensionModel>(kEmergencyNumber, kEmergencyNumber, host),
        std::make_shared<ExtensionModel>(QStringLiteral("100"), QStringLiteral("Support"), host),
    };
}

void ExtensionsGridViewState::onMainBus(const QString &message)
{
    const QString action = bus::action(bus::parse(message));
    if (action == bus::actions::kReload || action == bus::actions::kReloadExtensions
        || action == bus::actions::kAorListComplete) {
        _loadMoreMyContactExtensionsHttp();
    } else if (action == bus::actions::kContactStatus) {
        presenceChanged();
    } else if (action == bus::actions::kMoreExtensions200 || action == bus::actions::kHold
               || action == bus::actions::kUnhold || action == bus::actions::kCoreShowChannelsComplete) {
        redraw();
    }
}

void ExtensionsGridViewState::redraw()
{
    m_presenceRefresh.stop();
    m_sinceRedraw.start();
    Q_EMIT changed();
}

void ExtensionsGridViewState::presenceChanged()
{
    if (m_presenceRefresh.isActive())
        return;
    const qint64 since = m_sinceRedraw.isValid() ? m_sinceRedraw.elapsed() : kPresenceRefreshInterval.count();
    m_presenceRefresh.start(int(qMax<qint64>(0, kPresenceRefreshInterval.count() - since)));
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
    if (Globals::sip_joins.isEmpty()) {
        const QString host = Globals::defaultJoinHostname.value_or(QString());
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(host, join);
        co_await join->join(QStringLiteral("from _BSMAddWithTextInput() 924:"), false);
        co_await SipJoinModel::loadFromHttpOrLocal();
    }
    co_await Globals::getNetworkInfoFuture();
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
    const QString host = Globals::sipjoinSelected ? Globals::sipjoinSelected->hostname : QString();
    co_await async::nextTurn();
    const bool reachable = co_await httpCvPing(host);
    if (!self || m_disposed)
        co_return;
    if (!reachable) {
        ui::SnackBars::show(QStringLiteral("505: No network connection!"));
        redraw();
        co_return;
    }
    if (!Globals::more_extensions)
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
    Globals::more_extensions->items.clear();
    redraw();
    const std::shared_ptr<SipJoinModel> join = Globals::sipjoinSelected;
    if (!join)
        co_return;
    const std::optional<MoreExtensionsModel> result = co_await join->getMoreMyContactExtensions();
    if (result) {
        if (!Globals::more_extensions)
            Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Globals::more_extensions->items = result->items;
    }
    if (self && !m_disposed)
        redraw();
}

// ---- Rows ----------------------------------------------------------------------------------------------

bool ExtensionsGridViewState::isReachable(const ExtensionModel &ext)
{
    return ext.status.compare(QLatin1String("reachable"), Qt::CaseInsensitive) == 0;
}

QString ExtensionsGridViewState::avatarAddress(const ExtensionModel &ext)
{
    if (!ext.username.isEmpty())
        return uploadsAddress(QStringLiteral("/images/%1.png").arg(segment(ext.username)));
    if (!ext.photo.isEmpty())
        return ext.photo; // fetched only over http(s): the image probe refuses anything else
    if (!ext.number.isEmpty()) {
        const QString host = Globals::sipjoinSelected ? Globals::sipjoinSelected->hostname : QString();
        return QStringLiteral("https://%1:8180/images/exten-%2.png").arg(host, segment(ext.number));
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

bool ExtensionsGridViewState::isGrid() { return Globals::currentExtensionsView != kList; }

void ExtensionsGridViewState::toggleLayout()
{
    Globals::currentExtensionsView = isGrid() ? kList : kGrid;
    redraw();
}

// ---- Selection ---------------------------------------------------------------------------------------------

ExtensionsGridViewState::Selection ExtensionsGridViewState::onSelectDone(std::shared_ptr<ExtensionModel> ext)
{
    if (ext && ext->number == kEmergencyNumber) {
        Q_EMIT emergencySheetRequested();
        return Selection::EmergencySheet;
    }
    Globals::extenSelected = ext;
    if (ext && isReachable(*ext)) {
        async::detached(sipActions::doDialExtension(Globals::sipSelected, ext), QStringLiteral("onSelectDone"));
        return Selection::Dialled;
    }
    bus::post(Globals::app().homeStreamController, bus::actions::kShowAiChat);
    return Selection::AiChat;
}

QCoro::Task<void> ExtensionsGridViewState::_http911Notifiy()
{
    co_await async::nextTurn();
    const QString failure = QStringLiteral("There was an error processing your request. Admin has been notified. "
                                           "Please try again later or email ")
                            + DeploymentSettings::current().supportEmailAddress;
    try {
        Json body = Json::object();
        body["action"] = "911_NOTIFY";
        body["session"] = Globals::session ? Globals::session->toJson() : Json::object();
        Json data = Json::object();
        data["hostname"] = json::s(Globals::sipSelected ? Globals::sipSelected->sip_server : QString());
        body["data"] = data;
        const Json result = co_await httpApi(QStringLiteral("hotel"), body);
        if (!(result.contains("statusCode") && result["statusCode"] == 200))
            ui::SnackBars::show(failure);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("129.1: ex=%1").arg(QString::fromUtf8(e.what())));
        consoleLog(QStringLiteral("129.2: stacktrace=%1").arg(QStringLiteral("_http911Notifiy")));
        ui::SnackBars::show(failure);
    }
    const QString link = QStringLiteral("tel:") + DeploymentSettings::current().frontDeskNumber;
    co_await Globals::launchURL(link);
}

// ---- Pages it opens ----------------------------------------------------------------------------------------

QCoro::Task<void> ExtensionsGridViewState::openSearch()
{
    QPointer<ExtensionsGridViewState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new ExtensionsSearchPage(Globals::sipjoinSelected));
    if (!self || !result)
        co_return;
    const auto ext = result->toMap().value(QStringLiteral("data")).value<std::shared_ptr<ExtensionModel>>();
    if (ext)
        onSelectDone(ext);
}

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

QCoro::Task<void> ExtensionsGridViewState::openDetail(std::shared_ptr<ExtensionModel> ext)
{
    QPointer<ExtensionsGridViewState> self(this);
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator || !ext)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new ExtenDetailPage(ext));
    if (self && !m_disposed && result && result->toString() == ExtenDetailPage::kReload)
        _loadMoreMyContactExtensionsHttp();
}
