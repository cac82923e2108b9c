#pragma once
// Users of a node: one user (as the administration screens and each join's own node user see it) and one
// page of them.
//
// CvUserModel is shared by reference (a join's node user, the users page), so fromJson gives a
// std::shared_ptr; MoreCvUsersModel is a plain value holding shared_ptrs. A member of the wrong JSON type
// fails the parse with json::TypeError.

#include "core/json_util.h"
#include "models/myContact/extension_model.h"

#include <QList>
#include <QString>

#include <memory>

class CvUserModel {
public:
    QString username;
    QString firstname;
    QString lastname;
    QString name;
    QString roleid;      // "admin" opens the administration screens
    qint64 missed = 0;   // missed calls
    qint64 unreadmessages = 0;
    bool blocked = false;
    QList<std::shared_ptr<ExtensionModel>> extens;

    // hostname is the node the user was read from; the record does not keep it. Texts must be JSON
    // strings, "missed", "unreadmessages" and "status" integers, "extens" a list of number texts; blocked is
    // true when "blockedby" is a non-empty text.
    static std::shared_ptr<CvUserModel> fromJson(const QString &hostname, const Json &object);
};

class MoreCvUsersModel {
public:
    QList<std::shared_ptr<CvUserModel>> items;

    // {"total": int, "page_num": int, "items": [user...]}; only the items are kept, in order.
    static MoreCvUsersModel fromJson(const QString &hostname, const Json &object);
};
