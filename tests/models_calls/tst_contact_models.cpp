// Phone contacts and the type-ahead search rows: text-form reads that never fail on a member, the member order
// of a contact written back, and non-object values that fail.

#include "model_test_util.h"
#include "models/myContact/contact_phone_model.h"

#include <QTest>

using modeltest::dump;
using modeltest::parse;

// Phone contacts are checked through the JSON text they write, the search rows through their
// fields. A missing or null member gives an empty text in these rows, where the chat rows expect
// "null" for most members.
class TestContactModels : public QObject {
    Q_OBJECT

private slots:
    void phoneContactReadsAndWrites_data();
    void phoneContactReadsAndWrites();
    void phoneContactFromForm();
    void searchRowsRead_data();
    void searchRowsRead();
    void nonObjectsFail_data();
    void nonObjectsFail();
};

void TestContactModels::phoneContactReadsAndWrites_data()
{
    QTest::addColumn<QByteArray>("input");
    // The exact text expected from dump(), so the order of the members counts as much as their
    // values.
    QTest::addColumn<QByteArray>("written");

    // The input starts with username and has name after photo, yet the output is expected as
    // number, name, username, photo, info: the model sets the order, not the input.
    QTest::newRow("all members, name before username")
        << QByteArray(R"({"username":"alice","info":"Work","photo":"https://p/a.png","name":"Alice","number":"+4930123"})")
        << QByteArray(R"({"number":"+4930123","name":"Alice","username":"alice","photo":"https://p/a.png","info":"Work"})");
    // All five members are written even when nothing was read, each as an empty text and not as
    // null or left out.
    QTest::newRow("empty object") << QByteArray("{}")
                                  << QByteArray(R"({"number":"","name":"","username":"","photo":"","info":""})");
    QTest::newRow("null members are absent") << QByteArray(R"({"number":null,"name":null})")
                                             << QByteArray(R"({"number":"","name":"","username":"","photo":"","info":""})");
    // Each kind of value has its own text form: 4930123 gives "4930123", true gives "true", 1.5
    // gives "1.5", and the nested object gives {k: [1, 2]} without inner quotes.
    QTest::newRow("non-text members in text form")
        << QByteArray(R"({"number":4930123,"name":true,"info":{"k":[1,2]},"photo":1.5})")
        << QByteArray(R"({"number":"4930123","name":"true","username":"","photo":"1.5","info":"{k: [1, 2]}"})");
    QTest::newRow("unknown members dropped") << QByteArray(R"({"number":"1","id":9})")
                                             << QByteArray(R"({"number":"1","name":"","username":"","photo":"","info":""})");
}

void TestContactModels::phoneContactReadsAndWrites()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    const ContactPhoneModel contact = ContactPhoneModel::fromJson(parse(input));
    // The second comparison below works because after one write every member is already text, so
    // reading it again has nothing left to convert.
    QCOMPARE(dump(contact.toJson()), written);
    // A written contact reads back to the same text.
    QCOMPARE(dump(ContactPhoneModel::fromJson(contact.toJson()).toJson()), written);
}

void TestContactModels::phoneContactFromForm()
{
    // The contacts screen fills number and name only.
    const ContactPhoneModel contact(QStringLiteral("0301234"), QStringLiteral("Plumber"));
    // The two-argument constructor leaves username, photo and info empty, and they are still
    // written out.
    QCOMPARE(dump(contact.toJson()),
             QByteArray(R"({"number":"0301234","name":"Plumber","username":"","photo":"","info":""})"));
}

// One table serves two models. The model column picks the parser, and the length of fields follows
// it: four texts for a contact row, two for an extension row.
void TestContactModels::searchRowsRead_data()
{
    // The string literals in the rows are stored as QString by Qt Test, which is the type this
    // column has to declare.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QStringList>("fields");

    QTest::newRow("contact row") << "contact"
                                 << QByteArray(R"({"username":"bob","name":"Bob","photo":"https://p/b","info":"HQ","x":1})")
                                 << QStringList{"bob", "Bob", "https://p/b", "HQ"};
    QTest::newRow("contact row empty") << "contact" << QByteArray("{}") << QStringList{"", "", "", ""};
    // The number 7 reads as "7", while the null info reads as an empty text.
    QTest::newRow("contact row numbers") << "contact" << QByteArray(R"({"username":7,"info":null})")
                                         << QStringList{"7", "", "", ""};
    // The username and photo members in the input have no place in the expected result, which is
    // name and extension only.
    QTest::newRow("extension row") << "extension"
                                   << QByteArray(R"({"name":"Desk","extension":"101","username":"u","photo":"p"})")
                                   << QStringList{"Desk", "101"};
    QTest::newRow("extension row number") << "extension" << QByteArray(R"({"extension":101})") << QStringList{"", "101"};
    QTest::newRow("extension row empty") << "extension" << QByteArray("{}") << QStringList{"", ""};
}

void TestContactModels::searchRowsRead()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, fields);
    // Any text other than "contact" takes the extension branch, so a third kind of row needs a
    // branch of its own.
    if (model == QLatin1String("contact")) {
        const auto row = TypeAheadContactModel::fromJson(parse(input));
        QCOMPARE(QStringList({row.username, row.name, row.photo, row.info}), fields);
    } else {
        const auto row = TypeAheadExtensionModel::fromJson(parse(input));
        QCOMPARE(QStringList({row.name, row.extension}), fields);
    }
}

void TestContactModels::nonObjectsFail_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("list") << QByteArray(R"([{"number":"1"}])");
    QTest::newRow("text") << QByteArray(R"("0301234")");
    QTest::newRow("null") << QByteArray("null");
    QTest::newRow("number") << QByteArray("5");
}

void TestContactModels::nonObjectsFail()
{
    QFETCH(QByteArray, input);
    // Parsed once, outside the macros, so that an exception thrown by the parsing itself can't
    // pass for the expected TypeError of a model.
    const Json value = parse(input);
    QVERIFY_THROWS_EXCEPTION(json::TypeError, ContactPhoneModel::fromJson(value));
    QVERIFY_THROWS_EXCEPTION(json::TypeError, TypeAheadContactModel::fromJson(value));
    QVERIFY_THROWS_EXCEPTION(json::TypeError, TypeAheadExtensionModel::fromJson(value));
}

// Creates main() with a core application only; the moc include that follows supplies the
// meta-object of the class declared in this .cpp.
QTEST_GUILESS_MAIN(TestContactModels)
#include "tst_contact_models.moc"
