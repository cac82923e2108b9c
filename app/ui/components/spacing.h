#pragma once
// Fixed gaps between form fields and buttons: they draw nothing and take exactly their size along one
// axis (nothing along the other).

#include <QWidget>

class VerticalSpacing : public QWidget {
    Q_OBJECT
public:
    explicit VerticalSpacing(int height = 20, QWidget *parent = nullptr);
    int spacing() const { return m_height; }
    QSize sizeHint() const override { return QSize(0, m_height); }
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int m_height;
};

class HorizontalSpacing : public QWidget {
    Q_OBJECT
public:
    explicit HorizontalSpacing(double width, QWidget *parent = nullptr);
    double spacing() const { return m_width; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    double m_width;
};
