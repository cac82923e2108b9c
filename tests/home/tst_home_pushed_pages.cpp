// The pages opened over the hub in a real window (a private Xvfb display), signed in against the central and
// node doubles with the accounts on the fake user agent: every one is left by its back control and by Escape,
// back to the page the user came from; the fields that open with the keyboard (compose's "To:", the
// extension search, the phone contacts' search) have it when their page opens, so typing lands in them; and
// every form and sheet takes the keyboard, Enter and Escape as a desktop form does.
// Screenshots go to <build>/screenshots/pushed_*.png and form_*.png.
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
#include "ui/snack_bar.h"
#include "ui/toolkit.h"
#include "widgets/account/my_account_page.h"
#include "widgets/account/pwd_reset_page.h"
#include "widgets/account/sign_up_page.h"
#include "widgets/account/verify_email_page.h"
#include "widgets/login/login_page2.h"
#include "widgets/mySipAccount/my_sip_joins_page.h"
#include "widgets/chat/chat_inbox_page.h"
#include "widgets/chat/compose_msg_widget.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/myContact/extension_ai_page.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myContact/extensions_grid_view_state.h"
#include "widgets/myContact/select_phone_contact_page.h"
#include "widgets/action_button.h"
#include "widgets/myPhone/call_screen_widget.h"
#include "widgets/myPhone/pbx_cdr_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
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

// A row added to a list that is on screen is shown on a later turn of the event loop (a slow machine's
// test can find it made but not yet shown): only a shown row takes a click.
bool shownFirstRow(const QList<QWidget *> &rows) { return !rows.isEmpty() && rows.first()->isVisible(); }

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
            QTRY_VERIFY(shownFirstRow(compose->rowWidgets()));
            click(compose->rowWidgets().first());
            QTRY_VERIFY(routeIs(nav()->top(), QStringLiteral("CvChatPage")));
            QCOMPARE(nav()->depth(), 1);
        } else if (which == QLatin1String("conversation from the inbox")) {
            showHubPage(QStringLiteral("Messages"), QStringLiteral("CvChatInbox2Page"));
            auto *inbox = hubPageAs<CvChatInbox2Page>();
            QTRY_COMPARE(inbox->rowWidgets().size(), 1);
            QTRY_VERIFY(shownFirstRow(inbox->rowWidgets()));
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
        } else if (which == QLatin1String("connections: join request sheet")) {
            showHubPage(QStringLiteral("Connections"), QStringLiteral("MySIPJoinsPage"));
            hubPageAs<MySIPJoinsPage>()->_BSMAddWithTextInput();
            QTRY_VERIFY_WITH_TIMEOUT(routeIs(nav()->top(), QStringLiteral("joinRequest")), 5000);
        } else if (which == QLatin1String("login") || which == QLatin1String("sign-up")
                   || which == QLatin1String("password recovery")) {
            // The screens before the sign-in, each pushed as a page the way the login pushes its own.
            nav()->popAll();
            settle();
            QWidget *page = which == QLatin1String("login") ? static_cast<QWidget *>(new LoginPage2)
                          : which == QLatin1String("sign-up") ? static_cast<QWidget *>(new SignUpPage)
                                                              : static_cast<QWidget *>(new PwdResetPage);
            async::detached(nav()->push(page), QStringLiteral("test: ") + which);
        } else if (which == QLatin1String("e-mail verification")) {
            // Its code field shows once the code is sent, which the page asks for as it opens.
            nav()->popAll();
            settle();
            m_central.on(QStringLiteral("VERIFY_EMAIL"), Reply::json(Json::object()));
            auto *page = new VerifyEmailPage(QStringLiteral("carol@example.org"));
            async::detached(nav()->push(page), QStringLiteral("test: ") + which);
            QTRY_COMPARE_WITH_TIMEOUT(page->shownStage(), 1, 20000);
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
        testenv::nothingMoreWithin(100);
        QCOMPARE(nav()->depth(), 0);
        QCOMPARE(hubPageClass(), under);
    }

    // Every form and sheet as a desktop user meets it: the keyboard is in its first field when it opens;
    // Enter in an earlier field goes on to the next one and sends nothing; Enter in the last one (Ctrl+Enter
    // in a last field of several lines) presses the main button, but not while that button is off; Escape
    // closes it like its cancel.
    void formsTakeTheKeyboard_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("route");  // the route's page class or name
        QTest::addColumn<QString>("first");  // the field that has the keyboard on opening
        QTest::addColumn<QString>("last");   // the field whose Enter sends
        QTest::addColumn<bool>("ctrl");      // Ctrl+Enter: the last field has several lines
        QTest::addColumn<QString>("submit"); // the main button (or the control holding it)
        QTest::addColumn<bool>("escape");    // Escape closes it (the login is the root screen: nothing to close)
        QTest::newRow("login") << "login" << "LoginPage2" << "loginUserField" << "loginPasswordField" << false
                               << "continueButton" << false;
        QTest::newRow("sign-up") << "sign-up" << "SignUpPage" << "fullNameField" << "emailField" << false
                                 << "stepContinue" << true;
        QTest::newRow("password recovery") << "password recovery" << "PwdResetPage" << "emailField" << "emailField"
                                           << false << "stepContinue" << true;
        QTest::newRow("e-mail verification") << "e-mail verification" << "VerifyEmailPage" << "codeField"
                                             << "codeField" << false << "submitButton" << true;
        QTest::newRow("add contact") << "contacts: add sheet" << "addContactSheet" << "nameField" << "phoneField"
                                     << false << "saveContact" << true;
        QTest::newRow("join request") << "connections: join request sheet" << "joinRequest" << "hostField"
                                      << "hostField" << false << "submitJoinRequest" << true;
        QTest::newRow("user add form") << "node user add form" << "AdminAddUserPage" << "emailField" << "bodyField"
                                       << true << "submitButton" << true;
        QTest::newRow("user edit form") << "node user edit form" << "AdminEditUserPage" << "roleField" << "bodyField"
                                        << true << "submitButton" << true;
        QTest::newRow("account edit") << "account edit" << "MyAccountEditPage" << "phoneField" << "addressField"
                                      << false << "submitButton" << true;
        QTest::newRow("AI chat message") << "AI chat: message sheet" << "aiMessageSheet" << "aiMessageField"
                                         << "aiMessageField" << false << "aiSendButton" << true;
        QTest::newRow("keypad") << "keypad" << "KeypadWidget" << "numberField" << "numberField" << false << "call"
                                << true;
    }

    void formsTakeTheKeyboard()
    {
        QFETCH(QString, which);
        QFETCH(QString, route);
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(bool, ctrl);
        QFETCH(QString, submit);
        QFETCH(bool, escape);
        startHub();
        const auto opened = [&]() -> QWidget * {
            open(which);
            if (QTest::currentTestFailed())
                return nullptr;
            [&] { QTRY_VERIFY2(routeIs(nav()->top(), route), qPrintable(describe(nav()->top()))); }();
            return routeIs(nav()->top(), route) ? nav()->top() : nullptr;
        };
        const auto named = [](QWidget *in, const QString &name) -> QWidget * {
            const QList<QWidget *> all = in->findChildren<QWidget *>(name);
            for (QWidget *w : all)
                if (w->isVisible())
                    return w;
            return nullptr;
        };
        // The button itself: a round action button is a frame around the button that takes the click.
        const auto buttonIn = [&](QWidget *in) -> QAbstractButton * {
            QWidget *w = named(in, submit);
            if (auto *button = qobject_cast<QAbstractButton *>(w))
                return button;
            return w ? w->findChild<QAbstractButton *>() : nullptr;
        };
        // A field by its name: the one-line field inside a labelled field (the sign-up's, the recovery's).
        const auto field = [&](QWidget *in, const QString &name) -> QWidget * {
            QWidget *w = named(in, name);
            if (w && w->focusPolicy() == Qt::NoFocus)
                if (auto *edit = w->findChild<QLineEdit *>())
                    return edit;
            return w;
        };
        const Qt::KeyboardModifiers mods = ctrl ? Qt::ControlModifier : Qt::NoModifier;

        QWidget *form = opened();
        QVERIFY(form);
        // Opening: the keyboard is in the first field, so typing lands there.
        // (A form filled from an answer shows its fields when the answer is in.)
        QTRY_VERIFY(field(form, first));
        QWidget *firstField = field(form, first);
        QTRY_COMPARE(QApplication::focusWidget(), firstField);
        QAbstractButton *button = buttonIn(form);
        QVERIFY2(button, qPrintable(submit));
        QSignalSpy pressed(button, &QAbstractButton::clicked);
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("form_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_'))).isEmpty());

        // Enter in an earlier field moves on and sends nothing.
        if (first != last) {
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
            QTRY_VERIFY(QApplication::focusWidget() != firstField);
            QCOMPARE(pressed.count(), 0);
        }
        QWidget *lastField = field(form, last);
        QVERIFY(lastField);
        lastField->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), lastField);

        // A main button that turns off while it has the keyboard (a sign-in starting) hands it back to the
        // last field, not to the next control, which would then look pressed.
        button->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), button);
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("form_") + QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) + QStringLiteral("_button")).isEmpty());
        button->setEnabled(false);
        QTRY_COMPARE(QApplication::focusWidget(), lastField);
        // The button off (the form busy): Enter does nothing, the form stays.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Return, mods);
        testenv::nothingMoreWithin(100);
        QCOMPARE(pressed.count(), 0);
        QVERIFY(routeIs(nav()->top(), route));
        button->setEnabled(true);

        // Escape closes it as its cancel does.
        if (escape) {
            lastField->setFocus(Qt::TabFocusReason);
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!routeIs(nav()->top(), route));
            QCOMPARE(pressed.count(), 0);
            form = opened();
            QVERIFY(form);
            QTRY_VERIFY(field(form, first));
            QTRY_COMPARE(QApplication::focusWidget(), field(form, first));
            button = buttonIn(form);
            QVERIFY(button);
            lastField = field(form, last);
            QVERIFY(lastField);
            lastField->setFocus(Qt::TabFocusReason);
            QTRY_COMPARE(QApplication::focusWidget(), lastField);
        }

        // The button on: Enter in the last field presses it, once.
        QSignalSpy pressedNow(button, &QAbstractButton::clicked);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Return, mods);
        QTRY_COMPARE(pressedNow.count(), 1);
    }

    // The hub from a small window to a full-HD screen: the window takes the size (no page holds it taller),
    // every shown menu entry is inside it, in rows without holes (also with the administrator's entries
    // hidden), Tab reaches the entries, and a snack bar stays clear of the menu and leaves its clicks alone.
    // Screenshots: hub_<size>_{extensions,calls,account,call}.png.
    void windowFromSmallToFullHd_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("800x600") << QSize(800, 600);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void windowFromSmallToFullHd()
    {
        QFETCH(QSize, size);
        startHub();
        showHubPage(QStringLiteral("Extensions"), QStringLiteral("ExtensionsGridView"));
        m_window->resize(size);
        QTRY_COMPARE(m_window->size(), size);
        QVERIFY2(m_window->minimumSizeHint().height() <= 600, qPrintable(QString::number(m_window->minimumSizeHint().height())));
        const QString tag = QStringLiteral("hub_") + QString::fromLatin1(QTest::currentDataTag());

        const QStringList labels = {QStringLiteral("Extensions"), QStringLiteral("Calls"), QStringLiteral("Messages"),
                                    QStringLiteral("Connections"), QStringLiteral("Web"), QStringLiteral("Contacts"),
                                    QStringLiteral("My Account"), QStringLiteral("Users"), QStringLiteral("Logs"),
                                    QStringLiteral("Logout")};
        // The entries shown, each inside the window, closing up in rows from the left in the menu's order.
        const auto allInside = [&] {
            for (const QString &label : labels)
                if (QToolButton *button = m_hub->menuButton(label);
                    button && !m_window->rect().contains(QRect(button->mapTo(m_window.get(), QPoint(0, 0)), button->size())))
                    return false;
            return true;
        };
        const auto checkMenu = [&](const QStringList &hidden) {
            // (The menu's rows are laid out on a later turn than the resize.)
            QTest::qWaitFor(allInside, 2000);
            QList<QRect> places;
            for (const QString &label : labels) {
                QToolButton *button = m_hub->menuButton(label);
                if (hidden.contains(label)) {
                    QVERIFY2(!button, qPrintable(label));
                    continue;
                }
                QVERIFY2(button && button->isVisible(), qPrintable(label));
                const QRect r(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
                if (!m_window->rect().contains(r))
                    testenv::screenshot(m_window.get(), QStringLiteral("hub_menu_off_the_window"), 0);
                QVERIFY2(m_window->rect().contains(r), qPrintable(label + QStringLiteral(" is off the window at %1,%2 %3x%4")
                                                                      .arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height())));
                places << r;
            }
            for (int i = 1; i < places.size(); ++i) {
                const QRect &a = places[i - 1];
                const QRect &b = places[i];
                if (b.top() == a.top())
                    QCOMPARE(b.left() - a.right() - 1, 10); // the entry's gap, and no hole
                else
                    QVERIFY(b.top() > a.top() && b.left() == places.first().left());
            }
        };
        QTRY_VERIFY(m_hub->menuButton(QStringLiteral("Logout")));
        checkMenu({});
        // The entries only administrators see leave no hole for the others.
        const QString role = Globals::sipjoinSelected->nodeUser->roleid;
        Globals::sipjoinSelected->nodeUser->roleid = QStringLiteral("user");
        m_hub->state()->setState();
        QTRY_VERIFY(!m_hub->menuButton(QStringLiteral("Users")));
        checkMenu({QStringLiteral("Users"), QStringLiteral("Logs")});
        QVERIFY(!testenv::screenshot(m_window.get(), tag + QStringLiteral("_user")).isEmpty());
        Globals::sipjoinSelected->nodeUser->roleid = role;
        m_hub->state()->setState();
        QTRY_VERIFY(m_hub->menuButton(QStringLiteral("Users")));
        checkMenu({});

        // Tab walks the page's controls and then the menu's entries, each drawn with its ring.
        QToolButton *contacts = m_hub->menuButton(QStringLiteral("Contacts"));
        QVERIFY(contacts->focusPolicy() & Qt::TabFocus);
        bool reached = false;
        for (int i = 0; i < 60 && !reached; ++i) {
            QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
            reached = QApplication::focusWidget() == contacts;
        }
        QVERIFY(reached);
        QVERIFY(!testenv::screenshot(m_window.get(), tag + QStringLiteral("_extensions")).isEmpty());
        // In reading order: the page's controls come before the menu (Shift+Tab from its first entry lands
        // in the page), though the page is made after the menu.
        m_hub->menuButton(QStringLiteral("Extensions"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Backtab);
        QTRY_VERIFY2(m_hub->pageArea()->isAncestorOf(QApplication::focusWidget()),
                     qPrintable(QApplication::focusWidget()->objectName()));
        contacts->setFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Space);
        QTRY_COMPARE(hubPageClass(), QStringLiteral("SelectPhoneContactPage"));

        // A message keeps clear of the menu, and the menu still takes its clicks while the message shows.
        clearSnacks();
        ui::SnackBars::show(QStringLiteral("A message over the hub"));
        QTRY_VERIFY(ui::SnackBars::view() && ui::SnackBars::view()->isVisible());
        QWidget *menu = m_hub->findChild<QWidget *>(QStringLiteral("homeMenu"));
        const QRect menuRect(menu->mapTo(m_window.get(), QPoint(0, 0)), menu->size());
        const QRect snackRect(ui::SnackBars::view()->mapTo(m_window.get(), QPoint(0, 0)), ui::SnackBars::view()->size());
        QVERIFY2(!snackRect.intersects(menuRect), qPrintable(QStringLiteral("snack bar %1,%2 %3x%4 over the menu")
                                                                 .arg(snackRect.x()).arg(snackRect.y())
                                                                 .arg(snackRect.width()).arg(snackRect.height())));
        click(m_hub->menuButton(QStringLiteral("Calls")));
        QTRY_COMPARE(hubPageClass(), QStringLiteral("PBXCDRPage"));
        QVERIFY(!testenv::screenshot(m_window.get(), tag + QStringLiteral("_calls")).isEmpty());
        clearSnacks();

        showHubPage(QStringLiteral("My Account"), QStringLiteral("MyAccountPage"));
        QVERIFY(!testenv::screenshot(m_window.get(), tag + QStringLiteral("_account"), 600).isEmpty());

        // A call window over the hub, full size.
        sip::FakeUserAgent agent;
        const QString uuid = recordIncomingCall(agent, Globals::sipSelected, QStringLiteral("1002"));
        post(QStringLiteral("action=callscreen_nocallkeep&uuid=") + uuid);
        QTRY_VERIFY(m_hub->state()->_callScreens.contains(uuid));
        QPointer<CallScreenWidget> call = m_hub->state()->_callScreens.find(uuid)->widget;
        QTRY_VERIFY(call && call->isVisible());
        for (ActionButton *button : call->buttonRows().value(0)) {
            const QRect r(button->mapTo(m_window.get(), QPoint(0, 0)), button->size());
            QVERIFY2(m_window->rect().contains(r), qPrintable(button->objectName()));
        }
        QVERIFY(!testenv::screenshot(m_window.get(), tag + QStringLiteral("_call")).isEmpty());
        post(QStringLiteral("action=callscreen_hangup&uuid=") + uuid);
        QTRY_VERIFY(call.isNull());
        m_window->resize(1000, 760);
        QTRY_COMPARE(m_window->size(), QSize(1000, 760));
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
