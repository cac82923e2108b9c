// The hotspots page in a real window under Xvfb: the list (a long name cut to 100 characters, a name in
// markup shown as written), the empty text, the error card, the menu and the "Goto location" dialog.
// Screenshots go to <build>/screenshots/hotspots_*.png.
#include "hotspot_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "ui/toolkit.h"
#include "ui/widgets.h"
#include "widgets/mySipAccount/hot_spot_page.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;

// Shows a HotSpotPage in a real window against the central double and finds its labels, fields and
// buttons by object name. A case scripts the list reply before show(), because the new page sends
// its first request on its own, and then waits for the widgets to follow the reply. Some steps act
// as a user would, by clicks and keys, others go through page->state(). main() may first run the
// whole program again on a display of its own.
class TestHotspotView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    jt::AppState m_app;
    doubles::FakeDeviceLocation m_location;
    // Owns the page through the layout. Declared last, it is also destroyed first, before the app
    // state and the doubles.
    std::unique_ptr<QWidget> m_window;

    // The page returned belongs to m_window, so it is valid only until cleanup().
    HotSpotPage *show()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(480, 760);
        ui::installRootView(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new HotSpotPage(hometest::hubContext());
        layout->addWidget(page);
        m_window->show();
        // QVERIFY returns without a value on failure, which a function returning a pointer does
        // not allow, hence the lambda. A window that is not exposed is recorded as a failure, but
        // show() still goes on and returns the page.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        return page;
    }

    void shot(const QString &name)
    {
        testenv::screenshot(m_window.get(), QStringLiteral("hotspots_") + name);
    }

    // Searches the whole tree below root, hidden labels included; list() relies on the result
    // being in row order.
    static QStringList texts(QWidget *root, const QString &name)
    {
        QStringList out;
        for (QLabel *label : root->findChildren<QLabel *>(name))
            out << label->text();
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_central.start()); }

    void init() { hst::startCase(m_central, m_app, m_location, platform::GeoPosition{51.5074, -0.1278}); }

    void cleanup()
    {
        // The page goes while the app state it works with is still open.
        m_window.reset();
        testenv::drainEvents();
        m_app.close();
    }

    void list()
    {
        const std::string longName(150, 'n');
        // None of these is in range, yet all are listed. Even c-1 lies 0.0074 degrees of latitude
        // away, some 2,700 feet against its radius of 300.
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"),
                     Reply::json(hst::reply(Json::array({hst::hotspot("c-1", 51.5, -0.12, 300, "Coffee corner at the station"),
                                                         hst::hotspot("c-2", 51.6, -0.2, 100, "<b>Bank</b>"),
                                                         hst::hotspot("c-3", 48.85, 2.35, 100, longName)}))));
        HotSpotPage *page = show();
        QTRY_COMPARE(page->rowWidgets().size(), 3);
        const QStringList titles = texts(page, QStringLiteral("hotspotTitle"));
        QCOMPARE(titles.at(1), QStringLiteral("<b>Bank</b>"));
        // text() gives back the markup as it was set even when the label draws it in bold, so the
        // format has to be checked as well.
        for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("hotspotTitle")))
            QCOMPARE(label->textFormat(), Qt::PlainText);
        // The first 100 of the 150 characters, with no ellipsis added.
        QCOMPARE(titles.at(2), QString(100, QLatin1Char('n')));
        QCOMPARE(texts(page, QStringLiteral("hotspotSubtitle")).first(), QStringLiteral("Address of c-1"));
        QVERIFY(page->menuButton()->isVisible());
        QCOMPARE(page->menuButton()->toolTip(), QStringLiteral("Menu"));
        shot(QStringLiteral("list"));

        QMenu *menu = page->openMenu();
        QTRY_VERIFY(menu->isVisible());
        QStringList labels;
        for (QAction *a : menu->actions())
            labels << a->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("Reload"), QStringLiteral("Goto location")}));
        menu->close();
    }

    void emptyAndError()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array())));
        HotSpotPage *page = show();
        // The empty text is looked for only once the reply is through, so that it stands for an
        // empty list and not for a page still loading.
        QTRY_VERIFY(!page->state()->requestRunning && !page->state()->loading);
        auto *empty = page->findChild<QLabel *>(QStringLiteral("hotspotsEmpty"));
        QTRY_VERIFY(empty->isVisible());
        QCOMPARE(empty->text(), QStringLiteral("Searching for avalable servers near by..."));
        shot(QStringLiteral("empty"));

        // A start that failed.
        page->state()->error = true;
        // The flag alone redraws nothing; the page follows the changed() signal, so the case emits
        // it.
        Q_EMIT page->state()->changed();
        auto *error = page->findChild<QLabel *>(QStringLiteral("hotspotsErrorText"));
        QTRY_VERIFY(error->isVisible());
        // Only the beginning is compared; what comes after "email" is left open.
        QVERIFY(error->text().startsWith(QStringLiteral("500: There was an error processing your request. Admin has been "
                                                        "notified. Please try again later or email ")));
        QVERIFY(!page->menuButton()->isVisible());
        shot(QStringLiteral("error"));
    }

    void gotoLocationDialog()
    {
        m_central.on(QStringLiteral("GET_MYHOTSPOTS"), Reply::json(hst::reply(Json::array({hst::hotspot("c-1", 51.5, -0.12, 300, "Coffee corner")}))));
        HotSpotPage *page = show();
        QTRY_COMPARE(page->rowWidgets().size(), 1);
        page->state()->onMenuChoice(QStringLiteral("set_address"));
        QLineEdit *field = nullptr;
        // The search is repeated on each try, since the field does not exist until the dialog is
        // up.
        QTRY_VERIFY((field = m_window->findChild<QLineEdit *>(QStringLiteral("addressField"))) && field->isVisible());
        QCOMPARE(field->placeholderText(), QStringLiteral("Address"));
        QTest::keyClicks(field, QStringLiteral("221B Baker Street"));
        shot(QStringLiteral("goto_location"));
        testenv::ConsoleCapture console;
        auto *ok = m_window->findChild<QPushButton *>(QStringLiteral("addressOk"));
        QVERIFY(ok);
        ok->click();
        QTRY_VERIFY(console.anyContains(QStringLiteral("no address lookup is available")));
        // A null result means that the dialog has been deleted, not merely hidden.
        QTRY_VERIFY(!m_window->findChild<QLineEdit *>(QStringLiteral("addressField")));
        QCOMPARE(page->rowWidgets().size(), 1);
    }
};

int main(int argc, char **argv)
{
    // Comes before QApplication, which needs a display to connect to. A result of 0 or more is the
    // exit code of the inner run and is passed on; a negative one means that this process runs the
    // tests itself.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestHotspotView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hotspot_view.moc"
