#pragma once
// A screen of the booking road: on every draw it shows, through its flow slot, either its own content (made
// anew from the booking selections as they are now) or, in its place, the screen of the step after it
// (kept with its state while the flow stays on that step). An optional header stays above both (the
// checkout's title bar above the payment screen).

#include "booking/flow/booking_flow.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace booking {
class FlowSlot;
}

class RoadScreen : public QWidget {
    Q_OBJECT
public:
    explicit RoadScreen(booking::flow::Screen host, QWidget *parent = nullptr);

    // Draws the screen (or its successor) from the flow values and the booking selections as they are now.
    void redraw();

    // The successor shown now (null while the screen shows itself).
    QWidget *successor() const;

protected:
    // The screen's own content, made anew on each draw that shows it.
    virtual QWidget *buildContent() = 0;
    // A part kept above both; null for none. Made once, at the first draw.
    virtual QWidget *buildHeader() { return nullptr; }

private:
    QVBoxLayout *m_layout;
    QVBoxLayout *m_ownLayout;
    booking::FlowSlot *m_slot;
    bool m_headerMade = false;
    QPointer<QWidget> m_content;
};

// A body with a bar fixed over its lower edge (the bar keeps its own height; the body fills the frame and
// leaves room under its content so that the bar hides nothing).
class BottomBarFrame : public QWidget {
    Q_OBJECT
public:
    BottomBarFrame(QWidget *body, QWidget *bar, QWidget *parent = nullptr);
    QWidget *bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *m_body;
    QWidget *m_bar;
};
