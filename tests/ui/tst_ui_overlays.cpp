// The overlays every screen uses inside the one window: snack bars (queued, timed, readable), bottom sheets
// and dialogs that give back a result, pages pushed over the screen that return one to their pusher, the
// guards that keep a late result from touching a closed screen, the draggable button group and the list
// that asks for more at its end.
#include "support/testenv.h"

#include "ui/toolkit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A screen that opens a page and writes the page's result into itself, guarded as screens must be.
class Pusher : public QWidget {
public:
    QString got;
    int resumed = 0;
    // Static because it is counted once the object is gone, when no member may be touched. It
    // outlives each Pusher, so a test that reads it sets it to 0 first.
    static inline int resumedAfterGone = 0;

    // Runs inside the caller's call up to the co_await, so the page is already on the navigator's
    // stack when open() returns. The rest runs on a later turn of the event loop, after the page
    // has closed.
    QCoro::Task<void> open(QWidget *page)
    {
        // Has to be taken before the co_await. The pointer lives in the coroutine's frame and not
        // in the widget, so it can still be read after the widget is deleted, when using `this`
        // would not be allowed.
        QPointer<Pusher> self(this);
        const std::optional<QString> result = co_await ui::Navigator::root()->push<QString>(page);
        if (!self) {
            ++resumedAfterGone;
            co_return;
        }
        got = result.value_or(QStringLiteral("<none>"));
        ++resumed;
    }
};

// A content widget with one button that closes its route with a value.
QWidget *closingContent(const QString &buttonText, const QVariant &value, QPushButton **button = nullptr)
{
    // Made without a parent: the route that shows it takes it over, and it dies with that route's
    // window, which routesOfADestroyedHostResumeWithoutAResult() checks.
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    auto *b = new QPushButton(buttonText, content);
    b->setObjectName(QStringLiteral("closeWithValue"));
    column->addWidget(b);
    // The content is the connection's context, so the connection ends with it. popFrom() finds the
    // route from a widget inside it, so the same content works directly in a sheet or nested in a
    // PageScaffold.
    QObject::connect(b, &QPushButton::clicked, content, [content, value] { ui::Navigator::popFrom(content, value); });
    if (button)
        *button = b;
    return content;
}

// Scrolls to the end once the scroll range has caught up with the rows put in last.
bool scrollToEnd(ui::LoadMoreList *list)
{
    QScrollBar *bar = list->verticalScrollBar();
    // The layout updates the range later than the rows are added, so jumping to a stale maximum
    // would stop short of the end. The expected range is content height minus viewport height, for
    // example 800 - 300 = 500, and 0 when the content is the shorter one.
    const bool settled = QTest::qWaitFor([&] {
        return bar->maximum() == std::max(0, list->widget()->sizeHint().height() - list->viewport()->height());
    }, 5000);
    // Also done when the wait ran out; the false returned then makes the caller's QVERIFY fail.
    bar->setValue(bar->maximum());
    return settled;
}

// Needed before checking anything the toolkit does on a later turn, and before checking that
// something did not happen, as an unwanted request or close would otherwise arrive only after the
// check.
void settle()
{
    // Zero-delay work (restacking, list checks, queued resumes) and what it queues in turn.
    testenv::drainEvents();
}

} // namespace

// Every test gets a fresh window from init() and loses it in cleanup(). Most follow one pattern: a
// push or show call returns a task at once with the route already open, the test acts on the
// route, then awaits the task. The outer optional comes from await() itself, the inner one is the
// route's result, empty when it closed without a value.
class TestUiOverlays : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_host;
    // Owned by the host's widget tree, so it is valid only between init() and cleanup().
    QLineEdit *m_baseField = nullptr;

    // Looked up on each call and not stored, because init() installs a new root window for every
    // test.
    ui::Navigator *nav() { return ui::Navigator::root(); }

private Q_SLOTS:
    void initTestCase() { theme::install(); }

    void init()
    {
        // The geometry checks in the tests count from this 800 x 600 size.
        m_host = std::make_unique<QWidget>();
        m_host->resize(800, 600);
        auto *column = new QVBoxLayout(m_host.get());
        m_baseField = new QLineEdit(m_host.get());
        m_baseField->setObjectName(QStringLiteral("baseField"));
        column->addWidget(m_baseField);
        column->addStretch();
        // Makes this window the one that Navigator::root() and the snack bars work in, so it has
        // to come before a test pushes or shows anything.
        ui::installRootView(m_host.get());
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
        // The queue is reached through static calls and outlives the window, so it may still hold
        // something from before. clear() leaves the history alone, which is why that is emptied
        // separately.
        ui::SnackBars::queue().clear();
        ui::SnackBars::queue().clearHistory();
    }

    void cleanup()
    {
        // Emptied while the window that holds the message view still exists.
        ui::SnackBars::queue().clear();
        m_host.reset();
        // Destroying the window ends its open routes, and the coroutines waiting on them resume on
        // a later turn. Draining here keeps them from running in the next test.
        settle();
    }

    // ------------------------------------------------------------------------------------ snack bars

    void snackBarsShowOneAtATimeInOrder()
    {
        ui::SnackBarQueue &queue = ui::SnackBars::queue();
        queue.show(QStringLiteral("first"), 300);
        queue.show(QStringLiteral("second"), 300);
        // The first message becomes current inside show(), without a turn of the event loop.
        // pending() counts only those still waiting, so it is 1 here, and the history gets a
        // message when it is shown, not when it is queued.
        QCOMPARE(ui::SnackBars::current(), QStringLiteral("first"));
        QCOMPARE(ui::SnackBars::history(), QStringList{QStringLiteral("first")});
        QCOMPARE(queue.pending().size(), 1);

        QWidget *view = ui::SnackBars::view();
        QVERIFY(view);
        QCOMPARE(view->parentWidget(), m_host.get());
        auto *text = view->findChild<QLabel *>(QStringLiteral("snackBarText"));
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("first"));
        QVERIFY(view->isVisible());
        // Bottom centre of the window, inside it.
        QVERIFY(view->geometry().bottom() < m_host->height());
        // With a height of 600, bottom() has to lie from 501 to 599, the last row of pixels.
        QVERIFY(view->geometry().bottom() > m_host->height() - 100);

        // Comes by itself once the 300 ms of the first message are over. The label found earlier
        // is read again below, so one view has to serve all messages.
        QTRY_COMPARE(ui::SnackBars::current(), QStringLiteral("second"));
        QCOMPARE(text->text(), QStringLiteral("second"));
        QCOMPARE(ui::SnackBars::history(), (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
        // After the last message the view is hidden but not deleted; the pointer taken above is
        // still used.
        QTRY_VERIFY(ui::SnackBars::current().isEmpty());
        QVERIFY(!view->isVisible());
    }

    void snackBarDefaultsAndEarlyHide()
    {
        ui::SnackBarQueue &queue = ui::SnackBars::queue();
        ui::SnackBars::show(QStringLiteral("four seconds"));
        ui::SnackBars::show(QStringLiteral("next"));
        // A message shown without a duration gets 4000 ms.
        QCOMPARE(queue.current()->durationMs, 4000);
        queue.hideCurrent();
        // Compared without waiting: hideCurrent() brings up the next message at once and does not
        // let the first one's time run out.
        QCOMPARE(ui::SnackBars::current(), QStringLiteral("next"));
        queue.clear();
        QVERIFY(ui::SnackBars::current().isEmpty());
        // clear() removes the current message, but what has been shown stays in the history.
        QCOMPARE(ui::SnackBars::history(), (QStringList{QStringLiteral("four seconds"), QStringLiteral("next")}));
    }

    void snackBarStaysAbovePushedPages()
    {
        auto page = nav()->push(new ui::PageScaffold(QStringLiteral("Page"), new QLabel(QStringLiteral("body"))));
        ui::SnackBars::show(QStringLiteral("over the page"), 2000);
        // Restacking runs as zero-delay work, so the order of the widgets is final only after
        // this.
        settle();
        // A page pushed after the message is still below it.
        auto later = nav()->push(new QLabel(QStringLiteral("second page")));
        settle();
        QWidget *view = ui::SnackBars::view();
        // childAt() gives the innermost visible child on top at that point: the message view or
        // something in it when it is uppermost, a part of the page when it is not.
        QWidget *hit = m_host->childAt(view->geometry().center());
        QVERIFY(hit);
        QVERIFY(hit == view || view->isAncestorOf(hit));
        // Closes both pages without a value, so both awaited results are empty below.
        nav()->popAll();
        QVERIFY(!testenv::await(std::move(page)).value());
        QVERIFY(!testenv::await(std::move(later)).value());
    }

    void snackBarKeepsClearOfAnOpenSheet()
    {
        ui::SnackBars::show(QStringLiteral("saved"), 5000);
        auto sheet = ui::showModalBottomSheet(closingContent(QStringLiteral("Save"), 1));
        settle();
        QWidget *view = ui::SnackBars::view();
        // The panel's geometry is relative to its route. The route fills the window from (0, 0),
        // so the numbers can be compared directly with those of the message view.
        const QRect panel = nav()->top()->panel()->geometry();
        QVERIFY(view->isVisible());
        QVERIFY2(view->geometry().bottom() < panel.top(), "the message covers the sheet");
        // Back at the bottom once the sheet is gone.
        nav()->pop();
        settle();
        // At a height of 600 this asks for a bottom edge below 560, so a message left at its
        // raised place would fail.
        QVERIFY(view->geometry().bottom() > m_host->height() - 40);
        QVERIFY(!testenv::await(std::move(sheet)).value().has_value());
    }

    // A bottom panel that must stay reachable (the hub's menu): the message stands above it and leaves its
    // clicks alone; a page pushed over the panel hides it, and the message goes back to the bottom.
    void snackBarKeepsClearOfABottomPanel()
    {
        auto *panel = new QPushButton(QStringLiteral("menu"), m_host.get());
        // The panel is a plain child of the window and not a route, so this property is what marks
        // it as something to keep clear of.
        panel->setProperty(ui::kKeepClearOfSnackBars, true);
        // Covers rows 480 to 599, so the message has to end above 480.
        panel->setGeometry(0, m_host->height() - 120, m_host->width(), 120);
        panel->show();
        QSignalSpy clicked(panel, &QPushButton::clicked);
        ui::SnackBars::show(QStringLiteral("saved"), 5000);
        settle();
        QWidget *view = ui::SnackBars::view();
        QVERIFY(view->isVisible());
        QVERIFY2(view->geometry().bottom() < panel->geometry().top(), "the message covers the panel");
        // A click where the message would otherwise lie reaches the panel.
        QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(m_host->width() / 2, 100));
        // The click at y = 100 in the panel is row 480 + 100 = 580 of the window, where a message
        // at the bottom would lie.
        QCOMPARE(clicked.count(), 1);
        // The panel grows while the message stands (a menu wrapping to a second row): the message moves up.
        panel->setGeometry(0, m_host->height() - 200, m_host->width(), 200);
        // No settle() before this check: the message has to follow within the panel's own geometry
        // change. The panel's top is now at 400.
        QVERIFY2(view->geometry().bottom() < panel->geometry().top(), "the message covers the grown panel");

        auto page = nav()->push(new QLabel(QStringLiteral("a page over the panel")));
        settle();
        QVERIFY2(view->geometry().bottom() > m_host->height() - 40, "the message keeps clear of a covered panel");
        nav()->pop();
        settle();
        // Uncovering the panel makes it count again, so the message has to rise a second time.
        QVERIFY(view->geometry().bottom() < panel->geometry().top());
        QVERIFY(!testenv::await(std::move(page)).value().has_value());
    }

    // ---------------------------------------------------------------------------------- sheets, dialogs

    void sheetReturnsItsResult()
    {
        QPushButton *button = nullptr;
        auto sheet = ui::showModalBottomSheet(closingContent(QStringLiteral("Pick"), QStringLiteral("picked"), &button));
        ui::Route *route = nav()->top();
        QVERIFY(route);
        // The route is on the stack as soon as showModalBottomSheet() returns; the task need not
        // be awaited first.
        QCOMPARE(route->kind(), ui::Route::Kind::Sheet);
        // Its panel sits on the bottom edge and follows the content's height.
        QCOMPARE(route->panel()->geometry().bottom(), m_host->height() - 1);
        // Below 300 of 600, so a panel stretched over the whole window would fail.
        QVERIFY(route->panel()->height() < m_host->height() / 2);

        QTest::mouseClick(button, Qt::LeftButton);
        const auto result = testenv::await(std::move(sheet));
        QVERIFY(result.has_value());
        // Unwraps in two steps: `result` is what await() delivered, and the value inside it is the
        // QVariant that closingContent() passed to popFrom().
        QCOMPARE(result->value(), QVariant(QStringLiteral("picked")));
        QCOMPARE(nav()->depth(), 0);
    }

    void sheetDismissal_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("dismissible");
        QTest::addColumn<bool>("closes");
        QTest::newRow("tap on the scrim") << "scrim" << true << true;
        QTest::newRow("Escape") << "escape" << true << true;
        QTest::newRow("tap on the scrim, not dismissible") << "scrim" << false << false;
        QTest::newRow("Escape, not dismissible") << "escape" << false << false;
        // The sheet may be dismissed here, yet a tap on its own panel must not count as one on the
        // scrim.
        QTest::newRow("tap inside the panel") << "panel" << true << false;
    }

    void sheetDismissal()
    {
        QFETCH(QString, how);
        QFETCH(bool, dismissible);
        QFETCH(bool, closes);
        ui::RouteOptions options;
        options.dismissible = dismissible;
        auto sheet = ui::showModalBottomSheet(closingContent(QStringLiteral("Pick"), 1), options);
        ui::Route *route = nav()->top();
        QVERIFY(route);
        // Both clicks are sent to the route itself, which has to tell them apart by position: (10,
        // 10) is far above the panel at the bottom edge, the other point lies 2 pixels inside the
        // panel's corner.
        if (how == QLatin1String("scrim"))
            QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(10, 10));
        else if (how == QLatin1String("panel"))
            QTest::mouseClick(route, Qt::LeftButton, {}, route->panel()->geometry().topLeft() + QPoint(2, 2));
        else
            QTest::keyClick(route, Qt::Key_Escape);
        settle();
        QCOMPARE(nav()->depth(), closes ? 0 : 1);
        // A sheet that stayed open is closed here with a value. That lets the await below finish
        // and separates the cases: a dismissal gives no value, this pop gives one.
        if (!closes)
            nav()->pop(QStringLiteral("closed by test"));
        const auto result = testenv::await(std::move(sheet));
        QVERIFY(result.has_value());
        QCOMPARE(result->has_value(), !closes);
    }

    void alertGivesThePressedAction()
    {
        // The final false makes the dialog ignore taps outside it. The result is the text of the
        // pressed action, so the labels also serve as the values to compare with.
        auto alert = ui::showAlert(QStringLiteral("Logout"), QStringLiteral("Confirm logout?"),
                                   {QStringLiteral("OK"), QStringLiteral("Cancel")}, false);
        ui::Route *route = nav()->top();
        QVERIFY(route);
        QCOMPARE(route->kind(), ui::Route::Kind::Dialog);
        auto *dialog = qobject_cast<ui::AlertDialog *>(route->content());
        QVERIFY(dialog);
        QCOMPARE(dialog->titleLabel()->text(), QStringLiteral("Logout"));
        QCOMPARE(dialog->actions().size(), 2);
        QCOMPARE(dialog->actions().at(0)->text(), QStringLiteral("OK"));
        QCOMPARE(dialog->actions().at(1)->text(), QStringLiteral("Cancel"));
        // Centred, and a tap outside does not close a dialog that says so.
        const QRect panel = route->panel()->geometry();
        // One pixel of play for integer halves: a panel 300 wide at x = 250 spans 250 to 549, and
        // its center() is 399, not 400.
        QVERIFY(qAbs(panel.center().x() - m_host->width() / 2) <= 1);
        QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(5, 5));
        settle();
        QCOMPARE(nav()->depth(), 1);

        QTest::mouseClick(dialog->actions().at(1), Qt::LeftButton);
        const auto result = testenv::await(std::move(alert));
        QVERIFY(result.has_value());
        // value_or() turns a missing result into an empty string, which fails the comparison and
        // does not throw.
        QCOMPARE(result->value_or(QString()), QStringLiteral("Cancel"));
        QCOMPARE(nav()->depth(), 0);
    }

    // ---------------------------------------------------------------------------------------- pages

    void pushedPageReturnsItsResultToThePusher_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("expected");
        QTest::newRow("closed with a value") << "value" << "done";
        QTest::newRow("back button") << "back" << "<none>";
        // Deleting the route is a way of closing too: the pusher must still resume, or its
        // coroutine would wait forever.
        QTest::newRow("page deleted") << "delete" << "<none>";
    }

    void pushedPageReturnsItsResultToThePusher()
    {
        QFETCH(QString, how);
        QFETCH(QString, expected);
        Pusher pusher;
        QPushButton *button = nullptr;
        auto *page = new ui::PageScaffold(QStringLiteral("Details"), closingContent(QStringLiteral("Done"), QStringLiteral("done"), &button));
        // open() has run up to its co_await when this returns, so the depth can be checked right
        // away.
        auto running = pusher.open(page);
        QCOMPARE(nav()->depth(), 1);
        ui::Route *route = nav()->top();
        QCOMPARE(route->kind(), ui::Route::Kind::Page);
        // A page's route covers the whole window.
        QCOMPARE(route->geometry(), m_host->rect());
        // Nothing resumes inside the call that closes the page.
        if (how == QLatin1String("value")) {
            QTest::mouseClick(button, Qt::LeftButton);
        } else if (how == QLatin1String("back")) {
            QTest::mouseClick(page->backButton(), Qt::LeftButton);
        } else {
            // Deletes the route directly, past pop(), and with it the page it holds.
            delete route;
        }
        // Checked before the event loop turns. Resuming inside the close would run the pusher's
        // code while the page's click handler is still on the stack. QTRY_COMPARE below then runs
        // the loop and lets the resume through.
        QCOMPARE(pusher.resumed, 0);
        QTRY_COMPARE(pusher.resumed, 1);
        QCOMPARE(pusher.got, expected);
        QCOMPARE(nav()->depth(), 0);
    }

    void routesStackAndFollowTheHost()
    {
        auto page = nav()->push(new QLabel(QStringLiteral("page")));
        auto sheet = ui::showModalBottomSheet(closingContent(QStringLiteral("x"), 1));
        QCOMPARE(nav()->depth(), 2);
        QCOMPARE(nav()->top()->kind(), ui::Route::Kind::Sheet);
        // Resized with two routes open, so the covered page has to follow the window as well as
        // the sheet on top.
        m_host->resize(500, 400);
        settle();
        for (ui::Route *route : nav()->routes())
            QCOMPARE(route->geometry(), m_host->rect());
        // The new height is 400, so its last row is 399.
        QCOMPARE(nav()->top()->panel()->geometry().bottom(), 399);
        // Escape closes the sheet only; the page stays.
        QTest::keyClick(nav()->top(), Qt::Key_Escape);
        QCOMPARE(nav()->depth(), 1);
        QCOMPARE(nav()->top()->kind(), ui::Route::Kind::Page);
        // pop() reports whether there was a route to close: true here, false at the end of this
        // test when the stack is empty.
        QVERIFY(nav()->pop(QStringLiteral("bye")));
        QCOMPARE(testenv::await(std::move(page)).value().value(), QVariant(QStringLiteral("bye")));
        // The sheet closed before the page did; its task kept the empty result until it is awaited
        // here.
        QVERIFY(!testenv::await(std::move(sheet)).value().has_value());
        QVERIFY(!nav()->pop());
    }

    void focusStaysInTheTopRoute()
    {
        // hasFocus() can be true only in the active window, so without this the focus checks would
        // fail whatever the toolkit does.
        m_host->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_host.get()));
        m_baseField->setFocus();
        QTRY_VERIFY(m_baseField->hasFocus());

        auto *content = new QWidget;
        auto *field = new QLineEdit(content);
        (new QVBoxLayout(content))->addWidget(field);
        auto sheet = ui::showModalBottomSheet(content);
        ui::Route *route = nav()->top();
        // Focus may land on the field in the sheet or on the route itself; either one keeps it
        // away from the screen below.
        QTRY_VERIFY(route->isAncestorOf(QApplication::focusWidget()) || route->hasFocus());
        // Typing must not reach the screen below the sheet.
        m_baseField->setFocus();
        // Taking the focus back may need a turn of the event loop, hence the retry.
        QTRY_VERIFY(!m_baseField->hasFocus());
        // Keys go to whichever widget has the focus now, as real typing would, so a field below
        // that still held it would receive the text.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("abc"));
        QVERIFY(m_baseField->text().isEmpty());

        nav()->pop();
        // Closing the sheet hands the focus back to the field that had it before.
        QTRY_VERIFY(m_baseField->hasFocus());
        QVERIFY(!testenv::await(std::move(sheet)).value().has_value());
    }

    // ------------------------------------------------------------------- late results touch nothing

    void resultAfterThePusherClosedTouchesNothing()
    {
        Pusher::resumedAfterGone = 0;
        // On the heap so that it can be deleted while its coroutine is suspended. The page lies in
        // the root window and not in the pusher, so its route stays open.
        auto *pusher = new Pusher;
        auto running = pusher->open(closingContent(QStringLiteral("Done"), QStringLiteral("late")));
        delete pusher;
        QVERIFY(nav()->pop(QStringLiteral("late")));
        // Reaching 1 shows that the coroutine did resume and left through its guard, not that it
        // was merely never called.
        QTRY_COMPARE(Pusher::resumedAfterGone, 1);
    }

    void routesOfADestroyedHostResumeWithoutAResult()
    {
        // A second window with a navigator of its own, reached through Navigator::of(); the root
        // navigator is not involved.
        auto *other = new QWidget;
        other->resize(300, 300);
        other->show();
        // A QPointer turns null when its widget is destroyed, which shows below that the content
        // went with the window.
        QPointer<QWidget> content = closingContent(QStringLiteral("x"), 1);
        auto sheet = ui::showModalBottomSheet(content, {}, ui::Navigator::of(other));
        auto page = ui::Navigator::of(other)->push<int>(new QLabel(QStringLiteral("p")));
        QCOMPARE(ui::Navigator::of(other)->depth(), 2);
        delete other;
        QVERIFY(!content);
        // The outer optional must be filled and the inner one empty: the waiting code finishes
        // with no result and does not hang.
        const auto sheetResult = testenv::await(std::move(sheet));
        QVERIFY(sheetResult.has_value());
        QVERIFY(!sheetResult->has_value());
        const auto pageResult = testenv::await(std::move(page));
        QVERIFY(pageResult.has_value());
        QVERIFY(!pageResult->has_value());
    }

    void resultOfTheWrongTypeIsNoResult()
    {
        auto page = nav()->push<int>(new QLabel(QStringLiteral("p")));
        // pop() accepts any QVariant; only push<int>() knows which type is wanted. A value that
        // does not fit has to arrive as an empty optional, not as 0.
        nav()->pop(QVariant::fromValue(QStringList{QStringLiteral("not a number")}));
        const auto result = testenv::await(std::move(page));
        QVERIFY(result.has_value());
        QVERIFY(!result->has_value());
    }

    // ------------------------------------------------------------------------------ draggable group

    void draggableGroupClicksAndDrags()
    {
        auto *group = new ui::DraggableGroup(m_host.get());
        auto *a = new QPushButton(QStringLiteral("A"));
        auto *b = new QPushButton(QStringLiteral("B"));
        a->setFixedSize(56, 56);
        b->setFixedSize(56, 56);
        group->addButton(a);
        group->addButton(b);
        group->placeAt(Qt::BottomRightCorner, 20);
        group->show();
        // right() is the last column inside the group: a margin of 20 in a width of 800 leaves
        // 779, which is 800 - 21. The bottom edge works the same way.
        QCOMPARE(group->geometry().right(), m_host->width() - 21);
        QCOMPARE(group->geometry().bottom(), m_host->height() - 21);
        QSignalSpy clicked(a, &QPushButton::clicked);
        QSignalSpy moved(group, &ui::DraggableGroup::moved);

        // A plain click stays a click.
        const QPoint start = group->pos();
        QTest::mouseClick(a, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(group->pos(), start);

        // A drag moves the whole group and clicks nothing.
        QTest::mousePress(a, Qt::LeftButton, {}, QPoint(20, 20));
        // Positions are relative to the button, so the move goes from (20, 20) to (-130, -80), a
        // shift of (-150, -100).
        QTest::mouseMove(a, QPoint(20 - 150, 20 - 100));
        // The group has moved along with the pointer, so the pointer is again at (20, 20) of the
        // button and the release adds no further shift.
        QTest::mouseRelease(a, Qt::LeftButton, {}, QPoint(20, 20));
        // The release lies inside the button, which would normally make a click; the drag has to
        // suppress it.
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(group->pos(), start + QPoint(-150, -100));
        QVERIFY(!moved.isEmpty());

        // Never outside the parent, also when the parent shrinks.
        group->moveClamped(QPoint(-500, 5000));
        // Each axis is limited on its own: x = -500 becomes 0, and y = 5000 becomes the lowest
        // position at which the whole group still fits.
        QCOMPARE(group->pos(), QPoint(0, m_host->height() - group->height()));
        m_host->resize(300, 200);
        settle();
        QVERIFY(m_host->rect().contains(group->geometry()));
    }

    void draggableClamp_data()
    {
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QPoint>("expected");
        // A 50x120 group in a 400x300 area.
        QTest::newRow("inside") << QPoint(10, 10) << QPoint(10, 10);
        QTest::newRow("left and above") << QPoint(-5, -7) << QPoint(0, 0);
        // The limit for the top left corner is (400 - 50, 300 - 120) = (350, 180), so 390 and 290
        // are both cut back.
        QTest::newRow("right and below") << QPoint(390, 290) << QPoint(350, 180);
        QTest::newRow("exactly at the far corner") << QPoint(350, 180) << QPoint(350, 180);
    }

    void draggableClamp()
    {
        QFETCH(QPoint, wanted);
        QFETCH(QPoint, expected);
        QCOMPARE(ui::DraggableGroup::clampInto(wanted, QSize(50, 120), QRect(0, 0, 400, 300)), expected);
    }

    // --------------------------------------------------------------------------------- load-more list

    void loadMoreRule_data()
    {
        // True for a list that loads at its top, false for one that loads at its end. Where the
        // rows overflow, the maximum is content minus viewport: 1300 - 300 = 1000.
        QTest::addColumn<bool>("startEdge");
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("content");
        QTest::addColumn<bool>("load");
        // Viewport 300 high, threshold 120.
        QTest::newRow("rows do not fill the view") << false << 0 << 0 << 200 << true;
        QTest::newRow("at the top of a long list") << false << 0 << 1000 << 1300 << false;
        // The distance to the end is 1000 - 879 = 121, one more than the threshold. In the next
        // row it is exactly 120, which already loads.
        QTest::newRow("just outside the threshold") << false << 879 << 1000 << 1300 << false;
        QTest::newRow("within the threshold") << false << 880 << 1000 << 1300 << true;
        QTest::newRow("at the end") << false << 1000 << 1000 << 1300 << true;
        // For an upward list the distance is the scroll value itself: 0 at the top loads, 1000 at
        // the bottom does not.
        QTest::newRow("upward list at its top") << true << 0 << 1000 << 1300 << true;
        QTest::newRow("upward list at its bottom") << true << 1000 << 1000 << 1300 << false;
    }

    void loadMoreRule()
    {
        QFETCH(bool, startEdge);
        QFETCH(int, value);
        QFETCH(int, maximum);
        QFETCH(int, content);
        QFETCH(bool, load);
        QCOMPARE(ui::LoadMoreRule().shouldLoad(startEdge, value, maximum, 300, content), load);
    }

    void loadMoreListAsksOncePerPage()
    {
        auto *list = new ui::LoadMoreList(m_host.get());
        list->setGeometry(0, 0, 400, 300);
        list->show();
        int asked = 0;
        bool serverHasMore = true;
        // The owner answers on a later turn, as a network page would.
        connect(list, &ui::LoadMoreList::loadMore, list, [&] {
            // isLoading() is already true when the signal arrives, so the handler can rely on it.
            ++asked;
            QVERIFY(list->isLoading());
            QTimer::singleShot(10, list, [&, list] {
                for (int i = 0; i < 5; ++i) {
                    auto *row = new QLabel(QStringLiteral("row %1").arg(list->rowCount()));
                    row->setFixedHeight(40);
                    list->appendRow(row);
                }
                // Called after the rows are in, because it ends the loading state and the list
                // then judges by its content whether to ask again.
                list->finishLoading(serverHasMore);
            });
        });
        // It keeps asking until the rows fill the view beyond the threshold (300 + 120 < 15 rows of 40)...
        QTRY_COMPARE(list->rowCount(), 15);
        settle();
        // Counting row heights alone: 5 rows make 200 and do not fill 300; 10 rows make 400 and
        // leave 100 to scroll, within the threshold of 120; 15 rows make 600 and leave 300, so the
        // third answer is the last.
        QCOMPARE(asked, 3);
        QVERIFY(!list->isLoading());
        // ...then asks again only when the user reaches the end.
        QVERIFY(scrollToEnd(list));
        QTRY_COMPARE(asked, 4);
        QTRY_COMPARE(list->rowCount(), 20);
        // The handler reads this by reference when its timer fires, so the fifth answer still adds
        // five rows but reports that nothing follows.
        serverHasMore = false;
        QVERIFY(scrollToEnd(list));
        QTRY_COMPARE(asked, 5);
        QTRY_VERIFY(!list->isLoading());
        QVERIFY(scrollToEnd(list));
        settle();
        // At the very end again, where the distance alone would call for loading; the false passed
        // to finishLoading() is what stops it.
        QCOMPARE(asked, 5);
        QVERIFY(!list->hasMore());
    }

    void upwardListKeepsTheViewWhenOlderRowsArrive()
    {
        auto *list = new ui::LoadMoreList(m_host.get(), ui::LoadMoreList::Edge::Start);
        list->setGeometry(0, 0, 400, 300);
        list->show();
        int asked = 0;
        connect(list, &ui::LoadMoreList::loadMore, list, [&] { ++asked; });
        // The list is still empty, so it asks by itself without being scrolled.
        QTRY_COMPARE(asked, 1);
        for (int i = 0; i < 20; ++i) {
            auto *row = new QLabel(QStringLiteral("message %1").arg(i));
            row->setFixedHeight(40);
            list->appendRow(row);
        }
        list->finishLoading(true);
        settle();
        // It opens on the newest message at the bottom, where nothing more is asked.
        QScrollBar *bar = list->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        // At the bottom the distance to the loading edge is the full scroll range, well over the
        // threshold.
        QCOMPARE(asked, 1);
        // Scrolling up to the oldest asks for older ones...
        bar->setValue(0);
        QTRY_COMPARE(asked, 2);
        QWidget *oldestBefore = list->rowAt(0);
        // Measured in the viewport and not in the content, since it is the place on the screen
        // that must not change.
        const int yBefore = oldestBefore->mapTo(list->viewport(), QPoint(0, 0)).y();
        for (int i = 0; i < 5; ++i) {
            auto *row = new QLabel(QStringLiteral("older %1").arg(i));
            row->setFixedHeight(40);
            list->prependRow(row);
        }
        list->finishLoading(true);
        settle();
        // ...which go in above without moving what the user looks at.
        QCOMPARE(list->rowAt(5), oldestBefore);
        // The oldest row now has five rows above it, so it keeps its place only if the scroll
        // value grew by their height.
        QCOMPARE(oldestBefore->mapTo(list->viewport(), QPoint(0, 0)).y(), yBefore);
        // The five rows of 40 put at least 200 between the view and the top, beyond the threshold
        // of 120, so no further request follows.
        QCOMPARE(asked, 2);
    }

    void loadMoreListDoesNotLoopOnEmptyPages()
    {
        auto *list = new ui::LoadMoreList(m_host.get());
        list->setGeometry(0, 0, 400, 300);
        list->show();
        int asked = 0;
        // Answers that more exists but adds no rows. The view stays unfilled, so the fill rule
        // alone would ask again after every answer, without end.
        connect(list, &ui::LoadMoreList::loadMore, list, [&] {
            ++asked;
            QTimer::singleShot(0, list, [list] { list->finishLoading(true); });
        });
        QTRY_COMPARE(asked, 1);
        settle();
        QCOMPARE(asked, 1);
        // New rows (a refresh) make it ask again.
        list->clearRows();
        // clearRows() lifts the stop that the empty answer caused, so the list asks once more.
        QTRY_COMPARE(asked, 2);
    }
};

// Supplies main() with a QApplication and runs the private slots as tests. The moc file is
// included after it because the Q_OBJECT class is declared in this source file and not in a
// header.
QTEST_MAIN(TestUiOverlays)
#include "tst_ui_overlays.moc"
