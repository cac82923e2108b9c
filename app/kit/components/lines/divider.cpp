/*
 * Paints a solid bar in a widget whose height is rounded up to whole pixels.
 */
#include "kit/components/lines/divider.h"

#include <QPainter>

#include <cmath>

namespace kit {

Divider::Divider(double height, QColor color, QWidget *parent)
    : QWidget(parent), m_height(height), m_color(std::move(color))
{
    // 2.5 reserves 3 pixels, and 0 or less still reserves 1; painting uses the unrounded height.
    setFixedHeight(std::max(1, int(std::ceil(height))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(QRectF(0, 0, width(), std::max(0.0, m_height)), m_color);
}

// The bar has no parent yet; the caller has to place it.
Divider *divider(double height, std::optional<QColor> color)
{
    return new Divider(height, color.value_or(QColor::fromRgba(kDividerColor)));
}

} // namespace kit
