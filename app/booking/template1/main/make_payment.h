#pragma once
// The payment step of the booking flow: the payment methods, "ADD NEW CARD", net banking and "Cancel".
// Any method books the cart (see make_payment_state.h); the card form replaces the list once its row was
// tapped. Drawn by the checkout below its title bar.
//
// Controls by objectName: "title", "loader", "payment_<method>" (such as "payment_Cash"), "addNewCard",
// "netBanking", "cancel".

#include "booking/template1/main/make_payment_state.h"

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

class MakePayment : public QWidget {
    Q_OBJECT
public:
    explicit MakePayment(QWidget *parent = nullptr);
    MakePaymentState &state() { return m_state; }

    // Draws the body for the state as it is now.
    void redraw();

private:
    QWidget *paymentView();

    MakePaymentState m_state;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
};
