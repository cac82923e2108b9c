#pragma once
// Fixtures of the node users tests: user records as the node lists them, the MORE_USERS reply, the node
// double selected with the signed-in user ("carol") as its administrator or not, and the pages on the root
// navigator.

#include "home/home_test_util.h"

#include "core/json_util.h"
#include "models/myContact/cv_user_model.h"
#include "widgets/hub_pages.h"
#include "ui/dialogs.h"
#include "ui/navigator.h"

#include <QPushButton>

namespace userstest {

inline Json user(const std::string &username, const std::string &name, const QStringList &extens = {},
                 const std::string &blockedby = {})
{
    Json u = Json::object();
    u["username"] = username;
    u["name"] = name;
    u["firstname"] = name.empty() ? std::string() : name.substr(0, name.find(' '));
    u["lastname"] = name.find(' ') == std::string::npos ? std::string() : name.substr(name.find(' ') + 1);
    u["roleid"] = "employee";
    u["blockedby"] = blockedby;
    Json list = Json::array();
    for (const QString &e : extens)
        list.push_back(e.toStdString());
    u["extens"] = list;
    return u;
}

inline Json usersReply(const Json &items)
{
    return Json{{"statusCode", 200}, {"data", {{"total", items.size()}, {"page_num", 1}, {"items", items}}}};
}

inline std::shared_ptr<CvUserModel> record(const Json &u) { return CvUserModel::fromJson(QStringLiteral("pbx"), u); }

inline QStringList numbers(int from, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(from + i);
    return out;
}

// The node double as the selected node; role is the signed-in user's role there.
inline std::shared_ptr<SipJoinModel> selectNode(const doubles::NodeDouble &node, const QString &role)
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

// The users page's context as the hub hands it over: the node, the signed-in session, the list of users, and
// the application's readers of the selection and its buses.
inline HomePageContext usersContext(std::shared_ptr<SipJoinModel> join, std::shared_ptr<SessionModel> session,
                                    std::shared_ptr<MoreCvUsersModel> users)
{
    HomePageContext context = hometest::hubContext();
    context.join = std::move(join);
    context.live.session = [session = std::move(session)] { return session; };
    context.users = std::move(users);
    return context;
}

inline ui::Route *topRoute()
{
    ui::Navigator *nav = ui::Navigator::root();
    return nav ? nav->top() : nullptr;
}

template<typename T>
T *topPage()
{
    ui::Route *route = topRoute();
    return route ? qobject_cast<T *>(route->content()) : nullptr;
}

inline bool alertOpen()
{
    ui::Route *route = topRoute();
    return route && route->options().name == QLatin1String("alert");
}

// Presses the button of the open alert that reads text; false when no alert with it is open.
inline bool answerAlert(const QString &text)
{
    ui::Route *route = topRoute();
    if (!route || route->options().name != QLatin1String("alert"))
        return false;
    auto *dialog = qobject_cast<ui::AlertDialog *>(route->content());
    if (!dialog)
        return false;
    for (QPushButton *action : dialog->actions()) {
        if (action->text() == text) {
            action->click();
            return true;
        }
    }
    return false;
}

} // namespace userstest
