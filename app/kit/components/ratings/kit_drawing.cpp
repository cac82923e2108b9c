#include "kit/components/ratings/kit_drawing.h"

#include "ui/theme.h"

#include <QFontDatabase>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace kit {

namespace {

QPainterPath starPath(const QRectF &box)
{
    // The Material star: five points, the inner radius about 0.38 of the outer, a little below the centre.
    const QPointF c(box.center().x(), box.top() + box.height() * 0.54);
    const double outer = box.width() * 0.48;
    const double inner = outer * 0.40;
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? outer : inner;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

} // namespace

QFont kitFont(qreal pixelSize, int weight)
{
    static const bool haveLato = QFontDatabase::families().contains(QStringLiteral("Lato"));
    QFont font = haveLato ? QFont(QStringLiteral("Lato")) : theme::baseFont();
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::Weight(std::clamp(weight, 100, 900)));
    return font;
}

void paintStar(QPainter &painter, const QRectF &box, StarIcon icon, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = starPath(box);
    const double line = std::max(1.0, box.width() / 12);
    switch (icon) {
    case StarIcon::filled:
        painter.fillPath(path, color);
        break;
    case StarIcon::halfFilled:
        painter.save();
        painter.setClipRect(QRectF(box.left(), box.top(), box.width() / 2, box.height()));
        painter.fillPath(path, color);
        painter.restore();
        painter.strokePath(path, QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    case StarIcon::empty:
        painter.strokePath(path, QPen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        break;
    }
    painter.restore();
}

void paintCheck(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.moveTo(box.left() + box.width() * 0.18, box.top() + box.height() * 0.52);
    path.lineTo(box.left() + box.width() * 0.40, box.top() + box.height() * 0.74);
    path.lineTo(box.left() + box.width() * 0.84, box.top() + box.height() * 0.28);
    painter.strokePath(path, QPen(color, std::max(1.5, box.width() / 8), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    painter.restore();
}

void paintChevron(QPainter &painter, const QRectF &box, bool right, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double x0 = box.left() + box.width() * (right ? 0.38 : 0.62);
    const double x1 = box.left() + box.width() * (right ? 0.62 : 0.38);
    QPainterPath path;
    path.moveTo(x0, box.top() + box.height() * 0.25);
    path.lineTo(x1, box.center().y());
    path.lineTo(x0, box.top() + box.height() * 0.75);
    painter.strokePath(path, QPen(color, std::max(1.5, box.width() / 10), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.restore();
}

void paintCalendarGlyph(QPainter &painter, const QRectF &box, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = box.width();
    const QRectF body(box.left() + w * 0.15, box.top() + w * 0.2, w * 0.7, w * 0.66);
    const double line = std::max(1.2, w / 14);
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(body, w * 0.06, w * 0.06);
    painter.fillRect(QRectF(body.left(), body.top(), body.width(), body.height() * 0.24), color);
    painter.drawLine(QPointF(body.left() + w * 0.18, box.top() + w * 0.1), QPointF(body.left() + w * 0.18, body.top() + w * 0.08));
    painter.drawLine(QPointF(body.right() - w * 0.18, box.top() + w * 0.1), QPointF(body.right() - w * 0.18, body.top() + w * 0.08));
    for (int r = 0; r < 2; ++r) {
        for (int c = 0; c < 3; ++c) {
            const QRectF dot(body.left() + w * (0.1 + c * 0.19), body.top() + body.height() * (0.42 + r * 0.28), w * 0.1, w * 0.1);
            painter.fillRect(dot, color);
        }
    }
    painter.restore();
}

} // namespace kit
