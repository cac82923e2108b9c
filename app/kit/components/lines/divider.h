#pragma once
// A bar of a height, as wide as its parent allows, in slate unless told otherwise. Heights under 1 px (0.2)
// paint that fraction of a 1 px row, anti-aliased. UI thread.

#include <QColor>
#include <QWidget>

#include <optional>

namespace kit {

inline constexpr QRgb kDividerColor = 0xFF36454F;

class Divider : public QWidget {
    Q_OBJECT
public:
    Divider(double height, QColor color, QWidget *parent = nullptr);
    double barHeight() const { return m_height; }
    QColor color() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    double m_height;
    QColor m_color;
};

Divider *divider(double height, std::optional<QColor> color = std::nullopt);

} // namespace kit
