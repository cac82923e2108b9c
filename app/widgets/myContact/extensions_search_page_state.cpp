/*
 * Turns typed text into encrypted requests to the node and keeps the newest answered result in
 * rows. search() numbers its requests so that overlapping replies sort themselves out; choose()
 * then uses an index into the same rows to fetch one extension and ask for closing. Both are
 * coroutines that may outlive the object, so they check a QPointer after waiting and before
 * touching members.
 */
#include "widgets/myContact/extensions_search_page_state.h"

#include "core/async.h"
#include "core/console.h"
#include "globals/common.h"
#include "helper/aes_helper.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"
#include "widgets/myContact/contact_rows.h"

#include <QPointer>

ExtensionsSearchPageState::ExtensionsSearchPageState(std::shared_ptr<SipJoinModel> join, std::shared_ptr<SessionModel> session,
                                                     QObject *parent)
    : QObject(parent), m_join(std::move(join)), m_session(std::move(session))
{
}

QList<ExtensionsSearchPageState::Row> ExtensionsSearchPageState::shownRows() const
{
    QList<Row> shown;
    shown.reserve(rows.size());
    // Order and length match rows, so a drawn row's index is valid for choose(). Only these copies
    // are shortened; the fetch uses the full extension.
    for (const TypeAheadExtensionModel &row : rows)
        shown.append(Row{ellipsized(row.name, kMaxTextLength), ellipsized(row.extension, kMaxTextLength)});
    return shown;
}

QCoro::Task<void> ExtensionsSearchPageState::search(QString q)
{
    QPointer<ExtensionsSearchPageState> self(this);
    // Taken before the first wait, so the numbers follow the order of typing.
    const quint64 sequence = ++m_sent;
    co_await async::nextTurn();
    if (!self || !m_join)
        co_return;
    try {
        Json request = Json::object();
        request["type"] = "TYPEAHEAD_EXTENSIONS";
        request["q"] = json::s(q);
        request["username"] = json::s(m_session ? m_session->user.username : QString());
        Json envelope = Json::object();
        // The node's own key and IV encrypt the request, and the envelope carries nothing but the
        // result.
        envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), m_join->kiv_key, m_join->kiv_iv));
        const http::RawReply reply = co_await http::post(http::nodeUrl(m_join->hostname, QStringLiteral("api")),
                                                         json::dump(envelope), net::kDefaultTimeLimit, this,
                                                         http::resendFor(request));
        if (!self || reply.status != 200)
            co_return;
        // An older query answered late never replaces the rows of a newer one.
        if (sequence < m_answered)
            co_return;
        const Json decoded = json::parseObject(reply.body);
        QList<TypeAheadExtensionModel> fresh;
        if (json::present(decoded, "data")) {
            const Json &data = decoded["data"];
            if (!data.is_array())
                throw json::TypeError("\"data\" is not a list");
            for (const Json &item : data)
                fresh.append(TypeAheadExtensionModel::fromJson(item));
        }
        // Set only once the whole reply has parsed, so a malformed one leaves the old rows and
        // still lets an earlier query answer. With queries 1 and 2 out, reply 2 sets this to 2 and
        // reply 1 is then dropped, as 1 < 2.
        m_answered = sequence;
        rows = fresh;
        Q_EMIT rowsChanged();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("TYPEAHEAD_EXTENSIONS: ex= %1").arg(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> ExtensionsSearchPageState::choose(int index)
{
    QPointer<ExtensionsSearchPageState> self(this);
    if (index < 0 || index >= rows.size() || !m_join)
        co_return;
    // This copy keeps the node's model alive during the fetch even if the page closes.
    const std::shared_ptr<SipJoinModel> join = m_join;
    const std::shared_ptr<ExtensionModel> ext = co_await join->getExten(rows.at(index).extension);
    if (!self)
        co_return;
    // The page stays open with its rows, so the user can tap again.
    if (!ext) {
        ui::SnackBars::show(QStringLiteral("Unable to get extension info. Try again later."));
        co_return;
    }
    QVariantMap result;
    result.insert(QStringLiteral("data"), QVariant::fromValue(ext));
    Q_EMIT closeRequested(QVariant(result));
}
