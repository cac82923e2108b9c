/*
 * Builds a row of minus box, count and plus box, and steps the count on taps. Both boxes come from
 * the same builder, and a tap runs through a bound check, the change, a redraw and then the
 * owner's callback.
 */
#include "kit/components/controls/numeric_stepper.h"

#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/widgets.h"

#include <QHBoxLayout>

BKNumericStepper6::BKNumericStepper6(Config config, QWidget *parent)
    : QWidget(parent), m_config(std::move(config)), m_count(m_config.initialValue)
{
    setFixedHeight(35);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_minus = _buildIconButton(false);
    m_plus = _buildIconButton(true);
    // Created empty; the redraw at the end of the constructor fills in the count.
    m_label = new BaseText(QString(), 14);
    m_label->setObjectName(QStringLiteral("stepperCount"));
    m_label->setAlignment(Qt::AlignCenter);
    row->addWidget(m_minus);
    row->addSpacing(12);
    row->addWidget(m_label);
    row->addSpacing(12);
    row->addWidget(m_plus);
    redraw();
}

QWidget *BKNumericStepper6::_buildIconButton(bool plus)
{
    auto *icon = new BKIconWidget(plus ? BKIcon::plus : BKIcon::minus, m_config.iconSize);
    auto *padded = kit::p(icon, 8);
    auto *box = kit::border(padded, m_config.borderRadius, kitlook::kBorderWidth, kitlook::outline());
    auto *tap = kit::tapGesture(box, [this, plus] { plus ? _incrementCount() : _decrementCount(); });
    tap->setObjectName(plus ? QStringLiteral("stepperPlus") : QStringLiteral("stepperMinus"));
    tap->setCursor(Qt::PointingHandCursor);
    return tap;
}

void BKNumericStepper6::_incrementCount()
{
    if (m_count >= m_config.maxValue)
        return;
    m_count += m_config.stepSize;
    redraw();
    // Called after the redraw, so count() and the label already show the new number.
    if (m_config.onChanged)
        m_config.onChanged(m_count);
}

void BKNumericStepper6::_decrementCount()
{
    if (m_count <= m_config.minValue)
        return;
    m_count -= m_config.stepSize;
    redraw();
    if (m_config.onChanged)
        m_config.onChanged(m_count);
}

void BKNumericStepper6::redraw()
{
    m_label->setText(QString::number(m_count));
    // The fixed size policy ties the width to the size hint, and going from 9 to 10 can widen it,
    // so the parent layout is told to read the hint again.
    updateGeometry();
}
