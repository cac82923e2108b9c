#pragma once
// The kit's tick boxes. BKCheckbox2 is a 20 x 20 square that flips its value on a tap and reports it; it draws
// the value it was last given (setValue) or flipped to. BKCheckboxWithTitle2 is a tick box with a title to its
// right; a tap on either flips its own isSelected, reports it and redraws both; it reads its starting value
// once and takes none from its owner afterwards. UI thread only.

#include <QWidget>

#include <functional>
#include <optional>

namespace ui {
class Label;
}

class BKCheckbox2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 20;

    BKCheckbox2(bool value, std::function<void(bool)> onChanged, QWidget *parent = nullptr);

    bool value() const { return m_value; }
    // What the owner's redraw does: shows value.
    void setValue(bool value);
    // What a tap does.
    void toggle();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_value;
    std::function<void(bool)> m_onChanged;
    QWidget *m_tick;
};

class BKCheckboxWithTitle2 : public QWidget {
    Q_OBJECT
public:
    BKCheckboxWithTitle2(const QString &title, std::optional<bool> value, std::function<void(bool)> onChanged,
                         QWidget *parent = nullptr);

    bool isSelected() const { return m_selected; }
    BKCheckbox2 *box() const { return m_box; }
    ui::Label *titleLabel() const { return m_title; }

    // A tap on the box or the title.
    void updateHandler();

private:
    void restyle();

    bool m_selected;
    std::function<void(bool)> m_onChanged;
    BKCheckbox2 *m_box;
    ui::Label *m_title;
};
