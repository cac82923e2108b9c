// The node users pages against the central and node doubles: the list's rows from MORE_USERS, its loads
// (bus actions, the app's resume, a page without a node, failures that keep the rows), the pages it opens
// and what their results do; the detail's controls and its three requests; the add and edit forms' fields,
// checks and requests. Pages open on a root window on the offscreen platform.
#include "users_test_util.h"

#include "core/async.h"
#include "home/home_pages.h"
#include "models/myContact/extension_model.h"
#include "widgets/cvUsers/admin_user_pages.h"
#include "widgets/cvUsers/cv_user_detail_page.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/cvUsers/cv_users_page_state.h"
#include "widgets/cvUsers/users_widgets.h"
#include "widgets/myContact/extensions_search_page.h"
#include "widgets/myPhone/pbx_cdr_page_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

using doubles::Reply;
using userstest::user;
using userstest::usersReply;

// Lets these two types travel in a QVariant, which the columns of the data tables and QFETCH need.
// The macro specializes a Qt template and so must stand at global scope, outside the unnamed
// namespace below.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// Requests are compared as text. The expected strings keep their keys in the order the request is
// built, not the alphabetical one, so a test fails on a changed key order as well as on a changed
// value.
QString dump(const Json &j) { return QString::fromStdString(j.dump()); }

// Reduces the rows to their titles, so that one comparison covers the number of rows, their names
// and their order.
QStringList titles(const QList<CvUsersPageState::Row> &rows)
{
    QStringList out;
    for (const auto &r : rows)
        out << r.title;
    return out;
}

} // namespace

// One central double and one node double serve the whole run; init() and cleanup() put them and
// the app state back around each test. Some tests drive a state object alone, others build the
// page around it and click its controls. Nearly every check ends at one of three places: the
// requests the node double received, the snack bar history, or the shared records. The signed-in
// user is carol with session sess-42, which is why both appear in the expected requests.
class TestUsers : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    QWidget m_root;
    // The node in use, selected anew by init() with the role admin, so a test may change it
    // without touching the next one.
    std::shared_ptr<SipJoinModel> m_join;
    // The record the list fills. The test holds it as well as the list state, so it outlives a
    // state that is destroyed during a load.
    std::shared_ptr<MoreCvUsersModel> m_users;

    // Built from the members at the time of the call, so it has to be called after init() has made
    // the node and the users record.
    HomePageContext context() const { return userstest::usersContext(m_join, m_app.session, m_users); }

    // A list state on the selected node, opened, its first load done.
    std::unique_ptr<CvUsersPageState> openList(const Json &items)
    {
        // The reply has to be in place before initState(), which sets off the first load.
        m_node.on(QStringLiteral("MORE_USERS"), Reply::json(usersReply(items)));
        auto state = std::make_unique<CvUsersPageState>(context());
        state->initState();
        // QTRY_VERIFY leaves the enclosing function with a bare return, which would not compile in
        // one that returns a pointer; the lambda gives it a void function to leave. Both
        // conditions are needed: loading() can be false before the load has begun, and the request
        // count can rise before its reply is handled. On a timeout the test is marked as failed,
        // but the state is still returned.
        [&] { QTRY_VERIFY(m_node.count(QStringLiteral("MORE_USERS")) >= 1 && !state->loading()); }();
        return state;
    }

    // Puts rows into the shared record without a request, through the same parser a reply goes
    // through. Tests use it to have rows on screen before a load that fails.
    void fillList(const Json &items)
    {
        m_users->items = MoreCvUsersModel::fromJson(QStringLiteral("pbx"), usersReply(items)["data"]).items;
    }

private Q_SLOTS:
    // Runs once, before the first test. If a double does not start, QtTest runs none of the tests.
    // The root host has to be set before any page is pushed.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_root.resize(600, 800);
        ui::Navigator::setRootHost(&m_root);
        m_root.show();
    }

    // Runs before every test function and again before every row of its data table, so no row sees
    // the replies or requests of the one before.
    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_join = userstest::selectNode(m_node, QStringLiteral("admin"));
        m_users = std::make_shared<MoreCvUsersModel>();
        // The snack history is compared as a whole list, so a message left over from an earlier
        // test would fail the next.
        hometest::clearSnacks();
    }

    // Runs after a failed test too, so it cannot count on pages having been closed. Pages go
    // first, then the events they left behind, then the node record, and the app last: work that
    // still needs the node finds it there.
    void cleanup()
    {
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        // Closing a page can leave deferred deletions and resumed coroutines in the event queue;
        // they run here, before m_join is let go.
        testenv::drainEvents();
        m_join.reset();
        m_app.close();
    }

    // ---- the list ----

    void rows_data()
    {
        QTest::addColumn<Json>("item");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        // carol is the "me" of the request in rows(). The match is on the user name, so the name
        // Carol Jones gives way to "Me". The subtitle has a space after every number, the last one
        // included.
        QTest::newRow("the signed-in user reads Me whatever the name")
            << user("carol", "Carol Jones", {"1001"}) << "Me" << "1001 ";
        QTest::newRow("another user: the name") << user("ann@example.org", "Ann Lee", {"1002", "1003"}) << "Ann Lee" << "1002 1003 ";
        QTest::newRow("no name: Unknown, no extensions: no subtitle") << user("x@example.org", "") << "Unknown" << "";
        // Seven numbers of four digits, each with its space, make 35 characters: the first 30 are
        // kept and "..." is added. The next row has six numbers, exactly 30 characters, and must
        // come through without the dots; together they fix the limit.
        QTest::newRow("seven extensions: cut after 30 characters")
            << user("bob", "Bob", userstest::numbers(1001, 7)) << "Bob" << "1001 1002 1003 1004 1005 1006 ...";
        QTest::newRow("exactly 30 characters: whole") << user("bob", "Bob", userstest::numbers(1001, 6)) << "Bob"
                                                      << "1001 1002 1003 1004 1005 1006 ";
        QTest::newRow("markup in a name stays text") << user("eve", "<b>Eve</b>") << "<b>Eve</b>" << "";
    }

    // Takes a user from the node's reply through the load to the finished row, so parsing and
    // formatting are checked together.
    void rows()
    {
        QFETCH(Json, item);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        const auto state = openList(Json::array({item}));
        const auto rows = state->rows();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().title, title);
        QCOMPARE(rows.first().subtitle, subtitle);
        // The request names the signed-in user and asks for the first page only.
        QCOMPARE(dump(m_node.received(QStringLiteral("MORE_USERS")).first().inner),
                 QStringLiteral(R"({"type":"MORE_USERS","q":"","me":"carol","skip":0})"));
    }

    // The names are out of alphabetical order, so sorting them would show. In the second user name
    // the blank becomes %20 and the slash %2F; a bare slash would split the name into two path
    // segments. An empty user name gets the general picture.
    void rowsKeepTheNodesOrderAndPictureAddress()
    {
        const auto state = openList(Json::array({user("zed", "Zed"), user("a b/c", "Al"), user("", "Nobody")}));
        const auto rows = state->rows();
        // The extra parentheses keep the macro from taking the commas inside the braces for
        // separators between its arguments.
        QCOMPARE(titles(rows), (QStringList{"Zed", "Al", "Nobody"}));
        // A user name is one path segment of the picture's address, whatever it holds.
        QVERIFY(rows.at(1).avatarUrl.endsWith(QStringLiteral("/images/a%20b%2Fc.png")));
        QVERIFY(rows.at(2).avatarUrl.endsWith(QStringLiteral("/images/no-image-profile.jpg")));
        // The list lives in the shared record the page refills in place.
        QCOMPARE(m_users->items.size(), 3);
    }

    // A load pings the node first and asks for the users only after a good answer, so the two ping
    // rows expect no MORE_USERS request. In the other rows the request goes out and its answer is
    // bad. Two statuses count, the HTTP one and the statusCode in the body: 200 in the body does
    // not make up for HTTP 500.
    void failedLoads_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("snack");
        QTest::addColumn<bool>("asked");
        QTest::newRow("node does not answer its ping") << "PING" << Reply::dropConnection() << "502: No network connection!" << false;
        QTest::newRow("ping refused") << "PING" << Reply::json({{"statusCode", 500}}, 500) << "502: No network connection!" << false;
        QTest::newRow("users refused by the node") << "MORE_USERS" << Reply::json({{"statusCode", 403}}) << "Unable to load users." << true;
        QTest::newRow("users: HTTP 500") << "MORE_USERS" << Reply::json({{"statusCode", 200}}, 500) << "Unable to load users." << true;
        QTest::newRow("users: broken JSON") << "MORE_USERS" << Reply::raw("{\"statusCode\":200,", 200) << "Unable to load users." << true;
        QTest::newRow("users: data of the wrong type")
            << "MORE_USERS" << Reply::json({{"statusCode", 200}, {"data", {{"items", "nope"}}}}) << "Unable to load users." << true;
    }

    // A failed load keeps the rows that were there and says why.
    void failedLoads()
    {
        QFETCH(QString, type);
        QFETCH(Reply, reply);
        QFETCH(QString, snack);
        QFETCH(bool, asked);
        // The rows are in the shared record before the state exists, so what is found there at the
        // end can be told from what a load brought.
        fillList(Json::array({user("ann", "Ann"), user("bob", "Bob")}));
        m_node.on(type, reply);
        CvUsersPageState state(context());
        state.initState();
        // The snack is waited for before loading() is looked at. The other way round, the check
        // could pass before the load had even begun.
        QTRY_COMPARE(ui::SnackBars::history(), QStringList{snack});
        QTRY_VERIFY(!state.loading());
        QCOMPARE(titles(state.rows()), (QStringList{"Ann", "Bob"}));
        // Shows at which of the two steps the load stopped, which the rows and the snack alone do
        // not prove.
        QCOMPARE(m_node.count(QStringLiteral("MORE_USERS")) > 0, asked);
    }

    // Neither the global selection nor the page's own context has a node here: the first is reset
    // and the second gets a record with an empty host name. The load still starts, but ends with
    // the same message as a failed ping, and the node hears nothing, not even a ping.
    void noNodeSelected()
    {
        fillList(Json::array({user("ann", "Ann")}));
        Globals::sipjoinSelected.reset();
        CvUsersPageState state(userstest::usersContext(std::make_shared<SipJoinModel>(QString(), QString()), m_app.session, m_users));
        // With the delay at 150 ms, the look after 60 ms falls inside the wait and must find no
        // load started.
        state.firstLoadDelay = std::chrono::milliseconds(150);
        state.initState();
        testenv::nothingMoreWithin(60);
        QCOMPARE(state.loadsStarted(), 0); // the first load waits
        QTRY_COMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("502: No network connection!")});
        QCOMPARE(titles(state.rows()), QStringList{QStringLiteral("Ann")});
        QCOMPARE(m_node.count(), 0);
    }

    // Actions fall into three groups: those that load the users again, which also redraws; those
    // that only redraw, since they change what the rows show but not who is in the list; and the
    // rest, which the page ignores.
    void mainBus_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<bool>("redraws");
        QTest::newRow("reload") << "reload" << true << true;
        QTest::newRow("reload_extensions") << "reload_extensions" << true << true;
        QTest::newRow("AMI_AOR_LIST_COMPLETE") << "AMI_AOR_LIST_COMPLETE" << true << true;
        QTest::newRow("MORE_EXTENSIONS 200") << "MORE_EXTENSIONS 200" << false << true;
        QTest::newRow("HOLD") << "HOLD" << false << true;
        QTest::newRow("UNHOLD") << "UNHOLD" << false << true;
        QTest::newRow("ON_AMI_CORESHOWCHANNELSCOMPLETE") << "ON_AMI_CORESHOWCHANNELSCOMPLETE" << false << true;
        QTest::newRow("CONTACT_STATUS") << "CONTACT_STATUS" << false << true;
        QTest::newRow("anything else") << "NEW_MESSAGE_AVAILABLE" << false << false;
    }

    // The count and the spy start after the first load is over, so neither includes it.
    void mainBus()
    {
        QFETCH(QString, action);
        QFETCH(bool, loads);
        QFETCH(bool, redraws);
        const auto state = openList(Json::array({user("ann", "Ann")}));
        const int before = m_node.count(QStringLiteral("MORE_USERS"));
        QSignalSpy changed(state.get(), &CvUsersPageState::changed);
        Globals::app().mainStreamController->add(bus::message(action));
        if (loads) {
            // Waiting for the request before loading() avoids reading the idle state from before
            // the message was handled.
            QVERIFY(m_node.waitForRequests(QStringLiteral("MORE_USERS"), before + 1));
            QTRY_VERIFY(!state->loading());
        } else {
            // Nothing signals that a load did not happen, so the test watches for 150 ms and then
            // checks that the count stood still.
            testenv::nothingMoreWithin(150);
            QCOMPARE(m_node.count(QStringLiteral("MORE_USERS")), before);
        }
        QCOMPARE(changed.count() > 0, redraws);
    }

    // The first state sets the scene and the second is the one tested. Becoming active loads;
    // hiding and suspending do not.
    void lifecycle_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("loads");
        QTest::newRow("resumed") << int(Qt::ApplicationInactive) << int(Qt::ApplicationActive) << true;
        QTest::newRow("hidden") << int(Qt::ApplicationActive) << int(Qt::ApplicationHidden) << false;
        QTest::newRow("suspended") << int(Qt::ApplicationInactive) << int(Qt::ApplicationSuspended) << false;
    }

    void lifecycle()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(bool, loads);
        const auto state = openList(Json::array({user("ann", "Ann")}));
        state->didChangeAppLifecycleState(Qt::ApplicationState(first));
        // The first state can start a load of its own, as Active does in the row "hidden". It has
        // to end before the count is taken, or it would be mixed up with the second state's.
        QTRY_VERIFY(!state->loading());
        const int before = state->loadsStarted();
        QSignalSpy changed(state.get(), &CvUsersPageState::changed);
        state->didChangeAppLifecycleState(Qt::ApplicationState(second));
        // The page redraws on a change of state whether or not it loads.
        QVERIFY(changed.count() >= 1);
        // Compared without waiting: the load must be counted by the time the call returns.
        QCOMPARE(state->loadsStarted(), before + (loads ? 1 : 0));
    }

    // The reply is held back for 300 ms so that the state is destroyed while its request is open.
    // The load must then finish without the state: it writes to the shared record, which the test
    // still holds, and shows no snack.
    void closedPageStillFillsTheList()
    {
        m_node.on(QStringLiteral("MORE_USERS"), Reply::json(usersReply(Json::array({user("ann", "Ann")}))).after(std::chrono::milliseconds(300)));
        auto state = std::make_unique<CvUsersPageState>(context());
        state->initState();
        // Makes sure the request is out before the state goes; otherwise there would be no load to
        // outlive it.
        QVERIFY(m_node.waitForRequests(QStringLiteral("MORE_USERS")));
        state.reset();
        QTRY_COMPARE(m_users->items.size(), 1);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    // ---- pages opened from the list ----

    void detailResults_data()
    {
        // An empty result stands for a page closed without a value. The list loads again for
        // "reload", whether it comes from the detail or from the edit form the detail led to, and
        // not for a page that was just closed.
        QTest::addColumn<QString>("detailResult");
        QTest::addColumn<QString>("editResult"); // "-": the edit form is not reached
        QTest::addColumn<int>("loads");
        QTest::newRow("detail: reload") << "reload" << "-" << 1;
        QTest::newRow("detail: closed by back") << "" << "-" << 0;
        QTest::newRow("edit, then reload") << "edit" << "reload" << 1;
        QTest::newRow("edit, then closed") << "edit" << "" << 0;
    }

    // Follows the chain of pages. In the row "edit, then reload" the edit button closes the
    // detail, the list opens the edit form for the same user, that form is closed with "reload",
    // and the load count ends one above where it began.
    void detailResults()
    {
        QFETCH(QString, detailResult);
        QFETCH(QString, editResult);
        QFETCH(int, loads);
        const auto state = openList(Json::array({user("ann", "Ann", {"201"})}));
        const int before = state->loadsStarted();
        const auto ann = m_users->items.first();
        // openDetail() lasts until the page it opens is closed. It is started without waiting, so
        // that the test can go on and work that page itself.
        async::detached(state->openDetail(ann), QStringLiteral("test"));
        QTRY_VERIFY(userstest::topPage<CvUserDetailPage>());
        auto *detail = userstest::topPage<CvUserDetailPage>();
        QCOMPARE(detail->state()->user(), ann);
        // Compares pointers: the detail must work on the very node record the list has, not on a
        // copy with the same contents.
        QCOMPARE(detail->state()->node(), m_join);
        if (detailResult.isEmpty())
            ui::Navigator::popFrom(detail);
        else if (detailResult == QLatin1String("edit"))
            detail->editButton()->click();
        else
            ui::Navigator::popFrom(detail, QVariant(detailResult));
        if (editResult != QLatin1String("-")) {
            QTRY_VERIFY(userstest::topPage<AdminEditUserPage>());
            auto *edit = userstest::topPage<AdminEditUserPage>();
            QCOMPARE(edit->state()->user(), ann);
            if (editResult.isEmpty())
                edit->closeButton()->click();
            else
                ui::Navigator::popFrom(edit, QVariant(editResult));
        }
        QTRY_COMPARE(ui::Navigator::root()->depth(), 0);
        // The first comparison passes as soon as the expected number is reached, which for 0 is at
        // once. The pause and the second comparison catch a load that comes late or twice.
        QTRY_COMPARE(state->loadsStarted(), before + loads);
        testenv::nothingMoreWithin(50);
        QCOMPARE(state->loadsStarted(), before + loads);
    }

    // Closing the add form or the search gives the list no reason to load. The add form must be on
    // the node that is selected in the app.
    void addAndSearchDoNotReload()
    {
        const auto state = openList(Json::array({user("ann", "Ann")}));
        const int before = state->loadsStarted();
        async::detached(state->openAdd(), QStringLiteral("test"));
        QTRY_VERIFY(userstest::topPage<AdminAddUserPage>());
        QCOMPARE(userstest::topPage<AdminAddUserPage>()->state()->node(), Globals::sipjoinSelected);
        userstest::topPage<AdminAddUserPage>()->closeButton()->click();
        QTRY_COMPARE(ui::Navigator::root()->depth(), 0);
        async::detached(state->openSearch(), QStringLiteral("test"));
        QTRY_VERIFY(userstest::topPage<ExtensionsSearchPage>());
        ui::Navigator::root()->pop();
        QTRY_COMPARE(ui::Navigator::root()->depth(), 0);
        // Gives a load that should not happen time to start before the count is compared.
        testenv::nothingMoreWithin(50);
        QCOMPARE(state->loadsStarted(), before);
    }

    // The hub's page 8 and the call records' "show_users" open this list.
    void hubAndCallRecordsOpenTheList()
    {
        // Set before either page is made, since both lists ask the node for their users.
        m_node.on(QStringLiteral("MORE_USERS"), Reply::json(usersReply(Json::array({user("ann", "Ann")}))));
        HomePageContext context;
        context.join = m_join;
        // The page has no parent widget here, so the pointer owns it; static_cast below is sound
        // because the qobject_cast has just been checked.
        std::unique_ptr<QWidget> page(HomePages::make(HomePages::Users, context));
        QVERIFY(qobject_cast<CvUsersPage *>(page.get()));
        QCOMPARE(static_cast<CvUsersPage *>(page.get())->state()->node(), m_join);
        page.reset();

        PBXCDRPageState records(QStringLiteral("1001"), hometest::hubContext());
        // The call records push the list themselves, so it is looked for on top of the navigator
        // and its rows are awaited, which shows that this list loads from the node as well.
        async::detached(records._handleShowUsers(), QStringLiteral("test"));
        QTRY_VERIFY(userstest::topPage<CvUsersPage>());
        auto *list = userstest::topPage<CvUsersPage>();
        QTRY_COMPARE(titles(list->state()->rows()), QStringList{QStringLiteral("Ann")});
        ui::Navigator::popFrom(list);
        QTRY_COMPARE(ui::Navigator::root()->depth(), 0);
    }

    // ---- the detail ----

    void detailControls_data()
    {
        // Two conditions make up the table. Edit needs an admin, block needs a record other than
        // one's own, and remove needs both. So an admin on carol's record gets edit alone, and an
        // employee on ann's gets block alone.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("remove");
        QTest::newRow("admin, another user: everything") << "admin" << "ann" << true << true << true;
        QTest::newRow("admin, own record: edit only") << "admin" << "carol" << true << false << false;
        QTest::newRow("not admin, another user: block only") << "employee" << "ann" << false << true << false;
        QTest::newRow("not admin, own record: nothing") << "employee" << "carol" << false << false << false;
    }

    // The role is changed before the page is built, as the page decides in its constructor which
    // controls to make. A control the viewer may not use is missing altogether, so its getter
    // returns null; code that calls these getters has to check.
    void detailControls()
    {
        QFETCH(QString, role);
        QFETCH(QString, shown);
        QFETCH(bool, edit);
        QFETCH(bool, block);
        QFETCH(bool, remove);
        m_join->nodeUser->roleid = role;
        CvUserDetailPage page(userstest::record(user(shown.toStdString(), "Some One", {"201", "202"})), m_join, m_app.session);
        QCOMPARE(page.editButton() != nullptr, edit);
        QCOMPARE(page.blockRow() != nullptr, block);
        QCOMPARE(page.removeRow() != nullptr, remove);
        // The extensions and Chat and Call are there for every viewer.
        QCOMPARE(page.extensionRows().size(), 2);
        // Found by object name, so these names belong to what the page promises its tests.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("chatButton")));
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("callButton")));
    }

    // An empty name reads Unknown, while the user name is shown as it is.
    void detailNameAndEmptyExtensions()
    {
        CvUserDetailPage page(userstest::record(user("<i>x</i>", "")), m_join, m_app.session);
        QCOMPARE(page.findChild<QLabel *>(QStringLiteral("detailName"))->text(), QStringLiteral("Unknown"));
        QLabel *username = page.findChild<QLabel *>(QStringLiteral("detailUsername"));
        QCOMPARE(username->text(), QStringLiteral("<i>x</i>"));
        // text() returns the same string in any format, so the check of the text alone would pass
        // even if the label rendered the tags. The format check shows that it does not.
        QCOMPARE(username->textFormat(), Qt::PlainText);
        QVERIFY(page.extensionRows().isEmpty());
        // The card stays even when it has no rows.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("extensionsCard")));
    }

    // A filled blockedby means the user is blocked. The flag is the state asked for, so it is the
    // opposite of the present one: "" sends true, "dave" sends false.
    void block_data()
    {
        QTest::addColumn<QString>("blockedby");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("flag");
        QTest::newRow("not blocked: blocks") << "" << "Block this Caller" << "true";
        QTest::newRow("blocked: unblocks") << "dave" << "Unblock this Caller" << "false";
    }

    // The request's blockedby is the signed-in user in both rows, so carol can lift a block that
    // dave set. Success closes the page with "reload", which makes the list load again.
    void block()
    {
        QFETCH(QString, blockedby);
        QFETCH(QString, text);
        QFETCH(QString, flag);
        CvUserDetailPage page(userstest::record(user("ann", "Ann", {}, blockedby.toStdString())), m_join, m_app.session);
        QCOMPARE(page.blockRow()->text(), text);
        QSignalSpy closed(page.state(), &CvUserDetailPageState::closeRequested);
        const auto ok = testenv::await(page.state()->_blockCaller());
        // await() gives an optional: the first half fails if no result came at all, the second if
        // the request was not successful.
        QVERIFY(ok && *ok);
        QCOMPARE(dump(m_node.received(QStringLiteral("BLOCK_USER")).first().inner),
                 QStringLiteral(R"({"type":"BLOCK_USER","session":"sess-42","blockedby":"carol","blockeduser":"ann","isblocked":%1})").arg(flag));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("reload"));
    }

    // Cancel and Remove are answered on the same page one after the other, which also shows that
    // the row can be used again after a cancelled question.
    void removeUser()
    {
        CvUserDetailPage page(userstest::record(user("ann", "Ann")), m_join, m_app.session);
        QSignalSpy closed(page.state(), &CvUserDetailPageState::closeRequested);
        // Asked first: Cancel sends nothing.
        page.removeRow()->click();
        QTRY_VERIFY(userstest::alertOpen());
        QVERIFY(userstest::answerAlert(QStringLiteral("Cancel")));
        // Leaves time for a request that Cancel should have prevented.
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_node.count(QStringLiteral("ADMIN_DELETE_USER")), 0);
        QCOMPARE(closed.count(), 0);
        page.removeRow()->click();
        QTRY_VERIFY(userstest::alertOpen());
        QVERIFY(userstest::answerAlert(QStringLiteral("Remove")));
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(closed.first().first().toString(), QStringLiteral("reload"));
        QCOMPARE(dump(m_node.received(QStringLiteral("ADMIN_DELETE_USER")).first().inner),
                 QStringLiteral(R"({"type":"ADMIN_DELETE_USER","admin":"carol","session":"sess-42","username":"ann"})"));
    }

    // Passing true skips the question and goes straight on to the deletion. Without a user name
    // there is nobody to delete, so the call returns false and sends nothing to the node.
    void removeUserWithoutUserName()
    {
        CvUserDetailPageState state(userstest::record(user("", "Ghost")), m_join, m_app.session);
        const auto ok = testenv::await(state._adminDeleteUser(true));
        QVERIFY(ok && !*ok);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(), 0);
    }

    // The test keeps its own pointer to the record, to see afterwards that the page changed the
    // shared object and not just its own rows.
    void deleteExtension()
    {
        const auto ann = userstest::record(user("ann", "Ann", {"201", "202"}));
        CvUserDetailPage page(ann, m_join, m_app.session);
        // Searched inside the row, since the delete buttons of the rows share one object name and
        // a search of the whole page could find another's.
        page.extensionRows().first()->findChild<QToolButton *>(QStringLiteral("deleteExtension"))->click();
        QTRY_VERIFY(userstest::alertOpen());
        QVERIFY(userstest::answerAlert(QStringLiteral("Delete")));
        QVERIFY(m_node.waitForRequests(QStringLiteral("DELETE_USER_EXTENSION")));
        QCOMPARE(dump(m_node.received(QStringLiteral("DELETE_USER_EXTENSION")).first().inner),
                 QStringLiteral(R"({"type":"DELETE_USER_EXTENSION","admin":"carol","session":"sess-42","username":"ann","extennum":"201"})"));
        // The extension is gone from the page and from the record the list shares.
        QTRY_COMPARE(page.extensionRows().size(), 1);
        QCOMPARE(page.extensionRows().first()->findChild<QLabel *>(QStringLiteral("extensionTitle"))->text(), QStringLiteral("#202"));
        QCOMPARE(ann->extens.size(), 1);
    }

    // Each of the three requests is refused in its own way or ways: by the statusCode in the body,
    // by HTTP, by a body that is not JSON, or by a lost connection. They end in the same message
    // for the same request, so the user is not told which it was.
    void refusedRequests_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<QString>("snack");
        QTest::newRow("block refused") << "BLOCK_USER" << Reply::json({{"statusCode", 403}}) << "Unable to block this caller. Try again later.";
        QTest::newRow("block: HTTP 500") << "BLOCK_USER" << Reply::json({{"statusCode", 200}}, 500) << "Unable to block this caller. Try again later.";
        QTest::newRow("block: broken reply") << "BLOCK_USER" << Reply::raw("<html>", 200) << "Unable to block this caller. Try again later.";
        QTest::newRow("remove refused") << "ADMIN_DELETE_USER" << Reply::json({{"statusCode", 500}}) << "Unable to remove this user. Try again later.";
        QTest::newRow("remove: connection dropped") << "ADMIN_DELETE_USER" << Reply::dropConnection() << "Unable to remove this user. Try again later.";
        QTest::newRow("extension delete refused") << "DELETE_USER_EXTENSION" << Reply::json({{"statusCode", 404}})
                                                  << "Unable to delete extension 201. Try again later.";
    }

    // A refusal changes nothing, closes nothing and says so; the button works again afterwards.
    void refusedRequests()
    {
        QFETCH(QString, type);
        QFETCH(Reply, reply);
        QFETCH(QString, snack);
        m_node.on(type, reply);
        const auto ann = userstest::record(user("ann", "Ann", {"201"}));
        CvUserDetailPageState state(ann, m_join, m_app.session);
        QSignalSpy closed(&state, &CvUserDetailPageState::closeRequested);
        std::optional<bool> ok;
        // The state is used without a page, and true answers the question of the two deletions
        // beforehand, so no alert has to be handled here.
        if (type == QLatin1String("BLOCK_USER"))
            ok = testenv::await(state._blockCaller());
        else if (type == QLatin1String("ADMIN_DELETE_USER"))
            ok = testenv::await(state._adminDeleteUser(true));
        else
            ok = testenv::await(state._deleteUserExtension(QStringLiteral("201"), true));
        QVERIFY(ok && !*ok);
        QCOMPARE(ui::SnackBars::history(), QStringList{snack});
        QCOMPARE(closed.count(), 0);
        QCOMPARE(ann->extens.size(), 1);
        QVERIFY(!ann->blocked);
        // A flag left set after a failure would keep its control locked. Deletions of extensions
        // are tracked by number, so the check has to name the one that was tried.
        QVERIFY(!state.isBusy(CvUserDetailPageState::Request::Block));
        QVERIFY(!state.isBusy(CvUserDetailPageState::Request::DeleteUser));
        QVERIFY(!state.isBusy(CvUserDetailPageState::Request::DeleteExtension, QStringLiteral("201")));
    }

    // The reply takes 300 ms, which keeps the first request open while a second is tried. The
    // second call returns false at once and sends nothing; the node has counted one request at the
    // end.
    void oneBlockRequestAtATime()
    {
        m_node.on(QStringLiteral("BLOCK_USER"), Reply::json({{"statusCode", 200}}).after(std::chrono::milliseconds(300)));
        CvUserDetailPage page(userstest::record(user("ann", "Ann")), m_join, m_app.session);
        page.blockRow()->click();
        // The click starts the request, and the wait makes sure it is under way before the second
        // call is made.
        QTRY_VERIFY(page.blockRow()->isBusy());
        QVERIFY(!page.blockRow()->isEnabled());
        const auto second = testenv::await(page.state()->_blockCaller());
        QVERIFY(second && !*second);
        // Set up after the second call but before the first reply, so the one signal it counts
        // comes from the first request.
        QSignalSpy closed(page.state(), &CvUserDetailPageState::closeRequested);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(m_node.count(QStringLiteral("BLOCK_USER")), 1);
    }

    // ---- the forms ----

    void roles()
    {
        // The order matters: the menu is built in it, and tests pick Admin by its position, index
        // 2.
        const QList<SipRoleModel> expected{{"Employee", "employee"}, {"Customer", "customer"}, {"Admin", "admin"}, {"Guest", "guest"}};
        QCOMPARE(AdminUserFormState::roles(), expected);
        AdminAddUserPage page(m_join);
        QStringList entries;
        // An entry shows the label and carries the value the node knows as its data.
        for (QAction *a : page.roleMenu()->actions())
            entries << a->text() + QLatin1Char('=') + a->data().toString();
        QCOMPARE(entries, (QStringList{"Employee=employee", "Customer=customer", "Admin=admin", "Guest=guest"}));
        QCOMPARE(page.state()->role.text(), QStringLiteral("Guest"));
        // Choosing an entry puts the label "Admin" into the field, not the value "admin";
        // addRequest() checks that the value is what gets sent.
        page.roleMenu()->actions().at(2)->trigger();
        QCOMPARE(page.state()->role.text(), QStringLiteral("Admin"));
        QCOMPARE(page.roleField()->property("text").toString(), QStringLiteral("Admin"));
    }

    // The user name needs more than three characters once the blanks around it are gone. "a@b" has
    // three and fails, "a@bc" has four and passes, and "  a@b  " is seven as typed but three when
    // trimmed. A last name of one blank counts as missing.
    void addValidation_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<QString>("snack"); // empty: sent
        QTest::newRow("three characters") << "a@b" << "Ann" << "Lee" << "Invalid Username!";
        QTest::newRow("four characters pass") << "a@bc" << "Ann" << "Lee" << "";
        QTest::newRow("blanks do not count") << "  a@b  " << "Ann" << "Lee" << "Invalid Username!";
        QTest::newRow("everything missing") << "" << "" << "" << "Invalid Username, Firstname, Lastname!";
        QTest::newRow("only the last name missing") << "ann@example.org" << "Ann" << " " << ", Lastname!";
        QTest::newRow("only the first name missing") << "ann@example.org" << "" << "Lee" << ", Firstname!";
    }

    void addValidation()
    {
        QFETCH(QString, email);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(QString, snack);
        AdminAddUserPage page(m_join);
        QSignalSpy closed(page.state(), &AdminUserFormState::closeRequested);
        page.state()->email.setText(email);
        page.state()->firstname.setText(first);
        page.state()->lastname.setText(last);
        // Goes through the state and not the button, so that the result of the submission can be
        // read.
        const auto ok = testenv::await(page.state()->submit());
        QVERIFY(ok);
        if (snack.isEmpty()) {
            QVERIFY(*ok);
            QCOMPARE(m_node.count(QStringLiteral("admin_add_user")), 1);
            QCOMPARE(closed.count(), 1);
            // A successful add closes without a value, so the list behind it does not load again;
            // the edit form closes with "reload" instead.
            QVERIFY(!closed.first().first().value<std::optional<QString>>());
            return;
        }
        QVERIFY(!*ok);
        QCOMPARE(ui::SnackBars::history(), QStringList{snack});
        // The form keeps the message without the exclamation mark that the snack adds.
        QCOMPARE(page.state()->message + QStringLiteral("!"), snack);
        // The page is not shown in this test, so isVisible() would be false for any child.
        // isVisibleTo() tells whether the tile would show if the page did.
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("messageTile"))->isVisibleTo(&page));
        QCOMPARE(closed.count(), 0);
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(QStringLiteral("admin_add_user")), 0);
    }

    // The template's places are the role, the mail subject and the mail body. The e-mail address
    // is sent twice, as username and as email, and the name is made of the first and last name.
    void addRequest_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("fromMenu");
        QTest::addColumn<bool>("sendEmail");
        QTest::addColumn<QString>("expected");
        const QString body = QStringLiteral(R"({"type":"admin_add_user","admin":"carol","name":"ann lee","firstname":"ann","lastname":"lee",)"
                                            R"("username":"ann@example.org","email":"ann@example.org","password":"","roleid":"%1","exten":"105x",)"
                                            R"("emailsubject":"%2","emailbody":"%3","upsert":true,"device_token":"push-token-1","sessionid":"sess-42"})");
        QTest::newRow("role from the menu, e-mail sent")
            << "Admin" << true << true
            << body.arg(QStringLiteral("admin"), QStringLiteral("Extension request."),
                        QStringLiteral("Hi, your extension # is ready. Download the corvane app now."));
        // A role that is not in the menu is accepted. It is sent trimmed and in lower case, and
        // without an e-mail the subject and body go out empty.
        QTest::newRow("role typed by hand, no e-mail") << "  Front Desk " << false << false << body.arg(QStringLiteral("front desk"), QString(), QString());
    }

    void addRequest()
    {
        QFETCH(QString, role);
        QFETCH(bool, fromMenu);
        QFETCH(bool, sendEmail);
        QFETCH(QString, expected);
        AdminAddUserPage page(m_join);
        AdminUserFormState *form = page.state();
        form->email.setText(QStringLiteral("  Ann@Example.ORG "));
        form->firstname.setText(QStringLiteral("  ANN "));
        form->lastname.setText(QStringLiteral("Lee  "));
        form->exten.setText(QStringLiteral(" 105X "));
        // The menu row picks the entry at index 2, Admin; the other writes into the field, as
        // typing would.
        if (fromMenu)
            page.roleMenu()->actions().at(2)->trigger();
        else
            form->role.setText(role);
        // The box starts ticked on this form, so one click turns the e-mail off.
        if (!sendEmail)
            page.sendEmailBox()->click();
        QCOMPARE(form->sendEmail, sendEmail);
        page.submitButton()->click();
        QVERIFY(m_node.waitForRequests(QStringLiteral("admin_add_user")));
        QCOMPARE(dump(m_node.received(QStringLiteral("admin_add_user")).first().inner), expected);
        // The fields show what was sent.
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("firstnameField"))->text(), QStringLiteral("ann"));
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QStringLiteral("ann@example.org"));
        // The role is the exception: the field loses its blanks but keeps its capitals, so "Front
        // Desk" stays on screen while "front desk" is sent.
        QCOMPARE(form->role.text(), fromMenu ? QStringLiteral("Admin") : QStringLiteral("Front Desk"));
    }

    // A refused or failed add keeps the form and everything typed, and Submit works again.
    void refusedAdd_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("node refuses") << Reply::json({{"statusCode", 409}, {"message", "exists"}});
        QTest::newRow("HTTP 500") << Reply::json({{"statusCode", 200}}, 500);
        QTest::newRow("connection dropped") << Reply::dropConnection();
        QTest::newRow("garbage") << Reply::raw("not json", 200);
    }

    // The values are already trimmed and in lower case, so the form's own tidying cannot change
    // them and a difference afterwards would mean that something typed was lost.
    void refusedAdd()
    {
        QFETCH(Reply, reply);
        m_node.on(QStringLiteral("admin_add_user"), reply);
        AdminAddUserPage page(m_join);
        QSignalSpy closed(page.state(), &AdminUserFormState::closeRequested);
        page.state()->email.setText(QStringLiteral("ann@example.org"));
        page.state()->firstname.setText(QStringLiteral("ann"));
        page.state()->lastname.setText(QStringLiteral("lee"));
        page.state()->exten.setText(QStringLiteral("105"));
        const auto ok = testenv::await(page.state()->submit());
        QVERIFY(ok && !*ok);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Unable to add this user. Try again later.")});
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("emailField"))->text(), QStringLiteral("ann@example.org"));
        QCOMPARE(page.findChild<QLineEdit *>(QStringLiteral("extenField"))->text(), QStringLiteral("105"));
        // A button still disabled after a failure would leave the user no second try.
        QVERIFY(page.submitButton()->isEnabled());
    }

    // The record has a host name and is approved but holds no keys. It is also entered in the
    // global table under its host name, so that a lookup there finds this one. The submission
    // fails before anything is sent, and the user gets one message.
    void addWithoutKeysKeepsTheForm()
    {
        auto keyless = std::make_shared<SipJoinModel>(m_node.hostname(), QStringLiteral("APPROVED"));
        Globals::sip_joins.insert(keyless->hostname, keyless);
        AdminAddUserPage page(keyless);
        page.state()->email.setText(QStringLiteral("ann@example.org"));
        page.state()->firstname.setText(QStringLiteral("ann"));
        page.state()->lastname.setText(QStringLiteral("lee"));
        const auto ok = testenv::await(page.state()->submit());
        QVERIFY(ok && !*ok);
        QCOMPARE(m_node.count(QStringLiteral("admin_add_user")), 0);
        QCOMPARE(ui::SnackBars::history().size(), 1);
    }

    // The same rule as for blocking: while the reply is held back for 300 ms, the button is
    // disabled, the busy sign shows, and a second submission returns false without a request.
    void oneSubmitAtATime()
    {
        m_node.on(QStringLiteral("admin_add_user"), Reply::json({{"statusCode", 200}}).after(std::chrono::milliseconds(300)));
        AdminAddUserPage page(m_join);
        QSignalSpy closed(page.state(), &AdminUserFormState::closeRequested);
        page.state()->email.setText(QStringLiteral("ann@example.org"));
        page.state()->firstname.setText(QStringLiteral("ann"));
        page.state()->lastname.setText(QStringLiteral("lee"));
        page.submitButton()->click();
        QTRY_VERIFY(page.state()->submitting());
        QVERIFY(!page.submitButton()->isEnabled());
        QVERIFY(page.findChild<QWidget *>(QStringLiteral("submitBusy"))->isVisibleTo(&page));
        const auto second = testenv::await(page.state()->submit());
        QVERIFY(second && !*second);
        QTRY_COMPARE(closed.count(), 1);
        QCOMPARE(m_node.count(QStringLiteral("admin_add_user")), 1);
    }

    // Both forms run through one test because the refresh button does the same to some fields and
    // not to others.
    void refresh_data()
    {
        QTest::addColumn<bool>("edit");
        QTest::newRow("add form") << false;
        QTest::newRow("edit form") << true;
    }

    // Refresh empties the extensions and sets the role to Guest on both forms. The names and the
    // e-mail are emptied on the add form but kept on the edit form, where they belong to an
    // existing user. The mail subject and body stay on both.
    void refresh()
    {
        QFETCH(bool, edit);
        const auto ann = userstest::record(user("ann", "Ann Lee", {"201"}));
        // The two branches have different types, so one is cast to the common base class; the
        // other then converts to it.
        std::unique_ptr<AdminUserFormPage> page(edit ? static_cast<AdminUserFormPage *>(new AdminEditUserPage(m_join, ann))
                                                     : new AdminAddUserPage(m_join));
        AdminUserFormState *form = page->state();
        form->email.setText(QStringLiteral("x@y.z"));
        form->firstname.setText(QStringLiteral("Ann"));
        form->lastname.setText(QStringLiteral("Lee"));
        form->exten.setText(QStringLiteral("201"));
        form->role.setText(QStringLiteral("Admin"));
        form->subject.setText(QStringLiteral("S"));
        form->body.setText(QStringLiteral("B"));
        page->refreshButton()->click();
        QCOMPARE(form->exten.text(), QString());
        QCOMPARE(form->role.text(), QStringLiteral("Guest"));
        QCOMPARE(form->firstname.text(), edit ? QStringLiteral("Ann") : QString());
        QCOMPARE(form->lastname.text(), edit ? QStringLiteral("Lee") : QString());
        QCOMPARE(form->email.text(), edit ? QStringLiteral("x@y.z") : QString());
        QCOMPARE(form->subject.text(), QStringLiteral("S"));
        QCOMPARE(form->body.text(), QStringLiteral("B"));
    }

    // The form starts from the record: extensions one to a line, the role as stored, and the
    // e-mail box off, unlike on the add form. There is no field for the e-mail address, and the
    // request takes the user name from the record.
    void editForm()
    {
        Json u = user("ann@example.org", "Ann Lee", {"201", "202"});
        u["roleid"] = "Customer";
        const auto ann = userstest::record(u);
        AdminEditUserPage page(m_join, ann);
        AdminUserFormState *form = page.state();
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("emailField")));
        QVERIFY(!page.findChild<QWidget *>(QStringLiteral("messageTile")));
        // Every number ends in a line break, the last one too. The request below has "201\n202",
        // so the final break is trimmed before sending.
        QCOMPARE(form->exten.text(), QStringLiteral("201\n202\n"));
        auto *extenField = page.findChild<QPlainTextEdit *>(QStringLiteral("extenField"));
        QVERIFY(extenField);
        QCOMPARE(extenField->toPlainText(), QStringLiteral("201\n202\n"));
        QCOMPARE(form->firstname.text(), QStringLiteral("Ann"));
        QCOMPARE(form->role.text(), QStringLiteral("Customer"));
        QVERIFY(!form->sendEmail);
        QVERIFY(!page.sendEmailBox()->isChecked());
        form->firstname.setText(QStringLiteral(" Ann "));
        QSignalSpy closed(form, &AdminUserFormState::closeRequested);
        page.submitButton()->click();
        QTRY_COMPARE(closed.count(), 1);
        // The result is stored as an optional string, so it has to be read back as exactly that
        // type; asking for another would give an empty value.
        QCOMPARE(closed.first().first().value<std::optional<QString>>(), std::optional<QString>(QStringLiteral("reload")));
        // The names are trimmed but keep their capitals here, while the add form sends them in
        // lower case; the role is put in lower case on both. In the raw string \n is a backslash
        // and an n, which is how JSON text writes a line break.
        QCOMPARE(dump(m_node.received(QStringLiteral("admin_edit_user")).first().inner),
                 QStringLiteral(R"({"type":"admin_edit_user","admin":"carol","firstname":"Ann","lastname":"Lee","username":"ann@example.org",)"
                                R"("roleid":"customer","exten":"201\n202","emailsubject":"","emailbody":"","device_token":"push-token-1","sessionid":"sess-42"})"));
        // The names stay as typed on the form; only the request has them trimmed.
        QCOMPARE(form->firstname.text(), QStringLiteral(" Ann "));
    }

    // Unlike the add form, the edit form demands no names: empty fields are accepted and sent as
    // empty strings.
    void editWithEverythingCleared()
    {
        AdminEditUserPage page(m_join, userstest::record(user("ann", "Ann Lee", {"201"})));
        AdminUserFormState *form = page.state();
        for (ui::TextController *c : {&form->role, &form->exten, &form->firstname, &form->lastname, &form->subject, &form->body})
            c->clear();
        // The box starts off, so this click turns the e-mail on. The empty subject and body in the
        // request therefore come from the cleared fields and not from an e-mail that was switched
        // off.
        page.sendEmailBox()->click();
        const auto ok = testenv::await(form->submit());
        QVERIFY(ok && *ok);
        QCOMPARE(dump(m_node.received(QStringLiteral("admin_edit_user")).first().inner),
                 QStringLiteral(R"({"type":"admin_edit_user","admin":"carol","firstname":"","lastname":"","username":"ann","roleid":"",)"
                                R"("exten":"","emailsubject":"","emailbody":"","device_token":"push-token-1","sessionid":"sess-42"})"));
    }

    // The extensions are edited first, so the last check tells whether the typed text survived or
    // the form went back to the record's "201".
    void refusedEditKeepsTheForm()
    {
        m_node.on(QStringLiteral("admin_edit_user"), Reply::json({{"statusCode", 401}}));
        AdminEditUserPage page(m_join, userstest::record(user("ann", "Ann Lee", {"201"})));
        QSignalSpy closed(page.state(), &AdminUserFormState::closeRequested);
        page.state()->exten.setText(QStringLiteral("201\n305"));
        const auto ok = testenv::await(page.state()->submit());
        QVERIFY(ok && !*ok);
        QCOMPARE(closed.count(), 0);
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Unable to save this user. Try again later.")});
        QCOMPARE(page.findChild<QPlainTextEdit *>(QStringLiteral("extenField"))->toPlainText(), QStringLiteral("201\n305"));
    }

    // Any one of the three flags by itself turns the colour from red to blue. The comparisons look
    // at which channel is stronger and not at exact values, so the shades may change without
    // breaking the test.
    void checkBoxColours()
    {
        const QColor red = AdminUserFormPage::_getColor(false, false, false);
        const QColor blue = AdminUserFormPage::_getColor(false, true, false);
        QVERIFY(red != blue);
        QCOMPARE(AdminUserFormPage::_getColor(true, false, false), blue);
        QCOMPARE(AdminUserFormPage::_getColor(false, false, true), blue);
        QVERIFY(red.red() > red.blue());
        QVERIFY(blue.blue() > blue.red());
    }
};

// The test object has a widget as a member, and a widget may not be made before the application
// exists; hence this order. It also means that the test object is destroyed first.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestUsers test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_users.moc"
