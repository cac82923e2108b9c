#pragma once
// The chat inbox (hub page 2): a progress indicator while loading, else one card per row (avatar, the peer's
// name over the time-ago, the last message, a forward arrow) and the floating compose button. The logic is
// CvChatInbox2PageState; this view draws its rows and hands the taps back.
//
// Controls by objectName: "inboxRow" (each row; "rowTitle", "rowTime", "rowSubtitle"), "compose",
// "inboxBusy".

#include "widgets/chat/chat_inbox_state.h"

#include <QList>
#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace ui {
class BusyIndicator;
}

class CvChatInbox2Page : public QWidget {
    Q_OBJECT
public:
    // context: what the inbox loads from and opens conversations with (see CvChatInbox2PageState).
    explicit CvChatInbox2Page(HomePageContext context, QWidget *parent = nullptr);
    ~CvChatInbox2Page() override;

    CvChatInbox2PageState *state() const { return m_state; }
    QList<QWidget *> rowWidgets() const { return m_rows; }
    QToolButton *composeButton() const { return m_compose; }
    ui::BusyIndicator *busyIndicator() const { return m_busy; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void placeFloatingButton();

    CvChatInbox2PageState *m_state;
    QWidget *m_listArea = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QWidget *> m_rows;
    QToolButton *m_compose = nullptr;
    ui::BusyIndicator *m_busy = nullptr;
};
