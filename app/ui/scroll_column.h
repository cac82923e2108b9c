#pragma once
// The body of a page that keeps its content readable on a wide window: a column of at most a fixed width,
// centred in its host, optionally in a scroll area of its own.

#include <QMargins>

class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace ui {

// A column of at most maxWidth, centred in host with margins around it (host gets the centring layout).
// Gives the column's layout, which has no margins of its own; the column is its parentWidget().
QVBoxLayout *centredColumn(QWidget *host, int maxWidth, const QMargins &margins);

struct ScrollColumn {
    QScrollArea *scroll; // no frame and no horizontal bar; the column's canvas is its widget
    QVBoxLayout *column; // as centredColumn() gives it
};

// A scroll area, child of parent, whose canvas holds a centredColumn(canvas, maxWidth, margins).
ScrollColumn scrollColumn(QWidget *parent, int maxWidth, const QMargins &margins);

} // namespace ui
