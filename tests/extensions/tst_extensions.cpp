// The road to placing a call: the extensions page's loads, system entries, presence and hold redraws,
// selection rules, the emergency notice and the default join; the extension detail's role table and node
// requests; the extension search with overlapping replies; the phone contacts.
#include "ext_test_util.h"
#include "tile_dots.h"

#include "fake_media.h"
#include "helpers/helpers_test_util.h"
#include "node_ws_double.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "core/settings.h"
#include "globals/wssclient.h"
#include "models/myContact/extension_model.h"
#include "ui/avatar.h"
#include "ui/navigator.h"
#include "widgets/myContact/contact_rows.h"
#include "widgets/myContact/exten_detail_page.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myContact/extensions_grid_view_state.h"
#include "widgets/myContact/extensions_search_page.h"
#include "widgets/myContact/select_phone_contact_page.h"

#include <platform/file_selector.h>
#include <platform/media.h>
#include <platform/url_launcher.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include "support/screen_fixture.h"

#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;
using exttest::extension;
using exttest::greenDots;
using Selection = ExtensionsGridViewState::Selection;

// Test tables keep their cells in the meta-type system, so both types are declared to it before
// addColumn<Selection>() and addColumn<Reply>() use them. The macro has to stand at global
// namespace scope, hence its place ahead of the unnamed namespace.
Q_DECLARE_METATYPE(Selection)
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// The open-file dialog answers with a prepared file (or nothing, as a cancelled dialog does).
class FileSelectorDouble : public platform::FileSelector {
public:
    // Empty stands for a cancelled dialog. init() resets it, so a test that needs a file sets its
    // own path after init() has run.
    std::optional<QString> answer;
    // One entry per call of openFile(), each holding the type groups that call was given;
    // detailUpload() checks both the count and the groups.
    QList<QList<TypeGroup>> asked;
    // Records the request before answering, so a cancelled dialog is counted too. Nothing is
    // awaited inside, so the answer doesn't depend on a timer or another event.
    QCoro::Task<std::optional<QString>> openFile(QList<TypeGroup> groups) override
    {
        asked << groups;
        co_return answer;
    }
};

// Turns a list of models into text for QCOMPARE, so a mismatch prints the numbers and not
// pointers. A null entry becomes "<null>" and fails the comparison instead of being dereferenced.
QStringList numbers(const QList<std::shared_ptr<ExtensionModel>> &items)
{
    QStringList out;
    for (const auto &e : items)
        out << (e ? e->number : QStringLiteral("<null>"));
    return out;
}

} // namespace

// The doubles, the fake agents and the root window live through the whole run, while init() gives
// every test fresh application state and cleanup() closes it again. Most tests prepare the replies
// of m_node or m_central, start a page or its state object, and then read back three things: the
// requests that arrived, the Globals the page works on, and what is drawn. Replies come through
// the event loop, so results are awaited with QTRY macros or the testenv helpers.
class TestExtensions : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    doubles::NodeWsDouble m_link; // the node's WebSocket, on an address of its own
    jt::AppState m_app;
    sipdouble::FakeMediaEngine m_media;
    ht::LauncherDouble m_launcher;
    FileSelectorDouble m_files;
    // Held by pointer because it is made in initTestCase() and dropped in cleanupTestCase(), and
    // not built and destroyed with the fixture object.
    std::unique_ptr<jt::FakeAgents> m_agents;
    // Pages and sheets open over it, as over the program's window.
    QWidget m_root;

    // Makes account 1001 on m_node both the only account and the selected one, so a call placed by
    // a page can be read from this account's fake agent. Tests that need the WebSocket don't use
    // it: their account carries the address of m_link instead.
    std::shared_ptr<SipModel> registeredAccount()
    {
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_node.hostname(), QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = account;
        return account;
    }

private Q_SLOTS:
    // Runs once. The doubles have to be listening before a test hands out their host names, and a
    // failure here makes QTest skip the tests.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        QVERIFY(m_link.start());
        m_agents = std::make_unique<jt::FakeAgents>();
        m_root.resize(600, 800);
        // Navigator gets its host before any test asks for Navigator::root() or pushes a page.
        ui::Navigator::setRootHost(&m_root);
        m_root.show();
    }

    // Runs before every test and every row of a table. The application state is reset first,
    // because the registrations that follow go into m_app.platform.
    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        // The casts hand the registry a pointer of the interface type, not of the double's own
        // class; the code under test knows only the interface.
        m_app.platform->registry.add(static_cast<platform::MediaEngine *>(&m_media));
        m_app.platform->registry.add(static_cast<platform::UrlLauncher *>(&m_launcher));
        m_app.platform->registry.add(static_cast<platform::FileSelector *>(&m_files));
        m_launcher.launched.clear();
        // Until a test prepares a path, the file dialog behaves as if it were cancelled.
        m_files.answer.reset();
        m_files.asked.clear();
        // New objects and not cleared ones: whatever still holds a shared pointer to the previous
        // test's lists keeps the old objects and can't write into these.
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Globals::more_extensions_system = std::make_shared<MoreExtensionsModel>();
        Globals::currentExtensionsView = QStringLiteral("grid");
        Globals::extenSelected.reset();
        Globals::defaultJoinHostname.reset();
        // Several tests compare the whole history of messages, so one left from an earlier test
        // would fail them.
        hometest::clearSnacks();
    }

    // QTest calls this after a failed test as well, so pages that were still open when a check
    // returned early are popped here. The order matters: pop, let the deletions run, then close
    // the application state.
    void cleanup()
    {
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        // The popped pages go (deferred deletions) before the app closes.
        testenv::drainEvents();
        m_app.close();
    }

    void cleanupTestCase() { m_agents.reset(); }

    // ---- the extensions page ----

    void loadsFromTheSelectedNode()
    {
        // The node is selected and its reply prepared before the view is built, because the view
        // starts its load by itself; the test never calls for one.
        exttest::selectNode(m_node);
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
                  Reply::json(exttest::moreReply(Json::array({extension("1002", "Bob", "Reachable"), extension("1003", "Cy")}))));
        ExtensionsGridView view;
        view.resize(600, 700);
        QTRY_COMPARE(numbers(Globals::more_extensions->items), QStringList({"1002", "1003"}));
        // A plain PING first, then the encrypted list request with its members in order.
        const QList<doubles::Request> all = m_node.received();
        // Checked ahead of first(), which must not be called on an empty list.
        QVERIFY(all.size() >= 2);
        QCOMPARE(all.first().key, QStringLiteral("PING"));
        QVERIFY(!all.first().encrypted);
        const auto more = m_node.received(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"));
        // Building the view and resizing it cost exactly one list request.
        QCOMPARE(more.size(), 1);
        // The request is compared as text so that the order of its members counts too. The order
        // expected here is not alphabetical, so it is the order in which the sender inserts them.
        QCOMPARE(QString::fromStdString(more.first().inner.dump()),
                 QStringLiteral(R"({"type":"MORE_MYCONTACT_EXTENSIONS","q":"","skip":0,"username":"carol"})"));
        // The list reply holds only 1002 and 1003. The two system entries come from the client and
        // stand in a tiles view of their own, with 911 first.
        QCOMPARE(numbers(view.systemTiles()->entries()), QStringList({"911", "100"}));
        QCOMPARE(Globals::more_extensions_system->items.at(1)->name, QStringLiteral("Support"));
        // A system entry carries the host name of the selected node, although no reply named it.
        QCOMPARE(Globals::more_extensions_system->items.at(0)->hostname, m_node.hostname());
        QTRY_COMPARE(numbers(view.userTiles()->entries()), QStringList({"1002", "1003"}));
    }

    // Presence and hold change one tile in place: only that tile is repainted, without a reload.
    void presenceAndHoldRepaintOneTile()
    {
        exttest::selectNode(m_node);
        Json items = Json::array();
        // Numbers run from 2000 to 2039, so an entry's index is its number minus 2000: "2005"
        // below is items.at(5), and items.at(7) is 2007.
        for (int i = 0; i < 40; ++i)
            items.push_back(extension(std::to_string(2000 + i), "User " + std::to_string(i)));
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), Reply::json(exttest::moreReply(items)));
        ExtensionsGridView view;
        view.resize(600, 700);
        QTRY_COMPARE(view.userTiles()->entries().size(), 40);
        // The baseline is taken once the tiles are filled, so any further list request shows up as
        // a difference at the end of the test.
        const int loads = m_node.count(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"));
        // Only the model is changed and nothing is posted on the bus, so the change is still
        // waiting for the explicit refresh() below.
        Globals::more_extensions->updateStatus(Json{{"Aor", "2005"}, {"Contactstatus", "Reachable"}});
        // refresh() returns how many tiles differed from what they last showed: 1 of the 40, the
        // one for 2005.
        QCOMPARE(view.userTiles()->refresh(), 1);
        Globals::more_extensions->items.at(7)->onHold = true;
        // Setting onHold tells nobody; this message is what makes the view look at its entries
        // again. The drain then delivers it before the next check.
        Globals::app().mainStreamController->add(QStringLiteral("action=HOLD"));
        testenv::drainEvents();
        QCOMPARE(view.userTiles()->refresh(), 0); // the HOLD redraw already took it
        QCOMPARE(m_node.count(QStringLiteral("MORE_MYCONTACT_EXTENSIONS")), loads);
        // Entry 2007 still has the status "Unreachable" that extension() gives by default, so this
        // also shows that a hold decides the band ahead of presence.
        QCOMPARE(ExtensionsGridViewState::bandFor(*Globals::more_extensions->items.at(7)), ExtensionsGridViewState::Band::Hold);
    }

    // A presence frame on the node's link turns that extension's dot green, in place: no list is asked for.
    void contactStatusFromTheNodeLink()
    {
        exttest::selectNode(m_node);
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
                  Reply::json(exttest::moreReply(Json::array({extension("1002", "Bob"), extension("1003", "Cy", "Reachable"),
                                                              extension("1004", "Di")}))));
        // Two addresses are in play: the list requests go to m_node through the selected join,
        // while the account, and with it the WebSocket, belongs to m_link.
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_link.hostname(), QStringLiteral("1001"));
        Globals::sips = {account};
        Globals::sipSelected = account;
        // Frames are sent only after the link is up; one sent earlier would have no client to
        // reach. The pointer is tested first because it is read again on every retry.
        QTRY_VERIFY(account->wsClient() && account->wsClient()->state == WSClient::Connected);
        ExtensionsGridView view(&m_root);
        view.resize(600, 700);
        view.show();
        QTRY_COMPARE(view.userTiles()->entries().size(), 3);
        // greenDots() gives positions and not numbers. Position 1 is 1003, the only entry that
        // arrived as Reachable.
        QTRY_COMPARE(greenDots(*view.userTiles()), QList<int>({1}));
        const int loads = m_node.count(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"));

        m_link.sendContactStatus(QStringLiteral("1004"), QStringLiteral("Reachable"));
        // 1004 stands at position 2, so {1} becomes {1, 2}; the next frame turns 1003 off and
        // leaves {2}.
        QTRY_COMPARE(greenDots(*view.userTiles()), QList<int>({1, 2}));
        m_link.sendContactStatus(QStringLiteral("1003"), QStringLiteral("Unreachable"));
        QTRY_COMPARE(greenDots(*view.userTiles()), QList<int>({2}));
        QCOMPARE(m_node.count(QStringLiteral("MORE_MYCONTACT_EXTENSIONS")), loads);
        // Compares pointers: the tile and the model list still share one object, so the status was
        // written into the existing entry and the entry was not replaced.
        QCOMPARE(view.userTiles()->entries().at(2), Globals::more_extensions->items.at(2));
    }

    // A presence flood: many CONTACT_STATUS in one turn of the event loop (what the node link does for each
    // frame: the status, then the bus message) give one redraw, which shows each extension's last status.
    // Other redraws still come at once.
    void presenceFloodRedrawsOnce()
    {
        exttest::selectNode(m_node);
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"),
                  Reply::json(exttest::moreReply(Json::array({extension("1002", "Bob"), extension("1003", "Cy", "Reachable"),
                                                              extension("1004", "Di")}))));
        ExtensionsGridView view(&m_root);
        view.resize(600, 700);
        view.show();
        QTRY_COMPARE(view.userTiles()->entries().size(), 3);
        QTRY_COMPARE(greenDots(*view.userTiles()), QList<int>({1}));
        // Redraws still queued from the load are delivered here, before the spy exists, so they
        // don't count towards the flood.
        testenv::drainEvents();
        QSignalSpy redraws(view.state(), &ExtensionsGridViewState::changed);

        const auto presence = [](const char *aor, const char *status) {
            Globals::more_extensions->updateStatus(Json{{"Aor", aor}, {"Contactstatus", status}});
            bus::post(Globals::app().mainStreamController, bus::actions::kContactStatus);
        };
        // The loop makes 1000 posts and the line after it one more, all without running the event
        // loop, so they fall into a single turn. The last i is 499, which is odd: that is why 1002
        // ends Unreachable and 1004 ends Reachable.
        for (int i = 0; i < 500; ++i) {
            presence("1002", i % 2 == 0 ? "Reachable" : "Unreachable"); // ends unreachable
            presence("1004", i % 2 == 0 ? "Unreachable" : "Reachable"); // ends reachable
        }
        presence("1003", "Unreachable");
        // wait() succeeds only on an emission that comes after it was called. A drain placed
        // before it could use up the one redraw and let this time out.
        QVERIFY(redraws.wait(2000));
        testenv::nothingMoreWithin(100); // and no more of them
        QCOMPARE(redraws.size(), 1);
        // Before the flood only position 1 was green. 1003 has now gone off and 1004 has come on,
        // so {2} shows the last status of each extension and none of those in between.
        QCOMPARE(greenDots(*view.userTiles()), QList<int>({2}));

        // A hold is not coalesced: it redraws on the turn it is delivered.
        Globals::more_extensions->items.at(0)->onHold = true;
        // One drain has to be enough here, with no timed wait, which is what sets a hold apart
        // from presence. The count goes from 1 to 2.
        bus::post(Globals::app().mainStreamController, bus::actions::kHold);
        testenv::drainEvents();
        QCOMPARE(redraws.size(), 2);

        // Through the node link: a burst of frames ends with the last status of each, in fewer redraws than
        // frames.
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_link.hostname(), QStringLiteral("1001"));
        // The account comes in only now because the part above posted on the bus directly and
        // needed no link.
        Globals::sips = {account};
        Globals::sipSelected = account;
        QTRY_VERIFY(account->wsClient() && account->wsClient()->state == WSClient::Connected);
        // Counting starts over, so the comparison below concerns the frames of this burst alone.
        redraws.clear();
        constexpr int kFrames = 300;
        // Only the last three frames say Reachable: 297 is divisible by 3 and goes to 1002, 298
        // and 299 go to 1003. Every earlier frame says Unreachable, so positions 0 and 1 can't
        // both be green before the end of the burst. Position 2 is still green from the first
        // part.
        for (int i = 0; i < kFrames; ++i)
            m_link.sendContactStatus(i % 3 == 0 ? QStringLiteral("1002") : QStringLiteral("1003"),
                                     i >= kFrames - 3 ? QStringLiteral("Reachable") : QStringLiteral("Unreachable"));
        QTRY_COMPARE(greenDots(*view.userTiles()), QList<int>({0, 1, 2}));
        // How many frames fall into one turn depends on timing, so only an upper bound is checked;
        // the actual count is printed on failure.
        QVERIFY2(redraws.size() < kFrames, qPrintable(QString::number(redraws.size())));
    }

    void busActionsReload_data()
    {
        // The action is the text given to bus::message(). The second column says whether it must
        // bring a second list request.
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("reload") << "reload" << true;
        QTest::newRow("reload_extensions") << "reload_extensions" << true;
        QTest::newRow("AMI_AOR_LIST_COMPLETE") << "AMI_AOR_LIST_COMPLETE" << true;
        QTest::newRow("CONTACT_STATUS") << "CONTACT_STATUS" << false;
        QTest::newRow("MORE_EXTENSIONS 200") << "MORE_EXTENSIONS 200" << false;
        QTest::newRow("unknown") << "something_else" << false;
    }

    void busActionsReload()
    {
        QFETCH(QString, action);
        QFETCH(bool, reloads);
        exttest::selectNode(m_node);
        // The state object is tested without its widget, so the test calls initState() itself to
        // start the first load.
        ExtensionsGridViewState state;
        state.initState();
        // The first load has to arrive before the action is sent. After that a second request can
        // only come from the action.
        QVERIFY(m_node.waitForRequests(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), 1));
        Globals::app().mainStreamController->add(bus::message(action));
        if (reloads)
            QVERIFY(m_node.waitForRequests(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), 2));
        else {
            // That nothing is sent can only be shown by giving it time; the count must still be 1
            // afterwards.
            testenv::nothingMoreWithin(300);
            QCOMPARE(m_node.count(QStringLiteral("MORE_MYCONTACT_EXTENSIONS")), 1);
        }
    }

    void unreachableNodeKeepsTheList()
    {
        // Made by hand and not through selectNode(): it has no keys, isn't marked connected and
        // isn't entered in Globals::sip_joins. The load is expected to find no node at this
        // address.
        auto join = std::make_shared<SipJoinModel>(QStringLiteral("127.0.0.254"), QStringLiteral("APPROVED"));
        Globals::sipjoinSelected = join;
        // The list is filled before the load starts, so a load that cleared it on failure would be
        // noticed.
        Globals::more_extensions->items = {std::make_shared<ExtensionModel>(QStringLiteral("1002"))};
        ExtensionsGridViewState state;
        state.initState();
        // The whole history is compared, so one failed load gives exactly this one message.
        // Waiting for it also makes sure the load has ended before the list is checked.
        QTRY_COMPARE(ui::SnackBars::history(), QStringList({QStringLiteral("505: No network connection!")}));
        QCOMPARE(numbers(Globals::more_extensions->items), QStringList({"1002"}));
    }

    void selection_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("held");
        QTest::addColumn<Selection>("expect");
        // A column of its own, because the returned Selection names the branch that was taken and
        // doesn't tell whether a call went out.
        QTest::addColumn<bool>("dialled");
        QTest::newRow("reachable dials once") << "1002" << "Reachable" << false << Selection::Dialled << true;
        // Presence is compared without regard to case.
        QTest::newRow("reachable in other case") << "1002" << "rEaChAbLe" << false << Selection::Dialled << true;
        // A held extension still gives Selection::Dialled, yet no call may reach the agent.
        QTest::newRow("held dials nothing") << "1002" << "Reachable" << true << Selection::Dialled << false;
        QTest::newRow("unreachable opens the assistant") << "1002" << "Unreachable" << false << Selection::AiChat << false;
        // An empty status counts as not reachable, so an entry without presence leads to the
        // assistant.
        QTest::newRow("support (no status) opens the assistant") << "100" << "" << false << Selection::AiChat << false;
        // The status is Reachable on purpose: 911 must open the sheet and not dial, so the number
        // is decided on ahead of presence.
        QTest::newRow("911 opens the sheet") << "911" << "Reachable" << false << Selection::EmergencySheet << false;
    }

    void selection()
    {
        QFETCH(QString, number);
        QFETCH(QString, status);
        QFETCH(bool, held);
        QFETCH(Selection, expect);
        QFETCH(bool, dialled);
        exttest::selectNode(m_node);
        // Needed in rows that dial nothing as well, since the agent of this account is where the
        // absence of a call is checked.
        std::shared_ptr<SipModel> account = registeredAccount();
        auto ext = std::make_shared<ExtensionModel>(number, QStringLiteral("X"), m_node.hostname());
        ext->status = status;
        ext->onHold = held;
        ExtensionsGridViewState state;
        // The spy and the recorder are in place before the selection, so nothing sent during
        // onSelectDone() is missed.
        QSignalSpy sheet(&state, &ExtensionsGridViewState::emergencySheetRequested);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        QCOMPARE(state.onSelectDone(ext), expect);
        testenv::drainEvents();
        sip::FakeUserAgent *ua = jt::fakeAgent(account);
        if (dialled) {
            QTRY_COMPARE(ua->placed.size(), 1);
            QCOMPARE(ua->placed.first().target, number);
        } else {
            // An agent with no calls proves something only after a call has had time to arrive.
            testenv::nothingMoreWithin(50);
            QVERIFY(ua->placed.isEmpty());
        }
        QTRY_COMPARE(sheet.count(), expect == Selection::EmergencySheet ? 1 : 0);
        QTRY_COMPARE(home.messages.contains(QStringLiteral("action=show_ai_chat")), expect == Selection::AiChat);
        // Outside the emergency sheet the tapped extension becomes the selected one, also when it
        // is held and nothing is dialled. The 911 row makes no statement about the selection.
        if (expect != Selection::EmergencySheet)
            QCOMPARE(Globals::extenSelected, ext);
    }

    void emergencyNotice_data()
    {
        // The HTTP status with which the central double answers the notice, and whether the user
        // is then shown a message.
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("snack");
        QTest::newRow("accepted") << 200 << false;
        QTest::newRow("refused") << 500 << true;
    }

    void emergencyNotice()
    {
        QFETCH(int, status);
        QFETCH(bool, snack);
        // The settings take these values from the environment, and reload() is what makes a change
        // there take effect. Both are set before the notice is sent, because it uses the number
        // for the call and the address for its message.
        qputenv("CORVANE_FRONT_DESK_NUMBER", "+15550100");
        qputenv("CORVANE_SUPPORT_EMAIL", "help@example.org");
        DeploymentSettings::reload();
        exttest::selectNode(m_node);
        Globals::sipSelected = jt::plainAccount(m_node.hostname(), QStringLiteral("1001"));
        m_central.on(QStringLiteral("911_NOTIFY"), Reply::json({{"ok", true}}, status));
        ExtensionsGridViewState state;
        // For a task without a result, await() gives a plain bool to check; for one with a result
        // it gives an optional, as the upload tests show.
        QVERIFY(testenv::await(state._http911Notifiy()));
        const auto sent = m_central.received(QStringLiteral("911_NOTIFY"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().path, QStringLiteral("/api/hotel"));
        // The notice goes to the central double, not to the node, and its "data" names only the
        // host of the node concerned.
        QCOMPARE(QString::fromStdString(sent.first().inner.at("data").dump()),
                 QStringLiteral(R"({"hostname":"%1"})").arg(m_node.hostname()));
        QVERIFY(sent.first().inner.at("session").is_object());
        // The front desk's number is opened whatever the notice's outcome.
        QCOMPARE(m_launcher.launched, QList<QUrl>({QUrl(QStringLiteral("tel:+15550100"))}));
        QCOMPARE(ui::SnackBars::history().size(), snack ? 1 : 0);
        // Only the end of the message is fixed, as that is where the configured support address
        // appears.
        if (snack)
            QVERIFY(ui::SnackBars::history().first().endsWith(QStringLiteral("or email help@example.org")));
        qunsetenv("CORVANE_FRONT_DESK_NUMBER");
        qunsetenv("CORVANE_SUPPORT_EMAIL");
        // Removing the variables changes nothing by itself; the settings have to be read again,
        // just as after setting them.
        DeploymentSettings::reload();
    }

    void defaultJoinWithoutNodes()
    {
        // No node is selected in this test. The default host name is all the page has to go by.
        Globals::defaultJoinHostname = m_node.hostname();
        // There is no join holding the node's keys yet, so the central double hands them out. They
        // are m_node's real keys, because the node has to be able to read the join request that is
        // checked at the end.
        m_central.on(QStringLiteral("GET_CVSERVER_KEYS"),
                     Reply::json({{"kiv_key", m_node.kivKey().toStdString()}, {"kiv_iv", m_node.kivIv().toStdString()}}));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json({{"statusCode", 200}, {"data", Json::array()}}));
        ExtensionsGridViewState state;
        // Set before initState(), which starts the wait; the shorter delay keeps the test quick.
        state.defaultJoinDelay = 100ms;
        state.initState();
        // Checked straight after initState(), before the event loop has run: the system entries
        // already carry the default node's host name while its join is still waiting.
        QCOMPARE(Globals::more_extensions_system->items.at(0)->hostname, m_node.hostname());
        QVERIFY(m_node.waitForRequests(QStringLiteral("join"), 1));
        QVERIFY(m_central.waitForRequests(QStringLiteral("GET_MYSIP_JOINS"), 1));
        const auto join = m_node.received(QStringLiteral("join")).first();
        QCOMPARE(QString::fromStdString(join.inner.at("hostname").get<std::string>()), m_node.hostname());
    }

    // A page closed while its default join still waits: the waiting work ends with it and joins nothing.
    void defaultJoinEndsWithThePage()
    {
        // The checks below compare the complete list of running work, so anything left over has to
        // end first.
        testenv::endPendingWork(); // what earlier tests left
        Globals::defaultJoinHostname = m_node.hostname();
        // Held by pointer so that the test can destroy it while its wait is still running.
        auto state = std::make_unique<ExtensionsGridViewState>();
        state->defaultJoinDelay = 1h; // only the page's end can finish the wait within the test
        state->initState();
        // Shows that the wait has really begun. Without this, the empty list further down would
        // prove nothing.
        QCOMPARE(async::running(), QStringList{QStringLiteral("_showJoinsPage")});
        // Destroying the state ends its waiting coroutine. The running list is then polled, since
        // the work may need a turn of the event loop to finish.
        state.reset();
        QTRY_COMPARE(async::running(), QStringList());
        QCOMPARE(m_node.count(QStringLiteral("join")), 0);
        QVERIFY(Globals::sip_joins.isEmpty());
    }

    void layoutSwitch()
    {
        // The layout is kept in Globals::currentExtensionsView and not in the state object, so it
        // outlives a page. init() has set it to "grid", and two toggles lead back there.
        ExtensionsGridViewState state;
        QVERIFY(ExtensionsGridViewState::isGrid());
        state.toggleLayout();
        QCOMPARE(Globals::currentExtensionsView, QStringLiteral("list"));
        state.toggleLayout();
        QCOMPARE(Globals::currentExtensionsView, QStringLiteral("grid"));
    }

    // The fields are emptied one after another to walk down the fallbacks: a picture by user name,
    // then the photo's own address, then the node's picture by number, and at last the stock
    // picture.
    void avatarAddresses()
    {
        qputenv("CORVANE_UPLOADS_URL", "https://uploads.example/");
        DeploymentSettings::reload();
        exttest::selectNode(m_node);
        ExtensionModel e(QStringLiteral("10 2"));
        e.username = QStringLiteral("a/b");
        // The slash in "a/b" is percent-encoded, so the name stays a single path segment. The
        // configured address already ends in a slash, and the result must not double it.
        QCOMPARE(ExtensionsGridViewState::avatarAddress(e), QStringLiteral("https://uploads.example/images/a%2Fb.png"));
        e.username.clear();
        e.photo = QStringLiteral("https://cdn.example/p.png");
        QCOMPARE(ExtensionsGridViewState::avatarAddress(e), e.photo);
        e.photo.clear();
        // The entry was given no host, so the selected node's is used. The space in "10 2" becomes
        // %20, which gives exten-10%202.
        QCOMPARE(ExtensionsGridViewState::avatarAddress(e), QStringLiteral("https://%1:8180/images/exten-10%202.png").arg(m_node.hostname()));
        e.number.clear();
        QCOMPARE(ExtensionsGridViewState::avatarAddress(e), QStringLiteral("https://uploads.example/images/no-image-profile.jpg"));
        qunsetenv("CORVANE_UPLOADS_URL");
        DeploymentSettings::reload();
    }

    // ---- the extension detail ----

    void detailControls_data()
    {
        // What a user may do depends on the role at the node and on whether the extension is their
        // own; the signed-in user is carol. An admin gets every control, even on dave's extension.
        // An owner may change name and picture, but gets neither the delete card nor the public
        // box.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("nameField");
        QTest::addColumn<bool>("deleteCard");
        QTest::addColumn<bool>("publicBox");
        QTest::newRow("admin") << "admin" << "dave" << true << true << true << true;
        QTest::newRow("own user") << "default" << "carol" << true << true << false << false;
        QTest::newRow("other user") << "default" << "dave" << false << false << false << false;
    }

    void detailControls()
    {
        QFETCH(QString, role);
        QFETCH(QString, owner);
        QFETCH(bool, upload);
        QFETCH(bool, nameField);
        QFETCH(bool, deleteCard);
        QFETCH(bool, publicBox);
        exttest::selectNode(m_node, role);
        // The name contains markup on purpose: the read-only label must show the tags as typed and
        // not render them.
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("<b>Bob</b>"), m_node.hostname());
        ext->username = owner;
        ExtenDetailPage page(ext);
        // findChild() returns null for a control that was never made, so a control the user isn't
        // entitled to must be absent, not just disabled.
        QCOMPARE(bool(page.findChild<QPushButton *>(QStringLiteral("uploadButton"))), upload);
        QCOMPARE(bool(page.findChild<QLineEdit *>(QStringLiteral("nameField"))), nameField);
        // The edit field and the read-only label exclude each other, and so do the delete and
        // remove cards below.
        QCOMPARE(bool(page.findChild<QLabel *>(QStringLiteral("shownName"))), !nameField);
        QCOMPARE(bool(page.findChild<QPushButton *>(QStringLiteral("deleteCard"))), deleteCard);
        QCOMPARE(bool(page.findChild<QPushButton *>(QStringLiteral("removeCard"))), !deleteCard);
        QCOMPARE(bool(page.findChild<QCheckBox *>(QStringLiteral("publicBox"))), publicBox);
        QCOMPARE(page.blockCard()->text(), QStringLiteral("Block this Caller"));
        // Only the row of another user's extension gets here, since the other two have the edit
        // field in place of the label.
        if (auto *shown = page.findChild<QLabel *>(QStringLiteral("shownName"))) {
            QCOMPARE(shown->textFormat(), Qt::PlainText);
            QCOMPARE(shown->text(), QStringLiteral("<b>Bob</b>"));
        }
    }

    void detailRename()
    {
        exttest::selectNode(m_node, QStringLiteral("admin"));
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
        m_node.on(QStringLiteral("ADMIN_EDIT_EXTENSION"), Reply::json({{"statusCode", 200}}));
        // Allocated with new because the page is pushed onto the navigator, and popped pages are
        // deleted from there.
        auto *page = new ExtenDetailPage(ext);
        ui::Navigator *nav = ui::Navigator::root();
        QVERIFY(nav);
        // The outer optional tells whether the push has finished; the inner one is the value the
        // page was closed with, empty when it gave none.
        std::optional<std::optional<QString>> result;
        // The values are passed as parameters and not captured. Parameters are copied into the
        // coroutine's frame, whereas captures would live in the lambda object, a temporary that is
        // gone after this statement while the coroutine still waits for the page.
        auto waiting = [](ui::Navigator *nav, QWidget *page, std::optional<std::optional<QString>> *out) -> QCoro::Task<void> {
            out->emplace(co_await nav->push<QString>(page));
        }(nav, page, &result);
        // Unchanged and empty names send nothing.
        page->nameField()->setText(QStringLiteral("  Bob "));
        // "  Bob " is trimmed before it is compared with the current name, so it counts as
        // unchanged.
        QVERIFY(testenv::await(page->_onNameEdited()));
        page->nameField()->setText(QStringLiteral("   "));
        QVERIFY(testenv::await(page->_onNameEdited()));
        // A name of blanks only is trimmed to nothing: the field ends up empty and no request goes
        // out.
        QCOMPARE(page->nameField()->text(), QString());
        QCOMPARE(m_node.count(QStringLiteral("ADMIN_EDIT_EXTENSION")), 0);
        page->nameField()->setText(QStringLiteral(" Robert "));
        QVERIFY(testenv::await(page->_onNameEdited()));
        const auto sent = m_node.received(QStringLiteral("ADMIN_EDIT_EXTENSION"));
        QCOMPARE(sent.size(), 1);
        // The name is sent trimmed, " Robert " as "Robert", together with the admin's user name
        // and session.
        QCOMPARE(QString::fromStdString(sent.first().inner.dump()),
                 QStringLiteral(R"({"type":"ADMIN_EDIT_EXTENSION","admin":"carol","session":"sess-42","exten":"1002","displayname_val":"Robert"})"));
        QTRY_VERIFY(result);
        // After a successful rename the page closes itself with "reload", which is how the page
        // that opened it learns that its list is out of date.
        QCOMPARE(*result, std::optional<QString>(QStringLiteral("reload")));
    }

    void detailBlock_data()
    {
        QTest::addColumn<Reply>("reply");
        // The label names the action offered next, so "Unblock this Caller" means that the caller
        // is now blocked.
        QTest::addColumn<QString>("label");
        QTest::newRow("node blocks") << Reply::json({{"statusCode", 200}}) << "Unblock this Caller";
        QTest::newRow("node refuses") << Reply::json({{"statusCode", 403}}, 403) << "Block this Caller";
        // Reached, but the node's own status says no: the label stays.
        QTest::newRow("HTTP 200, the node says 403") << Reply::json({{"statusCode", 403}, {"message", "not yours"}}) << "Block this Caller";
        QTest::newRow("HTTP 200 without the node's status") << Reply::json({{"ok", true}}) << "Block this Caller";
        // The status has to be the number 200; the text "200" doesn't count as consent.
        QTest::newRow("HTTP 200, status as text") << Reply::json({{"statusCode", "200"}}) << "Block this Caller";
        QTest::newRow("HTTP 200, not JSON") << Reply::raw("<html>ok</html>", 200, "text/html") << "Block this Caller";
    }

    void detailBlock()
    {
        QFETCH(Reply, reply);
        QFETCH(QString, label);
        exttest::selectNode(m_node);
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
        ext->username = QStringLiteral("bob");
        m_node.on(QStringLiteral("BLOCK_CALLER"), reply);
        ExtenDetailPage page(ext);
        QVERIFY(testenv::await(page._toggleBlock()));
        const auto sent = m_node.received(QStringLiteral("BLOCK_CALLER"));
        QCOMPARE(sent.size(), 1);
        QVERIFY(!sent.first().encrypted);
        // "isblock" carries the state that is wanted: true, as the extension starts out not
        // blocked.
        QCOMPARE(QString::fromStdString(sent.first().inner.at("data").dump()),
                 QStringLiteral(R"({"isblock":true,"extension":"1002","username":"bob"})"));
        QCOMPARE(page.blockCard()->text(), label);
        // The model's flag and the label have to agree, so a refusal leaves both as they were.
        QCOMPARE(ext->isblocked, label == QLatin1String("Unblock this Caller"));
        // The card is usable again after either outcome, so the user can try once more.
        QVERIFY(page.blockCard()->isEnabled());
    }

    // One request to the node at a time: while one waits for its answer, Public, delete and block send
    // nothing more and their controls are off; afterwards they work again.
    void detailOneRequestAtATime_data()
    {
        QTest::addColumn<QString>("first");
        QTest::newRow("public running") << "public";
        QTest::newRow("delete running") << "delete";
        QTest::newRow("block running") << "block";
    }

    void detailOneRequestAtATime()
    {
        QFETCH(QString, first);
        exttest::selectNode(m_node, QStringLiteral("admin"));
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
        ext->public_ = QStringLiteral("0");
        // Each answer takes a while and refuses, so the page stays open.
        const Reply slow = Reply::json({{"statusCode", 403}}).after(600ms);
        for (const char *type : {"ADMIN_EDIT_EXTENSION", "ADMIN_DELETE_EXTENSION", "BLOCK_CALLER"})
            m_node.on(QString::fromLatin1(type), slow);
        ExtenDetailPage page(ext);
        // Starts one of the three actions by name and returns its task. All branches have to
        // return the same task type, as the lambda's return type is deduced from them. With true,
        // _deleteOrRemove() goes straight to the request, without the question that a click on the
        // card brings up.
        const auto start = [&](const QString &what) {
            if (what == QLatin1String("public"))
                return page._setPublic(true);
            if (what == QLatin1String("delete"))
                return page._deleteOrRemove(true);
            return page._toggleBlock();
        };
        auto running = start(first);
        // Checked without running the event loop: the page has to mark itself busy before its
        // first wait, or a second click could slip in between.
        QVERIFY(page.isBusy());
        QVERIFY(!page.publicBox()->isEnabled());
        QVERIFY(!page.deleteOrRemoveCard()->isEnabled());
        QVERIFY(!page.blockCard()->isEnabled());
        // All three are tried, including the one already running. Each has to finish without
        // sending anything.
        for (const QString &again : {QStringLiteral("public"), QStringLiteral("delete"), QStringLiteral("block")})
            QVERIFY(testenv::await(start(again)));
        // A rename meanwhile waits too: the field keeps the new name for the next time it is left.
        page.nameField()->setText(QStringLiteral("Robert"));
        QVERIFY(testenv::await(page._onNameEdited()));
        const auto requests = [this] {
            return m_node.count(QStringLiteral("ADMIN_EDIT_EXTENSION")) + m_node.count(QStringLiteral("ADMIN_DELETE_EXTENSION"))
                 + m_node.count(QStringLiteral("BLOCK_CALLER"));
        };
        // The task is moved into await(), as it has a single owner. When it returns, the refusal
        // has arrived and the page is free again.
        QVERIFY(testenv::await(std::move(running)));
        QCOMPARE(requests(), 1);
        QCOMPARE(ext->public_, first == QLatin1String("public") ? QStringLiteral("1") : QStringLiteral("0"));
        QCOMPARE(page.publicBox()->isChecked(), first == QLatin1String("public"));
        QVERIFY(!page.isBusy());
        QVERIFY(page.publicBox()->isEnabled() && page.deleteOrRemoveCard()->isEnabled() && page.blockCard()->isEnabled());
        // No text is entered again: this sends the "Robert" that the field kept while the page was
        // busy.
        QVERIFY(testenv::await(page._onNameEdited()));
        QVERIFY(testenv::await(page._deleteOrRemove(true)));
        // With delete as the first action there are two deletions by now, the refused one and this
        // one; otherwise there is just this one.
        QCOMPARE(m_node.count(QStringLiteral("ADMIN_DELETE_EXTENSION")), first == QLatin1String("delete") ? 2 : 1);
        // The first action, the rename and the deletion make 3. In the "public" row the first
        // action is itself an ADMIN_EDIT_EXTENSION, which is why the rename is looked up with
        // last().
        QCOMPARE(requests(), 3);
        QCOMPARE(json::textForm(m_node.received(QStringLiteral("ADMIN_EDIT_EXTENSION")).last().inner, "displayname_val"),
                 QStringLiteral("Robert"));
    }

    void detailDeleteAsksFirst()
    {
        exttest::selectNode(m_node, QStringLiteral("admin"));
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
        m_node.on(QStringLiteral("ADMIN_DELETE_EXTENSION"), Reply::json({{"statusCode", 200}}));
        auto *page = new ExtenDetailPage(ext);
        ui::Navigator *nav = ui::Navigator::root();
        // The task is kept in a variable while the page is open; the test itself doesn't read its
        // result.
        auto pushed = nav->push<QString>(page);
        page->deleteOrRemoveCard()->click();
        // The page is at depth 1 and the question at depth 2.
        QTRY_COMPARE(nav->depth(), 2); // the question
        testenv::nothingMoreWithin(50);
        QCOMPARE(m_node.count(QStringLiteral("ADMIN_DELETE_EXTENSION")), 0);
        // Popping the question with "Delete" stands for the user's choice; only then may the
        // request go out.
        nav->pop(QVariant(QStringLiteral("Delete")));
        QVERIFY(m_node.waitForRequests(QStringLiteral("ADMIN_DELETE_EXTENSION"), 1));
        QCOMPARE(QString::fromStdString(m_node.received(QStringLiteral("ADMIN_DELETE_EXTENSION")).first().inner.dump()),
                 QStringLiteral(R"({"type":"ADMIN_DELETE_EXTENSION","admin":"carol","session":"sess-42","exten":"1002"})"));
        // Once the node agrees, the detail page closes as well, so the navigator is empty.
        QTRY_COMPARE(nav->depth(), 0);
    }

    void detailUpload()
    {
        exttest::selectNode(m_node, QStringLiteral("admin"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("face.png"));
        QImage(8, 8, QImage::Format_ARGB32).save(path);
        m_files.answer = path;
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname());
        ExtenDetailPage page(ext);
        // The optional holds the picker's own result: true for a finished upload, false for a
        // cancelled dialog further down.
        const auto ok = testenv::await(page._showCvPickerMacOs());
        QVERIFY(ok);
        QVERIFY(*ok);
        QCOMPARE(m_files.asked.size(), 1);
        QCOMPARE(m_files.asked.first().first().extensions, QStringList({"png"}));
        const auto uploads = m_node.received();
        // The upload is found by its path, since it is a form post and has no request type to look
        // it up by, and other requests may be in the list.
        const auto it = std::find_if(uploads.begin(), uploads.end(), [](const doubles::Request &r) { return r.path == QLatin1String("/uploadextensionavatar"); });
        QVERIFY(it != uploads.end());
        const QByteArray body = it->body;
        const qsizetype session = body.indexOf("name=\"sessionId\"");
        const qsizetype user = body.indexOf("name=\"username\"");
        const qsizetype exten = body.indexOf("name=\"exten_num\"");
        const qsizetype file = body.indexOf("name=\"file\"; filename=\"face.png\"");
        // Each part has to come after the one before it. indexOf() gives -1 for a missing part,
        // which breaks the chain, so this one check covers presence as well as order.
        QVERIFY(session > 0 && user > session && exten > user && file > exten);
        QVERIFY(body.contains("sess-42") && body.contains("1002"));
        // The start of the PNG signature in the body shows that the file's bytes are sent as they
        // are, without a text encoding.
        QVERIFY(body.contains("\x89PNG"));
        // Cancelling the dialog sends nothing.
        m_files.answer.reset();
        // Cleared so that the count below covers the cancelled attempt alone.
        m_node.clearReceived();
        const auto cancelled = testenv::await(page._showCvPickerMacOs());
        QVERIFY(cancelled && !*cancelled);
        QCOMPARE(m_node.count(), 0);
    }

    // A new avatar has the old address: after the upload the detail and the grid's tile fetch it again and
    // show the new picture, whether the address had a picture before or none (a missing picture is otherwise
    // not asked for again for ten minutes).
    void detailUploadShowsTheNewPicture_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("before"); // a picture at the address before the upload
        // Each row has its own number and so its own picture address; what is remembered about the
        // first row's address can't influence the second.
        QTest::newRow("replaced") << "2001" << true;
        QTest::newRow("the first one") << "2002" << false;
    }

    void detailUploadShowsTheNewPicture()
    {
        QFETCH(QString, number);
        QFETCH(bool, before);
        exttest::selectNode(m_node, QStringLiteral("admin"));
        // Plain colours survive PNG unchanged, so a pixel can be matched exactly to tell the old
        // picture from the new one.
        const QColor oldColour(255, 0, 255);
        const QColor newColour(0, 255, 255);
        const auto png = [](const QColor &colour) {
            QImage image(64, 64, QImage::Format_ARGB32);
            image.fill(colour);
            return testenv::pngBytes(image);
        };
        // What the node serves at the extension's picture address; empty: 404.
        auto served = std::make_shared<QByteArray>(before ? png(oldColour) : QByteArray());
        const QString path = QStringLiteral("/images/exten-%1.png").arg(number);
        // The handler shares ownership of the bytes and so stays valid even if it outlives this
        // test function. For other requests it returns nullopt, which leaves them, the upload
        // included, to the double's usual answers.
        m_node.setHandler([served, path](const doubles::Request &r) -> std::optional<Reply> {
            if (r.method != "GET" || r.path != path)
                return std::nullopt;
            return served->isEmpty() ? Reply::raw("missing", 404) : Reply::raw(*served, 200, "image/png");
        });
        // Counts the fetches of this picture only; each comparison adds 0 or 1.
        const auto gets = [&] {
            int n = 0;
            for (const doubles::Request &r : m_node.received())
                n += r.method == "GET" && r.path == path;
            return n;
        };
        // One pixel of exactly this colour is enough. The area is in widget coordinates while the
        // grab is in device pixels, so on a scale of 2 the point (10, 5) is read at (20, 10).
        const auto shows = [](QWidget &widget, const QRect &area, const QColor &colour) {
            const QImage image = widget.grab().toImage();
            const qreal scale = image.devicePixelRatio();
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    if (image.pixelColor(QPoint(int(x * scale), int(y * scale))) == colour)
                        return true;
            return false;
        };

        auto ext = std::make_shared<ExtensionModel>(number, QStringLiteral("Bob"), m_node.hostname());
        // The grid's tile of the same extension, on the page under the detail.
        ExtensionTilesView tiles(ExtensionTilesView::Mode::Grid);
        tiles.resize(400, 200);
        // The tile and the detail page share the same model object.
        tiles.setEntries({ext});
        ExtenDetailPage page(ext);
        page.resize(430, 700);
        // Page and grid derive the same address, which is why one upload has to renew the picture
        // in both.
        QCOMPARE(page.avatarAddress(), ExtensionsGridViewState::avatarAddress(*ext));
        ui::Avatar *avatar = page.avatar();
        const QRect tile = tiles.tileRect(0);
        tiles.grab(); // a drawn tile asks for its picture
        if (before) {
            QTRY_VERIFY_WITH_TIMEOUT(avatar->hasImage() && tiles.pictureCount() == 1, 10000);
            QVERIFY(shows(*avatar, avatar->rect(), oldColour));
            QVERIFY(shows(tiles, tile, oldColour));
        } else {
            // Waits until the miss has been recorded. That is the harder case: the upload must get
            // past this record, or the new picture would not be asked for.
            QTRY_VERIFY_WITH_TIMEOUT(Globals::lastFailedFetch.contains(page.avatarAddress()), 10000);
            QVERIFY(!avatar->hasImage());
        }
        // Taken before the picture changes, so a higher count at the end proves a fetch caused by
        // the upload and not a picture handed over locally.
        const int fetchedBefore = gets();

        *served = png(newColour);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("new.png"));
        QFile out(file);
        // The double doesn't store what is uploaded, so the test plays that part: the file picked
        // here holds the same bytes that the address has just begun to serve.
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(*served) > 0);
        out.close();
        m_files.answer = file;
        QCOMPARE(testenv::await(page._showCvPickerMacOs()), std::optional<bool>(true));

        QTRY_VERIFY_WITH_TIMEOUT(avatar->hasImage() && shows(*avatar, avatar->rect(), newColour), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(shows(tiles, tile, newColour), 10000);
        // The new picture has to replace the old one, not be drawn beside it.
        QVERIFY(!shows(*avatar, avatar->rect(), oldColour));
        QVERIFY(!shows(tiles, tile, oldColour));
        QVERIFY(gets() > fetchedBefore);
        // A record left here would keep holding back requests for a picture that now exists.
        QVERIFY(!Globals::lastFailedFetch.contains(page.avatarAddress()));
    }

    // ---- the extension search ----

    void searchKeepsTheNewestQuery()
    {
        exttest::selectNode(m_node);
        // The first query ("10") is answered last.
        m_node.once(QStringLiteral("TYPEAHEAD_EXTENSIONS"),
                    Reply::json({{"data", Json::array({{{"name", "Ten"}, {"extension", "10"}}})}}).after(800ms));
        m_node.once(QStringLiteral("TYPEAHEAD_EXTENSIONS"),
                    Reply::json({{"data", Json::array({{{"name", "Hundred"}, {"extension", "100"}}})}}));
        // The page sends its query when the text of its field changes; the test never starts a
        // search itself.
        ExtensionsSearchPage page(Globals::sipjoinSelected);
        page.field.setText(QStringLiteral("10"));
        // The first query has to reach the node before the second is typed, because the two
        // prepared replies are given out in order: the slow one must go to "10".
        QVERIFY(m_node.waitForRequests(QStringLiteral("TYPEAHEAD_EXTENSIONS"), 1));
        page.field.setText(QStringLiteral("100"));
        QTRY_COMPARE(page.rows.size(), 1);
        QCOMPARE(page.rows.first().extension, QStringLiteral("100"));
        // The first answer is held back for 800 ms, so it arrives within this second.
        testenv::nothingMoreWithin(1000); // the answer to "10", held back, must not replace it
        QCOMPARE(page.rows.first().extension, QStringLiteral("100"));
        const auto sent = m_node.received(QStringLiteral("TYPEAHEAD_EXTENSIONS"));
        QCOMPARE(QString::fromStdString(sent.first().inner.dump()),
                 QStringLiteral(R"({"type":"TYPEAHEAD_EXTENSIONS","q":"10","username":"carol"})"));
    }

    void searchChoose()
    {
        exttest::selectNode(m_node);
        ExtensionsSearchPage *page = new ExtensionsSearchPage(Globals::sipjoinSelected);
        // The rows are put in directly, so that choose() can be tested by index without a search.
        page->rows = {TypeAheadExtensionModel{QStringLiteral("Gone"), QStringLiteral("1999")},
                      TypeAheadExtensionModel{QStringLiteral("Bob"), QStringLiteral("1002")}};
        ui::Navigator *nav = ui::Navigator::root();
        std::optional<std::optional<QVariant>> result;
        // Parameters and not captures here too, for the same reason as in detailRename().
        auto waiting = [](ui::Navigator *nav, QWidget *page, std::optional<std::optional<QVariant>> *out) -> QCoro::Task<void> {
            out->emplace(co_await nav->push(page));
        }(nav, page, &result);
        m_node.once(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        // When the node doesn't know the extension, the user gets a message and the page stays
        // open for another choice, hence the depth of 1.
        QVERIFY(testenv::await(page->choose(0)));
        QCOMPARE(ui::SnackBars::history(), QStringList({QStringLiteral("Unable to get extension info. Try again later.")}));
        QCOMPARE(nav->depth(), 1);
        m_node.once(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 200}, {"data", {{"number", "1002"}, {"name", "Bob"}}}}));
        QVERIFY(testenv::await(page->choose(1)));
        QTRY_VERIFY(result);
        QVERIFY(*result);
        // The page closes with a map whose "data" entry holds the complete model fetched from the
        // node, not the name and number of the search row.
        const auto ext = (*result)->toMap().value(QStringLiteral("data")).value<std::shared_ptr<ExtensionModel>>();
        QVERIFY(ext);
        QCOMPARE(ext->number, QStringLiteral("1002"));
        // The dots come on top of the limit: 60 letters cut to 50 give a text of 53 characters.
        QCOMPARE(ellipsized(QString(60, QLatin1Char('a')), 50), QString(50, QLatin1Char('a')) + QStringLiteral("..."));
    }

    // ---- the phone contacts ----

    void contacts()
    {
        Json list = Json::array();
        // The order given here is the order of the rows, so tapRow(0) below means Anna.
        for (const auto &[number, name] : {std::pair{"+1 (555) 010-0100", "Anna"}, std::pair{"200", "anton"}, std::pair{"300", "Bob"}})
            list.push_back(Json{{"number", number}, {"name", name}, {"username", ""}, {"photo", ""}, {"info", ""}});
        m_central.on(QStringLiteral("GET_CONTACTPHONELIST"), Reply::json(list));
        m_central.on(QStringLiteral("UPSERT_CONTACTPHONE"), Reply::json({{"ok", true}}));
        exttest::selectNode(m_node);
        std::shared_ptr<SipModel> account = registeredAccount();
        SelectPhoneContactPage page;
        QTRY_VERIFY(page.isLoaded());
        QCOMPARE(page.shown.size(), 3);
        page.searchController.setText(QStringLiteral("an"));
        // The search ignores case: "an" finds both "Anna" and "anton", and the rows keep their
        // order.
        QCOMPARE(page.shown, QList<TypeAheadContactPhoneModel>({{"+1 (555) 010-0100", "Anna"}, {"200", "anton"}}));
        page.searchController.setText(QStringLiteral("b"));
        QCOMPARE(page.shown.size(), 1);
        page.searchController.setText(QString());
        QCOMPARE(page.shown.size(), 3);

        // A tap dials the digits of a number written for people.
        m_node.on(QStringLiteral("GET_EXTENSION"), Reply::json({{"statusCode", 404}}));
        // The index refers to the rows shown, which are all three again. The node answers that it
        // has no such extension, and the number is dialled nevertheless.
        page.tapRow(0);
        sip::FakeUserAgent *ua = jt::fakeAgent(account);
        QTRY_COMPARE(ua->placed.size(), 1);
        // Blanks, brackets and the hyphen are dropped and the leading plus is kept: "+1 (555)
        // 010-0100" becomes "+15550100100".
        QCOMPARE(ua->placed.first().target, QStringLiteral("+15550100100"));
        QCOMPARE(ua->placed.first().voiceOnly, true);

        // The form's checks, then a save that lands at the end and is found by the search.
        QCOMPARE(SelectPhoneContactPage::validate(QString(), QStringLiteral("1")).name, QStringLiteral("Enter name"));
        QCOMPARE(SelectPhoneContactPage::validate(QStringLiteral("x"), QString()).phone, QStringLiteral("Enter phone number"));
        QVERIFY(SelectPhoneContactPage::validate(QStringLiteral("  "), QStringLiteral("1")).ok());
        // Both values are trimmed before they are sent, as the request below shows with "Zed" and
        // "400".
        const auto saved = testenv::await(page.save(QStringLiteral(" Zed "), QStringLiteral(" 400 ")));
        QVERIFY(saved && *saved);
        const auto upsert = m_central.received(QStringLiteral("UPSERT_CONTACTPHONE"));
        QCOMPARE(upsert.size(), 1);
        QCOMPARE(QString::fromStdString(upsert.first().inner.at("data").dump()),
                 QStringLiteral(R"({"number":"400","name":"Zed","username":"","photo":"","info":""})"));
        // The new contact appears at the end at once. The search field is empty at this point, so
        // the rows shown are the complete list.
        QCOMPARE(page.shown.last(), (TypeAheadContactPhoneModel{"400", "Zed"}));
        page.searchController.setText(QStringLiteral("z"));
        QCOMPARE(page.shown.size(), 1);

        // A refused save adds nothing.
        m_central.on(QStringLiteral("UPSERT_CONTACTPHONE"), Reply::json({{"error", "no"}}, 500));
        // The task finishes in both cases; a refusal by the server is reported as false inside the
        // optional.
        const auto refused = testenv::await(page.save(QStringLiteral("Y"), QStringLiteral("5")));
        QVERIFY(refused && !*refused);
        // The full list is counted and not the rows shown, because the search for "z" is still
        // active. Three loaded contacts and Zed make 4.
        QCOMPARE(page.contacts.size(), 4);
    }
};

// The application object has to exist before the fixture, whose m_root is a widget, and it is
// destroyed after it, as locals go in reverse order.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    TestExtensions test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_extensions.moc"
