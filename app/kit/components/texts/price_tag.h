#pragma once
// A price with its sale price: the regular amount struck through in red and the sale amount in green when
// the sale price is lower, else the sale amount alone in slate. Amounts read "<currency> <number>" with the
// number's shortest decimal form ("$ 120.0"). UI thread.

#include <QWidget>

class BaseText;

class PriceMediumTag : public QWidget {
    Q_OBJECT
public:
    PriceMediumTag(double price, double salePrice, const QString &currency, QWidget *parent = nullptr);

    // The struck regular amount; null when only the sale amount is shown.
    BaseText *regularText() const { return m_regular; }
    BaseText *saleText() const { return m_sale; }

    // "<currency> <shortest decimal>".
    static QString amount(const QString &currency, double value);

private:
    BaseText *m_regular = nullptr;
    BaseText *m_sale = nullptr;
};
