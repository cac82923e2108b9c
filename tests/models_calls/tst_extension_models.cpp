// Node extensions: reading them (name and photo fall-backs, strict member types), the list of them, and the
// presence updates that change the shared items in place.

#include "model_test_util.h"
#include "models/myContact/extension_model.h"

#include <QTest>

using modeltest::dump;
using modeltest::parse;

namespace {

// Every field of an extension, in field order, for comparing as text.
Json describe(const ExtensionModel &e)
{
    // Members are assigned in the order of the base text in described(), since the two are
    // compared as dumped text. A new field has to be added to both at the same place.
    Json out = Json::object();
    out["number"] = json::s(e.number);
    out["name"] = json::s(e.name);
    out["photo"] = json::s(e.photo);
    out["username"] = json::s(e.username);
    out["hostname"] = json::s(e.hostname);
    out["status"] = json::s(e.status);
    // The field carries a trailing underscore because public is a C++ keyword; the JSON member has
    // the plain name.
    out["public"] = json::s(e.public_);
    out["redialCount"] = e.redialCount;
    out["onHold"] = e.onHold;
    out["isblocked"] = e.isblocked;
    out["canblock"] = e.canblock;
    return out;
}

// Number and name are separate arguments because they are tied together: an extension read without
// a name takes its number, so described("101", "101") is the usual result for a bare number.
QByteArray described(const QByteArray &number, const QByteArray &name, const QByteArray &rest = QByteArray())
{
    // Defaults of every field, overridden by `rest` (a JSON object body without braces).
    Json base = parse(R"({"number":"","name":"","photo":"","username":"","hostname":"","status":"","public":"",)"
                      R"("redialCount":0,"onHold":false,"isblocked":false,"canblock":true})");
    base["number"] = number.toStdString();
    base["name"] = name.toStdString();
    // The braces are added here, so rest is passed without them: "public":"yes" becomes
    // {"public":"yes"}. An overridden member keeps its place in the base, so the order inside rest
    // does not matter.
    if (!rest.isEmpty())
        base.merge_patch(parse("{" + rest + "}"));
    return dump(base);
}

// Two extensions with the same number and one other, as the node lists them.
const QByteArray kList = R"j({"total":3,"page_num":0,"items":[
  {"number":"101","name":"Front desk","status":"Unavailable"},
  {"number":"102","status":"Unavailable"},
  {"number":"101","name":"Front desk (2)","status":"Unavailable"}]})j";

// Collects the status of every item in list order, so a row can show both which item changed and
// that the others did not.
QStringList statuses(const MoreExtensionsModel &list)
{
    QStringList out;
    for (const auto &item : list.items)
        out << item->status;
    return out;
}

} // namespace

// Covers the life of an extension: built by a constructor, read from JSON, read as part of a list,
// then changed by a presence update. The first three compare values, while the last also checks
// that the objects stay the same ones.
class TestExtensionModels : public QObject {
    Q_OBJECT

private slots:
    void constructorGivesEmptyBareOrFixedExtension();
    void fromJsonReadsExtension_data();
    void fromJsonReadsExtension();
    void fromJsonRejectsWrongTypes_data();
    void fromJsonRejectsWrongTypes();
    void listReadsItemsInOrder_data();
    void listReadsItemsInOrder();
    void updateStatusChangesFirstMatchInPlace_data();
    void updateStatusChangesFirstMatchInPlace();
};

void TestExtensionModels::constructorGivesEmptyBareOrFixedExtension()
{
    QCOMPARE(dump(describe(ExtensionModel())), described("", ""));
    // The one-argument constructor leaves the name empty. This differs from fromJson(), where the
    // number "101" alone also gives the name "101".
    QCOMPARE(dump(describe(ExtensionModel(QStringLiteral("555")))), described("555", ""));
    QCOMPARE(dump(describe(ExtensionModel(QStringLiteral("100"), QStringLiteral("Support"), QStringLiteral("pbx.example")))),
             described("100", "Support", R"("hostname":"pbx.example")"));
}

void TestExtensionModels::fromJsonReadsExtension_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    QTest::newRow("number only") << QByteArray(R"({"number":"101"})") << described("101", "101");
    // With no number to fall back on, the name ends up empty too, and no exception is expected.
    QTest::newRow("empty object") << QByteArray("{}") << described("", "");
    // Where both are given, name wins over displayname and photo over imageUrl. The number 1 in
    // public is stored as the text "1", while id, channel and the like leave no trace in the
    // result.
    QTest::newRow("full node row")
        << QByteArray(R"({"id":"e-1","booking_id":"","number":"101","name":"Front desk","displayname":"FD",)"
                      R"("photo":"https://x/101.png","imageUrl":"https://x/other.png","username":"alice",)"
                      R"("hostname":"pbx.example","status":"Reachable","public":1,"isblocked":true,)"
                      R"("canblock":"1","canunlist":"0","channel":"PJSIP/101","channel_status":6,"devicetype":null})")
        << described("101", "Front desk",
                     R"("photo":"https://x/101.png","username":"alice","hostname":"pbx.example","status":"Reachable",)"
                     R"("public":"1","isblocked":true)");
    // An empty text counts as missing. The name is looked for in name, then displayname, then
    // number, and the first one that is not empty is taken.
    QTest::newRow("empty name takes displayname") << QByteArray(R"({"number":"101","name":"","displayname":"Desk"})")
                                                  << described("101", "Desk");
    QTest::newRow("absent name takes displayname") << QByteArray(R"({"number":"101","displayname":"Desk"})")
                                                   << described("101", "Desk");
    QTest::newRow("empty name and displayname take number")
        << QByteArray(R"({"number":"101","name":"","displayname":""})") << described("101", "101");
    // Null is skipped like an absent member; with no displayname either, the number 101 becomes
    // the name.
    QTest::newRow("null name is absent") << QByteArray(R"({"number":"101","name":null})") << described("101", "101");
    // The displayname is a number, which would fail if it were read. It does not, because a
    // non-empty name ends the search first; compare the rejected row where displayname is 5 and
    // name is absent.
    QTest::newRow("name wins, displayname not read") << QByteArray(R"({"number":"1","name":"N","displayname":5})")
                                                     << described("1", "N");
    // The photo follows the same rule as the name, but with imageUrl as its only substitute;
    // without either it stays empty.
    QTest::newRow("empty photo takes imageUrl") << QByteArray(R"({"number":"1","photo":"","imageUrl":"https://i"})")
                                                << described("1", "1", R"("photo":"https://i")");
    QTest::newRow("absent photo, no imageUrl") << QByteArray(R"({"number":"1"})") << described("1", "1");
    // This row and the next pin that canblock stays true whatever the node sends, be it the text
    // "0" or a real false.
    QTest::newRow("canblock 0 still true") << QByteArray(R"({"number":"1","canblock":"0"})") << described("1", "1");
    QTest::newRow("canblock false still true") << QByteArray(R"({"number":"1","canblock":false})") << described("1", "1");
    QTest::newRow("isblocked false") << QByteArray(R"({"number":"1","isblocked":false})") << described("1", "1");
    QTest::newRow("public text") << QByteArray(R"({"number":"1","public":"yes"})")
                                 << described("1", "1", R"("public":"yes")");
    // A false becomes the text "false" and not an empty one, as public takes any value in its text
    // form.
    QTest::newRow("public bool in text form") << QByteArray(R"({"number":"1","public":false})")
                                              << described("1", "1", R"("public":"false")");
    // Null is the exception to the text form: it leaves public empty and does not give "null".
    QTest::newRow("public null is absent") << QByteArray(R"({"number":"1","public":null})") << described("1", "1");
    // A list and an object pass here because these two members are not looked at, unlike id or
    // booking_id, whose types are checked.
    QTest::newRow("unread members of any type") << QByteArray(R"({"number":"1","channel":[1],"devicetype":{"a":1}})")
                                                << described("1", "1");
}

void TestExtensionModels::fromJsonReadsExtension()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    const std::shared_ptr<ExtensionModel> ext = ExtensionModel::fromJson(parse(input));
    // Guards the dereference in the next line, so a null result is reported as a failed check.
    QVERIFY(ext);
    QCOMPARE(dump(describe(*ext)), expected);
}

void TestExtensionModels::fromJsonRejectsWrongTypes_data()
{
    QTest::addColumn<QByteArray>("input");

    // The node has to send the number as text. There is no conversion as in the phone contacts,
    // where 4930123 is accepted and stored as "4930123".
    QTest::newRow("number as a JSON number") << QByteArray(R"({"number":101})");
    QTest::newRow("isblocked as text") << QByteArray(R"({"number":"1","isblocked":"true"})");
    // Only a JSON boolean will do; neither 1 nor the text "true" stands in for it.
    QTest::newRow("isblocked as 1") << QByteArray(R"({"number":"1","isblocked":1})");
    // The id and the booking_id below are type-checked although neither is among the fields that
    // describe() shows.
    QTest::newRow("id as number") << QByteArray(R"({"number":"1","id":7})");
    QTest::newRow("booking_id as number") << QByteArray(R"({"number":"1","booking_id":7})");
    QTest::newRow("username as list") << QByteArray(R"({"number":"1","username":["a"]})");
    QTest::newRow("hostname as bool") << QByteArray(R"({"number":"1","hostname":true})");
    QTest::newRow("name as number") << QByteArray(R"({"number":"1","name":5})");
    // Without a name the search goes on to displayname, and now its wrong type matters.
    QTest::newRow("displayname read and wrong") << QByteArray(R"({"number":"1","displayname":5})");
    QTest::newRow("photo as object") << QByteArray(R"({"number":"1","photo":{}})");
    // The photo is absent, so imageUrl is read as its substitute and its number is refused.
    QTest::newRow("imageUrl read and wrong") << QByteArray(R"({"number":"1","imageUrl":1})");
    QTest::newRow("status as number") << QByteArray(R"({"number":"1","status":0})");
    QTest::newRow("not an object") << QByteArray(R"(["101"])");
    // Null is accepted for a member but not for the extension itself.
    QTest::newRow("null") << QByteArray("null");
}

void TestExtensionModels::fromJsonRejectsWrongTypes()
{
    QFETCH(QByteArray, input);
    QVERIFY_THROWS_EXCEPTION(json::TypeError, ExtensionModel::fromJson(parse(input)));
}

void TestExtensionModels::listReadsItemsInOrder_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("names"); // empty with fails=true: the parse must fail
    QTest::addColumn<bool>("fails");

    // The second item has no name in kList, so its number 102 stands in for it. The order is that
    // of the JSON list.
    QTest::newRow("three items") << kList << QStringList{"Front desk", "102", "Front desk (2)"} << false;
    QTest::newRow("no items member") << QByteArray(R"({"total":0,"page_num":0})") << QStringList() << false;
    // A null list reads as an empty one, the same as when the member is absent.
    QTest::newRow("items null") << QByteArray(R"({"items":null})") << QStringList() << false;
    QTest::newRow("empty object") << QByteArray("{}") << QStringList() << false;
    QTest::newRow("items not a list") << QByteArray(R"({"items":{"number":"1"}})") << QStringList() << true;
    // The second item has a JSON number as its number. The whole list is refused; the valid first
    // item is not kept.
    QTest::newRow("an item of the wrong type") << QByteArray(R"({"items":[{"number":"1"},{"number":2}]})")
                                               << QStringList() << true;
    QTest::newRow("an item not an object") << QByteArray(R"({"items":[{"number":"1"},"2"]})") << QStringList() << true;
    QTest::newRow("total as text") << QByteArray(R"({"total":"3","items":[]})") << QStringList() << true;
    // A real number is refused even when it is whole, so 1.0 does not pass for page 1.
    QTest::newRow("page_num as real") << QByteArray(R"({"page_num":1.0,"items":[]})") << QStringList() << true;
    QTest::newRow("not an object") << QByteArray(R"([{"number":"1"}])") << QStringList() << true;
}

void TestExtensionModels::listReadsItemsInOrder()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, names);
    QFETCH(bool, fails);
    // For failing rows the exception is the whole result, and the empty names column is not looked
    // at.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(json::TypeError, MoreExtensionsModel::fromJson(parse(input)));
        return;
    }
    const MoreExtensionsModel list = MoreExtensionsModel::fromJson(parse(input));
    QStringList got;
    for (const auto &item : list.items)
        got << item->name;
    QCOMPARE(got, names);
}

void TestExtensionModels::updateStatusChangesFirstMatchInPlace_data()
{
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QStringList>("statuses");
    QTest::addColumn<QString>("printed"); // empty: nothing printed

    const QStringList unchanged{"Unavailable", "Unavailable", "Unavailable"};
    // The number 101 stands at index 0 and again at index 2. Only index 0 becomes Reachable, so
    // the search ends at the first match.
    QTest::newRow("first of two with the number")
        << kList << QByteArray(R"({"Aor":"101","Contactstatus":"Reachable"})")
        << QStringList{"Reachable", "Unavailable", "Unavailable"} << QString();
    QTest::newRow("single match") << kList << QByteArray(R"({"Aor":"102","Contactstatus":"Reachable"})")
                                  << QStringList{"Unavailable", "Reachable", "Unavailable"} << QString();
    QTest::newRow("unknown Aor") << kList << QByteArray(R"({"Aor":"999","Contactstatus":"Reachable"})") << unchanged
                                 << QString();
    // The number 102 in Aor is compared by its text form and finds the item with the text "102".
    QTest::newRow("Aor as number matches by text") << kList << QByteArray(R"({"Aor":102,"Contactstatus":"Reachable"})")
                                                   << QStringList{"Unavailable", "Reachable", "Unavailable"} << QString();
    // The match is made before the status is known to be there, so the old status is overwritten
    // with the text "null" and not kept.
    QTest::newRow("missing Contactstatus gives null") << kList << QByteArray(R"({"Aor":"102"})")
                                                      << QStringList{"Unavailable", "null", "Unavailable"} << QString();
    // Without an Aor none of the numbers in kList matches, and the update passes without a printed
    // message.
    QTest::newRow("missing Aor matches nothing") << kList << QByteArray(R"({"Contactstatus":"Reachable"})") << unchanged
                                                 << QString();
    // Data of the wrong shape does not throw: a message is printed and the list is left as it was.
    QTest::newRow("data not an object") << kList << QByteArray(R"(["101","Reachable"])") << unchanged
                                        << QStringLiteral("91: presence update is not a map");
    QTest::newRow("data null") << kList << QByteArray("null") << unchanged
                               << QStringLiteral("91: presence update is not a map");
    // With no items to search, even the number 42 is expected to pass without the message that a
    // filled list prints for such data.
    QTest::newRow("empty list ignores bad data") << QByteArray("{}") << QByteArray("42") << QStringList() << QString();
}

void TestExtensionModels::updateStatusChangesFirstMatchInPlace()
{
    QFETCH(QByteArray, list);
    QFETCH(QByteArray, data);
    QFETCH(QStringList, statuses);
    QFETCH(QString, printed);

    MoreExtensionsModel extensions = MoreExtensionsModel::fromJson(parse(list));
    // Somebody else (the grid, a selection) holds the same objects and must see the change.
    const QList<std::shared_ptr<ExtensionModel>> heldElsewhere = extensions.items;
    // Has to be set up before updateStatus() runs. Qt Test then swallows the one info message with
    // exactly this text, and fails the test if it never arrives.
    if (!printed.isEmpty())
        QTest::ignoreMessage(QtInfoMsg, qPrintable(printed));
    extensions.updateStatus(parse(data));
    // The leading :: is needed because the fetched column is a local variable that hides the
    // function of the same name.
    QCOMPARE(::statuses(extensions), statuses);
    // Compares addresses, not values: an update that put a new object in the list would pass the
    // status check but leave other holders with the old one. The status comparison before it also
    // fails on a changed item count, so the index stays in range.
    for (int i = 0; i < heldElsewhere.size(); ++i)
        QCOMPARE(heldElsewhere[i].get(), extensions.items[i].get());
}

// Starts a core application without a GUI, then the moc include brings in the generated code for
// the class above.
QTEST_GUILESS_MAIN(TestExtensionModels)
#include "tst_extension_models.moc"
