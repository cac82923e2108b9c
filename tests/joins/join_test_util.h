#pragma once
// Fixtures of the join tests: console and bus capture, a signed-in session, a fresh preferences store on the
// in-memory platform doubles, and accounts whose user agents are sip::FakeUserAgent.

#include "app_teardown.h"
#include "capture.h"
#include "central_double.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "support/testenv.h"

#include "fake_user_agent.h"

#include "core/bus.h"
#include "globals/globals.h"
#include "globals/prefs.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTest>

#include <memory>

namespace jt {

using ConsoleCapture = testenv::ConsoleCapture;
using BusRecorder = testenv::BusRecorder;

inline QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

// The signed-in user every request names.
inline std::shared_ptr<SessionModel> signedInSession()
{
    auto device = std::make_shared<DeviceModel>(DeviceModel::init(QStringLiteral("dev-1")));
    device->token = QStringLiteral("push-token-1");
    device->voiptoken = QStringLiteral("voip-token-1");
    UserModel user = UserModel::empty();
    user.username = QStringLiteral("carol");
    user.id = QStringLiteral("u-7");
    user.firstName = QStringLiteral("Carol");
    user.lastName = QStringLiteral("Jones");
    user.profile.email.address = QStringLiteral("carol@example.org");
    return std::make_shared<SessionModel>(QStringLiteral("sess-42"), 1700000000, user, device);
}

// A fresh in-memory preferences store, opened as the app opens it, with a signed-in session.
class AppState {
public:
    std::unique_ptr<doubles::PlatformDoubles> platform;
    // The signed-in session of reset(), for the pages' contexts as the hub hands it to them.
    std::shared_ptr<SessionModel> session;

    void reset()
    {
        Globals::closePreferences();
        platform = std::make_unique<doubles::PlatformDoubles>();
        platform->preferences.values.insert(QStringLiteral("device_uuid"), QStringLiteral("dev-1"));
        testenv::await(Globals::initApp());
        QVERIFY(Globals::prefs);
        session = signedInSession();
        Globals::session = session;
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        testenv::closeAccounts();
    }
    // Ends the case as a quit does. Fails the case when work it started is still running at the end.
    void close()
    {
        testenv::closeAccounts();
        testenv::endPendingWork();
        // Queued secret-store writes must land before the store they write to goes away.
        if (Globals::prefs)
            testenv::await(Globals::prefs->flush());
        testenv::drainEvents();
        Globals::closePreferences();
        platform.reset();
    }

    // The text under "sip_joins" once every queued write has reached the secret store (and only there).
    QString storedJoins()
    {
        testenv::await(Globals::prefs->flush());
        if (platform->preferences.values.contains(QStringLiteral("sip_joins")))
            return QStringLiteral("<in the plain store!>");
        return platform->secrets.values.value(QStringLiteral("sip_joins"), QStringLiteral("<absent>"));
    }
    QString plain(const QString &key)
    {
        testenv::await(Globals::prefs->flush());
        return platform->preferences.values.value(key, QStringLiteral("<absent>")).toString();
    }
};

// Every user agent made while it lives is a FakeUserAgent that registers when asked.
class FakeAgents {
public:
    FakeAgents()
    {
        SipModel::setUserAgentFactory([] {
            auto ua = std::make_unique<sip::FakeUserAgent>();
            ua->registerSucceeds = true;
            return std::unique_ptr<sip::UserAgent>(std::move(ua));
        });
    }
    ~FakeAgents() { SipModel::setUserAgentFactory({}); }
    FakeAgents(const FakeAgents &) = delete;
    FakeAgents &operator=(const FakeAgents &) = delete;
};

inline sip::FakeUserAgent *fakeAgent(const std::shared_ptr<SipModel> &account)
{
    return account ? qobject_cast<sip::FakeUserAgent *>(account->agent()) : nullptr;
}

// A node's record for one account.
// The doubles as every case starts: nothing scripted but a node that answers 200 and a central service that
// takes join updates; the app pointed at that central service.
inline void resetDoubles(doubles::CentralDouble &central, doubles::NodeDouble &node)
{
    central.reset();
    node.reset();
    node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
    central.on(QStringLiteral("UPDATE_SIP_JOINS"), doubles::Reply::json({{"ok", true}}));
    doubles::CentralDouble::pointAppAt(central.url());
}

using doubles::accountRecord;

// An account as the join makes it, registered (as far as its fake agent says) before the test goes on.
inline std::shared_ptr<SipModel> registeredAccount(const QString &server, const QString &authUser)
{
    std::shared_ptr<SipModel> account = SipModel::fromJson(accountRecord(server, authUser));
    [&] { QTRY_VERIFY(account->agent()->isRegistered()); }();
    return account;
}

// An account with only its address filled in (never started).
inline std::shared_ptr<SipModel> plainAccount(const QString &server, const QString &authUser)
{
    auto account = std::make_shared<SipModel>();
    account->sip_server = server;
    account->auth_user = authUser;
    return account;
}

inline QStringList accountKeys(const QList<std::shared_ptr<SipModel>> &accounts)
{
    QStringList out;
    for (const auto &a : accounts)
        out << (a ? a->sip_server + QLatin1Char('/') + a->auth_user : QStringLiteral("<null>"));
    return out;
}

} // namespace jt
