/*
 * Provides a push button that paints its own fill and caption, and a wrapper that builds one from
 * its fields and may frame it. Colours are worked out at each paint from the stored fields. Both
 * the look and the tap check follow the isDisabled field, not the widget's enabled state.
 */
#include "kit/components/buttons/bk_button.h"

#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/theme/kit_colors.h"

#include <QPainter>
#include <QVBoxLayout>

// The base class is initialised before the members, so the title is read before fields is moved
// into m_fields.
ButtonType1::ButtonType1(ButtonType1Fields fields, QWidget *parent)
    : QPushButton(fields.title, parent), m_fields(std::move(fields))
{
    setFont(kit::textFont(kCaptionSize, kCaptionWeight));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    setEnabled(!disabled());
    connect(this, &QPushButton::clicked, this, [this] {
        // A copy: the callback may delete this button (a page that closes).
        if (const std::function<void()> tap = m_fields.onTap; tap && !disabled())
            tap();
    });
}

QColor ButtonType1::fillColor() const
{
    using namespace kit::colors;
    return disabled() ? m_fields.disabledBackgroundColor.value_or(argb(grey))
                      : m_fields.backgroundColor.value_or(argb(accent));
}

QColor ButtonType1::captionColor() const
{
    // Without a chosen colour the caption is white in both states; a text colour set for the
    // enabled state does not carry over to the disabled one.
    const std::optional<QColor> &chosen = disabled() ? m_fields.disabledTextColor : m_fields.textColor;
    return chosen.value_or(QColor(Qt::white));
}

QSize ButtonType1::sizeHint() const
{
    // A caption 80 px wide asks for 112, with 16 px of padding on each side.
    return QSize(fontMetrics().horizontalAdvance(text()) + 2 * kCaptionPadding, kHeight);
}

// Narrower than the caption is allowed, because painting elides the text to the room left between
// the paddings.
QSize ButtonType1::minimumSizeHint() const { return QSize(2 * kCaptionPadding, kHeight); }

void ButtonType1::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(fillColor());
    p.drawPath(kit::roundedPath(QRectF(rect()), radius()));
    const QRect captionArea = rect().adjusted(kCaptionPadding, 0, -kCaptionPadding, 0);
    p.setPen(captionColor());
    p.setFont(font());
    p.drawText(captionArea, Qt::AlignCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text(), Qt::ElideRight, captionArea.width()));
}

BKButton::BKButton(BKButtonFields fields, QWidget *parent) : QWidget(parent), m_fields(std::move(fields))
{
    m_button = buttonBuilder();
    QWidget *built = m_button;
    if (m_fields.outlineColor) {
        // Without a given radius the frame asks for kPillRadius, while the bar inside falls back
        // to its own 25.
        m_outline = kit::border(m_button, m_fields.radius.value_or(kPillRadius), 1, *m_fields.outlineColor);
        built = m_outline;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // buttonBuilder makes the bar without a parent; adding the outermost widget to this layout
    // makes it a child of the BKButton.
    layout->addWidget(built);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

ButtonType1 *BKButton::buttonBuilder() const
{
    // The outline colour is not handed on, since the frame is the constructor's work. The bar gets
    // its own copy of onTap.
    return new ButtonType1({.title = m_fields.title,
                            .radius = m_fields.radius,
                            .isDisabled = m_fields.isDisabled,
                            .backgroundColor = m_fields.backgroundColor,
                            .disabledBackgroundColor = m_fields.disabledBackgroundColor,
                            .textColor = m_fields.textColor,
                            .disabledTextColor = m_fields.disabledTextColor,
                            .onTap = m_fields.onTap});
}
