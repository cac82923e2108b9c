#pragma once
// Extensions of a node: one extension with its presence, and the user's list of them.
//
// Extensions are shared by reference: the grid, the selection, the account's last dial and the presence
// updates all change the same object. So ExtensionModel::fromJson gives a std::shared_ptr and the list holds
// shared_ptrs; MoreExtensionsModel itself is a plain value. A member of the wrong JSON type fails the parse
// with json::TypeError.

#include "core/json_util.h"

#include <QList>
#include <QString>

#include <memory>

class ExtensionModel {
public:
    QString number;
    QString name;
    QString photo;
    QString username;  // the node user the extension belongs to
    QString hostname;  // the node's host name
    QString status;    // presence text as the node reports it
    QString public_;   // the node's "public" value in text form ("public" is a C++ keyword)
    int redialCount = 0; // redials since the last fresh dial to this extension
    bool onHold = false;
    bool isblocked = false;
    bool canblock = true;

    // An empty extension, a bare number, or a fixed entry with number, name and host.
    explicit ExtensionModel(QString number = QString(), QString name = QString(), QString hostname = QString())
        : number(std::move(number)), name(std::move(name)), hostname(std::move(hostname))
    {
    }

    // The texts "number", "username", "hostname", "status", "photo" (else "imageUrl"), "name" (else
    // "displayname", else the number) must be JSON strings when present; "isblocked" a bool; "public" is
    // kept in its text form. canblock stays true whatever the node says.
    static std::shared_ptr<ExtensionModel> fromJson(const Json &object);
};

class MoreExtensionsModel {
public:
    QList<std::shared_ptr<ExtensionModel>> items;

    // {"total": int, "page_num": int, "items": [extension...]}; only the items are kept, in order.
    static MoreExtensionsModel fromJson(const Json &object);

    // Presence update from the node, {"Aor": <number>, "Contactstatus": <status>}: the first item with that
    // number gets the status. Never throws; bad data prints "91: <error>" and changes nothing.
    void updateStatus(const Json &data);
};
