#include "booking/template1/main/road_screen.h"

#include "booking/flow/flow_slot.h"

#include <QVBoxLayout>

RoadScreen::RoadScreen(booking::flow::Screen host, QWidget *parent) : QWidget(parent), m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("RoadScreen { background: white; }"));
    auto *own = new QWidget;
    m_ownLayout = new QVBoxLayout(own);
    m_ownLayout->setContentsMargins(0, 0, 0, 0);
    m_ownLayout->setSpacing(0);
    m_slot = new booking::FlowSlot(host, own, this);
    m_layout->addWidget(m_slot, 1);
}

QWidget *RoadScreen::successor() const { return m_slot->successor(); }

void RoadScreen::redraw()
{
    if (!m_headerMade) {
        m_headerMade = true;
        if (QWidget *header = buildHeader())
            m_layout->insertWidget(0, header);
    }
    if (m_slot->showChosen() != m_slot->host())
        return;
    // A draw often runs from a click inside the content it replaces: the old widgets go on the next turn.
    if (m_content) {
        m_content->hide();
        m_ownLayout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = buildContent();
    m_ownLayout->addWidget(m_content, 1);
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
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height() - h, width(), h);
}
