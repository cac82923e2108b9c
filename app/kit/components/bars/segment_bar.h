#pragma once
// An underlined row of segments that share the window's width; a tap selects one and reports it. The items
// are drawn 0 wide on the first frame and take their share from the next (the bar learns the window's width
// one turn of the event loop after it is made). UI thread only.

#include "kit/components/painted_items.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

struct GenericItem {
    QString title;
    bool operator==(const GenericItem &) const = default;
};

enum class SegmentType { segmentType1, segmentType2, segmentType3, segmentType4, segmentType5, segmentType6 };
QString toString(SegmentType type); // "SegmentType.segmentType1"

// The bar's height for a type: by its position, 100 for the first, 40 for the second and third, 110 for the
// fourth and fifth, 40 for any later one.
int segmentBarHeight(SegmentType type);

class BKSegmentBar : public PaintedItems {
    Q_OBJECT
public:
    // items must not be empty (there is no first item to select otherwise): an empty list throws
    // std::invalid_argument.
    BKSegmentBar(std::function<void(const GenericItem &)> onSelect, QList<GenericItem> items,
                 SegmentType segmentType = SegmentType::segmentType1, QWidget *parent = nullptr);

    const GenericItem &selectedItem() const { return m_selected; }
    double itemWidth() const { return m_items.isEmpty() ? 0 : m_width / m_items.size(); }
    // The item's rectangle as drawn (0 wide before the width is known).
    QRectF itemRect(int index) const;
    bool isSelected(int index) const { return m_items.value(index).title == m_selected.title; }

    // A tap on the item at index: selects it and reports it.
    void select(int index);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    int itemAt(const QPointF &pos) const override;
    void itemTapped(int index) override { select(index); }

private:
    std::function<void(const GenericItem &)> m_onSelect;
    QList<GenericItem> m_items;
    SegmentType m_type;
    GenericItem m_selected;
    double m_width = 0;
};
