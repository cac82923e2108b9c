/*
 * Draws an open arc and turns it by timer. Showing the widget starts the timer and hiding stops
 * it; each tick advances the angle and asks for a repaint.
 */
#include "ui/busy_indicator.h"

#include "ui/theme.h"

#include <QPainter>
#include <QTimerEvent>

namespace ui {

namespace {
constexpr int kFrameMs = 16;
// A full turn takes 60 frames, about 0.96 seconds at 16 ms each.
constexpr int kDegreesPerFrame = 6;
constexpr int kArcDegrees = 270;
} // namespace

BusyIndicator::BusyIndicator(int diameter, QWidget *parent)
    : QWidget(parent), m_diameter(diameter), m_color(theme::scheme().primary)
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BusyIndicator::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int stroke = qMax(3, m_diameter / 10);
    QPen pen(m_color, stroke);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // The pen is centred on the arc's path, so the inset keeps the stroke and its round ends
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    // Qt counts arcs in sixteenths of a degree, counterclockwise; the negated start makes it turn
    // clockwise.
    p.drawArc(box, -m_angle * 16, kArcDegrees * 16);
}

void BusyIndicator::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_angle = (m_angle + kDegreesPerFrame) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent *) { m_timer.start(kFrameMs, this); }
void BusyIndicator::hideEvent(QHideEvent *) { m_timer.stop(); }

} // namespace ui
