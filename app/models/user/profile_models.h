#pragma once
// The signed-in user's profile records. Each has a fromJson that reads its keys "guarded" (only when present
// and not null) and toJson/toMap forms whose member order the central service relies on.

#include "core/json_util.h"

#include <QDate>
#include <QList>
#include <QString>

class AddressModel {
public:
    QString address2, address, city, street, streetNumber, streetName, zipCode, country, countryCode, county, state;
    double latitude = 0;
    double longitude = 0;

    static AddressModel fromJson(const Json &json);
    Json toJson() const;
    Json toMap() const;
};

class NameModel {
public:
    QString fullName, firstName, lastName;
    static NameModel fromJson(const Json &json);
    Json toJson() const;
};

class EmailModel {
public:
    QString address;
    bool verified = false;
    static EmailModel fromJson(const Json &json);
    Json toJson() const;
};

class PhoneModel {
public:
    QString number, type;
    bool verified = false;
    // "verified" is required here: a phone record without it fails the whole parse.
    static PhoneModel fromJson(const Json &json);
    Json toJson() const;
    Json toMap() const { return toJson(); }
};

class CompanyModel {
public:
    QString name, job_title;
    AddressModel address;
    PhoneModel phone;
    EmailModel email;
    static CompanyModel fromJson(const Json &json);
    Json toJson() const;
};

class DOBModel {
public:
    DOBModel();
    int year, month, day;
    static DOBModel fromJson(const Json &json);
};

class SexModel {
public:
    QString sex;
    static SexModel fromJson(const Json &json);
};

class IDModel {
public:
    QString frontphotourl, backphotourl, businessphotourl;
    bool verified = false;
    static IDModel fromJson(const Json &json);
    Json toJson() const;
};

class PhotoModel {
public:
    QString name, url;
    // Read from the key "type": a record written by toJson and read back comes back unverified.
    bool verified = false;
    static PhotoModel fromJson(const Json &json);
    Json toJson() const;
    Json toMap() const { return toJson(); }
};

class UserProfileModel {
public:
    AddressModel address;
    NameModel name;
    CompanyModel company;
    EmailModel email;
    DOBModel dob;
    SexModel sex;
    IDModel ID;
    PhoneModel phone;
    PhotoModel photo;
    PhotoModel wallpaper;

    // A null or missing json gives the empty profile.
    static UserProfileModel fromJson(const Json &json);
    // The same reading, record by record: a record of the wrong kind keeps its empty value and its key goes
    // into unread, and the other records are still read. For a screen that shows what it could read and must
    // not take an empty record for the user's. A json that is not a map (nor null) still throws.
    struct UnreadRecord {
        QString key;   // "dob"
        QString error; // why it could not be read
    };
    static UserProfileModel fromJsonEach(const Json &json, QList<UnreadRecord> *unread);
    Json toJson() const;
    // The short form carried by the saved session and every central request.
    Json toMap() const;
};

class AppleIdModel {
public:
    QString userIdentifier, authorizationCode, identityToken, email, givenName, familyName;
    static AppleIdModel empty() { return {}; }
    Json toJson() const;
};
