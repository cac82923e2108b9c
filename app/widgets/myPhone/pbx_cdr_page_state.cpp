/*
 * Holds the records behind the call records page: loads them from the node, turns them into
 * display rows and starts calls from them. A tab, a paging button or a bus message leads to
 * runLoad, a coroutine that pings the host, posts an encrypted request, fills records and ends in
 * finishLoad. Loads may overlap; each takes a new m_generation number, and one that is no longer
 * the newest leaves rows and loading flag alone. initState starts the bus subscription and the
 * first load; after dispose no further load begins.
 */
#include "widgets/myPhone/pbx_cdr_page_state.h"

#include "core/async.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/dial_target.h"
#include "core/bus_actions.h"
#include "core/logger.h"
#include "core/settings.h"
#include "helper/aes_helper.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_actions.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "utils/time_ago.h"
#include "widgets/hub_pages.h"
#include "widgets/myPhone/keypad_widget.h"

#include <QPointer>
#include <QUrl>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <exception>

using namespace std::chrono_literals;

namespace {

// path is already percent-encoded (see segment()).
QString uploadsAddress(const QString &path)
{
    QString base = DeploymentSettings::current().uploadsUrl.toString(QUrl::FullyEncoded);
    // The path brings its own leading slash, so those at the end of the base are removed;
    // otherwise the address would contain "//images".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

// A user name or number as one path segment of an image address.
QString segment(const QString &text)
{
    // Encodes the slash as well, so the text cannot split into two segments: "a/b" becomes
    // "a%2Fb".
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Callers detach this task and return at once. Taking the pointers by value puts them into the
// coroutine's frame, which keeps account and extension alive until the dialling ends. dialTyped
// holds its text in the same way.
QCoro::Task<void> dialExtension(std::shared_ptr<SipModel> sip, std::shared_ptr<ExtensionModel> ext, bool video)
{
    co_await sip->startDialout(std::move(ext), video);
}

QCoro::Task<void> dialTyped(QString to, bool video)
{
    co_await sipActions::doDial(std::move(to), video);
}

} // namespace

PBXCDRPageState::PBXCDRPageState(QString own, HomePageContext context, QObject *parent)
    : QObject(parent), ownExtension(std::move(own)), m_context(std::move(context))
{
}

// Asks for the session on each call, so a later login is seen; empty when there is no session.
QString PBXCDRPageState::sessionUsername() const
{
    const std::shared_ptr<SessionModel> session = m_context.live.sessionNow();
    return session ? session->user.username : QString();
}

// Without a home bus the message is dropped silently.
void PBXCDRPageState::tellHub(const QString &action, const bus::Params &params) const
{
    if (m_context.live.homeBus)
        bus::post(m_context.live.homeBus, action, params);
}

// The page normally disposes first; a second run only sets the same flag and cancels again.
PBXCDRPageState::~PBXCDRPageState() { dispose(); }

void PBXCDRPageState::initState()
{
    // The isActive test keeps a second initState from subscribing twice, which would handle each
    // message two times. The callback holds a QPointer rather than this, so a message delivered
    // after deletion is ignored.
    if (!m_mainBus.isActive() && m_context.live.mainBus) {
        QPointer<PBXCDRPageState> self(this);
        m_mainBus = m_context.live.mainBus->listen([self](const QString &message) {
            if (self)
                self->onMainBus(message);
        });
    }
    _reload();
}

// The flag is not reset anywhere here: later loads are refused, and a load still running finishes
// without emitting changed.
void PBXCDRPageState::dispose()
{
    m_disposed = true;
    m_mainBus.cancel();
}

void PBXCDRPageState::onMainBus(const QString &message)
{
    // Other actions on the shared bus fall through without effect. The two pages opened from here
    // are detached, as their coroutines wait until the user closes the page.
    const QString action = bus::action(bus::parse(message));
    if (action == bus::actions::kReload || action == bus::actions::kReloadCdr) {
        Logger::appendLogs(QStringLiteral("872: CDR reload"));
        _reload();
    } else if (action == bus::actions::kShowUsers) {
        async::detached(_handleShowUsers(), QStringLiteral("pbx_cdr_page_state: show_users"));
    } else if (action == bus::actions::kShowExtensions) {
        async::detached(_handleShowExtensions(), QStringLiteral("pbx_cdr_page_state: show_extensions"));
    }
}

// ---- Loads -----------------------------------------------------------------------------------------------

void PBXCDRPageState::_loadRecentsOrMissed(const QString &g)
{
    // Set before the task starts, so a _reload arriving meanwhile sees that a load is under way.
    // The old records stay in place until the reply is read, and no change is signalled here.
    loading = true;
    if (m_disposed) {
        loading = false;
        return;
    }
    // Raising the generation makes a load that is still running outdated at its next check.
    async::detached(runLoad(LoadKind::RecentsOrMissed, g, 0, ++m_generation), QStringLiteral("pbx_cdr_page_state: recents or missed load"));
}

void PBXCDRPageState::_loadAllPage(int pagenum)
{
    loading = true;
    if (m_disposed) {
        loading = false;
        return;
    }
    // runLoad appends to the list in the All case without clearing it, so it has to be emptied
    // here. The signal shows the empty page and the busy indicator straight away.
    records.clear();
    Q_EMIT changed();
    async::detached(runLoad(LoadKind::AllPage, QStringLiteral("ALL"), pagenum, ++m_generation), QStringLiteral("pbx_cdr_page_state: all-calls page load"));
}

// Skipped while a load runs, so a burst of bus messages causes one request. Tab and paging clicks
// do not pass through here and can overtake a running load. On the All tab a reload goes back to
// page 1.
void PBXCDRPageState::_reload()
{
    if (loading)
        return;
    _handleTab(tabIndex);
}

void PBXCDRPageState::_handleTab(int index)
{
    tabIndex = index;
    switch (index) {
    case Recent:
        _loadRecentsOrMissed(QStringLiteral("RECENTS"));
        break;
    case Missed:
        _loadRecentsOrMissed(QStringLiteral("MISSED"));
        break;
    // An index other than Recent or Missed is treated as All and stored as such, and paging starts
    // again at page 1.
    default:
        tabIndex = All;
        pageNumber = 1;
        _loadAllPage(1);
        break;
    }
}

// Moves towards page 1. The number changes before the reply arrives, so two quick clicks on page 3
// request 2 and then 1, and only the load for page 1 fills the rows. The "pagenum" of the reply
// then replaces the value.
void PBXCDRPageState::_handlePageUp()
{
    if (pageNumber <= 1)
        return;
    --pageNumber;
    _loadAllPage(pageNumber);
}

void PBXCDRPageState::_handlePageDown()
{
    // pageCount stems from the last All reply that was read.
    if (pageNumber >= pageCount)
        return;
    ++pageNumber;
    _loadAllPage(pageNumber);
}

// Only the newest load may end the loading state: if load 4 returns while load 5 is still running,
// clearing the flag would hide the busy indicator too early.
void PBXCDRPageState::finishLoad(quint64 generation)
{
    if (generation != m_generation)
        return;
    loading = false;
    if (!m_disposed)
        Q_EMIT changed();
}

QCoro::Task<void> PBXCDRPageState::runLoad(LoadKind kind, QString g, int pagenum, quint64 generation)
{
    // The object can be deleted during any co_await below, so self is tested after each one before
    // a member is touched.
    QPointer<PBXCDRPageState> self(this);
    // The request runs as its own task on the next turn, after the tap or bus message that asked for it.
    co_await async::nextTurn();
    if (!self)
        co_return;
    const bool all = kind == LoadKind::AllPage;
    // The host is fixed once, so ping, keys and request concern the same node even if another one
    // is selected during the waits.
    const std::shared_ptr<SipJoinModel> selected = m_context.live.joinNow();
    const QString host = selected ? selected->hostname : QString();

    const bool reachable = co_await httpCvPing(host);
    if (!self)
        co_return;
    // Checked before the message below, so that an overtaken load does not report a network
    // failure.
    if (generation != m_generation)
        co_return;
    if (!reachable) {
        ui::SnackBars::show(all ? QStringLiteral("No network connection!") : QStringLiteral("503: No network connection!"));
        finishLoad(generation);
        co_return;
    }

    Json body = Json::object();
    body["type"] = "CDR_MORE";
    body["username"] = json::s(sessionUsername());
    const std::shared_ptr<SessionModel> session = m_context.live.sessionNow();
    body["sessionid"] = json::s(session ? session->sessionId : QString());
    // Search text and page number go along for the All list only; Recent and Missed are told apart
    // by "g" alone.
    if (all) {
        body["q"] = json::s(searchText);
        body["pagenum"] = pagenum;
    }
    body["g"] = json::s(g);

    http::RawReply reply;
    try {
        // Looked up by host rather than taken from selected, as the ping has taken time. Missing
        // keys are thrown so that they share the exit for failed requests.
        const std::shared_ptr<SipJoinModel> keys = m_context.live.joinFor(host);
        if (!keys)
            throw std::runtime_error(QStringLiteral("no keys for %1").arg(host).toStdString());
        // The whole request travels as encrypted text in "data"; the envelope has no other field.
        Json envelope = Json::object();
        envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(body)), keys->kiv_key, keys->kiv_iv));
        reply = co_await http::post(http::nodeUrl(host, QStringLiteral("api")), json::dump(envelope), http::kTimeout,
                                    this, http::resendFor(body));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("179: ex= %1").arg(QString::fromUtf8(e.what())));
        // The exception may come out of the wait after the object was deleted. finishLoad compares
        // the generation itself, so no further check is needed.
        if (self)
            finishLoad(generation);
        co_return;
    }
    if (!self)
        co_return;
    if (generation != m_generation)
        co_return; // a newer load owns the rows now
    // A timeout arrives as a flag in the reply, not as an exception. The hub learns which host and
    // which load were concerned.
    if (reply.timedOut) {
        tellHub(bus::actions::kHttpTimeout,
                {{QStringLiteral("address"), host},
                 {QStringLiteral("func"), all ? QStringLiteral("_loadAllPage()") : QStringLiteral("loadRecentsOrmissed()")}});
        finishLoad(generation);
        co_return;
    }
    // Success is tested twice, for the HTTP status and for the "statusCode" inside the body. If
    // either differs, Recent and Missed keep the records they had, while All stays empty because
    // its list was cleared at the start.
    if (reply.status == 200) {
        try {
            const Json decoded = json::parseObject(reply.body);
            if (json::present(decoded, "statusCode") && json::asInt(decoded, "statusCode") == 200) {
                // A named object, so that data can refer to it without a copy; a reply with no
                // "data" counts as an empty list.
                const Json empty = Json::array();
                const Json &data = json::present(decoded, "data") ? decoded["data"] : empty;
                if (!data.is_array())
                    throw json::TypeError("\"data\" is not a list");
                bool take = true;
                if (all) {
                    total = int(json::asInt(decoded, "total"));
                    pageNumber = int(json::asInt(decoded, "pagenum"));
                    pageCount = int(json::asInt(decoded, "pagecount"));
                    // The value is not kept; it is read for its check only.
                    json::asInt(decoded, "rowsperpage");
                    // With a total of zero the list in the reply is not read at all.
                    take = total != 0;
                } else {
                    records.clear();
                }
                // fromJson throws on a record that does not fit, which ends the loop: if the third
                // of five is bad, the first two stay in the list and the rest are not read.
                if (take)
                    for (const Json &item : data)
                        records.append(PBXCDRModel::fromJson(item));
            }
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("419: ex=%1").arg(QString::fromUtf8(e.what())));
        }
    }
    // Reached after a decoding error or another status too, so the loading flag does not stay set.
    finishLoad(generation);
}

// ---- Rows ------------------------------------------------------------------------------------------------

QString PBXCDRPageState::timeText(const QString &calldate, const QDateTime &now)
{
    // The node writes UTC without a zone, and the added "Z" makes Qt read it as such. If the form
    // with a blank is not accepted, "2026-12-16T09:15:00Z" is tried; a text that fails both ways
    // gives an empty time.
    QDateTime when = QDateTime::fromString(calldate + QStringLiteral("Z"), Qt::ISODate);
    if (!when.isValid()) {
        QString isoForm = calldate;
        isoForm.replace(QLatin1Char(' '), QLatin1Char('T'));
        when = QDateTime::fromString(isoForm + QStringLiteral("Z"), Qt::ISODate);
    }
    if (!when.isValid())
        return QString();
    return TimeAgo::timeAgoSinceDateUTC(when, now);
}

QString PBXCDRPageState::avatarAddress(const PBXCDRModel &record, bool outgoing, const std::shared_ptr<SipJoinModel> &node)
{
    // The picture belongs to the other party: the called side of an outgoing call, the caller
    // otherwise. A user name is preferred, then the number's picture on the node, then the general
    // image.
    const QString username = outgoing ? record.dstUsername : record.srcUsername;
    const QString number = outgoing ? record.dst : record.src;
    if (!username.isEmpty())
        return uploadsAddress(QStringLiteral("/images/%1.png").arg(segment(username)));
    if (!number.isEmpty()) {
        const QString host = node ? node->hostname : QString();
        // The port text carries its own colon, since the pattern below puts none between host and
        // port.
        const QString port = node ? node->port : QStringLiteral(":8180");
        // The values go in through a single arg() call, which does not scan them for markers:
        // segment() can return "%2A", which a further arg() would take for one.
        return QStringLiteral("https://%1%2/images/exten-%3.png").arg(host, port, segment(number));
    }
    return uploadsAddress(QStringLiteral("/images/no-image-profile.jpg"));
}

// Direction follows from the calling number. With own "101", an answered call from 101 to 205 is
// outgoing, shows dstName or else "205", and gets the Forwarded icon. An unanswered call gets
// Missed in either direction.
PBXCDRPageState::Row PBXCDRPageState::rowFor(const PBXCDRModel &record, const QString &own, const QDateTime &now,
                                             const std::shared_ptr<SipJoinModel> &node)
{
    Row row;
    row.outgoing = record.src == own;
    row.answered = record.answered();
    if (row.outgoing)
        row.title = record.dstName.isEmpty() ? record.dst : record.dstName;
    else
        row.title = record.srcName.isEmpty() ? record.src : record.srcName;
    row.timeText = timeText(record.calldate, now);
    row.durationText = row.answered ? record.displayDuration() : QString();
    row.icon = !row.answered ? RowIcon::Missed : (row.outgoing ? RowIcon::Forwarded : RowIcon::Callback);
    row.avatarAddress = avatarAddress(record, row.outgoing, node);
    return row;
}

// Keeps the order of records without gaps, because tapRow uses a row's position as index into that
// list. The node is looked up once for the whole list.
QList<PBXCDRPageState::Row> PBXCDRPageState::rows(const QDateTime &now) const
{
    QList<Row> out;
    out.reserve(records.size());
    const std::shared_ptr<SipJoinModel> node = m_context.live.joinNow();
    for (const PBXCDRModel &record : records)
        out.append(rowFor(record, ownExtension, now, node));
    return out;
}

// ---- Dialling --------------------------------------------------------------------------------------------

void PBXCDRPageState::tapRow(int index)
{
    // The records can have been cleared or replaced since the row was drawn. redial takes its
    // record by value, so a reload during the dialling does not affect it.
    if (index < 0 || index >= records.size())
        return;
    async::detached(redial(records.at(index)), QStringLiteral("pbx_cdr_page_state: redial"));
}

QCoro::Task<void> PBXCDRPageState::redial(PBXCDRModel record)
{
    const std::shared_ptr<SipModel> sip = m_context.live.accountNow();
    // Account and node are both required; if one is missing, the hub is told which and nothing is
    // dialled.
    if (!sip || sip->sip_server.isEmpty()) {
        tellHub(bus::actions::kNoExtension);
        co_return;
    }
    const std::shared_ptr<SipJoinModel> join = m_context.live.joinNow();
    if (!join || join->hostname.isEmpty()) {
        tellHub(bus::actions::kNoJoin);
        co_return;
    }
    // Calls the party that is not this account, judged by the account in use now and not by
    // ownExtension.
    const QString number = sip->auth_user == record.src ? record.dst : record.src;
    const std::optional<QString> dialable = dialableNumber(number);
    if (!dialable) {
        ui::SnackBars::show(QStringLiteral("Cannot dial \"%1\".").arg(number));
        co_return;
    }
    // The extension is sought in three steps: the user list already loaded, a question to the
    // node, and finally a bare extension made from the number, so a number unknown to both can
    // still be dialled.
    std::shared_ptr<ExtensionModel> ext;
    if (const std::shared_ptr<MoreExtensionsModel> listed = m_context.extensions.userList())
        for (const std::shared_ptr<ExtensionModel> &item : listed->items)
            if (item && item->number == *dialable) {
                ext = item;
                break;
            }
    // From this wait on only local values are used, so the redial carries on even if the page and
    // its state are gone.
    if (!ext)
        ext = co_await join->getExten(*dialable);
    if (!ext)
        ext = std::make_shared<ExtensionModel>(*dialable);
    // An extension marked onHold is not dialled, and no message is shown.
    if (ext->onHold)
        co_return;
    // The call window follows from the call's own events; nothing here waits for the call.
    async::detached(dialExtension(sip, ext, record.isvideocall), QStringLiteral("pbx_cdr_page_state: redial"));
}

QCoro::Task<void> PBXCDRPageState::_handleDisplayDialpad()
{
    ui::Navigator *navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new KeypadWidget);
    // Closing the pad with the back arrow yields no Dial, and nothing happens. The rest uses no
    // member, since the state may have been deleted while the pad was open.
    const std::optional<KeypadWidget::Dial> dial = KeypadWidget::dialFrom(result);
    if (!dial)
        co_return;
    async::detached(dialTyped(dial->to, dial->hasVideo), QStringLiteral("pbx_cdr_page_state: dialpad"));
}

QCoro::Task<void> PBXCDRPageState::_handleShowUsers()
{
    QPointer<PBXCDRPageState> self(this);
    // Lets the bus callback that started this finish first; the state may disappear in between,
    // hence the test of self below.
    co_await async::nextTurn();
    ui::Navigator *navigator = ui::Navigator::root();
    if (!self || !navigator)
        co_return;
    // A copy, with node and account replaced by the current ones, as those in m_context may date
    // from when this page was made.
    HomePageContext context = m_context;
    context.join = m_context.live.joinNow();
    context.sip = m_context.live.accountNow();
    QWidget *page = HubPage::make(HubPage::Users, context);
    if (!page) {
        consoleLog(QStringLiteral("show_users: the users page is not available"));
        co_return;
    }
    const std::optional<QVariant> result = co_await navigator->push(page);
    if (!result)
        co_return;
    // Missing keys or other types lead to empty maps and null pointers, so the single test below
    // covers each incomplete result.
    const QVariantMap data = result->toMap().value(QStringLiteral("data")).toMap();
    const auto sip = data.value(QStringLiteral("sip")).value<std::shared_ptr<SipModel>>();
    const auto user = data.value(QStringLiteral("user")).value<std::shared_ptr<CvUserModel>>();
    if (!sip || !user)
        co_return;
    const bool invalid = user->username == sessionUsername() || user->extens.isEmpty();
    tellHub(bus::actions::kErrorMessage,
            {{QStringLiteral("message"), invalid ? QStringLiteral("502. Invalid extension!") : QStringLiteral("501. Invalid extension!")}});
}

QCoro::Task<void> PBXCDRPageState::_handleShowExtensions()
{
    QPointer<PBXCDRPageState> self(this);
    co_await async::nextTurn();
    ui::Navigator *navigator = ui::Navigator::root();
    if (!self || !navigator)
        co_return;
    // Unlike the users page, this one receives the context as it was stored.
    QWidget *page = HubPage::make(HubPage::Extensions, m_context);
    if (!page) {
        consoleLog(QStringLiteral("show_extensions: the extensions page is not available"));
        co_return;
    }
    const std::optional<QVariant> result = co_await navigator->push(page);
    if (!result)
        co_return;
    const QVariantMap data = result->toMap().value(QStringLiteral("data")).toMap();
    const auto sip = data.value(QStringLiteral("sip")).value<std::shared_ptr<SipModel>>();
    const auto exten = data.value(QStringLiteral("exten")).value<std::shared_ptr<ExtensionModel>>();
    // Both parts are required. Here the dialling is awaited instead of detached, which holds
    // nothing up because this coroutine is itself detached; it works on local values only.
    if (sip && exten)
        co_await sipActions::doDialExtension(sip, exten);
}
