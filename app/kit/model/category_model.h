#pragma once
// The kit's sample categories and colours, read strictly like the review records (review_model.h).

#include "core/json_util.h"

#include <QString>

// One category. "icon", "icon2", "extraMessage" and "subTitle" may be missing or null (the empty text);
// "count" is read and dropped (missing, null or an integer).
struct CategoryModel {
    QString id; // the text form of any value
    QString name;
    QString image; // a network photo address; written out as "imageUrl"
    QString icon;
    QString icon2;
    QString extraMessage;
    QString subTitle;

    static CategoryModel fromJson(const Json &map);
    // "name", "id", "imageUrl", "icon", "icon2", "extraMessage", "subTitle", in that order. The image goes
    // out under another key than it is read from, so a written map does not read back.
    Json toJson() const;
    // The fifteen sample categories of the hotel screens, as maps: a new list on every call.
    static Json hotelBookingAppDummyData();
};

// A sample colour: "name" and "hexCode" (both strings) are checked; nothing is kept.
struct DummyColorModel {
    static DummyColorModel fromJson(const Json &map);
    // The twenty sample colours, as maps: a new list on every call.
    static Json dummyData();
};
