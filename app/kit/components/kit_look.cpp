/*
 * Supplies the shared text font and two small icon parts by delegating to the kit's text and icon
 * code.
 */
#include "kit/components/kit_look.h"

#include "kit/components/texts/custom_texts.h"

namespace kitlook {

QFont font(int pixelSize, int weight)
{
    return kit::textFont(pixelSize, weight);
}

} // namespace kitlook

namespace kit {

namespace {
constexpr char16_t kArrowDropDown = 0xE5C5;
}

QWidget *iconButton(BKIcon icon, double size, const QColor &color, QWidget *parent, std::function<void()> onTap)
{
    QWidget *button = tapGesture(new BKIconWidget(icon, size, color), std::move(onTap));
    // The parent and cursor go on the widget tapGesture returns, which is also what the caller
    // receives.
    button->setParent(parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QWidget *dropDownArrow(const QColor &color)
{
    auto *arrow = new IconGlyph(kArrowDropDown, 24, color);
    arrow->setObjectName(QStringLiteral("dropDownArrow"));
    return arrow;
}

} // namespace kit
