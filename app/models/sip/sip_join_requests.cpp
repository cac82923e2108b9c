// Joining a node, leaving it, and the encrypted requests to it.
//
// Every request to a node is POSTed as {"data": <AES of the request's JSON text>} with the key and IV of the
// record that Globals::sip_joins holds under the node's host name. Nothing here prints a request body: they
// carry the session id, the device token and, for the administration requests, a password.
#include "models/sip/sip_join_model.h"

#include "core/bus.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "core/logger.h"
#include "core/redact.h"
#include "globals/wssclient.h"
#include "helper/aes_helper.h"
#include "models/myContact/extension_model.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_accounts.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <QTimer>
#include <QtWebSockets/QWebSocketProtocol>

#include <chrono>

namespace {

const QString kApproved = QStringLiteral("APPROVED");
// How long a successful disconnect() waits before it posts the reload to both stream controllers.
constexpr std::chrono::milliseconds kReloadDelay{5000};

QString errorText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// ---- What the joins ask of an account, all in one place ----------------------------------------------

// A new account from one record of a join reply; it starts its own user agent and node link.
std::shared_ptr<SipModel> makeAccount(const Json &record) { return SipModel::fromJson(record); }

// The account is taken by value so that this coroutine's frame owns a reference while
// registerIfNeeded() waits. Its result is not looked at: false there can simply mean that the
// registration has been asked for and is not answered yet. The link is started afterwards in
// either case, with the session as it is at that moment.
QCoro::Task<void> startAccount(std::shared_ptr<SipModel> account)
{
    co_await account->registerIfNeeded();
    if (WSClient *link = account->wsClient())
        link->startWSIfNeeded(Globals::session);
}

// The node no longer has this account for us: its link is closed as "going away" and stopped, and the account
// leaves for real (its de-REGISTER answered, or the bound passed, before its agent closes), so that nothing
// (the periodic re-registration, a reconnecting link) brings it back and the node routes no call here.
void leaveAccount(const std::shared_ptr<SipModel> &account)
{
    if (WSClient *link = account->wsClient())
        link->closeChannel(QWebSocketProtocol::CloseCodeGoingAway);
    sipAccounts::leave(account);
}

// Inside SipJoinModel the plain name saveToPreferences() means the joins' own method, so the
// account list is saved through this wrapper.
void saveAccounts() { SipModel::saveToPreferences(); }

// ---------------------------------------------------------------------------------------------------------

bool sameAccount(const std::shared_ptr<SipModel> &account, const QString &server, const QString &authUser)
{
    // Server and user together identify an account; the same auth_user on another server is a
    // different one. A null entry matches nothing.
    return account && account->sip_server == server && account->auth_user == authUser;
}

// Takes every account of the node out of Globals::sips after leaving it; the selected account, when it is
// one of the node's, is left too. The accounts are handed back so the caller can keep them alive a little
// longer (see releaseLater).
QList<std::shared_ptr<SipModel>> takeAccountsOfNode(const QString &host)
{
    // Two lists are built first, and Globals::sips is replaced before the first account is left:
    // code that runs while an account is being left already finds the shorter list. Null entries
    // are not the node's and stay in kept.
    QList<std::shared_ptr<SipModel>> taken;
    QList<std::shared_ptr<SipModel>> kept;
    for (const std::shared_ptr<SipModel> &account : Globals::sips) {
        if (account && account->sip_server == host)
            taken << account;
        else
            kept << account;
    }
    Globals::sips = kept;
    // The selected account can be missing from Globals::sips, hence the separate check. contains()
    // compares the shared pointers and keeps an account found in both places from being left
    // twice: with two listed accounts of the node, one of them selected, the result holds two
    // entries, not three. The selection itself is not changed here; the callers replace it.
    const std::shared_ptr<SipModel> selected = Globals::sipSelected;
    if (selected && selected->sip_server == host && !taken.contains(selected))
        taken << selected;
    for (const std::shared_ptr<SipModel> &account : taken)
        leaveAccount(account);
    return taken;
}

// The node link of a dropped account may be the very object whose message started this work (a
// "DISJOINED" frame): drop the last references on a later turn of the event loop, never from inside it.
void releaseLater(QList<std::shared_ptr<SipModel>> accounts)
{
    if (accounts.isEmpty())
        return;
    // The list moves into the lambda, which holds the references until the zero timer fires.
    // Clearing it there destroys the accounts that nobody else still holds.
    QTimer::singleShot(0, [held = std::move(accounts)]() mutable { held.clear(); });
}

bool usableKeys(const QString &key, const QString &iv)
{
    // Lets the cipher itself judge the pair by encrypting an empty text, so the rules for key and
    // IV are not repeated here. AesKeyError turns into false; a different exception goes on to the
    // caller.
    try {
        encryptAES(QString(), key, iv);
        return true;
    } catch (const AesKeyError &) {
        return false;
    }
}

std::shared_ptr<DeviceModel> currentDevice()
{
    // The session's device wins over the global one. The result is null when neither exists, which
    // deviceToken() turns into an empty string.
    return Globals::session && Globals::session->device ? Globals::session->device : Globals::device;
}

QString deviceToken()
{
    const std::shared_ptr<DeviceModel> device = currentDevice();
    return device ? device->deviceToken() : QString();
}

// Without a session the request carries an empty id instead of failing here; userName() does the
// same.
QString sessionId() { return Globals::session ? Globals::session->sessionId : QString(); }

QString userName() { return Globals::session ? Globals::session->user.username : QString(); }

// A node's reply body as JSON. The parser's own message would quote the body, so only its size is told.
Json parseReply(const QByteArray &body)
{
    try {
        return json::parse(body);
    } catch (const std::exception &) {
        throw json::TypeError(QStringLiteral("the node's reply is not JSON (%1 bytes)").arg(body.size()).toStdString());
    }
}

// Refuses a list or a bare value, so callers may look up names in the result without checking its
// kind again. doHttp() uses parseReply() directly because it hands back whatever JSON the node
// sent.
Json parseReplyObject(const QByteArray &body)
{
    Json reply = parseReply(body);
    if (!reply.is_object())
        throw json::TypeError("the node's reply is not a JSON object");
    return reply;
}

// This is the status inside the JSON body, separate from the HTTP status in NodeReply: a reply can
// arrive with HTTP 200 and still carry a statusCode of 201 or 404. A reply without the field
// matches no code.
bool nodeStatusIs(const Json &reply, int code) { return reply.is_object() && reply.contains("statusCode") && reply["statusCode"] == code; }

} // namespace

// What postEncrypted() makes of an exchange. After a timeout the status is 500, so a caller that
// just compares it with 200 handles timeouts too; timedOut is there for join(), which counts them
// separately.
struct SipJoinModel::NodeReply {
    bool timedOut = false;
    int status = 0;
    QByteArray body;
};

// The count stops at kMaxCount instead of growing with repeated failures. A value above 0 is what
// makes join() refuse, so the first failure is enough to block the next attempt.
void SipJoinModel::raiseJoinFailed()
{
    if (joinfailed_count < kMaxCount)
        ++joinfailed_count;
}

// Capped in the same way. A timed-out join raises both counts: from 0 and 0 it leaves 1 and 1,
// since its reply also reads as status 500 and join() treats that as a failure.
void SipJoinModel::raiseTimedOut()
{
    if (timedout_count < kMaxCount)
        ++timedout_count;
}

// Encrypts one request, posts it and waits for the reply. The parameters are values because the
// caller's objects may be gone when the coroutine resumes. withTimeout picks between two limits
// and does not switch timeouts off; with either one an expired request is announced on the home
// stream. Throws when the host is empty or has no record in Globals::sip_joins.
QCoro::Task<SipJoinModel::NodeReply> SipJoinModel::postEncrypted(QString path, Json request, QString timeoutFunc, bool withTimeout,
                                                                  QPointer<QObject> owner)
{
    const QString host = hostname;
    // The keys are those of the map's record, even when this object is a separate copy for the
    // same host.
    const std::shared_ptr<SipJoinModel> keys = Globals::sip_joins.value(host);
    if (host.isEmpty() || !keys)
        throw std::runtime_error(QStringLiteral("no join of \"%1\" holds the node's keys").arg(host).toStdString());
    Json envelope = Json::object();
    envelope["data"] = json::s(encryptAES(QString::fromUtf8(json::dump(request)), keys->kiv_key, keys->kiv_iv));
    const QUrl url = http::nodeUrl(host, path);
    // resendFor() is given the plain request, since the envelope holds nothing but encrypted text.
    const http::RawReply raw = co_await http::post(url, json::dump(envelope),
                                                   withTimeout ? http::kTimeout : net::kDefaultTimeLimit, std::move(owner),
                                                   http::resendFor(request));
    NodeReply reply;
    if (raw.timedOut) {
        // The listener gets the name of the waiting method with brackets added: "join" is posted
        // as "join()".
        bus::post(Globals::app().homeStreamController, bus::actions::kHttpTimeout,
            {{QStringLiteral("address"), url.toString()}, {QStringLiteral("func"), timeoutFunc + QStringLiteral("()")}});
        // From here on the request reads as answered with status 500.
        reply.timedOut = true;
        reply.status = 500;
        reply.body = "Error";
    } else {
        reply.status = raw.status;
        reply.body = raw.body;
    }
    co_return reply;
}

QCoro::Task<bool> SipJoinModel::ensureKeys()
{
    // Holds a shared reference for the whole coroutine, so the object survives being dropped from
    // Globals::sip_joins during a wait. lock() gives null when no shared_ptr owns the object; then
    // the caller has to keep it alive. Several coroutines below do the same.
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    // Usable keys cost no request. The log line below is for a pair that is present but refused; a
    // missing key or IV is fetched without it.
    if (usableKeys(kiv_key, kiv_iv))
        co_return true;
    if (!kiv_key.isEmpty() && !kiv_iv.isEmpty())
        consoleLog(QStringLiteral("the keys of %1 are too short for AES: asking for them again").arg(hostname));
    const QString host = hostname;
    co_await getCvServerKeys(host);
    // Tested again because getCvServerKeys() returns nothing and may have fallen back to the
    // stored joins.
    co_return usableKeys(kiv_key, kiv_iv);
}

// Fetches the keys of host and stores them in Globals::sip_joins. Globals::session must be set, as
// it goes into the request. An answer without a data object leads to loadFromPreferences()
// instead, and the caller is not told which way it went.
QCoro::Task<void> SipJoinModel::getCvServerKeys(QString host)
{
    Logger::appendLogs(QStringLiteral("START getCvServerKeys(%1)").arg(host));
    Json data = Json::object();
    data["hostname"] = json::s(host);
    Json body = Json::object();
    body["action"] = "GET_CVSERVER_KEYS";
    body["session"] = Globals::session->toJson();
    body["data"] = std::move(data);
    const Json result = co_await httpApi(QStringLiteral("myphone"), body);
    const bool answered = nodeStatusIs(result, 200);
    if (answered && result.contains("data") && result["data"].is_object()) {
        const Json &keys = result["data"];
        // The log gets a copy with the secret fields taken out; keys itself must stay whole for
        // the lines below.
        Json shown = keys;
        shown.erase("apikey");
        shown.erase("kiv_key");
        shown.erase("kiv_iv");
        Logger::appendLogs(QStringLiteral("519: data= ") + redact::text(QString::fromUtf8(json::dump(shown))));
        // Looked up after the wait, because the map may have changed during it. A host without a
        // record gets a new one, and for each field the value already held is passed as the
        // fallback.
        std::shared_ptr<SipJoinModel> record = Globals::sip_joins.value(host);
        if (!record) {
            record = std::make_shared<SipJoinModel>(host, QString());
            Globals::sip_joins.insert(host, record);
        }
        record->apikey = json::guardedText(keys, "apikey", record->apikey);
        record->kiv_key = json::guardedText(keys, "kiv_key", record->kiv_key);
        record->kiv_iv = json::guardedText(keys, "kiv_iv", record->kiv_iv);
    } else {
        // Status 200 without a data object gets its own log line; other failures go straight to
        // the stored joins.
        if (answered)
            Logger::appendLogs(QStringLiteral("519: the keys of %1 are not a JSON object").arg(host), 2);
        loadFromPreferences();
    }
    Logger::appendLogs(QStringLiteral("END getCvServerKeys(%1)").arg(host));
}

// Meant for an object that is not the one in the map: getCvServerKeys() writes to the map's
// record, and the pair is copied from there. Both key and IV must be present, so a half-filled
// record leaves this object's pair as it was. When this object is the map's record there is
// nothing to copy.
QCoro::Task<void> SipJoinModel::fetchOwnKeys()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    const QString host = hostname;
    co_await getCvServerKeys(host);
    if (const std::shared_ptr<SipJoinModel> record = Globals::sip_joins.value(host)) {
        if (record.get() != this && !record->kiv_key.isEmpty() && !record->kiv_iv.isEmpty()) {
            kiv_key = record->kiv_key;
            kiv_iv = record->kiv_iv;
        }
    }
}

// Joins the node and returns 200 for joined, 0 for anything else. The order is ping, keys,
// encrypted request, then the answer. Two try blocks split the failures: the outer one covers
// everything up to the HTTP reply and raises joinfailed_count, the inner one covers reading and
// applying the answer and raises nothing.
QCoro::Task<int> SipJoinModel::join(QString label, bool flag)
{
    Q_UNUSED(flag)
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    consoleLog(QStringLiteral("join().1: called %1").arg(label));
    // Either count above 0 turns the call away before any traffic, so both must be back at 0
    // before a retry gets through.
    if (joinfailed_count > 0 || timedout_count > 0) {
        consoleLog(QStringLiteral("join() rejected because joinfailed_count || timedout_count greater than 0!!!"));
        co_return 0;
    }
    if (hostname.isEmpty())
        co_return 0;
    const QString host = hostname;
    try {
        const bool reachable = co_await httpCvPing(host);
        if (!reachable) {
            joinfailed_count = 1;
            consoleLog(QStringLiteral("join().2 httpCvPing FALSE"));
            co_return 0;
        }
        const bool haveKeys = co_await ensureKeys();
        // Missing keys return 0 without touching the counts, so the next join() is not blocked;
        // the failed ping above does block it.
        if (!haveKeys)
            co_return 0;

        Json request = Json::object();
        request["type"] = "join";
        request["hostname"] = json::s(host);
        request["username"] = json::s(userName());
        request["email"] = json::s(Globals::session ? Globals::session->user.profile.email.address : QString());
        request["device_token"] = json::s(deviceToken());
        request["sessionid"] = json::s(sessionId());
        const NodeReply reply = co_await postEncrypted(QStringLiteral("join"), request, QStringLiteral("join"), true);
        if (reply.timedOut) {
            connected = false;
            raiseTimedOut();
        }
        if (reply.status != 200) {
            raiseJoinFailed();
            co_return 0;
        }
        // HTTP 200 clears the counts even if the node's own statusCode turns out to be a refusal,
        // so such a refusal does not block the next try.
        timedout_count = 0;
        joinfailed_count = 0;
        consoleLog(QStringLiteral("Join success!"));

        // Set once this reply has made the membership approved: an error after that still means "joined".
        bool approved = false;
        try {
            const Json answer = parseReplyObject(reply.body);
            if (nodeStatusIs(answer, 200)) {
                status = kApproved;
                connected = true;
                approved = true;
                const QString role = json::guardedText(answer, "roleid", QStringLiteral("default"));
                roleId = role;
                if (nodeUser)
                    nodeUser->roleid = role;
                if (json::present(answer, "data")) {
                    const Json &records = answer["data"];
                    if (!records.is_array())
                        throw json::TypeError("the accounts of the join reply are not a list");
                    // The whole list is checked before the first account is made, since making one
                    // starts its agent and link. With one good record followed by a plain text, no
                    // account is created or added; as approved is set already, join() still
                    // returns 200.
                    for (const Json &record : records)
                        if (!record.is_object())
                            throw json::TypeError("an account of the join reply is not an object");
                    QList<std::shared_ptr<SipModel>> added;
                    for (const Json &record : records) {
                        const QString server = json::textForm(record, "sip_server");
                        const QString authUser = json::textForm(record, "auth_user");
                        // A node may hand out accounts of another SIP server (a front node, a shared
                        // registrar): they are the user's all the same, reached over their own verified link.
                        const auto matches = [&](const std::shared_ptr<SipModel> &a) { return sameAccount(a, server, authUser); };
                        // Looks at the accounts already held and at those collected from this
                        // reply, so a record sent twice yields one account.
                        if (std::any_of(Globals::sips.cbegin(), Globals::sips.cend(), matches)
                            || std::any_of(added.cbegin(), added.cend(), matches))
                            continue;
                        if (std::shared_ptr<SipModel> account = makeAccount(record))
                            added << account; // a refused record is logged by the account itself
                    }
                    // The new accounts are listed before the first wait, so code running meanwhile
                    // finds them. They are then started one after another; makeAccount() has
                    // already set their agents going, and registerIfNeeded() joins a start that is
                    // still in progress.
                    Globals::sips.append(added);
                    for (const std::shared_ptr<SipModel> &account : added)
                        co_await startAccount(account);
                }
                saveToPreferences();
                // The result is ignored: the node has accepted the join whether or not this update
                // succeeds.
                co_await httpUpdateJoins();
                co_return 200;
            }
            // With 201 the membership is approved too, but the accounts held from this host are
            // dropped. A selected account of the host is replaced by an empty SipModel, not by
            // null.
            if (nodeStatusIs(answer, 201)) {
                status = kApproved;
                approved = true;
                QList<std::shared_ptr<SipModel>> dropped;
                QList<std::shared_ptr<SipModel>> kept;
                for (const std::shared_ptr<SipModel> &account : Globals::sips)
                    (account && account->sip_server == host ? dropped : kept) << account;
                Globals::sips = kept;
                for (const std::shared_ptr<SipModel> &account : dropped)
                    leaveAccount(account);
                if (Globals::sipSelected && Globals::sipSelected->sip_server == host)
                    Globals::sipSelected = std::make_shared<SipModel>();
                releaseLater(dropped);
                co_return 200;
            }
            // Other status codes mean not joined, without raising a count.
            co_return 0;
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
            co_return approved ? 200 : 0;
        }
    } catch (const std::exception &e) {
        // Reached for errors before the answer is read, such as postEncrypted() finding no record
        // for the host.
        raiseJoinFailed();
        consoleLog(QStringLiteral("1022: ex= %1").arg(errorText(e)));
        co_return 0;
    }
}

// Drops the node's accounts but keeps the join as DISCONNECTED, where remove() deletes it. True
// means that httpUpdateJoins() succeeded; the local changes stay in place when it did not.
QCoro::Task<bool> SipJoinModel::disconnect()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    if (hostname.isEmpty())
        co_return false;
    const QString host = hostname;
    status = QStringLiteral("DISCONNECTED");
    connected = false;
    const std::shared_ptr<SipJoinModel> held = Globals::sip_joins.value(host);
    // The map can hold a different object for this host; it gets the same state so that the two do
    // not disagree.
    if (held && held.get() != this) {
        held->status = status;
        held->connected = false;
    }
    saveToPreferences();

    // Declared outside the try block so that the accounts taken reach releaseLater() even when a
    // later step throws.
    QList<std::shared_ptr<SipModel>> dropped;
    bool ok = false;
    try {
        dropped = takeAccountsOfNode(host);
        // The selection is emptied whatever it was, while remove() and disjoined() do so just for
        // an account of this host.
        Globals::sipSelected = std::make_shared<SipModel>();
        saveAccounts();
        ok = co_await httpUpdateJoins();
        if (ok) {
            // Precise: the default for a delay this long is a coarse timer, which may fire 5 % early.
            QTimer::singleShot(kReloadDelay, Qt::PreciseTimer, [] {
                // The lambda captures nothing of this object, so the reload comes even if the join
                // is gone by then.
                bus::post(Globals::app().mainStreamController, bus::actions::kReload);
                bus::post(Globals::app().homeStreamController, bus::actions::kReload);
            });
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        ok = false;
    }
    releaseLater(std::move(dropped));
    co_return ok;
}

// Forgets the node: first its accounts, then the map's record, then the stored copy, and last the
// update through httpUpdateJoins(), whose result is returned. Taking the record out of the map may
// release the last outside reference to this object, which is why keep is held.
QCoro::Task<bool> SipJoinModel::remove()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    if (hostname.isEmpty())
        co_return false;
    const QString host = hostname;
    status = QStringLiteral("REMOVED");

    QList<std::shared_ptr<SipModel>> dropped;
    bool ok = false;
    try {
        dropped = takeAccountsOfNode(host);
        if (Globals::sipSelected && Globals::sipSelected->sip_server == host)
            Globals::sipSelected = std::make_shared<SipModel>();
        saveAccounts();
        Globals::sip_joins.remove(host);
        saveToPreferences();
        ok = co_await httpUpdateJoins();
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        ok = false;
    }
    releaseLater(std::move(dropped));
    co_return ok;
}

// Follows the steps of remove() but reports through the bus instead of a result. kDisjoined goes
// out after the update has finished, whatever that returned; an exception before it skips the
// post, though the accounts taken are still released.
QCoro::Task<void> SipJoinModel::disjoined()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    const QString host = hostname;
    QList<std::shared_ptr<SipModel>> dropped;
    try {
        dropped = takeAccountsOfNode(host);
        if (Globals::sipSelected && Globals::sipSelected->sip_server == host)
            Globals::sipSelected = std::make_shared<SipModel>();
        saveAccounts();
        Globals::sip_joins.remove(host);
        // The stored copy follows, or the node would come back with the next read of the stored joins.
        saveToPreferences();
        co_await httpUpdateJoins();
        bus::post(Globals::app().mainStreamController, bus::actions::kDisjoined);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("1139: ex= %1").arg(errorText(e)));
    }
    releaseLater(std::move(dropped));
}

// ---- Node requests -------------------------------------------------------------------------------------

QCoro::Task<std::optional<Json>> SipJoinModel::doHttp(Json body, QPointer<QObject> owner)
{
    // Returns the node's JSON of any kind, without looking at a statusCode inside. An empty host,
    // unusable keys, a timeout, an HTTP status other than 200 and an exception all give nullopt,
    // so the caller cannot tell them apart.
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    if (hostname.isEmpty())
        co_return std::nullopt;
    try {
        const bool haveKeys = co_await ensureKeys();
        if (!haveKeys)
            co_return std::nullopt;
        const NodeReply reply = co_await postEncrypted(QStringLiteral("api"), std::move(body), QStringLiteral("doHttp"), true,
                                                       std::move(owner));
        if (reply.status != 200)
            co_return std::nullopt;
        co_return std::optional<Json>(parseReply(reply.body));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        co_return std::nullopt;
    }
}

// Stricter than doHttp(): HTTP 200, a statusCode of 200 and a data member must all be there, and
// just the data is returned. HTTP 200 with a statusCode of 404 gives nullopt. Exceptions are not
// caught here; getExten(), getMoreMyContactExtensions() and getMoreUsers() catch and log them.
QCoro::Task<std::optional<Json>> SipJoinModel::typedRequest(Json request, QString timeoutFunc)
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    if (hostname.isEmpty())
        co_return std::nullopt;
    const bool haveKeys = co_await ensureKeys();
    if (!haveKeys)
        co_return std::nullopt;
    const NodeReply reply = co_await postEncrypted(QStringLiteral("api"), std::move(request), timeoutFunc, true);
    if (reply.status != 200)
        co_return std::nullopt;
    const Json answer = parseReplyObject(reply.body);
    if (!nodeStatusIs(answer, 200) || !json::present(answer, "data"))
        co_return std::nullopt;
    co_return std::optional<Json>(answer["data"]);
}

QCoro::Task<std::shared_ptr<ExtensionModel>> SipJoinModel::getExten(QString exten)
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    try {
        Json request = Json::object();
        request["type"] = "GET_EXTENSION";
        request["exten"] = json::s(exten);
        const std::optional<Json> data = co_await typedRequest(std::move(request), QStringLiteral("getExten"));
        if (!data)
            co_return std::shared_ptr<ExtensionModel>();
        co_return ExtensionModel::fromJson(*data);
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        co_return std::shared_ptr<ExtensionModel>();
    }
}

QCoro::Task<std::optional<MoreExtensionsModel>> SipJoinModel::getMoreMyContactExtensions()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    try {
        Json request = Json::object();
        request["type"] = "MORE_MYCONTACT_EXTENSIONS";
        request["q"] = "";
        request["skip"] = 0;
        request["username"] = json::s(userName());
        const std::optional<Json> data = co_await typedRequest(std::move(request), QStringLiteral("getMoreContactExtensions"));
        if (!data)
            co_return std::nullopt;
        co_return std::optional<MoreExtensionsModel>(MoreExtensionsModel::fromJson(*data));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<MoreCvUsersModel>> SipJoinModel::getMoreUsers()
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    try {
        Json request = Json::object();
        request["type"] = "MORE_USERS";
        request["q"] = "";
        request["me"] = json::s(userName());
        request["skip"] = 0;
        const std::optional<Json> data = co_await typedRequest(std::move(request), QStringLiteral("getMoreUsers"));
        if (!data)
            co_return std::nullopt;
        const QString host = hostname;
        co_return std::optional<MoreCvUsersModel>(MoreCvUsersModel::fromJson(host, *data));
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        co_return std::nullopt;
    }
}

QCoro::Task<bool> SipJoinModel::adminAddUser(QString firstname, QString lastname, QString username, QString password,
                                             QString roleid, QString exten, QString emailsubject, QString emailbody)
{
    // One of the two must be given; with both empty no request is sent.
    if (username.isEmpty() && exten.isEmpty())
        co_return false;
    Json fields = Json::object();
    // trimmed() deals with a missing half: "Ann" and an empty last name give "Ann" without a
    // trailing space.
    fields["name"] = json::s((firstname + QLatin1Char(' ') + lastname).trimmed());
    fields["firstname"] = json::s(firstname);
    fields["lastname"] = json::s(lastname);
    fields["username"] = json::s(username);
    fields["email"] = json::s(username);
    fields["password"] = json::s(password);
    fields["roleid"] = json::s(roleid);
    fields["exten"] = json::s(exten);
    fields["emailsubject"] = json::s(emailsubject);
    fields["emailbody"] = json::s(emailbody);
    fields["upsert"] = true;
    co_return co_await adminUserRequest("admin_add_user", std::move(fields), QStringLiteral("adminAddUser"),
                                        QStringLiteral("Add username/extension success!"));
}

// Sends neither a password nor an email field, unlike adminAddUser().
QCoro::Task<bool> SipJoinModel::adminEditUser(QString username, QString firstname, QString lastname, QString roleid,
                                              QString exten, QString emailsubject, QString emailbody)
{
    Json fields = Json::object();
    fields["firstname"] = json::s(firstname);
    fields["lastname"] = json::s(lastname);
    fields["username"] = json::s(username);
    fields["roleid"] = json::s(roleid);
    fields["exten"] = json::s(exten);
    fields["emailsubject"] = json::s(emailsubject);
    fields["emailbody"] = json::s(emailbody);
    co_return co_await adminUserRequest("admin_edit_user", std::move(fields), QStringLiteral("adminEditUser"),
                                        QStringLiteral("Edit username/extension success!"));
}

// Common sender of both admin calls. It does not call ensureKeys(), so the map's record must hold
// usable keys beforehand; without a record postEncrypted() throws, which ends here as a logged
// false. withTimeout is false, so the request gets net::kDefaultTimeLimit rather than
// http::kTimeout.
QCoro::Task<bool> SipJoinModel::adminUserRequest(const char *type, Json fields, QString timeoutFunc, QString done)
{
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    try {
        Json request = Json::object();
        request["type"] = type;
        request["admin"] = json::s(userName());
        // The order decides which value wins on equal names: fields may replace type and admin,
        // while device_token and sessionid are written last and cannot be replaced. The values are
        // moved out, so fields is used up afterwards.
        for (auto &[key, value] : fields.items())
            request[key] = std::move(value);
        request["device_token"] = json::s(deviceToken());
        request["sessionid"] = json::s(sessionId());
        const NodeReply reply = co_await postEncrypted(QStringLiteral("api"), std::move(request), timeoutFunc, false);
        if (reply.status != 200)
            co_return false;
        consoleLog(done);
        // An unreadable reply is logged here and falls through to false. kAddUsernameOrExtensionOk
        // is posted for edits as well as additions.
        try {
            if (nodeStatusIs(parseReplyObject(reply.body), 200)) {
                bus::post(Globals::app().mainStreamController, bus::actions::kAddUsernameOrExtensionOk);
                co_return true;
            }
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("419: ex=%1").arg(errorText(e)));
        }
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("749: ex= %1").arg(errorText(e)));
    }
    co_return false;
}
