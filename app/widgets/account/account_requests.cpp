/*
 * Talks to the central service for the account pages and derives their picture addresses and error
 * texts from the deployment settings. initAccountEdit() and getEdit() both send through post(),
 * which may throw; they log the failure and return an empty value, so a caller tests an optional
 * instead of catching. adoptLoadedProfile() is the step after a successful getEdit() and decides
 * whether the session takes over the loaded profile.
 */
#include "widgets/account/account_requests.h"

#include "core/console.h"
#include "core/net.h"
#include "core/settings.h"
#include "models/user/session_model.h"

#include <chrono>

namespace account {

// Parameters are taken by value because the coroutine outlives the calling expression; a reference
// to a temporary could dangle after the first suspension.
QCoro::Task<http::RawReply> post(std::shared_ptr<SessionModel> session, QString action, std::optional<Json> data,
                                 QPointer<QObject> owner)
{
    Json body = Json::object();
    body["action"] = json::s(action);
    if (data)
        body["data"] = std::move(*data);
    body["session"] = session ? session->toJson() : Json();
    const QUrl url = net::join(DeploymentSettings::current().centralUrl, QStringLiteral("api/account"));
    co_return co_await http::post(url, json::dump(body), net::kDefaultTimeLimit, owner, http::resendFor(body));
}

QCoro::Task<std::optional<AccountEditSettings>> initAccountEdit(std::shared_ptr<SessionModel> session, QPointer<QObject> owner)
{
    try {
        const http::RawReply reply = co_await post(std::move(session), QString::fromLatin1(kInitEdit), std::nullopt, owner);
        if (reply.status != 200) {
            consoleLog(QStringLiteral("exception: INIT_EDIT answered %1").arg(reply.status));
            co_return std::nullopt;
        }
        co_return AccountEditSettings::fromJson(json::parse(reply.body));
    } catch (const std::exception &e) {
        // The parser's message may quote the body: only the kind of failure is printed.
        const bool malformed = dynamic_cast<const json::TypeError *>(&e) != nullptr;
        consoleLog(QStringLiteral("exception: INIT_EDIT %1").arg(malformed ? QStringLiteral("reply does not read as settings")
                                                                           : QString::fromUtf8(e.what())));
    }
    co_return std::nullopt;
}

QCoro::Task<LoadedAccount> getEdit(std::shared_ptr<SessionModel> session, QPointer<QObject> owner)
{
    LoadedAccount loaded;
    try {
        const http::RawReply reply = co_await post(std::move(session), QString::fromLatin1(kGetEdit), std::nullopt, owner);
        if (reply.status != 200) {
            consoleLog(QStringLiteral("exception: GET_EDIT answered %1").arg(reply.status));
            co_return loaded;
        }
        const Json body = json::parseObject(reply.body);
        // account is assigned only after fromJson() has returned, so an exception leaves it empty
        // and the caller sees a failed load.
        loaded.account = MyAccountModel::fromJson(body, &loaded.report);
    } catch (const json::TypeError &) {
        // This handler has to stand before the general one, which prints what(): handlers are
        // tried in order, and a parser's message may quote the reply.
        consoleLog(QStringLiteral("exception: GET_EDIT reply is not an account"));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("exception: GET_EDIT %1").arg(QString::fromUtf8(e.what())));
    }
    co_return loaded;
}

void adoptLoadedProfile(const std::shared_ptr<SessionModel> &session, const MyAccountModel &account,
                        const MyAccountModel::ReadReport &report)
{
    if (!session || !report.profileRead)
        return;
    UserProfileModel &saved = session->user.profile;
    // Only a moved address makes the saved session out of date; other differences are left as they are.
    if (account.profile.address.address == saved.address.address)
        return;
    // Replaces the whole profile, not just the address, and must precede save() because saved
    // refers into the session. A change in address2 alone does not get this far.
    saved = account.profile;
    session->save();
}

QString partReadText() { return QStringLiteral("Some details of your account could not be read."); }

QUrl avatarUrl(const QString &username)
{
    const QUrl base = DeploymentSettings::current().uploadsUrl;
    if (base.isEmpty() || username.isEmpty())
        return QUrl();
    // Percent-encoded, a "/" or "?" in the name cannot reach another path or a query.
    QUrl url = base;
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // TolerantMode keeps the escapes made here: "a/b" becomes "a%2Fb", while the default mode
    // would encode the percent sign again as "%25". With the trailing slashes cut, a base path
    // "/files/" gives "/files/images/a%2Fb.png".
    url.setPath(path + QStringLiteral("/images/") + QString::fromLatin1(QUrl::toPercentEncoding(username)) + QStringLiteral(".png"),
                QUrl::TolerantMode);
    return url;
}

QUrl wallpaperUrl(const QString &url)
{
    const QUrl base = DeploymentSettings::current().centralUrl;
    // PictureBlock takes an empty result as no wallpaper and paints a plain colour without a
    // lookup.
    if (url.isEmpty() || base.isEmpty())
        return QUrl();
    // net::join sets the text as a decoded path: it cannot change the scheme, the host or add a query.
    return net::join(base, url);
}

namespace {

QString supportAddress() { return DeploymentSettings::current().supportEmailAddress; }

// Ends in a space because the support address is appended directly.
const QString kErrorProcessing = QStringLiteral(
    "There was an error processing your request. Admin has been notified. Please try again later or email ");

} // namespace

QString errorText() { return kErrorProcessing + supportAddress(); }

QString buildErrorTitle() { return QStringLiteral("401: ") + kErrorProcessing + supportAddress(); }

QString buildErrorSubtitle() { return QStringLiteral("If error persists, please contact ") + supportAddress(); }

} // namespace account
