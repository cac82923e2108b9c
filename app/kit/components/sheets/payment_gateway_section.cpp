/*
 * Builds a column of tappable payment rows from one static table. The constructor walks rows(),
 * lets paymentTile build each row's look, wraps it with kit::tapGesture and keeps the result in
 * m_tiles. A tap hands the row's enum value to the callback, if there is one.
 */
#include "kit/components/sheets/payment_gateway_section.h"

#include "kit/components/images/bk_image1.h"
#include "kit/components/kit_look.h"
#include "kit/components/texts/custom_texts.h"
#include "ui/widgets.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

QString toString(PaymentGateway gateway)
{
    // Indexed by the enum's number, so the order here must match the enumerators: 7 gives
    // "cashOnDelivery". An enumerator without a name here would read past the array.
    static const char *const names[] = {"creditCard", "paypal", "razorpay", "stripe", "paystack", "paytm",
                                        "flutterwave", "cashOnDelivery", "upi", "googlePay", "applePay",
                                        "netbanking"};
    return QStringLiteral("PaymentGateway.") + QLatin1String(names[int(gateway)]);
}

const QList<BKPaymentGatewaySection2::Row> &BKPaymentGatewaySection2::rows()
{
    // Built on the first call and kept, so the returned reference stays valid. The labels are
    // stored untranslated and looked up when a section is constructed.
    static const QList<Row> rows = {
        {QStringLiteral("Apple Pay"), QStringLiteral("assets/payment/applePay.png"), PaymentGateway::applePay},
        {QStringLiteral("Credit card"), QStringLiteral("assets/payment/credit-card.png"), PaymentGateway::creditCard},
        {QStringLiteral("Paypal"), QStringLiteral("assets/payment/paypal.png"), PaymentGateway::paypal},
        {QStringLiteral("Cash"), QStringLiteral("assets/payment/cash.png"), PaymentGateway::cashOnDelivery},
        {QStringLiteral("Razorpay"), QStringLiteral("assets/payment/razorpay.png"), PaymentGateway::razorpay},
        {QStringLiteral("Netbanking"), QStringLiteral("assets/payment/online-banking.png"), PaymentGateway::netbanking},
    };
    return rows;
}

BKPaymentGatewaySection2::BKPaymentGatewaySection2(std::function<void(PaymentGateway)> onSelect, QWidget *parent)
    : QWidget(parent), m_onSelect(std::move(onSelect))
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const Row &row : rows()) {
        const PaymentGateway value = row.value;
        QWidget *tile = kit::tapGesture(paymentTile(kit::tr(row.label), row.image), [this, value] {
            if (m_onSelect)
                m_onSelect(value);
        });
        // Uses the untranslated label, so a name such as "payment_Paypal" is the same in every
        // language.
        tile->setObjectName(QStringLiteral("payment_") + row.label);
        tile->setCursor(Qt::PointingHandCursor);
        m_tiles << tile;
        column->addWidget(tile);
    }
}

QWidget *BKPaymentGatewaySection2::paymentTile(const QString &label, const QString &image)
{
    auto *tile = new QWidget;
    // A plain child widget paints no background of its own; this makes it fill with the palette's
    // Window colour, set to white below.
    tile->setAutoFillBackground(true);
    QPalette pal = tile->palette();
    pal.setColor(QPalette::Window, Qt::white);
    tile->setPalette(pal);
    tile->setFixedHeight(kRowHeight);
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(kit::rP25(new BKImage1(image, {.height = 20, .width = 20})));
    auto *text = new BaseText(label, 14, {.fontWeight = 600});
    text->setObjectName(QStringLiteral("paymentLabel"));
    // The stretch gives the label all spare width, which pushes the arrow to the right edge.
    row->addWidget(text, 1);
    row->addWidget(new BKIconWidget(BKIcon::nextArrow, std::nullopt, kitlook::slate()));
    return tile;
}
