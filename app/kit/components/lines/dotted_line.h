#pragma once
// A dashed separator: dashes 3 long every 8 (gap 5) along the top edge of a band as wide as the parent
// allows, in dark grey with round caps. A band under 1 px high (0.2) still gets a 1 px widget, painted
// anti-aliased. UI thread.

#include <QColor>
#include <QList>
#include <QWidget>

class QPainter;

class DottedLinePainter {
public:
    QColor color = QColor::fromRgba(0xFF343434);
    double strokeWidth = 1;
    double gap = 5;
    double dashLength = 3;
    Qt::Orientation axis = Qt::Horizontal;

    // Where the dashes of a line length long start: 0, 8, 16, ... while below length.
    QList<double> dashStarts(double length) const;
    // Paints the dashes of an area of that size (horizontal: along y = strokeWidth / 2, so the stroke stays
    // inside the area).
    void paint(QPainter *painter, const QSizeF &size) const;
};

class BKDottedLine : public QWidget {
    Q_OBJECT
public:
    explicit BKDottedLine(double height, QWidget *parent = nullptr);
    double lineHeight() const { return m_height; }
    const DottedLinePainter &painter() const { return m_painter; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_height;
    DottedLinePainter m_painter;
};
