// The screens against a server that never answers: every button that sends a request turns busy, comes back
// usable at the end of the wait with the screen's failure message, and a second press sends again. A request
// made for a page is given up when the page goes, and nothing is said or done for the gone page.
//
// The network layer's longest wait is set short here, so the waits of 10 and 30 s end at once.
#include "central_double.h"
#include "chat/chat_test_util.h"
#include "home/home_test_util.h"
#include "node_double.h"
#include "support/screen_fixture.h"
#include "booking/booking_test_util.h"
#include "my_account/account_test_util.h"
#include "users/users_test_util.h"

#include "booking/models/booking_messages.h"
#include "booking/template1/main/booking_detail_state.h"
#include "booking/template1/main/make_payment_state.h"
#include "booking/template1/tabs/dashboard_state.h"
#include "core/async.h"
#include "globals/common.h"
#include "core/net.h"
#include "records/mycart_model.h"
#include "records/hotel_model.h"
#include "models/myContact/extension_model.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"
#include "widgets/account/my_account_edit_page_state.h"
#include "widgets/account/my_account_page_state.h"
#include "widgets/account/pwd_reset_page_state.h"
#include "widgets/account/sign_up_page_state.h"
#include "widgets/account/verify_email_page_state.h"
#include "widgets/chat/chat_page_state.h"
#include "widgets/cvUsers/admin_user_form_state.h"
#include "widgets/cvUsers/cv_user_detail_state.h"
#include "widgets/login/login_page2_state.h"
#include "widgets/myContact/exten_detail_page.h"
#include "widgets/myContact/select_phone_contact_page.h"
#include "home/signed_in_extensions.h"
#include "widgets/mySipAccount/my_sip_joins_page_state.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>
#include <memory>

using namespace std::chrono_literals;
using doubles::Reply;

namespace {

// How long any request waits in these tests.
constexpr auto kLongestWait = 1000ms;

// One screen's button as a user meets it.
struct Screen {
    // Anything other than "central" is taken as the node by peer().
    QString peer;                 // "central" or "node"
    QString kind;                 // the request's action or type
    // Empty when the screen could not be made or loaded, which the test checks before anything
    // else.
    std::function<void()> press;  // the button
    // Asked once the request has reached the server and then until the wait ends. The join request
    // and the extension upload leave it empty, and the test skips the busy checks for them.
    std::function<bool()> busy;   // the button is busy (off); empty: the screen shows no busy state
    std::function<QStringList()> told = [] { return ui::SnackBars::history(); }; // what the user reads
    // Has to equal one whole entry of told(), not a part of one.
    QString failure;              // the failure message among it
    // Holds any type, since the screens share no base. Most rows' functions hold the screen as
    // well, but those of "contacts add" hold just guarded pointers into the sheet, so there this
    // is what keeps the page alive.
    std::shared_ptr<void> keep;   // the screen's state (or page), alive for the case
    QString path;                 // the request's path, for a request without an action or type
};

// The text of a time-out that names its address: the node's api URL followed by " Request
// timeout!". It is built from the running double, whose address is not fixed in the test.
QString nodeTimeout(const doubles::NodeDouble &node)
{
    return http::nodeUrl(node.hostname(), QStringLiteral("api")).toString() + QStringLiteral(" Request timeout!");
}

// Starts a press without waiting for it. Awaiting the task would come back only after the request
// had ended, too late to see the button busy.
template<typename T>
void run(QCoro::Task<T> task)
{
    async::detached(std::move(task), QStringLiteral("a press in tst_unanswered_screens"));
}

} // namespace

// Each row of the first test is a Screen from make(), so one test body serves forms, sheets and
// pages alike: press, busy, usable again with the failure told, press again. The second test
// destroys a page in the middle of its request. Both servers, the root window and the longest wait
// are shared by all the tests; the signed-in state, the selected node and the hub are set up for
// each row by init.
class TestUnansweredScreens : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    // Stands in for the file dialog: it gives the path that the upload row puts into its answer.
    doubles::FileSelectorDouble m_files;
    // Holds the picture for the upload row and is removed with the test object.
    QTemporaryDir m_dir;
    QWidget m_root; // the root navigator's window: the sheets open there
    std::shared_ptr<SipJoinModel> m_join;
    // Turns the home-bus time-outs into snack bars, as the signed-in hub does.
    std::unique_ptr<hometest::FakeHub> m_hub;

    // The two doubles are different types, so one side is cast to their common base; the other
    // then converts to it and the result is a reference to the double itself.
    doubles::HttpsDouble &peer(const QString &name)
    {
        return name == QLatin1String("central") ? static_cast<doubles::HttpsDouble &>(m_central) : m_node;
    }

    // The central counterpart of nodeTimeout. The service "myphone" gives the central URL joined
    // with "api/myphone", then " Request timeout!".
    QString centralTimeout(const QString &service) const
    {
        return net::join(m_central.url(), QStringLiteral("api/") + service).toString() + QStringLiteral(" Request timeout!");
    }

    // Each row's screen, made and filled in as the user leaves it before pressing.
    Screen make(const QString &name)
    {
        using Maker = std::function<Screen()>;
        // The table holds functions and not finished screens, so just the asked-for row is built.
        // Some makers load data from the server, fill the cart or open a sheet, which would
        // disturb the other rows.
        const std::map<QString, Maker> screens{
            {"login", [] {
                 auto s = std::make_shared<LoginPage2State>();
                 s->userController.setText(QStringLiteral("carol"));
                 s->passwordController.setText(QStringLiteral("secret"));
                 return Screen{"central", "authenticate", [s] { s->_continue(); }, [s] { return s->signingIn(); },
                               [s] { return ui::SnackBars::history(); }, QStringLiteral("Login failed!, Please try again."), s};
             }},
            {"sign-up", [] {
                 auto s = std::make_shared<SignUpPageState>();
                 s->fullNameController.setText(QStringLiteral("Carol Example"));
                 s->usernameController.setText(QStringLiteral("carol2024"));
                 s->passwordController.setText(QStringLiteral("Secret-pw1"));
                 s->emailController.setText(QStringLiteral("carol@example.org"));
                 // This page shows the failure in a message of its own, so told() reads that and
                 // not the snack bars.
                 return Screen{"central", "SIGNUP", [s] { s->next(); }, [s] { return s->busy(); },
                               [s] { return QStringList{s->message}; },
                               QStringLiteral("The service could not be reached. Please try again."), s};
             }},
            {"password recovery", [] {
                 auto s = std::make_shared<PwdResetPageState>();
                 s->emailController.setText(QStringLiteral("carol@example.org"));
                 return Screen{"central", "PWDRESET_START", [s] { s->next(); }, [s] { return s->busy(); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Password recovery: the service could not be reached. Please try again."), s};
             }},
            {"password recovery, code", [] {
                 auto s = std::make_shared<PwdResetPageState>();
                 s->emailController.setText(QStringLiteral("carol@example.org"));
                 s->codeController.setText(QStringLiteral("123456"));
                 // next() sends the request of the current step. Setting step 1 by hand reaches
                 // the code confirmation without a PWDRESET_START, which would count as a request
                 // of another kind and need an answer first.
                 s->currentStep = 1;
                 return Screen{"central", "PWDRESET_CONFIRM_EMAIL", [s] { s->next(); }, [s] { return s->busy(); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Password recovery: the service could not be reached. Please try again."), s};
             }},
            {"password recovery, new password", [] {
                 auto s = std::make_shared<PwdResetPageState>();
                 s->emailController.setText(QStringLiteral("carol@example.org"));
                 s->codeController.setText(QStringLiteral("123456"));
                 s->passwordController.setText(QStringLiteral("New-secret1"));
                 s->confirmController.setText(QStringLiteral("New-secret1"));
                 // Step 2 sends the new password. The fields of the earlier steps are filled in as
                 // well, as they would be for a user who came through them.
                 s->currentStep = 2;
                 return Screen{"central", "PWDRESET_NEW_PASSWORD", [s] { s->next(); }, [s] { return s->busy(); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Password recovery: the service could not be reached. Please try again."), s};
             }},
            {"e-mail verification", [] {
                 auto s = std::make_shared<VerifyEmailPageState>(QStringLiteral("carol@example.org"));
                 // The page keeps track of which request is running, and any value but None counts
                 // as busy.
                 return Screen{"central", "VERIFY_EMAIL", [s] { s->start(); },
                               [s] { return s->inFlight() != VerifyEmailPageState::InFlight::None; },
                               [s] { return QStringList{s->message}; },
                               QStringLiteral("Please ensure the email address entered is valid and try again. If the "
                                              "issue persists, contact support with the subject line: '400: Email "
                                              "Verification Error'."),
                               s};
             }},
            {"account edit", [this] {
                 // The page loads its settings and the account before it can save, so these two
                 // get real answers. Only the save is left without one, by the test itself.
                 m_central.on(QStringLiteral("INIT_EDIT"), Reply::json(accounttest::settingsJson()));
                 m_central.on(QStringLiteral("GET_EDIT"), Reply::json(accounttest::accountJson()));
                 auto s = std::make_shared<MyAccountEditPageState>(m_app.session);
                 s->initState();
                 // A page that failed to load has nothing to save. The empty Screen makes the test
                 // fail at its first check and not at a later wait.
                 if (!QTest::qWaitFor([&] { return !s->loading; }, 10000) || s->error)
                     return Screen{};
                 return Screen{"central", "POST_UPDATE_MYACCOUNT", [s] { run(s->_handleUpdateMyAccount()); },
                               [s] { return s->saving; }, [] { return ui::SnackBars::history(); },
                               MyAccountEditPageState::saveFailedText(), s};
             }},
            {"account removal", [this] {
                 auto s = std::make_shared<VerifyAccountRemovalPageState>(m_app.session);
                 return Screen{"central", "IMMEDIATE_ACCOUNT_REMOVAL", [s] { run(s->deleteEverything()); },
                               [s] { return s->busy; }, [] { return ui::SnackBars::history(); },
                               VerifyAccountRemovalPageState::failureText(), s};
             }},
            {"join request", [this] {
                 auto s = std::make_shared<MySIPJoinsPageState>(hometest::hubContext());
                 s->hostName.setText(QStringLiteral("pbx.example.org"));
                 // No busy function, as this screen shows no such state. Its failure is the plain
                 // time-out text with the address, which goes over the home bus and becomes a
                 // snack bar through m_hub.
                 return Screen{"central", "REQUEST_TO_JOIN", [s] { run(s->submitJoinRequest()); }, {},
                               [] { return ui::SnackBars::history(); }, centralTimeout(QStringLiteral("myphone")), s};
             }},
            {"booking", [this] {
                 HotelRoomModel room;
                 room.id = QStringLiteral("r-1");
                 // The payment needs something to book: one room, quantity 1. The cart is global,
                 // so init and cleanup both empty it.
                 Globals::my_cart.updateItem(room, 1);
                 auto s = std::make_shared<MakePaymentState>();
                 return Screen{"central", "ADD_BOOKING", [s] { s->pay(); }, [s] { return s->isLoading(); },
                               [] { return ui::SnackBars::history(); }, booking::genericErrorText(), s};
             }},
            {"check-in", [this] { return bookingAction(2, "CHECKIN", QStringLiteral("Error 502.")); }},
            {"check-out", [this] { return bookingAction(3, "CHECKOUT", booking::genericErrorText()); }},
            {"contacts add", [] {
                 auto page = std::make_shared<SelectPhoneContactPage>();
                 run(page->_showAddContactModal());
                 QWidget *sheet = nullptr;
                 // The sheet is there only after the event loop has run, so the top route is
                 // polled until it is the named sheet and has content. If it does not come, sheet
                 // stays null and the row ends as an empty Screen.
                 QTest::qWaitFor([&] {
                     ui::Route *route = userstest::topRoute();
                     sheet = route && route->options().name == QLatin1String("addContactSheet") ? route->content() : nullptr;
                     return sheet != nullptr;
                 });
                 if (!sheet)
                     return Screen{};
                 sheet->findChild<QLineEdit *>(QStringLiteral("nameField"))->setText(QStringLiteral("Zed"));
                 sheet->findChild<QLineEdit *>(QStringLiteral("phoneField"))->setText(QStringLiteral("400"));
                 // The sheet's widgets belong to the navigator and not to this row. The guarded
                 // pointers become null with the sheet and do not keep it alive.
                 QPointer<QPushButton> save = sheet->findChild<QPushButton *>(QStringLiteral("saveContact"));
                 // The label exists before there is a failure, so its text counts only while it is
                 // shown. Visibility is asked relative to its window, which does not depend on
                 // that window being on the screen.
                 QPointer<QLabel> failure = sheet->findChild<QLabel *>(QStringLiteral("saveFailure"));
                 return Screen{"central", "UPSERT_CONTACTPHONE", [save] { save->click(); },
                               [save] { return !save->isEnabled(); },
                               [failure] { return QStringList{failure->isVisibleTo(failure->window()) ? failure->text() : QString()}; },
                               QStringLiteral("The contact could not be saved. Please try again."), page};
             }},
            {"admin add user", [this] {
                 auto s = std::make_shared<AdminUserFormState>(AdminUserFormState::Mode::Add, m_join);
                 s->email.setText(QStringLiteral("ann@example.org"));
                 s->firstname.setText(QStringLiteral("Ann"));
                 s->lastname.setText(QStringLiteral("Lee"));
                 return Screen{"node", "admin_add_user", [s] { run(s->submit()); }, [s] { return s->submitting(); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Unable to add this user. Try again later."), s};
             }},
            {"admin edit user", [this] {
                 auto user = userstest::record(userstest::user("ann@example.org", "Ann Lee"));
                 // The form starts from the given record, so unlike in the add row no field has to
                 // be filled in.
                 auto s = std::make_shared<AdminUserFormState>(AdminUserFormState::Mode::Edit, m_join, user);
                 return Screen{"node", "admin_edit_user", [s] { run(s->submit()); }, [s] { return s->submitting(); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Unable to save this user. Try again later."), s};
             }},
            {"remove user", [this] {
                 auto s = std::make_shared<CvUserDetailPageState>(userstest::record(userstest::user("ann", "Ann Lee")), m_join, m_app.session);
                 // Busy is asked for this one kind of request, since the page tracks removing,
                 // blocking and deleting an extension apart from each other.
                 return Screen{"node", "ADMIN_DELETE_USER", [s] { run(s->_adminDeleteUser(true)); },
                               [s] { return s->isBusy(CvUserDetailPageState::Request::DeleteUser); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Unable to remove this user. Try again later."), s};
             }},
            {"block user", [this] {
                 auto s = std::make_shared<CvUserDetailPageState>(userstest::record(userstest::user("ann", "Ann Lee")), m_join, m_app.session);
                 return Screen{"node", "BLOCK_USER", [s] { run(s->_blockCaller()); },
                               [s] { return s->isBusy(CvUserDetailPageState::Request::Block); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Unable to block this caller. Try again later."), s};
             }},
            {"delete user extension", [this] {
                 auto s = std::make_shared<CvUserDetailPageState>(
                     userstest::record(userstest::user("ann", "Ann Lee", {QStringLiteral("105")})), m_join, m_app.session);
                 // The user was given extension 105 above. Busy is asked for that extension by
                 // name, as a page can list several.
                 return Screen{"node", "DELETE_USER_EXTENSION", [s] { run(s->_deleteUserExtension(QStringLiteral("105"), true)); },
                               [s] { return s->isBusy(CvUserDetailPageState::Request::DeleteExtension, QStringLiteral("105")); },
                               [] { return ui::SnackBars::history(); },
                               QStringLiteral("Unable to delete extension 105. Try again later."), s};
             }},
            {"chat send", [this] {
                 CvContactModel contact;
                 contact.to = QStringLiteral("bob");
                 auto s = std::make_shared<CvChatPageState>(CvInboxModel(), contact, chattest::context(m_join));
                 s->field.setText(QStringLiteral("hello bob"));
                 // The press sends whatever the field holds at that moment, so the second press
                 // works only if the failed first one left "hello bob" in it.
                 return Screen{"node", "NEW_MESSAGE", [s] { s->_handleSubmitted(s->field.text()); },
                               [s] { return !s->composing; },
                               [s] { return ui::SnackBars::history() << QStringLiteral("field: ") + s->field.text(); },
                               QStringLiteral("Message not sent. Your text is still in the message field."), s};
             }},
            {"extension block", [this] {
                 auto page = std::make_shared<ExtenDetailPage>(
                     std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname()),
                     signedInExtensions());
                 return Screen{"node", "BLOCK_CALLER", [page] { page->blockCard()->click(); },
                               [page] { return page->state()->isBusy() || !page->blockCard()->isEnabled(); },
                               [] { return ui::SnackBars::history(); }, nodeTimeout(m_node), page};
             }},
            {"extension upload", [this] {
                 QFile png(m_dir.filePath(QStringLiteral("face.png")));
                 if (png.open(QIODevice::WriteOnly))
                     png.write(testenv::pngBytes(QImage(8, 8, QImage::Format_RGB32)));
                 // Closing writes out what is still buffered, so the upload finds the whole
                 // picture in the file.
                 png.close();
                 auto page = std::make_shared<ExtenDetailPage>(
                     std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname()),
                     signedInExtensions());
                 // The user picks the same file each time.
                 const QString picked = png.fileName();
                 // An upload has no action or type, so its kind is empty and the path set below
                 // tells it apart from other requests without a name.
                 Screen s{"node", QString(), [this, page, picked] {
                              m_files.answer = picked;
                              page->uploadButton()->click();
                          },
                          {},
                          [] { return ui::SnackBars::history(); }, http::noAnswerText(), page};
                 s.path = QStringLiteral("/uploadextensionavatar");
                 return s;
             }},
            {"extension delete", [this] {
                 auto page = std::make_shared<ExtenDetailPage>(
                     std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname()),
                     signedInExtensions());
                 return Screen{"node", "ADMIN_DELETE_EXTENSION", [page] { run(page->_deleteOrRemove(true)); },
                               [page] { return page->state()->isBusy() || !page->deleteOrRemoveCard()->isEnabled(); },
                               [] { return ui::SnackBars::history(); }, nodeTimeout(m_node), page};
             }},
        };
        // A name that is not in the table gives an empty Screen, which the test reports as such.
        const auto it = screens.find(name);
        return it == screens.end() ? Screen{} : it->second();
    }

    // A booking's detail, loaded with that status, and its action button's request.
    Screen bookingAction(int status, const char *kind, const QString &failure)
    {
        // The status decides which action the detail offers: the rows pass 2 for CHECKIN and 3 for
        // CHECKOUT. The detail has to be loaded first, because runAction() works on the loaded
        // booking.
        m_central.on(QStringLiteral("GET_MYBOOKINGDETAIL"), bt::detailReply(bt::booking(QStringLiteral("b-7"), status, QString())));
        auto s = std::make_shared<BookingDetailState>(QStringLiteral("b-7"));
        s->load();
        // A failed load ends in an empty Screen too, so that a missing detail is not taken for a
        // button that sends nothing.
        if (!QTest::qWaitFor([&] { return !s->isLoading(); }, 10000) || s->isFailed())
            return Screen{};
        return Screen{"central", QString::fromLatin1(kind), [s] { s->runAction(); }, [s] { return s->isPending(); },
                      [] { return ui::SnackBars::history(); }, failure, s};
    }

    // How many of the screen's requests reached its server.
    int sent(const Screen &s)
    {
        int n = 0;
        // Each comparison adds 1 or 0. For most rows the name decides alone; for the upload, a
        // request without a name counts only if it went to /uploadextensionavatar.
        for (const doubles::Request &r : peer(s.peer).received())
            n += r.key == s.kind && (s.path.isEmpty() || r.path == s.path);
        return n;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_root.resize(600, 800);
        // Set before any row runs, because sheets such as the one for adding a contact open in
        // this window.
        ui::Navigator::setRootHost(&m_root);
        m_root.show();
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
        // Holds for the whole process: a request that asks for 10 or 30 s is given up after 1000
        // ms here.
        net::setLongestWait(kLongestWait);
    }

    // Takes the limit off again, so that it does not outlive these tests.
    void cleanupTestCase() { net::setLongestWait(std::nullopt); }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        // Comes after m_app.reset(), since the registry belongs to the platform in m_app. It is
        // entered as the interface that the screens ask for, not as the double's own type.
        m_app.platform->registry.add(static_cast<platform::FileSelector *>(&m_files));
        m_files.answer.reset();
        // The node rows act through this join, signed in as carol with the role of an admin, which
        // the rows for adding, editing and removing users need.
        m_join = userstest::selectNode(m_node, QStringLiteral("admin"));
        m_join->nodeUser->username = QStringLiteral("carol");
        Globals::sipSelected = jt::plainAccount(m_node.hostname(), QStringLiteral("1001"));
        // The list holds the same object as the selection, not a second account with equal values.
        Globals::sips = {Globals::sipSelected};
        Globals::my_cart.items.clear();
        m_hub = std::make_unique<hometest::FakeHub>();
        // Comes last, so that a message from the set-up is not read as one from the row's own
        // press.
        hometest::clearSnacks();
    }

    void cleanup()
    {
        // Sheets left open by a row go first, while the hub and the signed-in state they may use
        // are still there.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_hub.reset();
        Globals::my_cart.items.clear();
        m_join.reset();
        // The second press of a row without a busy state can still be waiting for its answer here.
        // It is ended before the signed-in state is closed, so that it does not reach into the
        // next row.
        net::abortAll();
        m_app.close();
    }

    void buttonComesBackWithItsFailure_data()
    {
        QTest::addColumn<QString>("screen");
        // The names are the keys of the table in make(). A name without an entry fails the test,
        // while an entry that is not named here is not run.
        for (const char *name : {"login", "sign-up", "password recovery", "e-mail verification", "account edit",
                                 "password recovery, code", "password recovery, new password", "account removal",
                                 "join request", "booking", "check-in", "check-out", "contacts add", "admin add user",
                                 "admin edit user",
                                 "remove user", "block user", "delete user extension", "chat send", "extension block",
                                 "extension delete", "extension upload"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void buttonComesBackWithItsFailure()
    {
        QFETCH(QString, screen);
        Screen s = make(screen);
        QVERIFY2(s.press, "no such screen in the table");
        // Set after make(), so that a screen which loads something first has had its answers. From
        // here on just the row's own request is left waiting.
        peer(s.peer).on(s.kind, Reply::never(), s.path);

        s.press();
        // The request has to be at the server before the button is looked at: earlier, a button
        // that is not yet busy would prove nothing.
        QTRY_COMPARE_WITH_TIMEOUT(sent(s), 1, 5000);
        if (s.busy)
            QVERIFY2(s.busy(), "the button is not busy while its request waits");
        // The server stays silent, so the button can come back only because the wait ended.
        if (s.busy)
            QTRY_VERIFY_WITH_TIMEOUT(!s.busy(), 10000);
        // Polled, because the message may come a moment after the button is usable again. If it
        // does not come, all that was told is printed.
        QTRY_VERIFY2_WITH_TIMEOUT(s.told().contains(s.failure), qPrintable(s.told().join(QStringLiteral(" | "))), 10000);
        // The message says that the text is still in the field, so the field is held to it.
        if (screen == QLatin1String("chat send"))
            QVERIFY(s.told().contains(QStringLiteral("field: hello bob")));

        // Usable again: the next press sends the request once more.
        s.press();
        // sent() counts from the start of the row, so 2 means one request for each press.
        QTRY_COMPARE_WITH_TIMEOUT(sent(s), 2, 5000);
        if (s.busy)
            QTRY_VERIFY_WITH_TIMEOUT(!s.busy(), 10000);
        testenv::nothingMoreWithin(100); // a request sent twice would show here
        // Counted once more after the pause, since the wait above ends as soon as 2 is reached and
        // would not see a third.
        QCOMPARE(sent(s), 2);
    }

    void requestGoesWithItsPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("booking detail") << "booking detail";
        QTest::newRow("hotel list") << "hotel list";
        QTest::newRow("extension detail") << "extension detail";
    }

    // A server that never answers, and the page goes while its request waits: the request is given up at
    // once (long before its limit), and the gone page gets no snack bar, no failure, nothing.
    void requestGoesWithItsPage()
    {
        QFETCH(QString, page);
        // Without the short limit the request would wait far longer than the 5 s allowed below. A
        // connection that closes in that time was closed because the page went, not because the
        // wait ran out.
        net::setLongestWait(std::nullopt);
        m_central.on(QString(), Reply::never());
        m_node.on(QString(), Reply::never());
        QString kind;
        doubles::HttpsDouble *server = &m_central;
        // One owner for three unrelated types: each is a QObject, whose virtual destructor
        // destroys the right one.
        std::unique_ptr<QObject> owner;
        if (page == QLatin1String("booking detail")) {
            auto state = std::make_unique<BookingDetailState>(QStringLiteral("b-7"));
            state->load();
            kind = QStringLiteral("GET_MYBOOKINGDETAIL");
            owner = std::move(state);
        } else if (page == QLatin1String("hotel list")) {
            auto state = std::make_unique<DashboardState>();
            state->load();
            kind = QStringLiteral("GET_HOTELS");
            owner = std::move(state);
        } else {
            auto detail = std::make_unique<ExtenDetailPage>(
                std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob"), m_node.hostname()),
                     signedInExtensions());
            // Unlike the other two, this page sends nothing by loading here, so its request comes
            // from a click.
            detail->blockCard()->click();
            kind = QStringLiteral("BLOCK_CALLER");
            server = &m_node;
            owner = std::move(detail);
        }
        QVERIFY(server->waitForRequests(kind, 1, 5000));
        // Exactly one connection, so the fall to 0 below can only be that of the waiting request.
        QCOMPARE(server->openConnections(), 1);

        QElapsedTimer clock;
        clock.start();
        // Destroys the page, or its state, while the request is still unanswered.
        owner.reset();
        QTRY_COMPARE_WITH_TIMEOUT(server->openConnections(), 0, 5000);
        QVERIFY2(clock.elapsed() < 5000, "the request waited for its limit");
        // Lets whatever the ended request still has queued run first. Without it the empty history
        // below could just mean that a message had not been shown yet.
        testenv::drainEvents();
        QCOMPARE(ui::SnackBars::history(), QStringList());
        // The closed connection did not lead to the request being sent again.
        QCOMPARE(server->count(kind), 1);
        // The other tests of this class count on the short limit, so it is put back.
        net::setLongestWait(kLongestWait);
    }
};

QTEST_MAIN(TestUnansweredScreens)
#include "tst_unanswered_screens.moc"
