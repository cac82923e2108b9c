#pragma once
// What the central service returns for the account screens: the user's editable account ("GET_EDIT") with
// its payment handles and card, and the edit form's settings ("INIT_EDIT") with the accepted card types.
// Plain records; each fromJson reads a decoded JSON value and throws json::TypeError on a value of the wrong
// kind, except MyAccountModel::fromJson, which keeps what it read before the first such value.

#include "core/json_util.h"
#include "models/user/profile_models.h"

#include <QList>
#include <QString>
#include <QStringList>

// One payment handle (PayPal, Zelle, Venmo, Apple Pay, Google Pay): only the user name is kept.
class PaypalModel {
public:
    QString username;

    // Null gives the empty handle; a "verified" that is not an integer, or a value that is not a map, throws.
    static PaypalModel fromJson(const Json &json);
};

class CreditCardModel {
public:
    QString type, number, name, expire, code, address, phone, email;

    static CreditCardModel empty() { return {}; }
    // Null gives the empty card; each key present sets its field to the value's text form.
    static CreditCardModel fromJson(const Json &json);
    // The eight texts in the order the service reads them: type, number, name, code, email, expire, address, phone.
    Json toJson() const;
};

class CreditCardType {
public:
    QString name, image_url;
    qint64 min_digits = 0;
    qint64 max_digits = 0;

    // "min_digits" and "max_digits" must both be integers; a missing name or image gives the text "null".
    static CreditCardType fromJson(const Json &json);
};

class AccountEditSettings {
public:
    QList<CreditCardType> cc_types;
    QString notes_identification, notes_credit_card_info, notes_payment_info, notes_start;
    // The closing note, shown above the edit form's Submit button.
    QString notes_end;

    static AccountEditSettings empty() { return {}; }
    // Null gives the empty settings. One card type of the wrong kind fails the whole read (throws).
    static AccountEditSettings fromJson(const Json &json);
};

class MyAccountModel {
public:
    QString roleId;
    UserProfileModel profile;
    PaypalModel paypal, zelle, venmo, applepay, googlepay;
    CreditCardModel creditCard;

    // How far fromJson got.
    struct ReadReport {
        bool complete = true;     // every key was read
        bool profileRead = false; // the reply's profile is in the record in full (false also when it had none)
        QString error;            // why the first value that could not be read was not
        // What the record holds empty because the reply's value could not be read (or the reading stopped
        // before it): "profile.<key>" for a record of the profile ("profile.dob"), a handle's key ("zelle"),
        // "credit_card". A screen shows these empty and never sends them back as they are.
        QStringList unread;

        bool wasRead(const QString &key) const;
    };
    bool isBusiness() const { return roleId == QLatin1String("business"); }

    // Reads the keys in the service's order; the first value of the wrong kind stops the reading there
    // ("2119 EXCEPT: " and the error on the console) and the record keeps what was read until then. The
    // profile is read record by record: a record of the wrong kind ("dob" with a text for its year) stays
    // empty and unread (a console line each), and the reading goes on.
    static MyAccountModel fromJson(const Json &json, ReadReport *report = nullptr);
};
