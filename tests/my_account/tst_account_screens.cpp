// The account screens' logic against the central and uploads doubles: what the view and the edit form load
// and when they give up, the saved session's profile, the removal request and the sign-out after it, the
// members of the save request, a failed save that keeps what was typed, and the avatar upload with its
// checks and its refreshed picture.
#include "account_test_util.h"

#include "core/async.h"
#include "core/bus_actions.h"
#include "core/settings.h"
#include "ui/image_store.h"
#include "ui/snack_bar.h"
#include "widgets/account/account_requests.h"
#include "widgets/account/my_account_edit_page_state.h"
#include "widgets/account/my_account_page_state.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace std::chrono_literals;
using accounttest::accountJson;
using accounttest::keys;
using doubles::Reply;

// Drives the state objects behind the account pages, without their widgets, against two local
// servers that stand in for the real services. A test scripts replies by action or path, starts a
// state or calls one of its operations, waits for it to end, and then checks the state's fields,
// the requests the servers recorded and the snack bar messages. init() puts back the app, the
// usual replies and the message queue before every row, while the servers and the temporary
// directory last for the whole run. Replies are also used as test data columns, which is why their
// type is declared to Qt's meta system here.
Q_DECLARE_METATYPE(doubles::Reply)

namespace {

// What a save carries when the whole account was read and nothing was edited. Values that could
// not be read drop out of it, as the part-read rows show. The names stand in the order of the
// request, because the lists are compared element by element.
const QStringList kAlways{"wallpaper", "photo", "old_password", "new_password", "credit_card"};
// Every member the save request can carry, in the order it writes them.
const QStringList kOrder{"wallpaper",        "photo",   "address",         "email",            "old_password",
                         "new_password",     "phone_number", "company_name", "company_address", "company_address2",
                         "company_email",    "company_phone", "company_job_title", "paypal", "zelle",
                         "venmo",            "applepay", "googlepay",      "credit_card"};

// Finds the text field for a member name so that test rows can name it as text. The pointers lead
// into the given state and are valid only while it lives. An unknown name gives a null pointer,
// which changedField would dereference, so a new row needs an entry here.
ui::TextController *field(MyAccountEditPageState &s, const QString &name)
{
    const QMap<QString, ui::TextController *> fields{
        {"address", &s.address},          {"email", &s.email},
        {"old_password", &s.oldPassword}, {"new_password", &s.newPassword},
        {"phone_number", &s.phoneNumber}, {"company_name", &s.companyName},
        {"company_address", &s.companyAddress}, {"company_address2", &s.companyAddress2},
        {"company_email", &s.companyEmail}, {"company_phone", &s.companyPhone},
        {"company_job_title", &s.companyJobTitle}, {"paypal", &s.paypal},
        {"zelle", &s.zelle},              {"venmo", &s.venmo},
        {"applepay", &s.applepay},        {"googlepay", &s.googlepay},
        {"card_number", &s.cardNumber},
    };
    return fields.value(name);
}

QStringList snacks() { return ui::SnackBars::history(); }

// Samples one pixel, at (8, 8) for the 16 by 16 pictures made below. One is enough because those
// pictures have a single colour.
QColor centreColour(const QPixmap &pixmap) { return pixmap.toImage().pixelColor(pixmap.width() / 2, pixmap.height() / 2); }

// PNG keeps colours without loss, so a picture that went through the server and the image store
// can still be compared with the exact colour it was filled with.
QByteArray filledPng(const QColor &colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class TestAccountScreens : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::UploadsDouble m_uploads;
    jt::AppState m_app;
    doubles::FileSelectorDouble m_files;
    QTemporaryDir m_dir;

    // The edit form, loaded.
    std::unique_ptr<MyAccountEditPageState> loadedForm()
    {
        // The Qt check macros leave their function with a plain return, which does not compile in
        // a function that returns a value; the small lambdas give them a void one. A failed check
        // therefore ends only its lambda: the test is marked as failed, but the form is still
        // returned to the caller.
        auto state = std::make_unique<MyAccountEditPageState>(m_app.session);
        state->initState();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!state->loading, 10000); }();
        [&] { QVERIFY(!state->error); }();
        return state;
    }

    // Gives the data of the latest save, or a null value when none arrived, so tests that save
    // twice see the second request.
    Json sentData()
    {
        const QList<doubles::Request> sent = m_central.received(QStringLiteral("POST_UPDATE_MYACCOUNT"));
        return sent.isEmpty() ? Json() : sent.last().json["data"];
    }

    // Writes the shared PNG bytes into the temporary directory and returns the full path, ready to
    // be used as the dialog's answer. The directory and its files go away with the fixture.
    QString fixturePng(const QString &name = QStringLiteral("face.png"))
    {
        const QString path = m_dir.filePath(name);
        [&] { QVERIFY(accounttest::writeFile(path, accounttest::pngBytes())); }();
        return path;
    }

private Q_SLOTS:
    // Runs once before all tests. A failed check here makes Qt Test skip every test, so none of
    // them has to ask whether a server is running.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_central.start());
        QVERIFY(m_uploads.start());
    }

    // Runs before every test and every data row. The replies set here are those of a healthy
    // service; a test changes one by calling on() again with the same key or path, before it
    // starts the state that will ask for it.
    void init()
    {
        m_central.reset();
        m_uploads.reset();
        doubles::CentralDouble::pointAppAt(m_central.url());
        doubles::UploadsDouble::pointAppAt(m_uploads.url());
        m_app.reset();
        // Registered after the reset, on the platform the test is going to use. The cast hands the
        // double over as the FileSelector interface, the type the app knows. The object itself
        // remains a member of the fixture.
        m_app.platform->registry.add(static_cast<platform::FileSelector *>(&m_files));
        // Without an answer the dialog counts as cancelled, so a test that wants a file chosen has
        // to set one.
        m_files.answer.reset();
        m_files.asked.clear();
        m_central.on(QStringLiteral("INIT_EDIT"), Reply::json(accounttest::settingsJson()));
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(accountJson()));
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({{"ok", true}}));
        m_uploads.on(QString(), Reply::json({{"ok", true}}), QStringLiteral("/api/uploadmyavatar"));
        // The message queue and the image store belong to the process, not to m_app. Left alone, a
        // message from an earlier test would be the first one in snacks(), and an earlier picture
        // could be handed out without a request.
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
        ui::ImageStore::instance().clearMemory();
    }

    void cleanup() { m_app.close(); }

    // ---- the account view ----

    void viewLoadsSettingsThenAccount()
    {
        // Before the load the title is the general one; it changes to the user's name only once
        // the account has arrived.
        MyAccountPageState state(m_app.session);
        QCOMPARE(state.title(), QStringLiteral("Edit My Account"));
        // What the requests carry: the session as it was when they went out (the load then updates it).
        const QString session = jt::dump(m_app.session->toJson());
        state.initState();
        QVERIFY(state.loading);
        QTRY_VERIFY_WITH_TIMEOUT(!state.loading, 10000);
        QVERIFY(!state.error);
        QCOMPARE(state.title(), QStringLiteral("Edit @carol"));

        // Asked without a key, the double lists every request in order of arrival. This is what
        // shows that the settings are asked for first, and that the load takes exactly two
        // requests.
        const QList<doubles::Request> sent = m_central.received();
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent.at(0).key, QStringLiteral("INIT_EDIT"));
        QCOMPARE(sent.at(1).key, QStringLiteral("GET_EDIT"));
        for (const doubles::Request &r : sent) {
            QCOMPARE(r.path, QStringLiteral("/api/account"));
            QCOMPARE(r.header("Content-Type"), QByteArray("application/json; charset=UTF-8"));
            QCOMPARE(keys(r.json), (QStringList{"action", "session"}));
            QCOMPARE(jt::dump(r.json["session"]), session);
        }

        const AccountSections s = *state.sections();
        QCOMPARE(s.fullName, QStringLiteral("Carol Jones"));
        QCOMPARE(s.sexAndBirth, QStringLiteral("Female 3/14/1990"));
        QCOMPARE(s.address, QStringLiteral("12 Harbour Road"));
        QCOMPARE(s.address2, QStringLiteral("Flat 3"));
        // The two pictures come from different services: the wallpaper is resolved against the
        // central one from the url in the profile, the avatar against the uploads one from the
        // user name.
        QCOMPARE(s.wallpaper.toString(), m_central.url().toString() + QStringLiteral("/wallpapers/carol.png"));
        QCOMPARE(s.avatar.toString(), m_uploads.url().toString() + QStringLiteral("/images/carol.png"));
        QCOMPARE(s.company, (QList<AccountInfoRow>{{"Jones & Daughters", "Company/Business name"},
                                                   {"Director", "Job title"},
                                                   {"1 Dock Street", "Company/business address"},
                                                   {"Unit 4", "Apt,Suite,Unit#"}}));
        QCOMPARE(s.contact, (QList<AccountInfoRow>{{"carol@example.org", "Email address"}, {"+44 7700 900123", "Phone#"}}));
    }

    // Both values are compared exactly. Only "business" brings the company card and only "F" gives
    // "Female"; any other text that was read, the empty one included, is shown as "Male". A sex
    // that could not be read at all is another case, shown as empty.
    void sections_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("sex");
        QTest::addColumn<bool>("companyCard");
        QTest::addColumn<QString>("sexAndBirth");
        QTest::newRow("business, F") << "business" << "F" << true << "Female 3/14/1990";
        QTest::newRow("default role: no company card") << "default" << "F" << false << "Female 3/14/1990";
        QTest::newRow("Business is another role") << "Business" << "F" << false << "Female 3/14/1990";
        QTest::newRow("M: Male") << "business" << "M" << true << "Male 3/14/1990";
        QTest::newRow("empty sex: Male") << "business" << "" << true << "Male 3/14/1990";
        QTest::newRow("lower-case f: Male") << "business" << "f" << true << "Male 3/14/1990";
    }

    void sections()
    {
        QFETCH(QString, role);
        QFETCH(QString, sex);
        QFETCH(bool, companyCard);
        QFETCH(QString, sexAndBirth);
        // Builds the sections straight from the parsed record, with no request involved. The bytes
        // made from role live until the end of this statement, long enough for the call that takes
        // the pointer.
        Json j = accountJson(role.toUtf8().constData());
        j["profile"]["sex"]["sex"] = json::s(sex);
        const AccountSections s = AccountSections::of(MyAccountModel::fromJson(j), QStringLiteral("carol"));
        QCOMPARE(s.business, companyCard);
        QCOMPARE(s.company.size(), companyCard ? 4 : 0);
        QCOMPARE(s.sexAndBirth, sexAndBirth);
    }

    void avatarAddressStaysOneSegment_data()
    {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "carol" << "/images/carol.png";
        QTest::newRow("a slash") << "../etc/x" << "/images/..%2Fetc%2Fx.png";
        QTest::newRow("a query") << "a?b=c#d" << "/images/a%3Fb%3Dc%23d.png";
    }

    // The path is compared in its encoded form. Decoded, "%2F" would read as a plain slash, and
    // one segment could not be told from several. Each name must also leave the host and port
    // alone and must not open a query or a fragment.
    void avatarAddressStaysOneSegment()
    {
        QFETCH(QString, username);
        QFETCH(QString, path);
        const QUrl url = account::avatarUrl(username);
        QCOMPARE(url.host(), m_uploads.url().host());
        QCOMPARE(url.port(), m_uploads.url().port());
        QCOMPARE(url.path(QUrl::FullyEncoded), path);
        QVERIFY(!url.hasQuery() && !url.hasFragment());
    }

    void wallpaperAddressStaysOnTheCentralService_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("a path") << "wallpapers/a.png";
        QTest::newRow("another host") << "//evil.example/a.png";
        QTest::newRow("a full address") << "https://evil.example/a.png";
        QTest::newRow("a query") << "a.png?redirect=https://evil.example";
        QTest::newRow("user info") << "@evil.example/a.png";
    }

    // The wallpaper text comes from a reply and may look like a host, a full address, a query or
    // user info. Whatever it looks like, it may only fill the path: scheme, host and port stay
    // those of the central service. An empty text gives an empty address rather than the root of
    // the service.
    void wallpaperAddressStaysOnTheCentralService()
    {
        QFETCH(QString, url);
        const QUrl built = account::wallpaperUrl(url);
        QCOMPARE(built.scheme(), QStringLiteral("https"));
        QCOMPARE(built.host(), m_central.url().host());
        QCOMPARE(built.port(), m_central.url().port());
        QVERIFY(built.userInfo().isEmpty());
        QVERIFY(!built.hasQuery() && !built.hasFragment());
        QVERIFY(account::wallpaperUrl(QString()).isEmpty());
    }

    void loadFailures_data()
    {
        QTest::addColumn<Reply>("init");
        QTest::addColumn<Reply>("get");
        QTest::addColumn<bool>("getSent");
        Json badType = accounttest::settingsJson();
        badType["cc_types"][0]["max_digits"] = "19";
        const Reply ok = Reply::json(accountJson());
        // The account reply is a good one in the rows where INIT_EDIT fails, so the only thing
        // that can stop the load is the settings request. The last column then demands that
        // GET_EDIT was not sent at all.
        QTest::newRow("INIT_EDIT 500") << Reply::json({}, 500) << ok << false;
        QTest::newRow("INIT_EDIT not JSON") << Reply::raw("<html>oops</html>") << ok << false;
        QTest::newRow("INIT_EDIT a card type of the wrong kind") << Reply::json(badType) << ok << false;
        QTest::newRow("INIT_EDIT connection dropped") << Reply::dropConnection() << ok << false;
        const Reply settings = Reply::json(accounttest::settingsJson());
        // The body is a complete account, so this row shows that the status decides: a 401 fails
        // the load even when its content could be read.
        QTest::newRow("GET_EDIT 401") << settings << Reply::json(accountJson(), 401) << true;
        QTest::newRow("GET_EDIT null") << settings << Reply::raw("null", 200, "application/json") << true;
        QTest::newRow("GET_EDIT empty body") << settings << Reply::empty(200) << true;
        QTest::newRow("GET_EDIT not JSON") << settings << Reply::raw("{\"roleId\": \"busi") << true;
        // The parser alone would turn a list into an empty record with everything unread. The
        // screens treat it as a failed load instead, and null and an empty body too; a part-read
        // account needs at least a map.
        QTest::newRow("GET_EDIT a list") << settings << Reply::json(Json::array({accountJson()})) << true;
        QTest::newRow("GET_EDIT garbage") << settings << Reply::garbage() << true;
    }

    // The view and the form both end in their error state, and neither is left loading.
    void loadFailures()
    {
        QFETCH(Reply, init);
        QFETCH(Reply, get);
        QFETCH(bool, getSent);
        m_central.on(QStringLiteral("INIT_EDIT"), init);
        m_central.on(QStringLiteral("GET_EDIT"), get);
        MyAccountPageState view(m_app.session);
        view.initState();
        QTRY_VERIFY_WITH_TIMEOUT(!view.loading, 10000);
        QVERIFY(view.error);
        QVERIFY(!view.sections());
        QCOMPARE(view.title(), QStringLiteral("Edit My Account"));
        // The form repeats the load on the same replies while the view still exists. With failing
        // account replies each screen sends its own GET_EDIT, so at least two are counted; with
        // failing settings neither gets that far, and the count is exactly zero.
        MyAccountEditPageState form(m_app.session);
        form.initState();
        QTRY_VERIFY_WITH_TIMEOUT(!form.loading, 10000);
        QVERIFY(form.error);
        QVERIFY(!form.sections());
        // A connection that ends without an answer may be tried again by the network layer.
        if (getSent)
            QVERIFY(m_central.count(QStringLiteral("GET_EDIT")) >= 2);
        else
            QCOMPARE(m_central.count(QStringLiteral("GET_EDIT")), 0);
    }

    // The address decides whether the session takes over the loaded profile: a different one
    // brings in the whole profile, while a new name and phone at the same address change nothing.
    // A profile the reading never reached must not be taken over, but a stop at a later handle
    // does no harm to it.
    void sessionProfile_data()
    {
        QTest::addColumn<QString>("sessionAddress");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("adopted");
        Json otherNameAndPhone = accountJson();
        otherNameAndPhone["profile"]["name"]["firstName"] = "Caroline";
        otherNameAndPhone["profile"]["phone"]["number"] = "+1 555 0100";
        Json unread = accountJson();
        unread["status"] = "active";
        Json laterHandleBad = accountJson();
        laterHandleBad["venmo"]["verified"] = true;
        QTest::newRow("the address moved") << "Old Street 1" << json::dump(accountJson()) << true;
        QTest::newRow("same address, other name and phone") << "12 Harbour Road" << json::dump(otherNameAndPhone) << false;
        QTest::newRow("reading stopped before the profile") << "Old Street 1" << json::dump(unread) << false;
        QTest::newRow("reading stopped after the profile") << "Old Street 1" << json::dump(laterHandleBad) << true;
    }

    void sessionProfile()
    {
        QFETCH(QString, sessionAddress);
        QFETCH(QByteArray, reply);
        QFETCH(bool, adopted);
        m_app.session->user.profile.address.address = sessionAddress;
        m_central.on(QStringLiteral("GET_EDIT"), Reply::raw(reply, 200, "application/json"));
        // Writes to the store are delayed, so those left from the setup are finished before the
        // count is taken. Without this they could land during the load and be counted as its own.
        testenv::await(Globals::prefs->flush());
        const int writesBefore = m_app.platform->secrets.writes;
        MyAccountPageState view(m_app.session);
        view.initState();
        QTRY_VERIFY_WITH_TIMEOUT(!view.loading, 10000);
        QVERIFY(!view.error);
        // Waits for the write the load may have started; the stored text and the counter below are
        // only final after it.
        testenv::await(Globals::prefs->flush());
        const QString stored = m_app.platform->secrets.values.value(QStringLiteral("session"));
        if (adopted) {
            QCOMPARE(m_app.session->user.profile.address.address, QStringLiteral("12 Harbour Road"));
            QCOMPARE(m_app.session->user.profile.name.firstName, QStringLiteral("Carol"));
            // The saved form of the session carries the city of the address.
            QVERIFY(stored.contains(QStringLiteral("Portsmouth")));
            QCOMPARE(m_app.platform->secrets.writes, writesBefore + 1);
        } else {
            // The session starts without a phone number, so a number here would show that the
            // reply had been adopted in spite of the rule. The unchanged counter shows that
            // nothing was saved either.
            QCOMPARE(m_app.session->user.profile.address.address, sessionAddress);
            QVERIFY(m_app.session->user.profile.phone.number.isEmpty());
            QCOMPARE(m_app.platform->secrets.writes, writesBefore);
        }
    }

    // An account read in part: both screens say so and show what was read; what could not be read is shown
    // empty (no "Male", no date of today for a sex or a birth date of the wrong kind), and a save without
    // edits sends none of it back, neither the pictures nor the card it could not read.
    void partReadIsShownEmptyAndNotSentBack_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sexAndBirth");
        QTest::addColumn<QString>("phone");
        // The members of the save request without edits.
        QTest::addColumn<QStringList>("sent");
        const QStringList passwords{"old_password", "new_password"};
        auto row = [](const char *name, const Json &j) -> QTestData & { return QTest::newRow(name) << json::dump(j); };
        const QString phone = QStringLiteral("+44 7700 900123");
        {
            // The birth date is still read and stands alone, with no gap where the sex would be.
            // The save is the usual one, since neither value is a member of it.
            Json j = accountJson();
            j["profile"]["sex"] = "F";
            row("sex not a record", j) << "3/14/1990" << phone << kAlways;
        }
        {
            Json j = accountJson();
            j["profile"]["dob"]["year"] = "1990";
            row("birth year as text", j) << "Female" << phone << kAlways;
        }
        {
            // The sex itself is a proper value here, but a flag of the wrong kind spoils the
            // record as a whole. With the date lost as well, the line is empty.
            Json j = accountJson();
            j["profile"]["sex"]["verified"] = "yes";
            j["profile"]["dob"] = "1990-03-14";
            row("sex and birth date both of the wrong kind", j) << "" << phone << kAlways;
        }
        {
            // Both picture records are lost, one for being a text and one for its type, so neither
            // address is known. The save leaves both members out instead of sending empty ones;
            // the card was read and still goes.
            Json j = accountJson();
            j["profile"]["photo"] = "images/carol.png";
            j["profile"]["wallpaper"]["type"] = "png";
            row("pictures of the wrong kind", j) << "Female 3/14/1990" << phone << (QStringList{"old_password", "new_password", "credit_card"});
        }
        {
            Json j = accountJson();
            j["profile"]["phone"].erase("verified");
            row("phone without its flag", j) << "Female 3/14/1990" << "" << kAlways;
        }
        {
            // The stop comes after the profile, so names, dates and pictures are known, but the
            // card is not. Sending it would mean sending an empty card the user never entered.
            Json j = accountJson();
            j["zelle"]["verified"] = true;
            row("a handle stops the reading before the card", j)
                << "Female 3/14/1990" << phone << (QStringList{"wallpaper", "photo", "old_password", "new_password"});
        }
        {
            // Nothing of the profile, the handles or the card is known, so only the two passwords
            // remain, which come from the form and not from the account.
            Json j = accountJson();
            j["status"] = "active";
            row("reading stopped before the profile", j) << "" << "" << passwords;
        }
    }
    void partReadIsShownEmptyAndNotSentBack()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QString, sexAndBirth);
        QFETCH(QString, phone);
        QFETCH(QStringList, sent);
        m_central.on(QStringLiteral("GET_EDIT"), Reply::raw(reply, 200, "application/json"));
        MyAccountPageState view(m_app.session);
        view.initState();
        QTRY_VERIFY_WITH_TIMEOUT(!view.loading, 10000);
        QVERIFY(!view.error);
        QCOMPARE(view.sections()->sexAndBirth, sexAndBirth);
        // The phone is the second contact row, after the email. value() returns an empty row if it
        // is missing, so a shorter list shows up as a failed comparison and not as a read past the
        // end.
        QCOMPARE(view.sections()->contact.value(1).value, phone);
        QCOMPARE(snacks(), QStringList{account::partReadText()});

        auto form = loadedForm();
        QCOMPARE(form->sections()->sexAndBirth, sexAndBirth);
        QCOMPARE(form->phoneNumber.text(), phone);
        // Said again, after the view's message.
        QStringList told = snacks();
        for (const ui::SnackBarEntry &waiting : ui::SnackBars::queue().pending())
            told << waiting.text;
        QCOMPARE(told, (QStringList{account::partReadText(), account::partReadText()}));
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(keys(sentData()), sent);

        // A value typed into a field that could not be read is sent.
        if (phone.isEmpty()) {
            // The field is compared with what the account gave, which is empty here, so the typed
            // number counts as a change and adds the member.
            form->phoneNumber.setText(QStringLiteral("+44 7700 900999"));
            QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
            QCOMPARE(jt::dump(sentData()["phone_number"]), jt::dump(Json("+44 7700 900999")));
        }
    }

    // ---- the removal ----

    void removal_data()
    {
        // A removal counts as done when the status is 200 or 501 and the body is empty or JSON.
        // Text that is not JSON spoils either status, and an empty body does not help a 404.
        QTest::addColumn<Reply>("reply");
        QTest::addColumn<bool>("removed");
        QTest::newRow("200, empty") << Reply::empty(200) << true;
        QTest::newRow("200, JSON") << Reply::json({{"ok", true}}) << true;
        QTest::newRow("501, empty") << Reply::empty(501) << true;
        QTest::newRow("501, JSON") << Reply::json({{"message", "no such account"}}, 501) << true;
        QTest::newRow("200, not JSON") << Reply::raw("removed") << false;
        QTest::newRow("501, not JSON") << Reply::raw("Not Implemented", 501) << false;
        QTest::newRow("500") << Reply::json({}, 500) << false;
        QTest::newRow("404, empty") << Reply::empty(404) << false;
        QTest::newRow("connection dropped") << Reply::dropConnection() << false;
    }

    void removal()
    {
        QFETCH(Reply, reply);
        QFETCH(bool, removed);
        m_central.on(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL"), reply);
        // The recorder and the spy are set up before the call, because they only see what is sent
        // after they were connected.
        jt::BusRecorder main(*Globals::app().mainStreamController);
        VerifyAccountRemovalPageState state(m_app.session);
        QSignalSpy gone(&state, &VerifyAccountRemovalPageState::removed);
        QVERIFY(testenv::await(state.deleteEverything()));
        // Lets events that are already posted be delivered, so that a logout on its way is seen,
        // and a row that expects none does not pass just because it looked too early.
        testenv::drainEvents();
        const QList<doubles::Request> sent = m_central.received(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL"));
        // One press, one request (a connection dropped before the answer may be retried by the network layer).
        QVERIFY(sent.size() >= 1);
        QCOMPARE(keys(sent.first().json), (QStringList{"action", "session"}));
        QCOMPARE(gone.size(), removed ? 1 : 0);
        QCOMPARE(main.actions().contains(bus::actions::kMainLogout), removed);
        // After a failure busy must be false again, or the button could not be pressed a second
        // time. After a removal either value is accepted, since the sign-out follows.
        QVERIFY(!state.busy || removed);
        QCOMPARE(snacks(), removed ? QStringList() : QStringList{VerifyAccountRemovalPageState::failureText()});
    }

    void removalOneRequestAtATime()
    {
        // The delay keeps the first request open while the second call is made. An error reply is
        // used so that the page stays usable and can be pressed again at the end.
        m_central.on(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL"), Reply::json({}, 500).after(300ms));
        VerifyAccountRemovalPageState state(m_app.session);
        // The call runs up to its first wait before detached() returns, so busy is already true on
        // the next line. The second call finds it set and ends without a request.
        async::detached(state.deleteEverything(), QStringLiteral("test"));
        QVERIFY(state.busy);
        async::detached(state.deleteEverything(), QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!state.busy, 10000);
        QCOMPARE(m_central.count(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL")), 1);
        // Afterwards it may be pressed again.
        QVERIFY(testenv::await(state.deleteEverything()));
        QCOMPARE(m_central.count(QStringLiteral("IMMEDIATE_ACCOUNT_REMOVAL")), 2);
    }

    // ---- the save ----

    void submitWithoutEdits_data()
    {
        QTest::addColumn<QString>("role");
        QTest::newRow("business") << "business";
        QTest::newRow("personal: the company values are not sent either") << "default";
    }

    void submitWithoutEdits()
    {
        QFETCH(QString, role);
        // Replaces the account reply before the form loads, since the role comes from that reply.
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(accountJson(role.toUtf8().constData())));
        auto form = loadedForm();
        QSignalSpy saved(form.get(), &MyAccountEditPageState::saved);
        // The true result says only that the call ended within the time allowed; a failed save
        // ends the same way. Success is told by the saved signal.
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(snacks().value(0), QStringLiteral("Processing Data"));
        const doubles::Request sent = m_central.received(QStringLiteral("POST_UPDATE_MYACCOUNT")).first();
        QCOMPARE(keys(sent.json), (QStringList{"action", "data", "session"}));
        QCOMPARE(jt::dump(sent.json["session"]), jt::dump(m_app.session->toJson()));
        const Json data = sent.json["data"];
        QCOMPARE(keys(data), kAlways);
        // Each picture goes out as a map with its url alone, in the form the account gave it and
        // not as the full address the screens build from it.
        QCOMPARE(jt::dump(data["wallpaper"]), jt::dump((Json{{"url", "wallpapers/carol.png"}})));
        QCOMPARE(jt::dump(data["photo"]), jt::dump((Json{{"url", "images/carol.png"}})));
        QCOMPARE(jt::dump(data["old_password"]), jt::dump(Json("")));
        QCOMPARE(jt::dump(data["new_password"]), jt::dump(Json("")));
        // The bytes are compared, so the order of the eight card members and their text form are
        // part of the check. The card is sent whole even though nothing in it was touched.
        QCOMPARE(json::dump(data["credit_card"]),
                 QByteArray(R"({"type":"VISA","number":"4111111111111111","name":"CAROL JONES","code":"737","email":"carol@example.org",)"
                            R"("expire":"12/30","address":"12 Harbour Road","phone":"+44 7700 900123"})"));
    }

    void changedField_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("key");   // the member it adds; empty: none
        QTest::addColumn<QString>("value"); // what the member (or the always-sent one) carries
        // The spaces around the typed text are removed before it is sent; the space between the
        // words stays.
        QTest::newRow("address") << "address" << "  9 New Street " << "address" << "9 New Street";
        QTest::newRow("email") << "email" << "carol@new.example" << "email" << "carol@new.example";
        QTest::newRow("phone changed") << "phone_number" << "+1 555 0100" << "phone_number" << "+1 555 0100";
        // The comparison with the loaded number is made after trimming, so added spaces are no
        // change and no member is sent.
        QTest::newRow("phone only gained spaces") << "phone_number" << "  +44 7700 900123  " << "" << "";
        QTest::newRow("company name") << "company_name" << "Jones Ltd" << "company_name" << "Jones Ltd";
        QTest::newRow("company address") << "company_address" << "2 Dock Street" << "company_address" << "2 Dock Street";
        QTest::newRow("company address2") << "company_address2" << "Unit 5" << "company_address2" << "Unit 5";
        QTest::newRow("company email") << "company_email" << "desk@jones.example" << "company_email" << "desk@jones.example";
        QTest::newRow("company phone") << "company_phone" << "+44 20 7946 0001" << "company_phone" << "+44 20 7946 0001";
        QTest::newRow("job title") << "company_job_title" << "Owner" << "company_job_title" << "Owner";
        QTest::newRow("paypal") << "paypal" << "carol2" << "paypal" << "carol2";
        QTest::newRow("zelle") << "zelle" << "carol2" << "zelle" << "carol2";
        QTest::newRow("venmo") << "venmo" << "carol2" << "venmo" << "carol2";
        // An emptied field differs from the loaded "carol-ap", so it is sent as an empty text.
        // Leaving it out would not tell the service that the handle was cleared.
        QTest::newRow("applepay cleared") << "applepay" << "" << "applepay" << "";
        QTest::newRow("googlepay") << "googlepay" << "carol2" << "googlepay" << "carol2";
        // The passwords are part of every save, so typing one adds no member. The key stays empty
        // and the value is looked up under the field's own name.
        QTest::newRow("old password, trimmed") << "old_password" << " old-secret " << "" << "old-secret";
        QTest::newRow("new password") << "new_password" << "new-secret" << "" << "new-secret";
    }

    void changedField()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, key);
        QFETCH(QString, value);
        // In the lines below, the function is called as ::field because the fetched text of the
        // same name hides it in this scope.
        auto form = loadedForm();
        ::field(*form, field)->setText(typed);
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        const Json data = sentData();
        // Picks the expected names out of kOrder, so they come in the order of the request. For
        // "email" this gives wallpaper, photo, email, old_password, new_password, credit_card.
        QStringList expected;
        for (const QString &k : kOrder)
            if (kAlways.contains(k) || k == key)
                expected << k;
        QCOMPARE(keys(data), expected);
        // For the phone that only gained spaces this names a member that was not sent, so the
        // value check is skipped; the list of keys has already shown that it is absent.
        const QString member = key.isEmpty() ? field : key;
        if (data.contains(member.toStdString()))
            QCOMPARE(QString::fromStdString(data[member.toStdString()].get<std::string>()), value);
        // The field shows what was sent: the trimmed text.
        QCOMPARE(::field(*form, field)->text(), typed.trimmed());
    }

    // The card fields differ from the others: the request gets the trimmed text, but the field
    // itself is not rewritten. The space inside the number is kept in both.
    void cardTextsGoTrimmedButStayAsTyped()
    {
        auto form = loadedForm();
        form->cardNumber.setText(QStringLiteral(" 4000 0000 "));
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(jt::dump(sentData()["credit_card"]["number"]), jt::dump(Json("4000 0000")));
        QCOMPARE(form->cardNumber.text(), QStringLiteral(" 4000 0000 "));
    }

    void failedSaveKeepsTheForm_data()
    {
        QTest::addColumn<Reply>("reply");
        QTest::newRow("500") << Reply::json({}, 500);
        QTest::newRow("401") << Reply::json({{"message", "expired"}}, 401);
        QTest::newRow("connection dropped") << Reply::dropConnection();
    }

    // A save that fails must leave the form ready for another try: no saved signal, the typed
    // texts in place, and saving off again. error stays false because it belongs to the load; the
    // failure is told by a snack bar message instead.
    void failedSaveKeepsTheForm()
    {
        QFETCH(Reply, reply);
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), reply);
        auto form = loadedForm();
        QSignalSpy saved(form.get(), &MyAccountEditPageState::saved);
        form->phoneNumber.setText(QStringLiteral("+1 555 0100"));
        form->newPassword.setText(QStringLiteral("new-secret"));
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(saved.size(), 0);
        QVERIFY(!form->error);
        QVERIFY(!form->saving);
        QCOMPARE(form->phoneNumber.text(), QStringLiteral("+1 555 0100"));
        QCOMPARE(form->newPassword.text(), QStringLiteral("new-secret"));
        QVERIFY(snacks().contains(MyAccountEditPageState::saveFailedText()));
        // Submit again once the service is back: the same edits go out.
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({{"ok", true}}));
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(saved.size(), 1);
        QCOMPARE(jt::dump(sentData()["phone_number"]), jt::dump(Json("+1 555 0100")));
        QCOMPARE(jt::dump(sentData()["new_password"]), jt::dump(Json("new-secret")));
    }

    void oneSaveAtATime()
    {
        // The slow reply keeps the first save under way when the second one is started. saving is
        // set before the first wait, so the second call can see it and return without sending.
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({}, 500).after(300ms));
        auto form = loadedForm();
        async::detached(form->_handleUpdateMyAccount(), QStringLiteral("test"));
        QVERIFY(form->saving);
        async::detached(form->_handleUpdateMyAccount(), QStringLiteral("test"));
        QTRY_VERIFY_WITH_TIMEOUT(!form->saving, 10000);
        QCOMPARE(m_central.count(QStringLiteral("POST_UPDATE_MYACCOUNT")), 1);
    }

    void secretsAreNeverPrinted()
    {
        // The reply repeats the typed password, so printing the body of a failed request would
        // give it away just as printing the request would.
        m_central.on(QStringLiteral("POST_UPDATE_MYACCOUNT"), Reply::json({{"echo", "old-secret-1"}}, 500));
        // Started before the form loads, so the lines printed while the account and its card
        // number arrive are checked too.
        testenv::ConsoleCapture console;
        auto form = loadedForm();
        form->oldPassword.setText(QStringLiteral("old-secret-1"));
        form->newPassword.setText(QStringLiteral("new-secret-2"));
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        // Without this, a run that printed nothing would pass the loop below without checking a
        // single line.
        QVERIFY(!console.lines().isEmpty());
        for (const QString &line : console.lines()) {
            // The part "secret-" occurs in both typed passwords, so one test covers the two. The
            // other two texts are the card number from the account reply and the session id.
            QVERIFY2(!line.contains(QLatin1String("secret-")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("4111111111111111")), qPrintable(line));
            QVERIFY2(!line.contains(QLatin1String("sess-42")), qPrintable(line));
        }
    }

    // ---- the avatar ----

    void uploadPostsThePictureAndRefreshesOnlyTheAvatar()
    {
        const QUrl avatar = account::avatarUrl(QStringLiteral("carol"));
        m_uploads.on(QString(), Reply::raw(filledPng(Qt::red), 200, "image/png"), QStringLiteral("/images/carol.png"));
        QColor before;
        // Loads the red picture first, so that the image store holds something old under this
        // address. The callback writes to a local variable, so the test has to wait for it before
        // going on.
        ui::ImageStore::instance().fetch(avatar, this, [&](const QPixmap &p) { before = centreColour(p); });
        QTRY_COMPARE(before, QColor(Qt::red));

        auto form = loadedForm();
        form->phoneNumber.setText(QStringLiteral("999 typed, not saved"));
        const QString path = fixturePng();
        m_files.answer = path;
        // From here on the server has a green picture at the same address. The form must drop the
        // stored red one after the upload, or the last check would still find red.
        m_uploads.on(QString(), Reply::raw(filledPng(Qt::green), 200, "image/png"), QStringLiteral("/images/carol.png"));
        QSignalSpy refreshed(form.get(), &MyAccountEditPageState::avatarChanged);
        QVERIFY(testenv::await(form->_showPickerMacOs()));

        // One dialog was opened with one group of file types, and that group offers only png.
        QCOMPARE(m_files.asked.size(), 1);
        QCOMPARE(m_files.asked.first().size(), 1);
        QCOMPARE(m_files.asked.first().first().label, QStringLiteral("images"));
        QCOMPARE(m_files.asked.first().first().extensions, QStringList{QStringLiteral("png")});
        const QList<doubles::Request> uploads = m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar"));
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().method, QByteArray("POST"));
        QCOMPARE(uploads.first().header("Accept"), QByteArray("application/json"));
        const QList<doubles::FormPart> parts = uploads.first().formParts();
        QCOMPARE(parts.size(), 3);
        QCOMPARE(parts.at(0).name, QByteArray("sessionId"));
        QCOMPARE(parts.at(0).body, QByteArray("sess-42"));
        QCOMPARE(parts.at(1).name, QByteArray("username"));
        QCOMPARE(parts.at(1).body, QByteArray("carol"));
        QCOMPARE(parts.at(2).name, QByteArray("uploadfile"));
        QVERIFY(parts.at(2).hasFileName);
        // Only the name of the file is sent, without the directory it was chosen from.
        QCOMPARE(parts.at(2).fileName, QByteArray("face.png"));
        QCOMPARE(parts.at(2).contentType, QByteArray("application/octet-stream"));
        QCOMPARE(parts.at(2).body, accounttest::pngBytes());
        QCOMPARE(parts.at(2).contentLength, QByteArray::number(accounttest::pngBytes().size()));

        // One upload gives one signal and moves the generation from 0 to 1. The text typed earlier
        // is still there, so the refresh did not fill the form again.
        QCOMPARE(refreshed.size(), 1);
        QCOMPARE(form->avatarGeneration(), 1);
        QCOMPARE(form->phoneNumber.text(), QStringLiteral("999 typed, not saved"));
        QVERIFY(!form->uploading);
        // The new picture, not the one kept from before.
        QColor after;
        ui::ImageStore::instance().fetch(avatar, this, [&](const QPixmap &p) { after = centreColour(p); });
        QTRY_COMPARE(after, QColor(Qt::green));
    }

    void uploadTakesTheNewPictureAddresses()
    {
        auto form = loadedForm();
        Json moved = accountJson();
        // The reply to the reload differs in two places, the photo address and the phone, so the
        // test can tell which parts the form takes from it.
        moved["profile"]["photo"]["url"] = "images/carol-2.png";
        moved["profile"]["phone"]["number"] = "+1 000";
        m_central.on(QStringLiteral("GET_EDIT"), Reply::json(moved));
        m_files.answer = fixturePng();
        QVERIFY(testenv::await(form->_showPickerMacOs()));
        QCOMPARE(m_central.count(QStringLiteral("GET_EDIT")), 2);
        // Only the pictures come from the reload: the phone field and what it is compared with stay.
        QCOMPARE(form->phoneNumber.text(), QStringLiteral("+44 7700 900123"));
        // Had the reload replaced the number the field is compared with, "+44 7700 900123" would
        // now differ from "+1 000" and be sent as an edit nobody made.
        QVERIFY(testenv::await(form->_handleUpdateMyAccount()));
        QCOMPARE(jt::dump(sentData()["photo"]), jt::dump((Json{{"url", "images/carol-2.png"}})));
        QVERIFY(!sentData().contains("phone_number"));
    }

    void uploadChecks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("content"); // png, jpeg, max (10 MB), over (10 MB + 1), none (no file)
        QTest::addColumn<QString>("refusal");
        // Suffix and content must both be PNG, and the first two rows break one each. The suffix
        // is accepted in upper case as well.
        QTest::newRow("a .jpg holding a PNG") << "face.jpg" << "png" << "Please choose a PNG picture.";
        QTest::newRow("a .png holding a JPEG") << "face.png" << "jpeg" << "Please choose a PNG picture.";
        QTest::newRow("upper-case suffix") << "FACE.PNG" << "png" << "";
        // The limit itself is still allowed; one byte more is refused, and before anything is
        // sent.
        QTest::newRow("exactly 10 MB") << "big.png" << "max" << "";
        QTest::newRow("10 MB and a byte") << "big.png" << "over" << "The picture is larger than 10 MB. Please choose a smaller one.";
        QTest::newRow("no such file") << "gone.png" << "none" << "The picture could not be read.";
    }

    void uploadChecks()
    {
        QFETCH(QString, name);
        QFETCH(QString, content);
        QFETCH(QString, refusal);
        QByteArray bytes;
        if (content == QLatin1String("png")) {
            bytes = accounttest::pngBytes();
        } else if (content == QLatin1String("jpeg")) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            image.save(&buffer, "JPEG");
        } else if (content != QLatin1String("none")) {
            // Pads a real PNG with zero bytes up to the wanted size. Its beginning stays that of a
            // PNG, so the content check lets it through and only the size decides.
            bytes = accounttest::pngBytes();
            const qint64 size = MyAccountEditPageState::kMaxAvatarBytes + (content == QLatin1String("over") ? 1 : 0);
            bytes.append(QByteArray(size - bytes.size(), '\0'));
        }
        const QString path = m_dir.filePath(name);
        // Rows share names such as "big.png", and the row without a file needs the path to be
        // free, so whatever an earlier run left is removed first.
        QFile::remove(path);
        if (content != QLatin1String("none"))
            QVERIFY(accounttest::writeFile(path, bytes));
        auto form = loadedForm();
        m_files.answer = path;
        // Waits up to a minute, as ten megabytes have to be read, sent and taken apart by the
        // double.
        QVERIFY(testenv::await(form->_showPickerMacOs(), 60000));
        const QList<doubles::Request> uploads = m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar"));
        QCOMPARE(uploads.size(), refusal.isEmpty() ? 1 : 0);
        if (refusal.isEmpty()) {
            QCOMPARE(uploads.first().formParts().value(2).body.size(), bytes.size());
            QCOMPARE(uploads.first().formParts().value(2).fileName, name.toUtf8());
        } else {
            QCOMPARE(snacks().value(0), refusal);
            QCOMPARE(form->avatarGeneration(), 0);
        }
        QFile::remove(path);
    }

    // init() left the dialog without an answer, which means cancelled. The single GET_EDIT is the
    // one of the form's own load, so no reload followed.
    void cancelledDialogSendsNothing()
    {
        auto form = loadedForm();
        QVERIFY(testenv::await(form->_showPickerMacOs()));
        QCOMPARE(m_files.asked.size(), 1);
        QCOMPARE(m_uploads.count(), 0);
        QCOMPARE(m_central.count(QStringLiteral("GET_EDIT")), 1);
        QCOMPARE(form->avatarGeneration(), 0);
    }

    // An error status is still an answer, so the form reports the failure and refreshes the
    // picture all the same: the generation goes to 1. A connection that ends without an answer is
    // treated differently in the next test.
    void uploadAnsweredWithAnErrorStillRefreshes()
    {
        m_uploads.on(QString(), Reply::json({{"error", "too big"}}, 500), QStringLiteral("/api/uploadmyavatar"));
        auto form = loadedForm();
        m_files.answer = fixturePng();
        QVERIFY(testenv::await(form->_showPickerMacOs()));
        QCOMPARE(m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar")).size(), 1);
        QCOMPARE(snacks().value(0), MyAccountEditPageState::uploadFailedText());
        QCOMPARE(form->avatarGeneration(), 1);
    }

    // No answer came, so there is nothing to refresh and the generation stays 0. uploading has to
    // fall back to false, or no further try could be made.
    void uploadThatFailsToConnectSaysSo()
    {
        m_uploads.on(QString(), Reply::dropConnection(), QStringLiteral("/api/uploadmyavatar"));
        auto form = loadedForm();
        m_files.answer = fixturePng();
        QVERIFY(testenv::await(form->_showPickerMacOs()));
        QCOMPARE(snacks().value(0), MyAccountEditPageState::uploadFailedText());
        QCOMPARE(form->avatarGeneration(), 0);
        QVERIFY(!form->uploading);
    }

    void oneUploadAtATime()
    {
        m_uploads.on(QString(), Reply::json({{"ok", true}}).after(300ms), QStringLiteral("/api/uploadmyavatar"));
        auto form = loadedForm();
        const QString path = fixturePng();
        async::detached(form->_uploadAvatar(path), QStringLiteral("test"));
        QVERIFY(form->uploading);
        // The second call ends at once with false while the first is still waiting. The outer
        // optional is empty if the wait ran out, so both layers are checked.
        const std::optional<bool> second = testenv::await(form->_uploadAvatar(path));
        QVERIFY(second && !*second);
        // Waits for the first upload to end before the form goes out of scope, since that call
        // still works on it.
        QTRY_VERIFY_WITH_TIMEOUT(!form->uploading, 10000);
        QCOMPARE(m_uploads.receivedAt(QStringLiteral("/api/uploadmyavatar")).size(), 1);
    }
};

// Needs the full application and not the core one, because these tests create pixmaps.
QTEST_MAIN(TestAccountScreens)
#include "tst_account_screens.moc"
