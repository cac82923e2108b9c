#pragma once
// A column of six payment-method rows; a tap anywhere on a row reports its method through onSelect.

#include <QString>
#include <QWidget>

#include <functional>

// Payment methods by their position; the section offers six of them.
enum class PaymentGateway {
    creditCard = 0,
    paypal = 1,
    razorpay = 2,
    stripe = 3,
    paystack = 4,
    paytm = 5,
    flutterwave = 6,
    cashOnDelivery = 7,
    upi = 8,
    googlePay = 9,
    applePay = 10,
    netbanking = 11,
};
QString toString(PaymentGateway gateway); // "PaymentGateway.cashOnDelivery"

class BKPaymentGatewaySection2 : public QWidget {
    Q_OBJECT
public:
    static constexpr int kRowHeight = 50;

    struct Row {
        QString label; // looked up in the translations when shown
        QString image;
        PaymentGateway value;
    };
    // The rows in display order.
    static const QList<Row> &rows();

    explicit BKPaymentGatewaySection2(std::function<void(PaymentGateway)> onSelect, QWidget *parent = nullptr);

    // One row: the 20 x 20 image, the label, the next arrow.
    QWidget *paymentTile(const QString &label, const QString &image);
    QList<QWidget *> tiles() const { return m_tiles; }

private:
    std::function<void(PaymentGateway)> m_onSelect;
    QList<QWidget *> m_tiles;
};
