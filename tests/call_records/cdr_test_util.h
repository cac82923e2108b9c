#pragma once
// Call records fixtures: node records as the node sends them, and a signed-in state with the node double
// selected and one account on it.

#include "home/home_test_util.h"

#include "core/json_util.h"

namespace cdrtest {

inline Json record(const std::string &src, const std::string &dst, const std::string &disposition, int duration,
                   const std::string &srcName = {}, const std::string &dstName = {}, bool video = false)
{
    Json r = Json::object();
    r["calldate"] = "2026-12-16 09:15:00";
    r["clid"] = "\"" + srcName + "\" <" + src + ">";
    r["src"] = src;
    r["dst"] = dst;
    r["duration"] = duration;
    r["billsec"] = duration;
    r["disposition"] = disposition;
    r["uniqueid"] = "1734340500.1";
    r["isvideocall"] = video;
    r["src_name"] = srcName.empty() ? Json() : Json(srcName);
    r["dst_name"] = dstName.empty() ? Json() : Json(dstName);
    return r;
}

inline Json listReply(const Json &records)
{
    return Json{{"statusCode", 200}, {"data", records}};
}

inline Json allReply(const Json &records, int total, int pagenum, int pagecount)
{
    return Json{{"statusCode", 200}, {"total", total}, {"pagenum", pagenum}, {"pagecount", pagecount},
                {"rowsperpage", 20}, {"data", records}};
}

// The node double as the selected node, with one account ("1001") on it selected.
inline std::shared_ptr<SipModel> selectNode(const doubles::NodeDouble &node, const QString &own = QStringLiteral("1001"))
{
    auto join = std::make_shared<SipJoinModel>(node.hostname(), QStringLiteral("APPROVED"));
    join->kiv_key = node.kivKey();
    join->kiv_iv = node.kivIv();
    join->connected = true;
    Globals::sip_joins.insert(join->hostname, join);
    Globals::sipjoinSelected = join;
    auto account = jt::plainAccount(node.hostname(), own);
    Globals::sipSelected = account;
    return account;
}

} // namespace cdrtest
