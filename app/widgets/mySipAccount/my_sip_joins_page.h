#pragma once
// The joins page (hub page 4, "Connections"): the user's PBX nodes under JOINED and AVAILABLE, a tap on a row
// to work on that node, a row menu (Disconnect, Connect, Remove) and the add button that opens the
// join-request sheet. The logic is MySIPJoinsPageState; this view draws it and hands the taps back.
//
// Controls by objectName: "joinsBusy", "emptyHint", "joinsList" (the list column), "sectionHeading",
// "joinRow" (each row; its "joinTitle", "joinLogo" and "joinMore"), "addJoin"; in the row menu
// "menu_Disconnect", "menu_Connect", "menu_Remove"; in the join-request sheet "hostField", "hostMessage",
// "submitJoinRequest".

#include "widgets/mySipAccount/my_sip_joins_page_state.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class JoinRowCard;

namespace ui {
class BusyIndicator;
}

class MySIPJoinsPage : public QWidget {
    Q_OBJECT
public:
    // context: see MySIPJoinsPageState.
    explicit MySIPJoinsPage(HomePageContext context, QWidget *parent = nullptr);
    ~MySIPJoinsPage() override;

    MySIPJoinsPageState *state() const { return m_state; }
    QList<QWidget *> rowWidgets() const;
    QList<QLabel *> headings() const;
    QWidget *listColumn() const;
    QWidget *emptyHint() const;
    QToolButton *addButton() const { return m_add; }
    ui::BusyIndicator *busyIndicator() const { return m_busy; }

    // The row menu of a row (what its "more" button does); the sheet opens once the node has been asked.
    QCoro::Task<void> _onTapShowMoreMenu(MySIPJoinsPageState::Row row);
    // The join-request sheet (what the add button does): it opens a second later.
    void _BSMAddWithTextInput();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void placeOverlays();
    QWidget *buildMenuSheet(const MySIPJoinsPageState::Row &row, const MySIPJoinsPageState::RowMenu &menu);
    QWidget *buildJoinRequestSheet();

    MySIPJoinsPageState *m_state;
    ui::BusyIndicator *m_busy = nullptr;
    QWidget *m_empty = nullptr;
    QWidget *m_listArea = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_column = nullptr;
    QVBoxLayout *m_columnLayout = nullptr;
    QList<QWidget *> m_items; // headings and rows, rebuilt by each draw
    QToolButton *m_add = nullptr;
};
