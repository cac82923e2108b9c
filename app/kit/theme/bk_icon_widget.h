#pragma once
// An icon of the catalogue at a size (20 when absent) and colour (slate when absent): a glyph of the icon
// font, or for the image rows a tinted asset picture sized by the row's rule. UI thread.
//
//     row->addWidget(new BKIconWidget(BKIcon::star, 16, kit::colors::argb(kit::colors::accent)));

#include "kit/theme/bk_icon.h"

#include <QColor>
#include <QWidget>

#include <optional>

namespace kit {

inline constexpr double kIconSize = 20;
inline constexpr QRgb kIconColor = 0xFF36454F;

// One glyph of the icon font centred in a size x size box, turned by quarter turns clockwise.
class IconGlyph : public QWidget {
    Q_OBJECT
public:
    IconGlyph(char16_t codepoint, double size, QColor color, int quarterTurns = 0, QWidget *parent = nullptr);
    char16_t codepoint() const { return m_codepoint; }
    double glyphSize() const { return m_size; }
    QColor color() const { return m_color; }
    int quarterTurns() const { return m_turns; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    char16_t m_codepoint;
    double m_size;
    QColor m_color;
    int m_turns;
};

} // namespace kit

class BKIconWidget : public QWidget {
    Q_OBJECT
public:
    explicit BKIconWidget(BKIcon icon, std::optional<double> size = std::nullopt,
                          std::optional<QColor> color = std::nullopt, QWidget *parent = nullptr);

    BKIcon icon() const { return m_icon; }
    double iconSize() const { return m_size; }
    QColor color() const { return m_color; }
    // A new part for the icon's row (the caller owns it); the widget shows one made at construction.
    QWidget *getIcon() const;
    QWidget *content() const { return m_content; }

private:
    BKIcon m_icon;
    double m_size;
    QColor m_color;
    QWidget *m_content;
};
