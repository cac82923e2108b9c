#pragma once
// The call records page (hub page 1): the tab bar in the app bar, the record rows of the current tab, the
// All tab's paging buttons and the floating dial-pad button. The logic is PBXCDRPageState; this view draws
// its rows and hands the taps back. Row widgets are reused from one load to the next, so paging keeps the
// page's memory flat.
//
// Controls by objectName: "tab_0".."tab_2", "cdrRow" (each row), "pageBack", "pageForward", "dialpad",
// "cdrBusy".

#include "widgets/myPhone/pbx_cdr_page_state.h"

#include <QList>
#include <QWidget>

class QPushButton;
class QToolButton;
class QVBoxLayout;
class QFrame;
class CdrRowCard;

namespace ui {
class BusyIndicator;
}

class PBXCDRPage : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxBodyWidth = 430;

    // context: see PBXCDRPageState.
    PBXCDRPage(QString ownExtension, HomePageContext context, QWidget *parent = nullptr);
    ~PBXCDRPage() override;

    PBXCDRPageState *state() const { return m_state; }
    QPushButton *tabButton(int index) const { return m_tabs.value(index); }
    QFrame *tabUnderline(int index) const { return m_underlines.value(index); }
    // The rows shown now, in order.
    QList<QWidget *> visibleRows() const;
    QToolButton *backButton() const { return m_back; }
    QToolButton *forwardButton() const { return m_forward; }
    QToolButton *dialpadButton() const { return m_dialpad; }
    ui::BusyIndicator *busyIndicator() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void placeFloatingButton();

    PBXCDRPageState *m_state;
    QList<QPushButton *> m_tabs;
    QList<QFrame *> m_underlines;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<CdrRowCard *> m_rows;
    QWidget *m_pagingRow = nullptr;
    QToolButton *m_back = nullptr;
    QToolButton *m_forward = nullptr;
    QToolButton *m_dialpad = nullptr;
    ui::BusyIndicator *m_busy = nullptr;
};
