/*
 * Writes the sign-up data as a JSON object and prepares the user name, e-mail and name parts that
 * go into it.
 */
#include "widgets/account/signup_model.h"

#include <QStringList>

Json SignupModel::toJson() const
{
    Json j = Json::object();
    j["username"] = json::s(username);
    j["password"] = json::s(password);
    j["email"] = json::s(email);
    j["firstName"] = json::s(firstName);
    j["lastName"] = json::s(lastName);
    j["dob"] = json::s(dob);
    j["gender"] = json::s(gender);
    j["address"] = json::s(address);
    j["phoneNumber"] = json::s(phoneNumber);
    j["imageUrl"] = json::s(imageUrl);
    return j;
}

QString SignupModel::normalise(const QString &text)
{
    QString s = text.trimmed().toLower();
    s.remove(QLatin1Char(' '));
    return s;
}

// An empty name splits into one empty word, so both parts come back empty. "Ann Lee Smith" gives
// "Ann" and " Lee Smith"; the trimmed text starts with the first word, so indexOf() finds it at 0.
std::pair<QString, QString> SignupModel::splitName(const QString &fullName)
{
    const QString trimmed = fullName.trimmed();
    // Two spaces in a row make an empty word between them, so "Ann  Lee" has three words.
    const QStringList words = trimmed.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    if (words.size() == 1)
        return {words.first(), QString()};
    if (words.size() == 2)
        return {words.at(0), words.at(1)};
    const QString &first = words.first();
    QString rest = trimmed;
    rest.remove(rest.indexOf(first), first.size());
    return {first, rest};
}
