#pragma once
// BKRangeSlider: the kit's two-thumb range control on a vertical track (min at the top, max at the bottom),
// with marks and value labels beside it. The slider writes its thumbs into the owner's range instance (so an
// owner that keeps it reads the current values) and reports each drag start and update to onChanged with a
// fresh pair; a drag end reports nothing. The arithmetic is in range_slider_math.h.
//
// It takes the height its parent gives; a height of one thumb or less draws nothing. Only the vertical
// layout exists: a horizontal slider draws the same vertical one. UI thread only.

#include "kit/components/slider/range_slider_math.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <memory>

namespace kit {

class BKRangeSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMarksWidth = 10;
    static constexpr int kTrackWidth = 2;
    static constexpr int kLabelFontSize = 10;

    // initialRange: kept (the same instance) and updated in place; null starts at (min, max).
    BKRangeSlider(double min, double max, std::shared_ptr<BKSliderRange> initialRange,
                  std::function<void(const BKSliderRange &)> onChanged, double interval, double step = 0,
                  SliderType sliderType = SliderType::vertical, const QColor &activeColor = Qt::black,
                  const QColor &inactiveColor = Qt::gray, QWidget *parent = nullptr);

    std::shared_ptr<BKSliderRange> range() const { return m_range; }
    const SliderScale &scale() const { return m_scale; }
    // The thumb's square in widget coordinates (empty when the slider draws nothing).
    QRectF thumbRect(slider::Thumb thumb) const;

    QSize sizeHint() const override { return QSize(120, 300); }
    QSize minimumSizeHint() const override { return QSize(60, 0); }

protected:
    void paintEvent(QPaintEvent *) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void dragTo(double y);

    SliderScale m_scale;
    std::shared_ptr<BKSliderRange> m_range;
    std::function<void(const BKSliderRange &)> m_onChanged;
    SliderType m_type;
    QColor m_active;
    QColor m_inactive;
    std::optional<slider::Thumb> m_dragged;
};

} // namespace kit
