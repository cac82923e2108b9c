// The call records page without a window: the record model, the rows the page draws, the CDR_MORE loads
// against the node double, paging, overlapping loads, bad replies, redial, the bus actions; and the log
// viewer's rows.
#include "cdr_test_util.h"

#include "fake_media.h"

#include "core/dial_target.h"
#include "core/logger.h"
#include "core/settings.h"
#include "utils/time_ago.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "widgets/logs_page.h"
#include "widgets/myPhone/pbx_cdr_page.h"
#include "widgets/myPhone/pbx_cdr_page_state.h"

#include <platform/media.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace std::chrono_literals;
using doubles::Reply;
using cdrtest::record;
using Row = PBXCDRPageState::Row;
using RowIcon = PBXCDRPageState::RowIcon;

// Lets a RowIcon be stored in a QVariant, which is how the icon column of rows_data reaches QFETCH
// in rows. It stands at global scope because the macro specializes a Qt template.
Q_DECLARE_METATYPE(RowIcon)

namespace {

// Gives the CDR_MORE requests in the order the node received them, each dumped back to JSON text.
// Tests compare that text, so the order of the keys counts as well as their values.
QStringList innerBodies(const doubles::NodeDouble &node)
{
    QStringList out;
    for (const doubles::Request &r : node.received(QStringLiteral("CDR_MORE")))
        out << QString::fromStdString(r.inner.dump());
    return out;
}

// The load tests give their replies different src values, so this list tells which reply the page
// is showing and in what order its records stand.
QStringList srcs(const QList<PBXCDRModel> &records)
{
    QStringList out;
    for (const PBXCDRModel &r : records)
        out << r.src;
    return out;
}

} // namespace

// The central and node doubles, the media engine and the agents last for the whole run, while the
// application state and the page are renewed around each test function. A load test selects the
// node and scripts its replies first, then creates the page, starts a load and waits in loaded()
// before it looks at the records.
class TestCallRecords : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    sipdouble::FakeMediaEngine m_media;
    std::unique_ptr<jt::FakeAgents> m_agents;
    std::unique_ptr<PBXCDRPageState> m_page;

    // Replaces the page of an earlier call, so a returned reference holds only until the next call
    // or cleanup(). No load is started here; the test does that with initState() or _handleTab().
    // The default extension matches the account that selectNode() puts on the node.
    PBXCDRPageState &page(const QString &own = QStringLiteral("1001"))
    {
        m_page = std::make_unique<PBXCDRPageState>(own, hometest::hubContext());
        return *m_page;
    }

    // Waits until the newest load of the page has ended.
    bool loaded(PBXCDRPageState &state)
    {
        // A load asked for on the bus starts when the bus message is delivered.
        testenv::drainEvents();
        // This is also true at once when no load was started, so the caller has to start one
        // first. After 15 seconds without an end it gives false, and the QVERIFY around it fails
        // the test.
        return QTest::qWaitFor([&] { return !state.loading; }, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        // Each test starts from fresh doubles, an empty extension list, an empty log and no snack
        // bars. Later checks depend on this: unreachableNode compares the whole snack history with
        // a single entry, and logRows expects exactly the two rows it wrote.
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_app.platform->registry.add(static_cast<platform::MediaEngine *>(&m_media));
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Logger::clear();
        hometest::clearSnacks();
    }

    void cleanup()
    {
        // The page goes before the application state is closed, because it listens on the
        // application's bus and may still have a load under way.
        m_page.reset();
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- the record model ----

    void duration_data()
    {
        // Parts that are zero are left out, and the day, hour and minute parts bring their own
        // trailing space. So 60 gives "1min " with a space at the end, and 90030, which is 86400 +
        // 3600 + 30, skips the minutes and gives "1d 1hr 30sec". Zero and negative durations give
        // an empty text.
        QTest::addColumn<qint64>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << qint64(0) << "";
        QTest::newRow("59") << qint64(59) << "59sec";
        QTest::newRow("60") << qint64(60) << "1min ";
        QTest::newRow("3600") << qint64(3600) << "1hr ";
        QTest::newRow("3661") << qint64(3661) << "1hr 1min 1sec";
        QTest::newRow("86400") << qint64(86400) << "1d ";
        QTest::newRow("90061") << qint64(90061) << "1d 1hr 1min 1sec";
        QTest::newRow("90030") << qint64(90030) << "1d 1hr 30sec";
        QTest::newRow("negative") << qint64(-5) << "";
    }

    void duration()
    {
        QFETCH(qint64, seconds);
        QFETCH(QString, text);
        PBXCDRModel m;
        m.duration = seconds;
        QCOMPARE(m.displayDuration(), text);
    }

    void durationParts()
    {
        PBXCDRModel m;
        m.duration = 90061;
        // Each remainder is the input of the next smaller unit: 90061 is 1 day and 3661 seconds,
        // 3661 is 1 hour and 61 seconds, and 61 is 1 minute and 1 second.
        QCOMPARE(m.dayDuration(90061), (ModVal{1, 3661}));
        QCOMPARE(m.hrDuration(3661), (ModVal{1, 61}));
        QCOMPARE(m.minDuration(61), (ModVal{1, 1}));
        m.duration = -61;
        // The quotient is cut towards zero, giving -1, while the remainder is taken modulo 60 as a
        // value from 0 to 59, giving 59. For negative input the two therefore do not add up to the
        // original: -1 * 60 + 59 is -1, not -61.
        QCOMPARE(m.minDuration(-61), (ModVal{-1, 59})); // the remainder is never negative
    }

    void fromJson_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expect"); // src|dst|duration|video|srcName|dstName
        QTest::newRow("complete") << QByteArray(R"({"calldate":"2026-12-16 09:15:00","src":"1001","dst":"1002","duration":75,"billsec":70,"disposition":"ANSWERED","isvideocall":true,"src_name":"Ann","dst_name":"Bob","src_username":"ann","dst_username":"bob"})")
                                  << true << "1001|1002|75|1|Ann|Bob";
        // Numbers and texts are accepted for each other here: src 1001 becomes the text "1001" and
        // duration "12" becomes 12. A null name and an absent name both read as empty, and an
        // absent video flag reads as false.
        QTest::newRow("numbers as text, names null") << QByteArray(R"({"src":1001,"dst":"1002","duration":"12","billsec":"12","disposition":"NO ANSWER","src_name":null})")
                                                     << true << "1001|1002|12|0||";
        // An absent src or dst becomes the four-letter text "null", unlike an absent name, which
        // becomes empty. Code that tests these fields for emptiness will not notice such a record.
        QTest::newRow("missing texts read null") << QByteArray(R"({"duration":1,"billsec":1})") << true << "null|null|1|0||";
        // From here on the whole record is refused with a TypeError. Duration and billsec must
        // both be there and be readable as numbers, and a video flag that is present must be a
        // real boolean.
        QTest::newRow("duration not a number") << QByteArray(R"({"src":"1","dst":"2","duration":"abc","billsec":1})") << false << "";
        QTest::newRow("billsec missing") << QByteArray(R"({"src":"1","dst":"2","duration":1})") << false << "";
        QTest::newRow("video not a boolean") << QByteArray(R"({"duration":1,"billsec":1,"isvideocall":"yes"})") << false << "";
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << false << "";
    }

    void fromJson()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, ok);
        QFETCH(QString, expect);
        // A bad record has to throw inside fromJson(), before the check of ok is reached. Only
        // json::TypeError counts as a refusal; an exception of another type would leave the test
        // function.
        try {
            const PBXCDRModel m = PBXCDRModel::fromJson(json::parse(text));
            QVERIFY2(ok, "a bad record was accepted");
            QCOMPARE(QStringList({m.src, m.dst, QString::number(m.duration), m.isvideocall ? "1" : "0", m.srcName, m.dstName})
                         .join(QLatin1Char('|')),
                     expect);
        } catch (const json::TypeError &) {
            QVERIFY2(!ok, "a good record was refused");
        }
    }

    void rows_data()
    {
        // The own extension is 1001, so a row is outgoing when src is 1001. The title is the other
        // party's name, or its number when the name is empty. The disposition is weighed before
        // the direction for the icon: an outgoing busy call gets Missed, not Forwarded.
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<QString>("disposition");
        QTest::addColumn<QString>("srcName");
        QTest::addColumn<QString>("dstName");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("outgoing");
        QTest::addColumn<RowIcon>("icon");
        QTest::addColumn<QString>("duration");
        QTest::newRow("outgoing answered, named") << "1001" << "1002" << "ANSWERED" << "" << "Bob" << "Bob" << true << RowIcon::Forwarded << "1min 5sec";
        QTest::newRow("outgoing answered, unnamed") << "1001" << "1002" << "ANSWERED" << "" << "" << "1002" << true << RowIcon::Forwarded << "1min 5sec";
        QTest::newRow("incoming answered") << "1003" << "1001" << "ANSWERED" << "Cy" << "" << "Cy" << false << RowIcon::Callback << "1min 5sec";
        QTest::newRow("incoming unanswered") << "1003" << "1001" << "NO ANSWER" << "" << "" << "1003" << false << RowIcon::Missed << "";
        QTest::newRow("outgoing busy") << "1001" << "1004" << "BUSY" << "" << "Dee" << "Dee" << true << RowIcon::Missed << "";
    }

    void rows()
    {
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(QString, disposition);
        QFETCH(QString, srcName);
        QFETCH(QString, dstName);
        QFETCH(QString, title);
        QFETCH(bool, outgoing);
        QFETCH(RowIcon, icon);
        QFETCH(QString, duration);
        PBXCDRModel m;
        m.calldate = QStringLiteral("2026-12-16 09:15:00");
        m.src = src;
        m.dst = dst;
        m.disposition = disposition;
        m.srcName = srcName;
        m.dstName = dstName;
        // Every row has 65 seconds, which reads "1min 5sec" when answered. The empty text expected
        // for unanswered calls thus comes from the disposition and not from a zero duration.
        m.duration = 65;
        // The current time is passed in, which keeps the relative text fixed. The record's date
        // carries no zone and is read as UTC, so 09:15 seen from 09:20 UTC is five minutes ago
        // whatever the zone of the machine.
        const Row row = PBXCDRPageState::rowFor(m, QStringLiteral("1001"), QDateTime(QDate(2026, 12, 16), QTime(9, 20), Qt::UTC));
        QCOMPARE(row.title, title);
        QCOMPARE(row.outgoing, outgoing);
        QCOMPARE(row.answered, disposition == QLatin1String("ANSWERED"));
        QCOMPARE(row.icon, icon);
        QCOMPARE(row.durationText, duration);
        QCOMPARE(row.timeText, QStringLiteral("5 minutes ago"));
    }

    void rowEdges()
    {
        const QDateTime now(QDate(2026, 12, 16), QTime(9, 20), Qt::UTC);
        PBXCDRModel m;
        m.calldate = QStringLiteral("yesterday-ish");
        m.src = QStringLiteral("1003");
        m.disposition = QStringLiteral("ANSWERED");
        // A date that cannot be parsed leaves the time text empty and the row is still built.
        QCOMPARE(PBXCDRPageState::rowFor(m, QStringLiteral("1001"), now).timeText, QString());
        // A "T" between date and time is accepted like the space used elsewhere. From 09:19:30 to
        // 09:20:00 is 30 seconds.
        m.calldate = QStringLiteral("2026-12-16T09:19:30");
        QCOMPARE(PBXCDRPageState::rowFor(m, QStringLiteral("1001"), now).timeText, QStringLiteral("30 seconds ago"));

        // Picture addresses: the other party's user name, else the node's extension picture, else the default.
        qputenv("CORVANE_UPLOADS_URL", "https://uploads.example");
        // The settings take up the changed environment on a reload, so the variable is set first
        // and the reload follows. The same pair at the end of the test takes the address away
        // again for the tests after it.
        DeploymentSettings::reload();
        cdrtest::selectNode(m_node);
        const std::shared_ptr<SipJoinModel> node = Globals::sip_joins.value(m_node.hostname());
        // The name is percent-encoded as one path segment: each slash becomes %2F and the space
        // %20, so the name cannot step out of the images folder. The false argument means
        // incoming, which makes src the other party.
        m.srcUsername = QStringLiteral("ann/../x y");
        QCOMPARE(PBXCDRPageState::avatarAddress(m, false, node), QStringLiteral("https://uploads.example/images/ann%2F..%2Fx%20y.png"));
        m.srcUsername.clear();
        // With the user name empty, the number picks a picture on the node itself. Its "#" must
        // become %23, since a bare one would start the fragment and cut the path short.
        m.src = QStringLiteral("10#3");
        QCOMPARE(PBXCDRPageState::avatarAddress(m, false, node),
                 QStringLiteral("https://%1:8180/images/exten-10%233.png").arg(m_node.hostname()));
        m.src.clear();
        QCOMPARE(PBXCDRPageState::avatarAddress(m, false, node), QStringLiteral("https://uploads.example/images/no-image-profile.jpg"));
        qunsetenv("CORVANE_UPLOADS_URL");
        DeploymentSettings::reload();
    }

    void dialable_data()
    {
        // Spaces, brackets, hyphens and dots are dropped, while digits, plus, star and hash stay.
        // Any other character in these rows refuses the whole input, so "1002@..." does not shrink
        // to 1002. Input with nothing left after the dropping, such as " - ", is refused too.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("dialled"); // "" when refused
        QTest::newRow("plain") << "1002" << "1002";
        QTest::newRow("written for people") << "+1 (555) 010-0100" << "+15550100100";
        QTest::newRow("dots and codes") << "*72.1002#" << "*721002#";
        QTest::newRow("empty") << " - " << "";
        QTest::newRow("uri injection") << "1002@evil.example;transport=tcp" << "";
        QTest::newRow("angle brackets") << "<sip:1002>" << "";
    }

    void dialable()
    {
        QFETCH(QString, typed);
        QFETCH(QString, dialled);
        // A refusal is an empty optional, which value_or() turns into the empty text used in the
        // table.
        QCOMPARE(dialableNumber(typed).value_or(QString()), dialled);
    }

    // ---- loads against the node double ----

    void tabRequests()
    {
        cdrtest::selectNode(m_node);
        // A reply set with on() stays in force for every later request of that type, so one line
        // serves all three loads. Replies set with once() are used up one by one in order.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(Json::array({record("1001", "1002", "ANSWERED", 5)}), 1, 1, 1)));
        PBXCDRPageState &state = page();
        state.initState();
        QVERIFY(loaded(state));
        state._handleTab(PBXCDRPageState::Missed);
        QVERIFY(loaded(state));
        state._handleTab(PBXCDRPageState::All);
        QVERIFY(loaded(state));
        // Only the All tab sends a search text and a page number; Recent and Missed send just
        // their group.
        QCOMPARE(innerBodies(m_node),
                 QStringList({R"({"type":"CDR_MORE","username":"carol","sessionid":"sess-42","g":"RECENTS"})",
                              R"({"type":"CDR_MORE","username":"carol","sessionid":"sess-42","g":"MISSED"})",
                              R"({"type":"CDR_MORE","username":"carol","sessionid":"sess-42","q":"","pagenum":1,"g":"ALL"})"}));
        // Every load pings the node first, in plain text.
        QCOMPARE(m_node.count(QStringLiteral("PING")), 3);
        // Three loads brought one record each and one remains, so a load replaces the earlier
        // records and does not add to them.
        QCOMPARE(state.records.size(), 1);
    }

    void recentRows()
    {
        cdrtest::selectNode(m_node);
        m_node.on(QStringLiteral("CDR_MORE"),
                  Reply::json(cdrtest::listReply(Json::array({record("1001", "1002", "ANSWERED", 65, "", "Bob"),
                                                               record("1003", "1001", "ANSWERED", 3661, "Cy"),
                                                               record("1004", "1001", "NO ANSWER", 0)}))));
        PBXCDRPageState &state = page();
        state.initState();
        QVERIFY(loaded(state));
        // Extension 1001 is the caller of the first record and the callee of the other two, which
        // gives one row of each icon. The reply holds no paging fields, and the rows are built
        // without them.
        const QList<Row> rows = state.rows();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].title, QStringLiteral("Bob"));
        QCOMPARE(rows[0].icon, RowIcon::Forwarded);
        QCOMPARE(rows[1].durationText, QStringLiteral("1hr 1min 1sec"));
        QCOMPARE(rows[1].icon, RowIcon::Callback);
        QVERIFY(!rows[2].answered);
        QCOMPARE(rows[2].icon, RowIcon::Missed);
        QCOMPARE(rows[2].durationText, QString());
    }

    void paging_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("pagenum");
        QTest::addColumn<int>("pagecount");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("back");
        QTest::addColumn<bool>("forward");
        // The reply in paging() holds three records even here, but a total of 0 makes the page
        // show none. In the other rows Back needs a page number above 1, and Forward needs one
        // below the page count.
        QTest::newRow("total 0") << 0 << 1 << 0 << 0 << false << false;
        QTest::newRow("one page") << 3 << 1 << 1 << 3 << false << false;
        QTest::newRow("first of three") << 50 << 1 << 3 << 3 << false << true;
        QTest::newRow("middle") << 50 << 2 << 3 << 3 << true << true;
        QTest::newRow("last page") << 50 << 3 << 3 << 3 << true << false;
    }

    void paging()
    {
        QFETCH(int, total);
        QFETCH(int, pagenum);
        QFETCH(int, pagecount);
        QFETCH(int, rows);
        QFETCH(bool, back);
        QFETCH(bool, forward);
        cdrtest::selectNode(m_node);
        const Json three = Json::array({record("1", "2", "ANSWERED", 1), record("3", "4", "ANSWERED", 1), record("5", "6", "ANSWERED", 1)});
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(three, total, pagenum, pagecount)));
        PBXCDRPageState &state = page();
        state._handleTab(PBXCDRPageState::All);
        QVERIFY(loaded(state));
        QCOMPARE(state.records.size(), rows);
        // The All tab asks for page 1, yet the page ends on the number the reply names, for
        // instance 2 in the "middle" row. Both buttons follow from that number.
        QCOMPARE(state.pageNumber, pagenum);
        QCOMPARE(state.showBackButton(), back);
        QCOMPARE(state.showForwardButton(), forward);
    }

    void pagingRequests()
    {
        cdrtest::selectNode(m_node);
        // The three replies are handed out in order, one for each load. A total of 41 at 20 rows a
        // page makes three pages (20 + 20 + 1), so there is a page to go down to.
        m_node.once(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(Json::array({record("1", "2", "ANSWERED", 1)}), 41, 1, 3)));
        m_node.once(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(Json::array({record("7", "8", "ANSWERED", 1)}), 41, 2, 3)));
        m_node.once(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::allReply(Json::array({record("9", "9", "ANSWERED", 1)}), 41, 1, 3)));
        PBXCDRPageState &state = page();
        state._handleTab(PBXCDRPageState::All);
        QVERIFY(loaded(state));
        state._handlePageDown();
        // This is checked before loaded(), because waiting runs the event loop and could let the
        // next page arrive.
        QVERIFY(state.records.isEmpty()); // the page clears at once while the next one loads
        QVERIFY(loaded(state));
        QCOMPARE(srcs(state.records), QStringList({"7"}));
        state._handlePageUp();
        QVERIFY(loaded(state));
        QCOMPARE(srcs(state.records), QStringList({"9"}));
        const QStringList bodies = innerBodies(m_node);
        QCOMPARE(bodies.size(), 3);
        QVERIFY(bodies[1].contains(QStringLiteral("\"pagenum\":2,")));
        QVERIFY(bodies[2].contains(QStringLiteral("\"pagenum\":1,")));
    }

    // A late reply of the tab the user left never replaces the rows of the tab shown now.
    void lateReplyOfEarlierTab()
    {
        cdrtest::selectNode(m_node);
        m_node.once(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::listReply(Json::array({record("old", "1001", "ANSWERED", 1)}))).after(1500ms));
        m_node.once(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::listReply(Json::array({record("missed", "1001", "NO ANSWER", 0)}))));
        PBXCDRPageState &state = page();
        state.initState();
        // The Recent request must have reached the node, and so taken the delayed reply, before
        // the Missed one is sent. Otherwise the two replies could be swapped.
        QVERIFY(m_node.waitForRequests(QStringLiteral("CDR_MORE"), 1));
        state._handleTab(PBXCDRPageState::Missed);
        QVERIFY(m_node.waitForRequests(QStringLiteral("CDR_MORE"), 2));
        QTRY_COMPARE(srcs(state.records), QStringList({"missed"}));
        // The flag follows the newest load only: it is already false here although the Recent
        // reply is still on its way.
        QVERIFY(!state.loading);
        // The Recent reply arrives after the Missed one and is dropped.
        testenv::nothingMoreWithin(1800);
        // The 1800 ms of waiting outlast the 1500 ms delay of the Recent reply, so it has had time
        // to arrive and do harm.
        QCOMPARE(srcs(state.records), QStringList({"missed"}));
        QCOMPARE(state.tabIndex, int(PBXCDRPageState::Missed));
    }

    void unreachableNode_data()
    {
        // The same failure is worded differently by tab: Recent puts the status 503 in front, All
        // shows the bare message.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("snack");
        QTest::newRow("recent") << int(PBXCDRPageState::Recent) << "503: No network connection!";
        QTest::newRow("all") << int(PBXCDRPageState::All) << "No network connection!";
    }

    void unreachableNode()
    {
        QFETCH(int, tab);
        QFETCH(QString, snack);
        // A selected node nobody answers for.
        auto join = std::make_shared<SipJoinModel>(QStringLiteral("127.0.0.254"), QStringLiteral("APPROVED"));
        // The node is only set as selected and not entered in sip_joins. Its address is a loopback
        // one, so the failing connection needs no outside network.
        Globals::sipjoinSelected = join;
        PBXCDRPageState &state = page();
        state._handleTab(tab);
        QVERIFY(loaded(state));
        // The full history is compared, so a second snack bar for the same failure would fail the
        // test.
        QCOMPARE(ui::SnackBars::history(), QStringList({snack}));
        QVERIFY(state.records.isEmpty());
    }

    // A reply that breaks halfway keeps what was read before the broken record and says why.
    void badReplies_data()
    {
        // Records are read one after another, and reading stops at the first broken one. In the
        // first row the second record has the duration "x", so the first is kept and the third,
        // though good, is not read: one row. An empty console column means the output is not
        // checked.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("console");
        QTest::newRow("broken record") << QByteArray(R"({"statusCode":200,"data":[{"src":"1","dst":"2","duration":1,"billsec":1},{"src":"3","duration":"x","billsec":1},{"src":"5","dst":"6","duration":1,"billsec":1}]})")
                                       << 1 << "419: ex=";
        QTest::newRow("not JSON") << QByteArray("<html>oops</html>") << 0 << "419: ex=";
        QTest::newRow("data not a list") << QByteArray(R"({"statusCode":200,"data":{"src":"1"}})") << 0 << "419: ex=";
        QTest::newRow("node refuses") << QByteArray(R"({"statusCode":403,"message":"nope"})") << 0 << "";
    }

    void badReplies()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        QFETCH(QString, console);
        cdrtest::selectNode(m_node);
        // The HTTP status is 200 in every row, so the page has to find the trouble in the body
        // itself.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::raw(body, 200, "application/json"));
        jt::ConsoleCapture capture;
        PBXCDRPageState &state = page();
        state.initState();
        QVERIFY(loaded(state));
        QCOMPARE(state.records.size(), rows);
        if (!console.isEmpty())
            QVERIFY2(capture.lines().join(QLatin1Char('\n')).contains(console), qPrintable(capture.lines().join(QLatin1Char('\n'))));
    }

    void missingKeys()
    {
        cdrtest::selectNode(m_node);
        // The map and sipjoinSelected share one join object, so this also changes the key of the
        // selected node. The load then fails before any CDR_MORE is sent, and it must still end,
        // or loaded() would time out.
        Globals::sip_joins.value(m_node.hostname())->kiv_key = QStringLiteral("short");
        jt::ConsoleCapture capture;
        PBXCDRPageState &state = page();
        state.initState();
        QVERIFY(loaded(state));
        QVERIFY(capture.lines().join(QLatin1Char('\n')).contains(QStringLiteral("179: ex= ")));
        QCOMPARE(m_node.count(QStringLiteral("CDR_MORE")), 0);
    }

    void busActions()
    {
        cdrtest::selectNode(m_node);
        // The delay keeps the first load running while the bus message is delivered. With an
        // immediate reply the load might end first, and the reload would be carried out.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::listReply(Json::array())).after(400ms));
        PBXCDRPageState &state = page();
        state.initState();
        QVERIFY(state.loading);
        // A reload while the first load runs is ignored...
        Globals::app().mainStreamController->add(QStringLiteral("action=reload"));
        QVERIFY(loaded(state));
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(QStringLiteral("CDR_MORE")), 1);
        // ...one after it ended reloads the current tab, the All tab from page 1.
        state._handleTab(PBXCDRPageState::All);
        QVERIFY(loaded(state));
        // The page number is set by hand so that the request for page 1 below can only come from
        // the reload resetting it.
        state.pageNumber = 3;
        Globals::app().mainStreamController->add(QStringLiteral("action=reload_cdr"));
        // The third request is the reload, after the first load and the All tab. Waiting for it at
        // the node makes sure the reload has started before loaded() looks for its end.
        QVERIFY(m_node.waitForRequests(QStringLiteral("CDR_MORE"), 3));
        QVERIFY(loaded(state));
        QVERIFY(innerBodies(m_node).last().contains(QStringLiteral("\"pagenum\":1,")));
        QVERIFY(hometest::logTexts().contains(QStringLiteral("1:872: CDR reload")));
        // A closed page listens no more.
        state.dispose();
        Globals::app().mainStreamController->add(QStringLiteral("action=reload"));
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_node.count(QStringLiteral("CDR_MORE")), 3);
    }

    // ---- redial ----

    void redial_data()
    {
        // The number to dial is the other party's: dst when src is the own extension 1001,
        // otherwise src. A missing account or join is reported on the home bus, a held extension
        // stops the call without such an action, and a number that cannot be dialled gives a snack
        // bar.
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<bool>("withJoin");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dst");
        QTest::addColumn<bool>("held");
        QTest::addColumn<bool>("video");
        QTest::addColumn<QString>("homeBus");  // the home-bus action, "" for none
        QTest::addColumn<QString>("dialled");  // "" when nothing is dialled
        QTest::newRow("no account") << false << true << "1003" << "1001" << false << false << "no_extension" << "";
        QTest::newRow("no join") << true << false << "1003" << "1001" << false << false << "no_join" << "";
        QTest::newRow("incoming redials the caller") << true << true << "1003" << "1001" << false << false << "" << "1003";
        QTest::newRow("outgoing redials the callee, video") << true << true << "1001" << "1002" << false << true << "" << "1002";
        QTest::newRow("held extension") << true << true << "1001" << "1002" << true << false << "" << "";
        QTest::newRow("not dialable") << true << true << "<sip:x@y>" << "1001" << false << false << "" << "";
    }

    void redial()
    {
        QFETCH(bool, withAccount);
        QFETCH(bool, withJoin);
        QFETCH(QString, src);
        QFETCH(QString, dst);
        QFETCH(bool, held);
        QFETCH(bool, video);
        QFETCH(QString, homeBus);
        QFETCH(QString, dialled);
        cdrtest::selectNode(m_node);
        // This registered account takes the place of the one selectNode() made, and its agent is
        // the one that records the calls. The "no account" row selects an empty SipModel instead
        // of a null pointer.
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_node.hostname(), QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = withAccount ? account : std::make_shared<SipModel>();
        if (!withJoin)
            Globals::sipjoinSelected = SipJoinModel::init();
        // Only 1002 is in the extension list, so the hold flag matters just for the rows that call
        // 1002.
        auto listed = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"));
        listed->onHold = held;
        Globals::more_extensions->items = {listed};
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        // The recorder has to exist before redial() runs, or it would miss the actions sent during
        // the call.
        jt::BusRecorder home(*Globals::app().homeStreamController);

        PBXCDRModel m;
        m.src = src;
        m.dst = dst;
        m.isvideocall = video;
        PBXCDRPageState &state = page();
        QVERIFY(testenv::await(state.redial(m)));
        testenv::drainEvents();
        testenv::nothingMoreWithin(50);
        sip::FakeUserAgent *ua = jt::fakeAgent(account);
        // Only actions that begin with "no_" are compared, so other traffic on the home bus does
        // not disturb the test.
        QCOMPARE(home.actions().filter(QRegularExpression(QStringLiteral("^no_"))), homeBus.isEmpty() ? QStringList() : QStringList({homeBus}));
        // The wait after redial() gives a late call time to show up before this branch claims that
        // none was placed.
        if (dialled.isEmpty()) {
            QVERIFY(ua->placed.isEmpty());
        } else {
            QTRY_COMPARE(ua->placed.size(), 1);
            QCOMPARE(ua->placed.first().target, dialled);
            // A record of a video call is redialled with video, any other as voice only.
            QCOMPARE(ua->placed.first().voiceOnly, !video);
        }
        if (QTest::currentDataTag() == QLatin1String("not dialable"))
            QCOMPARE(ui::SnackBars::history(), QStringList({QStringLiteral("Cannot dial \"<sip:x@y>\".")}));
    }

    // ---- the log viewer ----

    void logRows()
    {
        Logger::appendLogs(QStringLiteral("first"));
        // The second argument 2 marks the entry as an error; without it the entry is an ordinary
        // one.
        Logger::appendLogs(QStringLiteral("<b>broken</b>"), 2);
        const QList<LogsPage::Row> rows = LogsPage::rows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].title, QStringLiteral("Just now"));
        QCOMPARE(rows[0].error, false);
        QCOMPARE(rows[1].error, true);
        // Ninety seconds and nine days later.
        const QDateTime at = Logger::logs().first().date;
        // Units are rounded down, so 90 seconds read as one minute. At nine days the title has
        // changed from a relative text to the date.
        QCOMPARE(LogsPage::rows(at.addSecs(90)).first().title, QStringLiteral("1 minute ago"));
        QVERIFY(LogsPage::rows(at.addDays(9)).first().title.startsWith(at.toString(QStringLiteral("MM/dd/yyyy "))));

        // The trimming rule: at 200 entries the oldest 100 go before the next one is added.
        Logger::clear();
        for (int i = 1; i <= 201; ++i)
            Logger::appendLogs(QString::number(i));
        // Adding entry 201 finds 200 entries and drops 1 to 100. What stays is 101 to 200 plus the
        // new one: 101 rows, starting with "101".
        QCOMPARE(LogsPage::rows().size(), 101);
        QCOMPARE(LogsPage::rows().first().message, QStringLiteral("101"));

        LogsPage view;
        QCOMPARE(view.rowWidgets().size(), 101);
        Logger::appendLogs(QStringLiteral("later"));
        QCOMPARE(view.rowWidgets().size(), 101); // only a build reads the log
        // Refresh builds the rows again from the log and so picks up the entry added since. Clear
        // empties both the log and the rows.
        view.refreshButton()->click();
        QCOMPARE(view.rowWidgets().size(), 102);
        view.clearButton()->click();
        QVERIFY(Logger::logs().isEmpty());
        QCOMPARE(view.rowWidgets().size(), 0);
    }

    void logTextIsPlain()
    {
        Logger::appendLogs(QStringLiteral("<b>Bank</b>"), 2);
        LogsPage view;
        auto *text = view.rowWidgets().first()->findChild<QLabel *>(QStringLiteral("logText"));
        QVERIFY(text);
        // Log messages can hold markup, and the default label format would guess rich text and
        // show "Bank" in bold. Plain text keeps the tags visible as they were logged.
        QCOMPARE(text->textFormat(), Qt::PlainText);
        QCOMPARE(text->text(), QStringLiteral("<b>Bank</b>"));
        QVERIFY(text->styleSheet().contains(QStringLiteral("rgba(211, 47, 47")));
    }

    // ---- the view ----

    void viewFollowsState()
    {
        cdrtest::selectNode(m_node);
        m_node.on(QStringLiteral("CDR_MORE"),
                  Reply::json(cdrtest::allReply(Json::array({record("1001", "1002", "ANSWERED", 5, "", "<b>Bob</b>"),
                                                              record("1003", "1001", "NO ANSWER", 0)}), 41, 2, 3)));
        // The view owns its page state and starts the first load itself, so the test does not call
        // initState() here.
        PBXCDRPage view(QStringLiteral("1001"), hometest::hubContext());
        view.resize(500, 700);
        QVERIFY(loaded(*view.state()));
        // The window is not shown, so isVisible() would be false for every child. isVisibleTo()
        // asks whether the widget would be visible if the view were.
        QVERIFY(view.tabUnderline(0)->isVisibleTo(&view));
        view.tabButton(2)->click();
        // The underline moves with the click itself, before the load of the new tab has ended.
        QVERIFY(!view.tabUnderline(0)->isVisibleTo(&view));
        QVERIFY(view.tabUnderline(2)->isVisibleTo(&view));
        QVERIFY(loaded(*view.state()));
        const QList<QWidget *> rows = view.visibleRows();
        QCOMPARE(rows.size(), 2);
        auto *title = rows[0]->findChild<QLabel *>(QStringLiteral("cdrTitle"));
        QCOMPARE(title->text(), QStringLiteral("<b>Bob</b>"));
        QCOMPARE(title->textFormat(), Qt::PlainText);
        // An unanswered call has a red title and hides its duration label.
        QVERIFY(rows[1]->findChild<QLabel *>(QStringLiteral("cdrTitle"))->styleSheet().contains(QStringLiteral("#d32f2f")));
        QVERIFY(!rows[1]->findChild<QLabel *>(QStringLiteral("cdrDuration"))->isVisibleTo(&view));
        // The scripted reply names page 2 of 3, so there is a page on either side and both buttons
        // show.
        QVERIFY(view.backButton()->isVisibleTo(&view));
        QVERIFY(view.forwardButton()->isVisibleTo(&view));
        // Back to a tab without paging: the row widgets are reused, the buttons go.
        m_node.on(QStringLiteral("CDR_MORE"), Reply::json(cdrtest::listReply(Json::array({record("1003", "1001", "NO ANSWER", 0)}))));
        view.tabButton(1)->click();
        QVERIFY(loaded(*view.state()));
        QCOMPARE(view.visibleRows().size(), 1);
        QVERIFY(!view.backButton()->isVisibleTo(&view));
        QVERIFY(!view.forwardButton()->isVisibleTo(&view));
    }
};

int main(int argc, char **argv)
{
    // Widgets need a QApplication, so it is created before the test object and, as a local
    // declared first, is destroyed after it.
    QApplication app(argc, argv);
    TestCallRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_call_records.moc"
