#pragma once
// A floating group of buttons that the user can drag anywhere inside its parent. A press that moves less
// than the platform's drag distance stays a click on the button under it; a longer move drags the whole
// group (and the button under the press is not clicked). The group never leaves its parent's area, also
// when the parent shrinks.

#include <QFrame>
#include <QPoint>
#include <QPointer>

class QAbstractButton;
class QBoxLayout;

namespace ui {

class DraggableGroup : public QFrame {
    Q_OBJECT
public:
    explicit DraggableGroup(QWidget *parent, Qt::Orientation orientation = Qt::Vertical);

    void addButton(QAbstractButton *button);
    QList<QAbstractButton *> buttons() const { return m_buttons; }

    // Places the group at a corner of the parent with a margin (it can be dragged away afterwards).
    void placeAt(Qt::Corner corner, int margin = 20);
    // Moves the group, kept inside the parent.
    void moveClamped(const QPoint &topLeft);
    bool isDragging() const { return m_dragging; }

    // Where topLeft may go so that a group of the given size stays inside area.
    static QPoint clampInto(const QPoint &topLeft, const QSize &size, const QRect &area);

Q_SIGNALS:
    void moved(const QPoint &topLeft);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool handlePress(const QPoint &globalPos);
    bool handleMove(const QPoint &globalPos);
    bool handleRelease();

    QBoxLayout *m_box;
    QList<QAbstractButton *> m_buttons;
    QPointer<QWidget> m_parent;
    bool m_pressed = false;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPoint m_startPos;
};

} // namespace ui
