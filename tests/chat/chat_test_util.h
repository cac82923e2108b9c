#pragma once
// Chat fixtures: the node double as the selected node (its keys in the join, a node user for the Messages
// badge), inbox rows as the node sends them, and a way to wait for a conversation's loads.

#include "home/home_test_util.h"
#include "node_chat.h"

#include "core/json_util.h"
#include "models/myContact/cv_user_model.h"
#include "models/user/session_model.h"
#include "widgets/hub_pages.h"

namespace chattest {

inline const QString kUser = QStringLiteral("carol"); // jt::signedInSession()'s user
inline const QString kPeer = QStringLiteral("bob");

// The node double as the selected node; the selected account sits on accountHost (the node's own host when
// empty), so a test can tell the two apart.
inline std::shared_ptr<SipJoinModel> selectNode(const doubles::NodeDouble &node, const QString &accountHost = QString(),
                                                bool withKeys = true)
{
    auto join = std::make_shared<SipJoinModel>(node.hostname(), QStringLiteral("APPROVED"));
    if (withKeys) {
        join->kiv_key = node.kivKey();
        join->kiv_iv = node.kivIv();
    }
    join->connected = true;
    join->nodeUser = std::make_shared<CvUserModel>();
    join->nodeUser->username = kUser;
    Globals::sip_joins.insert(join->hostname, join);
    Globals::sipjoinSelected = join;
    auto account = jt::plainAccount(accountHost.isEmpty() ? node.hostname() : accountHost, QStringLiteral("1001"));
    Globals::sips = {account};
    Globals::sipSelected = account;
    return join;
}

// What the hub hands a chat screen, seeded: join as the selected node, the session signed in now, the
// application's buses and image cache.
inline HomePageContext context(std::shared_ptr<SipJoinModel> join)
{
    HomePageContext c;
    c.live.join = [join] { return join; };
    c.live.session = [session = std::shared_ptr<SessionModel>(Globals::session)] { return session; };
    c.live.mainBus = Globals::app().mainStreamController;
    c.live.homeBus = Globals::app().homeStreamController;
    c.live.picture = [](QString address) { return Globals::getImgUrl(std::move(address)); };
    return c;
}

inline Json inboxRow(const std::string &id, const std::string &from, const std::string &to, const std::string &fromname,
                     const std::string &toname, const std::string &message)
{
    return Json{{"id", id}, {"created", "2026-12-16 09:15:00"}, {"from", from}, {"to", to}, {"message", message},
                {"toname", toname}, {"fromname", fromname}, {"roomid", ""}, {"username", "carol"}};
}

inline QStringList texts(const QList<CvMessageModel> &messages)
{
    QStringList out;
    for (const CvMessageModel &m : messages)
        out << m.message;
    return out;
}

inline QStringList texts(const QList<doubles::NodeChat::Message> &messages)
{
    QStringList out;
    for (const doubles::NodeChat::Message &m : messages)
        out << m.text;
    return out;
}

inline QStringList innerBodies(const doubles::NodeDouble &node, const QString &type)
{
    QStringList out;
    for (const doubles::Request &r : node.received(type))
        out << QString::fromStdString(r.inner.dump());
    return out;
}

} // namespace chattest
