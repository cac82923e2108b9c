// The chat screens without a window, against the node double: the inbox (INBOX_MORE, the peer rule, the
// ping and the key fetch, bad replies, reloads, a tap that opens the conversation in the hub), the compose
// type-ahead (TYPEAHEAD_CONTACTS, stale replies), and the conversation (MESSAGES_MORE pages, RESET_UNREAD,
// sending, failed sends, reloads that keep each message once, the attachment rule) and the Messages badge
// raised by the node link's NEW_MESSAGE_AVAILABLE and cleared by the open conversation.
#include "chat_test_util.h"
#include "node_ws_double.h"

#include "core/net.h"
#include "globals/wssclient.h"
#include "core/settings.h"
#include "home/home_pages.h"
#include "widgets/chat/chat_inbox_state.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/chat_page_state.h"
#include "widgets/chat/compose_msg_widget.h"
#include "widgets/chat/message_bubble.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>

using namespace std::chrono_literals;
using doubles::Reply;
using chattest::inboxRow;
using chattest::innerBodies;
using chattest::kPeer;
using chattest::texts;
using Attachment = CvChatPageState::Attachment;

// Lets the enum travel in a QVariant, which the attachmentRule() table needs for its column and
// its QFETCH. It has to stand at namespace scope, ahead of that use.
Q_DECLARE_METATYPE(Attachment::Kind)

class TestChat : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    // Started once for the whole class and reset before each case, so request counts and scripted
    // replies start afresh.
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    // Set by selectNode() in the cases that talk to a node. It is not cleared between cases, so a
    // new case must select its node before it builds a context from this.
    std::shared_ptr<SipJoinModel> m_join; // the selected node of the running case

    // A conversation with bob whose first load has ended.
    std::unique_ptr<CvChatPageState> openConversation()
    {
        // The inbox row is left empty, so the conversation is defined by the contact alone.
        auto state = std::make_unique<CvChatPageState>(CvInboxModel(), CvContactModel{kPeer, QStringLiteral("Bob"), QString()}, chattest::context(m_join));
        state->initState();
        // On failure QTRY_VERIFY runs a bare return, which does not compile in a function that
        // returns a value, hence the void lambda. After a timeout the failure is recorded but the
        // state is still returned and the case goes on.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(state->loadsFinished() >= 1, 15000); }();
        return state;
    }

    // Waits until n MESSAGES_MORE replies have been applied (each ends with the loading flag clear).
    static bool loadsEnded(doubles::NodeDouble &node, CvChatPageState &state, int n)
    {
        // The number n is a total since the case began, so after openConversation() the next load
        // is 2. The request reaching the node does not mean its reply has been applied, which is
        // why both are waited for.
        return node.waitForRequests(QStringLiteral("MESSAGES_MORE"), n)
            && QTest::qWaitFor([&] { return state.loadsFinished() >= n; }, 15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // A failed check in initTestCase() makes Qt Test skip the cases, so none runs against a
        // server that did not start.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        hometest::clearSnacks();
        // A tap on an inbox row writes these two application-wide values. Emptying them keeps one
        // case's conversation from opening in the next.
        Globals::app().chatContact = CvContactModel();
        Globals::app().chatInboxRow = CvInboxModel();
    }

    void cleanup()
    {
        // Events still queued are delivered while the application state exists; closing it first
        // would leave them to arrive afterwards.
        testenv::drainEvents();
        m_app.close();
    }

    // ---- Inbox ---------------------------------------------------------------------------------------

    void inboxRowsInOrderWithThePeerRule()
    {
        // The account sits on another host: the inbox still asks the node whose keys encrypt the request.
        m_join = chattest::selectNode(m_node, QStringLiteral("127.0.0.99"));
        // The three rows cover the peer rule: one sent by the user, one sent to the user, and one
        // with no sender at all.
        m_node.on(QStringLiteral("INBOX_MORE"),
                  Reply::json({{"statusCode", 200},
                               {"data", Json::array({inboxRow("carol", "carol", "bob", "Carol", "Bob Baker", "see you"),
                                                     inboxRow("carol", "dave", "carol", "Dave Doe", "Carol", "<b>hi</b>"),
                                                     inboxRow("carol", "", "carol", "", "Carol", "no sender")})}}));
        CvChatInbox2PageState state(chattest::context(m_join));
        // The state reports loading from construction on, before initState() has asked for
        // anything.
        QVERIFY(state.loading);
        state.initState();
        QVERIFY(m_node.waitForRequests(QStringLiteral("INBOX_MORE")));
        // Waiting for the request alone would be too early, because the rows appear once the reply
        // has been applied.
        QTRY_VERIFY(!state.loading);
        // The bodies are compared as text in a one-element list, so the order of the members
        // counts and a second request would fail the check.
        QCOMPARE(innerBodies(m_node, QStringLiteral("INBOX_MORE")),
                 QStringList{R"({"type":"INBOX_MORE","q":"","skip":0,"username":"carol"})"});
        // The ping went first, to the same node.
        QCOMPARE(m_node.received().first().key, QStringLiteral("PING"));

        const QList<CvChatInbox2PageState::Row> rows = state.rowsShown();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows.at(0).title, QStringLiteral("Bob Baker")); // the user's own row names the addressee
        QCOMPARE(rows.at(1).title, QStringLiteral("Dave Doe"));
        // Markup in a message is passed on unchanged as text.
        QCOMPARE(rows.at(1).subtitle, QStringLiteral("<b>hi</b>"));
        // The picture follows the same peer as the title: bob for the user's own row, dave for the
        // received one. The row with an empty sender falls back to the placeholder picture.
        QVERIFY(rows.at(0).avatarAddress.endsWith(QStringLiteral("/images/bob.png")));
        QVERIFY(rows.at(1).avatarAddress.endsWith(QStringLiteral("/images/dave.png")));
        QVERIFY(rows.at(2).avatarAddress.endsWith(QStringLiteral("/images/no-image-profile.jpg")));
        QVERIFY(!rows.at(0).timeText.isEmpty());
    }

    // Both rows use the same inbox reply; what differs is which side of the message is the user,
    // and so which name the conversation must open with.
    void inboxTapOpensTheConversation_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("name");
        QTest::newRow("own row: the addressee") << 0 << "bob" << "Bob Baker";
        QTest::newRow("peer's row: the sender") << 1 << "dave" << "Dave Doe";
    }

    void inboxTapOpensTheConversation()
    {
        QFETCH(int, row);
        QFETCH(QString, to);
        QFETCH(QString, name);
        m_join = chattest::selectNode(m_node);
        m_node.on(QStringLiteral("INBOX_MORE"),
                  Reply::json({{"statusCode", 200},
                               {"data", Json::array({inboxRow("carol", "carol", "bob", "Carol", "Bob Baker", "a"),
                                                     inboxRow("carol", "dave", "carol", "Dave Doe", "Carol", "b")})}}));
        // The hub has to exist and have finished loading before the tap, since it is the listener
        // that turns the posted action into a page change.
        auto hub = hometest::makeHub();
        hometest::post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(!hub->lastBuild().loading);
        CvChatInbox2PageState state(chattest::context(m_join));
        state.initState();
        QTRY_COMPARE(state.rows.size(), 2);
        // Recording starts after the hub has loaded, so the list should hold just what the tap
        // posts.
        jt::BusRecorder home(*Globals::app().homeStreamController);
        state.tapRow(row);
        // The contact and the row are already set when tapRow() returns, while the action goes out
        // a turn later. A listener can therefore read them as soon as the action reaches it.
        QCOMPARE(Globals::app().chatContact.to, to);
        QCOMPARE(Globals::app().chatContact.name, name);
        QCOMPARE(Globals::app().chatInboxRow.id, state.rows.at(row).id);
        QVERIFY(home.messages.isEmpty()); // posted on the next turn
        QTRY_COMPARE(home.actions(), QStringList{QStringLiteral("show_chat_page")});
        QTRY_COMPARE(hub->_pageIndex, int(HomePages::Chat));

        // The hub's page 13 is that conversation.
        std::unique_ptr<QWidget> page(HomePages::make(HomePages::Chat, hub->build().page));
        // The cast gives null when the hub builds some other page for this index, and the check
        // below then stops the case before the pointer is used.
        auto *chat = qobject_cast<CvChatPage *>(page.get());
        QVERIFY(chat);
        QCOMPARE(chat->state()->_contact.to, to);
        QVERIFY(m_node.waitForRequests(QStringLiteral("MESSAGES_MORE")));
    }

    void inboxFailures_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("inboxRequests");
        QTest::addColumn<QStringList>("rowsAfter");
        QTest::addColumn<bool>("loadingAfter");
        QTest::addColumn<QString>("console"); // a line that must be printed
        QTest::addColumn<QString>("snack");
        // The row put into the list before the load. Finding it afterwards means the failed load
        // left the list alone.
        const QStringList kept{QStringLiteral("held")};
        // A failed ping ends the load before the inbox is asked. It is the one row here that
        // leaves loading set, and the one that shows a snack bar.
        QTest::newRow("ping fails") << "ping" << 0 << kept << true << "" << "506: No network connection!";
        QTest::newRow("HTTP 500") << "http500" << 1 << kept << false << "" << "";
        QTest::newRow("statusCode 500") << "status500" << 1 << kept << false << "INBOX_MORE success!" << "";
        QTest::newRow("not JSON") << "garbage" << 1 << kept << false << "419: ex=" << "";
        // The list is emptied although the reply is bad, unlike the "not JSON" row, which keeps
        // what was held.
        QTest::newRow("data not a list") << "notList" << 1 << QStringList() << false << "419: ex=" << "";
        QTest::newRow("connection dropped") << "drop" << 1 << kept << false << "230: ex= " << "";
        // A valid reply with no rows replaces the held row, so an emptied inbox does not go on
        // showing old entries.
        QTest::newRow("empty list empties") << "empty" << 1 << QStringList() << false << "" << "";
    }

    void inboxFailures()
    {
        QFETCH(QString, script);
        QFETCH(int, inboxRequests);
        QFETCH(QStringList, rowsAfter);
        QFETCH(bool, loadingAfter);
        QFETCH(QString, console);
        QFETCH(QString, snack);
        m_join = chattest::selectNode(m_node);
        const QString type = QStringLiteral("INBOX_MORE");
        // The "http500" script keeps statusCode 200 in its body and "status500" does the reverse,
        // so each of the two signals has to stop the load without help from the other.
        if (script == QLatin1String("ping"))
            m_node.on(QStringLiteral("PING"), Reply::json({{"statusCode", 500}}, 500));
        else if (script == QLatin1String("http500"))
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", Json::array()}}, 500));
        else if (script == QLatin1String("status500"))
            m_node.on(type, Reply::json({{"statusCode", 500}, {"data", Json::array()}}));
        else if (script == QLatin1String("garbage"))
            m_node.on(type, Reply::raw("{not json"));
        else if (script == QLatin1String("notList"))
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", {{"id", "x"}}}}));
        else if (script == QLatin1String("drop"))
            m_node.on(type, Reply::dropConnection());
        else
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", Json::array()}}));
        // The capture must be in place before the load starts, or the lines printed on the way
        // would be lost.
        jt::ConsoleCapture lines;
        // initState() is left out on purpose of the count: the one load awaited below is the only
        // one this state starts, so the requests seen belong to it.
        CvChatInbox2PageState state(chattest::context(m_join));
        CvInboxModel held;
        held.message = QStringLiteral("held");
        state.rows = {held};
        // The ping is counted as a difference, so pings from before this load do not matter.
        const int before = m_node.count(QStringLiteral("PING"));
        testenv::await(state._loadMore());
        QCOMPARE(m_node.count(QStringLiteral("PING")), before + 1);
        // A dropped connection may be tried again by the network stack; a failed ping sends nothing.
        if (inboxRequests == 0)
            QCOMPARE(m_node.count(type), 0);
        else
            QVERIFY(m_node.count(type) >= inboxRequests);
        QStringList after;
        for (const CvInboxModel &r : state.rows)
            after << r.message;
        QCOMPARE(after, rowsAfter);
        QCOMPARE(state.loading, loadingAfter);
        if (!console.isEmpty())
            QVERIFY2(lines.anyContains(console), qPrintable(lines.lines().join(QLatin1Char('\n'))));
        // The whole history is compared, so an unexpected snack bar fails the rows that should be
        // silent.
        QCOMPARE(ui::SnackBars::history(), snack.isEmpty() ? QStringList() : QStringList{snack});
    }

    void inboxFetchesMissingKeysOnce_data()
    {
        QTest::addColumn<bool>("serviceHasKeys");
        QTest::newRow("keys come") << true;
        QTest::newRow("no keys") << false;
    }

    void inboxFetchesMissingKeysOnce()
    {
        QFETCH(bool, serviceHasKeys);
        // The last argument leaves the keys out of the join, which forces the load to fetch them
        // from the central service.
        m_join = chattest::selectNode(m_node, QString(), false);
        // The service hands out the node double's real keys. With others the node could not read
        // the request, and the decryption check below would fail.
        if (serviceHasKeys)
            m_central.on(QStringLiteral("GET_CVSERVER_KEYS"),
                         Reply::json({{"apikey", "api-9"}, {"kiv_key", m_node.kivKey().toStdString()},
                                      {"kiv_iv", m_node.kivIv().toStdString()}}));
        else
            m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), Reply::json({{"error", "unknown node"}}, 404));
        CvChatInbox2PageState state(chattest::context(m_join));
        testenv::await(state._loadMore());
        // One fetch is expected in both rows: a refusal is not followed by another try within the
        // same load.
        QCOMPARE(m_central.count(QStringLiteral("GET_CVSERVER_KEYS")), 1);
        QCOMPARE(m_node.count(QStringLiteral("INBOX_MORE")), serviceHasKeys ? 1 : 0);
        if (serviceHasKeys) {
            const doubles::Request sent = m_node.received(QStringLiteral("INBOX_MORE")).first();
            // This ties the fetched keys to the request: it was encrypted, and the node could
            // decrypt it with its own pair.
            QVERIFY(sent.encrypted && !sent.decryptFailed);
        }
        // Without keys the page stays in its loading state, silently.
        QCOMPARE(state.loading, !serviceHasKeys);
        QVERIFY(ui::SnackBars::history().isEmpty());
    }

    void inboxReloads()
    {
        m_join = chattest::selectNode(m_node);
        CvChatInbox2PageState state(chattest::context(m_join));
        state.initState();
        QVERIFY(m_node.waitForRequests(QStringLiteral("INBOX_MORE"), 1));
        // A running total of inbox requests: 1 for initState(), 2 and 3 for the two messages, 4
        // for the return to the foreground.
        int expected = 1;
        for (const QString &message : {QStringLiteral("action=reload"), QStringLiteral("action=reload_chatinbox")}) {
            Globals::app().mainStreamController->add(message);
            QVERIFY2(m_node.waitForRequests(QStringLiteral("INBOX_MORE"), ++expected), qPrintable(message));
        }
        // Going inactive first makes the following active state a real return to the foreground,
        // which is what triggers the reload.
        state.didChangeAppLifecycleState(Qt::ApplicationInactive);
        QCOMPARE(state.lastLifecycleState(), Qt::ApplicationInactive);
        state.didChangeAppLifecycleState(Qt::ApplicationActive);
        QVERIFY(m_node.waitForRequests(QStringLiteral("INBOX_MORE"), ++expected));
        // The last load is allowed to end before dispose(), so what follows tests the listeners
        // and not a reply still on its way.
        QTRY_VERIFY(!state.loading);

        // Another action, and anything after dispose, loads nothing.
        state.dispose();
        Globals::app().mainStreamController->add(QStringLiteral("action=reload"));
        Globals::app().mainStreamController->add(QStringLiteral("action=reload_cdr"));
        // Absence can only be shown by waiting: a request started by either message would have
        // this long to reach the node before the count is compared.
        testenv::nothingMoreWithin(300);
        QCOMPARE(m_node.count(QStringLiteral("INBOX_MORE")), expected);
    }

    // ---- Compose -------------------------------------------------------------------------------------

    void typeAheadRowsAndRequests()
    {
        m_join = chattest::selectNode(m_node);
        // Fifty characters is the boundary. The name has 51, so it is cut to 50 and gets "...";
        // the info has exactly 50 and stays whole.
        const std::string fifty(50, 'n');
        m_node.on(QStringLiteral("TYPEAHEAD_CONTACTS"),
                  Reply::json({{"statusCode", 200},
                               {"data", Json::array({{{"username", "bob"}, {"name", fifty + "x"}, {"photo", "p.png"}, {"info", fifty}},
                                                     {{"username", "dave"}, {"name", "Dave"}, {"info", "Sales"}}})}}));
        CvComposeMsgWidget compose(chattest::context(m_join));
        // The trailing space is part of the case: the query must go out as "bo ", not trimmed.
        compose.field.setText(QStringLiteral("bo "));
        QTRY_COMPARE(compose.rowWidgets().size(), 2);
        QCOMPARE(compose.rowWidgets().first()->findChild<QLabel *>(QStringLiteral("rowTitle"))->text(),
                 QString::fromStdString(fifty) + QStringLiteral("..."));
        QCOMPARE(compose.rowWidgets().first()->findChild<QLabel *>(QStringLiteral("rowSubtitle"))->text(),
                 QString::fromStdString(fifty));
        // Plain text format keeps a name that contains markup from being rendered as rich text.
        QCOMPARE(compose.rowWidgets().first()->findChild<QLabel *>(QStringLiteral("rowTitle"))->textFormat(), Qt::PlainText);
        // Clearing the field is a query of its own, sent with an empty q.
        compose.field.clear();
        QVERIFY(m_node.waitForRequests(QStringLiteral("TYPEAHEAD_CONTACTS"), 2));
        QCOMPARE(innerBodies(m_node, QStringLiteral("TYPEAHEAD_CONTACTS")),
                 (QStringList{R"({"type":"TYPEAHEAD_CONTACTS","q":"bo ","username":"carol"})",
                              R"({"type":"TYPEAHEAD_CONTACTS","q":"","username":"carol"})"}));

        // The chosen row becomes the contact to open.
        const CvContactModel contact = CvComposeMsgWidget::contactOf(compose.rows.first());
        QCOMPARE(contact.to, QStringLiteral("bob"));
        QCOMPARE(contact.photo, QStringLiteral("p.png"));
        QVariantMap result;
        result.insert(QStringLiteral("data"), QVariant::fromValue(contact));
        // The contact carries the full 51-character name. The shortening belongs to the row's
        // label and must not leak into the conversation's title.
        QCOMPARE(CvComposeMsgWidget::contactFrom(QVariant(result))->name, QString::fromStdString(fifty + "x"));
        // No result and a result that is not a map both give no contact, so a caller can test the
        // optional without looking at the shape first.
        QVERIFY(!CvComposeMsgWidget::contactFrom(std::nullopt));
        QVERIFY(!CvComposeMsgWidget::contactFrom(QVariant(QStringLiteral("data"))));
    }

    void staleTypeAheadRepliesAreDropped()
    {
        m_join = chattest::selectNode(m_node);
        // Replies given with once() are used up in order: the first request gets the slow "old"
        // answer, the second the quick "new" one, so they arrive in reverse.
        m_node.once(QStringLiteral("TYPEAHEAD_CONTACTS"),
                    Reply::json({{"data", Json::array({{{"username", "old"}, {"name", "Old"}}})}}).after(500ms));
        m_node.once(QStringLiteral("TYPEAHEAD_CONTACTS"),
                    Reply::json({{"data", Json::array({{{"username", "new"}, {"name", "New"}}})}}));
        CvComposeMsgWidget compose(chattest::context(m_join));
        compose.field.setText(QStringLiteral("b"));
        // The second text must wait until the first request has reached the node, or the two
        // scripted replies could go to the wrong queries.
        QVERIFY(m_node.waitForRequests(QStringLiteral("TYPEAHEAD_CONTACTS"), 1));
        compose.field.setText(QStringLiteral("bo"));
        // Both replies must have come in before the rows are checked. Looking earlier would pass
        // even if the late "old" reply went on to replace the "new" row.
        QTRY_COMPARE_WITH_TIMEOUT(compose.repliesArrived(), 2, 10000);
        QCOMPARE(compose.rows.size(), 1);
        QCOMPARE(compose.rows.first().username, QStringLiteral("new"));
    }


    // ---- The Messages badge --------------------------------------------------------------------------

    void newMessageNoticeRaisesAndTheOpenPageClearsTheBadge()
    {
        // The link has a node of its own, apart from m_node, which answers the chat requests. The
        // notice comes in over the first and the reload goes to the second.
        doubles::NodeWsDouble link;
        QVERIFY(link.start());
        jt::FakeAgents agents;
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(3, kPeer);
        // An account whose node link is up (the link's node has an address of its own).
        std::shared_ptr<SipModel> account = SipModel::fromJson(jt::accountRecord(link.hostname(), QStringLiteral("1002")));
        // A notice sent before the client has registered and reached the connected state could be
        // lost, so both are waited for.
        QVERIFY(link.waitForFrames(QStringLiteral("REGISTER")));
        QTRY_COMPARE(int(account->wsClient()->state), int(WSClient::Connected));

        auto hub = hometest::makeHub();
        hometest::post(QStringLiteral("action=loaded"));
        QTRY_VERIFY(!hub->lastBuild().loading);
        // Reads the badge from a fresh build of the hub's menu. The marker text keeps an absent
        // Messages entry from passing as an entry with an empty badge.
        auto badge = [&] {
            for (const HomeMenuEntry &e : hub->build().menu)
                if (e.label == QLatin1String("Messages"))
                    return e.badge;
            return QStringLiteral("<no entry>");
        };
        auto state = openConversation();
        QCOMPARE(Globals::sipjoinSelected->nodeUser->unreadmessages, 0);
        // The reload the notice starts answers late, so the raised badge can be seen first.
        chat.addFromPeer(kPeer, QStringLiteral("fresh"));
        // The page is put together by hand, after the fresh message was added, because the
        // scripted reply replaces the one the chat double would give.
        Json page = Json::array();
        for (const doubles::NodeChat::Message &m : chat.messages)
            page.push_back(chat.json(m));
        m_node.once(QStringLiteral("MESSAGES_MORE"), Reply::json({{"statusCode", 200}, {"data", page}}).after(700ms));
        jt::BusRecorder home(*Globals::app().homeStreamController);

        // The chain under test: the notice raises the count to 1 and makes the open conversation
        // reload, and the applied reload posts RESET_UNREAD, which brings the count back to 0.
        link.sendText(QStringLiteral(R"({"type":"NEW_MESSAGE_AVAILABLE"})"));
        QTRY_COMPARE(Globals::sipjoinSelected->nodeUser->unreadmessages, 1);
        QCOMPARE(badge(), QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(home.count(QStringLiteral("RESET_UNREAD")), 1, 10000);
        QTRY_COMPARE(Globals::sipjoinSelected->nodeUser->unreadmessages, 0);
        QCOMPARE(badge(), QString());
        // The badge may clear only because the message was really loaded, so the fresh one has to
        // stand first in the list.
        QCOMPARE(state->messages.first().message, QStringLiteral("fresh"));
        account->stop();
        link.stop();
    }

    // ---- Conversation --------------------------------------------------------------------------------

    void firstPageAndResetUnread()
    {
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        // Thirty messages against a page size of 20 give one full page and a short one of 10.
        chat.fill(30, kPeer);
        jt::BusRecorder home(*Globals::app().homeStreamController);
        auto state = openConversation();
        QCOMPARE(innerBodies(m_node, QStringLiteral("MESSAGES_MORE")),
                 QStringList{R"({"type":"MESSAGES_MORE","inboxid":"carol","username":"carol","q":"","skip":0})"});
        // Messages are held newest first, so the first page is the front of the node's list.
        QCOMPARE(texts(state->messages), texts(chat.messages.mid(0, 20)));
        QVERIFY(state->messages.first().isMine()); // "message 30" is the user's own
        QTRY_COMPARE(home.actions(), QStringList{QStringLiteral("RESET_UNREAD")});

        // The older page: skip = the number held, asked once until its reply.
        state->askOlder();
        // The second call comes while the first is still running and must be ignored. Otherwise
        // the same skip would be asked twice and the count below would be 3.
        state->askOlder();
        QVERIFY(loadsEnded(m_node, *state, 2));
        // The default of -1 marks an absent skip, which would otherwise look like a real value.
        QCOMPARE(m_node.received(QStringLiteral("MESSAGES_MORE")).last().inner.value("skip", -1), 20);
        QCOMPARE(m_node.count(QStringLiteral("MESSAGES_MORE")), 2);
        QCOMPARE(texts(state->messages), texts(chat.messages));
        // An older page counts as reading too, so it posts a second reset.
        QTRY_COMPARE(home.count(QStringLiteral("RESET_UNREAD")), 2);
    }

    void conversationFetchesMissingKeysOnce_data()
    {
        QTest::addColumn<bool>("serviceHasKeys");
        QTest::newRow("keys come") << true;
        QTest::newRow("no keys") << false;
    }

    void conversationFetchesMissingKeysOnce()
    {
        QFETCH(bool, serviceHasKeys);
        m_join = chattest::selectNode(m_node, QString(), false);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(3, kPeer);
        if (serviceHasKeys)
            m_central.on(QStringLiteral("GET_CVSERVER_KEYS"),
                         Reply::json({{"apikey", "api-9"}, {"kiv_key", m_node.kivKey().toStdString()},
                                      {"kiv_iv", m_node.kivIv().toStdString()}}));
        else
            m_central.on(QStringLiteral("GET_CVSERVER_KEYS"), Reply::json({{"error", "unknown node"}}, 404));
        CvChatPageState state(CvInboxModel(), CvContactModel{kPeer, QStringLiteral("Bob"), QString()}, chattest::context(m_join));
        state.initState();
        // A load that stops for want of keys still counts as finished, so this wait ends in both
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(state.loadsFinished(), 1, 15000);
        QCOMPARE(m_central.count(QStringLiteral("GET_CVSERVER_KEYS")), 1);
        QCOMPARE(m_node.count(QStringLiteral("MESSAGES_MORE")), serviceHasKeys ? 1 : 0);
        QCOMPARE(state.messages.size(), serviceHasKeys ? 3 : 0);
        // Without keys nothing was asked: the list does not ask for older pages either.
        QCOMPARE(state.loading, !serviceHasKeys);
    }

    void sendTrimsAndReloads()
    {
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(3, kPeer);
        auto state = openConversation();
        state->field.setText(QStringLiteral("  hi "));
        // Setting the text from code turns composing on just as typing does, because the state
        // follows the field's changes.
        QVERIFY(state->composing);
        state->_handleSubmitted(state->field.text());
        // On its way: the text stays and the send is off, so a second press sends nothing more.
        QCOMPARE(state->field.text(), QStringLiteral("  hi "));
        QVERIFY(!state->composing);
        // A second press during the send. If it got through, the list of NEW_MESSAGE bodies below
        // would hold two entries.
        state->_handleSubmitted(state->field.text());
        // The second load is the reload that follows a successful send; it asks from skip 0 to
        // pick up the new message.
        QVERIFY(loadsEnded(m_node, *state, 2));
        QCOMPARE(state->field.text(), QString());
        QVERIFY(!state->composing);
        // The message goes out trimmed as "hi", although the field kept its spaces until the send
        // had succeeded.
        QCOMPARE(innerBodies(m_node, QStringLiteral("NEW_MESSAGE")),
                 QStringList{R"({"type":"NEW_MESSAGE","username":"carol","from":"carol","to":"bob","roomid":"","message":"hi","attachment":""})"});
        QCOMPARE(m_node.received(QStringLiteral("MESSAGES_MORE")).last().inner.value("skip", -1), 0);
        QCOMPARE(texts(state->messages), (QStringList{"hi", "message 3", "message 2", "message 1"}));
        QVERIFY(ui::SnackBars::history().isEmpty());

        // Only spaces: the field empties and nothing goes out.
        state->field.setText(QStringLiteral("   "));
        QVERIFY(state->composing); // spaces count as text for the button
        state->_handleSubmitted(state->field.text());
        QCOMPARE(state->field.text(), QString());
        testenv::nothingMoreWithin(300);
        // The count is still the one from the first send, so the text of spaces was dropped before
        // any request.
        QCOMPARE(m_node.count(QStringLiteral("NEW_MESSAGE")), 1);
    }

    void failedSendKeepsTheText_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("node refuses") << "refuse";
        QTest::newRow("HTTP 500") << "http500";
        QTest::newRow("not JSON") << "garbage";
        QTest::newRow("connection dropped") << "drop";
        QTest::newRow("node never answers") << "never";
    }

    void failedSendKeepsTheText()
    {
        QFETCH(QString, script);
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(2, kPeer);
        const QString type = QStringLiteral("NEW_MESSAGE");
        // The sends fail at different layers: the node's answer, the HTTP status, the body, the
        // connection, or no answer at all. The outcome for the user must be the same in each row.
        if (script == QLatin1String("refuse"))
            chat.acceptSends = false;
        else if (script == QLatin1String("http500"))
            m_node.on(type, Reply::json({{"statusCode", 200}}, 500));
        else if (script == QLatin1String("garbage"))
            m_node.on(type, Reply::raw("<html>"));
        else if (script == QLatin1String("drop"))
            m_node.on(type, Reply::dropConnection());
        else
            m_node.on(type, Reply::never());
        auto state = openConversation();
        // The outer spaces are there to show that the text is kept exactly as typed, not in its
        // trimmed form.
        state->field.setText(QStringLiteral("  hi "));
        state->_handleSubmitted(state->field.text());
        QVERIFY(!state->composing);
        // The text never leaves the field; once the send has failed (at the latest at the network's time
        // limit) the send button is back.
        QTRY_VERIFY_WITH_TIMEOUT(state->composing, int(net::kDefaultTimeLimit.count()) + 10000);
        QCOMPARE(state->field.text(), QStringLiteral("  hi "));
        // One message, whatever the cause. It promises the text is still there, which the check on
        // the field above backs up.
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("Message not sent. Your text is still in the message field.")});
        // Sent once, whatever happened to the connection.
        QCOMPARE(m_node.count(type), 1);
        // No reload follows a failed send.
        QCOMPARE(m_node.count(QStringLiteral("MESSAGES_MORE")), 1);
        // No unsent bubble is added: the list still matches what the node holds.
        QCOMPARE(texts(state->messages), texts(chat.messages));
    }

    void reloadShowsEachMessageOnce_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("new-message notice") << "notice";
        QTest::newRow("back in the foreground") << "resume";
        QTest::newRow("after sending") << "send";
    }

    void reloadShowsEachMessageOnce()
    {
        QFETCH(QString, trigger);
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        // Fifty messages leave ten on the node after two pages of 20, so the older page asked for
        // at the end still has something new to bring.
        chat.fill(50, kPeer);
        auto state = openConversation();
        state->askOlder();
        QVERIFY(loadsEnded(m_node, *state, 2));
        QCOMPARE(state->messages.size(), 40);

        // Two messages arrive at the node before the reload, so its first page holds both of them
        // and 18 that are already shown.
        chat.addFromPeer(kPeer, QStringLiteral("new 1"));
        chat.addFromPeer(kPeer, QStringLiteral("new 2"));
        if (trigger == QLatin1String("notice")) {
            Globals::app().mainStreamController->add(QStringLiteral("action=NEW_MESSAGE_READ"));
        } else if (trigger == QLatin1String("resume")) {
            // The state has to leave the foreground first, since it is the return that triggers
            // the reload.
            state->didChangeAppLifecycleState(Qt::ApplicationInactive);
            state->didChangeAppLifecycleState(Qt::ApplicationActive);
        } else {
            // The text is submitted directly, without going through the field. The user's own
            // message then joins the two from bob.
            state->_handleSubmitted(QStringLiteral("mine"));
        }
        QVERIFY(loadsEnded(m_node, *state, 3));
        QCOMPARE(m_node.received(QStringLiteral("MESSAGES_MORE")).last().inner.value("skip", -1), 0);
        // After a send there are three new messages, so the reload brings 3 new and 17 held ones;
        // otherwise it brings 2 new and 18 held.
        const int added = trigger == QLatin1String("send") ? 3 : 2;
        QCOMPARE(texts(state->messages), texts(chat.messages.mid(0, 40 + added)));

        // A message arrives unannounced: the next older page overlaps by one and adds only what is new.
        chat.addFromPeer(kPeer, QStringLiteral("unannounced"));
        state->askOlder();
        QVERIFY(loadsEnded(m_node, *state, 4));
        // In the notice row the skip is 42, but the node's list has shifted by one. Its reply runs
        // from index 42 to 52 of 53 messages: the first is already held and ten are new.
        QCOMPARE(m_node.received(QStringLiteral("MESSAGES_MORE")).last().inner.value("skip", -1), 40 + added);
        // The unannounced message itself is left out of the expected list, because an older page
        // does not reach the front. The next reload from skip 0 would bring it.
        QStringList expected = texts(chat.messages.mid(1));
        QCOMPARE(texts(state->messages), expected);
        // A set drops duplicates, so equal sizes prove that no text occurs twice.
        QCOMPARE(QSet<QString>(expected.begin(), expected.end()).size(), expected.size());
    }

    void badPagesChangeNothing_data()
    {
        QTest::addColumn<QString>("script");
        QTest::newRow("HTTP 500") << "http500";
        QTest::newRow("statusCode 500") << "status500";
        QTest::newRow("not JSON") << "garbage";
        QTest::newRow("data not a list") << "notList";
        QTest::newRow("an element not a message") << "badElement";
        QTest::newRow("connection dropped") << "drop";
    }

    void badPagesChangeNothing()
    {
        QFETCH(QString, script);
        m_join = chattest::selectNode(m_node);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(5, kPeer);
        auto state = openConversation();
        QCOMPARE(state->messages.size(), 5);
        const QString type = QStringLiteral("MESSAGES_MORE");
        // The bad reply is scripted after the first page has loaded, so there are five messages to
        // lose when it comes.
        if (script == QLatin1String("http500"))
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", Json::array()}}, 500));
        else if (script == QLatin1String("status500"))
            m_node.on(type, Reply::json({{"statusCode", 500}, {"data", Json::array()}}));
        else if (script == QLatin1String("garbage"))
            m_node.on(type, Reply::raw("\x01\x02"));
        else if (script == QLatin1String("notList"))
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", "none"}}));
        else if (script == QLatin1String("badElement"))
            m_node.on(type, Reply::json({{"statusCode", 200}, {"data", Json::array({chat.json(chat.messages.first()), 7})}}));
        else
            m_node.on(type, Reply::dropConnection());
        // The recorder is made after the good first load, whose own RESET_UNREAD must not be
        // counted here.
        jt::BusRecorder home(*Globals::app().homeStreamController);
        Globals::app().mainStreamController->add(QStringLiteral("action=NEW_MESSAGE_READ"));
        // Failed loads count as finished as well; without that this wait would run into its time
        // limit.
        QVERIFY(loadsEnded(m_node, *state, 2));
        QCOMPARE(texts(state->messages), texts(chat.messages));
        // Nothing was read: the Messages badge stays.
        testenv::drainEvents();
        // A reset could be posted a turn late, so zero means something only after the events have
        // been drained.
        QCOMPARE(home.count(QStringLiteral("RESET_UNREAD")), 0);
    }

    // The rule behind the rows: http and https addresses with a host are fetched as they stand, a
    // path with a leading slash goes to the central service, an empty text is no attachment, and
    // the rest is refused.
    void attachmentRule_data()
    {
        QTest::addColumn<QString>("attachment");
        QTest::addColumn<Attachment::Kind>("kind");
        QTest::addColumn<QString>("url");
        using K = Attachment::Kind;
        QTest::newRow("none") << "" << K::None << "";
        QTest::newRow("https") << "https://pics.example/a.png" << K::Fetch << "https://pics.example/a.png";
        QTest::newRow("http") << "http://pics.example/a.png" << K::Fetch << "http://pics.example/a.png";
        // The path "/uploads/a.png" is kept whole and gets the central service's scheme and host
        // in front, which the case sets up itself.
        QTest::newRow("path: the central service") << "/uploads/a.png" << K::Fetch << "https://central.test/uploads/a.png";
        QTest::newRow("file") << "file:///etc/passwd" << K::Refused << "";
        QTest::newRow("ftp") << "ftp://pics.example/a.png" << K::Refused << "";
        QTest::newRow("data") << "data:image/png;base64,iVBORw0KGgo=" << K::Refused << "";
        QTest::newRow("javascript") << "javascript:alert(1)" << K::Refused << "";
        QTest::newRow("resource") << "qrc:/assets/icons/send.svg" << K::Refused << "";
        // Without the leading slash it is neither a full address nor a path, so it is not
        // completed with the central service's host.
        QTest::newRow("bare name") << "uploads/a.png" << K::Refused << "";
        // The scheme alone is not enough: an address with an empty host is refused although it
        // starts with https.
        QTest::newRow("no host") << "https:///a.png" << K::Refused << "";
    }

    void attachmentRule()
    {
        QFETCH(QString, attachment);
        QFETCH(Attachment::Kind, kind);
        QFETCH(QString, url);
        doubles::CentralDouble::pointAppAt(QUrl(QStringLiteral("https://central.test")));
        CvMessageModel m;
        m.attachment = attachment;
        const Attachment a = CvChatPageState::attachmentOf(m);
        QCOMPARE(a.kind, kind);
        // Refused and absent attachments carry an empty address, so there is nothing a caller
        // could fetch by mistake.
        QCOMPARE(a.url.toString(), url);
    }

    void gradientStaysWithTheView()
    {
        // The same point of the list has one colour whatever bubble covers it; the same point of a bubble
        // changes colour as the bubble moves.
        const QRect view(0, 0, 400, 600);
        const QList<QColor> colours = BubbleBackground::colours(false);
        auto colourAt = [&](const QPoint &origin, const QPoint &local) {
            QImage image(200, 200, QImage::Format_ARGB32);
            // A new QImage has undefined contents, so it is cleared before painting.
            image.fill(Qt::transparent);
            QPainter p(&image);
            p.fillRect(image.rect(), BubblePainter::gradient(view, origin, colours));
            // Painting has to be finished before the image is read.
            p.end();
            return image.pixelColor(local);
        };
        // The same point of the bubble lies at height 150 in the view here and at 450 below, so
        // the colours must differ.
        const QColor a = colourAt(QPoint(20, 100), QPoint(50, 50));
        const QColor b = colourAt(QPoint(20, 400), QPoint(50, 50));
        QVERIFY2(a != b, qPrintable(a.name() + QLatin1Char(' ') + b.name()));
        // Two different points of the bubble at the same place in the view: 100 + 150 and 200 + 50
        // are both 250, so the colours must match.
        QCOMPARE(colourAt(QPoint(20, 100), QPoint(50, 150)), colourAt(QPoint(20, 200), QPoint(50, 50)));
        QCOMPARE(BubbleBackground::colours(true).first(), QColor::fromRgba(0xFF6C7689));
        QCOMPARE(BubbleBackground::colours(false).last(), QColor::fromRgba(0xFF491CCB));
    }

    void bubbleSides()
    {
        const QFont font;
        const MessageBubble::Geometry own = MessageBubble::layout(true, QStringLiteral("hi"), QStringLiteral("now"), 500, QSize(), font);
        const MessageBubble::Geometry peer = MessageBubble::layout(false, QStringLiteral("hi"), QStringLiteral("now"), 500, QSize(), font);
        // The user's own bubbles sit at the left edge and the peer's at the right, both inset by
        // the same outer padding.
        QCOMPARE(own.bubble.left(), MessageBubble::kOuterPaddingX);
        // QRect::right() is the last column inside the rectangle, left + width - 1, so one is
        // added to get the edge.
        QCOMPARE(peer.bubble.right() + 1, 500 - MessageBubble::kOuterPaddingX);
        // An empty message is an empty bubble: padding only.
        const MessageBubble::Geometry empty = MessageBubble::layout(true, QString(), QString(), 500, QSize(), font);
        // With no text and no time line nothing adds to the size, so twice the content padding is
        // left in both directions.
        QCOMPARE(empty.bubble.size(), QSize(2 * MessageBubble::kContentPadding, 2 * MessageBubble::kContentPadding));
        // A long text wraps inside 0.8 of the width.
        const MessageBubble::Geometry wide = MessageBubble::layout(false, QString(400, u'w'), QString(), 500, QSize(), font);
        // The text is one run of 400 letters without a space, so the layout has to break inside
        // the word. At a width of 500 the limit is 400, less the outer padding on both sides.
        QVERIFY(wide.bubble.width() <= int(500 * MessageBubble::kWidthShare) - 2 * MessageBubble::kOuterPaddingX);
    }
};

QTEST_MAIN(TestChat)
#include "tst_chat.moc"
