#pragma once
// One PBX node the user belongs to (a join), keyed by host name in Globals::sip_joins.
//
// The record carries the node's AES key and IV texts (kiv_key, kiv_iv) that encrypt every request to the
// node, the node's view of the user (nodeUser, whose role "admin" opens the administration pages) and two
// counters that stop a node that failed once from being joined again until the joins are reloaded.
//
// Persistence: "sip_joins" (secure storage) holds the JSON text {host name: join JSON}; the selection lives
// under "sip_selected_hostname" and "sip_selected_extension".
//
// Every coroutine here takes its arguments by value. A member coroutine keeps its record alive while it runs
// when the record is held by a shared_ptr (as every record in Globals::sip_joins is); a record on the stack
// must outlive the call itself.

#include "core/json_util.h"
#include "models/myContact/cv_user_model.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class SipModel;

class SipJoinModel : public std::enable_shared_from_this<SipJoinModel> {
public:
    // The counters stop growing here.
    static constexpr int kMaxCount = 10;

    SipJoinModel(QString hostname, QString status);
    // The record that stands for "no node": empty host name and status.
    static std::shared_ptr<SipJoinModel> init();

    QString id;
    QString hostname;
    QString imageurl;
    QString homepageurl;
    QString description;
    QString name;          // read from the central service, never written back
    QString apikey;
    QString kiv_key;       // secret: AES key text (its first 16 characters are the key)
    QString kiv_iv;        // secret: AES IV text
    QString status;        // "APPROVED", "DISCONNECTED", "REMOVED", or what the central service says
    int timedout_count = 0;   // time-outs of the join request
    int joinfailed_count = 0; // failed joins (a failed ping sets it to 1)
    bool connected = false;   // the node answered the last join or ping
    // Whether the node answered the last ping.
    bool pingOK = false;
    QString roleId;        // written, never read back
    QString wifi_ssid;
    QString wifi_bssid;
    QString wifi_password; // secret
    std::shared_ptr<CvUserModel> nodeUser;
    QString port = QStringLiteral(":8180");

    // Starts from init(); each text member is taken in its text form when present and not null, "connected"
    // and "pingOK" when present and not null as JSON booleans. Anything but an object, or a flag of another
    // JSON type, throws json::TypeError. Counters, role and node user keep their initial values.
    static std::shared_ptr<SipJoinModel> fromJson(const Json &object);
    // {"id", "hostname", "status", "roleId", "apikey", "kiv_key", "kiv_iv", "imageurl", "homepageurl",
    //  "connected", "pingOK", "description", "wifi_ssid", "wifi_bssid", "wifi_password"}, in that order.
    Json toJson() const;

    // ---- Preferences -------------------------------------------------------------------------------------
    // Writes {host name: toJson} of Globals::sip_joins under "sip_joins"; an empty map writes the empty text
    // (so a node removed last does not come back from storage). Nothing before the store is open.
    static void saveToPreferences();
    // Writes the text as it is under "sip_joins".
    static void saveToPreferencesFromString(const QString &text);
    // Reads "sip_joins" ("[]" and "{}" are first rewritten to the empty text) and puts every stored record
    // into Globals::sip_joins, replacing records of the same host name and keeping the others. A text that is
    // not a JSON object, or an entry that fromJson refuses, is reported and skipped.
    static void loadFromPreferences();
    // Restores Globals::sipjoinSelected and Globals::sipSelected from the saved host name and extension.
    static void loadFromPreferencesLastHostnameExtension();
    // Writes the selected node's host name (when it has one) and the selected account's auth_user (always).
    static void saveToPreferencesSelectedJoinAndExtensionIfNeeded();

    // ---- Loading -----------------------------------------------------------------------------------------
    // The user's joins from the central service (GET_MYSIP_JOINS): rebuilds Globals::sip_joins, joins every
    // approved node in turn, restores or picks the selection, starts the registration of all accounts and
    // posts "action=loaded" on the home bus. Offline: "action=no_internet" only; a status other than 200:
    // "action=server_error" only. Never throws; a malformed reply leaves the joins as they were. True when
    // the joins were loaded (the caller tries again later otherwise).
    static QCoro::Task<bool> loadFromHttpOrLocal();
    // How a load ended: the joins loaded; offline (told on the bus); the service answered with another status
    // ("action=server_error"); the reply or the connection was of no use (a reply of the wrong shape, a
    // dropped connection: nothing on the bus, only the console). Whoever shows the joins tells the user of
    // the last two.
    enum class LoadOutcome { Loaded, Offline, Refused, Unreadable };
    static QCoro::Task<LoadOutcome> loadFromHttpOrLocalOutcome();
    // Sends UPDATE_SIP_JOINS with every record; true on status 200. Connection errors reach the caller.
    static QCoro::Task<bool> httpUpdateJoins();
    // REQUEST_TO_JOIN for a node: the httpApi result, or {"success": false, "error": <text>} on an error.
    static QCoro::Task<Json> httpRequestToJoin(QString hostname);

    // ---- Accounts of this node ---------------------------------------------------------------------------
    // The first account of Globals::sips on this node, or null.
    std::shared_ptr<SipModel> getFirstAvailableExtension() const;
    // Every account of Globals::sips on this node, in list order.
    QList<std::shared_ptr<SipModel>> getAllExtensions() const;
    // imageurl, or "https://<host name>:8180/logo" when it is empty.
    QString logourl() const;
    // Whether the node is reachable: pings it (pingOK and connected take the answer) unless the node user is
    // known and neither flag asks for a fresh check.
    QCoro::Task<bool> getMyCvUserIfNeeded(bool a, bool b);

    // ---- Joining and leaving -----------------------------------------------------------------------------
    // Fetches the keys of the named node (GET_CVSERVER_KEYS) into the record Globals::sip_joins holds under
    // that name (made when missing); falls back to the stored joins when the service gives none. Connection
    // errors of the central request reach the caller.
    QCoro::Task<void> getCvServerKeys(QString hostname);
    // getCvServerKeys for this record's own host name; when the fetch filled another record held under that
    // name, this record takes the keys from it.
    QCoro::Task<void> fetchOwnKeys();
    // Joins the node: 200 when it accepted the membership (its accounts are then in Globals::sips), else 0.
    // label only names the caller in the console; flag is not used. Never throws.
    QCoro::Task<int> join(QString label, bool flag);
    // Leaves the node: status "DISCONNECTED", its accounts unregistered, stopped and dropped, no account
    // selected; true when the central service took the changed joins ("action=reload" on the main and home
    // buses 5 s later).
    QCoro::Task<bool> disconnect();
    // Removes the node: status "REMOVED", its accounts unregistered, stopped and dropped, the record dropped
    // from Globals::sip_joins; true when the central service took the changed joins.
    QCoro::Task<bool> remove();
    // The node ended the membership: as remove() without the status change, then "action=disjoined" on the
    // main bus.
    QCoro::Task<void> disjoined();

    // ---- Node requests (encrypted, POST https://<host>:8180/api) ------------------------------------------
    // Any request: the decoded reply when the node answers HTTP 200, else nothing. Never throws. owner: the
    // page the request is made for; it is given up (nothing) when the page goes.
    QCoro::Task<std::optional<Json>> doHttp(Json body, QPointer<QObject> owner = {});
    // GET_EXTENSION: the extension, or null.
    QCoro::Task<std::shared_ptr<ExtensionModel>> getExten(QString exten);
    // MORE_MYCONTACT_EXTENSIONS: the user's extensions of this node, or nothing.
    QCoro::Task<std::optional<MoreExtensionsModel>> getMoreMyContactExtensions();
    // MORE_USERS: the node's users, or nothing.
    QCoro::Task<std::optional<MoreCvUsersModel>> getMoreUsers();
    // Administration: add (only when username or exten is given) or edit a node user. Success posts
    // "action=add_username_or_extension_ok" on the main bus; failures are printed only. The default limit
    // (net::kDefaultTimeLimit), not the 10 s of the other node requests, and the
    // keys are not fetched when missing. True only when the node took the change (HTTP 200 and its own
    // "statusCode" 200), so a form can keep what was typed when it did not.
    QCoro::Task<bool> adminAddUser(QString firstname, QString lastname, QString username, QString password,
                                   QString roleid, QString exten, QString emailsubject, QString emailbody);
    QCoro::Task<bool> adminEditUser(QString username, QString firstname, QString lastname, QString roleid,
                                    QString exten, QString emailsubject, QString emailbody);

private:
    struct NodeReply;
    // POSTs request encrypted with the keys of the record Globals::sip_joins holds under this host name.
    // A negative timeout waits as long as it takes. Throws when there is no such record, its keys are not
    // usable for AES, or no HTTP reply came.
    QCoro::Task<NodeReply> postEncrypted(QString path, Json request, QString timeoutFunc, bool withTimeout,
                                         QPointer<QObject> owner = {});
    // Makes sure this record has usable keys, fetching them once when not. False when it still has none.
    QCoro::Task<bool> ensureKeys();
    // The shared steps of the typed node requests: the node's reply object when HTTP 200, node status 200
    // and a "data" member are all there, else nothing.
    QCoro::Task<std::optional<Json>> typedRequest(Json request, QString timeoutFunc);
    // The shared steps of adminAddUser and adminEditUser: fields go between the request's "type" and
    // "admin" and its "device_token" and "sessionid"; done is printed when the node answered HTTP 200.
    QCoro::Task<bool> adminUserRequest(const char *type, Json fields, QString timeoutFunc, QString done);
    void raiseJoinFailed();
    void raiseTimedOut();
};
