// Call, rate, currency, channel and incoming-call display records: reading the servers' JSON, the member order
// of what is written back, and the failures that must stop a parse.

#include "model_test_util.h"
#include "models/callkeep/call_model.h"
#include "globals/callkeep_display.h"
#include "records/sip_channel_model.h"
#include "models/currency_model.h"

#include <QDateTime>
#include <QTest>
#include <QUuid>

#include <ctime>

using modeltest::dump;
using modeltest::parse;
using modeltest::variant;

namespace {

// A complete incoming-call information as the central service sends it.
const QByteArray kInfo = R"({
  "uuid": "7f1c2a9e-0b7e-4c51-9d0e-3f0a1b2c3d4e",
  "call_id": "a84b4c76e66710@pbx",
  "callkeep_acked": "0",
  "callkeep_reject": 0,
  "contactstatus": "Reachable",
  "from": {"extension": "201", "username": "alice", "name": "Alice A", "device": {"token": "from-token"},
           "hasVideo": "true", "toHostname": "pbx.example.org", "fromHostname": "edge.example.org",
           "sessionId": "s-1",
           "rate": {"cost_per_minute": {"currency": "EUR", "amount": 0.5}, "max_duration_minutes": 30},
           "balance": {"currency": "EUR", "amount": 12}},
  "to": {"extension": "101", "username": "bob", "name": "Bob B", "device": {"token": "to-token"},
         "sessionId": "s-2", "hasVideo": "false",
         "rate": {"cost_per_minute": {"amount": 1}, "max_duration_minutes": 5}},
  "createdTime": "1715000000123456",
  "created": "2024-05-06T07:08:09.123"
})";

// What toJson gives for kInfo.
const QByteArray kInfoWritten = R"({"to":"101","toUsername":"bob","toName":"Bob B","toToken":"to-token",)"
                                R"("fromToken":"from-token","from":"201","fromUsername":"alice","fromName":"Alice A",)"
                                R"("uuid":"7f1c2a9e-0b7e-4c51-9d0e-3f0a1b2c3d4e","hasVideo":true,)"
                                R"("created":"2024-05-06T07:08:09.123","createdTime":1715000000123456,)"
                                R"("isIncoming":true,"answer":0})";

// Records which displays it was asked to end; can be told to refuse.
class FakeDisplay : public CallKeepDisplay {
public:
    QStringList ended;
    bool refuse = false;
    void endCall(const QString &uuid) override
    {
        // The throw comes before the uuid is recorded, so a refusal leaves ended empty. The
        // "display refuses" row then expects one printed line and no exception out of
        // onEndedFailedCallState.
        if (refuse)
            throw std::runtime_error("display refused");
        ended << uuid;
    }
};

// Collects what the code under test prints while it lives.
class PrintCapture {
public:
    // A Qt message handler is a plain function without an object argument, so the lines reach this
    // instance through the static s_lines. That allows one live PrintCapture at a time; a second
    // would take over the pointer and clear it when it dies.
    PrintCapture() { s_lines = &m_lines; m_previous = qInstallMessageHandler(&PrintCapture::handle); }
    // The earlier handler goes back in before the pointer is cleared, so messages printed from
    // here on no longer come to handle().
    ~PrintCapture() { qInstallMessageHandler(m_previous); s_lines = nullptr; }
    const QStringList &lines() const { return m_lines; }

private:
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text)
    {
        // The text is collected and not passed on to m_previous, so captured messages do not show
        // in the test's output.
        if (s_lines)
            *s_lines << text;
    }
    static inline QStringList *s_lines = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

// Gives the keys in iteration order, which is what the member order check compares. The expected
// order is not alphabetical, so it holds only while Json keeps its members in insertion order.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace

// Qt Test runs initTestCase once before the other slots and cleanup after each test function and
// data row. The creation date rows depend on the zone set in the first, the display rows on the
// reset in the second.
class TestCallModels : public QObject {
    Q_OBJECT

private slots:
    // Dates are converted to local time; a fixed zone east of UTC with a half-hour offset shows the conversion.
    void initTestCase()
    {
        // The zone must be set before a date is converted, and tzset() makes the C library read
        // the variable again. The check below expects 5 * 3600 + 30 * 60 = 19800 seconds; if the
        // system lacks this zone, it fails here and not in a dozen date rows.
        qputenv("TZ", "Asia/Kolkata");
        tzset();
        QCOMPARE(QDateTime(QDate(2024, 5, 6), QTime(0, 0)).offsetFromUtc(), 5 * 3600 + 30 * 60);
    }
    void fromJsonReadsIncomingCallInfo_data();
    void fromJsonReadsIncomingCallInfo();
    void fromJsonRejectsMalformedInfo_data();
    void fromJsonRejectsMalformedInfo();
    void constructorKeepsPositionalOrderAndWritesFourteenMembers();
    void defaultOutgoingGivesFreshUuidAndEmptyParties();
    void outgoingFromNamesBothParties_data();
    void outgoingFromNamesBothParties();
    void newRecordCreationTimesAgree();

    void currencyReadsAndWrites_data();
    void currencyReadsAndWrites();
    void currencyAndRateRejectMalformedValues_data();
    void currencyAndRateRejectMalformedValues();

    void channelRowReadsGuardedTexts_data();
    void channelRowReadsGuardedTexts();

    void findAnsweredDisplayByNumber_data();
    void findAnsweredDisplayByNumber();

    void callHandleKeepsCallIdAndDetaches();
    void endedIncomingCallEndsItsDisplay_data();
    void endedIncomingCallEndsItsDisplay();

    // endedIncomingCallEndsItsDisplay registers a display that lives on its stack. Clearing the
    // pointer here also covers a row that returned early on a failed check, so the next row cannot
    // reach a destroyed object.
    void cleanup() { callkeep::setDisplay(nullptr); }
};

void TestCallModels::fromJsonReadsIncomingCallInfo_data()
{
    QTest::addColumn<QByteArray>("patch");             // merge patch on kInfo
    // A merge patch cannot store a null, since null there means "remove the key". This column
    // supplies the other case, a key that is present with the value null.
    QTest::addColumn<QStringList>("nulls");            // JSON pointers set to null afterwards
    // Members not named in this patch must come out as in kInfoWritten, so a row states just the
    // difference its input makes.
    QTest::addColumn<QByteArray>("writtenPatch");      // merge patch on kInfoWritten
    QTest::addColumn<QString>("toHostname");
    QTest::addColumn<QString>("callId");

    const QString host = QStringLiteral("pbx.example.org");
    const QString callId = QStringLiteral("a84b4c76e66710@pbx");

    // The baseline. The text "1715000000123456" is written back as a JSON integer, and created,
    // having no offset, counts as local time already and keeps its clock time.
    QTest::newRow("complete information") << QByteArray() << QStringList() << QByteArray() << host << callId;
    // The JSON value true is accepted as well as the text "true".
    QTest::newRow("hasVideo JSON true") << QByteArray(R"({"from":{"hasVideo":true}})") << QStringList()
                                        << QByteArray() << host << callId;
    QTest::newRow("hasVideo JSON false") << QByteArray(R"({"from":{"hasVideo":false}})") << QStringList()
                                         << QByteArray(R"({"hasVideo":false})") << host << callId;
    // The text comparison is exact: "true" counts, "TRUE" does not, and the result is false rather
    // than a failed parse.
    QTest::newRow("hasVideo text TRUE is not true") << QByteArray(R"({"from":{"hasVideo":"TRUE"}})") << QStringList()
                                                    << QByteArray(R"({"hasVideo":false})") << host << callId;
    // A number is not converted to a truth value, so 1 reads as false here.
    QTest::newRow("hasVideo number 1") << QByteArray(R"({"from":{"hasVideo":1}})") << QStringList()
                                       << QByteArray(R"({"hasVideo":false})") << host << callId;
    // The null removes the key. A missing flag means no video, whereas a missing createdTime or
    // created stops the parse.
    QTest::newRow("hasVideo absent") << QByteArray(R"({"from":{"hasVideo":null}})") << QStringList()
                                     << QByteArray(R"({"hasVideo":false})") << host << callId;
    QTest::newRow("to hasVideo is not the call's flag") << QByteArray(R"({"from":{"hasVideo":null},"to":{"hasVideo":"true"}})")
                                                        << QStringList() << QByteArray(R"({"hasVideo":false})") << host << callId;

    QTest::newRow("from without device") << QByteArray(R"({"from":{"device":null}})") << QStringList()
                                         << QByteArray(R"({"fromToken":""})") << host << callId;
    // Covers two forms of absence in one row: the patch removes the token key under from, while
    // the pointer leaves a null token under to. Both give an empty text, not "null".
    QTest::newRow("device without token, token null") << QByteArray(R"({"from":{"device":{"token":null}}})")
                                                      << QStringList{"/to/device/token"}
                                                      << QByteArray(R"({"fromToken":"","toToken":""})") << host << callId;
    // A null device counts as no device and yields an empty token. A device of another wrong type,
    // such as a text, is an error; see "device text" in the rejection table.
    QTest::newRow("device null") << QByteArray() << QStringList{"/to/device"} << QByteArray(R"({"toToken":""})")
                                 << host << callId;
    QTest::newRow("token as number keeps its text") << QByteArray(R"({"to":{"device":{"token":42}}})") << QStringList()
                                                    << QByteArray(R"({"toToken":"42"})") << host << callId;

    // An absent call_id gives an empty text, unlike uuid, which becomes "null". The id is not
    // among the written members, so the written patch stays empty and the callId column carries
    // the expectation.
    QTest::newRow("without call_id") << QByteArray(R"({"call_id":null})") << QStringList() << QByteArray() << host << QString();
    QTest::newRow("call_id null") << QByteArray() << QStringList{"/call_id"} << QByteArray() << host << QString();
    QTest::newRow("call_id number") << QByteArray(R"({"call_id":77})") << QStringList() << QByteArray() << host
                                    << QStringLiteral("77");
    // The callee's host name is read from the from object, not from to. Like the call id it is
    // kept in the record but not written.
    QTest::newRow("without toHostname") << QByteArray(R"({"from":{"toHostname":null}})") << QStringList() << QByteArray()
                                        << QString() << callId;

    // Text-form members turn a missing key into "null".
    QTest::newRow("missing uuid and party texts")
        << QByteArray(R"({"uuid":null,"from":{"extension":null,"name":null},"to":{"username":null}})") << QStringList()
        << QByteArray(R"({"uuid":"null","from":"null","fromName":"null","toUsername":"null"})") << host << callId;
    // A non-text value takes its JSON spelling, so the real 101.0 becomes "101.0" and would not
    // match the extension "101".
    QTest::newRow("non-text party values keep their text")
        << QByteArray(R"({"from":{"extension":201},"to":{"extension":101.0,"name":true}})") << QStringList()
        << QByteArray(R"({"from":"201","to":"101.0","toName":"true"})") << host << callId;

    // Rates, balances and flags are checked while reading but have no place in the written record,
    // so dropping them leaves the output as it was.
    QTest::newRow("optional members absent")
        << QByteArray(R"({"callkeep_acked":null,"callkeep_reject":null,"contactstatus":null,)"
                      R"("from":{"rate":null,"balance":null,"fromHostname":null,"sessionId":null},"to":{"rate":null}})")
        << QStringList() << QByteArray() << host << callId;
    // The flags take a JSON integer or an integer in text form, with surrounding spaces and a sign
    // allowed. Words, booleans and reals are turned down in the rejection table.
    QTest::newRow("callkeep flags as texts and numbers") << QByteArray(R"({"callkeep_acked":1,"callkeep_reject":" -1 "})")
                                                         << QStringList() << QByteArray() << host << callId;
    // An object is accepted here where the other optional members demand a certain type, so
    // contactstatus must not be type-checked.
    QTest::newRow("contactstatus of any type") << QByteArray(R"({"contactstatus":{"a":[1]}})") << QStringList()
                                               << QByteArray() << host << callId;
    QTest::newRow("rate currency defaults") << QByteArray(R"({"to":{"rate":{"cost_per_minute":{}}}})") << QStringList()
                                            << QByteArray() << host << callId;

    // Creation time: an integer in any text form the servers' clients read.
    QTest::newRow("createdTime JSON integer") << QByteArray(R"({"createdTime":42})") << QStringList()
                                              << QByteArray(R"({"createdTime":42})") << host << callId;
    // Spaces around the number and a leading plus are allowed, and the value is written back in
    // plain form: " +7 " becomes 7.
    QTest::newRow("createdTime padded and signed") << QByteArray(R"({"createdTime":" +7 "})") << QStringList()
                                                   << QByteArray(R"({"createdTime":7})") << host << callId;
    QTest::newRow("createdTime negative") << QByteArray(R"({"createdTime":"-15"})") << QStringList()
                                          << QByteArray(R"({"createdTime":-15})") << host << callId;
    // The 0x prefix switches to base 16: 1 * 16 + 15 = 31. The prefix alone, with no digit after
    // it, is an error.
    QTest::newRow("createdTime hex") << QByteArray(R"({"createdTime":"0x1F"})") << QStringList()
                                     << QByteArray(R"({"createdTime":31})") << host << callId;
    // This is -2^63. Its digits without the sign are one more than the largest signed 64-bit
    // value, so a reader that parses the magnitude first and negates afterwards would wrongly
    // overflow.
    QTest::newRow("createdTime smallest") << QByteArray(R"({"createdTime":"-9223372036854775808"})") << QStringList()
                                          << QByteArray(R"({"createdTime":-9223372036854775808})") << host << callId;
    // This is 2^63 - 1, the upper end of the range. The same number plus one, as text, is rejected
    // in the other table.
    QTest::newRow("createdTime largest") << QByteArray(R"({"createdTime":9223372036854775807})") << QStringList()
                                         << QByteArray(R"({"createdTime":9223372036854775807})") << host << callId;

    // Creation date: ISO 8601, converted to local time (UTC+05:30 here, see initTestCase).
    QTest::newRow("created UTC with microseconds") << QByteArray(R"({"created":"2024-05-06T07:08:09.123456Z"})")
                                                   << QStringList() << QByteArray(R"({"created":"2024-05-06T12:38:09.123"})")
                                                   << host << callId;
    // 07:08:09 at +01:00 is 06:08:09 UTC, and adding 05:30 gives 11:38:09. A space may stand in
    // for the T, and a missing fraction is written as .000.
    QTest::newRow("created with offset and space") << QByteArray(R"({"created":"2024-05-06 07:08:09+01:00"})")
                                                   << QStringList() << QByteArray(R"({"created":"2024-05-06T11:38:09.000"})")
                                                   << host << callId;
    // A negative offset is added to reach UTC: 07:08:09 + 01:30 = 08:38:09, then + 05:30 =
    // 14:08:09. The basic form has no separators in the date, the time or the offset.
    QTest::newRow("created basic form negative offset") << QByteArray(R"({"created":"20240506T070809-0130"})")
                                                        << QStringList()
                                                        << QByteArray(R"({"created":"2024-05-06T14:08:09.000"})") << host
                                                        << callId;
    // A date without a time means midnight local time, so no shift by the zone takes place.
    QTest::newRow("created date only") << QByteArray(R"({"created":"2024-05-06"})") << QStringList()
                                       << QByteArray(R"({"created":"2024-05-06T00:00:00.000"})") << host << callId;
    // The comma is a decimal mark and the digits are a fraction of a second, so ",5" is 500 ms and
    // not 5 ms.
    QTest::newRow("created with comma fraction") << QByteArray(R"({"created":"2024-05-06T07:08:09,5"})")
                                                       << QStringList()
                                                       << QByteArray(R"({"created":"2024-05-06T07:08:09.500"})") << host
                                                       << callId;
    // The number is first turned into its text, 20240506, which then reads as a date in the basic
    // form.
    QTest::newRow("created as a number") << QByteArray(R"({"created":20240506})") << QStringList()
                                         << QByteArray(R"({"created":"2024-05-06T00:00:00.000"})") << host << callId;
}

void TestCallModels::fromJsonReadsIncomingCallInfo()
{
    QFETCH(QByteArray, patch);
    QFETCH(QStringList, nulls);
    QFETCH(QByteArray, writtenPatch);
    QFETCH(QString, toHostname);
    QFETCH(QString, callId);

    // The patch is applied before the null pointers, so a row can alter one member and null
    // another in the same information.
    const std::shared_ptr<CallModel> record = CallModel::fromJson(variant(parse(kInfo), patch, nulls));
    QVERIFY(record);
    // Comparing the dumped texts checks member order and number format along with the values. The
    // expected text keeps its order because the patches replace members that already exist in
    // kInfoWritten.
    QCOMPARE(dump(record->toJson()), dump(variant(parse(kInfoWritten), writtenPatch)));
    // These two members are missing from the written form, so they have to be compared on the
    // record itself.
    QCOMPARE(record->toHostname, toHostname);
    QCOMPARE(record->callId, callId);
    // The information has no direction member; a record made by fromJson is incoming by
    // definition.
    QVERIFY(record->isIncoming);
    QCOMPARE(record->answer, 0);
    QVERIFY(!record->outgoingPosted);
    QVERIFY(record->attendedtransfercalluuid.isEmpty());
    // Parsing attaches no SIP call. Both the handle flag and the pointer are checked because a
    // null pointer by itself does not mean there is no handle; callHandleKeepsCallIdAndDetaches
    // shows the difference.
    QVERIFY(!record->hasCallHandle());
    QVERIFY(record->call().isNull());
    QVERIFY(record->transferHeldCall.isNull());
}

void TestCallModels::fromJsonRejectsMalformedInfo_data()
{
    QTest::addColumn<QByteArray>("patch");
    QTest::addColumn<QStringList>("nulls");

    // A patch that is not an object replaces the whole information; "=" starts a literal replacement.
    QTest::newRow("not an object: list") << QByteArray("[1,2]") << QStringList();
    QTest::newRow("not an object: text") << QByteArray(R"("info")") << QStringList();
    QTest::newRow("not an object: null") << QByteArray("null") << QStringList();
    // Merging {} would change nothing and leave kInfo valid, so an object that is to replace the
    // whole information needs the "=" mark.
    QTest::newRow("empty object") << QByteArray("={}") << QStringList();
    // Both times are valid here, so the failure has to come from the absent from and to.
    QTest::newRow("only the times") << QByteArray(R"(={"createdTime":1,"created":"2024-01-01"})") << QStringList();

    QTest::newRow("createdTime missing") << QByteArray(R"({"createdTime":null})") << QStringList();
    // The pointer leaves the key in place with a null value, which must fail just as the removed
    // key in the row above does.
    QTest::newRow("createdTime null") << QByteArray() << QStringList{"/createdTime"};
    QTest::newRow("createdTime words") << QByteArray(R"({"createdTime":"soon"})") << QStringList();
    QTest::newRow("createdTime empty") << QByteArray(R"({"createdTime":""})") << QStringList();
    QTest::newRow("createdTime real") << QByteArray(R"({"createdTime":1.5})") << QStringList();
    // A JSON real is refused even when it has no fractional part; 17.0 is not quietly turned into
    // 17.
    QTest::newRow("createdTime whole real") << QByteArray(R"({"createdTime":17.0})") << QStringList();
    // The whole text has to be a number. A reader that stops at the first foreign character would
    // accept this as 12.
    QTest::newRow("createdTime trailing letters") << QByteArray(R"({"createdTime":"12a"})") << QStringList();
    QTest::newRow("createdTime bare hex prefix") << QByteArray(R"({"createdTime":"0x"})") << QStringList();
    // This is 2^63, one above the largest value accepted, and must fail rather than wrap round to
    // a negative time.
    QTest::newRow("createdTime over 64 bits") << QByteArray(R"({"createdTime":"9223372036854775808"})") << QStringList();
    // This is 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one. A plain cast
    // would turn it into -1, so the range needs a check for JSON numbers as well as for texts.
    QTest::newRow("createdTime unsigned JSON") << QByteArray(R"({"createdTime":18446744073709551615})") << QStringList();
    // These characters are decimal digits in Unicode, but the reader takes ASCII digits alone. A
    // digit test based on Unicode classes would let them through.
    QTest::newRow("createdTime unicode digits") << QByteArray(R"({"createdTime":"١٢٣"})") << QStringList();

    QTest::newRow("created missing") << QByteArray(R"({"created":null})") << QStringList();
    QTest::newRow("created words") << QByteArray(R"({"created":"yesterday"})") << QStringList();
    // This and the next rows have the right shape but a part out of range, so matching the pattern
    // is not enough; they must fail rather than roll over into the next year, day or month.
    QTest::newRow("created month 13") << QByteArray(R"({"created":"2024-13-06T07:08:09"})") << QStringList();
    QTest::newRow("created hour 25") << QByteArray(R"({"created":"2024-05-06T25:08:09"})") << QStringList();
    // February 2023 has 28 days, so the day has to be checked against its month and year and not
    // just against 31.
    QTest::newRow("created February 30") << QByteArray(R"({"created":"2023-02-30"})") << QStringList();
    // Offset minutes end at 59. Without that check +01:75 would pass as an offset of 2 hours 15
    // minutes.
    QTest::newRow("created offset minutes 75") << QByteArray(R"({"created":"2024-05-06T07:08:09+01:75"})") << QStringList();
    QTest::newRow("created trailing text") << QByteArray(R"({"created":"2024-05-06T07:08:09 local"})") << QStringList();

    QTest::newRow("callkeep_acked words") << QByteArray(R"({"callkeep_acked":"yes"})") << QStringList();
    // The integer 1 and the text "1" are valid for this flag, but a JSON true is not converted to
    // 1.
    QTest::newRow("callkeep_acked bool") << QByteArray(R"({"callkeep_acked":true})") << QStringList();
    QTest::newRow("callkeep_reject real") << QByteArray(R"({"callkeep_reject":1.5})") << QStringList();

    // Unlike device, rate and balance, the two party objects are required; missing, null, text and
    // list forms all stop the parse.
    QTest::newRow("from missing") << QByteArray(R"({"from":null})") << QStringList();
    QTest::newRow("from text") << QByteArray(R"({"from":"201"})") << QStringList();
    QTest::newRow("to list") << QByteArray(R"({"to":["101"]})") << QStringList();
    QTest::newRow("to null") << QByteArray() << QStringList{"/to"};
    QTest::newRow("device text") << QByteArray(R"({"from":{"device":"phone"}})") << QStringList();

    QTest::newRow("rate text") << QByteArray(R"({"from":{"rate":"cheap"}})") << QStringList();
    // A rate may be left out altogether, but one that is present has to be complete. Here the
    // patch removes the cost and leaves only the duration.
    QTest::newRow("rate without cost") << QByteArray(R"({"from":{"rate":{"cost_per_minute":null}}})") << QStringList();
    QTest::newRow("rate cost text") << QByteArray(R"({"to":{"rate":{"cost_per_minute":"1 USD"}}})") << QStringList();
    // Durations are read more strictly than createdTime or the callkeep flags: a JSON integer is
    // required, so neither the text "5" nor the real 5.0 will do.
    QTest::newRow("rate duration text") << QByteArray(R"({"to":{"rate":{"max_duration_minutes":"5"}}})") << QStringList();
    QTest::newRow("rate duration real") << QByteArray(R"({"to":{"rate":{"max_duration_minutes":5.0}}})") << QStringList();
    QTest::newRow("rate duration missing") << QByteArray(R"({"to":{"rate":{"max_duration_minutes":null}}})") << QStringList();
    // The merge keeps the currency "EUR" and replaces just the amount, so the failure is down to
    // the text "0.5" where a JSON number is needed.
    QTest::newRow("rate amount text") << QByteArray(R"({"from":{"rate":{"cost_per_minute":{"amount":"0.5"}}}})") << QStringList();
    QTest::newRow("balance amount text") << QByteArray(R"({"from":{"balance":{"amount":"12"}}})") << QStringList();
    // kInfo has no balance under to, so the patch adds one. The row shows that the callee's
    // balance is checked too, though nothing of it is written.
    QTest::newRow("balance list") << QByteArray(R"({"to":{"balance":[12]}})") << QStringList();
}

void TestCallModels::fromJsonRejectsMalformedInfo()
{
    QFETCH(QByteArray, patch);
    QFETCH(QStringList, nulls);
    // With the "=" mark the rest of the patch is the complete input, and neither kInfo nor the
    // nulls column takes part.
    const Json info = patch.startsWith('=') ? parse(patch.mid(1)) : variant(parse(kInfo), patch, nulls);
    // The exception type matters: an error of another class, for instance one let through from the
    // JSON library, fails the row.
    QVERIFY_THROWS_EXCEPTION(json::TypeError, CallModel::fromJson(info));
}

void TestCallModels::constructorKeepsPositionalOrderAndWritesFourteenMembers()
{
    // fromToken comes before from in the argument list.
    CallModel call(QStringLiteral("to"), QStringLiteral("toUsername"), QStringLiteral("toHostname"),
                   QStringLiteral("toName"), QStringLiteral("toToken"), QStringLiteral("fromToken"),
                   QStringLiteral("from"), QStringLiteral("fromUsername"), QStringLiteral("fromName"),
                   QStringLiteral("uuid"), true);
    // Each argument carries the name of its parameter as text, so two swapped strings show up as a
    // mismatch naming both members.
    QCOMPARE(call.to, QStringLiteral("to"));
    QCOMPARE(call.toUsername, QStringLiteral("toUsername"));
    QCOMPARE(call.toHostname, QStringLiteral("toHostname"));
    QCOMPARE(call.toName, QStringLiteral("toName"));
    QCOMPARE(call.toToken, QStringLiteral("toToken"));
    QCOMPARE(call.fromToken, QStringLiteral("fromToken"));
    QCOMPARE(call.from, QStringLiteral("from"));
    QCOMPARE(call.fromUsername, QStringLiteral("fromUsername"));
    QCOMPARE(call.fromName, QStringLiteral("fromName"));
    QCOMPARE(call.uuid, QStringLiteral("uuid"));
    QVERIFY(call.hasVideo);
    QVERIFY(!call.isIncoming);
    QVERIFY(!call.outgoingPosted);
    QVERIFY(call.callId.isEmpty());

    // The transfer link and the posted flag get values other than their defaults, so the exact key
    // list below proves that toJson leaves them out.
    call.attendedtransfercalluuid = QStringLiteral("held-window");
    call.outgoingPosted = true;
    // created and createdTime are set separately and written from their own fields: the date as
    // local time with milliseconds and no offset, the other as an integer.
    call.created = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5, 6));
    call.createdTime = 1704150845006000;
    const Json written = call.toJson();
    // The order is part of the check. toHostname and callId are absent although the record holds
    // them.
    QCOMPARE(keysOf(written),
             QStringList({"to", "toUsername", "toName", "toToken", "fromToken", "from", "fromUsername", "fromName",
                          "uuid", "hasVideo", "created", "createdTime", "isIncoming", "answer"}));
    QCOMPARE(dump(written),
             QByteArray(R"({"to":"to","toUsername":"toUsername","toName":"toName","toToken":"toToken",)"
                        R"("fromToken":"fromToken","from":"from","fromUsername":"fromUsername","fromName":"fromName",)"
                        R"("uuid":"uuid","hasVideo":true,"created":"2024-01-02T03:04:05.006",)"
                        R"("createdTime":1704150845006000,"isIncoming":false,"answer":0})"));
}

void TestCallModels::defaultOutgoingGivesFreshUuidAndEmptyParties()
{
    const auto first = CallModel::defaultOutgoing(QStringLiteral("101"), QStringLiteral("bob"));
    const auto second = CallModel::defaultOutgoing(QStringLiteral("101"), QStringLiteral("bob"));
    QVERIFY(first && second);
    // Same arguments, different calls: the uuid identifies the record, so it must not be derived
    // from the number or the user name.
    QVERIFY(first->uuid != second->uuid);
    for (const auto &call : {first, second}) {
        const QUuid uuid(call->uuid);
        QVERIFY2(!uuid.isNull(), qPrintable(call->uuid));
        QCOMPARE(uuid.version(), QUuid::Random);
        // QUuid also parses the form with braces, so the null check above would accept it.
        // Comparing with the text written back pins the stored form to lower case without braces.
        QCOMPARE(call->uuid, uuid.toString(QUuid::WithoutBraces));
        QCOMPARE(call->to, QStringLiteral("101"));
        QCOMPARE(call->toUsername, QStringLiteral("bob"));
        for (const QString &empty : {call->toHostname, call->toName, call->toToken, call->fromToken, call->from,
                                     call->fromUsername, call->fromName, call->callId, call->attendedtransfercalluuid})
            QVERIFY(empty.isEmpty());
        QVERIFY(!call->hasVideo);
        QVERIFY(!call->isIncoming);
        QVERIFY(!call->hasCallHandle());
    }
}

void TestCallModels::outgoingFromNamesBothParties_data()
{
    QTest::addColumn<QString>("authUser");
    QTest::addColumn<QString>("callerUsername");
    QTest::addColumn<QString>("number");
    QTest::newRow("an extension") << QStringLiteral("7001") << QStringLiteral("alice") << QStringLiteral("7002");
    // A dialled text goes through as typed, and a session with no user name leaves the caller's name empty.
    QTest::newRow("a typed address, no user name") << QStringLiteral("7001") << QString()
                                                   << QStringLiteral("sip:bob@pbx.example");
    QTest::newRow("texts beyond ASCII") << QStringLiteral("7001") << QStringLiteral("Zoë") << QStringLiteral("Ünal");
}

// The dialled number is the callee's number and, until the node says more, its user name; the caller is the
// account's extension under the signed-in user's name. Everything else is a new outgoing record's.
void TestCallModels::outgoingFromNamesBothParties()
{
    QFETCH(QString, authUser);
    QFETCH(QString, callerUsername);
    QFETCH(QString, number);
    const auto call = CallModel::outgoingFrom(authUser, callerUsername, number);
    QVERIFY(call);
    QCOMPARE(call->to, number);
    QCOMPARE(call->toUsername, number);
    QCOMPARE(call->from, authUser);
    QCOMPARE(call->fromUsername, callerUsername);
    QVERIFY(!QUuid(call->uuid).isNull());
    // fromName is empty even though the caller's user name is known; the user name goes to
    // fromUsername alone.
    for (const QString &empty : {call->toHostname, call->toName, call->toToken, call->fromToken, call->fromName})
        QVERIFY(empty.isEmpty());
    QVERIFY(!call->hasVideo);
    QVERIFY(!call->isIncoming);
    // Calling again with equal arguments has to give a new uuid, so dialling the same number twice
    // makes two distinct records.
    QVERIFY(CallModel::outgoingFrom(authUser, callerUsername, number)->uuid != call->uuid);
}

void TestCallModels::newRecordCreationTimesAgree()
{
    // The clock is read before and after the call, so the record's time can be checked against a
    // range without assuming how long its creation takes.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const auto call = CallModel::defaultOutgoing(QStringLiteral("1"), QString());
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    // created holds milliseconds and createdTime microseconds; the division drops the last three
    // digits, as in 1715000000123456 / 1000 = 1715000000123. Exact equality requires both to come
    // from one clock reading, since two could fall on different milliseconds.
    QCOMPARE(call->created.toMSecsSinceEpoch(), call->createdTime / 1000);
    QVERIFY(call->createdTime / 1000 >= before);
    QVERIFY(call->createdTime / 1000 <= after);
    // toJson writes the date without an offset, so the record has to hold local time for the text
    // to be read back as the same moment.
    QCOMPARE(call->created.timeSpec(), Qt::LocalTime);
}

void TestCallModels::currencyReadsAndWrites_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("written");

    // Both members have defaults, USD and 0.0, and both are written even when the input had
    // neither.
    QTest::newRow("empty object") << QByteArray("{}") << QByteArray(R"({"currency":"USD","amount":0.0})");
    // The input has the members the other way round; the output order is fixed as currency, then
    // amount.
    QTest::newRow("both present") << QByteArray(R"({"amount":2.5,"currency":"EUR"})")
                                  << QByteArray(R"({"currency":"EUR","amount":2.5})");
    // The amount is held as a real, so the integer 12 is written as 12.0.
    QTest::newRow("integer amount as real") << QByteArray(R"({"amount":12})") << QByteArray(R"({"currency":"USD","amount":12.0})");
    QTest::newRow("negative amount") << QByteArray(R"({"amount":-0.25})") << QByteArray(R"({"currency":"USD","amount":-0.25})");
    // The input is parsed directly, without a merge patch, so the nulls do reach the reader. They
    // count as absent and give the defaults.
    QTest::newRow("null members") << QByteArray(R"({"currency":null,"amount":null})")
                                  << QByteArray(R"({"currency":"USD","amount":0.0})");
    // A currency that is not a text takes its JSON spelling, whereas an amount that is not a
    // number is an error.
    QTest::newRow("currency in text form") << QByteArray(R"({"currency":840})") << QByteArray(R"({"currency":"840","amount":0.0})");
    QTest::newRow("extra members dropped") << QByteArray(R"({"symbol":"$","amount":1.0})")
                                           << QByteArray(R"({"currency":"USD","amount":1.0})");
}

void TestCallModels::currencyReadsAndWrites()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, written);
    const CurrencyModel money = CurrencyModel::fromJson(parse(input));
    QCOMPARE(dump(money.toJson()), written);
    // What was written reads back to the same text.
    QCOMPARE(dump(CurrencyModel::fromJson(money.toJson()).toJson()), written);
}

void TestCallModels::currencyAndRateRejectMalformedValues_data()
{
    QTest::addColumn<QString>("model");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<bool>("fails");

    QTest::newRow("currency amount text") << "currency" << QByteArray(R"({"amount":"1.0"})") << true;
    QTest::newRow("currency amount bool") << "currency" << QByteArray(R"({"amount":true})") << true;
    QTest::newRow("currency list") << "currency" << QByteArray("[]") << true;
    // A null member falls back to its default, but a null in place of the whole object is refused.
    QTest::newRow("currency null") << "currency" << QByteArray("null") << true;
    QTest::newRow("rate complete") << "rate" << QByteArray(R"({"cost_per_minute":{"amount":0.1},"max_duration_minutes":3})") << false;
    // An empty cost object is enough because the currency reader fills in its defaults, and a
    // duration of 0 is a valid integer.
    QTest::newRow("rate empty cost") << "rate" << QByteArray(R"({"cost_per_minute":{},"max_duration_minutes":0})") << false;
    // The rate itself has no defaults: the cost object and the duration must both be there, in
    // contrast to the empty currency object, which is accepted.
    QTest::newRow("rate empty object") << "rate" << QByteArray("{}") << true;
    QTest::newRow("rate cost list") << "rate" << QByteArray(R"({"cost_per_minute":[],"max_duration_minutes":3})") << true;
    // The failure arises in the nested amount and must surface from the rate reader as the same
    // json::TypeError.
    QTest::newRow("rate bad cost amount") << "rate" << QByteArray(R"({"cost_per_minute":{"amount":"x"},"max_duration_minutes":3})") << true;
    QTest::newRow("rate duration real") << "rate" << QByteArray(R"({"cost_per_minute":{},"max_duration_minutes":3.5})") << true;
    QTest::newRow("rate not object") << "rate" << QByteArray("3") << true;
}

void TestCallModels::currencyAndRateRejectMalformedValues()
{
    QFETCH(QString, model);
    QFETCH(QByteArray, input);
    QFETCH(bool, fails);
    const Json value = parse(input);
    // Wrapping the choice of reader in a lambda gives the macro below one expression to run. The
    // results are dropped because only throwing or not throwing counts.
    auto read = [&] {
        if (model == QLatin1String("rate"))
            CallRate::fromJson(value);
        else
            CurrencyModel::fromJson(value);
    };
    if (fails)
        QVERIFY_THROWS_EXCEPTION(json::TypeError, read());
    else
        read();
}

void TestCallModels::channelRowReadsGuardedTexts_data()
{
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QStringList>("fields"); // calleridnum, channel, channelstate, connectedlinenum, context

    QTest::newRow("full manager row")
        << QByteArray(R"({"Channel":"PJSIP/201-00000012","Uniqueid":"1715.12","Context":"from-internal",)"
                      R"("Calleridnum":"201","Calleridname":"Alice","Connectedlinenum":"101","Connectedlinename":"Bob",)"
                      R"("Channelstate":"6","Application":"Dial","Applicationdata":"PJSIP/101","Bridgeid":"b-1",)"
                      R"("Linkedid":"1715.11","Priority":"1"})")
        << QStringList{"201", "PJSIP/201-00000012", "6", "101", "from-internal"};
    // Absent texts are empty in a channel row, not "null" as with the party texts of a call
    // record. No single member is required, and the next row shows that an empty object reads as
    // well.
    QTest::newRow("only Channel") << QByteArray(R"({"Channel":"PJSIP/201-1"})")
                                  << QStringList{"", "PJSIP/201-1", "", "", ""};
    QTest::newRow("empty row") << QByteArray("{}") << QStringList{"", "", "", "", ""};
    QTest::newRow("null members are absent") << QByteArray(R"({"Channel":null,"Context":null})")
                                             << QStringList{"", "", "", "", ""};
    // Numbers keep their JSON spelling, so 6 becomes "6" and 1.5 becomes "1.5".
    QTest::newRow("numbers in text form") << QByteArray(R"({"Calleridnum":201,"Channelstate":6,"Connectedlinenum":1.5})")
                                          << QStringList{"201", "", "6", "1.5", ""};
    // Only "Channel" with that capital is recognised, so both spellings in this row are ignored
    // and the field stays empty.
    QTest::newRow("keys are case-sensitive") << QByteArray(R"({"channel":"x","CHANNEL":"y"})")
                                             << QStringList{"", "", "", "", ""};
}

void TestCallModels::channelRowReadsGuardedTexts()
{
    QFETCH(QByteArray, row);
    QFETCH(QStringList, fields);
    const SipChannelModel channel = SipChannelModel::fromJson(parse(row));
    QCOMPARE(QStringList({channel.calleridnum, channel.channel, channel.channelstate, channel.connectedlinenum,
                          channel.context}),
             fields);
}

void TestCallModels::findAnsweredDisplayByNumber_data()
{
    QTest::addColumn<QStringList>("records"); // "key|number|state" with state R(inging), A(nswered), X(rejected)
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("expectedKey"); // empty: none

    QTest::newRow("empty map") << QStringList() << "201" << "";
    QTest::newRow("answered from the number") << QStringList{"k1|201|A"} << "201" << "k1";
    QTest::newRow("still ringing") << QStringList{"k1|201|R"} << "201" << "";
    QTest::newRow("rejected") << QStringList{"k1|201|X"} << "201" << "";
    QTest::newRow("other number") << QStringList{"k1|202|A"} << "201" << "";
    // k1 is from the right number but still ringing, so it is passed over, and k2 wins against k3
    // by position. The keys are inserted in sorted order, which lets one expected key fit both map
    // types.
    QTest::newRow("first answered of two") << QStringList{"k1|201|R", "k2|201|A", "k3|201|A"} << "201" << "k2";
}

void TestCallModels::findAnsweredDisplayByNumber()
{
    QFETCH(QStringList, records);
    QFETCH(QString, number);
    QFETCH(QString, expectedKey);

    // The lookup accepts two kinds of map: one iterates in insertion order, the other by key. Both
    // hold the same display objects and must give the same answer.
    OrderedMap<QString, std::shared_ptr<CKIncomingCall>> ordered;
    QMap<QString, std::shared_ptr<CKIncomingCall>> sorted;
    for (const QString &spec : records) {
        const QStringList parts = spec.split(u'|');
        // A is answered and X rejected; other letters, R among them, fall through to ringing.
        const auto state = parts[2] == QLatin1String("A")   ? CKIncomingCall::AnswerState::Answered
                           : parts[2] == QLatin1String("X") ? CKIncomingCall::AnswerState::Rejected
                                                            : CKIncomingCall::AnswerState::Ringing;
        auto display = std::make_shared<CKIncomingCall>(parts[0], parts[1], QStringLiteral("Caller"), false, state);
        ordered.insert(parts[0], display);
        sorted.insert(parts[0], display);
    }
    // The key was passed as the display's first constructor argument, so comparing uuid with
    // expectedKey tells which record was found.
    for (const auto &found : {CKIncomingCall::findOneByAnswerStateAnsFromNumber(number, ordered),
                              CKIncomingCall::findOneByAnswerStateAnsFromNumber(number, sorted)}) {
        // An empty expected key stands for no match, and the lookup reports that with a null
        // pointer.
        if (expectedKey.isEmpty())
            QVERIFY(!found);
        else
            QVERIFY(found && found->uuid == expectedKey);
    }
}

void TestCallModels::callHandleKeepsCallIdAndDetaches()
{
    auto call = CallModel::defaultOutgoing(QStringLiteral("101"), QString());
    QVERIFY(!call->hasCallHandle());
    // The call object may be gone already; the record still names its SIP call.
    call->setCall(QPointer<sip::Call>(), QStringLiteral("c-1@pbx"));
    // The handle is judged by the call id and not by the live pointer: a null QPointer with the id
    // "c-1@pbx" still counts as a handle.
    QVERIFY(call->hasCallHandle());
    QVERIFY(call->call().isNull());
    QCOMPARE(call->callHandleId(), QStringLiteral("c-1@pbx"));
    // Neither the handle nor the transfer link is written.
    QVERIFY(!dump(call->toJson()).contains("c-1@pbx"));
    // An empty id together with a null pointer detaches the call. As the step above shows, the
    // null pointer without the empty id would not.
    call->setCall({}, {});
    QVERIFY(!call->hasCallHandle());
    QVERIFY(call->callHandleId().isEmpty());
}

void TestCallModels::endedIncomingCallEndsItsDisplay_data()
{
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QStringList>("records"); // "key|uuid|handle call id" ("-": no handle), insertion order
    QTest::addColumn<QString>("display");     // "fake", "none" or "refusing"
    QTest::addColumn<QStringList>("ended");
    QTest::addColumn<bool>("printed");

    const QString in = QStringLiteral("INCOMING");
    // The test ends call "c-1", which is this record's handle id. The display is ended by the
    // record's uuid, "disp-1", and not by its map key "k1".
    QTest::newRow("another record still holds the call") << in << QStringList{"k1|disp-1|c-1"} << "fake"
                                                         << QStringList{"disp-1"} << false;
    QTest::newRow("outgoing call") << QStringLiteral("OUTGOING") << QStringList{"k1|disp-1|c-1"} << "fake"
                                   << QStringList() << false;
    QTest::newRow("direction is upper-case only") << QStringLiteral("incoming") << QStringList{"k1|disp-1|c-1"}
                                                  << "fake" << QStringList() << false;
    QTest::newRow("no records") << in << QStringList() << "fake" << QStringList() << false;
    // The handle id c-2 differs from the ended c-1, so the display stays up and nothing is
    // printed: finding no holder is a normal outcome.
    QTest::newRow("no record holds the call") << in << QStringList{"k1|disp-1|c-2"} << "fake" << QStringList() << false;
    // A record without a handle must not end the search; k2 behind it is still found.
    QTest::newRow("record without handle skipped") << in << QStringList{"k1|disp-1|-", "k2|disp-2|c-1"} << "fake"
                                                   << QStringList{"disp-2"} << false;
    // The keys run against the alphabet on purpose: a map sorted by key would reach disp-a first.
    // Just the first holder's display is ended, although both records hold c-1.
    QTest::newRow("first holder in insertion order") << in << QStringList{"z|disp-z|c-1", "a|disp-a|c-1"} << "fake"
                                                     << QStringList{"disp-z"} << false;
    // With a holder found but no display registered, the failure is reported by one printed line
    // and does not reach the caller.
    QTest::newRow("no display on this platform") << in << QStringList{"k1|disp-1|c-1"} << "none" << QStringList()
                                                 << true;
    QTest::newRow("display refuses") << in << QStringList{"k1|disp-1|c-1"} << "refusing" << QStringList() << true;
    // No record holds c-1, so the missing display goes unnoticed. Together with the row "no
    // display on this platform" this shows that the display is needed only once a holder is found.
    QTest::newRow("no display needed") << in << QStringList{"k1|disp-1|c-9"} << "none" << QStringList() << false;
}

void TestCallModels::endedIncomingCallEndsItsDisplay()
{
    QFETCH(QString, direction);
    QFETCH(QStringList, records);
    QFETCH(QString, display);
    QFETCH(QStringList, ended);
    QFETCH(bool, printed);

    CallMap incoming;
    for (const QString &spec : records) {
        const QStringList parts = spec.split(u'|');
        auto call = std::make_shared<CallModel>(QStringLiteral("201"), QStringLiteral("201"), QStringLiteral("pbx"),
                                                QString(), QString(), QString(), QStringLiteral("301"),
                                                QStringLiteral("301"), QString(), parts[1], false);
        // Skipping setCall for "-" leaves a record with no handle. Elsewhere the null call pointer
        // is enough, because the match goes by call id.
        if (parts[2] != QLatin1String("-"))
            call->setCall({}, parts[2]);
        incoming.insert(parts[0], call);
    }
    FakeDisplay fake;
    fake.refuse = display == QLatin1String("refusing");
    // For "none" nothing is registered, which relies on cleanup having cleared the display of the
    // previous row.
    if (display != QLatin1String("none"))
        callkeep::setDisplay(&fake);

    // The capture starts after the records and the display are set up, so the lines compared below
    // come from the call under test and not from the preparation.
    PrintCapture capture;
    CallModel::onEndedFailedCallState(direction, QStringLiteral("c-1"), incoming);
    QCOMPARE(fake.ended, ended);
    // A failure prints exactly one line holding the bare name of the method, without the
    // exception's text.
    QCOMPARE(capture.lines(), printed ? QStringList{"onEndedFailedCallState"} : QStringList());
    QCOMPARE(incoming.size(), records.size()); // the table itself is left alone
}

// The record tests use no widgets or windows, so a QCoreApplication is enough and they run without
// a display server.
QTEST_GUILESS_MAIN(TestCallModels)
#include "tst_call_models.moc"
