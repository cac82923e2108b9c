// Chat inbox rows and messages: text-form reads (a missing member reads "null", the optional names and the
// attachment read empty) and which side a row or message belongs to.

#include "model_test_util.h"
#include "records/cv_inbox_model.h"

#include <QTest>

using modeltest::parse;

// Qt Test calls the slot named like a test plus _data first, then runs that test once for each row
// it added, so the paired names have to stay in step. Both reading tests check the text members
// and isMine() on one parsed object.
class TestChatModels : public QObject {
    Q_OBJECT

private slots:
    void inboxRowReads_data();
    void inboxRowReads();
    void messageReads_data();
    void messageReads();
    void nonObjectsFail_data();
    void nonObjectsFail();
};

void TestChatModels::inboxRowReads_data()
{
    QTest::addColumn<QByteArray>("input");
    // Compared position by position with the list that inboxRowReads() builds, so a new member has
    // to be put at the same index in both places and in every row.
    QTest::addColumn<QStringList>("fields"); // id, created, from, fromname, toname, to, message
    QTest::addColumn<bool>("mine");

    // The adjacent raw strings join into one JSON text, which is why the first ends in a comma.
    // The roomid and username members have no column here. In this table mine is true exactly
    // where the texts of id and from are equal.
    QTest::newRow("row sent by the user")
        << QByteArray(R"({"id":"alice","created":"2024-05-06 07:08:09","from":"alice","fromname":"Alice",)"
                      R"("toname":"Bob","to":"bob","message":"hi","roomid":"r1","username":"alice"})")
        << QStringList{"alice", "2024-05-06 07:08:09", "alice", "Alice", "Bob", "bob", "hi"} << true;
    QTest::newRow("row received") << QByteArray(R"({"id":"alice","from":"bob","to":"alice","message":"yo","created":"c"})")
                                  << QStringList{"alice", "c", "bob", "", "", "alice", "yo"} << false;
    // The two missing members read differently: toname gives an empty text, while to gives the
    // four letters "null".
    QTest::newRow("without toname, without to")
        << QByteArray(R"({"id":"a","created":"c","from":"b","fromname":"B","message":"m"})")
        << QStringList{"a", "c", "b", "B", "", "null", "m"} << false;
    // With both id and from missing, each reads "null", the two texts are equal, and the row
    // counts as the user's own.
    QTest::newRow("empty object") << QByteArray("{}")
                                  << QStringList{"null", "null", "null", "", "", "null", "null"} << true;
    // A JSON null gives the same result as an absent member, both for the "null" readers and for
    // the optional names.
    QTest::newRow("null members") << QByteArray(R"({"id":null,"fromname":null,"to":null})")
                                  << QStringList{"null", "null", "null", "", "", "null", "null"} << true;
    // The number 12 in id and in from becomes "12" on both sides, so isMine() is true here as
    // well; 3.25 keeps its fraction.
    QTest::newRow("numbers in text form") << QByteArray(R"({"id":12,"created":1715000000,"from":12,"to":7,"message":3.25})")
                                          << QStringList{"12", "1715000000", "12", "", "", "7", "3.25"} << true;
}

void TestChatModels::inboxRowReads()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, fields);
    QFETCH(bool, mine);
    const CvInboxModel row = CvInboxModel::fromJson(parse(input));
    // Comparing whole lists lets a failure report the first index that differs, which maps back to
    // the column order.
    QCOMPARE(QStringList({row.id, row.created, row.from, row.fromname, row.toname, row.to, row.message}), fields);
    QCOMPARE(row.isMine(), mine);
}

void TestChatModels::messageReads_data()
{
    QTest::addColumn<QByteArray>("input");
    // The same order as the list in messageReads(). In this table mine is true exactly where
    // inboxid and from have equal text.
    QTest::addColumn<QStringList>("fields"); // inboxid, created, from, message, attachment
    QTest::addColumn<bool>("mine");

    QTest::newRow("own message with attachment")
        << QByteArray(R"({"id":5,"inboxid":"alice","created":"c","from":"alice","message":"see",)"
                      R"("attachment":"https://u/f.png","roomid":"r","username":"alice","to":"bob"})")
        << QStringList{"alice", "c", "alice", "see", "https://u/f.png"} << true;
    QTest::newRow("other party's message") << QByteArray(R"({"inboxid":"alice","created":"c","from":"bob","message":"m"})")
                                           << QStringList{"alice", "c", "bob", "m", ""} << false;
    QTest::newRow("attachment null") << QByteArray(R"({"inboxid":"a","created":"c","from":"b","message":"m","attachment":null})")
                                     << QStringList{"a", "c", "b", "m", ""} << false;
    // Only the attachment is given, so inboxid and from both read "null" and the message lands on
    // the user's side.
    QTest::newRow("missing members read null") << QByteArray(R"({"attachment":"x"})")
                                               << QStringList{"null", "null", "null", "null", "x"} << true;
    // A nested object is not rejected: it turns into text without JSON quotes, so {"t":"x"} is
    // expected as {t: x}.
    QTest::newRow("message as object") << QByteArray(R"({"inboxid":"a","from":"a","created":"c","message":{"t":"x"}})")
                                       << QStringList{"a", "c", "a", "{t: x}", ""} << true;
}

void TestChatModels::messageReads()
{
    QFETCH(QByteArray, input);
    QFETCH(QStringList, fields);
    QFETCH(bool, mine);
    const CvMessageModel msg = CvMessageModel::fromJson(parse(input));
    QCOMPARE(QStringList({msg.inboxid, msg.created, msg.from, msg.message, msg.attachment}), fields);
    QCOMPARE(msg.isMine(), mine);
}

void TestChatModels::nonObjectsFail_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("list") << QByteArray(R"([{"id":"a"}])");
    QTest::newRow("text") << QByteArray(R"("hi")");
    QTest::newRow("null") << QByteArray("null");
}

void TestChatModels::nonObjectsFail()
{
    QFETCH(QByteArray, input);
    // Every input is well-formed JSON, just not an object. If this check fails the macro returns
    // from the test, so the message model is then not tried for that row.
    QVERIFY_THROWS_EXCEPTION(json::TypeError, CvInboxModel::fromJson(parse(input)));
    QVERIFY_THROWS_EXCEPTION(json::TypeError, CvMessageModel::fromJson(parse(input)));
}

// Builds a main() with a core application and no GUI. The moc file has to be included after it
// because the Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_GUILESS_MAIN(TestChatModels)
#include "tst_chat_models.moc"
