/*
 * Builds review and rating records from JSON maps field by field in a fixed order, so the first
 * field that fails decides the exception. Where a reader's result is discarded, the call serves as
 * a check alone. Two local helpers add a string-list test and the narrowing of 64-bit counts to
 * int.
 */
#include "kit/model/review_model.h"

#include <limits>

namespace {

void requireTextList(const Json &map, const char *key)
{
    // A missing key becomes a null Json, which is no array, so absent and wrongly typed lists fail
    // alike. The conditional yields a temporary copy, which the reference keeps alive until the
    // function ends. An empty list passes.
    const Json &list = map.contains(key) ? map.at(key) : Json();
    if (!list.is_array())
        throw json::TypeError(std::string("\"") + key + "\" is not a List");
    for (const Json &item : list) {
        if (!item.is_string())
            throw json::TypeError(std::string("an element of \"") + key + "\" is not a String");
    }
}

int asCount(const Json &map, const char *key)
{
    const qint64 v = json::asInt(map, key);
    // Tested before the cast: 2147483648 fits in qint64 but is one past the largest int, so it
    // throws instead of changing value.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw json::TypeError(std::string("\"") + key + "\" is out of range");
    return int(v);
}

} // namespace

ReviewModel ReviewModel::fromJson(const Json &map)
{
    ReviewModel out;
    json::asText(map, "id");
    out.time = json::asText(map, "time");
    out.rating = json::asReal(map, "rating");
    json::asText(map, "reviewTitle");
    out.reviewMsg = json::asText(map, "reviewMsg");
    out.senderName = json::asText(map, "senderName");
    out.senderImage = json::asText(map, "senderImage");
    requireTextList(map, "images");
    return out;
}

OverallRatingModel OverallRatingModel::fromJson(const Json &map)
{
    OverallRatingModel out;
    out.rating = json::asReal(map, "rating");
    json::asInt(map, "outOfRating");
    out.numberOfAllRatings = asCount(map, "numberOfAllRatings");
    out.numberOf5StarRatings = asCount(map, "numberOf5StarRatings");
    out.numberOf4StarRatings = asCount(map, "numberOf4StarRatings");
    out.numberOf3StarRatings = asCount(map, "numberOf3StarRatings");
    out.numberOf2StarRatings = asCount(map, "numberOf2StarRatings");
    out.numberOf1StarRatings = asCount(map, "numberOf1StarRatings");
    return out;
}
