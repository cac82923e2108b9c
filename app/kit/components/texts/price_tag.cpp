/*
 * Compares the two prices once, in the constructor, and lays out one or two texts for them, so a
 * changed price needs a new widget. The pointer to the regular text stays null unless the sale
 * price is strictly lower; callers must test it before use.
 */
#include "kit/components/texts/price_tag.h"

#include "kit/components/texts/custom_texts.h"
#include "kit/extensions/screen_part_extensions.h"
#include "kit/extensions/string_extensions.h"
#include "kit/theme/kit_colors.h"

#include <QHBoxLayout>

QString PriceMediumTag::amount(const QString &currency, double value)
{
    return currency + QLatin1Char(' ') + kit::shortestDecimal(value);
}

PriceMediumTag::PriceMediumTag(double price, double salePrice, const QString &currency, QWidget *parent)
    : QWidget(parent)
{
    using namespace kit::colors;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // A NaN on either side compares false: only the sale amount is shown.
    if (salePrice < price) {
        // 120 with a sale price of 90 gives two texts; 120 with 120 gives one.
        m_regular = new BaseText(amount(currency, price), 16,
                                 {.fontWeight = 900, .color = argb(red), .decoration = kit::TextDecoration::lineThrough});
        m_sale = new BaseText(amount(currency, salePrice), 20, {.fontWeight = 700, .color = argb(saleGreen)});
        row->addWidget(kit::rP8(m_regular));
    } else {
        m_sale = new BaseText(amount(currency, salePrice), 14, {.fontWeight = 700, .color = argb(icon)});
    }
    row->addWidget(m_sale);
    // Takes the spare width, so the amounts stay together on the left.
    row->addStretch();
}
