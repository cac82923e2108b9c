/*
 * Shows a catalogue icon through a single child widget that fills its parent without margins. The
 * icon's row picks the child: a font glyph painted by IconGlyph, the same glyph turned once, or a
 * tinted asset picture. Size and colour are settled in the initialiser list because getIcon(),
 * called from the constructor body, reads both.
 */
#include "kit/theme/bk_icon_widget.h"

#include "kit/components/images/bk_image1.h"
#include "kit/theme/kit_fonts.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace kit {

IconGlyph::IconGlyph(char16_t codepoint, double size, QColor color, int quarterTurns, QWidget *parent)
    : QWidget(parent), m_codepoint(codepoint), m_size(size), m_color(std::move(color)), m_turns(quarterTurns)
{
    // Rounds to whole pixels with a floor of 1: 20.4 gives 20, 0.3 gives 1.
    const int side = std::max(1, int(std::lround(size)));
    setFixedSize(side, side);
}

QSize IconGlyph::sizeHint() const
{
    const int side = std::max(1, int(std::lround(m_size)));
    return QSize(side, side);
}

void IconGlyph::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF box(0, 0, width(), height());
    // Turns count modulo 4, so 5 draws like 1 and 4 stays upright. Rotation is about the origin,
    // hence the shift to the box's centre and back; without it the glyph would swing out of the
    // box.
    if (m_turns % 4) {
        p.translate(box.center());
        p.rotate(90.0 * (m_turns % 4));
        p.translate(-box.center());
    }
    p.setFont(iconFont(m_size));
    p.setPen(m_color);
    p.drawText(box, Qt::AlignCenter, QString(QChar(m_codepoint)));
}

} // namespace kit

BKIconWidget::BKIconWidget(BKIcon icon, std::optional<double> size, std::optional<QColor> color, QWidget *parent)
    : QWidget(parent), m_icon(icon), m_size(size.value_or(kit::kIconSize)),
      m_color(color.value_or(QColor::fromRgba(kit::kIconColor)))
{
    setObjectName(toString(icon));
    m_content = getIcon();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
    setSizePolicy(m_content->sizePolicy());
}

QWidget *BKIconWidget::getIcon() const
{
    const kit::BKIconRow &row = kit::iconRow(m_icon);
    using Kind = kit::BKIconRow::Kind;
    using ImageSize = kit::BKIconRow::ImageSize;
    switch (row.kind) {
    case Kind::glyph:
        return new kit::IconGlyph(row.codepoint, m_size, m_color);
    case Kind::turnedGlyph:
        return new kit::IconGlyph(row.codepoint, m_size, m_color, 1);
    case Kind::image:
        break;
    }
    BKImage1::Options options;
    options.color = m_color;
    // heightOnly leaves options.width as Options starts it; square sets both sides to m_size.
    if (row.imageSize == ImageSize::heightOnly || row.imageSize == ImageSize::square)
        options.height = m_size;
    if (row.imageSize == ImageSize::square)
        options.width = m_size;
    return new BKImage1(QString::fromLatin1(row.asset), options);
}
