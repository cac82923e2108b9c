#pragma once
// The user's phone contacts and the rows of the two type-ahead searches (chat recipients, extensions).
// Plain values; each member is read in its text form when present (never failing on a member), and a value
// that is not a map throws json::TypeError.

#include "core/json_util.h"

#include <QString>

class ContactPhoneModel {
public:
    QString number;
    QString username;
    QString name;
    QString photo;
    QString info;

    ContactPhoneModel() = default;
    ContactPhoneModel(QString number, QString name) : number(std::move(number)), name(std::move(name)) {}

    static ContactPhoneModel fromJson(const Json &object);
    // {"number", "name", "username", "photo", "info"}: the name comes before the user name.
    Json toJson() const;
};

// A row of the chat-compose recipient search.
class TypeAheadContactModel {
public:
    QString username;
    QString name;
    QString photo;
    QString info;

    static TypeAheadContactModel fromJson(const Json &object);
};

// A row of the extension search.
class TypeAheadExtensionModel {
public:
    QString name;
    QString extension;

    static TypeAheadExtensionModel fromJson(const Json &object);
};
