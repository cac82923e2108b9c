#pragma once
// The users of one PBX node (hub page 8, "Users"; also pushed by the call records): one card per user with
// the picture, "Me" / the name / "Unknown", the extension numbers and an information button that opens the
// user's detail; a draggable group of a search button and an add button. The logic is CvUsersPageState.
//
// Controls by objectName: "usersList" (the list column), "userRow" (each row; its "userAvatar",
// "userTitle", "userSubtitle", "userInfo"), "usersBusy", "floatingGroup" with "searchButton" and
// "addButton", "backButton" (shown only when the page was pushed).

#include "widgets/cvUsers/cv_users_page_state.h"

#include <QList>
#include <QWidget>

class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace ui {
class BusyIndicator;
class DraggableGroup;
class PageScaffold;
}

class CvUsersPage : public QWidget {
    Q_OBJECT
public:
    // The group stays this far above the bottom edge.
    static constexpr int kFloatingBottom = 50;

    // The state reads the node, the users list and the session of context.
    explicit CvUsersPage(const HomePageContext &context, QWidget *parent = nullptr);
    ~CvUsersPage() override;

    CvUsersPageState *state() const { return m_state; }
    QList<QWidget *> rowWidgets() const { return m_rows; }
    ui::DraggableGroup *floatingGroup() const { return m_group; }
    QToolButton *searchButton() const { return m_search; }
    QToolButton *addButton() const { return m_add; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // The constructor's parts: the list's column in its scroll area, and the search and add buttons that
    // float over it.
    QWidget *buildList();
    void buildFloatingGroup();
    void render();
    void keepGroupInside();

    CvUsersPageState *m_state;
    ui::PageScaffold *m_scaffold = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QList<QWidget *> m_rows;
    QList<CvUsersPageState::Row> m_drawn;
    ui::BusyIndicator *m_busy = nullptr;
    ui::DraggableGroup *m_group = nullptr;
    QToolButton *m_search = nullptr;
    QToolButton *m_add = nullptr;
    bool m_groupPlaced = false;
};
