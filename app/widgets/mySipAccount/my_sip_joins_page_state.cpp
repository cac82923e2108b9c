#include "widgets/mySipAccount/my_sip_joins_page_state.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "globals/common.h"
#include "globals/globals.h"
#include "core/json_util.h"
#include "core/logger.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "ui/snack_bar.h"

#include <QPointer>
#include <QRegularExpression>
#include <qcoro/qcorotimer.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

const QString kApproved = QStringLiteral("APPROVED");
const QString kDisconnected = QStringLiteral("DISCONNECTED");

const QString kNotAvailable = QStringLiteral("2281: Selected server is NOT available!");
const QString kJoinFailed = QStringLiteral("Join failed!");
const QString kDisconnectFailed = QStringLiteral("Disconnect failed!");
const QString kRemoveFailed = QStringLiteral("Remove failed!");
const QString kRequestFailed = QStringLiteral("Sorry, we couldn’t process your request. Please try again later");

bool isApproved(const std::shared_ptr<SipJoinModel> &record) { return record && record->status == kApproved; }

// The account selected before a node is left, when it is another node's: leaving a node must not take away
// the working account of a node the user stays on.
std::shared_ptr<SipModel> accountOfAnotherNode(const QString &host)
{
    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    return selected && !selected->sip_server.isEmpty() && selected->sip_server != host ? selected : nullptr;
}

// Leaving the core's disconnect clears the selected account whichever node it was on; an account of another
// node that is still listed gets its place back.
bool giveBackSelection(const std::shared_ptr<SipModel> &kept)
{
    if (!kept || !Globals::sips.contains(kept))
        return false;
    Globals::sipSelected = kept;
    return true;
}

// The home bus is taken as the action starts: the page may be gone when the node has answered.
void announceJoined(const std::shared_ptr<BroadcastChannel> &home)
{
    if (home)
        bus::post(home, bus::actions::kJoined);
}

} // namespace

// Marks a node busy for as long as it lives (the span of one action on it).
class MySIPJoinsPageState::BusyNode {
public:
    BusyNode(MySIPJoinsPageState *state, QString hostname) : m_state(state), m_host(std::move(hostname))
    {
        m_state->m_busy.insert(m_host);
        Q_EMIT m_state->busyChanged(m_host, true);
    }
    ~BusyNode()
    {
        if (!m_state)
            return;
        m_state->m_busy.remove(m_host);
        Q_EMIT m_state->busyChanged(m_host, false);
    }
    BusyNode(const BusyNode &) = delete;
    BusyNode &operator=(const BusyNode &) = delete;

private:
    QPointer<MySIPJoinsPageState> m_state;
    QString m_host;
};

std::shared_ptr<SipJoinModel> MySIPJoinsPageState::current(const std::shared_ptr<SipJoinModel> &record)
{
    return record ? Globals::sip_joins.value(record->hostname) : nullptr;
}

bool MySIPJoinsPageState::isBusy(const QString &hostname) const { return m_busy.contains(hostname); }

QString MySIPJoinsPageState::buttonText(MenuButton button)
{
    switch (button) {
    case MenuButton::Disconnect:
        return QStringLiteral("Disconnect");
    case MenuButton::Connect:
        return QStringLiteral("Connect");
    case MenuButton::Remove:
    case MenuButton::RemoveUnreachable:
        break;
    }
    return QStringLiteral("Remove");
}

MySIPJoinsPageState::MySIPJoinsPageState(HomePageContext context, QObject *parent)
    : QObject(parent), m_context(std::move(context))
{
}

MySIPJoinsPageState::~MySIPJoinsPageState() { dispose(); }

void MySIPJoinsPageState::initState()
{
    _attachStreamListener();
    if (Globals::sip_joins.isEmpty())
        async::detached(_assignDefaultExtensionIfNeeded(), QStringLiteral("joins page: default join"));
    else
        _reload();
    Globals::getNetworkInfo();
}

void MySIPJoinsPageState::dispose()
{
    m_disposed = true;
    m_mainBus.cancel();
}

void MySIPJoinsPageState::redraw()
{
    if (!m_disposed)
        Q_EMIT changed();
}

void MySIPJoinsPageState::_showSnackBar(const QString &text) { ui::SnackBars::show(text); }

void MySIPJoinsPageState::_attachStreamListener()
{
    if (m_mainBus.isActive() || m_disposed || !m_context.live.mainBus)
        return;
    QPointer<MySIPJoinsPageState> self(this);
    m_mainBus = m_context.live.mainBus->listen([self](const QString &message) {
        if (self)
            self->onMainBus(message);
    });
}

void MySIPJoinsPageState::onMainBus(const QString &message)
{
    const QString action = bus::action(bus::parse(message));
    if (action == bus::actions::kReload || action == bus::actions::kDisjoined)
        redraw();
}

// ---- Loading -----------------------------------------------------------------------------------------------

void MySIPJoinsPageState::_reload()
{
    loading = true;
    redraw();
    QPointer<MySIPJoinsPageState> self(this);
    async::detached([](QPointer<MySIPJoinsPageState> self) -> QCoro::Task<void> {
        // After the progress indicator is drawn.
        co_await async::nextTurn();
        co_await SipJoinModel::loadFromHttpOrLocal();
        if (!self || self->m_disposed)
            co_return;
        self->loading = false;
        self->redraw();
    }(self), QStringLiteral("joins page: reload"));
}

QCoro::Task<void> MySIPJoinsPageState::_assignDefaultExtensionIfNeeded()
{
    QPointer<MySIPJoinsPageState> self(this);
    co_await async::nextTurn();
    const QString host = Globals::defaultJoinHostname.value_or(QString());
    // Without a host from the last login there is nothing to file: a record under an empty name could never
    // join and would stand in the list until a load replaced it. The load runs all the same.
    if (!host.isEmpty()) {
        const std::shared_ptr<SipJoinModel> present = Globals::sip_joins.value(host);
        if (present && present->status == kDisconnected)
            co_return; // the user left that node: it is not joined behind their back
        auto record = std::make_shared<SipJoinModel>(host, kApproved);
        Globals::sip_joins.insert(host, record);
        co_await record->join(QStringLiteral("from the joins page's default join"), false);
    }
    if (!self || self->m_disposed)
        co_return;
    self->_reload();
}

// ---- Drawing -----------------------------------------------------------------------------------------------

QList<MySIPJoinsPageState::Section> MySIPJoinsPageState::sections() const
{
    Section joined{QStringLiteral("JOINED"), {}};
    Section available{QStringLiteral("AVAILABLE"), {}};
    for (const std::shared_ptr<SipJoinModel> &record : Globals::sip_joins.values()) {
        if (!record)
            continue;
        const Row row{record, record->name.isEmpty() ? record->hostname : record->name, record->logourl(),
                      m_busy.contains(record->hostname)};
        (isApproved(record) ? joined : available).rows.append(row);
    }
    QList<Section> out;
    for (Section *section : {&joined, &available})
        if (!section->rows.isEmpty())
            out.append(*section);
    return out;
}

bool MySIPJoinsPageState::isEmpty() const { return Globals::sip_joins.isEmpty(); }

void MySIPJoinsPageState::_buildFloatingActionButtons()
{
    const std::shared_ptr<SipJoinModel> selected = Globals::sipjoinSelected;
    if (selected && !selected->hostname.isEmpty() && selected->status != kApproved)
        Globals::sipjoinSelected = SipJoinModel::init();
}

// ---- A tap on a row ----------------------------------------------------------------------------------------

void MySIPJoinsPageState::tapRow(const Row &row)
{
    if (row.record && !isBusy(row.record->hostname))
        async::detached(_onTapShowExtensions(row.record), QStringLiteral("joins page: row tap"));
}

QCoro::Task<void> MySIPJoinsPageState::_onTapShowExtensions(std::shared_ptr<SipJoinModel> drawn)
{
    QPointer<MySIPJoinsPageState> self(this);
    co_await async::nextTurn();
    if (!self || !drawn || isBusy(drawn->hostname))
        co_return;
    const std::shared_ptr<BroadcastChannel> home = m_context.live.homeBus;
    const std::shared_ptr<SipJoinModel> record = current(drawn);
    if (!record) {
        // No longer listed (a load in between): the list shows what is.
        redraw();
        co_return;
    }
    const BusyNode busy(this, record->hostname);
    const bool wasApproved = isApproved(record);
    ui::SnackBars::show(QStringLiteral("Loading..."));
    const int joined = co_await record->join(QStringLiteral("from the joins page's row tap"), false);
    // A node that is not yet a membership (waiting, rejected, left) counts as joined only when it accepted
    // now; its status stays as it was otherwise, so it is never listed, stored or reported as approved.
    if (!record->connected || (!wasApproved && joined != 200)) {
        ui::SnackBars::show(kNotAvailable);
        co_return;
    }
    const bool reachable = co_await record->getMyCvUserIfNeeded(false, false);
    if (!reachable)
        co_return;

    Globals::sipjoinSelected = record;
    const std::shared_ptr<SipModel> account = record->getFirstAvailableExtension();
    if (account && account != Globals::sipSelected)
        Globals::sipSelected = account;
    const std::shared_ptr<ExtensionModel> ext = co_await sipActions::getSelectedExten();
    Globals::extenSelected = ext ? ext : std::make_shared<ExtensionModel>();
    SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
    sipActions::registerAllSipsIfNeeded();
    announceJoined(home);
}

// ---- The row menu ------------------------------------------------------------------------------------------

QCoro::Task<std::optional<MySIPJoinsPageState::RowMenu>> MySIPJoinsPageState::_onTapShowMoreMenu(std::shared_ptr<SipJoinModel> drawn)
{
    QPointer<MySIPJoinsPageState> self(this);
    if (!drawn || isBusy(drawn->hostname))
        co_return std::nullopt;
    std::shared_ptr<SipJoinModel> record = current(drawn);
    if (!record) {
        redraw();
        co_return std::nullopt;
    }
    const QString host = record->hostname;
    const BusyNode busy(this, host);
    const bool answers = co_await httpCvPing(host);
    record->pingOK = answers;
    if (!answers) {
        record->connected = false;
        co_return RowMenu{{MenuButton::RemoveUnreachable}, false};
    }
    Logger::appendLogs(QStringLiteral("getMyCvUser() START"));
    const bool ok = co_await record->getMyCvUserIfNeeded(false, false);
    Logger::appendLogs(QStringLiteral("getMyCvUser() END"));
    if (!ok)
        co_return std::nullopt;
    co_await SipJoinModel::loadFromHttpOrLocal();
    // The load made new records: the rows are drawn from them, and the buttons follow the node's status now.
    if (self)
        self->redraw();
    record = Globals::sip_joins.value(host);
    if (!record)
        co_return std::nullopt;
    if (isApproved(record))
        co_return RowMenu{{MenuButton::Disconnect}, false};
    co_return RowMenu{{MenuButton::Connect, MenuButton::Remove}, true};
}

QCoro::Task<void> MySIPJoinsPageState::disconnectNode(std::shared_ptr<SipJoinModel> drawn)
{
    QPointer<MySIPJoinsPageState> self(this);
    if (!drawn || isBusy(drawn->hostname))
        co_return;
    const std::shared_ptr<SipJoinModel> record = current(drawn);
    if (!record) {
        redraw();
        co_return;
    }
    const BusyNode busy(this, record->hostname);
    const std::shared_ptr<SipModel> kept = accountOfAnotherNode(record->hostname);
    const bool ok = co_await record->disconnect();
    if (!giveBackSelection(kept) && ok)
        sipActions::selectLastApprovedNode();
    if (!ok)
        ui::SnackBars::show(kDisconnectFailed);
    if (self)
        self->redraw();
}

QCoro::Task<bool> MySIPJoinsPageState::_retryJoin(std::shared_ptr<SipJoinModel> record)
{
    const int r = co_await record->join(QStringLiteral("from the joins page's Connect"), false);
    if (r != 200) {
        ui::SnackBars::show(kJoinFailed);
        co_return false;
    }
    if (!record->getAllExtensions().isEmpty()) {
        if (const std::shared_ptr<SipModel> first = record->getFirstAvailableExtension()) {
            Globals::sipSelected = first;
            Globals::sipjoinSelected = record;
            sipActions::registerAllSipsIfNeeded();
            SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        }
    }
    co_return true;
}

QCoro::Task<bool> MySIPJoinsPageState::connectNode(std::shared_ptr<SipJoinModel> drawn)
{
    QPointer<MySIPJoinsPageState> self(this);
    const std::shared_ptr<BroadcastChannel> home = m_context.live.homeBus;
    if (!drawn || isBusy(drawn->hostname))
        co_return false;
    const std::shared_ptr<SipJoinModel> record = current(drawn);
    if (!record) {
        redraw();
        co_return false;
    }
    const BusyNode busy(this, record->hostname);
    const bool ok = co_await _retryJoin(record);
    if (ok) {
        Globals::sipjoinSelected = record;
        if (const std::shared_ptr<SipModel> first = record->getFirstAvailableExtension()) {
            Globals::sipSelected = first;
            SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded();
        }
        // The same word as a row tap: the hub restarts with the new working node and shows its extensions.
        // A node that took the membership without connecting us (it dropped our accounts) is no working node.
        if (record->connected)
            announceJoined(home);
    }
    // The node may have moved to JOINED (or stayed where it was); the sheet closes once it is connected.
    if (self)
        self->redraw();
    co_return record->connected;
}

QCoro::Task<void> MySIPJoinsPageState::removeNode(std::shared_ptr<SipJoinModel> drawn, bool reachable)
{
    QPointer<MySIPJoinsPageState> self(this);
    if (!drawn || isBusy(drawn->hostname))
        co_return;
    const std::shared_ptr<SipJoinModel> record = current(drawn);
    if (!record) {
        redraw();
        co_return;
    }
    const BusyNode busy(this, record->hostname);
    const std::shared_ptr<SipModel> kept = accountOfAnotherNode(record->hostname);
    if (reachable)
        co_await record->disconnect();
    const bool ok = co_await record->remove();
    giveBackSelection(kept);
    if (!ok)
        ui::SnackBars::show(kRemoveFailed);
    if (self)
        self->redraw();
}

// ---- The join request --------------------------------------------------------------------------------------

void MySIPJoinsPageState::_BSMAddWithTextInput()
{
    if (Globals::sip_joins.isEmpty())
        hostName.setText(Globals::defaultJoinHostname.value_or(QString()));
}

std::optional<QString> MySIPJoinsPageState::validateHostName(const QString &text)
{
    // Letters, digits, dots and hyphens, then a dot and a top-level part of two or more letters.
    static const QRegularExpression form(QStringLiteral("\\A[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}\\z"));
    const QString host = text.trimmed();
    if (host.isEmpty())
        return QStringLiteral("Hostname or domain is required");
    if (!form.match(host).hasMatch())
        return QStringLiteral("Enter a valid hostname or domain");
    return std::nullopt;
}

QCoro::Task<void> MySIPJoinsPageState::submitJoinRequest()
{
    QPointer<MySIPJoinsPageState> self(this);
    co_await async::nextTurn();
    if (!self)
        co_return;
    const QString host = hostName.text().trimmed();
    hostName.setText(host);
    const Json result = co_await SipJoinModel::httpRequestToJoin(host);
    const bool answered = result.is_object() && result.contains("statusCode") && result["statusCode"].is_number_integer();
    const int status = answered ? result["statusCode"].get<int>() : 0;
    if (status == 200) {
        const Json *data = result.contains("data") ? &result["data"] : nullptr;
        if (data && data->is_object() && json::present(*data, "message"))
            ui::SnackBars::show(json::textForm(*data, "message"));
        co_return;
    }
    // A time-out (which the hub reports itself) or the service's own 500: nothing more to say here.
    if (status == 500)
        co_return;
    ui::SnackBars::show(kRequestFailed);
}
