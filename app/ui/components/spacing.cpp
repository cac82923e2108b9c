/*
 * Builds empty widgets that hold a fixed length along one axis and ask for nothing along the
 * other, leaving mouse and focus to their surroundings.
 */
#include "ui/components/spacing.h"

#include <QtMath>

namespace {
void makeInert(QWidget *w)
{
    // Nothing to draw and nothing to click: the parent shows through and gets the events.
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    w->setAttribute(Qt::WA_NoSystemBackground);
    w->setAutoFillBackground(false);
    w->setFocusPolicy(Qt::NoFocus);
}
} // namespace

VerticalSpacing::VerticalSpacing(int height, QWidget *parent) : QWidget(parent), m_height(height)
{
    makeInert(this);
    setObjectName(QStringLiteral("VerticalSpacing"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
}

HorizontalSpacing::HorizontalSpacing(double width, QWidget *parent) : QWidget(parent), m_width(width)
{
    makeInert(this);
    setObjectName(QStringLiteral("HorizontalSpacing"));
    // Goes through sizeHint() so that the fixed width and the hint round alike: 7.5 becomes 8 in
    // both.
    setFixedWidth(sizeHint().width());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Minimum);
}

QSize HorizontalSpacing::sizeHint() const { return QSize(qRound(m_width), 0); }
