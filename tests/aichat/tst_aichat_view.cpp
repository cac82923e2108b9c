// The AI chat in a real window under Xvfb, made through the hub's page factory: the history after two
// exchanges (answers shown as the plain text they are), the message sheet open over it with the microphone
// symbol following the listening flag, and the extension sheet. Screenshots go to
// <build>/screenshots/aichat_*.png.
#include "aichat_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "home/home_pages.h"
#include "home/hub_context.h"
#include "models/myContact/extension_model.h"
#include "ui/toolkit.h"
#include "widgets/myContact/extension_ai_page.h"
#include "widgets/myContact/extension_ai_page_state.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;

// Drives the AI chat page in a shown window and checks what a user would see: labels, sheets,
// scroll position and button visibility. init() rebuilds the fakes and the global account and
// extension before each test; the test then sets the replies on m_central, and show() builds the
// page last. Questions go through ask(), which waits for each answer, so the history is settled
// before the widgets are inspected. cleanup() takes the window down before the app state and
// platform it was built on.
class TestAiChatView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<aitest::Platform> m_platform;
    std::unique_ptr<jt::FakeAgents> m_agents;
    // Declared last, so it is destroyed before the members above it even if cleanup() has not
    // reset it.
    std::unique_ptr<QWidget> m_window;

    // Returns null if the factory yields another type. The page belongs to m_window, so the
    // pointer dies at cleanup() or at the next show().
    ExtensionAIPage *show()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(520, 780);
        ui::installRootView(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        QWidget *page = HomePages::make(HomePages::AiChat, hometest::hubContext());
        layout->addWidget(page);
        m_window->show();
        // QVERIFY expands to a bare return, which a function returning a pointer cannot contain,
        // hence the lambda. A failure is recorded, but show() still carries on and returns the
        // page.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        return qobject_cast<ExtensionAIPage *>(page);
    }

    void shot(const QString &name)
    {
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("aichat_") + name, 400).isEmpty());
    }

    // Sends one question and blocks until the history has grown by exactly one entry, so
    // successive calls never overlap. A failed check leaves only this helper; the calling test
    // runs on, though it is marked as failed.
    void ask(ExtensionAIPageState *state, const QString &question)
    {
        const int before = int(state->history.size());
        state->openMessageSheet();
        // The sheet may appear only after events have run, and the line after next dereferences
        // it.
        QTRY_VERIFY(qobject_cast<ExtensionAIPage *>(state->parent())->messageSheet());
        state->input.setText(question);
        qobject_cast<ExtensionAIPage *>(state->parent())->messageSheet()->findChild<QPushButton *>(QStringLiteral("aiSendButton"))->click();
        QTRY_COMPARE(int(state->history.size()), before + 1);
    }

private Q_SLOTS:
    // The doubles are started once for the whole run; init() only resets them, and it needs the
    // node's hostname for the account and extensions.
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_platform = std::make_unique<aitest::Platform>();
        m_platform->addTo(m_app.platform->registry);
        aitest::setKeyFile(QString());
        exttest::selectNode(m_node)->name = QStringLiteral("Harbour Hotel");
        std::shared_ptr<SipModel> account = jt::registeredAccount(m_node.hostname(), QStringLiteral("1001"));
        // The list and the selection share one object, so a change to the account shows through
        // both.
        Globals::sips = {account};
        Globals::sipSelected = account;
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Globals::extenSelected = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname());
        // This status is what the search button check in historyAndMessageSheet() depends on.
        Globals::extenSelected->status = QStringLiteral("Reachable");
        hometest::clearSnacks();
    }

    void cleanup()
    {
        // Pages are popped while their window still exists. The root is checked for null because a
        // test may end before show() has installed one.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        m_app.close();
        // Released only after m_app is closed, since init() put it in that app's registry.
        m_platform.reset();
    }

    void cleanupTestCase() { m_agents.reset(); }

    void historyAndMessageSheet()
    {
        QCOMPARE(HomePages::pageName(HomePages::AiChat), QStringLiteral("ExtensionAIPage"));
        // Single-use replies are taken in order: breakfast answers the first question, room 12 the
        // second.
        m_central.once(QStringLiteral("AI_CHAT2"), Reply::json(Json("Breakfast is served from 7 to 10 in the garden room on the ground floor.")));
        m_central.once(QStringLiteral("AI_CHAT2"), Reply::json(Json("<b>Room 12</b> is free tonight.")));
        ExtensionAIPage *page = show();
        QVERIFY(page);
        ExtensionAIPageState *state = page->state();
        QVERIFY(page->findChild<QToolButton *>(QStringLiteral("aiSearchButton"))->isVisible());
        ask(state, QStringLiteral("When is breakfast?"));
        ask(state, QStringLiteral("Is room 12 free?"));
        QTRY_VERIFY(!page->messageSheet());

        const QList<QLabel *> queries = page->findChildren<QLabel *>(QStringLiteral("aiQuery"));
        const QList<QLabel *> responses = page->findChildren<QLabel *>(QStringLiteral("aiResponse"));
        QCOMPARE(queries.size(), 2);
        QCOMPARE(queries.at(1)->text(), QStringLiteral("You: Is room 12 free?"));
        QVERIFY(queries.at(1)->font().bold());
        QCOMPARE(responses.at(1)->text(), QStringLiteral("AI: <b>Room 12</b> is free tonight."));
        // text() gives back the same string for rich and plain labels, so only the format proves
        // that the tags are displayed literally.
        QCOMPARE(responses.at(1)->textFormat(), Qt::PlainText);
        QVERIFY(page->history()->width() <= ExtensionAIPage::kMaxHistoryWidth);
        // The layout has no margins, so the page is as tall as the window and the allowance can be
        // taken straight from the window's height.
        QCOMPARE(page->history()->height(), m_window->height() - ExtensionAIPage::kHeightAllowance);

        state->openMessageSheet();
        QTRY_VERIFY(page->messageSheet());
        auto *field = page->messageSheet()->findChild<QPlainTextEdit *>(QStringLiteral("aiMessageField"));
        QVERIFY(field);
        QCOMPARE(field->placeholderText(), QStringLiteral("Type your message..."));
        QVERIFY(field->height() >= 50 && field->height() <= 150);
        QTest::keyClicks(field, QStringLiteral("Can I check out late?"));
        QCOMPARE(state->input.text(), QStringLiteral("Can I check out late?"));
        shot(QStringLiteral("history_sheet"));

        // The microphone listens; the recogniser's words replace the field, its "done" turns the symbol back.
        auto *mic = page->messageSheet()->findChild<QToolButton *>(QStringLiteral("aiMicButton"));
        // Taken before the click as the baseline: the symbol must differ from it while listening
        // and match it again after "done".
        const QImage idle = mic->grab().toImage();
        mic->click();
        QTRY_VERIFY(m_platform->speech.isListening());
        QVERIFY(state->listening);
        m_platform->speech.say(QStringLiteral("can i check out at noon"));
        // Compared without waiting, so the recognised words must reach the field within say()
        // itself, replacing the typed question.
        QCOMPARE(field->toPlainText(), QStringLiteral("can i check out at noon"));
        QVERIFY(mic->grab().toImage() != idle);
        shot(QStringLiteral("sheet_listening"));
        m_platform->speech.status(QStringLiteral("done"));
        QTRY_VERIFY(mic->grab().toImage() == idle);

        page->messageSheet()->findChild<QToolButton *>(QStringLiteral("aiCloseButton"))->click();
        QTRY_VERIFY(!page->messageSheet());
        // Still the two requests made through ask(): neither the typed nor the dictated text was
        // sent, and closing the sheet sends nothing.
        QCOMPARE(m_central.count(QStringLiteral("AI_CHAT2")), 2);
    }

    void longHistoryScrollsToItsEnd()
    {
        // Set with on() rather than once(), as the same reply has to serve all eight questions.
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("A long answer that takes a few lines of the history to show in full, "
                                                                   "so that a handful of them fill more than the page.")));
        ExtensionAIPage *page = show();
        for (int i = 0; i < 8; ++i)
            ask(page->state(), QStringLiteral("Question %1").arg(i + 1));
        QScrollBar *bar = page->history()->verticalScrollBar();
        // The range grows once the history is laid out, after the answers have arrived.
        QTRY_VERIFY(bar->maximum() > 0);
        QTRY_COMPARE(bar->value(), bar->maximum());
        shot(QStringLiteral("long_history"));
    }

    void extensionSheet()
    {
        m_central.on(QStringLiteral("AI_CHAT2"), Reply::json(Json("Bob is in a meeting until three.")));
        ExtensionAIPage *page = show();
        ExtensionAIPageState *state = page->state();
        // Calls the selection handler directly, so no extension has to be picked in the interface
        // first.
        state->onSelectDone(std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname()));
        QTRY_VERIFY(page->extensionSheet());
        QWidget *sheet = page->extensionSheet();
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("aiPrompt"))->text(), QStringLiteral("How may I help you?"));
        QTest::keyClicks(sheet->findChild<QLineEdit *>(QStringLiteral("aiExtensionField")), QStringLiteral("Is Bob in?"));
        shot(QStringLiteral("extension_sheet"));
        sheet->findChild<QPushButton *>(QStringLiteral("aiExtensionSend"))->click();
        // The answer takes the place of the greeting in the same label, so the text is polled
        // until it changes.
        QTRY_COMPARE(sheet->findChild<QLabel *>(QStringLiteral("aiPrompt"))->text(), QStringLiteral("Bob is in a meeting until three."));
        QCOMPARE(sheet->findChild<QLineEdit *>(QStringLiteral("aiExtensionField"))->text(), QString());
        QVERIFY(page->extensionSheet()); // stays open
        shot(QStringLiteral("extension_sheet_answer"));
    }

    void searchButtonOnlyForReachable()
    {
        // Replaces the reachable extension from init() before the page is built; no status is set
        // on this one, and only the chat button should show.
        Globals::extenSelected = std::make_shared<ExtensionModel>(QStringLiteral("100"), QStringLiteral("Support"), m_node.hostname());
        ExtensionAIPage *page = show();
        QVERIFY(page->findChild<QToolButton *>(QStringLiteral("aiChatButton"))->isVisible());
        QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("aiSearchButton"))->isVisible());
        shot(QStringLiteral("empty_support"));
    }
};

int main(int argc, char **argv)
{
    // Has to come before QApplication, which connects to the display when constructed. Zero or
    // more is the exit code of the finished rerun, so 0 ends here as success; a negative value
    // means the tests run in this process.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    // Created after the application so that it, and any widget it still holds, is destroyed first.
    TestAiChatView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_aichat_view.moc"
