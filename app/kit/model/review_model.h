#pragma once
// The kit's review and rating-summary records, read strictly from text-keyed JSON maps: every key read must
// be there with its kind (a real written with a fraction: 4.0, not 4), else fromJson throws json::TypeError
// and nothing is made. Keys that are checked but not kept are noted at each record.

#include "core/json_util.h"

#include <QString>

// One review. Checked, not kept: "id" (a string), "reviewTitle" (a string), "images" (a list of strings).
struct ReviewModel {
    double rating = 0;
    QString reviewMsg;
    QString senderName;
    QString senderImage; // a network photo address or an asset path
    QString time;        // shown as it stands, such as "20/08/2020"

    static ReviewModel fromJson(const Json &map);
    // The five sample reviews, as maps: a new list on every call.
    static Json dummyData();
};

// A rating summary. Checked, not kept: "outOfRating" (an integer).
struct OverallRatingModel {
    double rating = 0; // the average
    int numberOfAllRatings = 0;
    int numberOf5StarRatings = 0;
    int numberOf4StarRatings = 0;
    int numberOf3StarRatings = 0;
    int numberOf2StarRatings = 0;
    int numberOf1StarRatings = 0;

    static OverallRatingModel fromJson(const Json &map);
    // The sample summary as a map: a new one on every call.
    static Json dummyData();
};
