/*
 * Draws a dashed line by computing where each dash starts and stroking them one by one. The widget
 * hands its current size to the painter on each repaint, so a wider widget simply gets more
 * dashes.
 */
#include "kit/components/lines/dotted_line.h"

#include <QPainter>

#include <cmath>

QList<double> DottedLinePainter::dashStarts(double length) const
{
    QList<double> starts;
    const double step = dashLength + gap;
    // A step of zero or less would never reach the end of the loop.
    if (step <= 0)
        return starts;
    for (double x = 0; x < length; x += step)
        starts << x;
    return starts;
}

void DottedLinePainter::paint(QPainter *painter, const QSizeF &size) const
{
    QPen pen(color, strokeWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(pen);
    const bool horizontal = axis == Qt::Horizontal;
    const double edge = strokeWidth / 2;
    // The last dash may run past the end: a length of 17 starts one at 16 that ends at 19.
    for (double s : dashStarts(horizontal ? size.width() : size.height())) {
        if (horizontal)
            painter->drawLine(QPointF(s, edge), QPointF(s + dashLength, edge));
        else
            painter->drawLine(QPointF(edge, s), QPointF(edge, s + dashLength));
    }
    painter->restore();
}

BKDottedLine::BKDottedLine(double height, QWidget *parent) : QWidget(parent), m_height(height)
{
    setFixedHeight(std::max(1, int(std::ceil(height))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void BKDottedLine::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    m_painter.paint(&p, QSizeF(width(), height()));
}
