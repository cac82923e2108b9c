// The hub in a real window (a private Xvfb display): signed in through the login screen against the central
// double, the node double answering as "localhost", and the account 1001 registered with the real SIP
// server (the "kamailio" fixture). The header shows the user, the extension, the node (its name as written,
// "<b>Bank</b>") and a green dot; an incoming call from 1002 opens a call window above the page that,
// minimised, sits at the top-right corner.
// Screenshots go to <build>/screenshots/home_*.png.
//
// The test process starts Xvfb and runs itself again on it; the inner run is the test proper.
#include "kamailio_records.h"
#include "central_double.h"
#include "fake_media.h"
#include "fake_user_agent.h"
#include "node_double.h"
#include "platform_doubles.h"
#include "signed_in_user.h"
#include "test_pki.h"

#include "support/app_teardown.h"
#include "support/capture.h"
#include "support/testenv.h"
#include "support/xvfb.h"

#include "bootstrap/root_page.h"
#include "globals/globals.h"
#include "core/net.h"
#include "core/settings.h"
#include "home/home_page_widget.h"
#include "models/callkeep/call_model.h"
#include "models/myContact/extension_model.h"
#include "models/sip/sip_join_model.h"
#include "models/sip/sip_model.h"
#include "models/user/session_model.h"
#include "ui/toolkit.h"
#include "models/user/login_model.h"
#include "widgets/login/login_page2.h"
#include "widgets/myPhone/call_screen_widget.h"

#include <platform/media.h>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QTest>

namespace {

using testenv::kamailioRecord;

} // namespace

class TestHomeWindow : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    std::unique_ptr<doubles::PlatformDoubles> m_platform;
    sipdouble::FakeMediaEngine m_media;
    std::unique_ptr<MyApp> m_app;

    // The whole display as the user sees it, in <build>/screenshots/home_<name>.png.
    static void shot(const QString &name) { QVERIFY(!testenv::screenshotDisplay(QStringLiteral("home_") + name).isEmpty()); }

    HomePageWidget *hub() const { return qobject_cast<HomePageWidget *>(m_app->homePage()->currentScreen()); }

private Q_SLOTS:
    void initTestCase()
    {
        const QString central = m_central.startBesideSipServer();
        QVERIFY2(central.isEmpty(), qPrintable(central));
        doubles::TestPki::setEnvAndReload("CORVANE_MEDIA_TEST_SOURCES", QStringLiteral("1"));

        // The node is the SIP server's host ("localhost"), as in a deployment: its API on 127.0.0.1:8180.
        QVERIFY2(m_node.startOnSipServerHost(), "127.0.0.1:8180 is taken");
    }

    void cleanupTestCase() { net::resetSslConfiguration(); }

    void signInCallAndMinimise()
    {
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::json(doubles::carolSignInReply()));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), doubles::Reply::json(m_node.joinsReply(QStringLiteral("<b>Bank</b>"))));
        m_central.on(QStringLiteral("UPDATE_SIP_JOINS"), doubles::Reply::json({{"ok", true}}));
        m_central.on(QString(), doubles::Reply::raw(doubles::carolAvatarPng(), 200, "image/png"), QStringLiteral("/images/carol.png"));
        m_node.setFallback(doubles::Reply::json({{"statusCode", 200}}));
        m_node.on(QStringLiteral("join"), doubles::Reply::json(Json{{"statusCode", 200}, {"roleid", "admin"},
                                                                    {"data", Json::array({kamailioRecord(1001)})}}));

        m_platform = std::make_unique<doubles::PlatformDoubles>();
        m_platform->registry.add(&m_media);
        Globals::login = std::make_shared<LoginModel>();
        Globals::session = SessionModel::init();
        Globals::connectivityState = platform::ConnectivityKind::Wifi;

        m_app = std::make_unique<MyApp>();
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), 20000);

        // Signing in.
        Globals::app().mainStreamController->add(bus::message(QStringLiteral("show_login")));
        QTRY_VERIFY_WITH_TIMEOUT(qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen()), 10000);
        auto *login = qobject_cast<LoginPage2 *>(m_app->homePage()->currentScreen());
        QTest::keyClicks(login->userField(), QStringLiteral("carol"));
        QTest::keyClicks(login->passwordField(), QStringLiteral("Pa55-word"));
        QTest::mouseClick(login->continueButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(hub(), 20000);

        // Loaded, joined, registered with the SIP server: the header says so.
        HomePageWidget *view = hub();
        QTRY_VERIFY_WITH_TIMEOUT(view->header()->isVisible(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(view->avatar()->status() == theme::scheme().success, 30000);
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeFullName"))->text(), QStringLiteral("Carol Example"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeExtension"))->text(), QStringLiteral("1001"));
        // The node's name as the server sent it, markup and all.
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeNodeName"))->text(), QStringLiteral("<b>Bank</b>"));
        QCOMPARE(view->findChild<QLabel *>(QStringLiteral("homeNodeName"))->textFormat(), Qt::PlainText);
        QTRY_VERIFY_WITH_TIMEOUT(view->avatar()->hasImage(), 15000);
        // The node made the user an administrator: the menu offers Users and Logs.
        QVERIFY(view->menuButton(QStringLiteral("Users")));
        QVERIFY(view->menuButton(QStringLiteral("Logs")));
        QVERIFY(view->menuButton(QStringLiteral("Calls")));
        shot(QStringLiteral("header"));

        // 1002 calls 1001: a call window opens above the page.
        const std::shared_ptr<SipModel> caller = SipModel::fromJson(kamailioRecord(1002));
        QTRY_COMPARE_WITH_TIMEOUT(caller->registrationState, sip::RegistrationStateKind::REGISTERED, 20000);
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1001"));
        const std::shared_ptr<CallModel> outgoing = testenv::await(caller->startDialout(ext, false), 30000).value_or(nullptr);
        QVERIFY(outgoing);
        QTRY_VERIFY_WITH_TIMEOUT(!view->state()->_callScreens.isEmpty(), 20000);
        const QString uuid = view->state()->_callScreens.uuids().first();
        QPointer<CallScreenWidget> window = view->state()->_callScreens.find(uuid)->widget;
        QVERIFY(window);
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->parentWidget(), view);
        QCOMPARE(window->geometry(), QRect(QPoint(0, 0), view->size()));
        // Above the page and the menu.
        QCOMPARE(view->childAt(500, 650), window->childAt(500, 650) ? window->childAt(500, 650) : window.data());
        shot(QStringLiteral("call"));

        Globals::app().homeStreamController->add(bus::message(QStringLiteral("callscreen_minimize"), {{QStringLiteral("uuid"), uuid}}));
        QTRY_COMPARE(window->geometry(), QRect(view->width() - 200, 0, 200, 200));
        QVERIFY(window->isVisible());
        shot(QStringLiteral("minimised"));

        // The caller hangs up: the window goes.
        QVERIFY(outgoing->call());
        outgoing->call()->hangup();
        QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 20000);
        caller->unRegisterIfNeeded();
        caller->stop();
    }

    void cleanup()
    {
        testenv::quitProgram([&] { m_app.reset(); });
        m_platform.reset();
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestHomeWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_home_window.moc"
