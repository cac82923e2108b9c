#pragma once
// The base of the kit's parts that paint their items themselves (the country list, the segment and tab bars,
// the rating filter): a tap chooses the item it was pressed on, and only when the press is released over
// that same item. A press on one item and a release on another, on a gap or outside chooses nothing, as a
// button does when the pointer slides off it. UI thread only.

#include <QWidget>

class PaintedItems : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

protected:
    // The item a tap at pos would choose, or -1.
    virtual int itemAt(const QPointF &pos) const = 0;
    // A completed tap on the item at index.
    virtual void itemTapped(int index) = 0;

    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    int m_pressed = -1;
};
