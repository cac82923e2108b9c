// The account records: how far a "GET_EDIT" reply is read when a value has the wrong kind (the first one
// stops the reading, what came before stays; a profile record of the wrong kind loses only that record) and
// what the report lists as not read, the card's writer, and the settings of "INIT_EDIT" that fail
// as a whole on one bad card type.
#include "account_test_util.h"

#include "widgets/account/my_account_model.h"

#include <QTest>

#include <algorithm>

using accounttest::accountJson;

// Feeds JSON bytes to the account, card and settings parsers and compares the records that come
// out; no server or window takes part. Each test runs once for every row of the function with the
// same name plus "_data", and its QFETCH lines must match that function's columns in name and
// type. The account parser keeps what it could read and describes the rest in a ReadReport, while
// the settings parser throws json::TypeError. Rows share nothing, so their order is free.
class TestAccountModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void partialRead_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("roleId");
        QTest::addColumn<QString>("firstName");
        // paypal, zelle, venmo, applepay, googlepay user names, then the card number
        QTest::addColumn<QStringList>("handles");
        QTest::addColumn<QString>("cardNumber");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<bool>("profileRead");
        // What the report says the record holds empty because it could not be read.
        QTest::addColumn<QStringList>("unread");

        const QStringList allHandles{"carol-pp", "carol-z", "carol-v", "carol-ap", "carol-gp"};
        // The order counts, here and in afterProfile: QCOMPARE checks the report's list element by
        // element, so both lists follow the order in which the parser takes the keys. A new record
        // has to be put in at its place in the reading.
        const QStringList profileRecords{"profile.name",  "profile.address", "profile.company", "profile.ID",    "profile.dob",
                                         "profile.sex",   "profile.email",   "profile.phone",   "profile.photo", "profile.wallpaper"};
        const QStringList afterProfile{"paypal", "zelle", "venmo", "applepay", "googlepay", "credit_card"};
        const QStringList everything = profileRecords + afterProfile;
        const QStringList noHandles{"", "", "", "", ""};
        // Fills the first column and returns the row, so that the caller can go on with << for the
        // other seven. The values must follow the order of the addColumn calls, as they are
        // matched by position.
        auto row = [](const char *name, const Json &j) -> QTestData & { return QTest::newRow(name) << json::dump(j); };

        row("the whole record", accountJson()) << "business" << "Carol" << allHandles << "4111111111111111" << true << true << QStringList();
        {
            Json j = accountJson();
            j.erase("credit_card");
            row("no credit_card: the empty card", j) << "business" << "Carol" << allHandles << "" << true << true << QStringList();
        }
        {
            // roleId is taken before status and the profile after it. The stop therefore leaves
            // "business" in place and makes all sixteen keys unread: ten profile records and six
            // values after them.
            Json j = accountJson();
            j["status"] = "1";
            row("status as text: only roleId is read", j) << "business" << "" << noHandles << "" << false << false << everything;
        }
        {
            Json j = accountJson();
            j["claim_this_account"] = 0;
            row("claim_this_account not a flag", j) << "business" << "" << noHandles << "" << false << false << everything;
        }
        {
            // The profile was read before the handles, so profileRead stays true although complete
            // is false. afterProfile.mid(1) drops only "paypal": zelle, the three handles behind
            // it and the card count as unread, even though their own JSON is in order.
            Json j = accountJson();
            j["zelle"]["verified"] = true;
            row("verified true stops at that handle", j)
                << "business" << "Carol" << QStringList{"carol-pp", "", "", "", ""} << "" << false << true
                << afterProfile.mid(1);
        }
        {
            Json j = accountJson();
            j["googlepay"]["verified"] = "1";
            row("verified as text in the last handle", j)
                << "business" << "Carol" << QStringList{"carol-pp", "carol-z", "carol-v", "carol-ap", ""} << "" << false << true
                << QStringList{"googlepay", "credit_card"};
        }
        {
            Json j = accountJson();
            j["paypal"] = "carol-pp";
            row("a handle that is not a map", j) << "business" << "Carol" << noHandles << "" << false << true << afterProfile;
        }
        {
            // One lost record is enough to turn both complete and profileRead false, yet nothing
            // after it is skipped. Neither flag alone therefore says that the name is missing; the
            // list of unread keys does.
            Json j = accountJson();
            j["profile"]["phone"].erase("verified");
            // Only that record is lost: the rest of the profile, the handles and the card are read.
            row("a profile record of the wrong kind: that record only", j)
                << "business" << "Carol" << allHandles << "4111111111111111" << false << false << QStringList{"profile.phone"};
        }
        {
            Json j = accountJson();
            j["profile"]["dob"]["year"] = "1990";
            j["profile"]["sex"] = "F";
            row("birth date and sex of the wrong kind", j)
                << "business" << "Carol" << allHandles << "4111111111111111" << false << false << QStringList{"profile.dob", "profile.sex"};
        }
        {
            Json j = accountJson();
            j["profile"] = "carol";
            row("a profile that is not a map stops the reading", j) << "business" << "" << noHandles << "" << false << false << everything;
        }
        {
            // Null counts as an absent value, not as one of the wrong kind: the handle becomes
            // empty, the reading goes on and the report stays complete. The number 7 is likewise
            // accepted for roleId and kept as the text "7".
            Json j = accountJson();
            j["paypal"] = nullptr;
            j["roleId"] = 7;
            row("a null handle is empty; roleId in text form", j)
                << "7" << "Carol" << QStringList{"", "carol-z", "carol-v", "carol-ap", "carol-gp"} << "4111111111111111" << true << true
                << QStringList();
        }
        row("not a map", Json::array({accountJson()})) << "" << "" << noHandles << "" << false << false << everything;
    }

    void partialRead()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, roleId);
        QFETCH(QString, firstName);
        QFETCH(QStringList, handles);
        QFETCH(QString, cardNumber);
        QFETCH(bool, complete);
        QFETCH(bool, profileRead);
        QFETCH(QStringList, unread);
        // The capture has to exist before fromJson runs, since the parser prints its lines while
        // it reads and they are counted below.
        testenv::ConsoleCapture console;
        MyAccountModel::ReadReport report;
        const MyAccountModel m = MyAccountModel::fromJson(json::parse(reply), &report);
        QCOMPARE(m.roleId, roleId);
        QCOMPARE(m.profile.name.firstName, firstName);
        QCOMPARE((QStringList{m.paypal.username, m.zelle.username, m.venmo.username, m.applepay.username, m.googlepay.username}), handles);
        QCOMPARE(m.creditCard.number, cardNumber);
        QCOMPARE(report.complete, complete);
        QCOMPARE(report.profileRead, profileRead);
        QCOMPARE(report.unread, unread);
        for (const QString &key : unread)
            QVERIFY(!report.wasRead(key));
        QVERIFY(report.wasRead(QStringLiteral("profile.name")) == !unread.contains(QStringLiteral("profile.name")));
        // A line for each profile record that could not be read, and one for the value that stopped the
        // reading: every unread key that is not a profile record's came after that one.
        const bool stopped = std::any_of(unread.begin(), unread.end(), [](const QString &k) { return !k.startsWith(QLatin1String("profile.")); });
        // With "profile.dob" and "profile.sex" unread nothing stopped, so two lines are expected.
        // With "googlepay" and "credit_card" unread the reading stopped once, so one line is
        // expected, however many keys were lost behind it. No row combines a lost profile record
        // with a later stop; such a row would need both counts.
        const qsizetype recordLines = stopped ? 0 : unread.size();
        QCOMPARE(console.count(QStringLiteral("2119 EXCEPT: ")), recordLines + (stopped ? 1 : 0));
        if (cardNumber.isEmpty())
            QCOMPARE(jt::dump(m.creditCard.toJson()), jt::dump(CreditCardModel::empty().toJson()));
    }

    void cardWriter_data()
    {
        QTest::addColumn<QByteArray>("card");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("empty: eight empty texts")
            << QByteArray("null")
            << QByteArray(R"({"type":"","number":"","name":"","code":"","email":"","expire":"","address":"","phone":""})");
        // The input has its keys in reverse and two plain numbers, so the row shows that the order
        // comes from the writer and that 1230 and 737 become texts.
        QTest::newRow("text forms, in the service's order")
            << QByteArray(R"({"phone":"5","address":"a","expire":1230,"code":737,"email":"e","name":"N","number":"4111","type":"VISA"})")
            << QByteArray(R"({"type":"VISA","number":"4111","name":"N","code":"737","email":"e","expire":"1230","address":"a","phone":"5"})");
    }

    // Takes the card through the parser and back through the writer. The result is compared as
    // bytes, so the order of the members and the quotes around values count as well.
    void cardWriter()
    {
        QFETCH(QByteArray, card);
        QFETCH(QByteArray, written);
        QCOMPARE(json::dump(CreditCardModel::fromJson(json::parse(card)).toJson()), written);
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("notesEnd");
        QTest::addColumn<QStringList>("types"); // name:image:min-max

        auto row = [](const char *name, const Json &j) -> QTestData & { return QTest::newRow(name) << json::dump(j); };
        row("the whole settings", accounttest::settingsJson())
            << true << "By submitting you agree to the terms of service." << QStringList{"VISA:visa.png:13-19"};
        row("nothing: the empty settings", Json()) << true << "" << QStringList();
        row("no card types, no closing note", Json{{"notes_start", "s"}}) << true << "" << QStringList();
        // A missing name or image does not fail the read and does not become empty: it turns into
        // the text "null". The digit limits are stricter, as the rows below show for a text and
        // for a missing number.
        row("a card type without name or image", Json{{"cc_types", Json::array({Json{{"min_digits", 1}, {"max_digits", 2}}})}})
            << true << "" << QStringList{"null:null:1-2"};
        {
            Json j = accounttest::settingsJson();
            j["cc_types"][0]["max_digits"] = "19";
            row("max_digits as text fails the whole read", j) << false << "" << QStringList();
        }
        {
            Json j = accounttest::settingsJson();
            j["cc_types"][0].erase("min_digits");
            row("min_digits missing", j) << false << "" << QStringList();
        }
        row("cc_types not a list", Json{{"cc_types", Json::object()}, {"notes_end", "x"}}) << false << "" << QStringList();
        // An empty list is refused although an empty value, Json(), gives the empty settings: only
        // null stands for "nothing sent".
        row("not a map", Json::array()) << false << "" << QStringList();
    }

    void settings()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, reads);
        QFETCH(QString, notesEnd);
        QFETCH(QStringList, types);
        // Stays empty when fromJson throws, which tells a failed read from settings that were read
        // but hold nothing. Only json::TypeError is caught; another exception would end the test
        // as a failure.
        std::optional<AccountEditSettings> s;
        try {
            s = AccountEditSettings::fromJson(json::parse(reply));
        } catch (const json::TypeError &) {
        }
        QCOMPARE(s.has_value(), reads);
        // For a row that must fail, the check above is the whole test; its notesEnd and types
        // columns are fillers.
        if (!s)
            return;
        QCOMPARE(s->notes_end, notesEnd);
        QStringList shown;
        // Puts each card type into one text, such as "VISA:visa.png:13-19", so that a single list
        // comparison covers the number of types, their order and their four values.
        for (const CreditCardType &t : s->cc_types)
            shown << QStringLiteral("%1:%2:%3-%4").arg(t.name, t.image_url).arg(t.min_digits).arg(t.max_digits);
        QCOMPARE(shown, types);
    }
};

// Starts the tests with a core application only, which is enough because nothing here touches a
// pixmap or a widget.
QTEST_GUILESS_MAIN(TestAccountModel)
#include "tst_account_model.moc"
