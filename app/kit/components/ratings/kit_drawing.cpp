/*
 * Turns a star kind into its icon-font character and draws such characters as centred text, sized
 * to the height of their box.
 */
#include "kit/components/ratings/kit_drawing.h"

#include "kit/theme/kit_fonts.h"

#include <QPainter>

namespace kit {

char16_t starGlyph(StarIcon icon)
{
    switch (icon) {
    case StarIcon::filled:
        return glyphs::star;
    case StarIcon::halfFilled:
        return glyphs::starHalf;
    case StarIcon::empty:
        return glyphs::starBorder;
    }
    return glyphs::starBorder;
}

void paintGlyph(QPainter &painter, const QRectF &box, char16_t glyph, const QColor &color)
{
    // Save and restore leave the caller's font and pen unchanged.
    painter.save();
    painter.setFont(iconFont(box.height()));
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, QString(QChar(glyph)));
    painter.restore();
}

} // namespace kit
