// Node users and pages of them: strict member types, the blocked flag, and the extension numbers that become
// extensions.

#include "model_test_util.h"
#include "models/myContact/cv_user_model.h"

#include <QTest>

using modeltest::dump;
using modeltest::parse;

namespace {

// Flattens a user into JSON so that one text comparison covers all fields. The members have to be
// assigned in the same order as in the base text of described(), because the dumped texts are
// compared as they stand.
Json describe(const CvUserModel &u)
{
    Json out = Json::object();
    out["username"] = json::s(u.username);
    out["firstname"] = json::s(u.firstname);
    out["lastname"] = json::s(u.lastname);
    out["name"] = json::s(u.name);
    out["roleid"] = json::s(u.roleid);
    out["missed"] = u.missed;
    out["unreadmessages"] = u.unreadmessages;
    out["blocked"] = u.blocked;
    Json extens = Json::array();
    // Each extension becomes number/name/hostname. One read from the plain text "101" gives
    // "101/101/": the name repeats the number and the host name is empty.
    for (const auto &e : u.extens)
        extens.push_back(json::s(e->number + QLatin1Char('/') + e->name + QLatin1Char('/') + e->hostname));
    out["extens"] = extens;
    return out;
}

// Gives the expected text: the record of an empty user with the members of patch laid over it, so
// that a row only names what differs. The patch {"blocked":true} changes that one member and
// leaves the rest at their defaults.
QByteArray described(const QByteArray &patch)
{
    Json base = parse(R"({"username":"","firstname":"","lastname":"","name":"","roleid":"","missed":0,)"
                      R"("unreadmessages":0,"blocked":false,"extens":[]})");
    // An empty patch is skipped because empty text is not valid JSON. In a merge patch a list
    // replaces the old list as a whole, and a null would remove the member.
    if (!patch.isEmpty())
        base.merge_patch(parse(patch));
    return dump(base);
}

} // namespace

// The reading tests compare describe() of a real user with described() of the expected
// differences, and the page test looks only at the user names and their order. Wrong types are
// expected to end in json::TypeError.
class TestCvUserModels : public QObject {
    Q_OBJECT

private slots:
    void defaultUserIsEmpty();
    void fromJsonReadsUser_data();
    void fromJsonReadsUser();
    void fromJsonRejectsWrongTypes_data();
    void fromJsonRejectsWrongTypes();
    void pageReadsItemsInOrder_data();
    void pageReadsItemsInOrder();
};

void TestCvUserModels::defaultUserIsEmpty()
{
    // Pins the defaults that the rows below build on: empty texts, zero counters, not blocked, no
    // extensions.
    QCOMPARE(dump(describe(CvUserModel())), described(QByteArray()));
}

void TestCvUserModels::fromJsonReadsUser_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");

    // The blockedby name is reduced to a flag, so "bob" shows up only as blocked being true.
    // Members such as email or status are accepted but do not appear in describe().
    QTest::newRow("admin with everything")
        << QByteArray(R"({"username":"alice","firstname":"Alice","lastname":"Archer","name":"Alice Archer",)"
                      R"("roleid":"admin","missed":3,"unreadmessages":12,"blockedby":"bob","extens":["101","102"],)"
                      R"("email":"a@example.org","phonenumber":"+1","photo":"p","sessionid":"s","misseduniqueid":"m",)"
                      R"("ver":"2","homepageurl":"https://h","status":1})")
        << described(R"({"username":"alice","firstname":"Alice","lastname":"Archer","name":"Alice Archer",)"
                     R"("roleid":"admin","missed":3,"unreadmessages":12,"blocked":true,"extens":["101/101/","102/102/"]})");
    QTest::newRow("empty object") << QByteArray("{}") << described(QByteArray());
    // An empty text means not blocked, the same as null or an absent member.
    QTest::newRow("blockedby empty") << QByteArray(R"({"blockedby":""})") << described(QByteArray());
    QTest::newRow("blockedby null") << QByteArray(R"({"blockedby":null})") << described(QByteArray());
    // A single space is enough to set the flag: the text is not trimmed before the test for
    // emptiness.
    QTest::newRow("blockedby any text") << QByteArray(R"({"blockedby":" "})") << described(R"({"blocked":true})");
    QTest::newRow("extens empty list") << QByteArray(R"({"extens":[]})") << described(QByteArray());
    QTest::newRow("extens null") << QByteArray(R"({"extens":null})") << described(QByteArray());
    // Null passes for a text member and for a number member alike, although any other wrong type
    // fails.
    QTest::newRow("null members are absent") << QByteArray(R"({"username":null,"missed":null,"status":null})")
                                             << described(QByteArray());
    // The counter is kept as -1 and not raised to zero.
    QTest::newRow("negative counters") << QByteArray(R"({"missed":-1,"unreadmessages":0})")
                                       << described(R"({"missed":-1})");
}

void TestCvUserModels::fromJsonReadsUser()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The host name is the node the user came from; the record does not keep it (nor do its extensions).
    const auto user = CvUserModel::fromJson(QStringLiteral("pbx.example"), parse(input));
    // Has to come before the dereference below; on a null pointer the test stops here instead of
    // crashing.
    QVERIFY(user);
    QCOMPARE(dump(describe(*user)), expected);
}

void TestCvUserModels::fromJsonRejectsWrongTypes_data()
{
    QTest::addColumn<QByteArray>("input");

    // Each object row is valid except for one member, so the failure can only come from that
    // member's type. Nothing is converted, so "3" is no number.
    QTest::newRow("missed as text") << QByteArray(R"({"missed":"3"})");
    // 3.0 is a real number in JSON, and it is refused although its value is whole.
    QTest::newRow("missed as real") << QByteArray(R"({"missed":3.0})");
    QTest::newRow("unreadmessages as bool") << QByteArray(R"({"unreadmessages":true})");
    QTest::newRow("username as number") << QByteArray(R"({"username":5})");
    QTest::newRow("roleid as number") << QByteArray(R"({"roleid":1})");
    QTest::newRow("firstname as list") << QByteArray(R"({"firstname":["A"]})");
    QTest::newRow("blockedby as bool") << QByteArray(R"({"blockedby":true})");
    QTest::newRow("extens not a list") << QByteArray(R"({"extens":"101"})");
    // One number among the texts is enough to fail the whole user; the valid "101" before it does
    // not help.
    QTest::newRow("extens with a number") << QByteArray(R"({"extens":["101",102]})");
    // This row and the next two show that members describe() leaves out still have their types
    // checked.
    QTest::newRow("email as number") << QByteArray(R"({"email":1})");
    QTest::newRow("homepageurl as object") << QByteArray(R"({"homepageurl":{}})");
    QTest::newRow("status as text") << QByteArray(R"({"status":"1"})");
    QTest::newRow("not an object") << QByteArray(R"(["alice"])");
}

void TestCvUserModels::fromJsonRejectsWrongTypes()
{
    QFETCH(QByteArray, input);
    QVERIFY_THROWS_EXCEPTION(json::TypeError, CvUserModel::fromJson(QString(), parse(input)));
}

void TestCvUserModels::pageReadsItemsInOrder_data()
{
    QTest::addColumn<QByteArray>("input");
    // Compared only when fails is false; the failing rows just need some list to fill the column.
    QTest::addColumn<QStringList>("usernames");
    QTest::addColumn<bool>("fails");

    // The names come in as b, a and are expected as b, a, so a page must not sort its users.
    QTest::newRow("two users") << QByteArray(R"({"total":2,"page_num":1,"items":[{"username":"b"},{"username":"a"}]})")
                               << QStringList{"b", "a"} << false;
    QTest::newRow("no items") << QByteArray(R"({"total":0})") << QStringList() << false;
    QTest::newRow("items not a list") << QByteArray(R"({"items":{}})") << QStringList() << true;
    // The first user is valid, but the second has text in missed, and the page fails as a whole
    // instead of returning a shorter list.
    QTest::newRow("a user of the wrong type") << QByteArray(R"({"items":[{"username":"a"},{"missed":"1"}]})")
                                              << QStringList() << true;
    QTest::newRow("total as text") << QByteArray(R"({"total":"2","items":[]})") << QStringList() << true;
    QTest::newRow("not an object") << QByteArray("[]") << QStringList() << true;
}

void TestCvUserModels::pageReadsItemsInOrder()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, usernames);
    QFETCH(bool, fails);
    // A failing row has no page to look at, so the test ends after checking the exception.
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(json::TypeError, MoreCvUsersModel::fromJson(QStringLiteral("pbx"), parse(input)));
        return;
    }
    const MoreCvUsersModel page = MoreCvUsersModel::fromJson(QStringLiteral("pbx"), parse(input));
    QStringList got;
    for (const auto &user : page.items)
        got << user->username;
    QCOMPARE(got, usernames);
}

// Only a core application is started, as no window is needed; the moc include after it has to stay
// in this .cpp along with the class.
QTEST_GUILESS_MAIN(TestCvUserModels)
#include "tst_cv_user_models.moc"
