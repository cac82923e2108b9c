/*
 * Holds a conversation's messages, newest first, and keeps them in step with the node. Loads and
 * sends run as detached coroutines, which check after their waits that the object still exists and
 * is not disposed before they touch it. A load at offset 0 merges the newest page into the held
 * list, and any other offset appends older messages. messagesChanged carries the first index
 * affected, while changed reports the loading and composing flags.
 */
#include "widgets/chat/chat_page_state.h"

#include "widgets/chat/chat_node.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "core/console.h"
#include "core/settings.h"
#include "ui/snack_bar.h"

#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <qcoro/qcorotimer.h>

#include <exception>

using namespace std::chrono_literals;

namespace {

// The node keeps no id we read, so a message is known by what it says, when and from whom.
QString identity(const CvMessageModel &m)
{
    // The separator keeps neighbouring fields apart; without it "ab" followed by "c" would equal
    // "a" followed by "bc".
    const QChar sep(0x1f);
    return m.inboxid + sep + m.created + sep + m.from + sep + m.message + sep + m.attachment;
}

// Checks the status inside the reply's body, which is separate from the HTTP status. A missing
// value or the text "200" does not pass.
bool isStatus200(const Json &decoded)
{
    return json::present(decoded, "statusCode") && decoded["statusCode"].is_number_integer()
        && decoded["statusCode"].get<qint64>() == 200;
}

} // namespace

CvChatPageState::CvChatPageState(CvInboxModel row, CvContactModel contact, HomePageContext context, QObject *parent)
    : QObject(parent), _contact(std::move(contact)), inboxRow(std::move(row)), m_screen(std::move(context))
{
    connect(&field, &ui::TextController::textChanged, this, [this] { updateComposing(); });
}

void CvChatPageState::updateComposing()
{
    // While a message is on its way the send stays off: its text is still in the field, and a second press
    // would send it twice.
    const bool now = !field.text().isEmpty() && !m_sending;
    // Signals only on a real change, so typing further characters into a filled field does not
    // notify the view each time.
    if (now != composing) {
        composing = now;
        Q_EMIT changed();
    }
}

// dispose() may already have run from the page; a second run only sets the same flag and stops the
// screen again.
CvChatPageState::~CvChatPageState() { dispose(); }

void CvChatPageState::initState()
{
    m_screen.start(
        this,
        [this](const QString &action) {
            if (action == bus::actions::kNewMessageRead)
                reload();
        },
        [this] {
            consoleLog(QStringLiteral("chat page resumed: reload"));
            reload();
        });
    _loadMore(0);
}

void CvChatPageState::dispose()
{
    m_disposed = true;
    m_screen.stop();
}

void CvChatPageState::backToInbox() const { m_screen.tellHub(bus::actions::kShowChatInbox); }

// The newest page, merged; asking again for the last older offset would only repeat that page.
void CvChatPageState::reload() { _loadMore(0); }

void CvChatPageState::setLoading(bool on)
{
    if (loading == on)
        return;
    loading = on;
    Q_EMIT changed();
}

// Leaves the loading flag alone: reloads run without raising it, and only askOlder() does so
// before calling this.
void CvChatPageState::_loadMore(int skip, const QString &tag)
{
    if (m_disposed)
        return;
    if (!tag.isEmpty())
        consoleLog(QStringLiteral("_loadMore(%1, %2)").arg(skip).arg(tag));
    async::detached(runLoad(skip), QStringLiteral("chat page: load"));
}

void CvChatPageState::askOlder()
{
    if (loading || m_disposed)
        return;
    // Raised before the load starts, so the scroll events that follow stop at the check above
    // instead of asking for the same page again.
    setLoading(true);
    // The number of messages held is the offset of the next older one: with 40 held, the node is
    // asked to skip 40.
    _loadMore(int(messages.size()), kEndOfPage);
}

QCoro::Task<void> CvChatPageState::runLoad(int skip)
{
    QPointer<CvChatPageState> self(this);
    co_await loadOnce(skip);
    if (self)
        ++m_loadsFinished;
}

QCoro::Task<void> CvChatPageState::loadOnce(int skip)
{
    QPointer<CvChatPageState> self(this);
    // Lets the caller finish first, so a load started from a signal handler or a constructor does
    // not run inside it.
    co_await async::nextTurn();
    // self has to be tested first: if the object is gone, reading m_disposed would touch freed
    // memory. The same order is kept after the later waits.
    if (!self || m_disposed)
        co_return;
    ++m_loadsStarted;
    std::optional<chat::NodeKeys> node;
    try {
        node = co_await m_screen.ensureKeys();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("213: ex= %1").arg(QString::fromUtf8(e.what())));
        if (self && !m_disposed)
            setLoading(false);
        co_return;
    }
    // Still without keys: nothing is sent and the loading flag stays as it is.
    if (!self || m_disposed || !node)
        co_return;
    Json request = Json::object();
    request["type"] = "MESSAGES_MORE";
    request["inboxid"] = json::s(m_screen.user());
    request["username"] = json::s(m_screen.user());
    request["q"] = "";
    request["skip"] = skip;
    try {
        const http::RawReply reply = co_await chat::post(*node, request, QPointer<QObject>(this));
        if (!self || m_disposed)
            co_return;
        if (reply.status == 200) {
            consoleLog(QStringLiteral("MESSAGES_MORE success!"));
            try {
                const Json decoded = json::parseObject(reply.body);
                if (isStatus200(decoded)) {
                    // Collected apart from messages and applied only after every item has been
                    // read, so an exception halfway leaves the held list as it was.
                    QList<CvMessageModel> page;
                    if (json::present(decoded, "data")) {
                        const Json &data = decoded["data"];
                        if (!data.is_array())
                            throw json::TypeError("\"data\" is not a list");
                        // The two names repeat in every message: held once, shared by all.
                        const QString user = m_screen.user();
                        // Assigning an equal string looks idle, but QString shares its data on
                        // assignment, so the message drops its own copy of the name.
                        auto shared = [&](QString &name) {
                            if (name == user)
                                name = user;
                            else if (name == _contact.to)
                                name = _contact.to;
                        };
                        for (const Json &item : data) {
                            CvMessageModel m = CvMessageModel::fromJson(item);
                            shared(m.inboxid);
                            shared(m.from);
                            page.append(std::move(m));
                        }
                    }
                    lastOffset = skip;
                    applyPage(skip, page);
                    m_screen.tellHub(bus::actions::kResetUnread);
                }
            } catch (const std::exception &e) {
                // A page that does not read as a whole changes nothing.
                consoleLog(QStringLiteral("419: ex=%1").arg(QString::fromUtf8(e.what())));
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        consoleLog(QStringLiteral("213: ex= %1").arg(QString::fromUtf8(e.what())));
    }
    // Reached after a failed request too, so that askOlder() can try again.
    if (self && !m_disposed)
        setLoading(false);
}

void CvChatPageState::applyPage(int skip, const QList<CvMessageModel> &page)
{
    for (const CvMessageModel &m : page) {
        const Attachment a = attachmentOf(m);
        if (a.kind == Attachment::Kind::Refused)
            consoleLog(QStringLiteral("attachment refused: not an http(s) address (scheme \"%1\")")
                           .arg(QUrl(m.attachment).scheme()));
    }
    if (skip == 0) {
        // An empty newest page means the conversation is empty, so the older messages held go as
        // well.
        if (page.isEmpty()) {
            messages.clear();
            Q_EMIT messagesChanged(0);
            return;
        }
        // The fresh page first, then what is held and not in it: older pages stay, nothing twice.
        QHash<QString, int> fresh;
        // Counted rather than just noted, so two messages with the same content and time remain
        // two. With a fresh page A, A, B and A, C held, the held A uses up one count and only C is
        // added, giving A, A, B, C.
        for (const CvMessageModel &m : page)
            ++fresh[identity(m)];
        QList<CvMessageModel> merged = page;
        for (const CvMessageModel &m : std::as_const(messages)) {
            auto it = fresh.find(identity(m));
            if (it != fresh.end() && it.value() > 0) {
                --it.value();
                continue;
            }
            merged.append(m);
        }
        // A reload that brings nothing new sends no signal, which spares the view a full layout
        // and repaint.
        if (merged.size() == messages.size()) {
            bool same = true;
            for (qsizetype i = 0; same && i < merged.size(); ++i)
                same = identity(merged.at(i)) == identity(messages.at(i));
            if (same)
                return;
        }
        messages = merged;
        Q_EMIT messagesChanged(0);
        return;
    }
    // Messages that arrived since the last load shift the node's offsets: with 40 held and 2 new
    // ones, skipping 40 returns 2 that are already here. These are dropped by count, so holding A,
    // B and receiving B, C appends only C and signals index 2.
    QHash<QString, int> held;
    for (const CvMessageModel &m : std::as_const(messages))
        ++held[identity(m)];
    const int first = int(messages.size());
    for (const CvMessageModel &m : page) {
        auto it = held.find(identity(m));
        if (it != held.end() && it.value() > 0) {
            --it.value();
            continue;
        }
        messages.append(m);
    }
    if (messages.size() > first)
        Q_EMIT messagesChanged(first);
}

void CvChatPageState::_handleSubmitted(const QString &text)
{
    if (m_sending)
        return;
    // Text of spaces alone is not sent; the field is emptied instead.
    if (text.trimmed().isEmpty()) {
        field.clear();
        return;
    }
    // The text stays in the field until the node has taken it: a node that fails or never answers loses
    // nothing of what was typed.
    m_sending = true;
    // Runs after the flag is set, since it reads m_sending to turn the send button off.
    updateComposing();
    async::detached(_send(text), QStringLiteral("chat page: send"));
}

QCoro::Task<void> CvChatPageState::_send(QString text)
{
    QPointer<CvChatPageState> self(this);
    // The trimmed text is what goes out; the untrimmed one is kept to compare with the field
    // afterwards.
    const QString message = text.trimmed();
    co_await async::nextTurn();
    if (!self || m_disposed)
        co_return;
    bool accepted = false;
    try {
        const std::optional<chat::NodeKeys> node = co_await m_screen.ensureKeys();
        if (!self || m_disposed)
            co_return;
        // Without keys nothing is sent, accepted stays false, and the user is told so at the end.
        if (node) {
            Json request = Json::object();
            request["type"] = "NEW_MESSAGE";
            request["username"] = json::s(m_screen.user());
            request["from"] = json::s(m_screen.user());
            request["to"] = json::s(_contact.to);
            request["roomid"] = "";
            request["message"] = json::s(message);
            request["attachment"] = "";
            const http::RawReply reply = co_await chat::post(*node, request, QPointer<QObject>(this));
            if (!self || m_disposed)
                co_return;
            if (reply.status == 200) {
                try {
                    // Both the HTTP status and the body's own status must be 200. A body that
                    // cannot be read counts as not sent.
                    accepted = isStatus200(json::parseObject(reply.body));
                } catch (const std::exception &e) {
                    consoleLog(QStringLiteral("419: ex=%1").arg(QString::fromUtf8(e.what())));
                }
            }
        }
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        consoleLog(QStringLiteral("301: ex= %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self || m_disposed)
        co_return;
    // Cleared before updateComposing(), which would otherwise keep the send button off.
    m_sending = false;
    if (accepted) {
        // What was typed while it went stays for the next message.
        if (field.text() == text)
            field.clear();
        updateComposing();
        // The sent message is not added locally; it appears when the newest page is fetched.
        _loadMore(0);
        co_return;
    }
    updateComposing();
    ui::SnackBars::show(QStringLiteral("Message not sent. Your text is still in the message field."));
}

CvChatPageState::Attachment CvChatPageState::attachmentOf(const CvMessageModel &message)
{
    Attachment out;
    if (message.attachment.isEmpty())
        return out;
    QUrl url;
    if (message.attachment.startsWith(QLatin1Char('/'))) {
        QString base = DeploymentSettings::current().centralUrl.toString(QUrl::FullyEncoded);
        // The attachment brings its own leading slash, so a base ending in "/" joined with
        // "/a.png" would get two.
        while (base.endsWith(QLatin1Char('/')))
            base.chop(1);
        url = QUrl(base + message.attachment, QUrl::StrictMode);
    } else {
        url = QUrl(message.attachment, QUrl::StrictMode);
    }
    const QString scheme = url.scheme().toLower();
    // Needs an http or https scheme and a host. A bare "a.png" has neither and a file address has
    // the wrong scheme, so both are refused and get the placeholder.
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("https") || scheme == QLatin1String("http"))) {
        out.kind = Attachment::Kind::Fetch;
        out.url = url;
    } else {
        out.kind = Attachment::Kind::Refused;
    }
    return out;
}
