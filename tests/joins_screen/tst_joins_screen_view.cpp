// The joins page in a real window under Xvfb, with the central double listing three nodes (joined A with its
// logo, waiting B, a rejected node that does not answer): both sections in order, the names as plain text, the
// 430-wide column, the row menu of B open, the join-request sheet with a refused host, and the empty page with
// its hint. Screenshots go to <build>/screenshots/joins_*.png.
#include "joins_screen_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "ui/busy_indicator.h"
#include "ui/toolkit.h"
#include "widgets/mySipAccount/my_sip_joins_page.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;
using joinstest::joinJson;
using joinstest::joinsReply;

namespace {

// Paints the logo in memory, so the test needs no image file: a rounded square with a disc in the
// middle, encoded as PNG for node A to serve.
QByteArray logoPng()
{
    QImage image(100, 100, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels; without this fill the area outside the rounded
    // square would be random.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x05, 0x43, 0x85));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(4, 4, 92, 92), 20, 20);
    p.setBrush(QColor(0xF4, 0xB4, 0x00));
    p.drawEllipse(QPointF(50, 50), 24, 24);
    // Painting has to be finished before the image is read for saving, since the painter would
    // otherwise still be active on it.
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The order of the labels is kept, so comparing the result with a list checks the order of the
// headings as well as their words.
QStringList texts(const QList<QLabel *> &labels)
{
    QStringList out;
    for (QLabel *l : labels)
        out << l->text();
    return out;
}

} // namespace

// The three servers start once and run through all the tests; init() clears their replies and the
// app state before each test, and cleanup() takes the window down after it. A test therefore sets
// its replies first and calls show() afterwards, because the page begins loading from them.
class TestJoinsScreenView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_a;
    doubles::NodeDouble m_b;
    jt::AppState m_app;
    // Owns the root window of the current test. It is replaced by each show() and emptied in
    // cleanup(), so page pointers taken from show() are good only within one test.
    std::unique_ptr<QWidget> m_window;

    MySIPJoinsPage *show(int width = 900)
    {
        m_window = testenv::rootWindow(QSize(width, 700));
        // As the hub makes its page 4.
        auto *page = qobject_cast<MySIPJoinsPage *>(HomePages::make(HomePages::Connections, hometest::hubContext()));
        // QVERIFY leaves its function with a plain return, which does not compile in one that
        // returns a pointer; the lambda gives it a void function. The failure is recorded but
        // show() carries on, hence the null check that follows.
        [&] { QVERIFY(page); }();
        if (page)
            testenv::showPage(m_window.get(), page);
        return page;
    }

    // After the frame and the sheet's slide settle.
    QString shot(const QString &name) { return testenv::screenshot(m_window.get(), QStringLiteral("joins_") + name, 300); }

    // Looks at the uppermost route only and gives null when there is no navigator, no route, or
    // another name on top. The tests poll it both ways: non-null for a sheet that has opened, null
    // for one that has gone.
    static ui::Route *topRoute(const QString &name)
    {
        ui::Navigator *nav = ui::Navigator::root();
        ui::Route *top = nav ? nav->top() : nullptr;
        return top && top->options().name == name ? top : nullptr;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_a.start());
        QVERIFY(m_b.start());
    }

    // Runs before every test, and for each data row of listWidth() too. The shared helper takes
    // the central double and A only, so B is reset and given its fallback reply separately.
    void init()
    {
        jt::resetDoubles(m_central, m_a);
        m_b.reset();
        m_b.setFallback(Reply::json({{"statusCode", 200}}));
        const QByteArray png = logoPng();
        // The handler is called long after init() has returned, so it holds its own copy of the
        // PNG. Paths other than /logo get no reply here, which leaves room for those set with
        // on(), such as A's join reply.
        m_a.setHandler([png](const doubles::Request &r) -> std::optional<Reply> {
            if (r.path == QLatin1String("/logo"))
                return Reply::raw(png, 200, "image/png");
            return std::nullopt;
        });
        m_app.reset();
        Globals::defaultJoinHostname.reset();
        hometest::clearSnacks();
    }

    // Qt Test calls this after a failed test too, when a menu or sheet may still be open. Routes
    // are popped while their window exists, then the window goes, and the app state that the page
    // uses is closed last.
    void cleanup()
    {
        if (ui::Navigator *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        testenv::drainEvents();
        m_app.close();
    }

    void bothSectionsAndTheRowMenu()
    {
        joinstest::fileJoin(m_a, QStringLiteral("APPROVED")); // something listed: the page loads
        // The reply names B first, then A, then the rejected node, while the page must show A, B,
        // rejected: the order comes from the sections, not from the reply. The last entry has no
        // display name, so its hostname serves as the title.
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"),
                     Reply::json(joinsReply({joinJson(m_b, QStringLiteral("WAITING_APPROVAL"), QStringLiteral("Waiting <i>node</i>")),
                                             joinJson(m_a, QStringLiteral("APPROVED"), QStringLiteral("Main office")),
                                             joinJson(QStringLiteral("127.0.0.250"), QStringLiteral("REJECTED"))})));
        MySIPJoinsPage *page = show();
        // Waiting for the row count as well as the end of loading makes the first() and at(1)
        // lookups below valid.
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->loading && page->rowWidgets().size() == 3, 20000);
        QCOMPARE(texts(page->headings()), (QStringList{QStringLiteral("JOINED"), QStringLiteral("AVAILABLE")}));
        QStringList titles;
        for (QWidget *row : page->rowWidgets()) {
            auto *title = row->findChild<QLabel *>(QStringLiteral("joinTitle"));
            // The format is checked separately because text() returns the raw string even when a
            // label renders it as markup; the title comparison alone would not notice <i> being
            // interpreted.
            QCOMPARE(title->textFormat(), Qt::PlainText);
            titles << title->text();
        }
        QCOMPARE(titles, (QStringList{QStringLiteral("Main office"), QStringLiteral("Waiting <i>node</i>"), QStringLiteral("127.0.0.250")}));
        QVERIFY(page->addButton()->isVisible());
        QVERIFY(!page->emptyHint()->isVisible());
        // The window is 900 wide here, so the column has to stop at its own limit instead of
        // filling the page.
        QCOMPARE(page->listColumn()->width(), MySIPJoinsPageState::kListWidth);
        // A's logo arrives; the others keep the stand-in.
        auto *logo = page->rowWidgets().first()->findChild<NetworkImage *>();
        QTRY_VERIFY_WITH_TIMEOUT(logo->hasImage(), 10000);
        shot(QStringLiteral("list"));

        // B's menu: Connect and Remove.
        page->rowWidgets().at(1)->findChild<QToolButton *>(QStringLiteral("joinMore"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(topRoute(QStringLiteral("joinMenu")), 20000);
        ui::Route *menu = topRoute(QStringLiteral("joinMenu"));
        QVERIFY(menu->findChild<QPushButton *>(QStringLiteral("menu_Connect")));
        QVERIFY(menu->findChild<QPushButton *>(QStringLiteral("menu_Remove")));
        QVERIFY(!menu->findChild<QPushButton *>(QStringLiteral("menu_Disconnect")));
        QVERIFY(QFileInfo(shot(QStringLiteral("menu"))).size() > 0);
        ui::Navigator::root()->pop();
        // The menu must be gone before the next step, since topRoute() sees only the uppermost
        // route.
        QTRY_VERIFY(!topRoute(QStringLiteral("joinMenu")));

        // The join-request sheet opens a second after the press; a refused host keeps it open.
        page->addButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(topRoute(QStringLiteral("joinRequest")), 5000);
        ui::Route *sheet = topRoute(QStringLiteral("joinRequest"));
        auto *field = sheet->findChild<QLineEdit *>(QStringLiteral("hostField"));
        QVERIFY(field->placeholderText().startsWith(QStringLiteral("Hostname/domain (e.g., ")));
        // A bare word without a dot is the refused example.
        QTest::keyClicks(field, QStringLiteral("node"));
        sheet->findChild<QPushButton *>(QStringLiteral("submitJoinRequest"))->click();
        // Compared without polling: the message has to be there as soon as the click returns.
        QCOMPARE(sheet->findChild<QLabel *>(QStringLiteral("hostMessage"))->text(), QStringLiteral("Enter a valid hostname or domain"));
        QVERIFY(topRoute(QStringLiteral("joinRequest")));
        shot(QStringLiteral("request"));
        // The refusal happens in the page itself, so the central service has received no request.
        QCOMPARE(m_central.count(QStringLiteral("REQUEST_TO_JOIN")), 0);
    }

    // Connect from the row menu: while the node holds its answer the row shows that it is busy and the sheet's
    // buttons take no second press; once connected the sheet closes and the node is listed under JOINED,
    // which is what the central service was told.
    void connectFromTheRowMenu()
    {
        joinstest::fileJoin(m_a, QStringLiteral("APPROVED"));
        m_central.keepJoins(joinsReply({joinJson(m_a, QStringLiteral("APPROVED"), QStringLiteral("Main office")),
                                        joinJson(m_b, QStringLiteral("DISCONNECTED"), QStringLiteral("Branch office"))}));
        m_a.on(QStringLiteral("join"), Reply::json(joinstest::acceptingJoinReply(m_a.hostname(), {QStringLiteral("101")})));
        // The delay of 2500 ms is the time in which the busy state can be observed. The checks and
        // the screenshot between the arrival of the request and the closing of the menu have to
        // fit into it.
        m_b.on(QStringLiteral("join"),
               Reply::json(joinstest::acceptingJoinReply(m_b.hostname(), {QStringLiteral("201")})).after(std::chrono::milliseconds(2500)));
        MySIPJoinsPage *page = show();
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->loading && page->rowWidgets().size() == 2, 20000);
        QCOMPARE(texts(page->headings()), (QStringList{QStringLiteral("JOINED"), QStringLiteral("AVAILABLE")}));
        // The rows are drawn again on the way (the menu loads the joins): found by their titles each time.
        const auto row = [page](const QString &title) -> QWidget * {
            for (QWidget *r : page->rowWidgets())
                if (r->findChild<QLabel *>(QStringLiteral("joinTitle"))->text() == title)
                    return r;
            return nullptr;
        };

        row(QStringLiteral("Branch office"))->findChild<QToolButton *>(QStringLiteral("joinMore"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(topRoute(QStringLiteral("joinMenu")), 20000);
        // A guarded pointer, because the button belongs to a sheet that closes by itself; it turns
        // null if the button is destroyed, where a plain pointer would dangle.
        QPointer<QPushButton> connect = topRoute(QStringLiteral("joinMenu"))->findChild<QPushButton *>(QStringLiteral("menu_Connect"));
        QVERIFY(connect && connect->isEnabled());
        connect->click();
        // Once the request has reached B and its answer is being held, the connection is surely
        // under way, so the checks below can look at once without polling.
        QVERIFY(m_b.waitForRequests(QStringLiteral("join"), 1));
        QVERIFY(!connect->isEnabled());
        QVERIFY(!topRoute(QStringLiteral("joinMenu"))->findChild<QPushButton *>(QStringLiteral("menu_Remove"))->isEnabled());
        QWidget *branch = row(QStringLiteral("Branch office"));
        QVERIFY(branch->findChild<ui::BusyIndicator *>(QStringLiteral("joinRowBusy"))->isVisible());
        QVERIFY(!branch->findChild<QToolButton *>(QStringLiteral("joinMore"))->isVisible());
        // The busy mark belongs to the one row being connected; A's row stays as it was.
        QVERIFY(!row(QStringLiteral("Main office"))->findChild<ui::BusyIndicator *>(QStringLiteral("joinRowBusy"))->isVisible());
        shot(QStringLiteral("connecting"));

        // The closing of the menu marks the end of the connection, so the headings, titles and
        // kept status are read only after it.
        QTRY_VERIFY_WITH_TIMEOUT(!topRoute(QStringLiteral("joinMenu")), 20000);
        QCOMPARE(m_b.count(QStringLiteral("join")), 1);
        // B was the only node under AVAILABLE, so that heading disappears together with its last
        // row.
        QCOMPARE(texts(page->headings()), QStringList{QStringLiteral("JOINED")});
        QStringList titles;
        for (QWidget *r : page->rowWidgets())
            titles << r->findChild<QLabel *>(QStringLiteral("joinTitle"))->text();
        QCOMPARE(titles, (QStringList{QStringLiteral("Main office"), QStringLiteral("Branch office")}));
        QVERIFY(!row(QStringLiteral("Branch office"))->findChild<ui::BusyIndicator *>(QStringLiteral("joinRowBusy"))->isVisible());
        // The entry was filed as DISCONNECTED at the start; finding APPROVED under B's hostname
        // shows that the page sent the new status to the central service.
        QCOMPARE(json::textForm(m_central.keptJoins()[m_b.hostname().toStdString()], "status"), QStringLiteral("APPROVED"));
        shot(QStringLiteral("connected"));
    }

    // The list is as wide as the page up to 430: a page of 360 gives 360, 430 gives 430, and 431,
    // one pixel past the limit, still gives 430.
    void listWidth_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("listWidth");
        QTest::newRow("430: the whole width") << 430 << 430;
        QTest::newRow("431: the column") << 431 << 430;
        QTest::newRow("360: the whole width") << 360 << 360;
    }

    void listWidth()
    {
        QFETCH(int, width);
        QFETCH(int, listWidth);
        joinstest::fileJoin(m_a, QStringLiteral("APPROVED"));
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(joinsReply({joinJson(m_a, QStringLiteral("APPROVED"))})));
        MySIPJoinsPage *page = show(width);
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->loading && page->rowWidgets().size() == 1, 20000);
        // Confirms that the page really took the window's width; otherwise the column would be
        // measured against the wrong size.
        QCOMPARE(page->width(), width);
        QCOMPARE(page->listColumn()->width(), listWidth);
    }

    void emptyPage()
    {
        m_central.on(QStringLiteral("GET_MYSIP_JOINS"), Reply::json(Json::object()));
        MySIPJoinsPage *page = show(480);
        // Loading may already have moved on by the time show() returns, so either a visible
        // indicator or a request that has reached the central double is accepted.
        QVERIFY(page->busyIndicator()->isVisible() || m_central.count(QStringLiteral("GET_MYSIP_JOINS")) >= 1);
        // The request count shows that loading has really taken place, as a page that had not
        // begun could also report that it is not loading. It also requires that exactly one
        // request was made.
        QTRY_VERIFY_WITH_TIMEOUT(!page->state()->loading && m_central.count(QStringLiteral("GET_MYSIP_JOINS")) == 1, 20000);
        QVERIFY(page->emptyHint()->isVisible());
        QVERIFY(page->addButton()->isVisible());
        QVERIFY(page->rowWidgets().isEmpty());
        shot(QStringLiteral("empty"));
    }
};

// Written out instead of QTEST_MAIN because the rerun under Xvfb must come before QApplication,
// which connects to the display when constructed. A result of zero or more is the exit code of
// that run and is passed on; a negative one means the tests run in this process.
int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestJoinsScreenView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_joins_screen_view.moc"
