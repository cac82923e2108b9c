#pragma once
// The kit's push button. BKButton is what screens make; it builds the one look ButtonType1 — a bar 50 high,
// rounded 25 unless told otherwise, teal with a white 16 px black-weight caption — and, when an outline
// colour is given, frames it in a 1 px border (radius as given, else a full pill) that clips the bar to the
// radius less 1. A disabled button is grey unless told otherwise and ignores taps. UI thread.
//
//     auto *ok = new BKButton({.title = kit::tr("Ok"), .onTap = [this] { close(); }});

#include "kit/helper/kit_enums.h"

#include <QColor>
#include <QPushButton>

#include <functional>
#include <optional>

namespace kit {
class BorderBox;
}

struct ButtonType1Fields {
    QString title = {};
    std::optional<double> radius = std::nullopt;
    std::optional<bool> isDisabled = std::nullopt;
    std::optional<QColor> backgroundColor = std::nullopt;
    std::optional<QColor> disabledBackgroundColor = std::nullopt;
    std::optional<QColor> textColor = std::nullopt;
    std::optional<QColor> disabledTextColor = std::nullopt;
    std::function<void()> onTap = {};
};

// The bar itself: a QPushButton that paints its own look (keyboard and accessibility come with it).
class ButtonType1 : public QPushButton {
    Q_OBJECT
public:
    static constexpr int kHeight = 50;
    static constexpr double kDefaultRadius = 25;
    static constexpr double kCaptionSize = 16;
    static constexpr int kCaptionWeight = 900;
    static constexpr int kCaptionPadding = 16;

    explicit ButtonType1(ButtonType1Fields fields, QWidget *parent = nullptr);

    const ButtonType1Fields &fields() const { return m_fields; }
    bool disabled() const { return m_fields.isDisabled.value_or(false); }
    double radius() const { return m_fields.radius.value_or(kDefaultRadius); }
    QColor fillColor() const;
    QColor captionColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *) override;

private:
    ButtonType1Fields m_fields;
};

struct BKButtonFields {
    BKButtonStyle style = BKButtonStyle::style1;
    QString title = {};
    std::optional<double> radius = std::nullopt;
    std::optional<bool> isDisabled = std::nullopt;
    std::optional<QColor> backgroundColor = std::nullopt;
    std::optional<QColor> disabledBackgroundColor = std::nullopt;
    std::optional<QColor> textColor = std::nullopt;
    std::optional<QColor> disabledTextColor = std::nullopt;
    std::optional<QColor> outlineColor = std::nullopt; // present: the button gets an outline (a transparent one included)
    std::function<void()> onTap = {};
};

class BKButton : public QWidget {
    Q_OBJECT
public:
    static constexpr double kPillRadius = 10000;

    explicit BKButton(BKButtonFields fields, QWidget *parent = nullptr);

    const BKButtonFields &fields() const { return m_fields; }
    // The bar (the QPushButton to click, find or probe).
    ButtonType1 *button() const { return m_button; }
    // The frame around the bar; null without an outline colour.
    kit::BorderBox *outline() const { return m_outline; }

    // A new bar from the fields (the caller owns it).
    ButtonType1 *buttonBuilder() const;

private:
    BKButtonFields m_fields;
    ButtonType1 *m_button;
    kit::BorderBox *m_outline = nullptr;
};
