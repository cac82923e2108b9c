/*
 * Reads the account, its payment handles, its card and the form's settings from JSON, and writes
 * the card back for a save. The readers for a handle, the card and the settings throw on a value
 * of the wrong kind and leave the default where a member is not present.
 * MyAccountModel::fromJson() catches such errors, keeps what was read before them and lists the
 * rest in a ReadReport. The save code asks that report before it sends a picture or the card back.
 */
#include "widgets/account/my_account_model.h"

#include "core/console.h"

using json::present;

namespace {

// Null and an object, even an empty one, pass; a list, a string or a number throws. Callers still
// have to handle null themselves, which they do by returning the defaults.
void requireMapOrNothing(const Json &j, const char *what)
{
    if (!j.is_null() && !j.is_object())
        throw json::TypeError(std::string(what) + " is not a map");
}

} // namespace

PaypalModel PaypalModel::fromJson(const Json &j)
{
    requireMapOrNothing(j, "payment handle");
    PaypalModel p;
    if (j.is_null())
        return p;
    if (present(j, "username"))
        p.username = json::textForm(j, "username");
    // Read and not kept, but a "verified" of the wrong kind still fails the handle.
    if (present(j, "verified"))
        (void)json::asInt(j, "verified");
    return p;
}

// The card is built in a local, so an error in one member discards it whole. A save writes the
// card back as a unit, and a half-read one would replace stored values with blanks.
CreditCardModel CreditCardModel::fromJson(const Json &j)
{
    requireMapOrNothing(j, "credit_card");
    CreditCardModel c;
    if (j.is_null())
        return c;
    auto read = [&](const char *key, QString &field) {
        if (present(j, key))
            field = json::textForm(j, key);
    };
    read("type", c.type);
    read("number", c.number);
    read("name", c.name);
    read("expire", c.expire);
    read("code", c.code);
    read("address", c.address);
    read("phone", c.phone);
    read("email", c.email);
    return c;
}

// Writes the same eight keys that fromJson() reads, including those whose text is empty.
Json CreditCardModel::toJson() const
{
    Json j = Json::object();
    j["type"] = json::s(type);
    j["number"] = json::s(number);
    j["name"] = json::s(name);
    j["code"] = json::s(code);
    j["email"] = json::s(email);
    j["expire"] = json::s(expire);
    j["address"] = json::s(address);
    j["phone"] = json::s(phone);
    return j;
}

// Stricter than the readers above: null is refused as well, and the four members are read without
// first asking whether they are present.
CreditCardType CreditCardType::fromJson(const Json &j)
{
    if (!j.is_object())
        throw json::TypeError("card type is not a map");
    CreditCardType t;
    t.name = json::textForm(j, "name");
    t.image_url = json::textForm(j, "image_url");
    t.min_digits = json::asInt(j, "min_digits");
    t.max_digits = json::asInt(j, "max_digits");
    return t;
}

AccountEditSettings AccountEditSettings::fromJson(const Json &j)
{
    requireMapOrNothing(j, "settings");
    AccountEditSettings s;
    if (j.is_null())
        return s;
    if (present(j, "cc_types")) {
        const Json &list = j.at("cc_types");
        if (!list.is_array())
            throw json::TypeError("\"cc_types\" is not a list");
        // Nothing is caught here, so one bad entry ends the reading of the settings as a whole.
        for (const Json &item : list)
            s.cc_types.append(CreditCardType::fromJson(item));
    }
    auto read = [&](const char *key, QString &field) {
        if (present(j, key))
            field = json::textForm(j, key);
    };
    read("notes_identification", s.notes_identification);
    read("notes_credit_card_info", s.notes_credit_card_info);
    read("notes_payment_info", s.notes_payment_info);
    read("notes_end", s.notes_end);
    read("notes_start", s.notes_start);
    return s;
}

// The key must be spelled as in fromJson(), for example "profile.photo". One that was never listed
// counts as read, so a misspelled key answers true.
bool MyAccountModel::ReadReport::wasRead(const QString &key) const { return !unread.contains(key); }

// Reports errors through report and the log instead of throwing them, and returns the part of the
// account that was read. A caller with no interest in the details may pass null.
MyAccountModel MyAccountModel::fromJson(const Json &j, ReadReport *report)
{
    MyAccountModel m;
    ReadReport local;
    ReadReport &r = report ? *report : local;
    // Clears what an earlier reading left in the caller's report, so old keys cannot hold back
    // records that are fine this time.
    r = ReadReport();
    // In reading order: what is left of it when the reading stops was not read.
    QStringList toRead;
    for (const char *record : {"name", "address", "company", "ID", "dob", "sex", "email", "phone", "photo", "wallpaper"})
        toRead << QStringLiteral("profile.") + QLatin1String(record);
    toRead << QStringLiteral("paypal") << QStringLiteral("zelle") << QStringLiteral("venmo") << QStringLiteral("applepay")
           << QStringLiteral("googlepay") << QStringLiteral("credit_card");
    // Takes a finished key off the list of what is still to be read. "profile" stands for ten
    // entries, the ones that begin with "profile.".
    const auto done = [&](const char *key) {
        if (qstrcmp(key, "profile") == 0)
            toRead.removeIf([](const QString &k) { return k.startsWith(QLatin1String("profile.")); });
        else
            toRead.removeOne(QString::fromLatin1(key));
    };
    try {
        if (!j.is_object())
            throw json::TypeError("the account is not a map");
        // "username" and "joined" are read and not kept.
        if (present(j, "roleId"))
            m.roleId = json::textForm(j, "roleId");
        // The value is dropped, but a wrong kind still throws. Since nothing is done yet at this
        // point, all 16 keys, ten of the profile and six others, then count as unread.
        if (present(j, "status"))
            (void)json::asInt(j, "status");
        if (present(j, "claim_this_account"))
            (void)json::asBool(j, "claim_this_account");
        if (present(j, "profile")) {
            QList<UserProfileModel::UnreadRecord> records;
            m.profile = UserProfileModel::fromJsonEach(j.at("profile"), &records);
            r.profileRead = records.isEmpty();
            // A bad profile record does not stop the reading: it is listed under its own key, and
            // the handles and the card are still read. The first error is the one kept in the
            // report.
            for (const UserProfileModel::UnreadRecord &record : records) {
                r.complete = false;
                r.unread << QStringLiteral("profile.") + record.key;
                if (r.error.isEmpty())
                    r.error = record.error;
                consoleLog(QStringLiteral("2119 EXCEPT: profile %1: %2").arg(record.key, record.error));
            }
        }
        // Reached for an absent profile too, which therefore counts as read. Records that failed
        // are already in unread, so taking them off here keeps a later error from listing them
        // twice.
        done("profile");
        const std::pair<const char *, PaypalModel *> handles[] = {
            {"paypal", &m.paypal}, {"zelle", &m.zelle}, {"venmo", &m.venmo}, {"applepay", &m.applepay}, {"googlepay", &m.googlepay}};
        // The order matches that of toRead. The assignment happens after a successful reading, so
        // a handle that throws keeps its default.
        for (const auto &[key, field] : handles) {
            if (present(j, key))
                *field = PaypalModel::fromJson(j.at(key));
            done(key);
        }
        if (present(j, "credit_card"))
            m.creditCard = CreditCardModel::fromJson(j.at("credit_card"));
        done("credit_card");
    } catch (const std::exception &e) {
        const QString error = QString::fromUtf8(e.what());
        r.complete = false;
        if (r.error.isEmpty())
            r.error = error;
        // If zelle throws, paypal is already done, and zelle, venmo, applepay, googlepay and
        // credit_card are added as unread. The card is then left out of a save although nothing
        // was wrong with it, because its value was not seen.
        r.unread << toRead;
        consoleLog(QStringLiteral("2119 EXCEPT: %1").arg(error));
    }
    return m;
}
