#pragma once
// A circular progress indicator for work of unknown length: an arc that turns while the widget is shown.
// The timer runs only while visible, so a hidden indicator costs nothing.

#include <QBasicTimer>
#include <QColor>
#include <QWidget>

namespace ui {

class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 36, QWidget *parent = nullptr);

    void setColor(const QColor &color);
    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *event) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;

private:
    int m_diameter;
    int m_angle = 0;
    QColor m_color;
    QBasicTimer m_timer;
};

} // namespace ui
