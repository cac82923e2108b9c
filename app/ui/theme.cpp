#include "ui/theme.h"

#include <QPalette>
#include <QWidget>

namespace theme {

void apply(QWidget *root)
{
    const QColor seed = QColor::fromRgba(kSeed);
    QPalette p = root->palette();
    p.setColor(QPalette::Window, QColor(0xFD, 0xFB, 0xFF));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, QColor(0x1A, 0x1C, 0x1E));
    p.setColor(QPalette::WindowText, QColor(0x1A, 0x1C, 0x1E));
    p.setColor(QPalette::Highlight, seed);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Button, seed);
    p.setColor(QPalette::ButtonText, Qt::white);
    root->setPalette(p);
    root->setAutoFillBackground(true);
}

} // namespace theme
