/*
 * Turns a size and a set of options into a font, a palette and an alignment once, in the
 * constructor, and leaves the painting to the base label. The size overrides all pass the base
 * label's height through one cap, so a line limit reduces the room the text asks for while the
 * stored text stays whole.
 */
#include "kit/components/texts/custom_texts.h"

#include "kit/theme/kit_fonts.h"

#include <cmath>

namespace kit {

QFont textFont(double pixelSize, int weight, TextDecoration decoration)
{
    textFontLoaded();
    QFont font(QString::fromLatin1(kTextFamily));
    // setPixelSize needs a whole number above zero: 13.5 becomes 14, and 0.3 becomes 1 instead of
    // 0.
    font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    font.setWeight(QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setUnderline(decoration == TextDecoration::underline);
    font.setStrikeOut(decoration == TextDecoration::lineThrough);
    return font;
}

} // namespace kit

BaseText::BaseText(const QString &text, double fontSize, kit::TextOptions options, QWidget *parent)
    : ui::Label(text, parent), m_fontSize(fontSize), m_options(std::move(options))
{
    setFont(kit::textFont(fontSize, fontWeight(), m_options.decoration.value_or(kit::TextDecoration::none)));
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color());
    pal.setColor(QPalette::Text, color());
    setPalette(pal);
    setWordWrap(true);
    const Qt::Alignment horizontal = m_options.textAlign.value_or(Qt::AlignLeft) & Qt::AlignHorizontal_Mask;
    // A capped text starts at the top so that what does not fit is cut off below, not on both sides.
    setAlignment(horizontal | (m_options.maxLines ? Qt::AlignTop : Qt::AlignVCenter));
}

int BaseText::capped(int height) const
{
    if (!m_options.maxLines)
        return height;
    // A limit of 0 or less counts as one line. With a limit of 2, a line spacing of 17 and no
    // margins the cap is 34; a lower height, a negative one included, passes through unchanged.
    const int lines = std::max(1, *m_options.maxLines);
    const QFontMetrics fm(font());
    return std::min(height, lines * fm.lineSpacing() + contentsMargins().top() + contentsMargins().bottom());
}

QSize BaseText::sizeHint() const
{
    const QSize s = ui::Label::sizeHint();
    return QSize(s.width(), capped(s.height()));
}

QSize BaseText::minimumSizeHint() const
{
    const QSize s = ui::Label::minimumSizeHint();
    return QSize(s.width(), capped(s.height()));
}

int BaseText::heightForWidth(int width) const { return capped(ui::Label::heightForWidth(width)); }
