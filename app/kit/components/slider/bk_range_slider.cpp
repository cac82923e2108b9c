/*
 * Draws a vertical two-thumb slider and turns drags into range changes. Positions are computed
 * from the current height and range on each use, so a resize needs no extra work. A press stores
 * the thumb it hits in m_dragged, moves pass the pointer to dragTo, and release clears it. The
 * range is shared with the owner, so a change the owner makes to it shows only at the next
 * repaint.
 */
#include "kit/components/slider/bk_range_slider.h"

#include "kit/components/texts/custom_texts.h"
#include "kit/components/ratings/rating_rules.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace kit {

// A null initialRange is replaced here, so m_range is never null and the other methods use it
// unchecked. A range that is handed in is taken as it is, without clamping to min and max.
BKRangeSlider::BKRangeSlider(double min, double max, std::shared_ptr<BKSliderRange> initialRange,
                             std::function<void(const BKSliderRange &)> onChanged, double interval, double step,
                             SliderType sliderType, const QColor &activeColor, const QColor &inactiveColor,
                             QWidget *parent)
    : QWidget(parent), m_scale{min, max, interval, step},
      m_range(initialRange ? std::move(initialRange) : std::make_shared<BKSliderRange>(min, max)),
      m_onChanged(std::move(onChanged)), m_type(sliderType), m_active(activeColor), m_inactive(inactiveColor)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
}

// trackPosition counts from the top of the track, which lies one thumb radius below the widget's
// top. The same number is therefore the thumb's top edge, and its centre falls on the value.
QRectF BKRangeSlider::thumbRect(slider::Thumb thumb) const
{
    // An empty rectangle contains no point, so presses on a slider this short grab neither thumb.
    if (slider::trackLength(height()) <= 0)
        return {};
    const double value = thumb == slider::Thumb::start ? m_range->start : m_range->end;
    const double top = slider::trackPosition(m_scale, height(), value);
    return QRectF(0, top, slider::kThumbDiameter, slider::kThumbDiameter);
}

void BKRangeSlider::paintEvent(QPaintEvent *)
{
    const double h = height();
    const double track = slider::trackLength(h);
    if (track <= 0)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // One radius is left free above and below the track, so a thumb at min or max still fits
    // inside the widget.
    const double top = slider::kThumbRadius;
    // Left to right: an empty column 10 wide, the track, the marks, the labels.
    const double trackLeft = slider::kThumbRadius;
    // Both offsets count from the top of the track. An empty or reversed stretch draws nothing, as
    // when start equals end.
    auto bar = [&](double y0, double y1, const QColor &color) {
        if (y1 <= y0)
            return;
        QPainterPath path;
        path.addRoundedRect(QRectF(trackLeft, top + y0, kTrackWidth, y1 - y0), kTrackWidth / 2.0, kTrackWidth / 2.0);
        p.fillPath(path, color);
    };
    bar(0, track, m_inactive);
    bar(slider::trackPosition(m_scale, h, m_range->start), slider::trackPosition(m_scale, h, m_range->end), m_active);

    const QList<double> marks = slider::markValues(m_scale);
    const double marksLeft = trackLeft + kTrackWidth;
    const double labelsLeft = marksLeft + kMarksWidth;
    p.setFont(textFont(kLabelFontSize, 400));
    const QFontMetricsF fm(p.font());
    for (int i = 0; i < marks.size(); ++i) {
        const double y = top + slider::markOffset(i, int(marks.size()), track);
        const QColor color = slider::markInRange(marks.at(i), *m_range) ? m_inactive : m_active;
        // The half-pixel shift centres the one-pixel mark on y, and the label's box is centred on
        // the same y.
        p.fillRect(QRectF(marksLeft, y - 0.5, kMarksWidth, 1), color);
        p.setPen(color);
        const QRectF label(labelsLeft, y - fm.height() / 2, width() - labelsLeft, fm.height());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, rating::realText(marks.at(i)));
    }

    // The end thumb over the start thumb.
    p.setPen(Qt::NoPen);
    p.setBrush(m_active);
    p.drawEllipse(thumbRect(slider::Thumb::start));
    p.drawEllipse(thumbRect(slider::Thumb::end));
}

void BKRangeSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPointF pos = event->position();
    // The end thumb is painted on top, so it is the one a press on both takes.
    if (thumbRect(slider::Thumb::end).contains(pos))
        m_dragged = slider::Thumb::end;
    else if (thumbRect(slider::Thumb::start).contains(pos))
        m_dragged = slider::Thumb::start;
    else
        return;
    // The press itself counts as a drag to the pointer, so the thumb can move and onChanged can
    // fire before the mouse does.
    dragTo(pos.y());
}

void BKRangeSlider::mouseMoveEvent(QMouseEvent *event)
{
    // m_dragged is set only by a press on a thumb, so moves that began elsewhere change nothing.
    if (m_dragged)
        dragTo(event->position().y());
}

void BKRangeSlider::mouseReleaseEvent(QMouseEvent *)
{
    if (m_dragged) {
        m_dragged.reset();
        update();
    }
}

void BKRangeSlider::dragTo(double y)
{
    // Callers make sure m_dragged is set. With no result the range stays as it was and nothing is
    // reported.
    const auto next = slider::dragTo(m_scale, height(), *m_dragged, y, *m_range);
    if (!next)
        return;
    *m_range = *next;
    update();
    // The shared range is written before this call, so an owner reading its own instance in the
    // callback sees the new values.
    if (m_onChanged)
        m_onChanged(BKSliderRange(m_range->start, m_range->end));
}

} // namespace kit
