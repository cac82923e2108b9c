// The landing screen and the login screen in a real window under Xvfb: the landing screen after a start whose
// secret store could not be read (its one snack bar over the splash, clear of the Login button), and the login screen while a sign-in is
// on its way (Continue off, its busy indicator turning beside the text). Screenshots go to
// <build>/screenshots/login_*.png.
#include "central_double.h"
#include "login_test_env.h"

#include "support/app_teardown.h"
#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "booking/template1/login/ask_for_login.h"
#include "bootstrap/root_page.h"
#include "core/net.h"
#include "test_pki.h"
#include "ui/busy_indicator.h"
#include "ui/network_image.h"
#include "ui/toolkit.h"
#include "widgets/login/login_page2.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QTest>

namespace {

// Paints a 720x480 picture in memory, a vertical blue gradient with a white disc of radius 90
// around (360, 220), and returns it as PNG bytes, so the splash needs no image file on disk.
QByteArray splashPng()
{
    QImage image(720, 480, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient sky(0, 0, 0, image.height());
    sky.setColorAt(0, QColor(0x05, 0x43, 0x85));
    sky.setColorAt(1, QColor(0x3A, 0x8D, 0xDE));
    p.fillRect(image.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(360, 220), 90, 90);
    // Painting is closed before the image is read for encoding.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// A single test slot walks one window from start-up to a pending sign-in. Members are destroyed in
// reverse order, so the app goes before the platform it runs on and the central double goes last.
class TestLoginView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    std::unique_ptr<logintest::Platform> m_platform;
    std::unique_ptr<MyApp> m_app;

    // Asked anew at each use, because the current screen changes when Login is pressed.
    QWidget *screen() const { return m_app->homePage()->currentScreen(); }

    QString shot(const QString &name) { return testenv::screenshot(m_app.get(), QStringLiteral("login_") + name); }

private Q_SLOTS:
    void initTestCase()
    {
        theme::install();
        QVERIFY(m_central.start());
        // The picture is registered by path with an empty name, while the sign-in is registered by
        // name further down.
        m_central.on(QString(), doubles::Reply::raw(splashPng(), 200, "image/png"), QStringLiteral("/splash/corvane_splash.png"));
        doubles::TestPki::setEnvAndReload("CORVANE_UPLOADS_URL", m_central.url().toString());
    }

    void cleanupTestCase()
    {
        // The window closes first and pending work ends while the double and the platform still
        // exist; the TLS settings are put back last.
        m_app.reset();
        testenv::endPendingWork();
        m_central.stop();
        m_platform.reset();
        net::resetSslConfiguration();
    }

    void keyringMessageThenBusySignIn()
    {
        Globals::closePreferences();
        m_platform = std::make_unique<logintest::Platform>();
        logintest::resetGlobals();
        m_platform->secrets.values.insert(QStringLiteral("login"), QStringLiteral("login-token"));
        // A token is stored but cannot be read, so start-up meets a failing store and not an empty
        // one. This has to be set before MyApp is built.
        m_platform->secrets.readsFail = true;
        // No answer ever comes, which holds the sign-in in its busy state for the checks and the
        // screenshot.
        m_central.on(QStringLiteral("authenticate"), doubles::Reply::never());

        m_app = std::make_unique<MyApp>();
        m_app->resize(1000, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QTRY_VERIFY_WITH_TIMEOUT(m_app->homePage()->state()->startupDone(), 20000);
        auto *landing = qobject_cast<AskForLoginHotelBookingTemplate1 *>(screen());
        QVERIFY(landing);
        QTRY_VERIFY_WITH_TIMEOUT(landing->splash()->hasImage(), 20000);
        QTRY_VERIFY(ui::SnackBars::view() && ui::SnackBars::view()->isVisible());
        QCOMPARE(ui::SnackBars::view()->window(), m_app->window());
        QVERIFY(ui::SnackBars::current().startsWith(QLatin1String("The keyring could not be read")));
        // The message leaves the Login button free to press.
        auto *login = landing->findChild<QPushButton *>(QStringLiteral("loginButton"));
        QVERIFY(login);
        // Used again after the change of screen, where this same widget must still be visible.
        QWidget *snack = ui::SnackBars::view();
        // Widget positions are relative to their parents, so both rectangles are mapped to the
        // window before they are compared.
        const QRect snackRect(snack->mapTo(m_app.get(), QPoint(0, 0)), snack->size());
        const QRect loginRect(login->mapTo(m_app.get(), QPoint(0, 0)), login->size());
        QVERIFY2(!snackRect.intersects(loginRect), qPrintable(QStringLiteral("snack bar at y %1-%2, Login at y %3-%4")
                                                                  .arg(snackRect.top()).arg(snackRect.bottom())
                                                                  .arg(loginRect.top()).arg(loginRect.bottom())));
        shot(QStringLiteral("landing_keyring"));

        QTest::mouseClick(login, Qt::LeftButton);
        QTRY_VERIFY(qobject_cast<LoginPage2 *>(screen()));
        auto *page = qobject_cast<LoginPage2 *>(screen());
        // Still showing, the message is back at the bottom, off the login form.
        QVERIFY(snack->isVisible());
        // The bar's lower edge must lie more than 100 pixels below the top of Continue: with
        // Continue at y 400, 501 passes and 500 fails.
        QVERIFY(snack->mapTo(m_app.get(), QPoint(0, snack->height())).y() > page->continueButton()->mapTo(m_app.get(), QPoint(0, 0)).y() + 100);
        ui::SnackBars::queue().clear();
        QTest::keyClicks(page->userField(), QStringLiteral("carol"));
        QTest::keyClicks(page->passwordField(), QStringLiteral("Pa55-word"));
        QTest::mouseClick(page->continueButton(), Qt::LeftButton);
        // Once the request has arrived the sign-in is certainly under way, so the busy checks do
        // not race with the click.
        QVERIFY(m_central.waitForRequests(QStringLiteral("authenticate")));
        QPushButton *cont = page->continueButton();
        ui::BusyIndicator *busy = page->continueBusy();
        QVERIFY(!cont->isEnabled());
        QVERIFY(busy->isVisible() && busy->isSpinning());
        // Inside the button, left of its centred text, not over it.
        const int textLeft = (cont->width() - cont->fontMetrics().horizontalAdvance(cont->text())) / 2;
        // Both rectangles are in the button's coordinates. With a button 400 wide and text 80
        // wide, the text starts at (400 - 80) / 2 = 160, so the indicator may reach 159 at most.
        QVERIFY(cont->rect().contains(busy->geometry()));
        QVERIFY2(busy->geometry().right() < textLeft, qPrintable(QStringLiteral("%1 / %2").arg(busy->geometry().right()).arg(textLeft)));
        shot(QStringLiteral("busy"));
    }
};

int main(int argc, char **argv)
{
    // A result of zero or more is the exit code of the run under Xvfb and ends this process; a
    // negative one means carry on here. It comes before QApplication, which connects to the
    // display when it is built.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestLoginView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_login_view.moc"
