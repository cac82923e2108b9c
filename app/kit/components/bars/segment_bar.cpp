/*
 * Draws a row of equal-width titles with an underline each and keeps one of them selected.
 * itemRect and itemAt are the two directions of the same division: one gives the area to paint for
 * an index, the other the index under a point. select stores the chosen item, repaints and then
 * reports it. The height depends only on the segment type.
 */
#include "kit/components/bars/segment_bar.h"

#include "kit/components/kit_look.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <stdexcept>

// Numbers start at 1 in the text, so the enum value 0 gives "SegmentType.segmentType1".
QString toString(SegmentType type)
{
    return QStringLiteral("SegmentType.segmentType%1").arg(int(type) + 1);
}

int segmentBarHeight(SegmentType type)
{
    switch (int(type)) {
    case 0:
        return 100;
    case 1:
    case 2:
        return 40;
    case 3:
    case 4:
        return 110;
    default:
        return 40;
    }
}

namespace {

// Runs while the constructor initialises its members, so an empty list makes the construction
// itself throw and no bar exists without a selection.
const GenericItem &firstOf(const QList<GenericItem> &items)
{
    if (items.isEmpty())
        throw std::invalid_argument("BKSegmentBar needs at least one item");
    return items.first();
}

} // namespace

// The first item starts selected without a call to onSelect. It is read from m_items, as the
// parameter has been moved from by then, so m_items must stay declared before m_selected.
BKSegmentBar::BKSegmentBar(std::function<void(const GenericItem &)> onSelect, QList<GenericItem> items,
                           SegmentType segmentType, QWidget *parent)
    : PaintedItems(parent), m_onSelect(std::move(onSelect)), m_items(std::move(items)), m_type(segmentType),
      m_selected(firstOf(m_items))
{
    setFixedHeight(segmentBarHeight(m_type));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    QPointer<BKSegmentBar> self(this);
    // Put off to the next turn of the event loop, because during construction the bar may not yet
    // have been placed in its window.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        // The width of the window the bar is in (the screen's when it is not in one yet).
        QWidget *window = self->window();
        self->m_width = window && window != self.data() ? window->width() : self->width();
        self->update();
    });
}

QRectF BKSegmentBar::itemRect(int index) const
{
    const double w = itemWidth();
    return {index * w, 0, w, double(height())};
}

// An index outside the list is ignored, which covers the -1 that itemAt gives for a miss.
// Selecting the current item again still reports it.
void BKSegmentBar::select(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    m_selected = m_items.at(index);
    update();
    if (m_onSelect)
        m_onSelect(m_selected);
}

QSize BKSegmentBar::sizeHint() const
{
    return {int(m_width), segmentBarHeight(m_type)};
}

void BKSegmentBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < m_items.size(); ++i) {
        const QRectF r = itemRect(i);
        if (r.width() <= 0)
            continue;
        const bool selected = isSelected(i);
        // Three parts spread over the height: 10 of space at the top, the title, the underline at the bottom.
        const QFont font = kitlook::font(16, selected ? 700 : 600);
        p.setFont(font);
        p.setPen(selected ? kitlook::accent() : kitlook::text());
        const QFontMetricsF fm(font);
        const double lineHeight = selected ? 2 : 1;
        // The space left over is split evenly above and below the title. With height 40, a font 20
        // high and the selected line of 2, 8 remain, so the title starts at 10 + 4 = 14.
        const double free = r.height() - 10 - fm.height() - lineHeight;
        const QRectF titleRect(r.left(), 10 + free / 2, r.width(), fm.height());
        p.drawText(titleRect, Qt::AlignCenter | Qt::TextSingleLine,
                   fm.elidedText(m_items.at(i).title, Qt::ElideRight, r.width()));
        const QRectF line(r.left(), r.bottom() - lineHeight, r.width(), lineHeight);
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(line, 1, 1); // rounded ends, radius 10 clamped to the line's half height
            p.fillPath(path, kitlook::accent());
        } else {
            QColor c = kitlook::inactive();
            c.setAlphaF(0.5);
            p.fillRect(line, c);
        }
    }
}

int BKSegmentBar::itemAt(const QPointF &pos) const
{
    // The width test avoids a division by zero. The test for a negative x is needed because int()
    // cuts towards zero, so -0.5 would otherwise count as item 0. With items 100 wide, x 250 gives
    // index 2, which is a miss if there are only two.
    const double w = itemWidth();
    if (w <= 0 || pos.x() < 0)
        return -1;
    const int index = int(pos.x() / w);
    return index < m_items.size() ? index : -1;
}
