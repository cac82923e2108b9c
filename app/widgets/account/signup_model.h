#pragma once
// The "data" of a SIGNUP request. Only the four fields of the sign-up screen carry values; the others go
// with fixed values, as the service expects every member.

#include "core/json_util.h"

#include <QString>

class SignupModel {
public:
    QString username;
    QString password;
    QString email;
    QString firstName;
    QString lastName;
    QString dob;
    QString gender = QStringLiteral("F");
    QString address;
    QString phoneNumber;
    QString imageUrl;

    // The members in the order the service reads them, all texts.
    Json toJson() const;

    // "username" and "email" as they are sent: trimmed, lower-case, without any space.
    static QString normalise(const QString &text);
    // The trimmed full name split at single spaces: one word is the first name; two are first and last
    // name; with more, the last name is the rest after the first word (keeping the space that followed it).
    static std::pair<QString, QString> splitName(const QString &fullName);
};
