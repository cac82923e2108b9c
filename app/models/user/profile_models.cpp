/*
 * Converts the profile records between JSON and their models. For most records null gives the
 * empty record and a value that is neither null nor a map throws; phone and photo insist on a map.
 * UserProfileModel puts the records together through readProfile, whose callback decides whether
 * one bad record fails the whole read or is only noted. The writing side is narrower than the
 * reading side: toJson and toMap of the profile each carry only some of the records.
 */
#include "models/user/profile_models.h"

#include <type_traits>

using json::present;

namespace {

QString guarded(const Json &j, const char *key) { return json::guardedText(j, key); }

// An absent coordinate becomes 0.0, so the model cannot tell it from a real coordinate of 0.
double guardedReal(const Json &j, const char *key) { return present(j, key) ? json::asReal(j, key) : 0.0; }

// Some records carry a "verified" that they do not keep, but a wrong type still fails the parse.
void checkVerifiedFlag(const Json &j)
{
    if (present(j, "verified"))
        (void)json::asBool(j, "verified");
}

bool isRecord(const Json &j) { return j.is_object(); }

// Used together with isRecord: null passes here and the caller then returns its default record,
// while a string, number or list throws. An empty string is not null, so it throws as well. The
// text in what starts the error message.
void requireRecordOrNothing(const Json &j, const char *what)
{
    if (!j.is_null() && !j.is_object())
        throw json::TypeError(std::string(what) + " is not a map");
}

Json text(const QString &s) { return json::s(s); }

} // namespace

AddressModel AddressModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "address");
    AddressModel a;
    if (!isRecord(j))
        return a;
    a.address = guarded(j, "address");
    a.address2 = guarded(j, "address2");
    a.city = guarded(j, "city");
    a.zipCode = guarded(j, "zipCode");
    a.country = guarded(j, "country");
    a.countryCode = guarded(j, "countryCode");
    a.county = guarded(j, "county");
    a.state = guarded(j, "state");
    a.streetNumber = guarded(j, "streetNumber");
    a.streetName = guarded(j, "streetName");
    // Built from its two parts; a "street" member in the input is not read. "12" and "Main Street"
    // give "12 Main Street". Trimming removes the joining space when a part is missing, so a lone
    // name gives "Main Street" and two empty parts give an empty text.
    a.street = (a.streetNumber + QLatin1Char(' ') + a.streetName).trimmed();
    a.latitude = guardedReal(j, "latitude");
    a.longitude = guardedReal(j, "longitude");
    checkVerifiedFlag(j);
    return a;
}

Json AddressModel::toJson() const
{
    Json j = Json::object();
    j["address"] = text(address);
    j["address2"] = text(address2);
    j["city"] = text(city);
    j["street"] = text(street);
    j["streetNumber"] = text(streetNumber);
    j["streetName"] = text(streetName);
    j["zipCode"] = text(zipCode);
    j["country"] = text(country);
    j["countryCode"] = text(countryCode);
    j["county"] = text(county);
    j["state"] = text(state);
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return j;
}

// The short form leaves out address, address2, streetNumber, streetName, countryCode and county,
// and sends the street only in its joined form.
Json AddressModel::toMap() const
{
    Json j = Json::object();
    j["city"] = text(city);
    j["street"] = text(street);
    j["zipCode"] = text(zipCode);
    j["country"] = text(country);
    j["state"] = text(state);
    j["latitude"] = latitude;
    j["longitude"] = longitude;
    return j;
}

NameModel NameModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "name");
    NameModel n;
    if (!isRecord(j))
        return n;
    n.fullName = guarded(j, "fullName");
    n.firstName = guarded(j, "firstName");
    n.lastName = guarded(j, "lastName");
    checkVerifiedFlag(j);
    return n;
}

Json NameModel::toJson() const
{
    Json j = Json::object();
    j["fullName"] = text(fullName);
    j["firstName"] = text(firstName);
    j["lastName"] = text(lastName);
    return j;
}

EmailModel EmailModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "email");
    EmailModel e;
    if (!isRecord(j))
        return e;
    e.address = guarded(j, "address");
    // Here the flag is kept, unlike in the records that merely check it. Absent or null leaves the
    // address unverified.
    if (present(j, "verified"))
        e.verified = json::asBool(j, "verified");
    return e;
}

Json EmailModel::toJson() const
{
    Json j = Json::object();
    j["address"] = text(address);
    j["verified"] = verified;
    return j;
}

PhoneModel PhoneModel::fromJson(const Json &j)
{
    // Null is rejected here as well. The callers in this code test for a present, non-null value
    // first, so for them only a wrong kind ends in this throw.
    if (!j.is_object())
        throw json::TypeError("phone is not a map");
    PhoneModel p;
    p.number = json::textForm(j, "number");
    p.type = json::textForm(j, "type");
    p.verified = json::asBool(j, "verified");
    return p;
}

Json PhoneModel::toJson() const
{
    Json j = Json::object();
    j["number"] = text(number);
    j["type"] = text(type);
    j["verified"] = verified;
    return j;
}

CompanyModel CompanyModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "company");
    CompanyModel c;
    if (!isRecord(j))
        return c;
    c.name = guarded(j, "name");
    c.job_title = guarded(j, "job_title");
    // An empty text stands for "no record" in what the service sends.
    auto given = [&](const char *key) {
        // A missing key, null and "" all leave the default record in place. Any other text, such
        // as "x", is passed on and makes the record's fromJson throw. The is_string test has to
        // come first, because get<std::string> throws on other kinds.
        return present(j, key) && !(j.at(key).is_string() && j.at(key).get<std::string>().empty());
    };
    if (given("address"))
        c.address = AddressModel::fromJson(j.at("address"));
    if (given("email"))
        c.email = EmailModel::fromJson(j.at("email"));
    if (given("phone"))
        c.phone = PhoneModel::fromJson(j.at("phone"));
    return c;
}

Json CompanyModel::toJson() const
{
    Json j = Json::object();
    j["name"] = text(name);
    j["job_title"] = text(job_title);
    j["address"] = address.toJson();
    j["address2"] = address.toJson();
    j["email"] = email.toJson();
    j["phone"] = phone.toJson();
    return j;
}

DOBModel::DOBModel()
{
    // A new model holds today's date, not an empty one, so a profile without a dob record shows
    // the current day.
    const QDate today = QDate::currentDate();
    year = today.year();
    month = today.month();
    day = today.day();
}

DOBModel DOBModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "dob");
    DOBModel d;
    if (!isRecord(j))
        return d;
    // Each part replaces today's value on its own. With today at 6 May 2024, a record holding only
    // year 1990 gives 6 May 1990.
    if (present(j, "year"))
        d.year = int(json::asInt(j, "year"));
    if (present(j, "month"))
        d.month = int(json::asInt(j, "month"));
    if (present(j, "day"))
        d.day = int(json::asInt(j, "day"));
    checkVerifiedFlag(j);
    return d;
}

SexModel SexModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "sex");
    SexModel s;
    if (!isRecord(j))
        return s;
    s.sex = guarded(j, "sex");
    checkVerifiedFlag(j);
    return s;
}

IDModel IDModel::fromJson(const Json &j)
{
    requireRecordOrNothing(j, "ID");
    IDModel m;
    if (!isRecord(j))
        return m;
    m.frontphotourl = guarded(j, "frontphotourl");
    m.backphotourl = guarded(j, "backphotourl");
    m.businessphotourl = guarded(j, "businessphotourl");
    if (present(j, "verified"))
        m.verified = json::asBool(j, "verified");
    return m;
}

Json IDModel::toJson() const
{
    Json j = Json::object();
    j["frontphotourl"] = text(frontphotourl);
    j["backphotourl"] = text(backphotourl);
    j["businessphotourl"] = text(businessphotourl);
    j["verified"] = verified;
    return j;
}

PhotoModel PhotoModel::fromJson(const Json &j)
{
    // As with a phone, null throws here, so the caller has to leave out an absent photo or
    // wallpaper itself.
    if (!j.is_object())
        throw json::TypeError("photo is not a map");
    PhotoModel p;
    p.name = json::textForm(j, "name");
    p.url = json::textForm(j, "url");
    if (present(j, "type"))
        p.verified = json::asBool(j, "type");
    return p;
}

Json PhotoModel::toJson() const
{
    Json j = Json::object();
    j["name"] = text(name);
    j["url"] = text(url);
    j["verified"] = verified;
    return j;
}

namespace {

// Reads the profile's records in order; each one present and not null goes through read(key, assign), which
// either lets a wrong kind through (the whole read fails) or catches it.
template <typename Read>
UserProfileModel readProfile(const Json &j, Read read)
{
    // This check runs outside the read callback, so a profile of the wrong kind throws even for
    // fromJsonEach, which catches only what happens inside its callback.
    requireRecordOrNothing(j, "profile");
    UserProfileModel p;
    if (!isRecord(j))
        return p;
    // The record type is deduced from the field, so one lambda serves all the models. The field is
    // assigned only after fromJson has returned; if that throws, the field keeps its default
    // value. Absent and null keys never reach read and are therefore not reported as unread.
    auto record = [&](const char *key, auto &field) {
        using Record = std::decay_t<decltype(field)>;
        if (present(j, key))
            read(key, [&] { field = Record::fromJson(j.at(key)); });
    };
    // The order shows in the results: it decides which error fromJson throws when several records
    // are bad, and the order of the entries that fromJsonEach adds to unread.
    record("name", p.name);
    record("address", p.address);
    record("company", p.company);
    record("ID", p.ID);
    record("dob", p.dob);
    record("sex", p.sex);
    record("email", p.email);
    record("phone", p.phone);
    record("photo", p.photo);
    record("wallpaper", p.wallpaper);
    return p;
}

} // namespace

UserProfileModel UserProfileModel::fromJson(const Json &j)
{
    // Nothing is caught, so the first bad record ends the read and no partial profile is returned.
    return readProfile(j, [](const char *, const auto &assign) { assign(); });
}

UserProfileModel UserProfileModel::fromJsonEach(const Json &j, QList<UnreadRecord> *unread)
{
    // For a phone of 5 beside a valid name, the name is read, the phone stays empty and unread
    // gains the key "phone" with the error "phone is not a map".
    return readProfile(j, [unread](const char *key, const auto &assign) {
        const auto note = [&](const char *error) {
            // A caller that does not need the list may pass null; bad records are then skipped
            // without a trace.
            if (unread)
                unread->append({QString::fromLatin1(key), QString::fromUtf8(error)});
        };
        try {
            assign();
        } catch (const json::TypeError &e) {
            // Two catches are needed because the models' own checks throw json::TypeError while
            // the JSON library throws its own exception types. Anything else, such as a failed
            // allocation, still leaves the function.
            note(e.what());
        } catch (const nlohmann::json::exception &e) {
            note(e.what());
        }
    });
}

// Company, dob, sex and email are read by fromJson but not written here, so a profile that goes
// through this form and back has their default values.
Json UserProfileModel::toJson() const
{
    Json j = Json::object();
    j["name"] = name.toJson();
    j["address"] = address.toJson();
    j["ID"] = ID.toJson();
    j["phone"] = phone.toJson();
    j["photo"] = photo.toJson();
    j["wallpaper"] = wallpaper.toJson();
    return j;
}

// Compared with toJson this also drops name and wallpaper and uses the short address. ID has no
// short form, so it is written in full.
Json UserProfileModel::toMap() const
{
    Json j = Json::object();
    j["address"] = address.toMap();
    j["ID"] = ID.toJson();
    j["phone"] = phone.toMap();
    j["photo"] = photo.toMap();
    return j;
}

Json AppleIdModel::toJson() const
{
    Json j = Json::object();
    j["userIdentifier"] = text(userIdentifier);
    j["authorizationCode"] = text(authorizationCode);
    j["identityToken"] = text(identityToken);
    j["email"] = text(email);
    j["givenName"] = text(givenName);
    j["familyName"] = text(familyName);
    return j;
}
