#pragma once
// The kit's type scale: BaseText draws a text in "Lato" at a size, weight 500 and dark grey unless told
// otherwise, left-aligned, wrapping at word boundaries and clipped to its box; the sized classes only fix
// the size. The text is shown as written, never as markup (callers pass kit::tr(...) where they want a
// translated label). UI thread.
//
//     new BodyLargeText(kit::tr("Check in"), {.fontWeight = 700, .color = kit::colors::argb(kit::colors::accent)});

#include "kit/helper/kit_enums.h"
#include "ui/widgets.h"

#include <QColor>

#include <optional>

namespace kit {

inline constexpr int kDefaultTextWeight = 500;
inline constexpr QRgb kDefaultTextColor = 0xFF343434;

struct TextOptions {
    std::optional<int> fontWeight = std::nullopt;       // 100 .. 900; absent: 500
    std::optional<QColor> color = std::nullopt;         // absent: 0xFF343434
    std::optional<Qt::Alignment> textAlign = std::nullopt; // horizontal alignment; absent: left
    std::optional<TextDecoration> decoration = std::nullopt;
    std::optional<int> maxLines = std::nullopt;         // absent: no limit; more lines are cut off below the last
};

// The font of a kit text: "Lato", pixelSize, weight, decoration.
QFont textFont(double pixelSize, int weight = kDefaultTextWeight, TextDecoration decoration = TextDecoration::none);

} // namespace kit

class BaseText : public ui::Label {
    Q_OBJECT
public:
    BaseText(const QString &text, double fontSize, kit::TextOptions options = {}, QWidget *parent = nullptr);

    double fontSize() const { return m_fontSize; }
    int fontWeight() const { return m_options.fontWeight.value_or(kit::kDefaultTextWeight); }
    QColor color() const { return m_options.color.value_or(QColor::fromRgba(kit::kDefaultTextColor)); }
    const kit::TextOptions &options() const { return m_options; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

private:
    int capped(int height) const;

    double m_fontSize;
    kit::TextOptions m_options;
};

// The sized texts: only the size differs. Each has its own meta-object (Q_OBJECT stands in each class, where
// moc sees it), so qobject_cast and findChild tell them apart.
#define CORVANE_KIT_SIZED_TEXT(Name, size)                                                                        \
public:                                                                                                           \
    static constexpr double kFontSize = size;                                                                     \
    explicit Name(const QString &text, kit::TextOptions options = {}, QWidget *parent = nullptr)                  \
        : BaseText(text, kFontSize, std::move(options), parent)                                                   \
    {                                                                                                             \
    }

class Heading3Text : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(Heading3Text, 32)
};
class Heading4Text : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(Heading4Text, 24)
};
class Heading5Text : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(Heading5Text, 20)
};
class Heading6Text : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(Heading6Text, 18)
};
class BodyExtraLargeText : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(BodyExtraLargeText, 18)
};
class BodyLargeText : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(BodyLargeText, 16)
};
class BodyMediumText : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(BodyMediumText, 14)
};
class BodySmallText : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(BodySmallText, 12)
};
class BodyExtraSmallText : public BaseText {
    Q_OBJECT
    CORVANE_KIT_SIZED_TEXT(BodyExtraSmallText, 10)
};

#undef CORVANE_KIT_SIZED_TEXT
