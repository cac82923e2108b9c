#pragma once
// A counter: a minus box, the count and a plus box. A tap changes the count by stepSize within
// [minValue, maxValue] and reports the new count; a tap at a bound does nothing and reports nothing. The
// count starts at initialValue and takes no value from its owner afterwards. UI thread only.

#include <QWidget>

#include <functional>

namespace ui {
class Label;
}

class BKNumericStepper6 : public QWidget {
    Q_OBJECT
public:
    struct Config {
        int initialValue = 1;
        double iconSize = 15;
        double borderRadius = 5;
        int minValue = 1;
        int maxValue = 999;
        int stepSize = 1;
        std::function<void(int)> onChanged;
    };

    explicit BKNumericStepper6(Config config, QWidget *parent = nullptr);

    int count() const { return m_count; }
    QWidget *minusBox() const { return m_minus; }
    QWidget *plusBox() const { return m_plus; }
    ui::Label *countLabel() const { return m_label; }

private:
    QWidget *_buildIconButton(bool plus);
    void _incrementCount();
    void _decrementCount();
    void redraw();

    Config m_config;
    int m_count;
    QWidget *m_minus;
    QWidget *m_plus;
    ui::Label *m_label;
};
