#pragma once
// Fixtures of the joins page tests: join records of the node doubles, the page's sections as short text, and
// the GET_MYSIP_JOINS reply the central double gives for a list of nodes.

#include "home/home_test_util.h"

#include "widgets/mySipAccount/my_sip_joins_page_state.h"

namespace joinstest {

// A record of a node double as the central service lists it (with the node's keys).
inline Json joinJson(const doubles::NodeDouble &node, const QString &status, const QString &name = {})
{
    Json j = Json::object();
    j["hostname"] = json::s(node.hostname());
    j["status"] = json::s(status);
    j["name"] = json::s(name);
    j["kiv_key"] = json::s(node.kivKey());
    j["kiv_iv"] = json::s(node.kivIv());
    return j;
}

inline Json joinJson(const QString &host, const QString &status, const QString &name = {})
{
    return Json{{"hostname", json::s(host)}, {"status", json::s(status)}, {"name", json::s(name)}};
}

// The GET_MYSIP_JOINS reply body: host name -> record, in the given order.
inline Json joinsReply(const QList<Json> &records)
{
    Json out = Json::object();
    for (const Json &r : records)
        out[r["hostname"].get<std::string>()] = r;
    return out;
}

// The record of a node double in Globals::sip_joins, with its keys.
inline std::shared_ptr<SipJoinModel> fileJoin(const doubles::NodeDouble &node, const QString &status)
{
    auto join = std::make_shared<SipJoinModel>(node.hostname(), status);
    join->kiv_key = node.kivKey();
    join->kiv_iv = node.kivIv();
    Globals::sip_joins.insert(join->hostname, join);
    return join;
}

// "JOINED: a, b | AVAILABLE: c" — headings and row titles in order.
inline QString sectionsText(const QList<MySIPJoinsPageState::Section> &sections)
{
    QStringList parts;
    for (const MySIPJoinsPageState::Section &s : sections) {
        QStringList titles;
        for (const MySIPJoinsPageState::Row &r : s.rows)
            titles << r.title;
        parts << s.heading + QStringLiteral(": ") + titles.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

inline Json acceptingJoinReply(const QString &host, const QStringList &extensions)
{
    Json accounts = Json::array();
    for (const QString &e : extensions)
        accounts.push_back(jt::accountRecord(host, e));
    return Json{{"statusCode", 200}, {"roleid", "default"}, {"data", accounts}};
}

} // namespace joinstest
