// The chat screens in a real window under Xvfb, against the node double: the inbox, a conversation with
// both kinds of bubble, an attachment picture, a refused attachment and the composer (screenshots in
// <build>/screenshots/chat_*.png); repaints while a picture is still coming; the gradient fixed to the list
// while bubbles scroll through it; the older page asked for once when the list is scrolled near its top; the
// send button.
#include "chat_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "ui/busy_indicator.h"
#include "ui/toolkit.h"
#include "widgets/chat/chat_inbox_page.h"
#include "widgets/chat/chat_message_list.h"
#include "widgets/chat/chat_page.h"
#include "widgets/chat/compose_msg_widget.h"
#include "ui/navigator.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;
using chattest::inboxRow;
using chattest::kPeer;

// Drives the real chat widgets through their public accessors and checks what they show, what they
// send to the node double and what they leave in the shared application state. The two doubles
// start once and serve all the cases; each case gets them reset, a freshly selected node and its
// own window. A case must script the node's answers before it shows a page, because the page
// starts loading as soon as it is up. Results come back through the event loop, so checks on them
// wait with the QTRY macros, while checks made right after an action look at the state before any
// answer. Messages are indexed from the newest: index 0 is the one at the bottom of the list.
class TestChatView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::shared_ptr<SipJoinModel> m_join; // the selected node of the running case
    // Declared last, so it is destroyed first: widgets still open at the end go before the state
    // and the doubles declared above them.
    std::unique_ptr<QWidget> m_window;

    template<typename Page>
    Page *show(Page *page)
    {
        m_window = testenv::rootWindow(QSize(480, 760));
        testenv::showPage(m_window.get(), page);
        return page;
    }

    QString shot(const QString &name) { return testenv::screenshot(m_window.get(), QStringLiteral("chat_") + name); }

    // A 320 by 200 picture with a circle in its centre: (320 - 100) / 2 = 110 and (200 - 100) / 2
    // = 50. Its height lets a case tell a bubble with the loaded picture from one without it.
    static QByteArray picture()
    {
        QImage image(320, 200, QImage::Format_RGB32);
        image.fill(QColor(0xFF, 0xC1, 0x07));
        QPainter p(&image);
        p.setBrush(QColor(0x2E, 0x7D, 0x32));
        p.drawEllipse(QRect(110, 50, 100, 100));
        // The painter has to let go of the image before it is encoded.
        p.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Opens the conversation with the peer and returns once its first load has finished, so
    // callers can read messages and geometry at once. The node's chat must be filled before the
    // call.
    CvChatPage *conversation()
    {
        Globals::app().chatContact = CvContactModel{kPeer, QStringLiteral("Bob Baker"), QString()};
        auto *page = show(new CvChatPage(CvInboxModel(), Globals::app().chatContact, chattest::context(m_join)));
        // QTRY_VERIFY leaves its function with a bare return, which a function returning a pointer
        // can't have, hence the lambda. A failure ends only the lambda: it is recorded, but the
        // page is still returned and the case goes on.
        [&] { QTRY_VERIFY(page->state()->loadsFinished() >= 1); }();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    // Runs before each case, so that requests counted, replies scripted and snacks shown in one
    // case don't reach the next.
    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_join = chattest::selectNode(m_node);
        hometest::clearSnacks();
    }

    // The window goes first and pending events are drained, so deferred deletions run while the
    // application state is still open; only then is that state closed.
    void cleanup()
    {
        m_window.reset();
        testenv::drainEvents();
        m_app.close();
    }

    void inbox()
    {
        m_node.on(QStringLiteral("INBOX_MORE"),
                  Reply::json({{"statusCode", 200},
                               {"data", Json::array({inboxRow("carol", "carol", "bob", "Carol", "Bob Baker", "See you at ten"),
                                                     inboxRow("carol", "dave", "carol", "Dave Doe", "Carol", "<b>not bold</b>"),
                                                     inboxRow("carol", "erin", "carol", "Erin", "Carol", "Thanks!")})}}));
        auto *page = show(new CvChatInbox2Page(chattest::context(m_join)));
        QTRY_COMPARE(page->rowWidgets().size(), 3);
        QVERIFY(page->composeButton()->isVisible());
        QVERIFY(!page->busyIndicator()->isVisible());
        // Carol is the user here, and the first row's message goes from her to Bob: the title has
        // to name the other side, not the sender.
        QCOMPARE(page->rowWidgets().at(0)->findChild<QLabel *>(QStringLiteral("rowTitle"))->text(), QStringLiteral("Bob Baker"));
        // A QLabel left on its default format would detect the tags and render them, so the format
        // itself is checked.
        QCOMPARE(page->rowWidgets().at(1)->findChild<QLabel *>(QStringLiteral("rowSubtitle"))->textFormat(), Qt::PlainText);
        QVERIFY(QFileInfo(shot(QStringLiteral("inbox"))).size() > 0);
    }

    void conversationWithBothBubblesAndAPicture()
    {
        // Picked by path instead of by function name, since the picture is fetched with a plain
        // request.
        m_node.on(QString(), Reply::raw(picture(), 200, "image/png"), QStringLiteral("/pic.png"));
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.addFromPeer(kPeer, QStringLiteral("Hi Carol! Are we still on for the review at ten?"));
        chat.addOwn(QStringLiteral("Yes, see you there."));
        chat.addFromPeer(kPeer, QStringLiteral("Here is the floor plan:"),
                         QStringLiteral("https://%1:8180/pic.png").arg(m_node.hostname()));
        chat.addOwn(QStringLiteral("<i>Thanks</i> — got it"));
        chat.addFromPeer(kPeer, QString(), QStringLiteral("file:///etc/passwd"));
        CvChatPage *page = conversation();
        // Two messages carry an attachment but just one picture may load: the file URL must not be
        // shown.
        QTRY_COMPARE(page->list()->picturesShown(), 1);
        page->messageField()->setText(QStringLiteral("On my way"));
        QVERIFY(page->sendButton()->isEnabled());
        // The picture made its bubble taller.
        QVERIFY(page->list()->geometry(2).picture.height() > 100);
        QVERIFY(page->list()->geometry(0).picture.isValid()); // the refused one: a placeholder
        QVERIFY(QFileInfo(shot(QStringLiteral("conversation"))).size() > 0);

        // The recorder has to listen before the click, or it would miss the action the back button
        // sends.
        jt::BusRecorder home(*Globals::app().homeStreamController);
        page->backButton()->click();
        QTRY_COMPARE(home.actions(), QStringList{QStringLiteral("show_chatinbox")});
    }

    // The node holds the attachment's picture while the list repaints (a repaint, a scroll, the first typed
    // character, a reload): every paint draws the element with its empty header until the picture comes.
    void repaintsWhileAPictureIsComing()
    {
        const QString held = QStringLiteral("/held.png");
        m_node.on(QString(), Reply::never(), held);
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(12, kPeer);
        chat.addFromPeer(kPeer, QStringLiteral("The plan, coming:"), QStringLiteral("https://%1:8180%2").arg(m_node.hostname(), held));
        CvChatPage *page = conversation();
        ChatMessageList *list = page->list();
        // True once the request for the picture has reached the node. Waiting for it makes sure
        // the repaints below happen with the download under way, not before it began.
        const auto asked = [&] {
            for (const doubles::Request &r : m_node.received())
                if (r.path == held)
                    return true;
            return false;
        };
        QTRY_VERIFY(asked());
        // repaint() paints at once, where update() would merge several requests into one later
        // paint; each state below therefore gets a paint of its own.
        list->viewport()->repaint();
        QScrollBar *bar = list->verticalScrollBar();
        // Needs a real scroll range, so that stopping 60 short of the end and then going to the
        // end are two different positions.
        QTRY_VERIFY(bar->maximum() > 100);
        bar->setValue(bar->maximum() - 60);
        list->viewport()->repaint();
        bar->setValue(bar->maximum());
        QTest::keyClicks(page->messageField(), QStringLiteral("O"));
        list->viewport()->repaint();
        // Taken before the bus action, so the wait below can't be satisfied by a load that had
        // already finished.
        const int loads = page->state()->loadsFinished();
        Globals::app().mainStreamController->add(QStringLiteral("action=NEW_MESSAGE_READ"));
        QTRY_VERIFY(page->state()->loadsFinished() > loads);
        list->viewport()->repaint();
        QCOMPARE(list->picturesShown(), 0);
        // A picture still on its way takes no room, unlike the refused one in the case above,
        // which gets a placeholder. The text must be laid out all the same.
        QVERIFY(list->geometry(0).picture.isEmpty());
        QVERIFY(!list->geometry(0).text.isEmpty());
        QVERIFY(QFileInfo(shot(QStringLiteral("picture_coming"))).size() > 0);
    }

    void gradientIsFixedToTheView()
    {
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(20, kPeer);
        CvChatPage *page = conversation();
        ChatMessageList *list = page->list();
        // The view starts at the bottom, so more than 400 pixels of hidden content guarantee that
        // going back 200 isn't cut short at the top.
        QTRY_VERIFY(list->contentHeight() > list->viewport()->height() + 400);
        QScrollBar *bar = list->verticalScrollBar();
        // A bubble of the peer's in the middle of the view, then the same bubble 200 pixels lower.
        int index = 0;
        for (; index < 20; ++index) {
            const QRect r = list->elementRect(index);
            // With its top below 100 and its bottom above 300, the bubble lies between 300 and 500
            // after the move.
            if (!page->state()->messages.at(index).isMine() && r.top() > 100 && r.bottom() < 300)
                break;
        }
        QVERIFY(index < 20);
        // Kept relative to the element, so the same spot of the bubble is found again after
        // scrolling; 6 pixels in from the corner of the bubble.
        const QPoint inside = list->geometry(index).bubble.topLeft() + QPoint(6, 6);
        auto colour = [&] {
            const QImage image = list->viewport()->grab().toImage();
            const QPoint at = list->elementRect(index).topLeft() + inside;
            // The grabbed image is in device pixels: at a ratio of 2 the point (40, 120) is read
            // at (80, 240).
            return image.pixelColor(at * image.devicePixelRatio());
        };
        const QColor before = colour();
        bar->setValue(bar->value() - 200);
        QCoreApplication::processEvents();
        const QColor after = colour();
        QVERIFY2(before != after, qPrintable(before.name() + QLatin1Char(' ') + after.name()));
        // Lower in the view is nearer the violet end.
        QVERIFY(after.blue() < before.blue() || after.green() < before.green());
    }

    void scrollingNearTheTopAsksOnce()
    {
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(60, kPeer);
        CvChatPage *page = conversation();
        ChatMessageList *list = page->list();
        QScrollBar *bar = list->verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum()); // the newest at the bottom
        QVERIFY(bar->maximum() > 300);
        bar->setValue(150);
        QVERIFY(m_node.waitForRequests(QStringLiteral("MESSAGES_MORE"), 1));
        // The single request so far is the opening load; position 150 must not have asked for
        // more.
        QCOMPARE(m_node.count(QStringLiteral("MESSAGES_MORE")), 1);
        // Three moves in a row close to the top, which together may cause one request, not three.
        bar->setValue(90);
        bar->setValue(40);
        bar->setValue(0);
        QVERIFY(m_node.waitForRequests(QStringLiteral("MESSAGES_MORE"), 2));
        QTRY_VERIFY(!page->state()->loading);
        QCOMPARE(m_node.count(QStringLiteral("MESSAGES_MORE")), 2);
        // Skips the 20 messages already held. The default of -1 makes a request without the field
        // fail instead of passing by chance.
        QCOMPARE(m_node.received(QStringLiteral("MESSAGES_MORE")).last().inner.value("skip", -1), 20);
        // Two pages of 20 out of 60: an older page is still left, so the count of 2 doesn't come
        // from having run out of messages.
        QCOMPARE(page->state()->messages.size(), 40);
        // What was at the top stays in sight: the older page went in above it.
        QVERIFY(bar->value() > 300);
    }

    void newMessagesKeepWhatTheUserReads()
    {
        doubles::NodeChat chat(m_node, chattest::kUser, 40);
        chat.fill(40, kPeer);
        CvChatPage *page = conversation();
        ChatMessageList *list = page->list();
        QScrollBar *bar = list->verticalScrollBar();
        // Forty messages overflow the page: once the list is laid out its scroll bar shows (and narrows the
        // rows); measured before that, every row would seem to change.
        QTRY_VERIFY(bar->isVisible());
        // Scrolled up to the middle: a new message at the bottom moves nothing in sight.
        bar->setValue(bar->maximum() / 2);
        const int reading = 20;
        const QRect before = list->elementRect(reading);
        // The row must be in sight, otherwise its staying put would say nothing about what the
        // user sees.
        QVERIFY(before.intersects(list->viewport()->rect()));
        chat.addFromPeer(kPeer, QStringLiteral("new at the bottom"));
        Globals::app().mainStreamController->add(QStringLiteral("action=NEW_MESSAGE_READ"));
        QTRY_COMPARE(page->state()->messages.size(), 41);
        // The new message takes index 0 and pushes the others up by one, so the row read as 20 is
        // now 21. Its rectangle is in viewport coordinates, so equality means it did not move on
        // screen.
        QCOMPARE(list->elementRect(reading + 1), before);

        // At the bottom the new message comes into sight.
        list->scrollToBottom();
        chat.addFromPeer(kPeer, QStringLiteral("and another"));
        Globals::app().mainStreamController->add(QStringLiteral("action=NEW_MESSAGE_READ"));
        QTRY_COMPARE(page->state()->messages.size(), 42);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(list->viewport()->rect().contains(list->elementRect(0)));
    }

    void composeOpensTheConversationOverTheHub()
    {
        m_node.on(QStringLiteral("INBOX_MORE"), Reply::json({{"statusCode", 200}, {"data", Json::array()}}));
        m_node.on(QStringLiteral("TYPEAHEAD_CONTACTS"),
                  Reply::json({{"data", Json::array({{{"username", "bob"}, {"name", "Bob Baker"}, {"info", "Sales"}}})}}));
        // Both shared values start out different from Bob, so any write to them shows up in the
        // comparisons below.
        Globals::app().chatInboxRow.id = QStringLiteral("last-tapped");
        Globals::app().chatContact = CvContactModel{QStringLiteral("dave"), QStringLiteral("Dave"), QString()};
        auto *inbox = show(new CvChatInbox2Page(chattest::context(m_join)));
        QTRY_VERIFY(inbox->composeButton()->isVisible());

        // Back from the compose screen: nothing opens, nothing shared changes.
        inbox->composeButton()->click();
        QTRY_VERIFY(m_window->findChild<CvComposeMsgWidget *>());
        QVERIFY(ui::Navigator::root()->pop());
        QTRY_VERIFY(!m_window->findChild<CvComposeMsgWidget *>());
        // Gives a conversation opened late, after the pop, the chance to appear before its absence
        // is checked.
        testenv::drainEvents();
        QVERIFY(!m_window->findChild<CvChatPage *>());
        QCOMPARE(Globals::app().chatContact.to, QStringLiteral("dave"));

        inbox->composeButton()->click();
        QTRY_VERIFY(m_window->findChild<CvComposeMsgWidget *>());
        auto *compose = m_window->findChild<CvComposeMsgWidget *>();
        QTest::keyClicks(compose->toField(), QStringLiteral("bo"));
        QTRY_COMPARE(compose->rowWidgets().size(), 1);
        shot(QStringLiteral("compose"));
        QTest::mouseClick(compose->rowWidgets().first(), Qt::LeftButton);
        QTRY_VERIFY(m_window->findChild<CvChatPage *>());
        CvChatPage *chat = m_window->findChild<CvChatPage *>();
        QCOMPARE(chat->state()->_contact.to, QStringLiteral("bob"));
        // The conversation gets an inbox row of its own, made for the chosen contact; the shared
        // contact follows the choice, while the shared row keeps the one last tapped.
        QCOMPARE(chat->state()->inboxRow.id, QStringLiteral("bob"));
        QCOMPARE(Globals::app().chatContact.name, QStringLiteral("Bob Baker"));
        QCOMPARE(Globals::app().chatInboxRow.id, QStringLiteral("last-tapped"));
        QVERIFY(m_node.waitForRequests(QStringLiteral("MESSAGES_MORE")));
    }

    void sendButtonFollowsTheField()
    {
        doubles::NodeChat chat(m_node, chattest::kUser, 20);
        chat.fill(2, kPeer);
        CvChatPage *page = conversation();
        QVERIFY(!page->sendButton()->isEnabled());
        // Leading space and all, the text counts as something to send.
        QTest::keyClicks(page->messageField(), QStringLiteral(" hi"));
        QVERIFY(page->sendButton()->isEnabled());
        page->messageField()->clear();
        QVERIFY(!page->sendButton()->isEnabled());
        QTest::keyClicks(page->messageField(), QStringLiteral("hello "));
        page->sendButton()->click();
        // On its way the text stays in the field and the button is off; the node's yes clears the field.
        QCOMPARE(page->messageField()->text(), QStringLiteral("hello "));
        QVERIFY(!page->sendButton()->isEnabled());
        QVERIFY(m_node.waitForRequests(QStringLiteral("NEW_MESSAGE")));
        // The trailing space typed above is trimmed on the way out: "hello " is sent as "hello".
        QCOMPARE(json::q(m_node.received(QStringLiteral("NEW_MESSAGE")).first().inner.value("message", std::string())),
                 QStringLiteral("hello"));
        QTRY_COMPARE(page->state()->messages.first().message, QStringLiteral("hello"));
        QCOMPARE(page->messageField()->text(), QString());
        QVERIFY(!page->sendButton()->isEnabled());
        QCOMPARE(m_node.count(QStringLiteral("NEW_MESSAGE")), 1);
    }
};

int main(int argc, char **argv)
{
    // A result of zero or more is the exit code of the run under Xvfb and ends this process; a
    // negative one means the tests run here. This comes before QApplication, which needs a display
    // to connect to.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestChatView test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_chat_view.moc"
