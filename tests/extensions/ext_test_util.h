#pragma once
// Fixtures of the extensions tests: the node's extension records and a signed-in state with the node double
// selected.

#include "home/home_test_util.h"

#include "core/json_util.h"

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

inline std::shared_ptr<SipJoinModel> selectNode(const doubles::NodeDouble &node, const QString &role = QStringLiteral("default"))
{
    auto join = std::make_shared<SipJoinModel>(node.hostname(), QStringLiteral("APPROVED"));
    join->kiv_key = node.kivKey();
    join->kiv_iv = node.kivIv();
    join->connected = true;
    join->nodeUser = std::make_shared<CvUserModel>();
    join->nodeUser->roleid = role;
    Globals::sip_joins.insert(join->hostname, join);
    Globals::sipjoinSelected = join;
    return join;
}

} // namespace exttest
