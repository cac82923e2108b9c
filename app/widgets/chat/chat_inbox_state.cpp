/*
 * Loads the inbox and starts conversations from it. initState hooks up the main bus and the resume
 * callback, and both lead, like the first load, to _loadMore, which pings the node, gets its keys,
 * posts the request and replaces rows. tapRow and _doCompose put the chosen contact into Globals
 * before a conversation is asked for or opened. Since a coroutine can outlive the object or its
 * dispose, _loadMore checks self and m_disposed after its awaits, before it goes on with members.
 */
#include "widgets/chat/chat_inbox_state.h"

#include "widgets/chat/chat_node.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/compose_msg_widget.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "globals/globals.h"
#include "models/sip/node_http.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/user_avatar.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include <exception>

using namespace std::chrono_literals;

// For a message the user sent to Ann this gives Ann from to and toname; for Ann's answer it gives
// her again, from from and fromname.
CvChatInbox2PageState::Peer CvChatInbox2PageState::peerOf(const CvInboxModel &row)
{
    if (row.isMine())
        return {row.to, row.toname};
    return {row.from, row.fromname};
}

// The time is passed in, so rowsShown can measure all its rows against the same instant.
CvChatInbox2PageState::Row CvChatInbox2PageState::rowFor(const CvInboxModel &row, const QDateTime &now)
{
    const Peer peer = peerOf(row);
    return {peer.name, chat::timeText(row.created, now), row.message, users::avatarAddress(peer.username)};
}

QList<CvChatInbox2PageState::Row> CvChatInbox2PageState::rowsShown(const QDateTime &now) const
{
    QList<Row> out;
    out.reserve(rows.size());
    for (const CvInboxModel &row : rows)
        out.append(rowFor(row, now));
    return out;
}

CvChatInbox2PageState::CvChatInbox2PageState(HomePageContext context, QObject *parent)
    : QObject(parent), m_screen(std::move(context))
{
}

CvChatInbox2PageState::~CvChatInbox2PageState() { dispose(); }

void CvChatInbox2PageState::initState()
{
    m_screen.start(
        this, [this](const QString &action) { onMainBus(action); },
        [this] { async::detached(_loadMore(), QStringLiteral("chat inbox: resumed")); });
    async::detached(_loadMore(), QStringLiteral("chat inbox: load"));
}

// Runs twice when the page closes, from the page's destructor and from this class's own, so it has
// to bear repetition. A load still waiting sees the flag at its next check and ends without a
// signal.
void CvChatInbox2PageState::dispose()
{
    m_disposed = true;
    m_screen.stop();
}

void CvChatInbox2PageState::onMainBus(const QString &action)
{
    if (action == bus::actions::kReload || action == bus::actions::kReloadChatInbox)
        async::detached(_loadMore(), QStringLiteral("chat inbox: reload"));
}

QCoro::Task<void> CvChatInbox2PageState::_loadMore()
{
    QPointer<CvChatInbox2PageState> self(this);
    if (m_disposed)
        co_return;
    // Counts loads that were begun, including those that end at the ping or for want of keys.
    ++m_loadsStarted;
    const QString host = m_screen.node().hostname;
    const bool reachable = co_await httpCvPing(host, QPointer<QObject>(this));
    if (!self || m_disposed)
        co_return;
    // Returning here leaves rows and loading as they were; loading is switched on only further
    // down, once the node has answered and its keys are there.
    if (!reachable) {
        ui::SnackBars::show(QStringLiteral("506: No network connection!"), 4000);
        co_return;
    }
    std::optional<chat::NodeKeys> node;
    try {
        node = co_await m_screen.ensureKeys();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("230: ex= %1").arg(QString::fromUtf8(e.what())));
    }
    // node is still empty when ensureKeys threw, so the logged failure ends the load here.
    if (!self || m_disposed || !node)
        co_return;
    loading = true;
    Q_EMIT changed();

    Json request = Json::object();
    request["type"] = "INBOX_MORE";
    request["q"] = "";
    request["skip"] = 0;
    request["username"] = json::s(m_screen.user());
    try {
        const http::RawReply reply = co_await chat::post(*node, request, QPointer<QObject>(this));
        if (!self || m_disposed)
            co_return;
        if (reply.status == 200) {
            consoleLog(QStringLiteral("INBOX_MORE success!"));
            try {
                const Json decoded = json::parseObject(reply.body);
                // Two results have to be good: the HTTP status and the statusCode inside the body.
                // The type is tested before get, so a text "200" does not count, and the old rows
                // stay.
                if (json::present(decoded, "statusCode") && decoded["statusCode"].is_number_integer()
                    && decoded["statusCode"].get<qint64>() == 200) {
                    // Cleared only once the reply is accepted. An accepted reply without data
                    // therefore empties the inbox, while a refused or unreadable one keeps the
                    // earlier rows.
                    rows.clear();
                    if (json::present(decoded, "data")) {
                        const Json &data = decoded["data"];
                        if (!data.is_array())
                            throw json::TypeError("\"data\" is not a list");
                        for (const Json &item : data)
                            rows.append(CvInboxModel::fromJson(item));
                    }
                }
            } catch (const std::exception &e) {
                consoleLog(QStringLiteral("419: ex=%1").arg(QString::fromUtf8(e.what())));
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        consoleLog(QStringLiteral("230: ex= %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self || m_disposed)
        co_return;
    // Reached after a failed post or a bad reply too, so the busy indicator goes away and the list
    // returns. There is no await between filling rows and this signal, so the view does not draw a
    // half-filled list.
    loading = false;
    Q_EMIT changed();
}

void CvChatInbox2PageState::tapRow(int index)
{
    if (index < 0 || index >= rows.size())
        return;
    // Copied, so the values do not depend on the list, which a reload replaces.
    const CvInboxModel row = rows.at(index);
    const Peer peer = peerOf(row);
    Globals::app().chatContact = CvContactModel{peer.username, peer.name, QString()};
    Globals::app().chatInboxRow = row;
    const std::shared_ptr<BroadcastChannel> home = m_screen.context().live.homeBus;
    // Posted on a later turn, after the tap handler has returned. The lambda holds the bus itself
    // and not this object, so the message still goes out if the inbox is destroyed first.
    QTimer::singleShot(0, [home] {
        if (home)
            bus::post(home, bus::actions::kShowChatPage);
    });
}

QCoro::Task<void> CvChatInbox2PageState::_doCompose()
{
    QPointer<CvChatInbox2PageState> self(this);
    // Lets the click handler that started this return before a new screen is pushed.
    co_await async::nextTurn();
    ui::Navigator *navigator = ui::Navigator::root();
    if (!self || !navigator)
        co_return;
    const std::optional<QVariant> result = co_await navigator->push(new CvComposeMsgWidget(m_screen.context()));
    consoleLog(QStringLiteral("result= %1").arg(result ? result->toString() : QStringLiteral("null")));
    const std::optional<CvContactModel> contact = CvComposeMsgWidget::contactFrom(result);
    // No contact in the result ends the flow here, with the global chatContact unchanged.
    if (!contact)
        co_return;
    Globals::app().chatContact = *contact;
    CvInboxModel row;
    row.id = contact->to;
    // Asked for again, because the navigator found earlier may be gone after the wait for the
    // compose screen.
    navigator = ui::Navigator::root();
    if (!navigator)
        co_return;
    // The conversation's own back navigation closes it; nothing waits for its result.
    async::detached([](ui::Navigator *nav, CvInboxModel row, CvContactModel contact, HomePageContext context) -> QCoro::Task<void> {
        // The lambda captures nothing and gets its values as parameters: those are copied into the
        // coroutine's frame, while captures would vanish with the temporary lambda at the end of
        // the statement.
        co_await nav->push(new CvChatPage(row, contact, context));
    }(navigator, row, *contact, m_screen.context()), QStringLiteral("chat inbox: compose"));
}
