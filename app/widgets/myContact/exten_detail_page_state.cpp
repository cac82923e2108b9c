/*
 * Turns the page's actions into requests to a node and reports back through signals. The
 * constructor fixes the join and the viewer's rights; rename, setPublic and deleteOrRemove then go
 * through nodeRequest(), which asks the page to close on success. toggleBlock() instead talks to
 * the extension's own host and leaves the page open, and uploadAvatar() posts a form. m_busy is
 * shared by the JSON requests, and every change of it emits changed(). After a wait this object
 * may be gone, so a QPointer is checked before members are touched.
 */
#include "widgets/myContact/exten_detail_page_state.h"

#include "core/console.h"
#include "core/net.h"
#include "globals/common.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_join_model.h"
#include "models/user/session_model.h"
#include "ui/snack_bar.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

// An owner who is no administrator gets upload and nameField but neither deleteCard nor publicBox,
// so deleteText() then reads "Remove from list".
ExtenDetailPageState::Controls ExtenDetailPageState::controlsFor(bool admin, bool own)
{
    Controls c;
    c.upload = admin || own;
    c.nameField = admin || own;
    c.deleteCard = admin;
    c.publicBox = admin;
    return c;
}

// A null exten becomes an empty record, so m_exten can be dereferenced everywhere. m_join is
// declared after m_context and reads the member, not the parameter that has just been moved from;
// keep that order.
ExtenDetailPageState::ExtenDetailPageState(std::shared_ptr<ExtensionModel> exten, ExtensionsContext context, QObject *parent)
    : QObject(parent), m_exten(exten ? std::move(exten) : std::make_shared<ExtensionModel>()), m_context(std::move(context)),
      m_join(m_context.joinNow())
{
    m_nodeAddress = (m_join ? m_join->hostname : QString()) + QStringLiteral(":8180");
    // With no name the number stands in: name "" and number "204" show "204". m_title keeps this
    // first value, while rename() changes m_shownName.
    m_shownName = m_exten->name.isEmpty() ? m_exten->number : m_exten->name;
    m_title = m_shownName;
    // The empty check matters: without a session sessionUsername() is empty too, and an extension
    // without a user would count as the viewer's own.
    m_own = !m_exten->username.isEmpty() && m_exten->username == sessionUsername();
    m_admin = m_join && m_join->nodeUser && m_join->nodeUser->roleid == QLatin1String("admin");
}

QString ExtenDetailPageState::sessionUsername() const
{
    const std::shared_ptr<SessionModel> session = m_context.sessionNow();
    return session ? session->user.username : QString();
}

QString ExtenDetailPageState::sessionId() const
{
    const std::shared_ptr<SessionModel> session = m_context.sessionNow();
    return session ? session->sessionId : QString();
}

QString ExtenDetailPageState::blockText() const
{
    return m_exten->isblocked ? QStringLiteral("Unblock this Caller") : QStringLiteral("Block this Caller");
}

QString ExtenDetailPageState::deleteText() const
{
    return controls().deleteCard ? QStringLiteral("Delete this Extension") : QStringLiteral("Remove from list");
}

bool ExtenDetailPageState::isPublic() const { return m_exten->public_ == QLatin1String("1"); }

QString ExtenDetailPageState::deleteQuestion() const
{
    // Question, answer and deleteOrRemove() all branch on m_admin, so what the user confirms is
    // what is sent.
    return m_admin ? QStringLiteral("Delete extension %1 from the node?").arg(m_exten->number)
                   : QStringLiteral("Remove extension %1 from your list?").arg(m_exten->number);
}

QString ExtenDetailPageState::deleteAnswer() const { return m_admin ? QStringLiteral("Delete") : QStringLiteral("Remove"); }

QString ExtenDetailPageState::avatarAddress() const
{
    // The number is encoded because it may hold characters with a meaning in a URL: "#5" ends up
    // as "exten-%235.png". Both values go in with one arg() call, so a percent sequence in them is
    // not taken for a place marker.
    return QStringLiteral("https://%1/images/exten-%2.png")
        .arg(m_nodeAddress, QString::fromLatin1(QUrl::toPercentEncoding(m_exten->number)));
}

QCoro::Task<std::optional<QString>> ExtenDetailPageState::avatarPicture() const
{
    co_return co_await m_context.pictureOf(avatarAddress());
}

void ExtenDetailPageState::setBusy(bool on)
{
    m_busy = on;
    Q_EMIT changed();
}

// The strings are taken by value because they must survive the suspension. A refused call returns
// false without requestFinished, so listeners hear just of requests that went out.
QCoro::Task<bool> ExtenDetailPageState::nodeRequest(QString type, QString member, QString value)
{
    QPointer<ExtenDetailPageState> self(this);
    const std::shared_ptr<SipJoinModel> join = m_join;
    if (m_exten->number.isEmpty() || !join || m_busy)
        co_return false;
    setBusy(true);
    Json body = Json::object();
    body["type"] = json::s(type);
    // Removing from a list is done in the user's own name, hence "username"; the other request
    // types name the sender as "admin".
    if (type == QLatin1String("UNLIST_EXTENSION"))
        body["username"] = json::s(sessionUsername());
    else
        body["admin"] = json::s(sessionUsername());
    body["session"] = json::s(sessionId());
    body["exten"] = json::s(m_exten->number);
    if (!member.isEmpty())
        body[json::s(member)] = json::s(value);
    const std::optional<Json> reply = co_await join->doHttp(std::move(body), this);
    // No reply, a reply that is no object and one without a statusCode all count as failure; the
    // checks come first because the lookup needs an object that has the key.
    const bool ok = reply && reply->is_object() && reply->contains("statusCode") && (*reply)["statusCode"] == 200;
    if (self) {
        // Busy ends before the signals go out, so a slot that starts the next request is not
        // refused.
        setBusy(false);
        Q_EMIT requestFinished(type, ok);
        if (ok)
            Q_EMIT closeRequested(QVariant(kReload));
    }
    co_return ok;
}

QCoro::Task<QString> ExtenDetailPageState::rename(QString typed)
{
    const QString text = typed.trimmed();
    // While another request runs the name stays as typed and goes out when the field is left again.
    if (text.isEmpty() || text == m_shownName || m_busy)
        co_return text;
    // Set before the request, since nodeRequest() emits changed() as it starts and the labels
    // drawn then should carry the new name.
    m_shownName = text;
    co_await nodeRequest(QStringLiteral("ADMIN_EDIT_EXTENSION"), QStringLiteral("displayname_val"), text);
    co_return text;
}

QCoro::Task<void> ExtenDetailPageState::setPublic(bool on)
{
    if (m_busy) {
        // One request at a time: the box shows what was last asked of the node.
        Q_EMIT changed();
        co_return;
    }
    // Written first for the same reason: the changed() at the start of the request redraws the box
    // from this value.
    m_exten->public_ = on ? QStringLiteral("1") : QStringLiteral("0");
    co_await nodeRequest(QStringLiteral("ADMIN_EDIT_EXTENSION"), QStringLiteral("public_val"), m_exten->public_);
}

QCoro::Task<void> ExtenDetailPageState::toggleBlock()
{
    QPointer<ExtenDetailPageState> self(this);
    if (m_busy)
        co_return;
    setBusy(true);
    // The target is fixed before the wait and stored as it is afterwards; negating the flag again
    // then could go wrong if the shared record had changed meanwhile.
    const bool block = !m_exten->isblocked;
    Json data = Json::object();
    data["isblock"] = block;
    data["extension"] = json::s(m_exten->number);
    data["username"] = json::s(m_exten->username);
    Json body = Json::object();
    body["action"] = "BLOCK_CALLER";
    const std::shared_ptr<SessionModel> session = m_context.sessionNow();
    body["session"] = session ? session->toJson() : Json::object();
    body["data"] = data;
    bool ok = false;
    // An exception must not leave this method, or setBusy(false) would be skipped and later
    // requests refused.
    try {
        // The HTTP status only says that the node was reached; its own statusCode says whether it blocked.
        const Json result = co_await httpCv(m_exten->hostname, body, this);
        const bool reached = result.contains("statusCode") && result["statusCode"] == 200;
        const Json *answer = result.contains("data") ? &result["data"] : nullptr;
        // Both codes must be 200: an outer 200 with an inner 403 leaves the flag as it was.
        ok = reached && answer && answer->is_object() && answer->contains("statusCode") && (*answer)["statusCode"] == 200;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("BLOCK_CALLER: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!self)
        co_return;
    // The node did what was asked: the label says so now, not only after the list reloads.
    if (ok)
        m_exten->isblocked = block;
    // Comes after the flag is stored, so the changed() it emits redraws blockText() with the new
    // wording.
    setBusy(false);
    Q_EMIT requestFinished(QStringLiteral("BLOCK_CALLER"), ok);
}

QCoro::Task<void> ExtenDetailPageState::deleteOrRemove()
{
    if (m_busy)
        co_return;
    if (m_admin)
        co_await nodeRequest(QStringLiteral("ADMIN_DELETE_EXTENSION"), QString(), QString());
    else
        co_await nodeRequest(QStringLiteral("UNLIST_EXTENSION"), QString(), QString());
}

QCoro::Task<bool> ExtenDetailPageState::uploadAvatar(QString path)
{
    QPointer<ExtenDetailPageState> self(this);
    const QString host = m_join ? m_join->hostname : QString();
    if (m_exten->number.isEmpty() || host.isEmpty())
        co_return false;
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::ReadOnly)) {
        consoleLog(QStringLiteral("1065: ex=cannot read %1").arg(path));
        co_return false;
    }
    auto *multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    auto field = [&](const QString &name, const QString &value) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader, QStringLiteral("form-data; name=\"%1\"").arg(name));
        part.setBody(value.toUtf8());
        multi->append(part);
    };
    field(QStringLiteral("sessionId"), sessionId());
    field(QStringLiteral("username"), sessionUsername());
    field(QStringLiteral("exten_num"), m_exten->number);
    QHttpPart filePart;
    // Quotes and line breaks of a file name would end the header early.
    QString fileName = QFileInfo(path).fileName();
    fileName.remove(QLatin1Char('"')).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    filePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(fileName));
    filePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/png"));
    filePart.setBodyDevice(file.get());
    // setBodyDevice() takes no ownership and reads the file while sending, so the file must stay
    // open that long; as a child of the multipart it lives as long as the form.
    file.release()->setParent(multi);
    multi->append(filePart);

    QNetworkRequest request = net::request(http::nodeUrl(host, QStringLiteral("uploadextensionavatar")));
    // Released through deleteLater(), since this coroutine may be resumed from the reply's own
    // signal, where deleting it at once is not allowed.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> reply(net::post(request, multi),
                                                                    [](QNetworkReply *r) { r->deleteLater(); });
    // Leaving the page gives the upload up.
    net::abortWhenGone(this, reply.get());
    const bool finished = co_await qCoro(reply.get()).waitForFinished(net::timeLimit(http::kTimeout));
    if (!finished) {
        reply->abort();
        // Any other failure of the upload goes unsaid (the old picture stays), but a node that never answered
        // would otherwise look like an upload still on its way.
        if (self)
            ui::SnackBars::show(http::noAnswerText());
        co_return false;
    }
    // A reply without an HTTP status, such as after a refused connection, gives 0 here and so
    // false.
    co_return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

void ExtenDetailPageState::pictureReplaced()
{
    // The new picture has the old address: every cache still holds the old one for it.
    m_context.forget(avatarAddress());
}
