// The account view and its pages in a real window under Xvfb, against the central and uploads doubles: the
// business account with its pictures, the personal account without the company card, the error card, the
// edit form (filled, closing after a save, staying with the typed text after a failed one) and the removal
// page (signing out after the removal, staying after a failure). Screenshots go to
// <build>/screenshots/account_*.png.
#include "account_test_util.h"

#include "signed_in_user.h"
#include "support/screen_fixture.h"
#include "support/xvfb.h"
#include "test_pki.h"

#include "core/bus_actions.h"
#include "home/home_pages.h"
#include "ui/avatar.h"
#include "ui/busy_indicator.h"
#include "ui/network_image.h"
#include "ui/snack_bar.h"
#include "ui/toolkit.h"
#include "widgets/account/account_parts.h"
#include "widgets/account/account_requests.h"
#include "widgets/account/my_account_edit_page.h"
#include "widgets/account/my_account_page.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using accounttest::accountJson;
using doubles::Reply;

namespace {

// Collects the title and subtitle texts of a card's tiles in the order findChildren() meets them,
// so one QCOMPARE checks wording, order and number of tiles together. A null card gives an empty
// list, so a missing card ends in a failed comparison, not a crash.
QStringList tileTexts(QWidget *card)
{
    QStringList out;
    if (!card)
        return out;
    for (QLabel *l : card->findChildren<QLabel *>()) {
        if (l->objectName() == QLatin1String("tileTitle") || l->objectName() == QLatin1String("tileSubtitle")) {
            // A label that could render markup adds an extra entry, which makes the caller's
            // comparison fail even when the text itself is right.
            if (l->textFormat() != Qt::PlainText)
                out << QStringLiteral("<not plain text>");
            out << l->text();
        }
    }
    return out;
}

// A wide picture, as wallpapers are.
QByteArray wallpaperPng()
{
    // The pixels start uninitialised; the gradient fill below covers all of them before the disc
    // is drawn on top, spanning x 290 to 350 and y 30 to 90.
    QImage image(400, 220, QImage::Format_ARGB32);
    QLinearGradient sky(0, 0, 400, 220);
    sky.setColorAt(0, QColor(0x05, 0x43, 0x85));
    sky.setColorAt(1, QColor(0x4F, 0xC3, 0xF7));
    QPainter p(&image);
    p.fillRect(image.rect(), sky);
    p.setBrush(QColor(0xF4, 0xB4, 0x00));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(320, 60), 30, 30);
    // The painter has to let go of the image before it is encoded.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// Each test runs between init() and cleanup(): it adjusts the canned replies, calls show(), then
// drives the page through its object names. Replies that the first load depends on must be set
// before show(), because the page asks for its data once it is up.
class TestAccountView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::UploadsDouble m_uploads;
    jt::AppState m_app;
    // Owns the window and, through its layout, the page that show() returns; that pointer is dead
    // after cleanup() resets this.
    std::unique_ptr<QWidget> m_window;

    // Builds the page through the HomePages factory inside a fresh root view and returns once the
    // window is exposed, so grabs and mouse events work from then on. The account data may still
    // be loading at that point, hence the waits in the tests.
    MyAccountPage *show(int width = 900, int height = 820)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(width, height);
        ui::installRootView(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // As the hub makes its page 7.
        HomePageContext context;
        // The closure keeps its own copy of the session as it was when show() ran.
        context.live.session = [session = m_app.session] { return session; };
        auto *page = qobject_cast<MyAccountPage *>(HomePages::make(HomePages::MyAccount, context));
        // QVERIFY expands to a bare return on failure, which does not compile in a function
        // returning a pointer; the void lambda gives it somewhere to return from. The exposure
        // check below is wrapped for the same reason.
        [&] { QVERIFY(page); }();
        layout->addWidget(page);
        m_window->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        return page;
    }

    void shot(const QString &name)
    {
        const QString path = testenv::binaryDir() + QStringLiteral("/screenshots/account_") + name + QStringLiteral(".png");
        // QPixmap::save() does not create directories, so the folder must exist first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        testenv::nothingMoreWithin(300); // the frame settles: nothing more moves before the grab
        m_window->grab().save(path);
    }

    // The page on top of the root navigator, or null when there is no navigator or nothing is
    // pushed. The tests read null as "the pushed page has closed and the account view is in front
    // again".
    static QWidget *topPage()
    {
        ui::Navigator *nav = ui::Navigator::root();
        return nav && nav->top() ? nav->top()->content() : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_uploads.start());
        // errorCard() expects this address inside the error text.
        doubles::TestPki::setEnvAndReload("CORVANE_SUPPORT_EMAIL", QStringLiteral("help@corvane.example"));
    }

    // Runs before each test and sets the default replies: a business account that loads, and both
    // of its pictures. A test overrides one by calling on() again for the same action.
    void init()
    {
        m_central.reset();
        m_uploads.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        doubles::UploadsDouble::pointAppAt(m_uploads.url());
        m_app.reset();
        m_central.on(QStringLiteral("INIT_EDIT"), Reply::json(accounttest::settingsJson()));
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(accountJson()));
        m_central.on(QString(), Reply::raw(wallpaperPng(), 200, "image/png"), QStringLiteral("/wallpapers/carol.png"));
        m_uploads.on(QString(), Reply::raw(doubles::carolAvatarPng(), 200, "image/png"), QStringLiteral("/images/carol.png"));
        // Messages of an earlier test would otherwise satisfy the checks on the history and on the
        // current snack bar.
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
    }

    // Runs after each test, failed ones included, so a page may still be pushed. Pages go before
    // the window that hosts them, and the events left by both are handled before the application
    // state closes.
    void cleanup()
    {
        if (ui::Navigator *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        testenv::drainEvents();
        m_app.close();
    }

    void businessAccount()
    {
        Json j = accountJson();
        // Markup in a name that users choose must appear literally; tileTexts() also checks that
        // the label is in plain text mode.
        j["profile"]["company"]["name"] = "<b>Jones</b> & Daughters";
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(j));
        MyAccountPage *page = show();
        // Looked up before waiting for the cards, since the indicator belongs to the time while
        // the account is loading.
        QVERIFY(page->findChild<ui::BusyIndicator *>(QStringLiteral("accountBusy")));
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("personalCard")), 10000);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Edit @carol"));
        QCOMPARE(tileTexts(page->findChild<QWidget *>(QStringLiteral("personalCard"))),
                 (QStringList{"Carol Jones", "Female 3/14/1990", "12 Harbour Road", "Flat 3"}));
        // Each company value is followed by its caption, so the eight entries are four tiles.
        QCOMPARE(tileTexts(page->findChild<QWidget *>(QStringLiteral("companyCard"))),
                 (QStringList{"<b>Jones</b> & Daughters", "Company/Business name", "Director", "Job title", "1 Dock Street",
                              "Company/business address", "Unit 4", "Apt,Suite,Unit#"}));
        QCOMPARE(tileTexts(page->findChild<QWidget *>(QStringLiteral("contactCard"))),
                 (QStringList{"carol@example.org", "Email address", "+44 7700 900123", "Phone#"}));
        // In the default 900 pixel window the column must stay within the limit and not stretch
        // further.
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("accountColumn"))->width() <= account::kMaxWidth);
        auto *avatar = page->findChild<ui::Avatar *>(QStringLiteral("accountAvatar"));
        auto *wallpaper = page->findChild<NetworkImage *>(QStringLiteral("wallpaper"));
        // The pictures arrive by requests of their own after the account data, so finished cards
        // do not mean finished pictures.
        QTRY_VERIFY_WITH_TIMEOUT(avatar->hasImage() && wallpaper->hasImage(), 10000);
        shot(QStringLiteral("business"));
    }

    void personalAccountHasNoCompanyCard()
    {
        Json j = accountJson("default");
        // An empty sex is expected to read "Male" on the tile, as the check on the second entry
        // shows.
        j["profile"]["sex"]["sex"] = "";
        j["profile"]["wallpaper"]["url"] = "";
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(j));
        MyAccountPage *page = show(480);
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("personalCard")), 10000);
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("companyCard")));
        // value(1) gives an empty string when the list is too short, so a missing tile fails the
        // comparison without an index assertion.
        QCOMPARE(tileTexts(page->findChild<QWidget *>(QStringLiteral("personalCard"))).value(1), QStringLiteral("Male 3/14/1990"));
        shot(QStringLiteral("personal"));
    }

    void errorCard()
    {
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json({}, 500));
        MyAccountPage *page = show(600, 500);
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QWidget *>(QStringLiteral("accountError")), 10000);
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("errorText"))->text(),
                 QStringLiteral("There was an error processing your request. Admin has been notified. Please try again later or "
                                "email help@corvane.example"));
        // With no account loaded there is no user name for the title, so the general wording is
        // expected.
        QCOMPARE(page->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Edit My Account"));
        shot(QStringLiteral("error"));
    }

    // The view and the edit form in a short window: the scroll bar's thumb is drawn at the top while the
    // page shows its top, and where the bar is after the page was scrolled down.
    void scrollThumbFollowsThePage()
    {
        MyAccountPage *page = show(600, 420);
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton *>(QStringLiteral("editButton")), 10000);
        // Shared by both pages, which each have a scroll area of the same object name; the search
        // therefore starts at the given root.
        const auto thumbFollows = [this](QWidget *root, const QString &name) {
            auto *scroll = root->findChild<QScrollArea *>(QStringLiteral("accountScroll"));
            QVERIFY(scroll);
            QScrollBar *bar = scroll->verticalScrollBar();
            // The page must overflow the window: with a maximum of 0 the three positions below
            // would all be 0 and prove nothing.
            QTRY_VERIFY(bar->isVisible() && bar->maximum() > 0);
            QCOMPARE(bar->value(), 0);
            // Top, bottom, then back up to the middle, so movement in both directions is covered.
            // With a maximum of 300 the bar visits 0, 300 and 150.
            for (int value : {0, bar->maximum(), bar->maximum() / 2}) {
                bar->setValue(value);
                // Repainting follows the value change only after events have run, so the drawn
                // thumb is polled until its centre lies within the bar's own thumb rectangle.
                QTRY_VERIFY(testenv::shownThumbCentre(bar) >= testenv::thumbRect(bar).top()
                            && testenv::shownThumbCentre(bar) <= testenv::thumbRect(bar).bottom());
                // Both are read afresh after the wait, so a thumb that only passed through the
                // right place fails here, with the figures in the message.
                const QRect thumb = testenv::thumbRect(bar);
                const int shown = testenv::shownThumbCentre(bar);
                QVERIFY2(shown >= thumb.top() && shown <= thumb.bottom(),
                         qPrintable(QStringLiteral("%1 at %2 of %3: thumb drawn around %4, the bar's thumb is %5..%6")
                                        .arg(name).arg(value).arg(bar->maximum()).arg(shown).arg(thumb.top()).arg(thumb.bottom())));
                if (value == 0)
                    shot(name + QStringLiteral("_scroll_top"));
            }
        };
        thumbFollows(page, QStringLiteral("view"));
        page->findChild<QPushButton *>(QStringLiteral("editButton"))->click();
        // The cast of a null or different page is null, so this polls safely until the edit page
        // is on top.
        QTRY_VERIFY(qobject_cast<MyAccountEditPage *>(topPage()));
        auto *edit = qobject_cast<MyAccountEditPage *>(topPage());
        // The submit button is null until the form has been built.
        QTRY_VERIFY_WITH_TIMEOUT(edit->submitButton(), 10000);
        thumbFollows(edit, QStringLiteral("edit"));
    }

    void editFormSavesAndCloses()
    {
        // The first save is made to fail; the reply is replaced further down for the second
        // attempt.
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({}, 500));
        MyAccountPage *page = show();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton *>(QStringLiteral("editButton")), 10000);
        page->findChild<QPushButton *>(QStringLiteral("editButton"))->click();
        QTRY_VERIFY(qobject_cast<MyAccountEditPage *>(topPage()));
        auto *edit = qobject_cast<MyAccountEditPage *>(topPage());
        QTRY_VERIFY_WITH_TIMEOUT(edit->submitButton(), 10000);
        // The form must come up filled with the loaded account, while both password fields hide
        // what is typed.
        QCOMPARE(edit->findChild<QLabel *>(QStringLiteral("pageTitle"))->text(), QStringLiteral("Edit @carol"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("phoneField"))->text(), QStringLiteral("+44 7700 900123"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("jobTitleField"))->text(), QStringLiteral("Director"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("companyAddressField"))->text(), QStringLiteral("1 Dock Street"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("companyAddress2Field"))->text(), QStringLiteral("Unit 4"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("addressField"))->text(), QStringLiteral("12 Harbour Road"));
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("oldPasswordField"))->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->findChild<QLineEdit *>(QStringLiteral("newPasswordField"))->echoMode(), QLineEdit::Password);
        QCOMPARE(edit->findChild<QLabel *>(QStringLiteral("notesEnd"))->text(),
                 QStringLiteral("By submitting you agree to the terms of service."));
        QTRY_VERIFY_WITH_TIMEOUT(edit->findChild<ui::Avatar *>(QStringLiteral("accountAvatar"))->hasImage(), 10000);
        shot(QStringLiteral("edit"));
        auto *scroll = edit->findChild<QScrollArea *>(QStringLiteral("accountScroll"));
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shot(QStringLiteral("edit_bottom"));

        // A failed save: the page stays with what was typed.
        auto *phone = edit->findChild<QLineEdit *>(QStringLiteral("phoneField"));
        // Cleared first, because typed keys would otherwise be added to the loaded number.
        phone->clear();
        QTest::keyClicks(phone, QStringLiteral("+1 555 0100"));
        edit->submitButton()->click();
        // Checked straight after the click: the button is disabled while the request runs, which
        // blocks a second submission. Its coming back is the sign that the reply was handled.
        QVERIFY(!edit->submitButton()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(edit->submitButton()->isEnabled(), 10000);
        QCOMPARE(topPage(), edit);
        QCOMPARE(phone->text(), QStringLiteral("+1 555 0100"));
        // The history is searched, not the current message, so it does not matter whether the
        // snack bar is still showing.
        QVERIFY(ui::SnackBars::history().contains(MyAccountEditPageState::saveFailedText()));
        shot(QStringLiteral("edit_failed"));

        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({{"ok", true}}));
        // Nothing is typed again, so the number sent now is the one that survived the failed save.
        edit->submitButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!topPage(), 10000);
        QCOMPARE(jt::dump(m_central.received(QStringLiteral("POST_UPDATE_MYACCOUNT")).last().json["data"]["phone_number"]), jt::dump(Json("+1 555 0100")));
        // Back on the view, which is not loaded again.
        QCOMPARE(m_central.count(QStringLiteral("GET_EDIT")), 2);
    }

    void avatarTapShowsTheNewPicture()
    {
        doubles::FileSelectorDouble files;
        // The cast hands over the interface pointer, not the double's own type. The tap on the
        // avatar then gets the answer set below without a real file dialog.
        m_app.platform->registry.add(static_cast<platform::FileSelector *>(&files));
        QTemporaryDir dir;
        // The space in the name is deliberate: the upload must carry the file name unchanged.
        const QString path = dir.filePath(QStringLiteral("new face.png"));
        QVERIFY(accounttest::writeFile(path, accounttest::pngBytes()));
        files.answer = path;
        MyAccountPage *page = show();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton *>(QStringLiteral("editButton")), 10000);
        page->findChild<QPushButton *>(QStringLiteral("editButton"))->click();
        QTRY_VERIFY(qobject_cast<MyAccountEditPage *>(topPage()));
        auto *edit = qobject_cast<MyAccountEditPage *>(topPage());
        // The old picture has to be on screen before the tap, or the colour check below would have
        // nothing to compare with.
        QTRY_VERIFY_WITH_TIMEOUT(edit->pictures() && edit->pictures()->avatar()->hasImage(), 10000);
        ui::Avatar *avatar = edit->pictures()->avatar();
        // Samples the middle pixel of the avatar as it is drawn, so the test sees what the user
        // sees and not merely which image was set.
        auto centre = [avatar] {
            const QImage shown = avatar->grab().toImage();
            return shown.pixelColor(shown.width() / 2, shown.height() / 2);
        };
        QCOMPARE(centre(), QColor(0x05, 0x43, 0x85)); // the old picture's head
        // The service now has the new picture under the same address.
        m_uploads.on(QString(), Reply::raw(accounttest::pngBytes(), 200, "image/png"), QStringLiteral("/images/carol.png"));
        m_uploads.on(QString(), Reply::json({{"ok", true}}), QStringLiteral("/api/uploadmyavatar"));
        QTest::mouseClick(avatar, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar")).size(), 1, 10000);
        // The file is the third part of the form; value(2) yields an empty part if fewer were
        // sent, and the comparison then fails.
        QCOMPARE(m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar")).first().formParts().value(2).fileName,
                 QByteArray("new face.png"));
        QTRY_COMPARE_WITH_TIMEOUT(centre(), QColor(0xF4, 0xB4, 0x00), 10000); // the new picture's disc
        shot(QStringLiteral("edit_new_avatar"));
    }

    void removalSignsOut()
    {
        // The first request gets the 500 and later ones the 501 with an empty body, which the page
        // is expected to take as a completed removal.
        m_central.once(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL"), Reply::json({}, 500));
        m_central.on(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL"), Reply::empty(501));
        // Listening starts before anything is clicked, so a logout sent too early is recorded as
        // well.
        jt::BusRecorder main(*Globals::app().mainStreamController);
        MyAccountPage *page = show();
        QTRY_VERIFY_WITH_TIMEOUT(page->findChild<QPushButton *>(QStringLiteral("deleteButton")), 10000);
        page->findChild<QPushButton *>(QStringLiteral("deleteButton"))->click();
        QTRY_VERIFY(qobject_cast<VerifyAccountRemovalPage *>(topPage()));
        auto *removal = qobject_cast<VerifyAccountRemovalPage *>(topPage());
        // The page is the question: nothing is sent before its button.
        testenv::nothingMoreWithin(100);
        QCOMPARE(m_central.count(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL")), 0);
        shot(QStringLiteral("removal"));

        removal->deleteButton()->click();
        QVERIFY(!removal->deleteButton()->isEnabled());
        // The button becomes usable again after the failure, so the user can retry from the same
        // page.
        QTRY_VERIFY_WITH_TIMEOUT(removal->deleteButton()->isEnabled(), 10000);
        QCOMPARE(topPage(), removal);
        QCOMPARE(ui::SnackBars::current(), VerifyAccountRemovalPageState::failureText());
        // A failed removal must leave the user signed in.
        QVERIFY(!main.actions().contains(bus::actions::kMainLogout));
        shot(QStringLiteral("removal_failed"));

        removal->deleteButton()->click();
        // Closing the page and sending the logout are waited for separately, so the test does not
        // depend on which comes first.
        QTRY_VERIFY_WITH_TIMEOUT(!topPage(), 10000);
        QTRY_VERIFY(main.actions().contains(bus::actions::kMainLogout));
        // One request per click: neither the failure nor the success led to another attempt by
        // itself.
        QCOMPARE(m_central.count(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL")), 2);
    }
};

int main(int argc, char **argv)
{
    // A result of 0 or more is the exit code of the run under Xvfb, passed straight on; a negative
    // one means that this process is to run the tests. It comes before QApplication, which needs a
    // display as soon as it is constructed.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    // Declared after the application, so the test object and its widgets are destroyed while
    // QApplication still exists.
    TestAccountView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_account_view.moc"
