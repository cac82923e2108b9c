/*
 * Each redraw replaces the header, then shows either freshly built content or the successor whose
 * kind the subclass reports. A RoadScreen successor is redrawn in turn, so one call runs down the
 * whole chain of steps. The frame at the end places a bar over a body by hand, without a layout.
 */
#include "booking/template1/main/road_screen.h"

#include <QVBoxLayout>

RoadScreen::RoadScreen(QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("RoadScreen { background: white; }"));
}

// A draw often runs from a click inside the content it replaces: the old widgets go on the next turn.
void RoadScreen::drop(QPointer<QWidget> &widget)
{
    if (!widget)
        return;
    // Deletion waits for the event loop, so the widget is hidden now or it would stay visible
    // beside its replacement.
    widget->hide();
    m_layout->removeWidget(widget);
    widget->deleteLater();
    widget = nullptr;
}

void RoadScreen::redraw()
{
    drop(m_header);
    if (QWidget *header = buildHeader()) {
        m_header = header;
        m_layout->insertWidget(0, header);
    }
    const QString kind = successorKind();
    drop(m_content);
    if (kind.isEmpty()) {
        drop(m_successor);
        m_successorKind.clear();
        m_content = buildContent();
        m_layout->addWidget(m_content, 1);
        return;
    }
    // The second test catches a successor destroyed elsewhere: its QPointer is null although the
    // kind still matches.
    if (kind != m_successorKind || !m_successor) {
        drop(m_successor);
        m_successorKind = kind;
        m_successor = makeSuccessor(kind);
        m_layout->addWidget(m_successor, 1);
    }
    if (auto *next = qobject_cast<RoadScreen *>(m_successor.data()))
        next->redraw();
}

BottomBarFrame::BottomBarFrame(QWidget *body, QWidget *bar, QWidget *parent)
    : QWidget(parent), m_body(body), m_bar(bar)
{
    body->setParent(this);
    bar->setParent(this);
    bar->raise();
}

void BottomBarFrame::resizeEvent(QResizeEvent *)
{
    m_body->setGeometry(rect());
    // A frame 700 high with a bar hint of 60 puts the bar at y = 640.
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height() - h, width(), h);
}
