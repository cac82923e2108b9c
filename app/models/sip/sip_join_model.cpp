// The join record itself: JSON forms, the preferences, the loading of the user's joins and the selection.
// Joining, leaving and the node requests are in sip_join_requests.cpp.
#include "models/sip/sip_join_model.h"

#include "core/bus.h"
#include "globals/common.h"
#include "core/console.h"
#include "core/bus_actions.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "models/sip/node_http.h"
#include "models/sip/sip_registration.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <typeinfo>

namespace {

// These names are the storage format: with a changed name, what an earlier run saved is no longer
// found.
const QString kJoinsKey = QStringLiteral("sip_joins");
const QString kSelectedHostKey = QStringLiteral("sip_selected_hostname");
const QString kSelectedExtensionKey = QStringLiteral("sip_selected_extension");
// Compared exactly, including case: a status of "Approved" would count as not approved and its
// node would not be joined at load.
const QString kApproved = QStringLiteral("APPROVED");

// The field's current value is passed as the fallback, so an absent member leaves the default from
// init() in place.
void readText(const Json &object, const char *key, QString &field)
{
    field = json::guardedText(object, key, field);
}

void readFlag(const Json &object, const char *key, bool &field)
{
    if (json::present(object, key))
        field = json::asBool(object, key);
}

} // namespace

// Inside the initialisers the parameter hides the member of the same name, so the moves take from
// the parameters. nodeUser starts as an empty user rather than null; an empty username means that
// the node's user is not known yet.
SipJoinModel::SipJoinModel(QString hostname, QString status)
    : hostname(std::move(hostname)), status(std::move(status)), nodeUser(std::make_shared<CvUserModel>())
{
}

std::shared_ptr<SipJoinModel> SipJoinModel::init() { return std::make_shared<SipJoinModel>(QString(), QString()); }

std::shared_ptr<SipJoinModel> SipJoinModel::fromJson(const Json &object)
{
    // The callers treat this differently: loadFromPreferences() skips the one entry, while
    // loadFromHttpOrLocalOutcome() gives up the whole reply.
    if (!object.is_object())
        throw json::TypeError("a join is not a JSON object");
    auto join = init();
    readText(object, "id", join->id);
    readText(object, "name", join->name);
    readText(object, "imageurl", join->imageurl);
    readText(object, "homepageurl", join->homepageurl);
    readText(object, "description", join->description);
    readText(object, "apikey", join->apikey);
    readText(object, "kiv_key", join->kiv_key);
    readText(object, "kiv_iv", join->kiv_iv);
    readText(object, "hostname", join->hostname);
    readText(object, "status", join->status);
    readText(object, "wifi_ssid", join->wifi_ssid);
    readText(object, "wifi_bssid", join->wifi_bssid);
    readText(object, "wifi_password", join->wifi_password);
    readFlag(object, "connected", join->connected);
    readFlag(object, "pingOK", join->pingOK);
    return join;
}

// Serves both the preferences and UPDATE_SIP_JOINS, so a member added here is stored and also sent
// to the central service. The result holds the node keys and the wifi password as readable text
// and must not be printed.
Json SipJoinModel::toJson() const
{
    Json j = Json::object();
    j["id"] = json::s(id);
    j["hostname"] = json::s(hostname);
    j["status"] = json::s(status);
    j["roleId"] = json::s(roleId);
    j["apikey"] = json::s(apikey);
    j["kiv_key"] = json::s(kiv_key);
    j["kiv_iv"] = json::s(kiv_iv);
    j["imageurl"] = json::s(imageurl);
    j["homepageurl"] = json::s(homepageurl);
    j["connected"] = connected;
    j["pingOK"] = pingOK;
    j["description"] = json::s(description);
    j["wifi_ssid"] = json::s(wifi_ssid);
    j["wifi_bssid"] = json::s(wifi_bssid);
    j["wifi_password"] = json::s(wifi_password);
    return j;
}

// ---- Preferences ---------------------------------------------------------------------------------------

void SipJoinModel::saveToPreferences()
{
    if (!Globals::prefs)
        return;
    if (Globals::sip_joins.isEmpty()) {
        // Leaving the old text would bring the last removed node back at the next read.
        Globals::prefs->setStringDetached(kJoinsKey, QString());
        return;
    }
    Json all = Json::object();
    for (const auto &entry : Globals::sip_joins)
        if (entry.second)
            all[json::s(entry.first)] = entry.second->toJson();
    Globals::prefs->setStringDetached(kJoinsKey, QString::fromUtf8(json::dump(all)));
}

// Used for the service's own reply, which keeps members that toJson() leaves out, such as "name";
// the next saveToPreferences() writes the text anew without them.
void SipJoinModel::saveToPreferencesFromString(const QString &text)
{
    if (Globals::prefs)
        Globals::prefs->setStringDetached(kJoinsKey, text);
}

void SipJoinModel::loadFromPreferences()
{
    if (!Globals::prefs)
        return;
    QString text = Globals::prefs->getString(kJoinsKey);
    // Both forms mean that there are no joins. Rewriting them leaves the empty text as the one
    // stored form of that, and keeps "[]" from being reported below as something other than an
    // object.
    if (text == QLatin1String("[]") || text == QLatin1String("{}")) {
        Globals::prefs->setStringDetached(kJoinsKey, QString());
        text.clear();
    }
    if (text.isEmpty())
        return;
    Json stored;
    try {
        stored = json::parseObject(text.toUtf8());
    } catch (const std::exception &) {
        // The parser's message would quote the stored text, which holds the nodes' keys.
        consoleLog(QStringLiteral("loadFromPreferences(): the stored joins are not a JSON object; nothing read"));
        return;
    }
    // The map key comes from the JSON key, but the record's hostname from inside the entry.
    // Lookups use the first and the matching of accounts the second, so the two have to agree. The
    // try block sits inside the loop so that a bad entry costs only itself.
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        const QString host = json::q(it.key());
        try {
            Globals::sip_joins.insert(host, fromJson(it.value()));
        } catch (const std::exception &e) {
            consoleLog(QStringLiteral("loadFromPreferences(): stored join %1 skipped: %2").arg(host, QString::fromUtf8(e.what())));
        }
    }
}

// Needs Globals::sip_joins filled, and Globals::sips too if an account is to be restored; with no
// accounts yet only the node is selected. The saved extension wins, else the node's first account
// is taken: with "103" saved and accounts 101 and 102 on the node, 101 is selected. If the node
// has no account, sipSelected stays as it was.
void SipJoinModel::loadFromPreferencesLastHostnameExtension()
{
    if (!Globals::prefs)
        return;
    const QString host = Globals::prefs->getString(kSelectedHostKey);
    const QString extension = Globals::prefs->getString(kSelectedExtensionKey);
    // A saved host that is no longer among the joins leaves both selections untouched.
    if (host.isEmpty() || !Globals::sip_joins.contains(host))
        return;
    Globals::sipjoinSelected = Globals::sip_joins.value(host);
    if (extension.isEmpty() || Globals::sips.isEmpty())
        return;
    std::shared_ptr<SipModel> firstOfNode;
    for (const auto &account : Globals::sips) {
        if (!account || account->sip_server != host)
            continue;
        if (account->auth_user == extension) {
            Globals::sipSelected = account;
            return;
        }
        if (!firstOfNode)
            firstOfNode = account;
    }
    if (firstOfNode)
        Globals::sipSelected = firstOfNode;
}

// Without a named node the host name saved earlier stays, while the extension is overwritten even
// with the empty text. The next restore then selects that node and stops before choosing an
// account.
void SipJoinModel::saveToPreferencesSelectedJoinAndExtensionIfNeeded()
{
    if (!Globals::prefs)
        return;
    if (Globals::sipjoinSelected && !Globals::sipjoinSelected->hostname.isEmpty())
        Globals::prefs->setStringDetached(kSelectedHostKey, Globals::sipjoinSelected->hostname);
    Globals::prefs->setStringDetached(kSelectedExtensionKey, Globals::sipSelected ? Globals::sipSelected->auth_user : QString());
}

// ---- Loading -------------------------------------------------------------------------------------------

QCoro::Task<bool> SipJoinModel::loadFromHttpOrLocal()
{
    // co_await binds tighter than ==, so it is the awaited outcome that is compared.
    co_return co_await loadFromHttpOrLocalOutcome() == LoadOutcome::Loaded;
}

// The order matters: the new map is in place before the nodes are joined, the joins fill
// Globals::sips, and only then can a selection be restored or picked and the accounts registered.
QCoro::Task<SipJoinModel::LoadOutcome> SipJoinModel::loadFromHttpOrLocalOutcome()
{
    const auto &home = Globals::app().homeStreamController;
    if (Globals::isOffline()) {
        consoleLog(QStringLiteral("748: loadFromHttpOrLocal() no internet connection!"));
        bus::post(home, bus::actions::kNoInternet);
        co_return LoadOutcome::Offline;
    }
    try {
        Json body = Json::object();
        body["action"] = "GET_MYSIP_JOINS";
        body["session"] = Globals::session->toJson();
        const Json result = co_await httpApi(QStringLiteral("myphone"), body);
        if (!result.contains("statusCode") || result["statusCode"] != 200) {
            consoleLog(QStringLiteral("730: loadFromHttpOrLocal() server error"));
            bus::post(home, bus::actions::kServerError);
            co_return LoadOutcome::Refused;
        }
        // A reply without "data" counts as no joins: {"statusCode": 200} alone empties the map,
        // stores the empty text and still ends as Loaded.
        const Json data = result.contains("data") ? result["data"] : Json::object();
        if (!data.is_object())
            throw json::TypeError("the joins of the reply are not a JSON object");
        // Every record is read before the map is replaced, so a reply with one bad record changes nothing.
        OrderedMap<QString, std::shared_ptr<SipJoinModel>> fresh;
        for (auto it = data.begin(); it != data.end(); ++it)
            fresh.insert(json::q(it.key()), fromJson(it.value()));
        Globals::sip_joins = fresh;
        // Saves the reply itself and not the parsed records. An empty object is stored as the
        // empty text, the same form saveToPreferences() uses for an empty map.
        saveToPreferencesFromString(data.empty() ? QString() : QString::fromUtf8(json::dump(data)));

        if (!Globals::sip_joins.isEmpty()) {
            // One after another; a failed join does not stop the others (join() never throws).
            for (const std::shared_ptr<SipJoinModel> &join : Globals::sip_joins.values()) {
                if (join && join->status == kApproved) {
                    const QString label = QStringLiteral("from loadFromHttpOrLocal() 468:");
                    co_await join->join(label, false);
                }
            }
            // Has to follow the joins above: it searches Globals::sips, where join() puts the
            // accounts of each node that accepted.
            loadFromPreferencesLastHostnameExtension();
            // No usable account was restored, so the first approved node in map order that is
            // reachable and has an account is taken. An account without a server counts as no
            // selection, since the selection may be an empty placeholder.
            if (!Globals::sipSelected || Globals::sipSelected->sip_server.isEmpty()) {
                for (const std::shared_ptr<SipJoinModel> &join : Globals::sip_joins.values()) {
                    if (!join || join->status != kApproved)
                        continue;
                    // With both flags false, a node whose user is already known passes without a
                    // new ping.
                    const bool reachable = co_await join->getMyCvUserIfNeeded(false, false);
                    if (!reachable || Globals::sips.isEmpty())
                        continue;
                    std::shared_ptr<SipModel> account = join->getFirstAvailableExtension();
                    if (!account)
                        continue;
                    // Node and account are set together, and only once both are known, so that the
                    // selected account belongs to the selected node.
                    Globals::sipjoinSelected = join;
                    Globals::sipSelected = account;
                    saveToPreferencesSelectedJoinAndExtensionIfNeeded();
                    break;
                }
            }
        }
        sipActions::registerAllSipsIfNeeded(); // not awaited
        bus::post(home, bus::actions::kLoaded);
        co_return LoadOutcome::Loaded;
    } catch (const std::exception &e) {
        consoleLog(QStringLiteral("570.1: ex=%1").arg(QString::fromUtf8(e.what())));
        // typeid on the reference gives the type that was really thrown, not std::exception,
        // because that class is polymorphic.
        consoleLog(QStringLiteral("570.2: stacktrace=%1").arg(QString::fromLatin1(typeid(e).name())));
    }
    // Reached only through the catch block: the try block returns its own outcome on each path
    // that does not throw.
    co_return LoadOutcome::Unreadable;
}

// Sends the records as they stand in Globals::sip_joins at the call, so a status has to be changed
// before calling this.
QCoro::Task<bool> SipJoinModel::httpUpdateJoins()
{
    Json data = Json::object();
    for (const auto &entry : Globals::sip_joins)
        if (entry.second)
            data[json::s(entry.first)] = entry.second->toJson();
    Json body = Json::object();
    body["action"] = "UPDATE_SIP_JOINS";
    body["session"] = Globals::session->toJson();
    body["data"] = std::move(data);
    const Json result = co_await httpApi(QStringLiteral("myphone"), body);
    if (result.contains("statusCode") && result["statusCode"] == 200) {
        consoleLog(QStringLiteral("sip joins status updated on the server."));
        co_return true;
    }
    co_return false;
}

QCoro::Task<Json> SipJoinModel::httpRequestToJoin(QString hostname)
{
    try {
        // Holds the session for the whole request, since user below is a reference into it.
        const std::shared_ptr<SessionModel> session = Globals::session;
        const UserModel &user = session->user;
        // A missing name is sent as JSON null, so the member is still there.
        const auto optional = [](const std::optional<QString> &v) { return v ? Json(json::s(*v)) : Json(); };
        // The session's own device comes first, then the one in Globals; with neither,
        // "device_token" is null.
        const std::shared_ptr<DeviceModel> device = session->device ? session->device : Globals::device;
        Json data = Json::object();
        data["hostname"] = json::s(hostname);
        data["username"] = json::s(user.username);
        data["email"] = json::s(user.profile.email.address);
        data["name"] = optional(user.fullName);
        data["firstname"] = optional(user.firstName);
        data["lastname"] = optional(user.lastName);
        data["device_token"] = device ? Json(json::s(device->deviceToken())) : Json();
        data["sessionid"] = json::s(session->sessionId);
        Json body = Json::object();
        body["action"] = "REQUEST_TO_JOIN";
        body["session"] = session->toJson();
        body["data"] = std::move(data);
        co_return co_await httpApi(QStringLiteral("myphone"), body);
    } catch (const std::exception &e) {
        // Has the form of a reply, so the caller handles a lost connection and a refusal in one
        // place without catching anything.
        Json failed = Json::object();
        failed["success"] = false;
        failed["error"] = e.what();
        co_return failed;
    }
}

// ---- Accounts of this node -----------------------------------------------------------------------------

std::shared_ptr<SipModel> SipJoinModel::getFirstAvailableExtension() const
{
    for (const auto &account : Globals::sips)
        if (account && account->sip_server == hostname)
            return account;
    return nullptr;
}

// Builds a separate list, so a caller can remove accounts from Globals::sips while walking the
// result.
QList<std::shared_ptr<SipModel>> SipJoinModel::getAllExtensions() const
{
    QList<std::shared_ptr<SipModel>> out;
    for (const auto &account : Globals::sips)
        if (account && account->sip_server == hostname)
            out << account;
    return out;
}

QString SipJoinModel::logourl() const
{
    if (!imageurl.isEmpty())
        return imageurl;
    // port already carries its colon: host "pbx1" with ":8180" gives "pbx1:8180" before the path.
    return QStringLiteral("https://") + hostname + port + QStringLiteral("/logo");
}

QCoro::Task<bool> SipJoinModel::getMyCvUserIfNeeded(bool a, bool b)
{
    // Keeps the record alive while the ping is awaited, even if it is dropped from
    // Globals::sip_joins meanwhile. For a record not held by a shared_ptr, lock() gives null where
    // shared_from_this() would throw.
    const std::shared_ptr<SipJoinModel> keep = weak_from_this().lock();
    // A known user counts as connected at once. With both flags false that is the answer and
    // pingOK keeps its old value; with either one true, connected is true only until the ping
    // returns and then takes its result.
    if (nodeUser && !nodeUser->username.isEmpty()) {
        connected = true;
        if (!a && !b)
            co_return true;
    }
    const QString host = hostname;
    const bool ok = co_await httpCvPing(host);
    pingOK = ok;
    connected = ok;
    if (!ok)
        consoleLog(QStringLiteral("getMyCvUserIfNeeded().0: SKIP join pingOK false"));
    co_return ok;
}
