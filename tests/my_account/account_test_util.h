/*
 * Supplies ready-made input for tests: two JSON records, PNG bytes drawn in memory, a file writer,
 * and a reader for the member names of an object. The records are built anew on each call, so a
 * test can change its copy without touching another's. The image and file helpers are meant to
 * chain, with the bytes of one passed to the other. All functions are inline so that several test
 * programs or sources can include them.
 */
#pragma once
// Fixtures of the account screen tests: the "GET_EDIT" record of carol's account (a business account with
// every member filled, no surrounding white space anywhere), the settings reply, a PNG file on disk, and the
// signed-in app state of the join tests.

#include "joins/join_test_util.h"

#include "uploads_double.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>

namespace accounttest {

// The payment handles differ only in username, so a test that mixes up two of them can tell by
// that member alone.
inline Json handle(const char *username) { return Json{{"username", username}, {"name", "Carol Jones"}, {"address", "x"}, {"verified", 1}}; }

// carol's account as the central service keeps it.
inline Json accountJson(const char *role = "business")
{
    // Built step by step as an explicit object and placed into the account last, with only roleId
    // depending on the argument.
    Json profile = Json::object();
    profile["name"] = Json{{"fullName", "Carol Jones"}, {"firstName", "Carol"}, {"lastName", "Jones"}};
    profile["address"] = Json{{"address", "12 Harbour Road"}, {"address2", "Flat 3"}, {"city", "Portsmouth"}};
    // The company has its own address, email and phone, all different from the personal ones set
    // below, and its phone is the one contact not verified.
    profile["company"] = Json{{"name", "Jones & Daughters"},
                              {"job_title", "Director"},
                              {"address", Json{{"address", "1 Dock Street"}, {"address2", "Unit 4"}}},
                              {"email", Json{{"address", "office@jones.example"}, {"verified", true}}},
                              {"phone", Json{{"number", "+44 20 7946 0000"}, {"type", "work"}, {"verified", false}}}};
    profile["dob"] = Json{{"year", 1990}, {"month", 3}, {"day", 14}};
    profile["sex"] = Json{{"sex", "F"}};
    profile["email"] = Json{{"address", "carol@example.org"}, {"verified", true}};
    profile["phone"] = Json{{"number", "+44 7700 900123"}, {"type", "mobile"}, {"verified", true}};
    profile["photo"] = Json{{"name", "carol.png"}, {"url", "images/carol.png"}};
    profile["wallpaper"] = Json{{"name", "wall.png"}, {"url", "wallpapers/carol.png"}};
    Json j = Json::object();
    j["username"] = "carol";
    j["roleId"] = role;
    j["joined"] = "2024-01-01";
    j["status"] = 1;
    j["claim_this_account"] = false;
    j["profile"] = profile;
    j["paypal"] = handle("carol-pp");
    j["zelle"] = handle("carol-z");
    j["venmo"] = handle("carol-v");
    j["applepay"] = handle("carol-ap");
    j["googlepay"] = handle("carol-gp");
    // The number has 16 digits, which lies within the 13 to 19 that settingsJson() gives for the
    // same card type.
    j["credit_card"] = Json{{"type", "VISA"}, {"number", "4111111111111111"}, {"name", "CAROL JONES"}, {"expire", "12/30"},
                            {"code", "737"}, {"address", "12 Harbour Road"}, {"phone", "+44 7700 900123"},
                            {"email", "carol@example.org"}};
    return j;
}

inline Json settingsJson()
{
    // cc_types is wrapped in Json::array so that a single card type still makes a list with one
    // element.
    return Json{{"cc_types", Json::array({Json{{"name", "VISA"}, {"image_url", "visa.png"}, {"min_digits", 13}, {"max_digits", 19}}})},
                {"notes_identification", "id"},
                {"notes_credit_card_info", "cc"},
                {"notes_payment_info", "pay"},
                {"notes_end", "By submitting you agree to the terms of service."},
                {"notes_start", "start"}};
}

// Draws a filled circle on a plain square and returns it encoded. With the default size of 64 the
// circle starts at 12.8 and is 38.4 wide, so it scales with the image.
inline QByteArray pngBytes(int size = 64)
{
    QImage image(size, size, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be filled before anything is drawn on it.
    image.fill(QColor(0x05, 0x43, 0x85));
    QPainter p(&image);
    p.setBrush(QColor(0xF4, 0xB4, 0x00));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(size * 0.2, size * 0.2, size * 0.6, size * 0.6));
    // Ends the painting before the image is encoded, as the painter would otherwise still be
    // active on it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The format is named because a buffer has no file name from which Qt could tell it.
    image.save(&buffer, "PNG");
    return bytes;
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // An existing file is replaced. The result is false if the file can't be opened, in which case
    // nothing is written, or if fewer bytes were taken than given; the file closes when f goes out
    // of scope.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The members of a JSON object, in order.
inline QStringList keys(const Json &object)
{
    QStringList out;
    // Only objects have member names, and asking an iterator over another kind of value for its
    // key would throw. Such a value gives an empty list instead.
    if (object.is_object())
        for (auto it = object.begin(); it != object.end(); ++it)
            out << QString::fromStdString(it.key());
    return out;
}

} // namespace accounttest
