// The hub's shell: the menu with its entries, badges and page selection, the page switch through the one
// page factory, the header with the account selection and the account sheet, the start-up with and without
// joins, and the view (offscreen): page area, menu buttons, a dragged miniature and the logout dialog; names
// from outside shown as written.
#include "central_double.h"
#include "home_test_util.h"
#include "node_double.h"
#include "uploads_double.h"

#include "core/connectivity_events.h"
#include "core/settings.h"
#include "home/home_page_widget.h"
#include "ui/toolkit.h"
#include "utils/sleep_manager.h"
#include "widgets/myPhone/call_screen_state.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <local_notifications_desktop.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace hometest;
using doubles::Reply;

// QTest keeps table values as meta types, and this makes a whole prepared reply one, so that the
// table of failedJoinsLoadIsTold can have a reply as its column. The macro has to stand outside
// any namespace and ahead of that table.
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// Keeps the order of the menu, so a comparison with the result checks the order of the entries as
// well as which of them are shown.
QStringList visibleLabels(const QList<HomeMenuEntry> &menu)
{
    QStringList out;
    for (const HomeMenuEntry &e : menu)
        if (e.visible)
            out << e.label;
    return out;
}

// The result points into the given build and must not be used beyond it. An unknown label gives
// nullptr, and the tests dereference the result straight away, so the label has to be one the menu
// holds; a hidden entry is found too.
const HomeMenuEntry *entry(const HomeBuild &build, const QString &label)
{
    for (const HomeMenuEntry &e : build.menu)
        if (e.label == label)
            return &e;
    return nullptr;
}

} // namespace

// Each test puts joins, accounts and the session into Globals and then drives a hub over them.
// Tests of the menu and header use m_hub, which has no view and did not run its start-up; tests of
// the start-up or the view drop m_hub first and make a hub of their own, so that a posted action
// reaches one hub and the listener counts come out right.
class TestHomePage : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // The node that does answer: a test that needs replies uses its hostname, while names such as
    // quiet.example stand for nodes nobody answers for. It runs through the whole test case, and
    // init() clears its replies and counts through resetDoubles.
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    // Held by pointer so that the fake agents exist from initTestCase() to cleanupTestCase() and
    // not for the whole life of the test object.
    std::unique_ptr<jt::FakeAgents> m_agents;
    // The hub without a view. cleanup() resets it again, which does nothing when a test has
    // already dropped it.
    std::unique_ptr<HomePageWidgetState> m_hub;

    // Enters an approved, connected join under its host but selects nothing; the caller sets
    // Globals::sipjoinSelected itself. menuSelection passes the node double's hostname to get a
    // join whose requests are answered.
    std::shared_ptr<SipJoinModel> quietNode(const QString &host = QStringLiteral("quiet.example"))
    {
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("APPROVED"));
        join->name = QStringLiteral("Quiet node");
        join->connected = true;
        Globals::sip_joins.insert(host, join);
        return join;
    }

    // The account's server and the selected join share one hostname. They have to agree: an
    // account of another node makes the next build start a switch to that node, as the
    // accountSwitch tests show. Globals::sips is replaced as a whole, so a test appends further
    // accounts after this call, not before.
    void selectQuietNode()
    {
        auto join = quietNode();
        Globals::sipjoinSelected = join;
        auto account = jt::plainAccount(join->hostname, QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = account;
    }

    // Lets work already queued run first, so that the build reflects what the test has just set.
    // The reference is to the hub's own build; a test reads it before it causes another one.
    const HomeBuild &buildNow()
    {
        settle(20);
        return m_hub->build();
    }

    // The hub filling a 1000 × 700 root window of its own, shown.
    static HomePageWidget *showHubIn(QWidget &window)
    {
        // The account sheet and the logout dialog are looked up later as children of this window,
        // so it is made the root view before the hub's view goes in.
        ui::installRootView(&window);
        // The expected geometries rest on this size: a call window covers 1000 × 700, and its 200
        // wide miniature starts at x = 1000 − 200 = 800.
        window.resize(1000, 700);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the view is as high as the window, which the check of the page area's
        // height (700 less the chrome) counts on.
        layout->setContentsMargins(0, 0, 0, 0);
        // The window owns the view. Callers keep the window on the stack, so the view and its hub
        // are gone when the test returns, before cleanup() closes the app state.
        auto *view = new HomePageWidget(&window);
        layout->addWidget(view);
        window.show();
        return view;
    }

private Q_SLOTS:
    // If a double does not start, QVERIFY fails here and QtTest runs none of the tests, rather
    // than letting each one wait for its timeouts.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    // The order matters: doubles and app state are reset first and the hub is made last, so that
    // it starts from the fresh state. The snack bars and the log are emptied because tests compare
    // the whole snack history and search the log.
    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        // A conversation left chosen by an earlier test would make the Messages entry open page 13
        // instead of the inbox, page 2.
        Globals::app().chatInboxRow = CvInboxModel();
        Globals::app().chatContact = CvContactModel();
        Logger::clear();
        clearSnacks();
        m_hub = makeHub();
        // These tests do not go through initState(), which is what ends the loading otherwise;
        // with the flag down a build has the menu and the header to look at.
        m_hub->_isLoading = false;
    }

    // Runs after a failed test too, where a QCOMPARE has left the test function early. The hub
    // goes first, while the state it works on is still open.
    void cleanup()
    {
        m_hub.reset();
        // The indexes of Calls, Users and Chat, the pages for which tests set makers. Some of
        // those makers hold references to local variables of the test, so none may stay behind
        // once it has returned.
        for (int i : {1, 8, 13})
            HomePages::setMaker(i, {});
        // Tests without a window may have no root navigator, hence the check. Routes left open by
        // a view test are popped, and the short wait lets the work this queues finish before the
        // app state closes.
        ui::Navigator::root() ? ui::Navigator::root()->popAll() : void();
        settle(20);
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- menu ----

    void menuEntries_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<int>("missed");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("callsBadge");
        // What a plain user of a connected node sees, apart from Logout. Admins get Users and Logs
        // in addition; without a connection Calls, Messages and Web drop out.
        const QString all = QStringLiteral("Extensions,Calls,Messages,Connections,Web,Contacts,My Account");
        // The badge is capped: 150 missed calls read "100+", 3 read "3", and 0 gives an empty text
        // rather than "0".
        QTest::newRow("admin, connected, 150 missed") << "admin" << true << 150
            << (all + QStringLiteral(",Users,Logs,Logout")).split(QLatin1Char(',')) << "100+";
        QTest::newRow("admin, not connected") << "admin" << false << 3
            << QStringLiteral("Extensions,Connections,Contacts,My Account,Users,Logs,Logout").split(QLatin1Char(',')) << "3";
        QTest::newRow("plain user, no missed call") << "default" << true << 0
            << (all + QStringLiteral(",Logout")).split(QLatin1Char(',')) << "";
    }

    // The three properties of the selected join that decide the menu are set before the build,
    // which reads them from there.
    void menuEntries()
    {
        QFETCH(QString, role);
        QFETCH(bool, connected);
        QFETCH(int, missed);
        QFETCH(QStringList, visible);
        QFETCH(QString, callsBadge);
        selectQuietNode();
        Globals::sipjoinSelected->connected = connected;
        Globals::sipjoinSelected->nodeUser->roleid = role;
        Globals::sipjoinSelected->nodeUser->missed = missed;
        const HomeBuild &b = buildNow();
        // Hidden entries stay in the list with their visible flag down, so the size is 10 in each
        // row: the seven common entries, Users, Logs and Logout. This is also why the badge of
        // Calls can be checked in the row where Calls is hidden.
        QCOMPARE(b.menu.size(), 10);
        QCOMPARE(visibleLabels(b.menu), visible);
        QCOMPARE(entry(b, QStringLiteral("Calls"))->badge, callsBadge);
        // The hub stands on page 0, so Extensions is the outlined entry.
        QVERIFY(entry(b, QStringLiteral("Extensions"))->outlined);
        QVERIFY(!entry(b, QStringLiteral("Logout"))->outlined);
    }

    void menuSelection()
    {
        // The node double is the selected node: clearing a count asks it afresh.
        auto join = quietNode(m_node.hostname());
        Globals::sipjoinSelected = join;
        Globals::sips = {jt::plainAccount(join->hostname, QStringLiteral("1001"))};
        Globals::sipSelected = Globals::sips.first();
        auto user = join->nodeUser;
        user->missed = 4;
        user->unreadmessages = 2;
        // A start on Contacts, so that the first tap has a previous page that differs from the
        // default 0.
        m_hub->_pageIndex = 5;
        m_hub->tapMenuEntry(QStringLiteral("Calls"));
        QCOMPARE(m_hub->_pageIndex, 1);
        QCOMPARE(m_hub->_previousPageIndex, 5);
        QCOMPARE(user->missed, 0);
        // Setting the missed count from 4 to 0 sends one PING to the node. The second tap on Calls
        // finds 0 and sends none.
        QVERIFY(m_node.waitForRequests(QStringLiteral("PING"), 1));
        m_hub->tapMenuEntry(QStringLiteral("Calls")); // nothing to clear: not asked again
        m_hub->tapMenuEntry(QStringLiteral("Extensions"));
        QCOMPARE(Globals::currentExtensionsView, QStringLiteral("grid"));
        QCOMPARE(m_hub->_pageIndex, 0);
        QCOMPARE(m_hub->_previousPageIndex, 1);
        m_hub->tapMenuEntry(QStringLiteral("Messages"));
        QCOMPARE(m_hub->_pageIndex, 2);
        QCOMPARE(user->unreadmessages, 0);
        // The count runs over the whole test: one PING for the missed calls and one for the unread
        // messages.
        QVERIFY(m_node.waitForRequests(QStringLiteral("PING"), 2));
        QVERIFY(entry(buildNow(), QStringLiteral("Messages"))->outlined);
        // A surplus request would arrive late, so the final count is taken after a quiet spell.
        // Without the wait the check could pass before a third PING came in.
        testenv::nothingMoreWithin(200);
        QCOMPARE(m_node.count(QStringLiteral("PING")), 2);
    }

    void messagesTwiceReloadsTheInbox()
    {
        selectQuietNode();
        BusRecorder main(*Globals::app().mainStreamController);
        m_hub->tapMenuEntry(QStringLiteral("Messages"));
        QTRY_COMPARE(m_hub->_pageIndex, 2);
        // The reload is posted with a delay, so an empty recorder right after the tap would prove
        // nothing; the test has to sit out a long silence first.
        testenv::nothingMoreWithin(2400);
        QVERIFY(main.messages.isEmpty()); // the first choice came from another page

        // Started before the tap, so the measured time can only be longer than the hub's own
        // delay. The lower limit is the thing checked; the 30 s below merely leave room for a slow
        // machine.
        QElapsedTimer sinceTap;
        sinceTap.start();
        m_hub->tapMenuEntry(QStringLiteral("Messages"));
        settle();
        // The condition for a reload: the previous page and the current one are both the inbox,
        // index 2.
        QCOMPARE(m_hub->_previousPageIndex, 2);
        QTRY_COMPARE_WITH_TIMEOUT(main.actions(), QStringList{QStringLiteral("reload_chatinbox")}, 30000);
        QVERIFY(waitedFor(sinceTap, HomePageWidgetState::kChatInboxReloadDelayMs));
        // Every build while both are the inbox posts one more.
        m_hub->setState();
        QTRY_COMPARE_WITH_TIMEOUT(main.count(QStringLiteral("reload_chatinbox")), 2, 4000);
    }

    void messagesReopensTheConversation()
    {
        selectQuietNode();
        QString shownWith;
        // The maker notes the row and the contact it is handed, which shows that the conversation
        // reaches the page through the context of the build.
        HomePages::setMaker(HomePages::Chat, [&shownWith](const HomePageContext &c) -> QWidget * {
            shownWith = c.chatInboxRow.id + QLatin1Char('/') + c.chatContact.to;
            return new QLabel(QStringLiteral("chat"));
        });
        Globals::app().chatInboxRow.id = QStringLiteral("inbox-7");
        Globals::app().chatContact.to = QStringLiteral("bob");
        // A conversation is opened by an action on the home bus, not by a menu tap. Page 13 has no
        // entry of its own, so Messages is outlined for it as well as for page 2.
        post(QStringLiteral("action=show_chat_page"));
        settle();
        QCOMPARE(m_hub->_pageIndex, 13);
        QVERIFY(entry(m_hub->lastBuild(), QStringLiteral("Messages"))->outlined);
        // Through another entry and back: the conversation again.
        m_hub->_onMenuTapped(13);
        // Leaves the conversation for another page. The chosen row stays in the app state, and
        // this is what the next tap on Messages goes by when it picks 13 over 2.
        m_hub->tapMenuEntry(QStringLiteral("Contacts"));
        QCOMPARE(m_hub->_previousPageIndex, 13);
        m_hub->tapMenuEntry(QStringLiteral("Messages"));
        QCOMPARE(m_hub->_pageIndex, 13);
        QCOMPARE(buildNow().pageIndex, 13);
        // The factory is called directly since there is no view here; the page has no parent and
        // is deleted by hand.
        QWidget *page = HomePages::make(13, m_hub->lastBuild().page);
        delete page;
        QCOMPARE(shownWith, QStringLiteral("inbox-7/bob"));

        // Without a chosen row the inbox is shown and becomes the page index.
        Globals::app().chatInboxRow = CvInboxModel();
        // A build can change the hub: with an empty row, page 13 has nothing to show, so the build
        // falls back to 2 and writes this into _pageIndex as well.
        QCOMPARE(buildNow().pageIndex, 2);
        QCOMPARE(m_hub->_pageIndex, 2);
    }

    void webOpensTheNodePageOncePerTap_data()
    {
        QTest::addColumn<QString>("homepage");
        QTest::addColumn<QString>("opened");
        QTest::newRow("without scheme") << "node.example/welcome" << "https://node.example/welcome";
        QTest::newRow("http") << "http://node.example/" << "http://node.example/";
        QTest::newRow("none: the product's site from the settings") << "" << "https://site.example/corvane";
    }

    void webOpensTheNodePageOncePerTap()
    {
        QFETCH(QString, homepage);
        QFETCH(QString, opened);
        // The settings take the variable in on reload(), so each change of it is followed by one.
        // The guard undoes both, also when a check below leaves the test early.
        qputenv("CORVANE_PRODUCT_WEB_SITE", "site.example/corvane");
        DeploymentSettings::reload();
        const auto restore = qScopeGuard([] {
            qunsetenv("CORVANE_PRODUCT_WEB_SITE");
            DeploymentSettings::reload();
        });
        selectQuietNode();
        Globals::sipjoinSelected->homepageurl = homepage;
        QStringList urls;
        connect(m_hub.get(), &HomePageWidgetState::webPageOpened, this, [&urls](const QString &u) { urls << u; });
        m_hub->tapMenuEntry(QStringLiteral("Web"));
        settle();
        // Two more builds while the hub stands on the web page: the opening belongs to the tap,
        // and a redraw must not open the browser again.
        m_hub->setState();
        settle();
        m_hub->setState();
        settle();
        QCOMPARE(m_hub->_pageIndex, 3);
        QCOMPARE(urls, QStringList{opened});
        // The page index is 3 already, yet a new tap counts anew, so the same address is opened a
        // second time.
        m_hub->tapMenuEntry(QStringLiteral("Web"));
        settle();
        QCOMPARE(urls, (QStringList{opened, opened}));
    }

    // ---- pages ----

    void pagesComeFromTheFactory()
    {
        selectQuietNode();
        Globals::sipSelected->auth_user = QStringLiteral("1042");
        QStringList made;
        HomePages::setMaker(HomePages::Calls, [&made](const HomePageContext &c) -> QWidget * {
            made << c.ownExtension;
            return new QLabel(c.ownExtension);
        });
        // A page that fails while it is made must not take the hub down: make() catches the
        // exception, writes its text to the console and returns null.
        HomePages::setMaker(HomePages::Users, [](const HomePageContext &) -> QWidget * {
            throw std::runtime_error("no users today");
        });
        ConsoleCapture console;
        QCOMPARE(HomePages::pageName(1), QStringLiteral("PBXCDRPage"));
        QCOMPARE(HomePages::pageName(6), QString());
        // The header of the same build hands the page its extension.
        const HomeBuild &b = buildNow();
        QCOMPARE(b.page.ownExtension, QStringLiteral("1042"));
        // Nothing takes over the page in this test, so the unique_ptr deletes it.
        std::unique_ptr<QWidget> calls(HomePages::make(1, b.page));
        QVERIFY(calls);
        QCOMPARE(made, QStringList{QStringLiteral("1042")});
        QVERIFY(!HomePages::make(8, b.page));
        QVERIFY(console.anyContains(QStringLiteral("4075: ex= no users today")));
        // Index 6 has no page, as its empty name shows, and 99 lies beyond the pages; both give
        // null instead of a page.
        QVERIFY(!HomePages::make(6, b.page));
        QVERIFY(!HomePages::make(99, b.page));
    }

    // ---- header ----

    void headerSelectsTheFirstUsableAccountOnce()
    {
        auto join = quietNode();
        Globals::sipjoinSelected = join;
        Globals::session->user.fullName = QStringLiteral("Carol Jones");
        // The two ways in which an account is unusable: one has no server, the other no extension.
        // Neither may be selected, although the second belongs to the selected node.
        auto noServer = jt::plainAccount(QString(), QStringLiteral("1000"));
        auto noExtension = jt::plainAccount(join->hostname, QString());
        auto usable = jt::plainAccount(join->hostname, QStringLiteral("1001"));
        Globals::sips = {noServer, noExtension};
        m_hub->setState();
        // setState() only asks for a build, so the count is polled. The quiet spell after it would
        // reveal a hub that keeps asking for builds because it finds no account to select.
        QTRY_COMPARE(m_hub->buildCount(), quint64(1));
        testenv::nothingMoreWithin(200);
        // Only unusable accounts: nothing selected, an empty header, and no more builds than asked for.
        QCOMPARE(m_hub->buildCount(), quint64(1));
        QVERIFY(!m_hub->lastBuild().header.shown);
        // The selected account is an object with an empty server, not a null pointer, even though
        // the log line speaks of null. Code that asks whether an account is selected has to look
        // at the server.
        QVERIFY(Globals::sipSelected->sip_server.isEmpty());
        QVERIFY(logTexts().contains(QStringLiteral("1:3527: Globals.sipSelected == null")));
        // Without a usable account the build also marks the selected join as not connected.
        QVERIFY(!join->connected);

        Globals::sips << usable;
        m_hub->setState();
        // One build from before, one asked for here, and one more which the selection of the
        // account sets off: 1 + 1 + 1 = 3. The new build finds the account selected and asks for
        // no other.
        QTRY_COMPARE(m_hub->buildCount(), quint64(3));
        testenv::nothingMoreWithin(200);
        QCOMPARE(Globals::sipSelected, usable);
        QCOMPARE(m_hub->buildCount(), quint64(3));
        const HomeHeader &h = m_hub->lastBuild().header;
        QVERIFY(h.shown);
        QCOMPARE(h.fullName, QStringLiteral("Carol Jones"));
        QCOMPARE(h.extension, QStringLiteral("1001"));
        QCOMPARE(h.nodeName, QStringLiteral("Quiet node"));
        QVERIFY(!h.registered);
        // The extension is also kept in a static member, outside the build.
        QCOMPARE(HomePageWidgetState::_ownExtension, QStringLiteral("1001"));
    }

    // The header's picture address holds the user name as one encoded path segment inside "/images/": a
    // name with "/", ".." or an encoded slash reaches no other folder of the uploads service. Checked where it
    // counts, at the uploads double, through the probe the header's picture goes through.
    void headerAvatarIsOneSegmentInImages_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "carol" << "/images/carol.png";
        // Each "/" becomes %2F, and the "%" of the already encoded slash becomes %25, so "%2F"
        // turns into "%252F" and decodes back to the name as given. The two dots stay, but with
        // the slash encoded they are no segment of their own.
        QTest::newRow("dot segments and an encoded slash") << "../up/a%2Fb" << "/images/..%2Fup%2Fa%252Fb.png";
        // The ending is appended to the name, so ".." plus ".png" gives a file name with three
        // dots in a row, not a step up to the parent folder.
        QTest::newRow("only dots") << ".." << "/images/...png";
        // Unencoded, "?" and "#" would end the path and cut the name off after "a".
        QTest::newRow("query and fragment marks") << "a?b=1#c" << "/images/a%3Fb%3D1%23c.png";
        // Non-ASCII letters are encoded by their UTF-8 bytes: "ë" is C3 AB. A space becomes %20,
        // not "+".
        QTest::newRow("space and non-ASCII") << "Zoë M" << "/images/Zo%C3%AB%20M.png";
    }

    void headerAvatarIsOneSegmentInImages()
    {
        QFETCH(QString, username);
        QFETCH(QString, path);
        // The double takes over the uploads address of the app. The guard is declared before the
        // double and so runs after it is destroyed, which puts the old address back last.
        const QUrl before = DeploymentSettings::current().uploadsUrl;
        const auto restore = qScopeGuard([before] { doubles::UploadsDouble::pointAppAt(before); });
        doubles::UploadsDouble uploads;
        QVERIFY(uploads.start());
        // Any path is answered with a picture, so a wrong path would not fail the probe; the
        // comparison of the received path has to find it.
        uploads.setFallback(Reply::raw("png", 200, "image/png"));
        selectQuietNode();
        Globals::session->user.username = username;
        m_hub->setState();
        QTRY_VERIFY(m_hub->lastBuild().header.shown);
        const HomeHeader &h = m_hub->lastBuild().header;
        QVERIFY(h.shown);
        // With the path removed, scheme, host and port remain: the user name must not be able to
        // change these either.
        QCOMPARE(QUrl(h.avatarUrl).adjusted(QUrl::RemovePath), uploads.url());
        // Compared in the fully encoded form, since a decoded path would show "%2F" and "/" alike.
        QCOMPARE(QUrl(h.avatarUrl).path(QUrl::FullyEncoded), path);

        const auto probed = testenv::await(Globals::getImgUrl(h.avatarUrl));
        QVERIFY(probed && probed->has_value());
        QCOMPARE(uploads.received().size(), 1);
        QCOMPARE(uploads.received().first().path, path);
    }

    void otherAccountsAreOfOtherNodes()
    {
        selectQuietNode();
        // A second account on the selected node is no alternative to switch to, so the list of
        // other accounts stays empty.
        auto second = jt::plainAccount(QStringLiteral("quiet.example"), QStringLiteral("1002"));
        Globals::sips << second;
        // The full name "UNKNOWN" counts as no name, and the header then shows an empty text.
        Globals::session->user.fullName = QStringLiteral("UNKNOWN");
        QVERIFY(buildNow().header.otherAccounts.isEmpty());
        QCOMPARE(m_hub->lastBuild().header.fullName, QString());

        auto elsewhere = jt::plainAccount(QStringLiteral("far.example"), QStringLiteral("3001"));
        Globals::sips << elsewhere;
        QCOMPARE(buildNow().header.otherAccounts, QList<std::shared_ptr<SipModel>>{elsewhere});
    }

    void accountSwitchJoinsTheOtherNodeOnce()
    {
        selectQuietNode();
        const QString host = m_node.hostname();
        auto join = std::make_shared<SipJoinModel>(host, QStringLiteral("DISCONNECTED"));
        // The record takes both values from the node double, so that the hub and the node work
        // with the same ones.
        join->kiv_key = m_node.kivKey();
        join->kiv_iv = m_node.kivIv();
        Globals::sip_joins.insert(host, join);
        // The answer is held back for 600 ms. The five builds below take about 5 × 30 = 150 ms, so
        // they all fall into the time in which the switch is under way.
        m_node.on(QStringLiteral("join"), Reply::json(Json{{"statusCode", 200}}).after(std::chrono::milliseconds(600)));
        BusRecorder home(*Globals::app().homeStreamController);

        m_hub->selectAccount(jt::plainAccount(host, QStringLiteral("1001")));
        // Builds while the node is asked start no second switch.
        for (int i = 0; i < 5; ++i) {
            testenv::nothingMoreWithin(30);
            m_hub->setState();
        }
        // The mark, kept per host, is what stops further builds from starting the switch again. It
        // is still set here and has to be gone once "joined" was posted.
        QVERIFY(m_hub->joinSwitchInFlight(host));
        QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("joined")), 1, 20000);
        // One request in spite of the repeated builds. The single "Loading..." below shows the
        // same from the user's side.
        QCOMPARE(m_node.count(QStringLiteral("join")), 1);
        QCOMPARE(Globals::sipjoinSelected, join);
        QCOMPARE(join->status, QStringLiteral("APPROVED"));
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Loading...")});
        // The chosen host is also written to the stored settings, not just to Globals.
        QCOMPARE(m_app.plain(QStringLiteral("sip_selected_hostname")), host);
        QVERIFY(!m_hub->joinSwitchInFlight(host));
    }

    void accountSwitchToAnAbsentNode()
    {
        selectQuietNode();
        // The node double is reachable but refuses the PING with 503, and the hub takes this for
        // an absent node without trying to join.
        m_node.on(QStringLiteral("PING"), Reply::json(Json::object(), 503));
        const QString host = m_node.hostname();
        m_hub->selectAccount(jt::plainAccount(host, QStringLiteral("1001")));
        // The second snack bar is meant. value(1) gives an empty text while there is only one, so
        // the polling can begin before the message is there.
        QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::history().value(1), QStringLiteral("2495: %1 is NOT available!").arg(host), 20000);
        // A record was made for it; the selection of the node stays as it was.
        QVERIFY(Globals::sip_joins.contains(host));
        QCOMPARE(Globals::sipjoinSelected->hostname, QStringLiteral("quiet.example"));
    }

    // ---- start-up ----

    void offlineStartStillShowsTheMenu()
    {
        m_hub.reset();
        // Set before initState(), which decides by it whether to ask the central service.
        Globals::connectivityState = platform::ConnectivityKind::None;
        auto hub = std::make_unique<HomePageWidgetState>();
        QElapsedTimer sinceInit;
        sinceInit.start();
        hub->initState();
        // The hub listens before its start-up has finished, so actions posted while it is loading
        // are not lost.
        QVERIFY(hub->dispatcher()->isSubscribed());
        QVERIFY(hub->_isLoading);
        QTRY_VERIFY_WITH_TIMEOUT(!hub->_isLoading, 30000);
        // The loading ends no earlier than the start delay, even with nothing to load.
        QVERIFY(waitedFor(sinceInit, HomePageWidgetState::kInitDelayMs));
        QTRY_VERIFY(!hub->lastBuild().loading);
        testenv::nothingMoreWithin(100);
        QCOMPARE(hub->_pageIndex, 0);
        QVERIFY(!hub->lastBuild().loading);
        QVERIFY(visibleLabels(hub->lastBuild().menu).contains(QStringLiteral("Logout")));
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral(" No internet connection!")});
        QVERIFY(!isSleepPrevented());
        // Offline the start-up sends no request at all; it does not send one and wait for it to
        // fail.
        QCOMPARE(m_central.count(), 0);
        // Back from the background the hub listens again (once).
        hub->dispatcher()->cancel();
        // The subscription is cancelled by hand to stand for a hub in the background. The second
        // resume finds it in place and must not add another, or each action would be handled
        // twice.
        hub->didChangeAppLifecycleState(HomePageWidgetState::Lifecycle::Resumed);
        QVERIFY(hub->dispatcher()->isSubscribed());
        QCOMPARE(Globals::app().homeStreamController->listenerCount(), 1);
        hub->didChangeAppLifecycleState(HomePageWidgetState::Lifecycle::Resumed);
        QCOMPARE(Globals::app().homeStreamController->listenerCount(), 1);
        hub->dispose();
        QVERIFY(!hub->dispatcher()->isSubscribed());
        QCOMPARE(Globals::app().homeStreamController->listenerCount(), 0);
    }

    void tappedCallNotificationBringsTheWindowForward()
    {
        // The two local doubles are declared before the new hub and therefore outlive it,
        // whichever way the test ends.
        m_hub.reset();
        platform::DesktopLocalNotifications notifications;
        doubles::CountingWindow desktop;
        // The casts hand the registry the interfaces and not the concrete types. Both are
        // registered before the hub is made and started.
        m_app.platform->registry.add(static_cast<platform::LocalNotifications *>(&notifications));
        m_app.platform->registry.add(static_cast<platform::WindowControl *>(&desktop));
        auto hub = makeHub();
        hub->initState();
        settle(50);
        // The payload tracked with an id decides what a response does. Id 7 is a call and brings
        // the window forward; id 8 is known and accepted but leaves the window alone; id 9 was
        // never tracked, so respond() returns false.
        notifications.track(7, QStringLiteral("incoming_call"));
        notifications.track(8, QStringLiteral("reminder"));
        QVERIFY(!notifications.respond(9, QStringLiteral("default"))); // another program's notification
        QVERIFY(notifications.respond(8, QStringLiteral("default")));
        QCOMPARE(desktop.shows, 0);
        QVERIFY(ui::SnackBars::history().isEmpty());
        QVERIFY(notifications.respond(7, QStringLiteral("default")));
        QCOMPARE(desktop.shows, 1);
        QCOMPARE(desktop.focuses, 1);
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Accepted call and app brought to front.")});
        hub.reset();
    }

    void startWithAJoinRegistersAndShowsTheAccount()
    {
        m_hub.reset();
        const QString host = m_node.hostname();
        // The central service answers with an object keyed by hostname, each value being the
        // record of one join. The accounts are not in it: they come from the node, in the "data"
        // of its answer to "join".
        Json joins = Json::object();
        joins[host.toStdString()] = Json{{"hostname", host.toStdString()}, {"status", "APPROVED"}, {"name", "Test node"},
                                         {"kiv_key", m_node.kivKey().toStdString()}, {"kiv_iv", m_node.kivIv().toStdString()}};
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins));
        Json accounts = Json::array({jt::accountRecord(host, QStringLiteral("1001"))});
        m_node.on(QStringLiteral("join"), Reply::json(Json{{"statusCode", 200}, {"data", accounts}}));
        ConsoleCapture console;

        auto hub = std::make_unique<HomePageWidgetState>();
        hub->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!hub->_isLoading, 20000);
        // Three stages, polled one after the other: the loading ends, the header gets an account,
        // and the account becomes registered. Registration runs on its own after the account is
        // shown, so the header can appear before it.
        QTRY_VERIFY_WITH_TIMEOUT(hub->lastBuild().header.shown, 10000);
        QCOMPARE(hub->lastBuild().header.extension, QStringLiteral("1001"));
        QCOMPARE(hub->lastBuild().header.nodeName, QStringLiteral("Test node"));
        QTRY_VERIFY_WITH_TIMEOUT(hub->lastBuild().header.registered, 10000);
        QCOMPARE(Globals::sipjoinSelected->hostname, host);
        QCOMPARE(hub->_pageIndex, 0);
        QVERIFY(console.anyContains(QStringLiteral("WiFi scanning is only supported on Android.")));
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 1);
        // "joined" runs the start-up once more, which loads the joins again.
        BusRecorder home(*Globals::app().homeStreamController);
        // The recorder is new, so it counts the "loaded" of the second run and not that of the
        // first.
        post(QStringLiteral("action=joined"));
        QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("loaded")), 1, 20000);
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 2);
        QCOMPARE(hub->initRuns(), 2);
        settle(300);
        hub.reset();
        // A start with an account may keep the machine awake. This ends it, as
        // offlineStartStillShowsTheMenu checks that sleep is not prevented.
        allowSleep();
    }

    // The joins load fails at start (two timeouts of the central service): the hub tries again on its own,
    // with a growing pause (here shortened), and the answer of the third try registers the account.
    void failedJoinsLoadIsRetried()
    {
        using namespace std::chrono_literals;
        m_hub.reset();
        // The first pause is 200 ms and the second 400 ms; 1000 ms is not reached. The setting is
        // static and would carry over to other hubs, so the guard resets it with an empty value.
        HomePageWidgetState::setJoinsRetryBackoff({200ms, 1000ms});
        const auto restore = qScopeGuard([] { HomePageWidgetState::setJoinsRetryBackoff({}); });
        const QString host = m_node.hostname();
        Json joins = Json::object();
        joins[host.toStdString()] = Json{{"hostname", host.toStdString()}, {"status", "APPROVED"}, {"name", "Test node"},
                                         {"kiv_key", m_node.kivKey().toStdString()}, {"kiv_iv", m_node.kivIv().toStdString()}};
        // Beyond the request's 10 s limit, twice; then at once.
        m_central.once(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins).after(11s));
        // The two single replies are used up before the standing one below gets its turn, which
        // makes the third request the first to be answered in time.
        m_central.once(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins).after(11s));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins));
        m_node.on(QStringLiteral("join"), Reply::json(Json{{"statusCode", 200}, {"data", Json::array({jt::accountRecord(host, QStringLiteral("1001"))})}}));
        ConsoleCapture console;

        auto hub = std::make_unique<HomePageWidgetState>();
        hub->initState();
        // Two requests of 10 s with pauses of 0.2 s and 0.4 s make about 20.6 s before the third
        // try; the limit of 40 s adds room for the start delay and the registration.
        QTRY_VERIFY_WITH_TIMEOUT(hub->lastBuild().header.registered, 40000);
        QCOMPARE(hub->lastBuild().header.extension, QStringLiteral("1001"));
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 3);
        QTRY_COMPARE_WITH_TIMEOUT(Globals::sipjoinSelected->hostname, host, 10000);
        QVERIFY(!hub->joinsRetryPending());
        // Each failure is told as before; the pause doubles.
        int timeouts = 0;
        // The message begins with a changing part, so it is recognised by its ending.
        for (const QString &snack : ui::SnackBars::history())
            timeouts += snack.endsWith(QLatin1String(" Request timeout!")) ? 1 : 0;
        QCOMPARE(timeouts, 2);
        QCOMPARE(console.count(QStringLiteral("The joins did not load; trying again in 0.2 s")), 1);
        QCOMPARE(console.count(QStringLiteral("The joins did not load; trying again in 0.4 s")), 1);
        hub.reset();
        allowSleep();
    }

    // A joins load that fails for a reason other than being offline is told once, however often it is tried
    // again, and the hub stands with its menu; the next good answer loads the joins.
    void failedJoinsLoadIsTold_data()
    {
        QTest::addColumn<Reply>("reply");
        // Valid JSON of the wrong shape, with status 200: the hub has to check the structure and
        // cannot go by the status alone.
        QTest::newRow("joins are a list") << Reply::raw(R"([{"hostname": "x"}])", 200, "application/json");
        QTest::newRow("joins are a text") << Reply::raw(R"("x")", 200, "application/json");
        // The outer object is right, but the value under the host is the number 5 where a record
        // belongs.
        QTest::newRow("a record is not an object") << Reply::json(Json{{"bad.example", 5}});
        QTest::newRow("status 500") << Reply::json({{"error", "boom"}}, 500);
        QTest::newRow("connection dropped") << Reply::dropConnection();
    }
    void failedJoinsLoadIsTold()
    {
        using namespace std::chrono_literals;
        QFETCH(Reply, reply);
        m_hub.reset();
        // With both values at 200 ms the pause stays short, and the three tries below come
        // quickly.
        HomePageWidgetState::setJoinsRetryBackoff({200ms, 200ms});
        const auto restore = qScopeGuard([] { HomePageWidgetState::setJoinsRetryBackoff({}); });
        // A standing reply, so the retries fail in the same way as the first load.
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), reply);
        auto hub = std::make_unique<HomePageWidgetState>();
        hub->initState();
        QTRY_VERIFY_WITH_TIMEOUT(!hub->_isLoading, 20000);
        // The first load and two retries at least, which gives a repeated message the chance to
        // appear before the messages are counted.
        QTRY_VERIFY_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYSIP_JOINS")) >= 3, 20000);
        QTRY_VERIFY(ui::SnackBars::history().count(HomePageWidgetState::kJoinsNotLoadedText) >= 1);
        testenv::nothingMoreWithin(50);
        QCOMPARE(ui::SnackBars::history().count(HomePageWidgetState::kJoinsNotLoadedText), 1);
        QCOMPARE(hub->_pageIndex, 0);
        QVERIFY(visibleLabels(hub->lastBuild().menu).contains(QStringLiteral("Logout")));

        BusRecorder home(*Globals::app().homeStreamController);
        // An empty object is a good answer: no joins, but loaded. It ends the retries, and the
        // earlier message is not shown again.
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json::object()));
        QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("loaded")), 1, 20000);
        QTRY_VERIFY(!hub->joinsRetryPending());
        QCOMPARE(ui::SnackBars::history().count(HomePageWidgetState::kJoinsNotLoadedText), 1);
        hub.reset();
    }

    // Offline at start the load is tried again as soon as the connection is back, not after the pause.
    void joinsLoadRetriedWhenOnlineAgain()
    {
        using namespace std::chrono_literals;
        m_hub.reset();
        // Ten minutes lie far beyond the limits of this test, so a request that does arrive was
        // set off by the connection coming back and not by the pause running out.
        HomePageWidgetState::setJoinsRetryBackoff({10min, 10min});
        const auto restore = qScopeGuard([] { HomePageWidgetState::setJoinsRetryBackoff({}); });
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json::object()));
        // The state is kept in two places: Globals is what the code reads, and the report is what
        // tells the listeners. Both are set so that the hub sees one consistent picture.
        Globals::connectivityState = platform::ConnectivityKind::None;
        ConnectivityEvents::instance().report(platform::ConnectivityKind::None);

        auto hub = std::make_unique<HomePageWidgetState>();
        hub->initState();
        QTRY_VERIFY_WITH_TIMEOUT(hub->joinsRetryPending().has_value(), 10000);
        QCOMPARE(*hub->joinsRetryPending(), std::chrono::milliseconds(10min));
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral(" No internet connection!")});
        QCOMPARE(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 0);

        // The state changes before the report, because the retry that the report starts must
        // already find the app online.
        Globals::connectivityState = platform::ConnectivityKind::Wifi;
        ConnectivityEvents::instance().report(platform::ConnectivityKind::Wifi);
        QTRY_COMPARE_WITH_TIMEOUT(m_central.count(QStringLiteral("GET_MYSIP_JOINS")), 1, 10000);
        QTRY_VERIFY(!hub->joinsRetryPending());
        hub.reset();
    }

    // ---- the view ----

    // The menu is updated in place: a click whose press comes before a build and whose release after it
    // (a registration event posted in between) still selects its page. A page taking the selected node is
    // made anew when the node changes, and kept while it stays.
    void menuClickSpansARedraw()
    {
        m_hub.reset();
        selectQuietNode();
        // The Users entry is shown to admins alone, and its page is used below.
        Globals::sipjoinSelected->nodeUser->roleid = QStringLiteral("admin");
        int usersPagesMade = 0;
        HomePages::setMaker(HomePages::Users, [&usersPagesMade](const HomePageContext &context) -> QWidget * {
            ++usersPagesMade;
            auto *page = new QWidget;
            // Marks each page with the node it was made for, so the test can tell an old page from
            // a new one.
            page->setProperty("node", context.join ? context.join->hostname : QString());
            return page;
        });
        // Declared before the window and so run after it: the view is gone by the time its maker,
        // which refers to the local counter, is taken away.
        const auto restore = qScopeGuard([] { HomePages::setMaker(HomePages::Users, {}); });
        QWidget window;
        auto *view = showHubIn(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HomePageWidgetState *hub = view->state();
        post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(view->menuButton(QStringLiteral("Contacts")));

        // A QPointer turns null if the button is deleted, which tells a button updated in place
        // from one made anew with the same label.
        QPointer<QToolButton> contacts = view->menuButton(QStringLiteral("Contacts"));
        const quint64 builds = hub->buildCount();
        // Qt reports a click when press and release reach the same button. A build that replaced
        // the button in between would swallow the click.
        QTest::mousePress(contacts, Qt::LeftButton);
        post(QStringLiteral("action=registerstate"));
        QTRY_VERIFY(hub->buildCount() > builds);
        testenv::nothingMoreWithin(50);
        QVERIFY(contacts);
        QCOMPARE(view->menuButton(QStringLiteral("Contacts")), contacts.data());
        QTest::mouseRelease(contacts, Qt::LeftButton);
        QTRY_COMPARE(hub->_pageIndex, int(HomePages::Contacts));
        QTRY_COMPARE(view->page()->property("homePageIndex").toInt(), int(HomePages::Contacts));

        // The users page of the selected node: kept across builds, made anew for another node.
        QTest::mouseClick(view->menuButton(QStringLiteral("Users")), Qt::LeftButton);
        QTRY_COMPARE(view->page()->property("node").toString(), QStringLiteral("quiet.example"));
        QPointer<QWidget> first = view->page();
        hub->setState();
        testenv::nothingMoreWithin(100);
        QCOMPARE(view->page(), first.data());
        QCOMPARE(usersPagesMade, 1);
        auto other = quietNode(QStringLiteral("other.example"));
        other->nodeUser->roleid = QStringLiteral("admin");
        auto account = jt::plainAccount(other->hostname, QStringLiteral("2001"));
        Globals::sips << account;
        Globals::sipjoinSelected = other;
        // Join and account change together; with only one of them changed, the build would see an
        // account of another node and start a switch.
        Globals::sipSelected = account;
        hub->setState();
        QTRY_COMPARE(view->page()->property("node").toString(), QStringLiteral("other.example"));
        QCOMPARE(usersPagesMade, 2);
        QCOMPARE(hub->_pageIndex, int(HomePages::Users));
        // The old page may be deleted later than it is replaced, hence the polling.
        QTRY_VERIFY(first.isNull());
    }

    void viewDrawsTheBuild()
    {
        m_hub.reset();
        selectQuietNode();
        Globals::sipjoinSelected->nodeUser->roleid = QStringLiteral("admin");
        Globals::sipjoinSelected->nodeUser->unreadmessages = 7;
        // Offline, so that the view's own start-up loads nothing over the state set above.
        Globals::connectivityState = platform::ConnectivityKind::None;
        QWidget window;
        auto *view = showHubIn(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        HomePageWidgetState *hub = view->state();
        post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(!hub->lastBuild().loading);
        QTRY_VERIFY(view->menuButton(QStringLiteral("Users")));
        QCOMPARE(view->pageArea()->height(), 700 - HomePageWidget::kChromeHeight);
        QVERIFY(view->header()->isVisible());
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeExtension"))->text(), QStringLiteral("1001"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeNodeName"))->text(), QStringLiteral("Quiet node"));
        // The expand button is there for accounts of other nodes, and so far there is none.
        QVERIFY(!view->findChild<QPushButton *>(QStringLiteral("homeExpand"))->isVisible());
        QCOMPARE(ui::Badge::of(view->menuButton(QStringLiteral("Messages")))->text(), QStringLiteral("7"));
        QVERIFY(view->menuButton(QStringLiteral("Extensions"))->property("outlined").toBool());

        // A page of the menu replaces the page area's content; the same page stays across builds.
        QTest::mouseClick(view->menuButton(QStringLiteral("Contacts")), Qt::LeftButton);
        QTRY_COMPARE(view->page()->property("homePageIndex").toInt(), 5);
        QPointer<QWidget> contacts = view->page();
        hub->setState();
        testenv::nothingMoreWithin(100);
        QCOMPARE(view->page(), contacts.data());

        // A miniature follows a drag by its delta.
        sip::FakeUserAgent agent;
        // The uuid ties together the recorded call, the bus actions and the entry in _callScreens.
        const QString uuid = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("2001"));
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        QTRY_VERIFY(hub->_callScreens.contains(uuid));
        QPointer<CallScreenWidget> call = hub->_callScreens.find(uuid)->widget;
        QTRY_VERIFY(call && call->isVisible());
        QCOMPARE(call->geometry(), QRect(0, 0, 1000, 700));
        post(QStringLiteral("action=callscreen_minimize&uuid=") + uuid);
        QTRY_COMPARE(call->geometry(), QRect(800, 0, 200, 200));
        // The points are relative to the miniature. From (100, 100) to (60, 130) is a step of
        // (−40, +30), so the corner moves from (800, 0) to (760, 30). The position held by the hub
        // has to follow, not just the widget.
        QTest::mousePress(call, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(call, QPoint(60, 130));
        QTest::mouseRelease(call, Qt::LeftButton, {}, QPoint(60, 130));
        QTRY_COMPARE(call->geometry(), QRect(760, 30, 200, 200));
        QCOMPARE(hub->_callScreens.find(uuid)->position, QPointF(760, 30));
        post(QStringLiteral("action=callscreen_hangup&uuid=") + uuid);
        QTRY_VERIFY(call.isNull());

        // An account of another node: the expand icon opens the sheet, a row selects that account.
        auto far = jt::plainAccount(QStringLiteral("far.example"), QStringLiteral("3001"));
        Globals::sips << far;
        hub->setState();
        auto *expand = view->findChild<QPushButton *>(QStringLiteral("homeExpand"));
        QTRY_VERIFY(expand->isVisible());
        QTest::mouseClick(expand, Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("accountSheet")));
        const auto rows = window.findChild<QWidget *>(QStringLiteral("accountSheet"))->findChildren<QPushButton *>(QStringLiteral("accountRow"));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->property("authUser").toString(), QStringLiteral("3001"));
        // The picture once the sheet has slid in (its row stands still, whole inside the window).
        QPoint rowAt(-1, -1);
        // The condition runs anew at each poll and compares with the place seen at the poll
        // before. It holds once two polls in a row agree and the lower edge of the row is inside
        // the window.
        QTRY_VERIFY([&] {
            const QPoint now = rows.first()->mapTo(&window, QPoint());
            const bool still = now == rowAt && now.y() + rows.first()->height() <= window.height();
            rowAt = now;
            return still;
        }());
        const QString sheetShot = testenv::binaryDir() + QStringLiteral("/screenshots/home_accounts_sheet.png");
        QDir().mkpath(QFileInfo(sheetShot).path());
        QVERIFY(window.grab().save(sheetShot));
        QTest::mouseClick(rows.first(), Qt::LeftButton);
        QTRY_COMPARE(Globals::sipSelected, far);
        QTRY_VERIFY(!window.findChild<QWidget *>(QStringLiteral("accountSheet")));
        // The next build switches to that node, which does not answer here.
        QTRY_VERIFY_WITH_TIMEOUT(ui::SnackBars::history().contains(QStringLiteral("2495: far.example is NOT available!")), 20000);

        // Logout asks first; OK logs out a second later.
        BusRecorder main(*Globals::app().mainStreamController);
        QTest::mouseClick(view->menuButton(QStringLiteral("Logout")), Qt::LeftButton);
        QTRY_VERIFY(window.findChild<ui::AlertDialog *>(QStringLiteral("logoutDialog")));
        auto *dialog = window.findChild<ui::AlertDialog *>(QStringLiteral("logoutDialog"));
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Logout"));
        QCOMPARE(dialog->actions().size(), 2);
        QCOMPARE(dialog->actions().at(0)->text(), QStringLiteral("OK"));
        QCOMPARE(dialog->actions().at(1)->text(), QStringLiteral("Cancel"));
        // Logout opens a dialog and is no page, so the hub stays on Contacts beneath it.
        QCOMPARE(hub->_pageIndex, 5);
        QElapsedTimer sinceOk;
        sinceOk.start();
        QTest::mouseClick(dialog->actions().at(0), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(main.actions(), QStringList{QStringLiteral("main_logout")}, 30000);
        QVERIFY(waitedFor(sinceOk, HomePageWidgetState::kLogoutDelayMs));
    }

    // A user name, a node name and an extension far longer than the header has room for: the window keeps
    // its size, the header stays within it, each name is drawn cut short and still held whole; a name with a
    // right-to-left override is drawn as the plain name. The picture goes to
    // <build>/screenshots/home_long_name.png.
    void longNamesKeepTheWindowSize()
    {
        m_hub.reset();
        selectQuietNode();
        auto far = jt::plainAccount(QStringLiteral("far.example"), QStringLiteral("3001"));
        Globals::sips << far; // the expand button takes its place beside the names
        QWidget window;
        auto *view = showHubIn(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(view->header()->isVisible());
        // Taken before the long names are set; the layout must not widen the window to fit them.
        const QSize before = window.size();
        // The header's labels are the toolkit's (ui::Label has no meta-object of its own to cast by).
        const auto label = [view](const QString &name) { return static_cast<ui::Label *>(view->findChild<QLabel *>(name)); };

        const QString longName = QStringLiteral("Maximiliana Bartholomew-Featherstonehaugh Cholmondeley-Marjoribanks ").repeated(5).trimmed();
        Globals::session->user.fullName = longName;
        Globals::sipjoinSelected->name = QStringLiteral("Harbour‮latoh‬ ") + QStringLiteral("Grand Hotel and Marina ").repeated(8);
        Globals::sipSelected->auth_user = QStringLiteral("1001").repeated(40);
        view->state()->setState();
        auto *fullName = label(QStringLiteral("homeFullName"));
        // text() gives the whole name although the label draws a shortened one.
        QTRY_COMPARE(fullName->text(), longName);
        testenv::nothingMoreWithin(100);
        QCOMPARE(window.size(), before);
        // right() is the last pixel inside the header (left + width − 1), so it has to be smaller
        // than the width. The expand button below is measured by the edge after its last pixel and
        // may equal it.
        QVERIFY(view->header()->geometry().right() < window.width());
        auto *expand = view->findChild<QPushButton *>(QStringLiteral("homeExpand"));
        QVERIFY(expand->isVisible());
        QVERIFY(expand->mapTo(&window, QPoint(expand->width(), 0)).x() <= window.width());
        for (const char *name : {"homeFullName", "homeExtension", "homeNodeName"}) {
            QVERIFY2(label(QString::fromLatin1(name))->isElided(), name);
        }
        QCOMPARE(label(QStringLiteral("homeExtension"))->text(), QStringLiteral("1001").repeated(40));
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/home_long_name.png");
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(window.grab().save(path));

        // Short names again: all of them shown, the window as it was.
        Globals::session->user.fullName = QStringLiteral("Carol Jones");
        Globals::sipjoinSelected->name = QStringLiteral("Quiet node");
        Globals::sipSelected->auth_user = QStringLiteral("1001");
        view->state()->setState();
        // The shortening is worked out anew for each text, so a label that was cut once shows a
        // short name in full.
        QTRY_VERIFY(!label(QStringLiteral("homeFullName"))->isElided());
        QCOMPARE(window.size(), before);
    }

    // Names from the node, the session, a caller and a text typed for the node are shown as written wherever
    // the hub shows them (the header, the call window's title, the account sheet, a snack bar): no label in
    // the window reads markup into them. The picture goes to <build>/screenshots/home_plain_text.png.
    void outsideTextIsShownAsWritten()
    {
        m_hub.reset();
        const QString bank = QStringLiteral("<b>Bank</b>");
        selectQuietNode();
        Globals::sipjoinSelected->name = bank;
        // Holds an entity besides the tags: "&amp;" has to stay as these five characters and not
        // turn into "&".
        Globals::session->user.fullName = QStringLiteral("<i>Bank</i> &amp; Trust");
        auto other = jt::plainAccount(QStringLiteral("far.example"), QStringLiteral("<u>3001</u>"));
        Globals::sips << other;
        QWidget window;
        auto *view = showHubIn(window);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(!view->state()->lastBuild().loading);
        QTRY_VERIFY(view->header()->isVisible());
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeNodeName"))->text(), bank);
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeFullName"))->text(), QStringLiteral("<i>Bank</i> &amp; Trust"));

        // A caller whose user part decodes to markup.
        sip::FakeUserAgent agent;
        const QString uuid = recordIncomingCall(agent, Globals::sipSelected, bank);
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        QTRY_VERIFY(view->state()->_callScreens.contains(uuid));
        QPointer<CallScreenWidget> call = view->state()->_callScreens.find(uuid)->widget;
        QTRY_VERIFY(call && call->isVisible());
        QCOMPARE(call->titleLabel()->text(), bank);
        // Its refused transfer target, repeated by a snack bar.
        call->state()->setTransferTarget(bank);
        // The target is no valid one, so the transfer is refused at once. The refusal repeats the
        // typed text, which makes the snack bar another place where markup could be read.
        QVERIFY(!call->state()->blindTransfer());
        QTRY_VERIFY(ui::SnackBars::view() && ui::SnackBars::view()->isVisible());
        auto *snack = ui::SnackBars::view()->findChild<QLabel *>(QStringLiteral("snackBarText"));
        QVERIFY(snack);
        QCOMPARE(snack->text(), CallScreenState::transferRefusedText(bank));
        // The window shrunk to its corner, beside the header.
        post(QStringLiteral("action=callscreen_minimize&uuid=") + uuid);
        QTRY_COMPARE(call->geometry(), QRect(800, 0, 200, 200));
        settle(300);
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/home_plain_text.png");
        QDir().mkpath(QFileInfo(path).path());
        QVERIFY(window.grab().save(path));

        // The other account's row in the account sheet.
        auto *expand = view->findChild<QPushButton *>(QStringLiteral("homeExpand"));
        QTRY_VERIFY(expand->isVisible());
        QTest::mouseClick(expand, Qt::LeftButton);
        QTRY_VERIFY(window.findChild<QWidget *>(QStringLiteral("accountSheet")));
        QCOMPARE(window.findChild<QLabel *>(QStringLiteral("accountUser"))->text(), QStringLiteral("<u>3001</u>"));

        const QList<QLabel *> labels = window.findChildren<QLabel *>();
        // Guards the loop below, which would pass without checking anything if the search found no
        // labels.
        QVERIFY(labels.size() > 10);
        // A QLabel guesses by default whether its text is rich text, so each label has to be set
        // to plain text explicitly. On failure the message names the label and its text.
        for (QLabel *label : labels)
            QVERIFY2(label->textFormat() == Qt::PlainText, qPrintable(label->objectName() + QLatin1Char(' ') + label->text()));
        // The snack bar lives on the root host, beside the window's own tree.
        QCOMPARE(snack->textFormat(), Qt::PlainText);
        // The call is ended while the local fake agent it belongs to still exists.
        post(QStringLiteral("action=callscreen_hangup&uuid=") + uuid);
        QTRY_VERIFY(call.isNull());
    }
};

// Makes the application object that the widgets need and runs the private slots as tests. The moc
// file is included below because the Q_OBJECT class is defined in a source file and not in a
// header.
QTEST_MAIN(TestHomePage)
#include "tst_home_page.moc"
