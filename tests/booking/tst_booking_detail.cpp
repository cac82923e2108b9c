// The booking detail against the central and node doubles: what each booking status shows (chip, button,
// date), the load and its failures, the join of the room's node for a checked-in booking, check-in (which
// joins the node and lets the hub show its extensions, once even after a double click), check-out (which
// leaves the node and reloads), the call button, and "Ok" on the empty screen.
#include "booking_test_util.h"

#include "booking/template1/main/booking_detail.h"
#include "core/logger.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace hometest;
using bt::Reply;

// Opens one BookingDetail per case against scripted HTTP doubles and checks its labels, buttons,
// request counts, bus messages and the shared Globals. A case scripts replies on the central and
// node doubles first, because making the detail already starts its load. It then waits for loading
// to end, acts through a button or straight on the state, and waits for the pending action to
// finish. Globals hold the join records, the accounts and the buses, so they are reset before each
// case, and the widget is destroyed before the app state closes.
Q_DECLARE_METATYPE(doubles::Reply)

class TestBookingDetail : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Its hostname serves as the room host in the scripted bookings, so a join started by the
    // detail arrives at this double and can be counted.
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<jt::FakeAgents> m_agents;
    // Held by the class rather than by the case, so labelText can search it and cleanup can
    // destroy it at a fixed point, also when a case ends early on a failed check.
    std::unique_ptr<BookingDetail> m_detail;

    // The returned reference is valid until the next open() or cleanup. Scripting a reply after
    // this call may be too late for the first load.
    BookingDetail &open(const QString &id = QStringLiteral("b-7"))
    {
        m_detail = std::make_unique<BookingDetail>(id);
        m_detail->resize(420, 900);
        return *m_detail;
    }

    // Ends on success and on failure alike, so a caller that needs a loaded booking must still
    // check isFailed, as statusTable does.
    void waitShown(BookingDetail &detail)
    {
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading() || detail.state()->isFailed(), 15000);
    }

    QString labelText(const char *name)
    {
        auto *label = m_detail->findChild<QLabel *>(QLatin1String(name));
        return label && label->isVisibleTo(m_detail.get()) ? label->text() : QStringLiteral("<none>");
    }

    // The node accepts the join and hands out one account.
    void nodeAccepts()
    {
        // Keys and join reply belong together: with the join reply alone the node's keys would not
        // be served.
        bt::serveNodeKeys(m_central, m_node);
        Json accounts = Json::array();
        // The join reply carries a list of accounts, here with one for extension 1204.
        // checkInJoinsTheRoomNode later finds it in Globals::sips as the hostname followed by
        // "/1204".
        accounts.push_back(jt::accountRecord(m_node.hostname(), QStringLiteral("1204")));
        m_node.on(QStringLiteral("join"), Reply::json({{"statusCode", 200}, {"roleid", "default"}, {"data", accounts}}));
    }

    // Files an APPROVED record with the node's keys under its hostname, so the detail finds the
    // node already joined. The returned pointer shares the object in the map, which lets a case
    // see a later status change, such as DISCONNECTED after a check-out.
    std::shared_ptr<SipJoinModel> knownNode()
    {
        auto join = std::make_shared<SipJoinModel>(m_node.hostname(), QStringLiteral("APPROVED"));
        join->kiv_key = m_node.kivKey();
        join->kiv_iv = m_node.kivIv();
        Globals::sip_joins.insert(join->hostname, join);
        return join;
    }

private Q_SLOTS:
    // The doubles start once and serve all cases; a failure here makes Qt Test skip the test
    // functions, which could not reach a server anyway.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    // Runs before each data row too, not just before each function. The request counts in the
    // cases are exact, so nothing may carry over from the row before.
    void init()
    {
        bt::startCase(m_central, m_node, m_app);
        // checkInWithAnUnreachableNode searches the log for the node's hostname, and an entry left
        // by an earlier case could satisfy it.
        Logger::clear();
    }

    // The order matters: the detail goes first, while the app state it works with is still open,
    // then events get a short time to run, and the app state closes last.
    void cleanup()
    {
        m_detail.reset();
        settle(20);
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // Statuses 1 and 2 look the same except that only 2 enables "Check in". The date follows the
    // next step: the fixture's check-in day, Jan 15, for 1 and 2, and its check-out day, Jan 17,
    // for 3.
    void statusTable_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("chip");   // "<none>": no chip
        // Compared only when the view has a chip, so the QRgb(0) of the rows without a label is a
        // filler. The enabled column is a filler in the same way where there is no button.
        QTest::addColumn<QRgb>("chipColor");
        QTest::addColumn<QString>("button"); // "<none>": no button
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("date");   // "<none>": no text beside the button

        const QString none = QStringLiteral("<none>");
        QTest::newRow("1 upcoming") << 1 << "Upcoming" << QRgb(0xFF208E7D) << "Check in" << false << "Thu, Jan 15";
        QTest::newRow("2 upcoming") << 2 << "Upcoming" << QRgb(0xFF208E7D) << "Check in" << true << "Thu, Jan 15";
        QTest::newRow("3 checked in") << 3 << "Checked in" << QRgb(0xFF208E7D) << "Check out" << true << "Sat, Jan 17";
        QTest::newRow("4 completed") << 4 << "Completed" << QRgb(0xFF00B16A) << "Rate" << true << none;
        QTest::newRow("10 cancelled") << 10 << "Cancelled" << QRgb(0xFFF44336) << "Rebook" << true << none;
        // Statuses 0 and 5 lie just outside the run 1 to 4. Such a booking still loads without
        // failure, but shows no chip, button or date.
        QTest::newRow("0 no label") << 0 << none << QRgb(0) << none << false << none;
        QTest::newRow("5 no label") << 5 << none << QRgb(0) << none << false << none;
    }

    // Takes status 3 as an example: the chip reads "Checked in", the button "Check out" is
    // enabled, the date is Jan 17, and no join is sent because knownNode has filed the node.
    void statusTable()
    {
        QFETCH(int, status);
        QFETCH(QString, chip);
        QFETCH(QRgb, chipColor);
        QFETCH(QString, button);
        QFETCH(bool, enabled);
        QFETCH(QString, date);
        knownNode(); // a checked-in booking's node is known: no join
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"),
                     bt::detailReply(bt::booking(QStringLiteral("b-7"), status, m_node.hostname())));
        BookingDetail &detail = open();
        waitShown(detail);
        QVERIFY(!detail.state()->isFailed());
        QCOMPARE(labelText("statusChip"), chip);
        // The colour is taken from the state's view, as labelText gives only the text of the chip.
        const BookingStatusView view = detail.state()->statusView();
        if (view.hasChip)
            QCOMPARE(view.chipColor.rgba(), chipColor);
        QCOMPARE(detail.actionButton() ? detail.actionButton()->text() : QStringLiteral("<none>"), button);
        if (detail.actionButton())
            QCOMPARE(detail.actionButton()->isEnabled(), enabled);
        QCOMPARE(labelText("statusDate"), date);
        QCOMPARE(labelText("bookingNumber"), QStringLiteral("Your booking number : b-7"));
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        // One request with the right id: showing a status must not cause a second load.
        QCOMPARE(bt::detailIds(m_central), QStringList{QStringLiteral("b-7")});
    }

    // The expected console line tells the causes apart: "109" for a missing or null id, "129.1"
    // for an exception while the reply is fetched or read. Rows with an empty line do not check
    // the console.
    void loadFailures_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("line");
        const Json good = bt::booking(QStringLiteral("b-7"), 2);
        // The booking keeps its "id" key with a null value, while the hotel below loses the key
        // altogether. Both must end on the same "109" line.
        Json noId = good;
        noId["id"] = nullptr;
        Json hotelNoId = bt::hotel();
        hotelNoId.erase("id");
        Json badBooking = good;
        // The id stays and only a required key goes, so this row ends on the "129.1" line and not
        // on the one for a missing id.
        badBooking.erase("cost");
        // The scripted reply is a good one on purpose: the failure can then come only from the
        // empty id, and zero requests confirms that the reply was not fetched.
        QTest::newRow("empty id") << QString() << bt::detailReply(good) << 0 << QString();
        QTest::newRow("not found") << "b-7" << Reply::json({{"error", "no"}}, 404) << 1 << QString();
        QTest::newRow("null booking id") << "b-7" << bt::detailReply(noId) << 1 << "109: Got null!";
        QTest::newRow("hotel without id") << "b-7" << bt::detailReply(good, hotelNoId) << 1 << "109: Got null!";
        QTest::newRow("no booking") << "b-7" << Reply::json({{"hotel", bt::hotel()}}) << 1 << "129.1: ex=";
        QTest::newRow("booking not an object") << "b-7" << Reply::json({{"booking", "b"}, {"hotel", bt::hotel()}}) << 1
                                               << "129.1: ex=";
        QTest::newRow("booking unreadable") << "b-7" << bt::detailReply(badBooking) << 1 << "129.1: ex=";
        QTest::newRow("connection dropped") << "b-7" << Reply::dropConnection() << 1 << "129.1: ex=";
    }

    void loadFailures()
    {
        QFETCH(QString, id);
        QFETCH(Reply, reply);
        QFETCH(int, requests);
        QFETCH(QString, line);
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), reply);
        // Must exist before open(), since the load that prints the expected line starts there.
        ConsoleCapture console;
        BookingDetail &detail = open(id);
        QTRY_VERIFY_WITH_TIMEOUT(detail.state()->isFailed(), 15000);
        // Failed and loading are separate flags; a failed load has to clear the loading one as
        // well.
        QVERIFY(!detail.state()->isLoading());
        // A dropped connection may be tried again by the HTTP client; an empty id asks nothing.
        if (requests == 0)
            QCOMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGDETAIL")), 0);
        else
            QVERIFY(m_central.count(QStringLiteral("GET_MYBOOKINGDETAIL")) >= requests);
        // A failed load swaps the whole content: the empty screen appears and the call button is
        // hidden, not just disabled.
        QVERIFY(detail.findChild<QWidget *>(QStringLiteral("bookingsEmptyScreen"))->isVisibleTo(&detail));
        QVERIFY(!detail.callButton()->isVisibleTo(&detail));
        if (!line.isEmpty())
            QVERIFY2(console.count(line) >= 1, qPrintable(console.lines().join(QLatin1Char('\n'))));
    }

    // A checked-in booking whose node is not known yet: the node is filed as APPROVED and joined before the
    // booking is shown.
    void checkedInJoinsAnUnknownNode()
    {
        nodeAccepts();
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 3, m_node.hostname())));
        BookingDetail &detail = open();
        // The end of loading is the only wait here. The join checks below do not retry, so they
        // also prove that the join came before loading ended.
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        // value() gives a null pointer for an unknown host, so this check has to come before the
        // dereference on the next line.
        QVERIFY(Globals::sip_joins.value(m_node.hostname()));
        QCOMPARE(Globals::sip_joins.value(m_node.hostname())->status, QStringLiteral("APPROVED"));
        QCOMPARE(m_node.count(QStringLiteral("join")), 1);
        QCOMPARE(labelText("statusChip"), QStringLiteral("Checked in"));
    }

    // Check-in with a room host: one CHECKIN, one join, one "action=joined" after a double click, and the hub
    // then shows the node's extensions with the node selected.
    void checkInJoinsTheRoomNode()
    {
        nodeAccepts();
        // The service reports status 2, which enables the button, and the CHECKIN reply carries
        // status 3. The chip at the end can read "Checked in" only if the detail took over the
        // booking from that reply.
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 2, m_node.hostname())));
        m_central.on(QStringLiteral("CHECKIN"), Reply::json(bt::booking(QStringLiteral("b-7"), 3, m_node.hostname())));
        // Listens before the hub and the detail exist, so no early message is missed.
        BusRecorder home(*Globals::app().homeStreamController);
        std::unique_ptr<HomePageWidgetState> hub = makeHub();
        // The hub starts on the bookings page, so that its later move to the extensions page is a
        // real change caused by the check-in.
        hub->showPage(HomePages::Bookings);
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QVERIFY(detail.actionButton()->isEnabled());
        QTest::mouseClick(detail.actionButton(), Qt::LeftButton);
        detail.state()->checkIn(); // the second click of a double click
        QTRY_COMPARE_WITH_TIMEOUT(home.withAction(QStringLiteral("joined")).size(), 1, 15000);
        QTRY_VERIFY(!detail.state()->isPending());
        // The wait above passes as soon as one message is there. The quiet time and the second
        // count catch a late duplicate from the second click.
        testenv::nothingMoreWithin(200);
        QCOMPARE(home.withAction(QStringLiteral("joined")).size(), 1);
        QCOMPARE(m_central.count(QStringLiteral("CHECKIN")), 1);
        QCOMPARE(bt::detailIds(m_central, QStringLiteral("CHECKIN")), QStringList{QStringLiteral("b-7")});
        // The new record's own join, then the one of showing the node's extensions.
        QCOMPARE(m_node.count(QStringLiteral("join")), 2);
        // The page change comes some time after the message, so it is awaited. The selected node
        // and the accounts are read only after it.
        QTRY_COMPARE_WITH_TIMEOUT(hub->_pageIndex, int(HomePages::Extensions), 15000);
        QCOMPARE(Globals::sipjoinSelected->hostname, m_node.hostname());
        QCOMPARE(jt::accountKeys(Globals::sips), QStringList{m_node.hostname() + QStringLiteral("/1204")});
        QCOMPARE(labelText("statusChip"), QStringLiteral("Checked in"));
    }

    // The chip stays "Upcoming" in each row: a failed check-in leaves status 2, and the one
    // readable reply has status 1, which has the same chip text.
    void checkInReplies_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("snack"); // "" none
        QTest::addColumn<QString>("chip");
        const QString generic = QStringLiteral("There was an error processing your request.");
        QTest::newRow("not checked in") << Reply::json(bt::booking(QStringLiteral("b-7"), 1)) << QString() << "Upcoming";
        // Status 3 without an id is not taken as a check-in and gives its own error, while the
        // last row has an id but lacks the other keys and gets the generic text.
        QTest::newRow("no id") << Reply::json({{"status", 3}}) << "Error 501." << "Upcoming";
        QTest::newRow("server error") << Reply::json({{"e", 1}}, 500) << "Error 502." << "Upcoming";
        QTest::newRow("connection dropped") << Reply::dropConnection() << generic << "Upcoming";
        QTest::newRow("unreadable booking") << Reply::json({{"id", "b-7"}}) << generic << "Upcoming";
    }

    // The replies of CHECKIN that join nothing.
    void checkInReplies()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, snack);
        QFETCH(QString, chip);
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 2, m_node.hostname())));
        m_central.on(QStringLiteral("CHECKIN"), reply);
        BusRecorder home(*Globals::app().homeStreamController);
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        detail.state()->checkIn();
        // One check-in (a dropped connection may be tried again by the HTTP client).
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("CHECKIN")) >= 1, 15000);
        // The request is awaited first and the end of the action second. Otherwise a state that is
        // not pending yet could pass for one that has finished.
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isPending(), 15000);
        QVERIFY(!detail.state()->isLoading());
        // At most one snack bar for each attempt, and none for a readable reply that merely is not
        // checked in.
        QCOMPARE(ui::SnackBars::history().size(), snack.isEmpty() ? 0 : 1);
        if (!snack.isEmpty())
            QVERIFY(ui::SnackBars::history().first().startsWith(snack));
        QCOMPARE(labelText("statusChip"), chip);
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        QVERIFY(home.withAction(QStringLiteral("joined")).isEmpty());
    }

    // The node cannot be joined: the record is there, nothing tells the hub, the screen shows the check-in,
    // and the log says so at level 2.
    void checkInWithAnUnreachableNode()
    {
        // The keys are served, so the join does not stop for want of them; the 503 to PING is what
        // makes the node unreachable.
        bt::serveNodeKeys(m_central, m_node);
        m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 503}}, 503));
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 2, m_node.hostname())));
        m_central.on(QStringLiteral("CHECKIN"), Reply::json(bt::booking(QStringLiteral("b-7"), 3, m_node.hostname())));
        BusRecorder home(*Globals::app().homeStreamController);
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        detail.state()->checkIn();
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("CHECKIN")) == 1 && !detail.state()->isPending(), 15000);
        // The record is filed although the join failed. That and the new chip show that the
        // check-in itself stands, and only the "joined" message is held back.
        QVERIFY(Globals::sip_joins.value(m_node.hostname()));
        QVERIFY(home.withAction(QStringLiteral("joined")).isEmpty());
        QCOMPARE(labelText("statusChip"), QStringLiteral("Checked in"));
        QCOMPARE(detail.actionButton()->text(), QStringLiteral("Check out"));
        // An entry counts only if it has both the "2:" prefix and the node's hostname. Two
        // separate entries with one each would not do.
        bool logged = false;
        for (const QString &entry : logTexts())
            logged = logged || (entry.startsWith(QStringLiteral("2:")) && entry.contains(m_node.hostname()));
        QVERIFY2(logged, qPrintable(logTexts().join(QLatin1Char('\n'))));
    }

    // Check-out: the node is left, the detail reloads and shows what the service now reports.
    void checkOutLeavesTheNode()
    {
        std::shared_ptr<SipJoinModel> join = knownNode();
        // The first load gets status 3 from the single-use reply and the reload gets status 4 from
        // the lasting one, so "Completed" can appear only after a second fetch.
        m_central.once(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 3, m_node.hostname())));
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 4, m_node.hostname())));
        m_central.on(QStringLiteral("CHECKOUT"), Reply::json({{"ok", true}}));
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QCOMPARE(detail.actionButton()->text(), QStringLiteral("Check out"));
        QTest::mouseClick(detail.actionButton(), Qt::LeftButton);
        detail.state()->checkOut(); // a double click
        // Two requests are the first load and the reload after check-out. The request is seen
        // before its reply has been handled, hence the further wait for loading to end.
        QTRY_COMPARE_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYBOOKINGDETAIL")), 2, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QCOMPARE(m_central.count(QStringLiteral("CHECKOUT")), 1);
        // The record is the one filed by knownNode, changed in place. The central service is told
        // as well, at least once, through UPDATE_SIP_JOINS.
        QCOMPARE(join->status, QStringLiteral("DISCONNECTED"));
        QVERIFY(m_central.count(QStringLiteral("UPDATE_SIP_JOINS")) >= 1);
        QCOMPARE(labelText("statusChip"), QStringLiteral("Completed"));
        QCOMPARE(detail.actionButton()->text(), QStringLiteral("Rate"));
    }

    void checkOutFailures_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("server error") << Reply::json({{"e", 1}}, 500);
        QTest::newRow("connection dropped") << Reply::dropConnection();
    }

    // A failed check-out must change nothing: the node stays APPROVED, the chip stays, and the
    // request count of 1 shows that there was no reload. The user gets one generic snack bar.
    void checkOutFailures()
    {
        QFETCH(Reply, reply);
        std::shared_ptr<SipJoinModel> join = knownNode();
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 3, m_node.hostname())));
        m_central.on(QStringLiteral("CHECKOUT"), reply);
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        detail.state()->checkOut();
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("CHECKOUT")) >= 1 && !detail.state()->isPending(), 15000);
        QVERIFY(!detail.state()->isLoading());
        QCOMPARE(ui::SnackBars::history().size(), 1);
        QVERIFY(ui::SnackBars::history().first().startsWith(QStringLiteral("There was an error processing your request.")));
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QCOMPARE(labelText("statusChip"), QStringLiteral("Checked in"));
        QCOMPARE(m_central.count(QStringLiteral("GET_MYBOOKINGDETAIL")), 1);
    }

    // Before the booking has loaded the room host is the placeholder's empty text: the button is off and a
    // call adds no join record.
    void callBeforeLoad()
    {
        // The reply is held back for 500 ms, so the checks up to the wait run while the detail is
        // still loading.
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"),
                     bt::detailReply(bt::booking(QStringLiteral("b-7"), 2, m_node.hostname())).after(std::chrono::milliseconds(500)));
        BookingDetail &detail = open();
        QVERIFY(detail.state()->isLoading());
        QVERIFY(!detail.callButton()->isEnabled());
        detail.state()->call();
        testenv::nothingMoreWithin(50);
        // Names the case to avoid, a record filed under an empty hostname; the next line then
        // rules out records under other names.
        QVERIFY(!Globals::sip_joins.contains(QString()));
        QVERIFY(Globals::sip_joins.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QVERIFY(detail.callButton()->isEnabled());
    }

    // A loaded booking whose room names no node: still no record under the empty host.
    void callWithoutRoomHost()
    {
        // Status 3 would normally join the room's node during the load. With an empty host neither
        // the load nor the call may file a record.
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 3, QString())));
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QVERIFY(!detail.callButton()->isEnabled());
        detail.state()->call();
        testenv::nothingMoreWithin(50);
        QVERIFY(Globals::sip_joins.isEmpty());
    }

    // The call button joins the room's node whatever the status, once per double click.
    void callJoinsTheRoomNode()
    {
        // Status 4 is chosen because its own action is "Rate", so the join can come only from the
        // call button.
        nodeAccepts();
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), 4, m_node.hostname())));
        BusRecorder home(*Globals::app().homeStreamController);
        BookingDetail &detail = open();
        QTRY_VERIFY_WITH_TIMEOUT(!detail.state()->isLoading(), 15000);
        QTest::mouseClick(detail.callButton(), Qt::LeftButton);
        detail.state()->call();
        QTRY_COMPARE_WITH_TIMEOUT(home.withAction(QStringLiteral("joined")).size(), 1, 15000);
        QTRY_VERIFY(!detail.state()->isPending());
        testenv::nothingMoreWithin(200);
        QCOMPARE(home.withAction(QStringLiteral("joined")).size(), 1);
        // A single call accounts for both join requests, and the single "joined" message above
        // shows that the second click added nothing. No hub is made in this case.
        QCOMPARE(m_node.count(QStringLiteral("join")), 2);
    }

    // An empty id fails at once, so isFailed is checked without waiting for a reply.
    void emptyScreenOkReloadsTheBookings()
    {
        BusRecorder bookings(*Globals::app().bookingsStreamController);
        BookingDetail &detail = open(QString());
        QVERIFY(detail.state()->isFailed());
        auto *ok = detail.findChild<QPushButton *>(QStringLiteral("emptyOk"));
        auto *back = detail.findChild<QPushButton *>(QStringLiteral("emptyGoBack"));
        // "Go back" is clicked first and must post nothing on the bookings bus. The one message
        // expected in the end is from "Ok"; a post from both buttons would make two.
        QTest::mouseClick(back, Qt::LeftButton);
        QTest::mouseClick(ok, Qt::LeftButton);
        QTRY_COMPARE(bookings.messages, QStringList{QStringLiteral("action=reload")});
        testenv::nothingMoreWithin(50);
        QCOMPARE(bookings.messages.size(), 1);
    }
};

// Widgets need a QApplication, which this macro creates in a build with Qt Widgets; the guiless
// variant would not do.
QTEST_MAIN(TestBookingDetail)
#include "tst_booking_detail.moc"
