// The extensions page and the extension detail in a real window under Xvfb: the grid with a held and a
// blocked tile and the floating group, the list layout with both headings, the emergency sheet and the
// detail page as seen by an administrator. Screenshots go to <build>/screenshots/extensions_*.png.
#include "ext_test_util.h"

#include "support/screen_fixture.h"
#include "support/xvfb.h"

#include "globals/common.h"
#include "core/net.h"
#include "home/signed_in_extensions.h"
#include "models/myContact/extension_model.h"
#include "ui/draggable_group.h"
#include "ui/snack_bar.h"
#include "ui/toolkit.h"
#include "widgets/myContact/exten_detail_page.h"
#include "widgets/myContact/extension_tiles_view.h"
#include "widgets/myContact/extensions_grid_view.h"
#include "widgets/myContact/extensions_grid_view_state.h"
#include "widgets/myContact/extensions_search_page.h"

#include <QLabel>
#include <QLineEdit>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using doubles::Reply;
using exttest::extension;

// Builds pages against a central and a node double that start once and are reset before each test.
// The setup puts six extensions in the node's reply and fresh state in the globals. A test then
// creates its page, hands it to show, waits with the QTRY macros for the replies to reach the
// widgets, and saves a picture through shot. Because models and view mode live in Globals, the
// setup must run before a page is constructed, and the cleanup takes down routes, window and
// application state in that order.
class TestExtensionsView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<QWidget> m_window;

    // Returns its argument as a plain QWidget, so callers cast it back with static_cast. That cast
    // is unchecked and must name the type just constructed. A second call in one test replaces the
    // window of the first.
    QWidget *show(QWidget *page)
    {
        m_window = testenv::rootWindow(QSize(520, 780));
        testenv::showPage(m_window.get(), page);
        return page;
    }

    // A failing QVERIFY here returns from this helper alone: the failure is recorded, but the
    // calling test runs on.
    void shot(const QString &name)
    {
        QVERIFY(!testenv::screenshot(m_window.get(), QStringLiteral("extensions_") + name, 250).isEmpty());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // If either double fails to start, Qt Test runs none of the test functions.
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        // The doubles are reset first, since the node selection and the reply set up below have to
        // survive until the test runs.
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        exttest::selectNode(m_node, QStringLiteral("admin"));
        // A new model keeps the hold and blocked flags set by one test out of the next.
        Globals::more_extensions = std::make_shared<MoreExtensionsModel>();
        Globals::currentExtensionsView = QStringLiteral("grid");
        Json items = Json::array({extension("1002", "Bob", "Reachable"), extension("1003", "Cyd"), extension("1004", "Dee", "Reachable"),
                                  extension("1005", "Eve"), extension("1006", "Finn", "Reachable"), extension("1007", "Gus")});
        m_node.on(QStringLiteral("MORE_MYCONTACT_EXTENSIONS"), Reply::json(exttest::moreReply(items)));
    }

    void cleanup()
    {
        // Qt Test calls this after a failed test too, so a sheet may still be open or no navigator
        // may exist. Routes go while their window is still alive.
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        m_app.close();
    }

    void gridListAndSheet()
    {
        auto *page = static_cast<ExtensionsGridView *>(show(new ExtensionsGridView(signedInExtensions())));
        // The items are indexed below, so the list must have arrived first.
        QTRY_COMPARE(page->userTiles()->entries().size(), 6);
        // The flags are written straight into the shared model; the event added to the main stream
        // comes after them, so that whoever handles it finds both already set.
        Globals::more_extensions->items.at(1)->onHold = true;
        Globals::more_extensions->items.at(3)->isblocked = true;
        Globals::app().mainStreamController->add(QStringLiteral("action=HOLD"));
        QTRY_VERIFY(page->floatingGroup()->isVisible());
        // QRect::bottom() is top + height - 1, and the check leaves 20 pixels of slack below the
        // intended margin.
        QVERIFY(page->floatingGroup()->geometry().bottom() <= page->height() - ExtensionsGridView::kFloatingBottom + 20);
        shot(QStringLiteral("grid"));

        page->layoutSwitch()->click();
        // click() runs its slots before returning, so the mode is compared without waiting.
        QCOMPARE(page->userTiles()->mode(), ExtensionTilesView::Mode::List);
        QVERIFY(page->findChild<QWidget *>(QStringLiteral("systemHeading"))->isVisible());
        shot(QStringLiteral("list"));

        // Calls the state's handler directly instead of clicking a tile; the open sheet counts as
        // one route.
        page->state()->onSelectDone(Globals::more_extensions_system->items.at(0));
        QTRY_COMPARE(ui::Navigator::root()->depth(), 1);
        shot(QStringLiteral("sheet911"));
    }

    // The tiles from the keyboard: Tab reaches them one by one, the arrows move across and down, the tile
    // with the keyboard has a ring around its rounded shape, and Space or Enter acts as a click on it.
    void tilesTakeTheKeyboard_data()
    {
        // Column names and types must match the QFETCH lines of the test.
        QTest::addColumn<bool>("list");
        QTest::addColumn<Qt::Key>("press");
        QTest::newRow("grid, Space") << false << Qt::Key_Space;
        QTest::newRow("list, Enter") << true << Qt::Key_Return;
    }

    void tilesTakeTheKeyboard()
    {
        QFETCH(bool, list);
        QFETCH(Qt::Key, press);
        auto *page = static_cast<ExtensionsGridView *>(show(new ExtensionsGridView(signedInExtensions())));
        // Keys are sent to the native window, so they take the normal route through focus
        // handling, which needs an active window.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
        ExtensionTilesView *tiles = page->userTiles();
        QTRY_COMPARE(tiles->entries().size(), 6);
        if (list)
            page->layoutSwitch()->click();
        QCOMPARE(tiles->mode(), list ? ExtensionTilesView::Mode::List : ExtensionTilesView::Mode::Grid);
        QTRY_VERIFY(tiles->isVisible());
        QVERIFY(tiles->focusPolicy() & Qt::TabFocus);

        tiles->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(tiles->hasFocus());
        QCOMPARE(tiles->currentIndex(), 0);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        QCOMPARE(tiles->currentIndex(), 1);
        QVERIFY(tiles->hasFocus());
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Right);
        QCOMPARE(tiles->currentIndex(), 2);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Down);
        // From tile 2 the list moves to 3. In the grid, two columns give 4, three give 5, and four
        // would give 6, which is capped at the last index, 5.
        const int down = qMin(2 + (list ? 1 : tiles->columns()), 5);
        QCOMPARE(tiles->currentIndex(), down);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_End);
        QCOMPARE(tiles->currentIndex(), 5);
        // Past the last tile Tab leaves the view.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Tab);
        QTRY_VERIFY(!tiles->hasFocus());
        // Coming back from behind must land on the last tile, not the first.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Backtab);
        QTRY_VERIFY(tiles->hasFocus());
        QCOMPARE(tiles->currentIndex(), 5);

        // The ring: in the scheme's primary colour, just outside the tile's rounded shape at the middle of
        // its top edge, and nowhere at its square corner.
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Home);
        QCOMPARE(tiles->currentIndex(), 0);
        shot(list ? QStringLiteral("keyboard_list") : QStringLiteral("keyboard_grid"));
        const QImage image = tiles->grab().toImage();
        // The image is in device pixels while tileRect is in logical ones: at a ratio of 2, point
        // (10, 8) is read at (20, 16).
        const qreal ratio = image.devicePixelRatio();
        QRect shape = tiles->tileRect(0);
        if (!list) {
            // In the grid the ring follows a band centred vertically in the tile. A tile with top
            // 10 and height 100 and a band of 40 would give top 10 + 30 = 40.
            const int band = qMin(ExtensionTilesView::kBandHeight, shape.height());
            shape = QRect(shape.left(), shape.top() + (shape.height() - band) / 2, shape.width(), band);
        }
        // Allows for blended edge pixels: channels off by 29 each sum to 87 and pass, by 30 each
        // sum to 90 and fail.
        const auto near = [](const QColor &a, const QColor &b) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 90;
        };
        const QColor top = image.pixelColor((QPointF(shape.center().x(), shape.top() - 2) * ratio).toPoint());
        const QColor corner = image.pixelColor((QPointF(shape.left() - 2, shape.top() - 2) * ratio).toPoint());
        QVERIFY2(near(top, theme::scheme().primary), qPrintable(top.name()));
        QVERIFY2(!near(corner, theme::scheme().primary), qPrintable(corner.name()));

        // The spy starts after the navigation above, so the count covers just the two keys below:
        // Right must move from 0 to 1 without a tap, and the second key must tap once with index
        // 1.
        QSignalSpy tapped(tiles, &ExtensionTilesView::tapped);
        QTest::keyClick(m_window->windowHandle(), Qt::Key_Right);
        QTest::keyClick(m_window->windowHandle(), press);
        QCOMPARE(tapped.count(), 1);
        QCOMPARE(tapped.first().first().toInt(), 1);
    }

    void detailAsAdmin()
    {
        // The page gets its model directly, without a list; the administrator role comes from the
        // node selected in init.
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname());
        ext->public_ = QStringLiteral("1");
        show(new ExtenDetailPage(ext, signedInExtensions()));
        shot(QStringLiteral("detail_admin"));
    }

    // The search as its rows come in: each row drawn from the state's rows, a long name shortened.
    void searchRows()
    {
        m_node.on(QStringLiteral("TYPEAHEAD_EXTENSIONS"),
                  Reply::json({{"data", Json::array({{{"name", "Bob Baker"}, {"extension", "1002"}},
                                                     {{"name", std::string(60, 'w')}, {"extension", "1003"}}})}}));
        auto *page = static_cast<ExtensionsSearchPage *>(show(new ExtensionsSearchPage(Globals::sipjoinSelected, Globals::session)));
        QTest::keyClicks(page->searchField(), QStringLiteral("10"));
        QTRY_COMPARE(page->rowWidgets().size(), 2);
        const auto titles = page->findChildren<QLabel *>(QStringLiteral("rowTitle"));
        QCOMPARE(titles.size(), 2);
        // The label is compared with the title held by the state, not with the 60-letter name from
        // the reply.
        QCOMPARE(titles.at(1)->text(), page->state()->shownRows().at(1).title);
        shot(QStringLiteral("search"));
    }

    // A node that never takes the picture: at the end of the wait the page says so, and the old avatar stays.
    void detailUploadUnanswered()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QFile png(dir.filePath(QStringLiteral("face.png")));
        QVERIFY(png.open(QIODevice::WriteOnly));
        png.write(testenv::pngBytes(QImage(8, 8, QImage::Format_RGB32)));
        // Closing flushes the bytes to disk before the page can read the file.
        png.close();
        doubles::FileSelectorDouble files;
        files.answer = png.fileName();
        // The cast registers the double under the interface type. It has to be in place before the
        // upload button is clicked.
        m_app.platform->registry.add(static_cast<platform::FileSelector *>(&files));
        m_node.on(QString(), Reply::never(), QStringLiteral("/uploadextensionavatar"));
        // The reply never comes, so this half-second limit is what ends the request; the 10
        // seconds allowed below leave ample room.
        net::setLongestWait(std::chrono::milliseconds(500));
        auto ext = std::make_shared<ExtensionModel>(QStringLiteral("1002"), QStringLiteral("Bob Baker"), m_node.hostname());
        auto *page = static_cast<ExtenDetailPage *>(show(new ExtenDetailPage(ext, signedInExtensions())));
        page->uploadButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(ui::SnackBars::current(), http::noAnswerText(), 10000);
        // The limit is not tied to this page, so it is lifted again before later tests make
        // requests.
        net::setLongestWait(std::nullopt);
        QTRY_VERIFY(ui::SnackBars::view() && ui::SnackBars::view()->isVisible());
        shot(QStringLiteral("detail_no_answer"));
    }
};

int main(int argc, char **argv)
{
    // A result of zero or more is the exit code of a finished rerun; a negative one means this
    // process should run the tests itself. It comes before QApplication, which needs a display
    // when constructed.
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    // Declared after the application, so it is destroyed first, along with any window it still
    // holds.
    TestExtensionsView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_extensions_view.moc"
