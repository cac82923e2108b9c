// The kit's sample models: the strict reading rules of each record as a table (kinds, missing keys, keys
// that are checked and dropped, the empty-text defaults of categories), the category's written map, and the
// sample content (fresh maps on every call, process-wide records that are the same object on every read).
#include "kit/dummy_data/kit_dummy_data.h"

#include <QTest>

#include <functional>

namespace {

using Reader = std::function<void(const Json &)>;

// Returns a complete map that reads without error, as a copy the caller may change. A name that
// matches none of the three falls through to the colour record, so a mistyped model in a row would
// test colours.
Json sample(const QString &model)
{
    if (model == QLatin1String("review"))
        return ReviewModel::dummyData().at(0);
    if (model == QLatin1String("overall"))
        return OverallRatingModel::dummyData();
    if (model == QLatin1String("category"))
        return CategoryModel::hotelBookingAppDummyData().at(0);
    return DummyColorModel::dummyData().at(0);
}

// Picks the reader for the same names as sample(), with the same fall-through; the two have to be
// extended together. The model that was read is thrown away: what counts is whether reading
// throws.
Reader reader(const QString &model)
{
    if (model == QLatin1String("review"))
        return [](const Json &m) { ReviewModel::fromJson(m); };
    if (model == QLatin1String("overall"))
        return [](const Json &m) { OverallRatingModel::fromJson(m); };
    if (model == QLatin1String("category"))
        return [](const Json &m) { CategoryModel::fromJson(m); };
    return [](const Json &m) { DummyColorModel::fromJson(m); };
}

} // namespace

// The tests need no set-up and share no state of their own. The reading rules run on changed
// copies of sample maps, the later functions on the sample content itself.
class TestKitModels : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row changes a single key of a map that otherwise reads, so a failure can be put down to
    // that key. To add a rule, add a row; readingRules() needs no change.
    void readingRules_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value"); // JSON text put under key; empty: the key is removed
        QTest::addColumn<bool>("reads");

        // The value is JSON text and not a C++ value, so a row can tell 4 from 4.0 and from "4.0",
        // three kinds the readers treat differently.
        auto row = [](const char *name, const char *model, const char *key, const char *value, bool reads) {
            QTest::newRow(name) << QString::fromLatin1(model) << QString::fromLatin1(key) << QString::fromUtf8(value)
                                << reads;
        };
        row("review: sample reads", "review", "rating", "4.0", true);
        // Reals are not widened from integers: 4 parses as an integer and is refused where 4.0 is
        // read.
        row("review: integer rating fails", "review", "rating", "4", false);
        row("review: text rating fails", "review", "rating", "\"4.0\"", false);
        row("review: no rating fails", "review", "rating", "", false);
        row("review: id must be a string", "review", "id", "1", false);
        row("review: no id fails though it is not kept", "review", "id", "", false);
        row("review: no reviewTitle fails", "review", "reviewTitle", "", false);
        row("review: images not a list fails", "review", "images", "\"a.png\"", false);
        row("review: an image that is no text fails", "review", "images", "[\"a.png\", 3]", false);
        row("review: no images at all fails", "review", "images", "", false);
        row("review: empty image list reads", "review", "images", "[]", true);
        // A null counts as a wrong kind here, not as a missing value to be replaced by a default.
        row("review: null senderImage fails", "review", "senderImage", "null", false);
        row("review: null time fails", "review", "time", "null", false);
        row("overall: real average reads", "overall", "rating", "4.5", true);
        row("overall: integer average fails", "overall", "rating", "4", false);
        // The strictness works the other way round for counts: 150.0 is a whole number but is
        // written as a real, and so it fails.
        row("overall: real count fails", "overall", "numberOf5StarRatings", "150.0", false);
        row("overall: no outOfRating fails", "overall", "outOfRating", "", false);
        row("overall: outOfRating as text fails", "overall", "outOfRating", "\"5\"", false);
        row("overall: no total fails", "overall", "numberOfAllRatings", "", false);
        // Categories are the lenient record: extraMessage, icon, id and count may be missing or
        // null in the rows below. A value that is present still has to be of the right kind,
        // except for id, which takes anything, even an object.
        row("category: no extraMessage reads", "category", "extraMessage", "", true);
        row("category: null icon reads", "category", "icon", "null", true);
        row("category: numeric icon fails", "category", "icon", "7", false);
        row("category: no name fails", "category", "name", "", false);
        row("category: no image fails", "category", "image", "", false);
        row("category: any id reads", "category", "id", "{\"a\": 1}", true);
        row("category: no id reads", "category", "id", "", true);
        row("category: no count reads", "category", "count", "", true);
        row("category: null count reads", "category", "count", "null", true);
        row("category: text count fails", "category", "count", "\"100\"", false);
        row("colour: sample reads", "colour", "name", "\"Red\"", true);
        row("colour: no hexCode fails", "colour", "hexCode", "", false);
        row("colour: numeric name fails", "colour", "name", "1", false);
    }

    void readingRules()
    {
        QFETCH(QString, model);
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, reads);
        Json map = sample(model);
        // Guards against a mistyped key in a row that sets a value, which would add an unrelated
        // key and test nothing. Category rows are let through because they may set keys the sample
        // leaves out. Rows that remove a key are let through as well, so their spelling is not
        // checked here.
        QVERIFY(map.contains(json::s(key)) || value.isEmpty() || model == QLatin1String("category"));
        // Empty text means removal; a JSON null is written as "null" in the table and goes through
        // the parser like any other value.
        if (value.isEmpty())
            map.erase(json::s(key));
        else
            map[json::s(key)] = json::parse(value.toUtf8());
        bool ok = true;
        QString error;
        // Only the readers' own error counts as a refusal. Any other exception is not caught here,
        // so it cannot pass for an expected failure.
        try {
            reader(model)(map);
        } catch (const json::TypeError &e) {
            ok = false;
            error = QString::fromUtf8(e.what());
        }
        // When a map was refused unexpectedly, the message shows the reader's reason; when it was
        // read although it should fail, the message is empty.
        QVERIFY2(ok == reads, qPrintable(error));
        if (!ok)
            QVERIFY(!error.isEmpty());
    }

    void notAMap()
    {
        // A null, a list, a text and a number. The values are built with parentheses because
        // braces can turn a single value into a list.
        for (const Json &bad : {Json(), Json::array(), Json("text"), Json(3)}) {
            QVERIFY_THROWS_EXCEPTION(json::TypeError, ReviewModel::fromJson(bad));
            QVERIFY_THROWS_EXCEPTION(json::TypeError, OverallRatingModel::fromJson(bad));
            QVERIFY_THROWS_EXCEPTION(json::TypeError, CategoryModel::fromJson(bad));
            QVERIFY_THROWS_EXCEPTION(json::TypeError, DummyColorModel::fromJson(bad));
        }
    }

    // Covers how absent values come out: a missing extraMessage and a null icon2 both become empty
    // text, while the id is turned into text whatever it is, so 12 gives "12" and a missing one
    // gives the word "null".
    void categoryValues()
    {
        Json map = sample(QStringLiteral("category"));
        map.erase("extraMessage");
        map["id"] = 12;
        map["icon2"] = nullptr;
        const CategoryModel c = CategoryModel::fromJson(map);
        QCOMPARE(c.id, QStringLiteral("12"));
        // QString compares a null string and an empty one as equal, so these checks do not tell
        // the two apart.
        QCOMPARE(c.extraMessage, QString());
        QCOMPARE(c.icon2, QString());
        QCOMPARE(c.name, QStringLiteral("Lake"));
        map.erase("id");
        QCOMPARE(CategoryModel::fromJson(map).id, QStringLiteral("null"));
    }

    void categoryWrittenMap()
    {
        const CategoryModel &first = categoriesDummyData().first();
        const Json out = first.toJson();
        QStringList keys;
        for (auto it = out.begin(); it != out.end(); ++it)
            keys << json::q(it.key());
        // The order is part of the check: sorted keys would begin with extraMessage. count is
        // missing from the list, so it is read and checked but not written back.
        QCOMPARE(keys, (QStringList{"name", "id", "imageUrl", "icon", "icon2", "extraMessage", "subTitle"}));
        QCOMPARE(json::q(out.at("imageUrl").get<std::string>()), first.image);
        QVERIFY(!out.contains("image"));
        // The image went out under another key: the written map does not read back.
        QVERIFY_THROWS_EXCEPTION(json::TypeError, CategoryModel::fromJson(out));
    }

    void sampleReviews()
    {
        // Kept in a local for the whole loop, because m below is a reference into it.
        const Json maps = ReviewModel::dummyData();
        QCOMPARE(maps.size(), size_t(5));
        const QList<double> ratings{4.0, 3.5, 4.0, 4.0, 4.0};
        const QStringList titles{"Powerful", "Awesome", "Really liked it", "Nice product", "Cool"};
        // Message lengths in UTF-16 units stand in for the full texts: an edit that changes a
        // length is noticed, one that keeps it is not.
        const QList<int> lengths{72, 92, 72, 64, 103};
        for (int i = 0; i < 5; ++i) {
            const Json &m = maps.at(size_t(i));
            const ReviewModel r = ReviewModel::fromJson(m);
            // The id and the title are taken from the map and not from the model, since reading
            // checks them but does not keep them.
            QCOMPARE(json::q(m.at("id").get<std::string>()), QString::number(i + 1));
            QCOMPARE(r.rating, ratings.at(i));
            QCOMPARE(json::q(m.at("reviewTitle").get<std::string>()), titles.at(i));
            QCOMPARE(r.reviewMsg.size(), lengths.at(i));
            QCOMPARE(r.time, QStringLiteral("20/08/2020"));
            QVERIFY(r.senderImage.startsWith(QLatin1String("https://")));
            QVERIFY(!r.senderName.isEmpty());
            QCOMPARE(m.at("images").size(), size_t(4));
        }
        // Every call makes new maps: a caller's change does not reach the next one.
        Json changed = ReviewModel::dummyData();
        changed[0]["rating"] = 1.0;
        QCOMPARE(ReviewModel::dummyData().at(0).at("rating").get<double>(), 4.0);
    }

    void sampleSummary()
    {
        const OverallRatingModel &summary = overallRatingDummyData();
        // Addresses are compared, so a function that built an equal record on each call would
        // fail.
        QCOMPARE(&overallRatingDummyData(), &summary); // the same record on every read
        // The average is a value stored in its own right and not worked out from the counts, which
        // would give (750 + 80 + 30 + 20 + 10) / 200 = 4.45.
        QCOMPARE(summary.rating, 4.5);
        QCOMPARE(summary.numberOfAllRatings, 200);
        QCOMPARE(summary.numberOf5StarRatings, 150);
        QCOMPARE(summary.numberOf4StarRatings, 20);
        QCOMPARE(summary.numberOf3StarRatings, 10);
        QCOMPARE(summary.numberOf2StarRatings, 10);
        QCOMPARE(summary.numberOf1StarRatings, 10);
        // The five counts must add up to the total, 150 + 20 + 10 + 10 + 10 = 200, because the
        // overview's bars show each count as a share of it. Changing one sample count means
        // changing the total as well.
        QCOMPARE(summary.numberOf5StarRatings + summary.numberOf4StarRatings + summary.numberOf3StarRatings
                     + summary.numberOf2StarRatings + summary.numberOf1StarRatings,
                 summary.numberOfAllRatings);
    }

    void sampleCategories()
    {
        const QList<CategoryModel> &list = categoriesDummyData();
        QCOMPARE(&categoriesDummyData(), &list);
        QCOMPARE(list.size(), 15);
        const QStringList names{"Lake",  "Cabins", "Domes", "Farms",  "Tiny homes", "Castles", "Top cities", "Caves",
                                "Tree house", "Luxe", "Camping", "Villa", "Beach", "Desert", "Towers"};
        for (int i = 0; i < 15; ++i) {
            const CategoryModel &c = list.at(i);
            QCOMPARE(c.name, names.at(i));
            // Ids climb from 1 to 5 and then stay at 5, so the last eleven categories share one id
            // and it cannot serve as a unique key.
            QCOMPARE(c.id, QString::number(std::min(i + 1, 5)));
            QCOMPARE(c.icon, QString());
            QCOMPARE(c.icon2, QString());
            QCOMPARE(c.subTitle.size(), 123);
            QVERIFY(c.image.startsWith(QLatin1String("https://")));
            // The first two entries have their own offers, the third and fourth have none, and
            // from the fifth on the text is the same.
            const QString extra = i == 0 ? QStringLiteral("Upto 50% off")
                                  : i == 1 ? QStringLiteral("Upto 80% off")
                                  : i < 4  ? QString()
                                           : QStringLiteral("Weekend sale");
            QCOMPARE(c.extraMessage, extra);
        }
        const Json maps = CategoryModel::hotelBookingAppDummyData();
        // The third map lacks the key altogether, so the empty text checked above comes from the
        // reader's default and not from an empty value in the sample.
        QVERIFY(!maps.at(2).contains("extraMessage"));
        QCOMPARE(maps.at(0).at("count").get<int>(), 100);
    }

    // Checks the size of both the list of models and the raw maps, and the names at both ends, so
    // an entry added or removed has to be counted here too.
    void sampleColours()
    {
        const QList<DummyColorModel> &list = colorDummyData();
        QCOMPARE(&colorDummyData(), &list);
        QCOMPARE(list.size(), 20);
        const Json maps = DummyColorModel::dummyData();
        QCOMPARE(maps.size(), size_t(20));
        QCOMPARE(json::q(maps.at(0).at("name").get<std::string>()), QStringLiteral("Red"));
        QCOMPARE(json::q(maps.at(19).at("name").get<std::string>()), QStringLiteral("Maroon"));
        // Two names share one code, so a colour cannot be found back from its code alone.
        QVERIFY(maps.at(14).at("hexCode") == maps.at(1).at("hexCode")); // Lime has Green's code
    }
};

// Reading records needs no window system, so this runs with a core application and without a
// display, unlike the tests of the widgets.
QTEST_GUILESS_MAIN(TestKitModels)
#include "tst_kit_models.moc"
