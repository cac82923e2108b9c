/*
 * Decides what the viewer may do with a node user and carries out the block, remove and
 * delete-extension requests. Each action builds a JSON body and passes it to send(), which marks
 * the request as running, waits for the reply and reports a failure in a snack bar. m_running
 * holds one key per running request; it stops the same request from going out twice and answers
 * isBusy(). Removing and blocking end in closeRequested, while deleting an extension keeps the
 * page open and emits changed(). The state can be destroyed during a co_await, so the coroutines
 * test a QPointer to it before they touch members again.
 */
#include "widgets/cvUsers/cv_user_detail_state.h"

#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/dialogs.h"
#include "ui/snack_bar.h"
#include "widgets/user_avatar.h"

#include <QPointer>

namespace {


const QString kDeleteUserKey = QStringLiteral("ADMIN_DELETE_USER");
const QString kBlockKey = QStringLiteral("BLOCK_USER");
// A prefix, completed by the number: extension 101 runs under "DELETE_USER_EXTENSION:101", so two
// different extensions can be deleted at the same time.
const QString kDeleteExtensionKey = QStringLiteral("DELETE_USER_EXTENSION:");

} // namespace

// An administrator gets all three controls for another user but only edit for their own entry.
// Another viewer gets only block, and nothing on their own entry.
CvUserDetailPageState::Controls CvUserDetailPageState::controlsFor(bool admin, bool own)
{
    Controls c;
    c.edit = admin;
    c.block = !own;
    c.remove = !own && admin;
    return c;
}

// A null user is replaced by an empty record, so m_user can be used without a check everywhere
// below. The node and the session may be null and are tested where they are used.
CvUserDetailPageState::CvUserDetailPageState(std::shared_ptr<CvUserModel> user, std::shared_ptr<SipJoinModel> node,
                                             std::shared_ptr<SessionModel> session, QObject *parent)
    : QObject(parent), m_user(user ? std::move(user) : std::make_shared<CvUserModel>()), m_sipj(std::move(node)),
      m_session(std::move(session))
{
}

QString CvUserDetailPageState::sessionUsername() const { return m_session ? m_session->user.username : QString(); }

QString CvUserDetailPageState::sessionId() const { return m_session ? m_session->sessionId : QString(); }

CvUserDetailPageState::~CvUserDetailPageState() { dispose(); }

// The role is that of the viewer on this node. Without a node or a node user the viewer counts as
// no administrator.
bool CvUserDetailPageState::viewerIsAdmin() const
{
    return m_sipj && m_sipj->nodeUser && m_sipj->nodeUser->roleid == QLatin1String("admin");
}

bool CvUserDetailPageState::showsSelf() const
{
    const QString me = sessionUsername();
    // The test for an empty name matters: without a session, a record that has no username would
    // otherwise count as the viewer's own.
    return !me.isEmpty() && m_user->username == me;
}

QString CvUserDetailPageState::shownName() const { return m_user->name.isEmpty() ? QStringLiteral("Unknown") : m_user->name; }

QString CvUserDetailPageState::blockText() const
{
    return m_user->blocked ? QStringLiteral("Unblock this Caller") : QStringLiteral("Block this Caller");
}

// Null entries are skipped, so a position in this list need not match the position in the record's
// extens.
QStringList CvUserDetailPageState::extensionNumbers() const
{
    QStringList out;
    for (const std::shared_ptr<ExtensionModel> &exten : m_user->extens)
        if (exten)
            out << exten->number;
    return out;
}

QString CvUserDetailPageState::avatarUrl() const { return users::avatarAddress(m_user->username); }

// number counts only for DeleteExtension; the other two requests have one fixed key each.
bool CvUserDetailPageState::isBusy(Request request, const QString &number) const
{
    switch (request) {
    case Request::DeleteUser:
        return m_running.contains(kDeleteUserKey);
    case Request::Block:
        return m_running.contains(kBlockKey);
    case Request::DeleteExtension:
        return m_running.contains(kDeleteExtensionKey + number);
    }
    return false;
}

// Claims the key and returns false if it is already taken. Each successful start() needs a
// finish() with the same key, or that request would be refused from then on.
bool CvUserDetailPageState::start(const QString &key)
{
    if (m_running.contains(key))
        return false;
    m_running.insert(key);
    Q_EMIT changed();
    return true;
}

void CvUserDetailPageState::finish(const QString &key)
{
    // The key is released even after dispose(); only the signal is held back then, because the
    // page is closing.
    m_running.remove(key);
    if (!m_disposed)
        Q_EMIT changed();
}

void CvUserDetailPageState::edit() { Q_EMIT closeRequested(kEdit); }

// The arguments are taken by value so that they live in the coroutine's frame while it waits. The
// result is true only if the node accepted the request.
QCoro::Task<bool> CvUserDetailPageState::send(QString key, Json body, QString failure)
{
    QPointer<CvUserDetailPageState> self(this);
    // This copy keeps the node model alive until the reply is there, even if the state is
    // destroyed in the meantime.
    const std::shared_ptr<SipJoinModel> join = m_sipj;
    // The node is tested before start(), so without one no key is left behind. Both cases return
    // false without a snack bar.
    if (!join || !start(key))
        co_return false;
    const std::optional<Json> reply = co_await join->doHttp(std::move(body), this);
    // A missing reply, a reply that is no object and one without "statusCode" all count as
    // failures, just like {"statusCode": 500}.
    const bool ok = reply && reply->is_object() && reply->contains("statusCode") && (*reply)["statusCode"] == 200;
    // With the state gone only the result can be passed on; finish() would touch a destroyed
    // object.
    if (!self)
        co_return ok;
    finish(key);
    if (!ok && !m_disposed)
        ui::SnackBars::show(failure);
    co_return ok;
}

// Removes the user from the node, asking first unless confirmed is true. Without a username, or
// with a removal already running, it returns before the question appears.
QCoro::Task<bool> CvUserDetailPageState::_adminDeleteUser(bool confirmed)
{
    QPointer<CvUserDetailPageState> self(this);
    const QString username = m_user->username;
    if (username.isEmpty() || isBusy(Request::DeleteUser))
        co_return false;
    if (!confirmed) {
        const QString yes = QStringLiteral("Remove");
        const QString question = QStringLiteral("Remove %1 from the node?").arg(username);
        const QStringList choices{QStringLiteral("Cancel"), yes};
        const std::optional<QString> answer = co_await ui::showAlert(shownName(), question, choices);
        // self is tested first because m_disposed is a member. An empty answer differs from yes
        // just as "Cancel" does, so only "Remove" goes on.
        if (!self || m_disposed || answer != yes)
            co_return false;
    }
    Json body = Json::object();
    body["type"] = "ADMIN_DELETE_USER";
    body["admin"] = json::s(sessionUsername());
    body["session"] = json::s(sessionId());
    body["username"] = json::s(username);
    const QString failure = QStringLiteral("Unable to remove this user. Try again later.");
    const bool ok = co_await send(kDeleteUserKey, std::move(body), failure);
    if (ok && self && !m_disposed)
        Q_EMIT closeRequested(kReload);
    co_return ok;
}

QCoro::Task<bool> CvUserDetailPageState::_blockCaller()
{
    QPointer<CvUserDetailPageState> self(this);
    // The request carries the wanted state, the opposite of the current flag: for a blocked user
    // isblocked is sent as false. The local record is left alone, and the page closes with kReload
    // on success.
    const bool block = !m_user->blocked;
    Json body = Json::object();
    body["type"] = "BLOCK_USER";
    body["session"] = json::s(sessionId());
    body["blockedby"] = json::s(sessionUsername());
    body["blockeduser"] = json::s(m_user->username);
    body["isblocked"] = block;
    const QString failure = block ? QStringLiteral("Unable to block this caller. Try again later.")
                                  : QStringLiteral("Unable to unblock this caller. Try again later.");
    const bool ok = co_await send(kBlockKey, std::move(body), failure);
    if (ok && self && !m_disposed)
        Q_EMIT closeRequested(kReload);
    co_return ok;
}

QCoro::Task<bool> CvUserDetailPageState::_deleteUserExtension(QString number, bool confirmed)
{
    QPointer<CvUserDetailPageState> self(this);
    if (isBusy(Request::DeleteExtension, number))
        co_return false;
    if (!confirmed) {
        const QString yes = QStringLiteral("Delete");
        const QString question = QStringLiteral("Delete extension %1 of this user?").arg(number);
        const QStringList choices{QStringLiteral("Cancel"), yes};
        const std::optional<QString> answer = co_await ui::showAlert(shownName(), question, choices);
        if (!self || m_disposed || answer != yes)
            co_return false;
    }
    Json body = Json::object();
    body["type"] = "DELETE_USER_EXTENSION";
    body["admin"] = json::s(sessionUsername());
    body["session"] = json::s(sessionId());
    body["username"] = json::s(m_user->username);
    body["extennum"] = json::s(number);
    // Holds the record beyond the state's life, so the removal below works even if the page has
    // closed while the node was answering.
    const std::shared_ptr<CvUserModel> user = m_user;
    const QString failure = QStringLiteral("Unable to delete extension %1. Try again later.").arg(number);
    const bool ok = co_await send(kDeleteExtensionKey + number, std::move(body), failure);
    // Done outside the self check for that reason; only the signal needs the state. After a
    // failure the record keeps the extension.
    if (ok) {
        // The node no longer has it: the record the list shares shows it gone too.
        user->extens.removeIf([&](const std::shared_ptr<ExtensionModel> &e) { return e && e->number == number; });
        if (self && !m_disposed)
            Q_EMIT changed();
    }
    co_return ok;
}
