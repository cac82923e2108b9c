#include "models/myContact/cv_user_model.h"

#include "core/model_reads.h"

std::shared_ptr<CvUserModel> CvUserModel::fromJson(const QString &hostname, const Json &object)
{
    Q_UNUSED(hostname);
    reads::object(object, "node user");
    auto user = std::make_shared<CvUserModel>();
    user->username = reads::text(object, "username");
    user->firstname = reads::text(object, "firstname");
    user->lastname = reads::text(object, "lastname");
    user->name = reads::text(object, "name");
    user->roleid = reads::text(object, "roleid");
    user->missed = reads::integer(object, "missed");
    user->unreadmessages = reads::integer(object, "unreadmessages");
    user->blocked = !reads::text(object, "blockedby").isEmpty();

    // Checked for their types, not kept.
    for (const char *key : {"email", "phonenumber", "photo", "sessionid", "misseduniqueid", "ver", "homepageurl"})
        reads::text(object, key);
    reads::integer(object, "status");

    // Each number becomes an extension read from {"number": <n>}, so it is named by its number. A number
    // that is not a text fails here already, before anything copies a (possibly deeply nested) value.
    if (const Json *extens = reads::list(object, "extens")) {
        for (const Json &number : *extens) {
            if (!number.is_string() && !number.is_null())
                throw json::TypeError("\"extens\" holds a member that is not a String");
            user->extens.append(ExtensionModel::fromJson(Json{{"number", number}}));
        }
    }
    return user;
}

MoreCvUsersModel MoreCvUsersModel::fromJson(const QString &hostname, const Json &object)
{
    reads::object(object, "user page");
    reads::integer(object, "total");
    reads::integer(object, "page_num");
    MoreCvUsersModel result;
    if (const Json *items = reads::list(object, "items")) {
        for (const Json &item : *items)
            result.items.append(CvUserModel::fromJson(hostname, item));
    }
    return result;
}
