// The pages opened over the hub in a real window (a private Xvfb display), signed in against the central and
// node doubles with the accounts on the fake user agent: every one is left by its back control and by Escape,
// back to the page the user came from; and the fields that open with the keyboard (compose's "To:", the
// extension search, the phone contacts' search) have it when their page opens, so typing lands in them.
// Screenshots go to <build>/screenshots/pushed_*.png.
//
// The test process starts Xvfb and runs itself again on it; the inner run is the test proper.
#include "home_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "core/async.h"
#include "core/json_util.h"
#include "home/home_page_widget.h"
#include "models/myContact/cv_user_model.h"
#include "models/myContact/extension_model.h"
#include "ui/navigator.h"
#include "ui/toolkit.h"
#include "widgets/account/my_account_page.h"
#include "widgets/chat/chat_inbox_page.h"
#include "widgets/chat/compose_msg_widget.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/myContact/extension_ai_page.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myContact/extensions_grid_view_state.h"
#include "widgets/myContact/select_phone_contact_page.h"
#include "widgets/myPhone/pbx_cdr_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

using namespace hometest;
using doubles::Reply;

namespace {

const QString kHere = QStringLiteral("<the hub's page>");

// A kit control is a frame around the button that takes the click; a tap detector takes it itself.
void click(QWidget *w)
{
    QVERIFY2(w, "no such control");
    QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// The route's page class, or the route's own name (sheets and the kit's pages are named).
bool routeIs(const ui::Route *route, const QString &what)
{
    return route
        && (route->objectName() == what
            || (route->content() && QString::fromLatin1(route->content()->metaObject()->className()) == what));
}

QString describe(const ui::Route *route)
{
    if (!route)
        return QStringLiteral("<no route>");
    return route->objectName() + QLatin1Char('/')
        + (route->content() ? QString::fromLatin1(route->content()->metaObject()->className()) : QString());
}

} // namespace

class TestHomePushedPages : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<jt::FakeAgents> m_agents;
    std::unique_ptr<QWidget> m_window;
    HomePageWidget *m_hub = nullptr;

    static ui::Navigator *nav() { return ui::Navigator::root(); }

    QWidget *hubPage() const { return m_hub ? m_hub->page() : nullptr; }
    QString hubPageClass() const { return hubPage() ? QString::fromLatin1(hubPage()->metaObject()->className()) : QString(); }

    template<typename T>
    T *hubPageAs() const { return qobject_cast<T *>(hubPage()); }

    // Signed in once for every case: the node double is the selected, connected node, the user its admin.
    void startHub()
    {
        if (m_hub)
            return;
        const QString host = m_node.hostname();
        Json joins = Json::object();
        joins[host.toStdString()] = Json{{"hostname", host.toStdString()}, {"status", "APPROVED"}, {"name", "Test node"},
                                         {"kiv_key", json::s(m_node.kivKey())}, {"kiv_iv", json::s(m_node.kivIv())}};
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joins));
        m_node.on(QStringLiteral("join"), Reply::json(Json{{"statusCode", 200}, {"roleid", "admin"},
                                                           {"data", Json::array({jt::accountRecord(host, QStringLiteral("1001"))})}}));
        m_node.on(QStringLiteral("INBOX_MORE"),
                  Reply::json({{"statusCode", 200},
                               {"data", Json::array({Json{{"id", "carol"}, {"created", "2026-12-16 09:15:00"}, {"from", "bob"},
                                                          {"to", "carol"}, {"message", "See you at ten"}, {"toname", "Carol"},
                                                          {"fromname", "Bob Baker"}}})}}));
        m_node.on(QStringLiteral("TYPEAHEAD_CONTACTS"),
                  Reply::json({{"data", Json::array({{{"username", "bob"}, {"name", "Bob Baker"}, {"info", "Sales"}}})}}));
        m_node.on(QStringLiteral("TYPEAHEAD_EXTENSIONS"),
                  Reply::json({{"data", Json::array({{{"username", "bob"}, {"name", "Bob Baker"}, {"extension", "1002"}}})}}));

        m_window = testenv::rootWindow(QSize(1000, 760));
        m_hub = new HomePageWidget;
        testenv::showPage(m_window.get(), m_hub);
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->menuButton(QStringLiteral("Users")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(m_hub->menuButton(QStringLiteral("Messages")), 10000);
    }

    // The hub's page of the case, with nothing over it, the last page choice being Extensions (so that
    // "Messages" means the inbox).
    void showHubPage(const QString &entry, const QString &pageClass, const std::function<void()> &justBefore = {})
    {
        nav()->popAll();
        settle();
        for (int i = 0; i < 2; ++i) {
            click(m_hub->menuButton(QStringLiteral("Extensions")));
            QTRY_COMPARE(hubPageClass(), QStringLiteral("ExtensionsGridView"));
        }
        if (justBefore)
            justBefore();
        if (entry.startsWith(QLatin1String("action=")))
            post(entry);
        else if (entry != QLatin1String("Extensions"))
            click(m_hub->menuButton(entry));
        QTRY_COMPARE(hubPageClass(), pageClass);
        QTRY_VERIFY(hubPage()->isVisible());
    }

    // Opens the case's page; afterwards the navigator's top route is it (or, for the conversation the hub
    // shows itself, the hub's page is).
    void open(const QString &which)
    {
        if (which == QLatin1String("compose") || which == QLatin1String("conversation from compose")) {
            showHubPage(QStringLiteral("Messages"), QStringLiteral("CvChatInbox2Page"));
            auto *inbox = hubPageAs<CvChatInbox2Page>();
            QTRY_VERIFY_WITH_TIMEOUT(inbox->composeButton()->isVisible(), 15000);
            click(inbox->composeButton());
            QTRY_VERIFY(routeIs(nav()->top(), QStringLiteral("CvComposeMsgWidget")));
            if (which == QLatin1String("compose"))
                return;
            auto *compose = qobject_cast<CvComposeMsgWidget *>(nav()->top()->content());
            QTest::keyClicks(compose->toField(), QStringLiteral("bo"));
            QTRY_COMPARE(compose->rowWidgets().size(), 1);
            click(compose->rowWidgets().first());
            QTRY_VERIFY(routeIs(nav()->top(), QStringLiteral("CvChatPage")));
            QCOMPARE(nav()->depth(), 1);
        } else if (which == QLatin1String("conversation from the inbox")) {
            showHubPage(QStringLiteral("Messages"), QStringLiteral("CvChatInbox2Page"));
            auto *inbox = hubPageAs<CvChatInbox2Page>();
            QTRY_COMPARE(inbox->rowWidgets().size(), 1);
            click(inbox->rowWidgets().first());
            QTRY_COMPARE(hubPageClass(), QStringLiteral("CvChatPage"));
        } else if (which == QLatin1String("extension detail")) {
            showHubPage(QStringLiteral("Extensions"), QStringLiteral("ExtensionsGridView"));
            auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname());
            async::detached(hubPageAs<ExtensionsGridView>()->state()->openDetail(ext), QStringLiteral("test: detail"));
        } else if (which == QLatin1String("extension search")) {
            showHubPage(QStringLiteral("Extensions"), QStringLiteral("ExtensionsGridView"));
            click(hubPage()->findChild<QToolButton *>(QStringLiteral("searchButton")));
        } else if (which == QLatin1String("keypad")) {
            showHubPage(QStringLiteral("Calls"), QStringLiteral("PBXCDRPage"));
            click(hubPageAs<PBXCDRPage>()->dialpadButton());
        } else if (which == QLatin1String("AI chat: extension search") || which == QLatin1String("AI chat: message sheet")) {
            // The extension tapped on the way there: a reachable one gets the search button.
            showHubPage(QStringLiteral("action=show_ai_chat"), QStringLiteral("ExtensionAIPage"), [] {
                Globals::extenSelected = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Support"));
                Globals::extenSelected->status = QStringLiteral("Reachable");
            });
            const bool search = which.endsWith(QLatin1String("search"));
            QTRY_VERIFY(hubPage()->findChild<QToolButton *>(search ? QStringLiteral("aiSearchButton") : QStringLiteral("aiChatButton")));
            click(hubPage()->findChild<QToolButton *>(search ? QStringLiteral("aiSearchButton") : QStringLiteral("aiChatButton")));
        } else if (which == QLatin1String("node user detail") || which == QLatin1String("node user edit form")) {
            showHubPage(QStringLiteral("Users"), QStringLiteral("CvUsersPage"));
            auto user = std::make_shared<CvUserModel>();
            user->username = QStringLiteral("bob");
            user->name = QStringLiteral("Bob Baker");
            async::detached(hubPageAs<CvUsersPage>()->state()->openDetail(user), QStringLiteral("test: user detail"));
            if (which == QLatin1String("node user edit form")) {
                QTRY_VERIFY(routeIs(nav()->top(), QStringLiteral("CvUserDetailPage")));
                QTRY_VERIFY(nav()->top()->findChild<QToolButton *>(QStringLiteral("editButton")));
                click(nav()->top()->findChild<QToolButton *>(QStringLiteral("editButton")));
                QTRY_VERIFY(routeIs(nav()->top(), QStringLiteral("AdminEditUserPage")));
            }
        } else if (which == QLatin1String("node user add form")) {
            showHubPage(QStringLiteral("Users"), QStringLiteral("CvUsersPage"));
            click(hubPageAs<CvUsersPage>()->addButton());
        } else if (which == QLatin1String("node users: extension search")) {
            showHubPage(QStringLiteral("Users"), QStringLiteral("CvUsersPage"));
            click(hubPageAs<CvUsersPage>()->searchButton());
        } else if (which == QLatin1String("account edit")) {
            showHubPage(QStringLiteral("My Account"), QStringLiteral("MyAccountPage"));
            async::detached(hubPageAs<MyAccountPage>()->state()->openEdit(), QStringLiteral("test: account edit"));
        } else if (which == QLatin1String("account removal")) {
            showHubPage(QStringLiteral("My Account"), QStringLiteral("MyAccountPage"));
            async::detached(hubPageAs<MyAccountPage>()->state()->_handleRemoveAccount(), QStringLiteral("test: removal"));
        } else if (which == QLatin1String("contacts: add sheet")) {
            showHubPage(QStringLiteral("Contacts"), QStringLiteral("SelectPhoneContactPage"));
            click(hubPageAs<SelectPhoneContactPage>()->addButton());
        } else if (which == QLatin1String("booking road: hotel listing")) {
            showHubPage(QStringLiteral("action=RELOAD_BOOKINGS"), QStringLiteral("MyBookings"));
            const auto shown = [this](const QString &name) {
                QWidget *w = hubPage()->findChild<QWidget *>(name);
                return w && w->isVisible() ? w : nullptr;
            };
            QTRY_VERIFY(shown(QStringLiteral("add_booking")));
            click(shown(QStringLiteral("add_booking")));
            QTRY_VERIFY(shown(QStringLiteral("searchHotels")));
            QWidget *search = shown(QStringLiteral("searchHotels"));
            if (auto *inner = search->findChild<QAbstractButton *>())
                search = inner;
            click(search);
        } else {
            QFAIL(qPrintable(QStringLiteral("no way to open ") + which));
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_agents = std::make_unique<jt::FakeAgents>();
    }

    void cleanup()
    {
        if (nav())
            nav()->popAll();
        settle();
    }

    void cleanupTestCase()
    {
        if (nav())
            nav()->popAll();
        m_window.reset();
        m_hub = nullptr;
        for (const auto &account : Globals::sips)
            if (account)
                account->stop();
        testenv::drainEvents();
        m_app.close();
        m_agents.reset();
    }

    void leftByBackAndEscape_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("page");     // the pushed page's class, or its route's name
        QTest::addColumn<QString>("back");     // its back control; empty: a tap beside the sheet
        QTest::addColumn<QString>("under");    // the hub's page shown again
        QTest::addColumn<bool>("escape");
        struct Row {
            const char *which, *page, *back, *under;
        };
        const Row rows[] = {
            {"compose", "CvComposeMsgWidget", "backButton", "CvChatInbox2Page"},
            {"conversation from compose", "CvChatPage", "chatBack", "CvChatInbox2Page"},
            {"conversation from the inbox", "", "chatBack", "CvChatInbox2Page"},
            {"extension detail", "ExtenDetailPage", "backButton", "ExtensionsGridView"},
            {"extension search", "ExtensionsSearchPage", "backButton", "ExtensionsGridView"},
            {"keypad", "KeypadWidget", "backButton", "PBXCDRPage"},
            {"AI chat: extension search", "ExtensionsSearchPage", "backButton", "ExtensionAIPage"},
            {"AI chat: message sheet", "aiMessageSheet", "aiCloseButton", "ExtensionAIPage"},
            {"node user detail", "CvUserDetailPage", "backButton", "CvUsersPage"},
            {"node user edit form", "AdminEditUserPage", "backButton", "CvUsersPage"},
            {"node user add form", "AdminAddUserPage", "backButton", "CvUsersPage"},
            {"node users: extension search", "ExtensionsSearchPage", "backButton", "CvUsersPage"},
            {"account edit", "MyAccountEditPage", "backButton", "MyAccountPage"},
            {"account removal", "VerifyAccountRemovalPage", "backButton", "MyAccountPage"},
            {"contacts: add sheet", "addContactSheet", "", "SelectPhoneContactPage"},
            {"booking road: hotel listing", "HotelListing", "searchBack", "MyBookings"},
        };
        for (const Row &row : rows)
            for (bool escape : {false, true})
                QTest::addRow("%s, %s", row.which, escape ? "Escape" : "back")
                    << row.which << row.page << row.back << row.under << escape;
    }

    void leftByBackAndEscape()
    {
        QFETCH(QString, which);
        QFETCH(QString, page);
        QFETCH(QString, back);
        QFETCH(QString, under);
        QFETCH(bool, escape);
        startHub();
        open(which);
        if (QTest::currentTestFailed())
            return;
        // What is left: the pushed route, or the conversation the hub shows as its own page.
        QWidget *left = nullptr;
        QPointer<QWidget> below;
        if (page.isEmpty()) {
            QCOMPARE(nav()->depth(), 0);
            left = hubPage();
        } else {
            QTRY_VERIFY2(routeIs(nav()->top(), page), qPrintable(describe(nav()->top())));
            QCOMPARE(nav()->depth(), 1);
            left = nav()->top();
            below = hubPage();
            QCOMPARE(hubPageClass(), under);
        }
        QTRY_VERIFY(left->isVisible());
        if (which == QLatin1String("conversation from compose") && !escape)
            QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("pushed_conversation_from_compose")).isEmpty());

        if (escape) {
            // The key as the user presses it: to the window, and so to whatever has the keyboard there, which
            // is in the page on top.
            QTRY_VERIFY(QApplication::focusWidget());
            QVERIFY2(left->isAncestorOf(QApplication::focusWidget()) || left == QApplication::focusWidget(),
                     qPrintable(QApplication::focusWidget()->metaObject()->className()));
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
        } else if (back.isEmpty()) {
            QTest::mouseClick(nav()->top(), Qt::LeftButton, {}, QPoint(4, 4));
        } else {
            QWidget *control = left->findChild<QWidget *>(back);
            QTRY_VERIFY(control && control->isVisible());
            click(control);
        }

        QTRY_COMPARE(nav()->depth(), 0);
        QTRY_COMPARE(hubPageClass(), under);
        QTRY_VERIFY(hubPage()->isVisible());
        if (below)
            QCOMPARE(hubPage(), below.data()); // the very page the user left, not a new one
        // Nothing else is left open over it, nor opens later.
        settle(100);
        QCOMPARE(nav()->depth(), 0);
        QCOMPARE(hubPageClass(), under);
    }

    void fieldsTakeTheKeyboardAsTheirPageOpens_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("field");
        QTest::newRow("compose's To:") << "compose" << "toField";
        QTest::newRow("extension search") << "extension search" << "searchField";
        QTest::newRow("phone contacts' Search") << "contacts" << "contactSearch";
    }

    void fieldsTakeTheKeyboardAsTheirPageOpens()
    {
        QFETCH(QString, which);
        QFETCH(QString, field);
        startHub();
        QWidget *where = nullptr;
        if (which == QLatin1String("contacts")) {
            showHubPage(QStringLiteral("Contacts"), QStringLiteral("SelectPhoneContactPage"));
            where = hubPage();
        } else {
            open(which);
            QTRY_VERIFY(nav()->top());
            where = nav()->top();
        }
        auto *edit = where->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // Typed keys go to the window, and so to the field.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_B);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_O);
        QTRY_COMPARE(edit->text(), QStringLiteral("bo"));
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("pushed_focus_") + field).isEmpty());
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 380000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestHomePushedPages test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_pushed_pages.moc"
