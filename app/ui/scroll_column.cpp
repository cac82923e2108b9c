/*
 * Limits content to a maximum width by nesting a column widget in a horizontal layout, and can put
 * that inside a vertically scrolling area.
 */
#include "ui/scroll_column.h"

#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace ui {

QVBoxLayout *centredColumn(QWidget *host, int maxWidth, const QMargins &margins)
{
    auto *centre = new QHBoxLayout(host);
    centre->setContentsMargins(margins);
    auto *column = new QWidget(host);
    // The layout centres a widget that may not fill its cell: with a 1000 wide host, side margins
    // of 20 and maxWidth 640, the column starts at 20 + (960 - 640) / 2 = 180.
    column->setMaximumWidth(maxWidth);
    centre->addWidget(column);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

ScrollColumn scrollColumn(QWidget *parent, int maxWidth, const QMargins &margins)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *canvas = new QWidget;
    QVBoxLayout *column = centredColumn(canvas, maxWidth, margins);
    scroll->setWidget(canvas);
    return {scroll, column};
}

} // namespace ui
