#pragma once
// Fixtures of the extensions tests: the node's extension records and a signed-in state with the node double
// selected.

#include "home/home_test_util.h"

#include "core/bus.h"
#include "core/json_util.h"
#include "models/myContact/extension_model.h"
#include "models/user/session_model.h"
#include "widgets/myContact/extensions_context.h"

namespace exttest {

inline Json extension(const std::string &number, const std::string &name, const std::string &status = "Unreachable",
                      const std::string &username = {})
{
    Json e = Json::object();
    e["number"] = number;
    e["name"] = name;
    e["status"] = status;
    if (!username.empty())
        e["username"] = username;
    return e;
}

inline Json moreReply(const Json &items)
{
    return Json{{"statusCode", 200}, {"data", {{"total", items.size()}, {"page_num", 1}, {"items", items}}}};
}

// A node of the double the user has joined, with the user's role there: among the user's joins (where the
// node's requests find its keys), selected nowhere.
inline std::shared_ptr<SipJoinModel> nodeJoin(const doubles::NodeDouble &node, const QString &role = QStringLiteral("default"))
{
    auto join = std::make_shared<SipJoinModel>(node.hostname(), QStringLiteral("APPROVED"));
    join->kiv_key = node.kivKey();
    join->kiv_iv = node.kivIv();
    join->connected = true;
    join->nodeUser = std::make_shared<CvUserModel>();
    join->nodeUser->roleid = role;
    Globals::sip_joins.insert(join->hostname, join);
    return join;
}

inline std::shared_ptr<SipJoinModel> selectNode(const doubles::NodeDouble &node, const QString &role = QStringLiteral("default"))
{
    auto join = nodeJoin(node, role);
    Globals::sipjoinSelected = join;
    return join;
}

// What a page of the extensions works on, held by the test rather than by the signed-in application: the
// context handed to the page reads these.
struct Seeded {
    std::shared_ptr<SipJoinModel> join;
    std::shared_ptr<SipModel> account;
    std::shared_ptr<SessionModel> session;
    std::shared_ptr<MoreExtensionsModel> extensions = std::make_shared<MoreExtensionsModel>();
    std::shared_ptr<MoreExtensionsModel> system = std::make_shared<MoreExtensionsModel>();
    std::shared_ptr<ExtensionModel> chosen;
    QString layout = QStringLiteral("grid");
    std::shared_ptr<BroadcastChannel> mainBus = std::make_shared<BroadcastChannel>(QStringLiteral("seeded main"));
    std::shared_ptr<BroadcastChannel> homeBus = std::make_shared<BroadcastChannel>(QStringLiteral("seeded home"));

    Seeded(const QString &username = QStringLiteral("zed"), const QString &sessionId = QStringLiteral("seeded-session"))
        : session(std::make_shared<SessionModel>(sessionId, std::nullopt, UserModel(), std::make_shared<DeviceModel>()))
    {
        session->user.username = username;
    }

    // Valid while this lives.
    ExtensionsContext context()
    {
        ExtensionsContext c;
        c.join = [this] { return join; };
        c.account = [this] { return account; };
        c.session = [this] { return session; };
        c.extensions = [this] { return extensions; };
        c.system = [this] { return system; };
        c.chosen = [this] { return chosen; };
        c.choose = [this](std::shared_ptr<ExtensionModel> ext) { chosen = std::move(ext); };
        c.layout = [this]() -> QString & { return layout; };
        c.mainBus = mainBus;
        c.homeBus = homeBus;
        return c;
    }
};

} // namespace exttest
