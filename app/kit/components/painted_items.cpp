/*
 * Turns left-button press and release pairs into item taps, using the hit test and tap action that
 * subclasses supply.
 */
#include "kit/components/painted_items.h"

#include <QMouseEvent>

#include <utility>

void PaintedItems::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = itemAt(event->position());
    event->accept();
}

void PaintedItems::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the tap is handled, so each press can trigger at most one tap.
    const int pressed = std::exchange(m_pressed, -1);
    event->accept();
    if (pressed >= 0 && rect().contains(event->position().toPoint()) && itemAt(event->position()) == pressed)
        itemTapped(pressed);
}
