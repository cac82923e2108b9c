/*
 * Supplies fixed sample records in two stages: the dummyData functions build JSON maps, and the
 * accessors at the end convert them with the models' fromJson and keep the result in a
 * function-local static. The maps are built anew on each call, the conversion is done once. Photo
 * addresses are taken from the settings while the maps are built, so the converted category list
 * keeps the address that was in force at its first read.
 */
#include "kit/dummy_data/kit_dummy_data.h"

#include "kit/dummy_data/sample_photo.h"

namespace {

// Any portrait or scene will do; the kit only shows them.
const char *const kPortrait = "portrait";
const char *const kReviewPhoto = "review";
const char *const kCategoryPhoto = "category";

const char *const kCategorySubTitle = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod "
                                      "tempor incididunt ut labore et dolore magna aliqua.";

// Date, sender photo and pictures are the same for each review. When samplePhoto gives an empty
// string, images still holds four entries, all of them empty.
Json review(const char *id, double rating, const char *title, const char *message, const char *sender)
{
    Json map = Json::object();
    map["id"] = id;
    map["time"] = "20/08/2020";
    map["rating"] = rating;
    map["reviewTitle"] = title;
    map["reviewMsg"] = message;
    map["senderName"] = sender;
    map["senderImage"] = kit::samplePhoto(kPortrait);
    const std::string photo = kit::samplePhoto(kReviewPhoto);
    map["images"] = Json::array({photo, photo, photo, photo});
    return map;
}

// Keeps the order of the array; an empty array gives an empty list.
template<class Model>
QList<Model> convertAll(const Json &maps)
{
    QList<Model> out;
    for (const Json &map : maps)
        out << Model::fromJson(map);
    return out;
}

} // namespace

Json ReviewModel::dummyData()
{
    return Json::array({
        review("1", 4.0, "Powerful", "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod.", "Emma"),
        review("2", 3.5, "Awesome",
               "Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea co.", "Liam"),
        review("3", 4.0, "Really liked it", "Duis aute irure dolor in reprehenderit in voluptate velit esse cillum d.",
               "Olivia"),
        review("4", 4.0, "Nice product", "Excepteur sint occaecat cupidatat non proident, sunt in culpa q.", "Noah"),
        review("5", 4.0, "Cool",
               "Sed ut perspiciatis unde omnis iste natus error sit voluptatem accusantium doloremque laudantium, tota.",
               "Ava"),
    });
}

// The counts must be changed together with the totals: 150 + 20 + 10 + 10 + 10 = 200, and their
// average, 890 / 200 = 4.45, is shown as 4.5.
Json OverallRatingModel::dummyData()
{
    Json map = Json::object();
    map["rating"] = 4.5;
    map["outOfRating"] = 5;
    map["numberOfAllRatings"] = 200;
    map["numberOf5StarRatings"] = 150;
    map["numberOf4StarRatings"] = 20;
    map["numberOf3StarRatings"] = 10;
    map["numberOf2StarRatings"] = 10;
    map["numberOf1StarRatings"] = 10;
    return map;
}

Json CategoryModel::hotelBookingAppDummyData()
{
    static const char *const names[] = {"Lake",      "Cabins", "Domes",   "Farms", "Tiny homes",
                                        "Castles",   "Top cities", "Caves", "Tree house", "Luxe",
                                        "Camping",   "Villa",  "Beach",   "Desert", "Towers"};
    Json list = Json::array();
    int row = 1;
    for (const char *name : names) {
        Json map = Json::object();
        // Rows 1 to 4 get their own id and rows 5 to 15, "Tiny homes" to "Towers", all get "5", so
        // an id does not single out a category here.
        map["id"] = std::to_string(std::min(row, 5));
        map["name"] = name;
        map["image"] = kit::samplePhoto(kCategoryPhoto);
        map["icon"] = "";
        map["icon2"] = "";
        map["count"] = 100;
        // Rows 3 and 4 ("Domes" and "Farms") match no branch: their maps lack the extraMessage key
        // altogether, and whatever reads them must allow for that.
        if (row == 1)
            map["extraMessage"] = "Upto 50% off";
        else if (row == 2)
            map["extraMessage"] = "Upto 80% off";
        else if (row >= 5)
            map["extraMessage"] = "Weekend sale";
        map["subTitle"] = kCategorySubTitle;
        list.push_back(std::move(map));
        ++row;
    }
    return list;
}

Json DummyColorModel::dummyData()
{
    // Names are unique but codes are not: "Green" and "Lime" share #00FF00, so an entry cannot be
    // found by its code alone.
    static const char *const colours[][2] = {
        {"Red", "#FF0000"},    {"Green", "#00FF00"},  {"Blue", "#0000FF"},   {"Yellow", "#FFFF00"},
        {"Cyan", "#00FFFF"},   {"Magenta", "#FF00FF"}, {"Black", "#000000"}, {"White", "#FFFFFF"},
        {"Gray", "#808080"},   {"Brown", "#A52A2A"},  {"Orange", "#FFA500"}, {"Purple", "#800080"},
        {"Pink", "#FFC0CB"},   {"Teal", "#008080"},   {"Lime", "#00FF00"},   {"Beige", "#F5F5DC"},
        {"Indigo", "#4B0082"}, {"Silver", "#C0C0C0"}, {"Gold", "#FFD700"},   {"Maroon", "#800000"},
    };
    Json list = Json::array();
    // Each inner pair begins with a string, so the braces make an object with two keys, not an
    // array of arrays.
    for (const auto &colour : colours)
        list.push_back(Json{{"name", colour[0]}, {"hexCode", colour[1]}});
    return list;
}

const OverallRatingModel &overallRatingDummyData()
{
    // If fromJson throws, the static stays uninitialised and the next call tries again. The same
    // holds for the two lists below.
    static const OverallRatingModel summary = OverallRatingModel::fromJson(OverallRatingModel::dummyData());
    return summary;
}

const QList<CategoryModel> &categoriesDummyData()
{
    static const QList<CategoryModel> list = convertAll<CategoryModel>(CategoryModel::hotelBookingAppDummyData());
    return list;
}

const QList<DummyColorModel> &colorDummyData()
{
    static const QList<DummyColorModel> list = convertAll<DummyColorModel>(DummyColorModel::dummyData());
    return list;
}
