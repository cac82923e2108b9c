/*
 * Lets a floating group be dragged by a press on one of its buttons, seen through the event
 * filter, or on the frame itself, seen by its own mouse handlers. Both feed the same press, move
 * and release steps, which share the press state. Position changes go through moveClamped(), which
 * holds the group inside the parent.
 */
#include "ui/draggable_group.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QMouseEvent>

namespace ui {

DraggableGroup::DraggableGroup(QWidget *parent, Qt::Orientation orientation) : QFrame(parent), m_parent(parent)
{
    setObjectName(QStringLiteral("draggableGroup"));
    m_box = new QBoxLayout(orientation == Qt::Vertical ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    m_box->setContentsMargins(0, 0, 0, 0);
    m_box->setSpacing(12);
    // The group always takes the size its layout asks for, so it grows with its buttons.
    m_box->setSizeConstraint(QLayout::SetFixedSize);
    if (parent)
        parent->installEventFilter(this);
}

void DraggableGroup::addButton(QAbstractButton *button)
{
    m_box->addWidget(button);
    m_buttons << button;
    button->installEventFilter(this);
    adjustSize();
}

QPoint DraggableGroup::clampInto(const QPoint &topLeft, const QSize &size, const QRect &area)
{
    // QRect::right() is the last pixel inside, hence the + 1: an area 300 wide from 0 and a group
    // of 60 give 240. A group of 400 would give -100, raised to 0, which pins it to the left edge
    // and keeps the lower bound of std::clamp from passing the upper.
    const int maxX = std::max(area.left(), area.right() + 1 - size.width());
    const int maxY = std::max(area.top(), area.bottom() + 1 - size.height());
    return QPoint(std::clamp(topLeft.x(), area.left(), maxX), std::clamp(topLeft.y(), area.top(), maxY));
}

void DraggableGroup::moveClamped(const QPoint &topLeft)
{
    const QPoint target = m_parent ? clampInto(topLeft, size(), m_parent->rect()) : topLeft;
    // Stopping here means moved() is sent only for a real change of position.
    if (target == pos())
        return;
    move(target);
    Q_EMIT moved(target);
}

void DraggableGroup::placeAt(Qt::Corner corner, int margin)
{
    if (!m_parent)
        return;
    // The right and bottom positions depend on the current size: width 60 and margin 20 in a
    // parent 300 wide give 220.
    adjustSize();
    const QRect area = m_parent->rect();
    const int left = area.left() + margin, right = area.right() + 1 - margin - width();
    const int top = area.top() + margin, bottom = area.bottom() + 1 - margin - height();
    switch (corner) {
    case Qt::TopLeftCorner:
        moveClamped({left, top});
        break;
    case Qt::TopRightCorner:
        moveClamped({right, top});
        break;
    case Qt::BottomLeftCorner:
        moveClamped({left, bottom});
        break;
    case Qt::BottomRightCorner:
        moveClamped({right, bottom});
        break;
    }
}

bool DraggableGroup::handlePress(const QPoint &globalPos)
{
    m_pressed = true;
    m_dragging = false;
    // Global coordinates, because local ones would shift as the group moves under the pointer.
    m_pressGlobal = globalPos;
    m_startPos = pos();
    // The button must still get the press, or a plain click would not work.
    return false;
}

bool DraggableGroup::handleMove(const QPoint &globalPos)
{
    if (!m_pressed)
        return false;
    const QPoint delta = globalPos - m_pressGlobal;
    // Horizontal and vertical distance are added: with a limit of 10, a move of (4, 5) stays a
    // click and (6, 4) starts a drag. Once dragging, the limit no longer applies, so the group can
    // return to its start.
    if (!m_dragging && delta.manhattanLength() < QApplication::startDragDistance())
        return false;
    if (!m_dragging) {
        m_dragging = true;
        // The button under the press must not fire when the press ends a drag.
        for (QAbstractButton *button : std::as_const(m_buttons))
            button->setDown(false);
    }
    // Measured from the start position, not step by step, so a group held at an edge lines up with
    // the pointer again on the way back.
    moveClamped(m_startPos + delta);
    // Keeps the move from the button, which would otherwise set itself down again under the
    // pointer.
    return true;
}

bool DraggableGroup::handleRelease()
{
    m_pressed = false;
    const bool wasDragging = m_dragging;
    m_dragging = false;
    // The release still reaches the button, which clears its pressed state; not being down, it does not click.
    Q_UNUSED(wasDragging);
    return false;
}

bool DraggableGroup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_parent) {
        // Clamps the present position anew: a group 60 wide at x 240 goes to 140 when the parent
        // shrinks from 300 to 200.
        if (event->type() == QEvent::Resize)
            moveClamped(pos());
        return false;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(watched); button && m_buttons.contains(button)) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(event);
            if (me->button() == Qt::LeftButton)
                return handlePress(me->globalPosition().toPoint());
            break;
        }
        case QEvent::MouseMove:
            return handleMove(static_cast<QMouseEvent *>(event)->globalPosition().toPoint());
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                return handleRelease();
            break;
        default:
            break;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void DraggableGroup::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        handlePress(event->globalPosition().toPoint());
    // Accepted so that a press in a gap between buttons does not pass on to the parent.
    event->accept();
}

void DraggableGroup::mouseMoveEvent(QMouseEvent *event)
{
    handleMove(event->globalPosition().toPoint());
    event->accept();
}

void DraggableGroup::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        handleRelease();
    event->accept();
}

} // namespace ui
