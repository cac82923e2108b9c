// The node users pages in a real window under Xvfb: the list with its floating group, the detail of a
// blocked user as an administrator sees it, the add form with the role menu open and the edit form.
// Screenshots go to <build>/screenshots/users_*.png.
#include "users_test_util.h"

#include "support/xvfb.h"

#include "ui/draggable_group.h"
#include "ui/toolkit.h"
#include "widgets/cvUsers/admin_user_pages.h"
#include "widgets/cvUsers/cv_user_detail_page.h"
#include "widgets/cvUsers/cv_users_page.h"
#include "widgets/cvUsers/users_widgets.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using doubles::Reply;
using userstest::user;

class TestUsersView : public QObject {
    Q_OBJECT

    doubles::CentralDouble m_central;
    doubles::NodeDouble m_node;
    jt::AppState m_app;
    std::unique_ptr<QWidget> m_window;
    std::shared_ptr<SipJoinModel> m_join;
    std::shared_ptr<MoreCvUsersModel> m_users;

    HomePageContext context() const { return userstest::usersContext(m_join, m_app.session, m_users); }

    QWidget *show(QWidget *page)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(520, 780);
        ui::installRootView(m_window.get());
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(page);
        m_window->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_window.get())); }();
        return page;
    }

    QString path(const QString &name)
    {
        const QString out = testenv::binaryDir() + QStringLiteral("/screenshots/users_") + name + QStringLiteral(".png");
        QDir().mkpath(QFileInfo(out).absolutePath());
        return out;
    }

    void shot(const QString &name)
    {
        testenv::nothingMoreWithin(250); // the frame settles: nothing more moves before the grab
        QVERIFY(m_window->grab().save(path(name)));
    }

    // The screen around the window: pop-up menus are windows of their own.
    void screenShot(const QString &name)
    {
        testenv::nothingMoreWithin(250); // the frame settles, the menu included
        const QRect area = m_window->frameGeometry();
        QVERIFY(QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(path(name)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_central.start());
        QVERIFY(m_node.start());
    }

    void init()
    {
        jt::resetDoubles(m_central, m_node);
        m_app.reset();
        m_join = userstest::selectNode(m_node, QStringLiteral("admin"));
        m_users = std::make_shared<MoreCvUsersModel>();
    }

    void cleanup()
    {
        if (auto *nav = ui::Navigator::root())
            nav->popAll();
        m_window.reset();
        m_join.reset();
        m_app.close();
    }

    void list()
    {
        const Json items = Json::array({user("carol", "Carol Jones", {"1001"}), user("ann@example.org", "Ann Lee", {"1002", "1003"}),
                                        user("bob", "Bob Baker", userstest::numbers(2001, 7)), user("x@example.org", "")});
        m_node.on(QStringLiteral("MORE_USERS"), Reply::json(userstest::usersReply(items)));
        auto *page = static_cast<CvUsersPage *>(show(new CvUsersPage(context())));
        QTRY_COMPARE(page->rowWidgets().size(), 4);
        QTRY_VERIFY(!page->state()->loading());
        QVERIFY(page->floatingGroup()->isVisible());
        QVERIFY(page->floatingGroup()->geometry().bottom() <= page->height() - CvUsersPage::kFloatingBottom);
        // In the hub the page has no back button.
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("backButton"))->isVisible());
        shot(QStringLiteral("list"));
    }

    void blockedUserDetail()
    {
        auto *page = static_cast<CvUserDetailPage *>(
            show(new CvUserDetailPage(userstest::record(user("bob@example.org", "Bob Baker", {"201", "202", "203"}, "carol")), m_join, m_app.session)));
        QCOMPARE(page->blockRow()->text(), QStringLiteral("Unblock this Caller"));
        shot(QStringLiteral("detail_blocked"));
        // Removing asks first.
        page->removeRow()->click();
        QTRY_VERIFY(userstest::alertOpen());
        shot(QStringLiteral("detail_remove_asks"));
        QVERIFY(userstest::answerAlert(QStringLiteral("Cancel")));
        QTRY_VERIFY(!userstest::alertOpen());
        // A request on its way: the row waits with its indicator.
        m_node.on(QStringLiteral("BLOCK_USER"), Reply::never());
        page->blockRow()->click();
        QTRY_VERIFY(page->blockRow()->isBusy());
        shot(QStringLiteral("detail_blocking"));
    }

    void addFormWithRoleMenu()
    {
        auto *page = static_cast<AdminAddUserPage *>(show(new AdminAddUserPage(m_join)));
        page->state()->email.setText(QStringLiteral("ann@example.org"));
        page->state()->firstname.setText(QStringLiteral("Ann"));
        page->_showPopupRoles();
        QTRY_VERIFY(page->roleMenu()->isVisible());
        // The menu opens at the role field's top-left corner.
        QCOMPARE(page->roleMenu()->pos(), page->roleField()->mapToGlobal(QPoint(0, 0)));
        screenShot(QStringLiteral("add_roles"));
        page->roleMenu()->close();

        // A submit that fails the checks: the message under the buttons.
        page->state()->email.setText(QStringLiteral("a@b"));
        page->state()->lastname.clear();
        page->submitButton()->click();
        QWidget *tile = page->findChild<QWidget *>(QStringLiteral("messageTile"));
        QTRY_VERIFY(tile->isVisible());
        testenv::drainEvents();
        page->findChild<QScrollArea *>()->ensureWidgetVisible(tile);
        shot(QStringLiteral("add_invalid"));
    }

    void editForm()
    {
        Json u = user("ann@example.org", "Ann Lee", {"201", "202"});
        u["roleid"] = "customer";
        show(new AdminEditUserPage(m_join, userstest::record(u)));
        shot(QStringLiteral("edit"));
    }
};

int main(int argc, char **argv)
{
    if (const int outer = testenv::rerunUnderXvfb(argc, argv, 280000); outer >= 0)
        return outer;
    QApplication app(argc, argv);
    TestUsersView test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_users_view.moc"
